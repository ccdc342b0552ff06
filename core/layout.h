// The main window's layout and sizing (see layout.cpp).
#pragma once

#include "core/title.h"
#include "platform/vplat.h"

struct LAYOUTAREAS {
  LONG toolbar, userbar, chat, status, scroll; // heights (scroll: width of the scroll bar)
  OS_RECT term;                                // terminal rectangle, bottom-up client coordinates
};

// Lays out the client area of cx by cy; a normal frame is first fitted to the terminal. A
// request while one runs, during start-up or shutdown, is ignored.
void DoSizing(LONG cx, LONG cy);
// The terminal's rectangle for a normal frame (cx, cy become the client size wanted) and for a
// maximised frame. serious: the emulation applies what it answers.
void CalcClientAreas(LONG* cx, LONG* cy, LAYOUTAREAS* areas, int serious);
void CalcMaximisedAreas(LONG cx, LONG cy, LAYOUTAREAS* areas, int serious);
// The largest client size the desktop allows for the frame.
void QueryMaxClientSize(LONG* cx, LONG* cy);
// Before a message box: restore, show, activate the main window and refresh its title.
void msc_RestoreMainWindow();
void layout_PaintClient(LONG cx, LONG cy);
const LAYOUTAREAS* layout_Areas();
