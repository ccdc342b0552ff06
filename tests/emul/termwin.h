// A terminal window of the emulation for tests: a frame with the emulation's window procedure
// in it, its surface sized in pixels. Each test file asks once, with ids of its own.
#pragma once

#include "display/emu.h"
#include "platform/vplat.h"
#include "tev/opts.h"

#include <cstdio>

inline HWND MakeTermWindow(ULONG frameId, LONG cx, LONG cy) {
  HWND frame = os_CreateWindow(nullptr, frameId, nullptr, OS_WS_FRAME);
  HWND term = os_CreateWindow(frame, frameId + 1, em_WindowProc, OS_WS_CHILD | OS_WS_VISIBLE);
  os_SurfaceResize(term, cx, cy);
  return term;
}

// The session the emulation tests start from: 80x24, code page 437, light grey text, the
// fixed font the pictures are checked with.
inline void ResetTermOpts() {
  Opts = OPTS{};
  Opts.ColorFore = 7;
  Opts.CodePage = 437;
  Opts.WinWidth = 80;
  Opts.WinHeight = 24;
  std::snprintf(Opts.WinFont, sizeof Opts.WinFont, "DejaVu Sans Mono  8 X 16");
}
