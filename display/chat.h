// ch: local typing. The typing bar is a one-line entry below the terminal (window 12104,
// Main.hwndChat) with a history of earlier lines; Enter sends its line to the device. The split
// chat divides the screen with escape sequences into the host's area above a separator row and
// the user's area below it, and logs both sides line by line into the capture.
#pragma once

#include "platform/vplat.h"

#define CH_ENTRYMAX 255     // characters of the entry field
#define CH_HISTORYSIZE 4096 // bytes of the history store

// Creates the typing bar (hidden) in the client area; 0 on success.
int ch_Create(HWND client);
void ch_Destroy();
// Shows or hides the bar; *heightChange gets the change of its height. True when it changed.
bool ch_ShowBar(bool on, LONG* heightChange);
void ch_FocusBar();
bool ch_BarHasFocus();
void ch_SetBarText(const char* text); // cut at CH_ENTRYMAX
STRING ch_BarText();
// Event 8293: ShowChat takes the byte; the window follows; a bar that stays on gets the focus.
void ch_LocalTyping(UCHAR on);

// History: adds a line (the oldest lines go when it does not fit); Up and Down recall.
void ch_HistoryAdd(const char* line);
bool ch_HistoryUp(STRING* line);   // false when there is no earlier line
STRING ch_HistoryDown();           // empty after the newest line
void ch_HistoryClear();

// Split chat (event 8479).
void ch_SplitChat(int on);
bool ch_ChatOn();
LONG ch_SeparatorRow();            // 1-based row of the separator line
// Received (remote) or typed (local) text into its area.
void ch_ChatOut(const USHORT* text, LONG count, bool remote);
void ch_ChatOutBytes(const unsigned char* text, LONG count, bool remote);
