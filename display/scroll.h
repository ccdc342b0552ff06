// sb: the scrollback buffer, lines that left the top of the screen or were erased, stored
// compressed (a cell's rep counts the identical cells after it) and dimmed.
//
// Two views show one document, the stored lines oldest first followed by the screen rows: a
// view laid over the terminal (Shift+PgUp, the scroll bar, the wheel; Esc or scrolling past
// the end closes it) and a separate frame window (Alt+PgUp). Both mark text for the clipboard
// and search. All windows live on the main thread; lines may be added from any thread.
#pragma once

#include "platform/vplat.h"
#include "tev/viocell.h"

#include <string>
#include <vector>

#define SB_MINLINES 1000
#define SB_MAXRUN 256         // cells one stored run covers at most (rep 0..255)
#define SB_FINDTEXTMAX 63     // characters of a search text
#define SB_FINDLINEMAX 511    // characters of a line that are searched

// One stored line: characters, colours and attributes kept apart, since text lines change
// their attributes seldom and their colours now and then. After the header come `aruns`
// SBARUNs, then the colours (`cruns` SBCRUNs, or with SB_CELLCOLOURS one byte per cell,
// foreground in the high nibble), then `chars` characters; the cells from `chars` to `cells`
// repeat the character `tail` (blank padding costs nothing).
struct SBARUN {
  uint16_t len; // cells
  uint16_t attr;
  int16_t cp;
};
struct SBCRUN {
  uint8_t len; // cells, 1..255
  uint8_t fore, back;
};
enum : uint8_t { SB_CELLCOLOURS = 1 };
struct SBLINE {
  uint16_t cells, chars, aruns, cruns;
  uint8_t tail, flags;
};

// Sets the capacity (at least SB_MINLINES); a changed capacity drops the stored lines.
void sb_Init(LONG lines);
// Stores one line of count cells; last marks the final line of a batch (only then are the
// views told).
void sb_AddLine(const VIOCELL* cells, LONG count, BOOL last);
// Frees every line and closes the view over the terminal.
void sb_Clear();
LONG sb_LineCount();
LONG sb_Capacity();
// Copy of stored line i (0 = oldest), runs expanded (rep 0); false when there is no such line.
bool sb_GetLine(LONG i, std::vector<VIOCELL>& out);
// The stored runs of line i as they are kept; false when there is no such line.
bool sb_GetRuns(LONG i, std::vector<VIOCELL>& out);
// Lines added with last set so far (tests read it).
ULONG sb_BatchCount();
// Bytes held by the stored lines (headers and cells), for the benchmark.
size_t sb_StoredBytes();

// ---- views ----------------------------------------------------------------------------------
// Opens the view as a child of owner (Main.hwndClient: over the terminal) with its first row at
// the stored line count + offset; 0 when the buffer is empty.
int sb_Open(LONG offset, int focus, HWND owner);
// Closes the view (and the separate window when the view is its child).
void sb_Close();
// Moves the view by delta lines (negative = back); with no view and delta < 0 it opens first.
void sb_Scroll(HWND view, LONG delta);
// Characters of the view's row from column x (rows past the stored lines: the screen); with
// OS_CP_UTF8 as for vio_ReadChars.
LONG sb_ReadText(char* buffer, LONG* count, LONG x, LONG row, LONG codepage);
// Creates or removes the terminal's vertical scroll bar; *widthChange gets the width added.
int sb_ShowScrollbar(int on, LONG* widthChange);
// Scroll bar of the terminal (or of the open view) brought up to date.
void sb_UpdateScrollbar();
// Event 8210: the separate window (a second request brings it to the front).
void sb_OpenWindow(LONG offset);
// Menu commands: Scroll Buffer to Editor (8486) and Find in Scroll Buffer (8487).
void sb_ToEditor();
void sb_Find();
// Writes the document (stored lines, then screen rows) as the editor file; 0 when written.
int sb_WriteDocument(const char* path);

// The view's state, for the layout, the clipboard and tests.
HWND sb_View();          // the open view, 0 when none
HWND sb_Window();        // the separate frame window, 0 when none
HWND sb_FindDialog();    // the find dialog while open
LONG sb_Top();
LONG sb_VisibleRows();
LONG sb_HScroll();       // first column shown (separate window)
// Searches the stored lines after (next) or before the line of the marked range for text;
// the line found, or -1 (two beeps then sound). The hit becomes the marked range.
LONG sb_Search(const char* text, bool next, bool caseSensitive);
// The marked range: false when none.
bool sb_QueryMark(LONG* line, LONG* col, LONG* endLine, LONG* endCol);
// Repaints the open view at once.
void sb_Repaint();
// Menu commands and events 8486 (to editor), 8487 (find), 8488 (scroll back byte lines, 0
// meaning 12), 8489 (clear) and 8210 (the separate window).
void sb_Command(ULONG event, UCHAR byte);
// The terminal's wheel turned back (delta > 0): |delta| x screen rows / 480 lines into the
// scrollback; false when there is nothing to show.
bool sb_TerminalWheel(LONG delta);
