// opts: session profiles. The option row format and the generic key line reader and writer
// (shared with the program settings and the host directory file), the session option table
// `optlist`, and loading, saving, resetting and querying the session profile in `Opts`.
//
// Profile file: a header line "TEV <version>", then key lines "Key=value" in table order with
// "[Section]" lines between groups; strings are quoted, with CR and LF stored as 0xFE and 0xFB;
// array elements are "Key#nn=...". Keys match without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tev/opts.h"

// Row types.
enum : int32_t {
  OPT_FLAG = 0,     // int32: "yes" 1, "no" 0, "maybe" 2, else decimal
  OPT_NUMBER = 1,   // int32, decimal
  OPT_STRING = 2,   // char[len], written quoted
  OPT_ARRAY = 3,    // Max elements of char[len], one line each
  OPT_HEX = 4,      // len raw bytes, x'..'
  OPT_SECTION = 6,  // a "[name]" line
  OPT_OBSOLETE = 7  // recognised when read, ignored, never written
};

// One option row.
struct OPTENTRY {
  const char* name;  // the key, written with its case
  void* var;         // storage; null for section and obsolete rows
  int32_t type;
  int32_t len;       // 4 for flags and numbers; buffer size for strings; element size for arrays
  int32_t min;       // number rows: lowest value (dialog only)
  int32_t Max;       // number rows: highest value (dialog only); arrays: element count
  int32_t dlgid;     // dialog control id; 0 none; -1 section/obsolete
};

#define OPTLIST_ROWS 132
#define OPTS_LINEMAX 511      // longest line the reader takes
#define OPTS_FORMATMAX 512    // buffer size of opts_FormatOption
#define OPTS_NAMEMAX 260      // current file name, with its NUL

extern OPTENTRY optlist[OPTLIST_ROWS];

// Services the profile code needs from the window side; unset entries are skipped.
struct OPTSHOOKS {
  // File requester (default: the platform file dialog): fills path; false when cancelled.
  bool (*requester)(bool save, const char* title, const char* filter, const char* startDir,
                    const char* pattern, std::string& path);
  void (*titleChanged)();      // the window title shows the current file name
};
void opts_SetHooks(const OPTSHOOKS* hooks);

// Resets a record to the built-in defaults (whole block cleared first).
void opts_SetDefaults(OPTS* opts);

// Loads a session profile into Opts: 0 loaded, 1 not loaded. Null asks through the requester.
// A bare name that cannot be opened is looked up in the options directory.
int opts_Load(const char* name);
// Writes Opts to a profile: 0 written (or requester cancelled), 1 failed. Null asks.
int opts_Save(const char* name);

// Applies every key line of an open text file (up to its end) to the table's storage.
// table null or rows 0: optlist. report: unknown keys get a message box.
void opts_ReadLines(FILE* file, const OPTENTRY* table, int rows, bool report);
// Applies one key line: 0 when a value was stored, 1 when nothing was stored.
int opts_ParseLine(const char* line, const OPTENTRY* table, int rows, bool report);
// Reads one line of at most OPTS_LINEMAX characters without its line break (CR LF or LF);
// the rest of a longer line is dropped. false at the end of the file.
bool opts_GetLine(FILE* file, char* buffer, size_t size);
// Writes every row of a table in its order, then two line breaks.
void opts_WriteTable(FILE* file, const OPTENTRY* table, int rows);
// One row as its file line, no line break; empty for arrays and sections. out: 512 bytes.
void opts_FormatOption(int row, char* out, const OPTENTRY* table);
// The value of one optlist key as text (getoption); "<key>=<NOT FOUND>" when unknown.
void opts_QueryOption(const char* key, char* out, size_t size);
// The full path of the profile last loaded or saved (cut to size - 1); "" before the first.
void opts_CurrentName(char* buffer, size_t size);
void opts_SetCurrentName(const char* name);

// Font descriptions: "<name>  <w> X <h>".
void opts_FontName(const char* desc, char* name, size_t size);   // "<UNKNOWN>" without "  "
void opts_FontSize(const char* desc, int32_t* width, int32_t* height); // 8 x 12 without "  "
void opts_MakeFont(char* desc, size_t size, const char* name, int32_t width, int32_t height);

// Moves the filled auto-macro and auto-reply pairs to the front, keeping their order.
void opts_CompactMacros(OPTS* opts);

// The inter-instance lock around profile and settings files: true when held.
bool opts_GlobalLock();
void opts_GlobalUnlock();

// Version checks of a header's version text (first four characters, byte-wise).
int opts_CompareVersion(const char* version, const char* with);

// ---- dialog binding ----------------------------------------------------------------------
// The rows of a settings page are bound to its controls by their dlgid ranges: flags 20400-
// 20498 check boxes, numbers 20900-20999 number fields (range min..Max) and 20200-20399 radio
// groups of ten, strings and hex 21000-21249 entry fields (array element j at dlgid + j).
// Bindings beyond the tables' sizes are refused with a note on the terminal.
typedef struct os_window_* HWND;
void opts_BindReset();                                 // a new page: no bindings
void opts_BindDialog(const OPTENTRY* table, int rows); // adds the table's rows (null: optlist)
void opts_DialogFill(HWND page);                       // values into the controls present
void opts_DialogRead(HWND page);                       // controls back into the values
// Enable (and with show, also show) control a only while control b meets the rule.
enum : int { OPTS_DEP_CHECKED = 0, OPTS_DEP_UNCHECKED = 1, OPTS_DEP_EQUAL = 2, OPTS_DEP_NOTEQUAL = 3 };
bool opts_AddDependency(uint32_t a, uint32_t b, int rule, int32_t value, bool show);
void opts_DialogUpdateDependencies(HWND page);

// The options-loaded event (created posted): the Load command resets it before loading and
// posts it when done; a thread that asked for a load waits on it.
struct os_eventsem_;
typedef os_eventsem_* HEV;
HEV opts_LoadedEvent();
