// Inside the emulation host: its state record and the services of other modules it calls.
#pragma once

#include <string>
#include <vector>

#include "core/layout.h"
#include "core/misc.h"
#include "core/title.h"
#include "display/emu.h"
#include "tev/subsys_emu.h"

struct EMSTATE {
  SUBSYS_EMU* cur = nullptr;        // CurEmulation
  int id = -1;                      // current id
  bool switching = false;
  bool suppress = false;
  LONG lastCols = -1, lastRows = -1;
  LONG lastBack = -1, lastFore = -1;
  char lastFont[128] = "/NO/FONT";
  OS_SWP track{};                   // window at the emulation's last size change
  LONG trackLastWidth = -1;
  int batchDepth = 0;               // inside em_StringOut: window changes wait for its end
  bool sizeHeld = false;            // a size change waits: the last one asked, and Opts' before
  int heldCols = -1, heldRows = -1;
  LONG heldWidth = 0, heldHeight = 0;
  void* printJob = nullptr;         // open printer job
  void* deferredJob = nullptr;
  ULONG deferredClose = 0;          // seconds (os_RelTime / 1000) when the deferred job closes
  std::string hostBuf;              // host scanner collection (254 at most)
  // marking
  int markMode = 0;                 // 0 none, 1 stream, 2 block
  LONG anchor = 0, last = 0;        // row * 1000 + column
  LONG lastClickCell = -1;
  ULONG lastClickTime = 0;
};
extern EMSTATE em;


// Titles from the host: control characters removed, at most this long.
#define EM_TITLE_MAX 120
std::string em_CleanTitle(const std::string& text);
void em_SetCustomTitle(const std::string& text);
void em_StartHostProgram(const std::string& commandLine);
void em_MarkInvert(LONG from, LONG to, int mode);
