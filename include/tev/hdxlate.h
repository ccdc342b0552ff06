// The host directory converter (hdxlate.so in the home directory): turns the host lists of
// other programs into entry blocks of the host directory file. Loaded only for an import and
// released after it. Plain C entry points; the converter knows nothing of the program.
#pragma once

#define HDX_MODULE "hdxlate.so"
#define HDX_TYPESMAX 1024 // the buffer of ph_ImportQueryTypes

enum : int {
  HDX_OK = 0,
  HDX_BADFORMAT = 1,  // not a file of that type (any value other than 0 and 2 means this)
  HDX_FILEERROR = 2,  // the source cannot be read or the target cannot be written
};

extern "C" {
// Fills buffer (size bytes, zero-terminated) with the types it reads: "|"-separated, each a
// display name and, after ";", a file name pattern (none: every file). Returns 0.
typedef int (*HDX_QUERYTYPESFN)(char* buffer, int size);
// Converts source (of the type numbered from 0 in the order above) into target: "[ENTRY]" ...
// "[ENDENTRY]" blocks of key lines with book = section. modemOptions: the serial/modem
// device's option string for entries that need one. target exists (made private by the
// caller) and is overwritten. Returns HDX_OK, HDX_FILEERROR or another value for a bad format.
typedef int (*HDX_IMPORTFILESFN)(const char* source, int type, const char* target, const char* modemOptions,
                                 int section);
// Optional: what the last conversion has to tell (lines left out, entries skipped, values
// cut), "\n"-separated, zero-terminated in buffer. Returns the number of notes.
typedef int (*HDX_IMPORTNOTESFN)(char* buffer, int size);
}
