// Shared set-up for the scrollback and capture tests: an offscreen frame with a client area and
// a terminal window painted by the screen module, an 80 x 24 screen in an 8 x 16 font.
#pragma once

#include <gtest/gtest.h>

#include "core/tevmain.h"
#include "display/capture.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <string>

#define SC_TESTFONT "DejaVu Sans Mono  8 X 16"

void sc_Windows(); // frame, client and terminal, created once

class ScrollCapTest : public ::testing::Test {
protected:
  void SetUp() override {
    Opts = OPTS{};
    Opts.ColorFore = 7;
    Opts.CodePage = 437;
    sc_Windows();
    sb_Init(SB_MINLINES);
    sb_Clear();
    ASSERT_EQ(vio_Init(80, 24), 0);
    vio_SetFont(SC_TESTFONT);
  }
  void TearDown() override {
    sb_Close();
    vio_Cleanup();
  }
  // Writes n numbered lines ("line 000" ...) through the screen, so that they scroll off.
  static void Lines(int n, const char* prefix = "line") {
    for (int i = 0; i < n; i++) {
      char t[64];
      snprintf(t, sizeof t, "%s %03d\r\n", prefix, i);
      vio_conputs(t, -1);
    }
  }
  static std::string Text(const std::vector<VIOCELL>& cells) {
    std::string s;
    for (const VIOCELL& c : cells) s.append((size_t)c.rep + 1, (char)c.ch);
    return s;
  }
  // Lets posted messages arrive.
  static void Pump(int times = 5) {
    for (int i = 0; i < times; i++) os_CoreLoop();
  }
};
