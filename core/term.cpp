// The main windows: the frame, its client area (which receives the program messages) and the
// terminal window, with their window procedures and menus. The events they raise are carried
// out by term_ProcessEvent (term_events.cpp).
#include "core/misc.h"
#include "core/term.h"
#include "hostdir/ph.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "comm/io.h"
#include "tev/progopts.h"
#include "display/chat.h"
#include "display/scroll.h"
#include "keyboard/key.h"
#include "script/rx.h"
#include "script/scr.h"
#include "shell/status_elements.h"
#include "transfer/asc.h"
#include "transfer/xfer.h"

#include <cstring>
#include <strings.h>

namespace {
const ULONG TERM_TIMER_ENDAFTERSCRIPT = 9; // the frame's: End Program once the script has gone

struct TERMSTATE {
  HMENU menuBar = nullptr;
  HMENU popup = nullptr;
  HHELP help = nullptr;
  bool minimised = false;
  ULONG focusAt = 0; // when the terminal window last got the focus
  void* lastKey = nullptr; // the key record the terminal window passed on untaken
  bool dataDeferred = false; // received data waited for the end of start-up
  STRING titleBase;
};
TERMSTATE T;

MRESULT ClientProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_CREATE:
    os_StartTimer(w, 3, 1000);
    os_StartTimer(w, 2, 500);
    return 0;
  case WM_DESTROY:
    for (ULONG t : {4u, 3u, 2u, 7u}) os_StopTimer(w, t);
    return 0;
  case WM_TIMER:
    switch ((ULONG)mp1) {
    case 2: term_ProcessEvent(EV_TIMER500, 0, nullptr); break;
    case 3: term_ProcessEvent(EV_TIMER1000, 0, nullptr); break;
    case 4: os_StopTimer(w, 4); term_ProcessEvent(EV_SCRIPTTIMER, 0, nullptr); break;
    case 8: os_StopTimer(w, 8); break;
    }
    return 0;
  case WM_COMMAND:
    main_Command((ULONG)mp1, 0, nullptr);
    return 0;
  case WM_CLOSE:
    main_Command(EV_ENDPROGRAM, 0, nullptr);
    return 0;
  case WM_SETFOCUS:
    if (Main.hwndTerm) os_SetFocus(Main.hwndTerm);
    return 0;
  case MSG_CALLFN:
    if (mp1) ((void (*)(void*))mp1)((void*)mp2);
    return 0;
  case MSG_FOCUSTERM:
    if (Main.hwndTerm) os_SetFocus(Main.hwndTerm);
    return 0;
  case MSG_FOCUSWIN:
    if (mp1) os_SetFocus((HWND)mp1);
    return 0;
  case MSG_EVENT:
    main_Command((ULONG)(mp1 & 0xFFFF), (UCHAR)((mp1 >> 16) & 0xFF), (void*)mp2);
    return 0;
  case MSG_DATAAVAIL:
    // Received while the windows are still being made: shown once the window has its size
    // (start-up posts the message again), not through the start-up's own message passes.
    if (Main.startingUp) {
      T.dataDeferred = true;
      return 0;
    }
    term_DataAvail();
    return 0;
  case MSG_RELAYOUT:
    term_Relayout((LONG)mp1, (LONG)mp2);
    return 0;
  case MSG_OPTSCHANGED:
    msc_TrackChanges();
    return 0;
  case WM_SIZE: {
    term_RefreshTitle();
    OS_SWP swp{};
    if (Main.hwndMainWin && os_QueryWinPos(Main.hwndMainWin, &swp)) {
      bool minimised = (swp.flags & OS_SWP_MINIMIZE) != 0;
      if (minimised != T.minimised) {
        T.minimised = minimised;
        term_PostEvent(EV_STANDBY, minimised ? 1 : 0, nullptr);
      }
    }
    if (mp1 && mp2) term_Relayout((LONG)mp1, (LONG)mp2);
    return 0;
  }
  case WM_CHAR:
    // A key the terminal window did not take comes up here; it goes on to the frame (menus).
    if ((void*)mp1 == T.lastKey) return -1;
    return key_ProcessChar(w, msg, mp1, mp2);
  case WM_MOUSEWHEEL:
    if (Main.hwndTerm) return os_SendMsg(Main.hwndTerm, msg, mp1, mp2);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// A protocol transfer or a text/binary file send has its window while it runs.
static bool TransferRunning() { return xfer_Window() || asc_Window(); }

MRESULT FrameProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_CLOSE: // the windowing system's close request (also SIGTERM, SIGINT, SIGHUP: mp1)
    if (!Main.hwndClient) {
      os_QuitLoop(0);
      return 0;
    }
    // End Program waits for a running script or transfer; a termination signal cannot wait for
    // what may take hours on a slow line, so it cancels them (a cancelled download keeps its
    // part for a resume) and ends once they are gone.
    if (mp1 && (rx_Running() || scr_Running() || TransferRunning())) {
      if (TransferRunning()) {
        os_LogStdErr("termination signal: the running transfer is cancelled first\n");
        if (HWND x = xfer_Window()) os_SendMsg(x, WM_CLOSE, 0, 0);
        if (HWND a = asc_Window()) os_SendMsg(a, WM_CLOSE, 0, 0);
      }
      if (rx_Running() || scr_Running()) {
        os_LogStdErr("termination signal: the running script is stopped first\n");
        rx_CancelAny();
      }
      os_StartTimer(w, TERM_TIMER_ENDAFTERSCRIPT, 100);
      return 0;
    }
    // A signal (logout, system shutdown) or a window destroyed under us: nobody may be
    // there to answer a question, so the program ends without one.
    if (mp1) {
      term_EndWithoutQuestions();
      os_QuitLoop(0);
      return 0;
    }
    main_Command(EV_ENDPROGRAM, 0, nullptr);
    return 0;
  case WM_TIMER:
    if ((ULONG)mp1 == TERM_TIMER_ENDAFTERSCRIPT && !rx_Running() && !scr_Running() && !TransferRunning()) {
      os_StopTimer(w, TERM_TIMER_ENDAFTERSCRIPT);
      term_EndWithoutQuestions();
      os_QuitLoop(0);
    }
    return 0;
  case WM_COMMAND:
    main_Command((ULONG)mp1, 0, nullptr);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// The terminal window: keys go to key processing; a click right after the window got the focus
// only focuses it; the right button pastes or opens the pop-up menu; the rest is the emulation's.
MRESULT TermProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_CHAR: { // -1: not taken, the parent's turn
    T.lastKey = (void*)mp1;
    MRESULT r = key_ProcessChar(w, msg, mp1, mp2);
    if (r >= 0) T.lastKey = nullptr;
    return r;
  }
  case WM_SETFOCUS:
    T.focusAt = os_RelTime();
    break;
  case WM_BUTTON1DOWN: case WM_BUTTON1DBLCLK:
    if (os_RelTime() - T.focusAt < 250) return 0;
    break;
  case WM_BUTTON2DOWN:
    if (ProgOpts.ClipRmbPaste) {
      term_PostEvent(CMD_PASTE, 0, nullptr);
      return 0;
    }
    term_UpdateMenus(1);
    if (!ProgAdmin.DisableRightButtonMenu && !ProgOpts.NoRightMouseButtonMenu && T.popup)
      os_MenuPopup(T.popup, w, (LONG)(mp1 & 0xFFFF), (LONG)((mp1 >> 16) & 0xFFFF));
    return 0;
  case WM_COMMAND:
    main_Command((ULONG)mp1, 0, nullptr);
    return 0;
  case WM_MOUSEWHEEL:
    if ((LONG)mp1 > 0 && sb_TerminalWheel((LONG)mp1)) return 0; // back into the scrollback
    break;
  }
  return term_TermWindowProc(w, msg, mp1, mp2);
}
} // namespace

