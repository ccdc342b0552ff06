// State of the scrollback module shared by its source files (buffer and views).
#pragma once

#include "display/scroll.h"

struct SCROLL {
  SBLINE** Lines = nullptr;   // LineMax pointers, oldest first
  LONG LineCnt = 0;
  LONG LineMax = 0;
  FASTMUTEX* lock = nullptr;  // re-entrant; guards the three above
  ULONG batches = 0;
  LONG top = 0;               // document line in the view's first row
  LONG rows = 0;              // visible rows of the open view
  LONG cols = 0;              // visible columns
  HWND view = nullptr;        // the open view
  HWND owner = nullptr;       // its owner: Main.hwndClient or the separate frame
  HWND frame = nullptr;       // the separate window while it exists
  HWND vbar = nullptr, hbar = nullptr; // the separate window's scroll bars
  HWND find = nullptr;        // the find dialog
  std::string font;           // description of the view font ("" = the terminal's)
  LONG cellw = 8, cellh = 16;
  int markMode = 0;           // 0 none, 1 stream, 2 block
  LONG anchorRow = 0, anchorCol = 0, curRow = 0, curCol = 0; // view cells
  bool marked = false;        // a marked range is set
  LONG mLine = 0, mCol = 0, mEndLine = 0, mEndCol = 0;      // marked range in document lines
  int autoCount = 0;          // auto-scroll ticks
  LONG longest = 0;           // longest line painted last
  LONG hscroll = 0;           // first column shown
  bool screenShown = false;   // the last paint reached the screen rows
  bool refreshPending = false;
  bool barPending = false;
};
extern SCROLL Scroll;

struct SBGUARD { // scope guard for the buffer lock
  SBGUARD();
  ~SBGUARD();
};

// Cells of document line n (stored line or screen row), runs kept; false when past the end.
bool sb_DocLine(LONG n, std::vector<VIOCELL>& out, LONG* columns);
LONG sb_ScreenRows();
void sb_PostRefresh(); // from sb_AddLine: the view or the scroll bar follows
