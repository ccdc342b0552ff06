// The picture-preview plug-in (tapview.so in the home directory): one C entry point,
// "tap_Event", that the transfer file access calls on the main thread for every file event of
// a transfer while the session option StartTap is on. The plug-in shows what it likes; only
// the events and the records below are fixed. Plain C++: no toolkit types.
#pragma once

#include <cstdint>

enum : int {
  TAP_START = 0,     // length: size of TAPSTART; data: the start record
  TAP_STOP = 1,      // the module is about to be unloaded; length 0
  TAP_OPENREAD = 2,  // a file was opened for reading; data: the name record
  TAP_OPENWRITE = 3, // a file was opened for writing or appending; data: the name record
  TAP_WRITE = 5,     // bytes were written: length = count, data = the bytes
  TAP_READ = 6,      // bytes were read: length = count, data = the bytes
  TAP_SEEK = 7,      // length = the new offset; data none
  TAP_CLOSE = 8,     // the file was closed; length 0
};

// Start record: the first 76 bytes are the classic layout (handles cut to 32 bits); the full
// handles follow, so a viewer that reads only the first 76 bytes still works.
struct __attribute__((packed)) TAPSTART {
  char product[32];     // "TEV"
  char version[32];     // "4.15"
  uint32_t mainWindow;  // low 32 bits of the handles below
  uint32_t tapModule;
  uint32_t programModule;
  uint64_t mainWindow64;
  uint64_t tapModule64;
  uint64_t programModule64;
};
static_assert(__builtin_offsetof(TAPSTART, mainWindow64) == 76 && sizeof(TAPSTART) == 100, "classic part is 76 bytes");

// Name record: the file name, a zero byte, the file size as at least seven decimal digits
// with leading zeros (more when the file is larger), a zero byte. Length: name + digits + 2.
// Files opened for writing have size 0.

// tap_Event's result is ignored. Lengths are 64-bit: offsets and sizes of any file fit.
typedef int (*TAP_EVENTFN)(int code, int64_t length, const void* data);
#define TAP_MODULE "tapview.so"
