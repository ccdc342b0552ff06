// ss: the subsystem host. Finds plug-in modules (dev*.so, emu*.so, xfr*.so) in the home
// directory, registers the subsystems each offers, gives each a host record and keeps the
// object the module created. Device I/O, the emulation host and the transfer manager reach
// subsystems only through ss_GetSubsystem; lists, names and settings pages go through the
// query operations here.
//
// Modules load lazily: the first request for (kind, id) loads just the module the built-in
// load-on-demand list names; only an id missing from the list, or a full list, loads every
// module of the kind. Entries are only appended (each complete before the count grows) and
// removed at shutdown, so lookups read the table without the load mutex.
#pragma once

#include "platform/vplat.h"
#include "tev/sshost.h"
#include "tev/subsys.h"

#define SS_MAXSUBS 56
#define SS_MAXFILE 260

struct SSENTRY {
  int32_t id;               // id within its kind
  int32_t index;            // position within its module (0: the first it offered)
  int32_t type;             // kind 0, 1 or 2
  char Name[SS_MAXNAME];    // display name, never empty
  char File[SS_MAXFILE];    // module file name (no directory)
  SSHOST* host;             // host record made for this subsystem (owned here)
  HMODULE module;           // shared by all entries of one module
  SUBSYS* ops;              // the module's object; never null for a counted entry
};

struct SSTYPE {             // fixed properties of a kind
  const char* filePrefix;   // "DEV", "EMU", "XFR" (file names match in any case)
  const char* entryPrefix;  // "dev", "emu", "xfr"
  int idmax;
  int optsmax;              // strings of the kind in OPTS
};
extern const SSTYPE _ss_SubSysType[3];

struct SSLIST { int type, id_from, id_to; const char* module; };
extern const SSLIST sslist[];

struct SSSTATE {
  SSENTRY Subs[SS_MAXSUBS];
  int NumSubs;
  bool fullyLoaded[3];
  FASTMUTEX* loadMutex;     // serialises ss_LoadAll and ss_LoadOnDemand
};
extern SSSTATE ss;
#define ss_Subs ss.Subs
#define ss_NumSubs ss.NumSubs

void ss_Init();
// Registers the subsystems of one module file of the home directory.
void ss_Initialize(const char* file, int kind);
void ss_LoadAll(int kind);
int ss_LoadOnDemand(int id, int kind);      // 0 registered or loaded from the list, 1 not in it
SUBSYS* ss_GetSubsystem(int id, int kind);
int ss_Find(int id, int kind);              // table index or -1
int ss_IdFromObject(const SUBSYS* object);  // -1 when none
HMODULE ss_ModuleFromObject(const SUBSYS* object); // (HMODULE)-1 when none
// Fills names (pointers into the table) and ids, sorted with "Serial/Modem" first; names ends
// with a null pointer and ids with -1; either may be absent. Returns the count.
int ss_QueryList(const char** names, int* ids, int max, int kind);
int ss_IdFromName(const char* name);        // all kinds; "SSH" means "Secure Shell"
const char* ss_NameFromId(int id, int kind);
// Settings page of a subsystem inside the host's frame dialog 19030; on a nonzero result the
// edited options string (128 bytes) is copied back.
int ss_SettingsDialog(int id, int kind, HWND owner, char* options);
HWND ss_CreateSettingsPage(int id, int kind, HWND parent, char* options);
void ss_Cleanup();

// The program's services every host record starts from (slots 19 to 84 but those of device
// I/O itself). The core fills it at start-up; an empty slot gets a stand-in in each record.
extern SSHOST ss_HostTemplate;
// Makes the host record of a subsystem, every slot set; none when the id is out of range for
// its kind. Freed with ss_FreeHost.
SSHOST* ss_MakeHost(int kind, int id);
void ss_FreeHost(SSHOST* host);
// Absolute download and upload directories that host records point at; the transfer manager
// recomputes them before each transfer.
extern char ss_DownloadDir[SS_MAXFILE];
extern char ss_UploadDir[SS_MAXFILE];
// Names of the host record slots (for logs and the missing-service notes).
extern const char* const ss_SlotNames[SSHOST_SLOTS];