void term_PostEvent(ULONG event, UCHAR byte, void* pointer) {
  os_AssertMsg(event > 0 && event < 32767, "(ULONG)event>0 && (ULONG)event<32767", __FILE__, __LINE__, 0);
  if (event == 0 || event >= 32767) return;
  os_PostMsg(Main.hwndClient, MSG_EVENT, (MPARAM)(event | ((ULONG)byte << 16)), (MPARAM)pointer);
}

void term_PostCommand(ULONG id) {
  if (T.popup && os_MenuHasItem(T.popup, id) && !os_MenuIsEnabled(T.popup, id)) return;
  os_PostMsg(Main.hwndClient, WM_COMMAND, (MPARAM)id, 0);
}

void main_Command(ULONG id, UCHAR byte, void* pointer) {
  if (id >= 10000 && id <= 10999) {
    os_HelpDisplay(T.help, id);
    return;
  }
  if (id == CMD_HELPCONTENTS) {
    os_HelpDisplay(T.help, 0);
    return;
  }
  static const ULONG toggles[] = {CMD_LOGTOFILE, CMD_SHOWMENU, CMD_SHOWTOOLBAR, CMD_SHOWUSERBAR,
                                  CMD_SHOWCHAT, CMD_SHOWSTATUSLINE, CMD_SHOWSCROLLBAR, CMD_ACCEPTCALLS,
                                  CMD_LOGTOPRINTER, CMD_SNIPPETS, CMD_SPLITCHAT};
  for (ULONG t : toggles)
    if (t == id && T.popup) {
      bool on = !os_MenuIsChecked(T.popup, id);
      os_MenuCheck(T.popup, id, on);
      if (T.menuBar) os_MenuCheck(T.menuBar, id, on);
      byte = on ? 1 : 0;
      break;
    }
  if (term_ProcessEvent(id, byte, pointer)) os_QuitLoop(0);
}

