// ub: the user button bar under the toolbar. One labelled button for every user button of the
// session profile (UserDesc label or UserValue action not empty), wrapped over as many rows as
// the width needs. A click posts event 8460 with the slot number, which runs the slot's action
// string. The bar notices changed definitions through a checksum at the next ub_Show.
#pragma once

#include "platform/vplat.h"

#define UB_SLOTS 50

struct UBBUTTON {
  bool exists;      // has a button (label or action not empty)
  LONG width;       // measured label width in pixels, at least 1; 0 before measuring
  LONG x, y, cx, cy; // place on the bar after layout (top-left origin)
};

struct UBSTATE {
  UBBUTTON buttons[UB_SLOTS];
  HWND hwnd;            // Main.hwndUserbar
  LONG fontHeight, avgWidth;
  bool rebuildPending;  // lay out again before the next paint
  int lastVisible;      // -1, -1, 0xFFFFFFFF: nothing shown yet
  LONG lastHeight;      // the height the client area gave the bar (0 while hidden)
  ULONG lastChecksum;
  bool checksumSet;
  int pressed;          // slot under a pressed first button, -1 none
  int hover;
};
extern UBSTATE ub;

int ub_Init(HWND parent);
void ub_Destroy();
// Shows or hides the bar; nonzero when the client area must be laid out again, *delta then
// holds the change of the bar's height.
int ub_Show(int visible, LONG* delta);
// Recreates the buttons from the definitions and lays them out.
void ub_Rebuild();
// The checksum of the definitions: sum over slots n of (label bytes + action bytes) x (n + 1).
ULONG ub_Checksum();
// Places the buttons for a bar of that width.
void ub_Layout(LONG width);
// The height the bar needs at width (0 while hidden).
LONG ub_NeededHeight(LONG width);
// The tooltip of slot n (its action; a connect string with a user name only shows its start).
STRING ub_Tooltip(int n);
int ub_HitTest(LONG x, LONG y); // slot under x, y (top-left origin), -1 none
