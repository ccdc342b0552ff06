// The main window's layout and sizing: the client area holds, from top to bottom, the toolbar,
// the user button bar, the terminal window (its scroll bar at its right, the scrollback window
// laid over it while open), the typing bar and the status bar. The terminal shows whole cells,
// so a normal frame is fitted around the size the emulation will use; a maximised frame keeps
// its size, centres the terminal and paints the margins.
#pragma once

#include "core/title.h"
#include "platform/vplat.h"

// What a layout computed. Rectangles use the client's bottom-up coordinates.
struct LAYOUTAREAS {
  LONG toolbar, userbar, chat, status; // bar heights (0 while a bar is hidden)
  LONG scroll;                         // width of the terminal's scroll bar, 0 without one
  OS_RECT term;   // the terminal's box: x, y its frame line's lower left corner; cx, cy the
                  // terminal window's own size (the box adds the scroll bar and 1 pixel around)
  int border;     // system colour number of the client's background (15, or 23 for a tight
                  // or MaxBorderInBgColor maximised layout)
};

// Lays out the client area of cx by cy; a normal frame is first fitted to the terminal. Skipped
// during start-up (the bars cannot be measured before the frame shows; the main loop's first
// message 1035 lays it out), during shutdown and while a re-layout runs (a nested request is
// ignored).
void DoSizing(LONG cx, LONG cy);
// Normal frame: the terminal's rectangle and, in *cx and *cy, the client size that wraps it.
// serious: the emulation applies what it answers.
void CalcClientAreas(LONG* cx, LONG* cy, LAYOUTAREAS* areas, int serious);
// Maximised frame: the terminal's rectangle centred in the client size cx by cy.
void CalcMaximisedAreas(LONG cx, LONG cy, LAYOUTAREAS* areas, int serious);
// The largest client size the desktop allows for the frame.
void QueryMaxClientSize(LONG* cx, LONG* cy);
// Before a message box: restore, show, activate the main window and refresh its title.
void msc_RestoreMainWindow();
// Repaints the client's background for the last layout (border colour, separating lines and
// the frame line around the terminal).
void layout_PaintClient(LONG cx, LONG cy);
// The last layout's areas, and whether a re-layout runs now.
const LAYOUTAREAS* layout_Areas();
bool layout_Sizing();
// Asks for a re-layout of the present client size (message 1035); ignored while one runs, so
// that an emulation applying its size inside a layout does not start the next one.
void main_Relayout();
