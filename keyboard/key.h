// Key processing: every key message of the terminal window passes key_ProcessChar, which gives
// it in a fixed order to a waiting script, the key map profile, doorway mode, the F-key macros,
// the device, the emulation, the accelerators and finally the built-in assignments. Also the
// key map table and its ".tky" file, and the typed abbreviations (AutoMacros).
#pragma once

#include "platform/vplat.h"

#define KEY_ENTRIES 256
#define KEY_REMAPLEN 236
#define KEY_EDITMAX 195 // what the remapping dialog lets a user type

// Key map entry flags.
enum : USHORT {
  KF_NUM = 0x01, KF_SCROLL = 0x02, KF_IGNORENUM = 0x04, KF_SHIFT = 0x08, KF_CTRL = 0x10,
  KF_ALT = 0x20, KF_IGNORESCROLL = 0x40
};

struct KEYENTRY {
  USHORT scan;                // 0 marks a free entry
  USHORT flags;               // KF_*
  char remap[KEY_REMAPLEN];   // zero-terminated; carets and action strings allowed
};
static_assert(sizeof(KEYENTRY) == 240, "key map entry is 240 bytes");

struct KEYMAP {
  KEYENTRY entry[KEY_ENTRIES];
  char file[1024];            // the file it was loaded from
  int lastUsed;               // entry of the last key, -1 none
};

// Services key processing needs from the rest of the program. The defaults do what the program
// does; tests replace single members to watch what key processing asks for.
struct KEYSERVICES {
  void (*sendByte)(UCHAR c);               // event 8015 with one byte
  void (*macroText)(const char* text);     // event 8480 with the text
  void (*postEvent)(ULONG event, UCHAR byte, void* pointer);
  void (*postCommand)(ULONG id);           // only when the menu item is enabled
  int (*deviceKey)(const OS_KEYEVENT* k);  // the device may take the key: nonzero taken
  int (*emulationKey)(const OS_KEYEVENT* k);
  int (*accelerator)(const OS_KEYEVENT* k); // nonzero when an accelerator took it
  int (*scriptWantsKey)(const OS_KEYEVENT* k); // a script waiting for a key takes it
  void (*notice)(const char* text);        // a short notice
  bool (*fileError)(const char* file, int err); // message 9408
  ULONG (*acceleratorCommand)(const OS_KEYEVENT* k); // the accelerator's command, 0 none
  bool (*hostUtf8)();                      // the host takes UTF-8: typed characters go so
};
extern KEYSERVICES key_Services;

struct KEYSTATE {
  KEYMAP map;
  char startFile[1024];     // the key file named at start (/KEY: or "Standard.tky")
  bool altKeysFlag;         // "altkeys.flg" exists in the current directory
  bool paused;              // Pause key: received data stays unprocessed
  bool altAlone;            // Alt is down and no other key came since
  ULONG altAt;              // when it went down (os_RelTime)
  bool macroRunning;        // the abbreviation expander is sending
  char typed[35];           // the last 34 typed characters
  int typedLen;
};
extern KEYSTATE Key;

void key_Init(const char* file);
// Reads a key map file into the table; 1 when loaded. A file that cannot be opened leaves the
// table as it was (message 9408).
int key_Load(const char* file);
// Sorts the table and writes it; 1 when written.
int key_Save(const char* file);
void key_Clear();
// 1 or 0 when the key was taken, -1 when not (default processing follows).
int key_ProcessChar(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
int key_ProcessKeymap(int process, const OS_KEYEVENT* k);
int ProcessDoorKey(const OS_KEYEVENT* k);
bool key_DoorwayActive(const OS_KEYEVENT* k);
// Offers one typed byte to the abbreviation expander; true when it took the byte.
bool key_AutoMacro(UCHAR c);
// The description of an entry ("Num:On+Shift+A") and the list of the table.
STRING key_Describe(const KEYENTRY& e);
STRING key_List();
// Finds the entry for scan code and flags, or a free one; -1 when the table is full.
int key_FindOrAdd(USHORT scan, USHORT flags);

// The key map dialog (Save, Cancel restores the table, Load..., Save As..., Show ..., Print);
// the dialog's result. key_EditKey: the remapping dialog for one key; 1 when changed.
int key_Dialog(HWND owner);
int key_EditKey(HWND owner, USHORT scan, USHORT flags);
