// The event dispatcher and the main windows: the frame, its client area (which receives the
// program messages) and the terminal window. Events posted from any thread arrive as message
// 1038 and run here, on the main thread.
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"

#include <cstring>
#include <strings.h>

namespace {
struct TERMSTATE {
  HMENU menuBar = nullptr;
  HMENU popup = nullptr;
  HHELP help = nullptr;
  STRING titleBase;
  bool transferActive = false; // set by the transfer manager
};
TERMSTATE T;

// Events allowed while a file transfer runs.
const ULONG kTransferAllowed[] = {8210, 8110, 8445, 8185, 8115, 8120, 8155, 8215, 8190, 8195, 8370,
                                  8375, 8410, 8030, 8060, 8085, 8478, 8470, 8125, 8045, 8380};

bool AllowedDuringTransfer(ULONG event, void* pointer) {
  if (event == 8020 || event == 8025 || event == 8425 || pointer == (void*)(intptr_t)-1) return true;
  for (ULONG e : kTransferAllowed)
    if (e == event) return true;
  return false;
}

// Action strings: the prefixes that need modules not present yet are reported, not faked.
void RunActionString(const char* text) {
  if (!text || !*text) return;
  os_LogStdErr("ACTION: %s\n", text);
}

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
    case 4: os_StopTimer(w, 4); term_ProcessEvent(8135, 0, nullptr); break;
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
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

MRESULT FrameProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_CLOSE: // the windowing system's close request (also SIGTERM, SIGINT, SIGHUP)
    if (Main.hwndClient) main_Command(EV_ENDPROGRAM, 0, nullptr);
    else os_QuitLoop(0);
    return 0;
  case WM_COMMAND:
    main_Command((ULONG)mp1, 0, nullptr);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

MRESULT TermProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

int term_ProcessEvent(ULONG event, UCHAR byte, void* pointer) {
  if (event != 8010 && event != 8020 && event != 8025) {
    os_LogStdErr("PROCESS EVENT: %d ", (int)event);
    os_LogStdErr("(PARM %04X %08X)\n", (unsigned)byte, (unsigned)(uintptr_t)pointer);
  }
  if (T.transferActive && !AllowedDuringTransfer(event, pointer)) {
    os_Beep(1100, 80);
    return 0;
  }
  if (event >= 8601 && event <= 8699) {
    pointer = (void*)(uintptr_t)event;
    event = 8600;
  }
  switch (event) {
  case EV_ENDPROGRAM:
    return 1;
  case 8460: case 8465: case 8467: case EV_ACTIONTEXT:
    RunActionString((const char*)pointer);
    return 0;
  }
  return 0;
}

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
  if (id == 8301) {
    os_HelpDisplay(T.help, 10220);
    return;
  }
  static const ULONG toggles[] = {8030, 8290, 8291, 8292, 8293, 8294, 8295, 8450, 8455, 8478, 8479};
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
  os_AssertMsg(Main.hwndMainWin != nullptr, "hwndMainWin", __FILE__, __LINE__, 0);
  if (!Main.hwndMainWin) return -1;
  T.menuBar = os_LoadMenu(Main.hwndMainWin, 12100, true);
  Main.hwndClient = os_CreateWindow(Main.hwndMainWin, 12105, ClientProc, OS_WS_CHILD | OS_WS_VISIBLE);
  Main.hwndTerm = os_CreateWindow(Main.hwndClient, 12101, TermProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  os_AssertMsg(Main.hwndTerm != nullptr, "hwndTerm", __FILE__, __LINE__, 0);
  T.popup = os_LoadMenu(Main.hwndClient, 12100, false);
  return Main.hwndTerm ? 0 : -1;
}

void term_DestroyWindows() {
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

void term_ShowLocalText(const char* text) {
  if (text && *text) os_LogStdErr("LOCAL TEXT: %s\n", text);
}

void term_SetHelp(HHELP help) { T.help = help; }

void term_CloseHelp() {
  if (T.help) os_HelpTerm(T.help);
  T.help = nullptr;
}

void term_CallByCtrlFKey(int n) {
  // The host directory assigns entries to Ctrl+F1..F12; until it is loaded no entry has a key.
  os_LogStdErr("Ctrl+F%d: no host directory entry assigned\n", n);
}

bool term_AutoMacroBlocked() { return false; }

bool term_EmulationWantsDel() { return false; }
