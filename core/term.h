// Event dispatch and the main windows: events are numbers with a byte and a pointer parameter,
// posted to the client window (message 1038) and carried out on the main thread by
// term_ProcessEvent. Menu command ids are event numbers.
#pragma once

#include "platform/vplat.h"
#include "tev/cmdids.h"

// Program messages of the client window.
enum : ULONG {
  MSG_DATAAVAIL = 1030,  // data available in the receive pipe
  MSG_CALLFN = 1031,     // mp1 = void (*)(void*), mp2 = argument: called on the main thread
  MSG_OPTSCHANGED = 1034,
  MSG_RELAYOUT = 1035,
  MSG_FOCUSTERM = 1036,
  MSG_SCROLLBACK = 1037,
  MSG_EVENT = 1038,      // mp1 = event | byte << 16, mp2 = pointer
  MSG_FOCUSWIN = 1039
};

// Run flags other modules set and the dispatcher reads.
struct TERMFLAGS {
  bool scriptRunning;    // a REXX or older script runs
  bool typingLocked;     // a script locks the keyboard
  bool learning;         // learn mode records
  bool programsRunning;  // programs started from here are waited for
  bool autoLogin;        // an auto-login runs
};
extern TERMFLAGS term_Flags;

// Carries out one event; nonzero when the program is to end.
int term_ProcessEvent(ULONG event, UCHAR byte, void* pointer);
// Posts the event to the client window, to run later on the main thread (any thread may call).
void term_PostEvent(ULONG event, UCHAR byte, void* pointer);
// Posts a menu command unless it is disabled in the pop-up menu.
void term_PostCommand(ULONG id);
// The dialer is done: keys typed meanwhile go to the host when it connected (else a beep).
void term_DialEnded(bool connected);
// The client window's command router.
void main_Command(ULONG id, UCHAR byte, void* pointer);
// What End Program does once accepted, for the ends nobody is asked about (signals).
void term_EndWithoutQuestions();
// Runs fn(arg) on the main thread (message 1031); returns at once.
void term_CallOnMain(void (*fn)(void*), void* arg);

// False for a menu command whose module is not part of the program yet (it only says so).
bool term_CommandBuilt(ULONG id);
// Logs that an event's module is not part of this build, and says so in a short notice.
void term_EventMissing(ULONG event, const char* what);
// Fills the services the transfer manager and the text sender give other modules (start-up).
void term_WireTransfer();
// A short notice; code = c/16 seconds plus (c mod 16) x 100 ms, 0 the default 37 (2.5 s).
void term_Notice(const char* text, int code);
// Enables or disables a command in both menus (and its toolbar button).
void term_EnableCommand(ULONG id, bool enable);
// Brings enable and check states up to date (all with force).
void term_UpdateMenus(int force);
// After session options changed: device, emulation and windows follow them.
void term_ApplyOptions();

// Bridges to the emulation host.
void term_ShowCells(const USHORT* cells, LONG count); // received text into the emulation
void term_EchoLocal(UCHAR c);                         // local echo of one typed byte
void term_FeedTyped(const char* text);                // text sent as if typed
void term_SendKeyName(const char* name);              // "^KEY=": the emulation sends a key
void term_SendExpanded(const char* text);             // caret-expanded, byte by byte as 8015
void term_ClearScreen();                              // event 8410

// Re-layout of the client area (message 1035; 0, 0 takes the current client size).
void term_Relayout(LONG cx, LONG cy);
// Start-up is over: received data held back meanwhile is shown.
void term_StartedUp();
// The emulation's handler for the terminal window's other messages.
MRESULT term_TermWindowProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2);

// Main windows (start step 12 and shutdown step 5).
int term_CreateWindows();
void term_DestroyWindows();
HMENU term_PopupMenu();
HMENU term_MenuBar();
bool term_HelpMenuHas(ULONG id);

void term_SetTitleBase(const char* base);
void term_RefreshTitle();
// Fills the carrier handler's services from the program (start-up).
void term_WireCallLog();
void term_MonthlyReport(); // the monthly phone cost report of the month that ended
// Shows a text of the program's own on the terminal (greetings, notices).
void term_ShowLocalText(const char* text);
void term_SetHelp(HHELP help);
// The main window's accelerators (menu 12100's table); nonzero when one took the key.
int term_Accelerator(const KEYEVENT* key);
ULONG term_AcceleratorCommand(const KEYEVENT* key); // the command, 0 when none
// Ctrl+F1..Ctrl+F12: calls the host directory entry assigned to key n (1..12).
void term_CallByCtrlFKey(int n);
// The abbreviation expander stays out while learning, a script runs or an auto-login runs.
bool term_AutoMacroBlocked();
// The active emulation's options ask for DEL as the erase character ("{del}").
bool term_EmulationWantsDel();
void term_CloseHelp();
