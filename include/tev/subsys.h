// Plug-in contract, common part: the identity of a subsystem, the interface version, the
// entry points every module exports and the operations every subsystem object offers.
//
// A plug-in module (dev*.so, emu*.so, xfr*.so in the home directory) exports two C entry
// points named with its kind's prefix, "<prefix>_Intro" and "<prefix>_Initialize":
//   int Intro(int version, char names[256], int ids[16])  -> number of subsystems offered
//   SUBSYS* Initialize(SSHOST** host, int index)          -> the object for subsystem index
// Intro writes the display names one after the other, each ending with a zero byte. A module
// that does not want to be used sets ids[0] to -1. Initialize may return none, which ends the
// registration of that module's remaining subsystems. The host record behind *host stays valid
// until the host unloads the module.
// Optional third entry point: "<prefix>_DialogTemplate" const char* (int index) gives the
// template text of subsystem index's settings page (the module's own dialog 2000 + index);
// the host builds the page from it when dev_SettingsDlg returns a procedure.
//
// Objects are C++ classes with virtual operations; the slot order below is fixed (new
// operations are only ever appended) because modules built separately index the same table.
// Plain C++: no toolkit types, so plug-ins need nothing but these headers.
#pragma once

#include <cstdint>

struct SSHOST;
typedef intptr_t SS_MRESULT;
typedef intptr_t SS_MPARAM;
typedef struct os_window_* SS_HWND; // the platform's opaque window handle (HWND)
// A dialog procedure for a subsystem's settings page (same shape as a window procedure).
typedef SS_MRESULT (*SS_DLGPROC)(SS_HWND dialog, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2);

#define SS_INTERFACE_VERSION 1372
#define SS_MAXNAME 16   // display names, zero included; equal to DEV_MAXNAME and EMU_MAXNAME
#define DEV_MAXNAME SS_MAXNAME
#define EMU_MAXNAME SS_MAXNAME
#define SS_MAXPERMODULE 16 // subsystems one module may offer (size of the ids array)
#define SS_NAMESBUF 256    // size of the names buffer handed to Intro

// Kinds of subsystem; the id is small and stable because session profiles store it.
enum : int { SS_DEVICE = 0, SS_EMULATION = 1, SS_TRANSFER = 2 };
#define DEV_MAXDEVICE 12
#define EMU_MAXEMULATION 32
#define XFR_MAXTRANSFER 12

// Every options string starts with its subsystem's id in brackets ("[%d]"), then text only
// the subsystem understands. Buffers handed to the operations below hold at least 128 bytes
// for devices and 64 bytes for emulations and transfers (the OPTS string sizes).
#define SS_DEVOPTS_MAX 128
#define SS_EMUOPTS_MAX 64
#define SS_XFROPTS_MAX 64

// Slots 0..5, common to all kinds (names carry the device prefix for every kind).
class SUBSYS {
public:
  // 0: destructor. The host destroys the object at shutdown ("delete" through this slot).
  virtual ~SUBSYS() {}
  // 1: apply an options string while open.
  virtual void dev_SetOpts(const char* options) = 0;
  // 2: current options string, bracketed id first, into buffer.
  virtual void dev_QueryOpts(char* buffer) = 0;
  // 3: default options string of this subsystem into buffer.
  virtual void dev_QueryStdOpts(char* buffer) = 0;
  // 4: short text for status displays into buffer (at most 127 characters).
  virtual void dev_QueryInfo(char* buffer) = 0;
  // 5: dialog procedure of the settings page (dialog 2000 + index of the module), or none for
  //    the host's plain page. The options buffer is the one the page edits.
  virtual SS_DLGPROC dev_SettingsDlg(char* options) = 0;
};

typedef int (*SS_INTROFN)(int version, char* names, int* ids);
typedef SUBSYS* (*SS_INITIALIZEFN)(SSHOST** host, int index);

// Declarations a module uses for its two exports (one kind per module).
#define SS_EXPORT extern "C" __attribute__((visibility("default")))