void term_CallOnMain(void (*fn)(void*), void* arg) { os_PostMsg(Main.hwndClient, MSG_CALLFN, (MPARAM)fn, (MPARAM)arg); }

int term_CreateWindows() {
  Main.hwndMainWin = os_CreateWindow(nullptr, 12100, FrameProc, OS_WS_FRAME, T.titleBase);
  os_SetCloseTarget(Main.hwndMainWin);
  os_AssertMsg(Main.hwndMainWin != nullptr, "hwndMainWin", __FILE__, __LINE__, 0);
  if (!Main.hwndMainWin) return -1;
  T.menuBar = os_LoadMenu(Main.hwndMainWin, 12100, true);
  Main.hwndClient = os_CreateWindow(Main.hwndMainWin, 12105, ClientProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FILL);
  Main.hwndTerm = os_CreateWindow(Main.hwndClient, 12101, TermProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  os_AssertMsg(Main.hwndTerm != nullptr, "hwndTerm", __FILE__, __LINE__, 0);
  T.popup = os_LoadMenu(Main.hwndClient, 12100, false);
  st_CreateBars(Main.hwndClient); // toolbar 12102, user buttons 12103, status bar 19243
  ch_Create(Main.hwndClient);      // the typing bar 12104
  return Main.hwndTerm ? 0 : -1;
}

void term_DestroyWindows() {
  st_DestroyBars();
  ch_Destroy();
  if (T.popup) os_DestroyMenu(T.popup);
  T.popup = nullptr;
  if (Main.hwndTerm) os_DestroyWindow(Main.hwndTerm);
  if (Main.hwndClient) os_DestroyWindow(Main.hwndClient);
  if (Main.hwndMainWin) os_DestroyWindow(Main.hwndMainWin);
  Main.hwndTerm = Main.hwndClient = Main.hwndMainWin = nullptr;
  T.menuBar = nullptr;
}

HMENU term_PopupMenu() { return T.popup; }
HMENU term_MenuBar() { return T.menuBar; }

bool term_HelpMenuHas(ULONG id) { return T.menuBar && os_MenuPosFromID(T.menuBar, 7, id) != -1; }

void term_SetTitleBase(const char* base) { T.titleBase = base; }

void term_RefreshTitle() { msc_SetTitleBar(nullptr); }


void term_SetHelp(HHELP help) { T.help = help; }

void term_CloseHelp() {
  if (T.help) os_HelpTerm(T.help);
  T.help = nullptr;
}

void term_CallByCtrlFKey(int n) {
  if (!ph_FKey(n)) os_LogStdErr("Ctrl+F%d: no host directory entry assigned\n", n);
}

bool term_AutoMacroBlocked() { return false; }

void term_StartedUp() {
  if (!T.dataDeferred || !Main.hwndClient) return;
  T.dataDeferred = false;
  os_PostMsg(Main.hwndClient, MSG_DATAAVAIL, 0, 0);
}
