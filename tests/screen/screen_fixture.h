// Shared set-up for the screen tests: the platform runs offscreen and unattended; a terminal
// window with the screen's window procedure is the drawing target.
#pragma once

#include <gtest/gtest.h>

#include "core/tevmain.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "tev/opts.h"

#include <string>

// The test font: 8 x 16 cells of a face every machine of this project has.
#define SCREEN_TESTFONT "DejaVu Sans Mono  8 X 16"

HWND screen_Window(); // created once, reused

class ScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    Opts = OPTS{};
    Opts.ColorFore = 7;
    Opts.CodePage = 437;
    Main.hwndTerm = screen_Window();
    sb_Clear();
    ASSERT_EQ(vio_Init(80, 24), 0);
    vio_SetFont(SCREEN_TESTFONT);
    vio_WindowProc(vio.hwnd, WM_PAINT, 0, 0); // no pixels of an earlier test remain
    ASSERT_FALSE(vio.invalid);
  }
  void TearDown() override { vio_Cleanup(); }
  static const VIOCELL& Cell(LONG x, LONG y) { return vio.screen[y * vio.scrwidth + x]; }
  static std::string Row(LONG y, LONG from = 0, LONG n = -1) {
    std::string s;
    if (n < 0) n = vio.scrwidth - from;
    for (LONG x = from; x < from + n; x++) s += (char)Cell(x, y).ch;
    return s;
  }
  static ULONG Px(LONG x, LONG y) { return os_SurfacePixel(vio.hwnd, x, y); }
  static void At(LONG x, LONG y) { vio_SetCursorPos(x, y); }
};
