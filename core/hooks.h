// hooks: the optional hook library "tevhook.so" in the home directory, through which an
// integrator can see and change data and texts at fixed points. Without it every call is a
// no-op with result 0 and the program works the same.
//
// This header is self-contained (no platform types) so that a hook library can include it.
//
// The library exports one C entry, HOOK_ENTRYNAME:
//   extern "C" int32_t TevHook(int32_t number, int32_t argc, ...);
// called with exactly argc (0 to 3) further arguments, each passed as an intptr_t.
#pragma once

#include <cstdint>

#define HOOK_LIBNAME "tevhook.so"
#define HOOK_ENTRYNAME "TevHook"
typedef int32_t (*HOOK_ENTRY)(int32_t number, int32_t argc, ...);

// Hook numbers: when each is called, its arguments, and what its result means.
enum : int32_t {
  // After loading. Args: module handle, home directory (const char*), and a third argument
  // whose value is not settled (a library must not rely on it). Must return 0, else the
  // library is unloaded at once and no other hook is ever called.
  HOOK_LOADED = 0,
  // Before unloading. No arguments; result unused.
  HOOK_UNLOADING = 1,
  // The intro window is shown at start. Arg: its window handle. Result unused.
  HOOK_INTRO = 2,
  // Before dialing. Args: the dial string buffer (char*), its size (98). The hook may change
  // the string in place. Result unused.
  HOOK_DIAL = 3,
  // Before every device write. Args: the bytes (unsigned char*), a pointer to the count
  // (int32_t*). The hook may change the bytes and the count (0 writes nothing). Result unused.
  HOOK_DEVWRITE = 4,
  // At start when no restriction bits were given. No arguments. The result becomes the
  // restriction bits.
  HOOK_RESTRICT = 5,
  // Building the window title. Arg: a zeroed 256-byte buffer (char*). Nonzero result: the
  // buffer holds a title template.
  HOOK_TITLE = 7,
  // The product information box opens. Args: a 256-byte buffer (char*), its size (256).
  // Nonzero result: the buffer's text is shown in the box's extra text line.
  HOOK_ABOUT = 10,
  // Before received text is shown. Args: the received cells (uint16_t*), a pointer to their
  // count (int32_t*). The hook may change cells and count. Result unused.
  HOOK_RECEIVED = 11,
  // After hook 0 accepted. Args: the device write function (HOOK_DEVWRITEFN) and the terminal
  // text output function (HOOK_TEXTOUTFN), through which the library may send data and show
  // text itself. Result unused.
  HOOK_HOSTFNS = 12,
};

// Host functions handed over by hook 12, to be called on the main thread while the library
// is loaded: the device write (count -1: a zero-terminated text; without an open device the
// user is told and nothing is sent; the write passes hook 4 like any other) and the terminal
// text output.
typedef void (*HOOK_DEVWRITEFN)(const unsigned char* bytes, int32_t count);
typedef void (*HOOK_TEXTOUTFN)(const char* text, int32_t count);

// Loads the library (start-up). 0 when loaded and accepted by hook 0, -1 otherwise.
int hook_Load();
// Hook 1, then the library is unloaded (shutdown). Nothing happens when none is loaded.
void hook_Unload();
bool hook_IsLoaded();
// Calls hook number with argc (0 to 3) of the arguments a1..a3. Returns 1 when the library was
// called, else 0. result, when given, is set to 0 first and receives the hook's value.
int hook_Call(int32_t number, int32_t* result, int32_t argc, intptr_t a1 = 0, intptr_t a2 = 0,
              intptr_t a3 = 0);
