// Option tracking: after a profile load, a settings dialog, a script command or an emulation's
// size request, the running program is brought in line with Opts and ProgOpts. A few values are
// remembered so that only their changes act (a resize, a new capture name, the menu bar);
// everything else is applied on every run.
#include "core/misc.h"

#include "comm/trace.h"
#include "core/layout.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "display/chat.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "display/capture.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "shell/status_elements.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
struct TRACKSTATE {
  bool running = false;        // a run is in progress: nested calls are skipped
  bool first = true;
  char captName[256] = "";
  char capturePath[256] = "";
  LONG width = -1, height = -1;
  LONG codePage = -1;
  LONG dynamic = -1;
  LONG showMenu = -1;
  LONG dumpMode = -1;
  char font[OPTS_FONTLEN] = "";
};
TRACKSTATE Track;

void Check(ULONG id, bool on) {
  if (HMENU m = term_PopupMenu()) os_MenuCheck(m, id, on);
  if (HMENU m = term_MenuBar()) os_MenuCheck(m, id, on);
}

LONG TermWidth(bool height) {
  OS_SWP s{};
  if (!Main.hwndTerm || !os_QueryWinPos(Main.hwndTerm, &s)) return 0;
  return height ? s.cy : s.cx;
}

void Run() {
  bool relayout = false;
  LONG dx = 0, dy = 0;

  // 1. capture name
  if (strcasecmp(Track.captName, Opts.CaptDefaultName) != 0 ||
      strcasecmp(Track.capturePath, ProgOpts.CapturePath) != 0) {
    snprintf(Track.captName, sizeof Track.captName, "%s", Opts.CaptDefaultName);
    snprintf(Track.capturePath, sizeof Track.capturePath, "%s", ProgOpts.CapturePath);
    capture_SetLogName(Opts.CaptDefaultName, 0);
  }
  // 2. buffer sizes
  sb_Init(ProgOpts.ScrollbackLines);
  capture_Init(ProgOpts.BrBufSize);
  // 3. the traces open or close as their options now say
  trace_Ascii('*', nullptr, 0);
  trace_Binary('*', nullptr, 0);
  // 4. screen size and code page
  if (Opts.WinWidth == Track.width && Opts.WinHeight == Track.height) {
    if (Opts.CodePage != Track.codePage) vio_SetCodePage(Opts.CodePage);
  } else {
    int resized = em_SetWinSize(Opts.WinWidth, Opts.WinHeight, 0);
    if (!Track.first && resized) {
      LONG cw = 0, chh = 0;
      em_QueryCellSize(&cw, &chh);
      dx += Opts.WinWidth * cw - TermWidth(false);
      dy += Opts.WinHeight * chh - TermWidth(true);
      relayout = true;
      if (ch_ChatOn()) {
        ch_SplitChat(0);
        ch_SplitChat(1);
      }
    }
    Track.width = Opts.WinWidth;
    Track.height = Opts.WinHeight;
  }
  Track.codePage = Opts.CodePage;
  // 5. layout rules and the menu bar
  if (Opts.Dynamic != Track.dynamic) {
    if (!Track.first) relayout = true;
    Track.dynamic = Opts.Dynamic;
  }
  if (Opts.ShowMenu != Track.showMenu) {
    if (Main.hwndMainWin) {
      os_MenuShowBar(Main.hwndMainWin, Opts.ShowMenu != 0);
      if (!Track.first) {
        LONG h = os_QuerySysValue(SV_CYMENU);
        dy += Opts.ShowMenu ? h : -h;
        relayout = true;
      }
    }
    Track.showMenu = Opts.ShowMenu;
  }
  // 6. dump mode
  if (Opts.DumpMode != Track.dumpMode) {
    if (Track.dumpMode != -1) {
      dump_Show(nullptr, -2);
      if (!Opts.DumpMode) em_StringOutA("\r\n***\r\n\r\n", -1);
    }
    Track.dumpMode = Opts.DumpMode;
  }
  // 7. colours, emulation, cursor, emulation options, font
  em_TrackColor(Opts.ColorBack, Opts.ColorFore, 0);
  em_SetEmulation(Opts.ActiveEmulation, 0);
  em_SetCursorShape(Opts.BigCursor, Opts.CursorBlink);
  int emu = em_QueryId();
  if (emu >= 0 && emu < OPTS_MAXEMULATIONS && Opts.EmulationOpts[emu][0]) {
    char now[256] = "";
    em_QueryOptions(now);
    if (strcmp(now, Opts.EmulationOpts[emu]) != 0) em_SetEmulationOptions(Opts.EmulationOpts[emu]);
  }
  if (strcmp(Track.font, Opts.WinFont) != 0) {
    if (em_SetFont(Opts.WinFont)) {
      if (Main.hwndTerm) os_InvalidateWindow(Main.hwndTerm);
      if (!Track.first) relayout = true;
    }
    snprintf(Track.font, sizeof Track.font, "%s", Opts.WinFont);
  }
  // 8. the window elements
  LONG grow = st_ShowBars();
  LONG d = 0;
  if (sb_ShowScrollbar(Opts.ShowScrollbar || Main.hwndScrollback, &d)) dx += d;
  d = 0;
  if (ch_ShowBar(Opts.ShowChat != 0, &d)) grow += d;
  if (grow && !Track.first) {
    dy += grow;
    relayout = true;
  }
  // 10. check marks, title, client
  Check(CMD_SHOWMENU, Opts.ShowMenu != 0);
  Check(CMD_SHOWTOOLBAR, Opts.ShowToolbar != 0);
  Check(CMD_SHOWUSERBAR, Opts.ShowUserbar != 0);
  Check(CMD_SHOWCHAT, Opts.ShowChat != 0);
  Check(CMD_SHOWSCROLLBAR, Opts.ShowScrollbar != 0);
  Check(CMD_SHOWSTATUSLINE, Opts.ShowStatusline != 0);
  msc_SetTitleBar(nullptr);
  if (Main.hwndClient) os_InvalidateWindow(Main.hwndClient);
  // 11. the frame follows
  if (relayout && Main.hwndMainWin) {
    os_LogStdErr("msc_TrackChanges sizing delta_x= %d, delta_y= %d\n", (int)dx, (int)dy);
    OS_SWP f{};
    os_QueryWinPos(Main.hwndMainWin, &f);
    if ((f.flags & OS_SWP_MAXIMIZE) || (dx == 0 && dy == 0)) {
      os_PostMsg(Main.hwndClient, MSG_RELAYOUT, 0, 0);
    } else {
      // y counts from the bottom: the top edge stays where it is
      os_SetWindowPos(Main.hwndMainWin, nullptr, f.x, f.y - dy, f.cx + dx, f.cy + dy, OS_SWP_MOVE | OS_SWP_SIZE);
      os_PostMsg(Main.hwndClient, MSG_RELAYOUT, 0, 0);
    }
  }
  Track.first = false;
}
} // namespace

void msc_TrackChanges() {
  if (Track.running) return;
  os_LogStdErr("TrackChanges In\n");
  Track.running = true;
  Run();
  Track.running = false;
  os_LogStdErr("TrackChanges Out\n");
}

void msc_ResetTracking() {
  bool running = Track.running;
  Track = TRACKSTATE();
  Track.running = running;
}
