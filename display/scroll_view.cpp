// Scrollback views: the view laid over the terminal and the separate frame window, their
// painting, keys, scroll bars, wheel, marking with auto-scroll, and the find dialog.
#include "display/scroll_int.h"

#include "core/term.h"
#include "core/tevmain.h"
#include "display/vio.h"
#include "display/winclip.h"
#include "keyboard/key.h"
#include "settings/progopts.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The SB_FIND values from 101 on name controls inside the dialog SB_FINDDLG; the 121xx values are
// ids for the windows and scroll bars created here.
enum : ULONG {
  SB_MSG_REFRESH = WM_USER + 301, // new lines: scroll bar, and a repaint when they can be seen
  SB_VIEWID = 12120, SB_FRAMEID = 12121, SB_SINKID = 12122, SB_BARID = 12123,
  SB_VBARID = 12124, SB_HBARID = 12125,
  SB_FINDDLG = 19247, SB_FINDTEXT = 101, SB_FINDPREV = 102, SB_FINDNEXT = 103, SB_FINDCASE = 104
};
// The trailing blank belongs to the key: StoreFramePos writes and sb_OpenWindow reads under this
// same string, so changing it loses the stored place.
const char* const kIniApp = "Tev-A-Tel ";
const char* const kIniPos = "BrowseWinPos";

HWND sink; // receives the terminal scroll bar's messages while no view is open
// Set while the frame is sized from code, so that a WM_SIZE arriving meanwhile does not make
// LayoutFrame snap the size again.
bool framePlacing;

MRESULT ViewProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2);

// Depends on Scroll.view and Scroll.frame, so ask before clearing the first or setting the second;
// RemoveView and sb_OpenWindow rely on that order.
bool OverTerminal() { return Scroll.view && Scroll.owner == Main.hwndClient && !Scroll.frame; }
HWND ActiveBar() { return Scroll.frame ? Scroll.vbar : Main.hwndScroll; }

// Lowest first row: the separate window keeps the last screen row the lowest reachable row.
LONG MaxTop() {
  LONG stored = sb_LineCount();
  if (Scroll.frame) return std::max<LONG>(0, stored + sb_ScreenRows() - Scroll.rows);
  return stored + sb_ScreenRows() - 1;
}

// Rows round down and columns round up: a partly visible column is still painted, while a cut-off
// row does not count for paging. At 8x16 cells a client of 645x410 gives 81 columns and 25 rows.
// Needs the cell size from LoadViewFont first.
void ViewMetrics() {
  LONG cx = 0, cy = 0;
  if (Scroll.view) os_QueryClientSize(Scroll.view, &cx, &cy);
  Scroll.rows = Scroll.cellh > 0 ? cy / Scroll.cellh : 0;
  Scroll.cols = Scroll.cellw > 0 ? (cx + Scroll.cellw - 1) / Scroll.cellw : 0;
}

// The view font: the terminal's over the terminal, BrWinFont in the separate window when the
// user chose one (the default is small beside the screen); one that cannot be loaded gives the
// terminal's.
void LoadViewFont(bool separate) {
  // The terminal's values go in first, so each early return below leaves a font and a cell size
  // that match.
  Scroll.font.clear();
  Scroll.cellw = vio.cellw > 0 ? vio.cellw : 8;
  Scroll.cellh = vio.cellh > 0 ? vio.cellh : 16;
  if (!separate || !prog_ViewerFontChosen()) return;
  char face[64];
  LONG w = 0, h = 0;
  vio_ParseFontDesc(ProgOpts.BrWinFont, face, sizeof face, &w, &h);
  ULONG flags = 0;
  size_t fl = strlen(face);
  // A trailing asterisk on the face name asks for bold and must be cut off before the font is
  // looked up.
  if (fl > 0 && face[fl - 1] == '*') {
    face[fl - 1] = 0;
    flags = OS_FONT_BOLD;
  }
  // This font exists only to be measured and is destroyed at once; painting passes the description
  // in Scroll.font instead.
  HFONT f = face[0] ? os_FontCreate(face, os_FontPixelSize(face, h, flags), w, flags) : nullptr;
  LONG cw = 0, ch = 0, asc = 0;
  if (f) os_FontMetrics(f, &cw, &ch, &asc);
  if (f) os_FontDestroy(f);
  if (cw <= 0 || ch <= 0) return;
  Scroll.font = ProgOpts.BrWinFont;
  Scroll.cellw = cw;
  Scroll.cellh = ch;
}

// Marked columns of document line n, or false.
bool MarkedCols(LONG n, LONG* from, LONG* to) {
  if (!Scroll.marked) return false;
  LONG l1 = Scroll.mLine, c1 = Scroll.mCol, l2 = Scroll.mEndLine, c2 = Scroll.mEndCol;
  // In a block the columns are sorted apart from the lines, since each line shows the same column
  // range whichever corner the marking began at. Any other mode, including 0, is treated as a
  // stream.
  if (Scroll.markMode == 2) {
    if (l1 > l2) std::swap(l1, l2);
    if (n < l1 || n > l2) return false;
    *from = std::min(c1, c2);
    *to = std::max(c1, c2);
    return true;
  }
  if (l1 > l2 || (l1 == l2 && c1 > c2)) {
    std::swap(l1, l2);
    std::swap(c1, c2);
  }
  if (n < l1 || n > l2) return false;
  *from = n == l1 ? c1 : 0;
  *to = n == l2 ? c2 : 0x7FFFFFF;
  return true;
}

// Paints view rows fromRow to toRow, both included, into the view's surface, then shows just that
// band. Callers may pass rows outside the view, even negative ones, because both ends are clamped
// here.
void PaintRows(LONG fromRow, LONG toRow) {
  HWND v = Scroll.view;
  if (!v) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(v, &cx, &cy);
  LONG scx = 0, scy = 0;
  os_SurfaceSize(v, &scx, &scy);
  // The surface only grows, so making the view smaller keeps the larger one.
  if (scx < cx || scy < cy) os_SurfaceResize(v, std::max(cx, scx), std::max(cy, scy));
  ULONG back = SysColors[(unsigned)Opts.ColorBack & 15];
  ULONG window = os_QuerySysColor(SYSCLR_WINDOW);
  const char* font = Scroll.font.empty() ? nullptr : Scroll.font.c_str();
  std::vector<VIOCELL> cells;
  LONG stored = sb_LineCount();
  // Rounded up, unlike Scroll.rows, so that the cut-off row at the bottom is painted too.
  LONG rowsAll = Scroll.cellh > 0 ? (cy + Scroll.cellh - 1) / Scroll.cellh : 0;
  toRow = std::min(toRow, rowsAll - 1);
  for (LONG row = std::max<LONG>(0, fromRow); row <= toRow; row++) {
    LONG n = Scroll.top + row, cols = 0;
    LONG y = row * Scroll.cellh;
    // Past the end of the document the row is filled with the system window colour, which sets it
    // apart from the terminal background used to the right of short lines.
    if (!sb_DocLine(n, cells, &cols)) {
      os_SurfaceFill(v, 0, y, cx, Scroll.cellh, window);
      continue;
    }
    if (n >= stored) Scroll.screenShown = true;
    Scroll.longest = std::max(Scroll.longest, cols);
    // A line shorter than the horizontal scroll position gives first equal to end, an empty run,
    // and the fill below then covers the row.
    LONG first = std::min(Scroll.hscroll, cols);
    LONG end = std::min(cols, first + Scroll.cols);
    LONG mf = -1, mt = -1;
    if (MarkedCols(n, &mf, &mt)) mt = std::min(mt, cols - 1);
    LONG px = vio_PaintRun(v, 0, y, cells.data(), first, end, VIO_PAINT_ALL, mf, mt, font);
    LONG x = px * Scroll.cellw;
    if (x < cx) os_SurfaceFill(v, x, y, cx - x, Scroll.cellh, back);
  }
  LONG y0 = std::max<LONG>(0, fromRow) * Scroll.cellh, y1 = std::min(cy, (toRow + 1) * Scroll.cellh);
  if (y1 > y0) os_SurfaceUpdate(v, 0, y0, cx, y1 - y0);
}

// Resets screenShown and longest so that they describe the rows now in view; a partial PaintRows
// can only raise them.
void PaintAll() {
  Scroll.screenShown = false;
  Scroll.longest = 0;
  PaintRows(0, 0x7FFF);
}

// With no view open the bar describes the live screen: for 1000 stored lines and 25 screen rows
// the range is 0 to 1024, the position 1000 and the page 25, so the thumb sits at the very end.
void SetBar() {
  HWND bar = ActiveBar();
  if (!bar) return;
  LONG stored = sb_LineCount(), h = sb_ScreenRows();
  LONG page = Scroll.view ? Scroll.rows : h;
  LONG top = Scroll.view ? Scroll.top : stored;
  os_ScrollBarSet(bar, top, 0, std::max<LONG>(0, stored + h - 1), std::max<LONG>(1, page));
  if (Scroll.frame && Scroll.hbar)
    os_ScrollBarSet(Scroll.hbar, Scroll.hscroll, 0, std::max<LONG>(0, Scroll.longest - 1),
                    std::max<LONG>(1, Scroll.cols));
}

void UpdateBarOnMain(void*) {
  // Cleared before the update, so that a line added while SetBar runs can request another one.
  Scroll.barPending = false;
  SetBar();
}

// Ends the view and its marking, and for a view over the terminal gives focus, layout and scroll
// bar back to the terminal. Does not touch the frame; CloseFrame does that.
void RemoveView() {
  HWND v = Scroll.view;
  // Must be worked out before Scroll.view is cleared, or the terminal part below would never run.
  bool over = OverTerminal();
  Scroll.view = nullptr;
  Scroll.markMode = 0;
  Scroll.marked = false;
  if (v) {
    os_StopTimer(v, 1);
    os_StopTimer(v, 2);
    os_DestroyWindow(v);
  }
  {
    // LineCnt may change on another thread, so it is read under the lock.
    SBGUARD g;
    Scroll.top = Scroll.LineCnt;
  }
  Scroll.hscroll = 0;
  if (over) {
    Main.hwndScrollback = nullptr;
    vio_SetFocusTarget(nullptr);
    // Without the user's setting the bar was there only for the view (sb_Open adds it), so it goes
    // before the terminal is laid out again.
    if (Main.hwndScroll && !Opts.ShowScrollbar) {
      LONG d = 0;
      sb_ShowScrollbar(0, &d);
    }
    SetBar();
    if (Main.hwndTerm) os_SetFocus(Main.hwndTerm);
    if (Main.hwndClient) term_Relayout(0, 0);
  }
}

// A minimized frame is not stored, so the last usable place is kept.
void StoreFramePos() {
  OS_SWP swp{};
  if (Scroll.frame && os_QueryWinPos(Scroll.frame, &swp) && !(swp.flags & OS_SWP_MINIMIZE))
    os_IniWriteWindowPos(kIniApp, kIniPos, &swp);
}

void CloseFrame() {
  HWND f = Scroll.frame;
  if (!f) return;
  StoreFramePos();
  if (Scroll.view && Scroll.owner == f) RemoveView();
  Scroll.frame = nullptr;
  Scroll.vbar = Scroll.hbar = nullptr;
  os_DestroyWindow(f);
}

// Places the bars and the view inside the frame; y counts from the bottom, so the horizontal bar
// lies at 0 and the view starts one bar width above it. With snap the frame is then resized to
// whole cells.
void LayoutFrame(bool snap = false) {
  HWND f = Scroll.frame;
  if (!f) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(f, &cx, &cy);
  LONG bw = os_QuerySysValue(SV_CXVSCROLL);
  if (bw <= 0) bw = 16;
  LONG vx = std::max<LONG>(0, cx - bw), vy = std::max<LONG>(0, cy - bw);
  if (Scroll.vbar) os_SetWindowPos(Scroll.vbar, nullptr, vx, bw, bw, vy, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  if (Scroll.hbar) os_SetWindowPos(Scroll.hbar, nullptr, 0, 0, vx, bw, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  if (Scroll.view) os_SetWindowPos(Scroll.view, nullptr, 0, bw, vx, vy, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  // whole cells, never taller than the document
  if (!snap || framePlacing || !Scroll.view || !os_IsVisible(f) || Scroll.cellw <= 0 || Scroll.cellh <= 0) return;
  if (vx < Scroll.cellw || vy < Scroll.cellh) return;
  LONG docRows = sb_LineCount() + sb_ScreenRows();
  LONG rows = std::max<LONG>(1, std::min(vy / Scroll.cellh, docRows));
  // With 8x16 cells and a bar of 16, a client of 650x420 leaves 634x404 for the view, which holds
  // 79 columns and 25 rows, so the client becomes 648x416.
  LONG wantx = (vx / Scroll.cellw) * Scroll.cellw + bw, wanty = rows * Scroll.cellh + bw;
  if (wantx == cx && wanty == cy) return;
  OS_SWP swp{};
  if (!os_QueryWinPos(f, &swp) || (swp.flags & (OS_SWP_MINIMIZE | OS_SWP_MAXIMIZE))) return;
  LONG fx = wantx, fy = wanty;
  os_FrameSizeFromClient(f, &fx, &fy);
  framePlacing = true;
  // Since y is the bottom edge, it moves by the change in height and the top edge stays where it
  // was.
  os_SetWindowPos(f, nullptr, swp.x, swp.y + swp.cy - fy, fx, fy, OS_SWP_MOVE | OS_SWP_SIZE);
  framePlacing = false;
}

MRESULT FrameProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_SIZE:
    LayoutFrame(true);
    return 0;
  case WM_CLOSE:
    CloseFrame();
    return 0;
  // The frame gets the messages of its bars and its own keys; they are passed on with the view's
  // handle, because sb_Scroll ignores any other window.
  case WM_VSCROLL: case WM_CHAR: case WM_MOUSEWHEEL:
    if (Scroll.view) return ViewProc(Scroll.view, msg, mp1, mp2);
    return 0;
  case WM_COMMAND:
    if (Scroll.view) return ViewProc(Scroll.view, msg, mp1, mp2);
    return 0;
  case WM_HSCROLL: {
    // One more than longest minus cols, since the last counted column may be cut off. With 200
    // columns and 81 counted the limit is 120, and column 199 still shows whole.
    LONG maxh = std::max<LONG>(0, Scroll.longest - Scroll.cols + 1);
    LONG h = Scroll.hscroll;
    switch ((ULONG)mp2 & 0xFFFF) {
    case OS_SB_LINEUP: h--; break;
    case OS_SB_LINEDOWN: h++; break;
    case OS_SB_PAGEUP: h -= Scroll.cols; break;
    case OS_SB_PAGEDOWN: h += Scroll.cols; break;
    case OS_SB_TOP: h = 0; break;
    case OS_SB_BOTTOM: h = maxh; break;
    default: h = (LONG)mp1; break;
    }
    Scroll.hscroll = std::clamp<LONG>(h, 0, maxh);
    // PaintAll measures the longest line afresh; keeping the larger value stops the bar's range
    // from shrinking while scrolling sideways.
    LONG longest = Scroll.longest;
    PaintAll();
    Scroll.longest = std::max(longest, Scroll.longest);
    SetBar();
    return 0;
  }
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// The view cell under a pointer position, clamped to the view.
void CellAt(MPARAM mp1, LONG* row, LONG* col, int* outside) {
  // The casts to SHORT keep the sign, since a pointer dragged above or left of the view has
  // negative coordinates: 0xFFFB is -5. Only the vertical direction is reported in outside; the
  // column is just clamped.
  LONG x = (LONG)(SHORT)(mp1 & 0xFFFF), y = (LONG)(SHORT)((mp1 >> 16) & 0xFFFF);
  *outside = 0;
  if (y < 0) *outside = -1;
  else if (Scroll.cellh > 0 && y / Scroll.cellh >= Scroll.rows) *outside = 1;
  *row = Scroll.cellh > 0 ? std::clamp<LONG>(y / Scroll.cellh, 0, std::max<LONG>(0, Scroll.rows - 1)) : 0;
  *col = Scroll.cellw > 0 ? std::clamp<LONG>(x / Scroll.cellw, 0, std::max<LONG>(0, Scroll.cols - 1)) : 0;
}

void SetMarkFromCells() {
  SBGUARD g;
  Scroll.marked = true;
  Scroll.mLine = Scroll.top + Scroll.anchorRow;
  Scroll.mCol = Scroll.anchorCol + Scroll.hscroll;
  Scroll.mEndLine = Scroll.top + Scroll.curRow;
  Scroll.mEndCol = Scroll.curCol + Scroll.hscroll;
}

void OpenFind();

// Keys for the view itself are used up here and the rest go to the terminal, so typing works with
// the scrollback open. Home and End do nothing but are still kept from the host.
MRESULT ViewKey(const OS_KEYEVENT* k, HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!k || (k->flags & OS_KEY_UP)) return 1;
  USHORT vk = (k->flags & OS_KEY_VIRTUAL) ? k->vkey : 0;
  switch (vk) {
  case OS_VK_ESC:
    if (Scroll.frame && Scroll.owner == Scroll.frame) CloseFrame();
    else sb_Close();
    return 1;
  case OS_VK_PAGEUP: sb_Scroll(w, -Scroll.rows); return 1;
  case OS_VK_PAGEDOWN: sb_Scroll(w, Scroll.rows); return 1;
  case OS_VK_UP: sb_Scroll(w, -1); return 1;
  case OS_VK_DOWN: sb_Scroll(w, 1); return 1;
  case OS_VK_HOME: case OS_VK_END: return 1;
  }
  char32_t ch = k->unicode ? k->unicode : k->character;
  // 6 is the control code of Ctrl+F, for keyboards events that deliver the code instead of the
  // letter.
  bool ctrlF = (k->flags & OS_KEY_CTRL) && (ch == 'f' || ch == 'F' || ch == 6);
  if (ch == '/' || ctrlF) {
    OpenFind();
    return 1;
  }
  // typing still reaches the host
  key_ProcessChar(Main.hwndTerm ? Main.hwndTerm : w, msg, mp1, mp2);
  // The typed text may have changed the screen rows, which are part of the document, so they are
  // painted again if they were in view.
  if (Scroll.screenShown) PaintAll();
  return 1;
}

void AutoScrollTick(HWND w, ULONG id) {
  Scroll.autoCount++;
  // Timer 2 scrolls back and timer 1 forward. The speed grows with the ticks: one line up to tick
  // 10, two up to 20, five up to 30, then ten.
  LONG step = id == 2 ? -1 : 1;
  if (Scroll.autoCount > 30) step *= 10;
  else if (Scroll.autoCount > 20) step *= 5;
  else if (Scroll.autoCount > 10) step *= 2;
  os_LogStdErr("SCROLL-Timer: %d %d\n", (int)id, (int)Scroll.autoCount);
  LONG nt = Scroll.top + step;
  LONG lowest = sb_LineCount() + sb_ScreenRows() - Scroll.rows;
  if (nt < 0 || nt > std::max<LONG>(0, lowest)) return;
  // the anchor stays on its document line
  Scroll.anchorRow -= step;
  Scroll.top = nt;
  os_LogStdErr("SCROLL-Timer: %d %d %d *\n", (int)id, (int)Scroll.autoCount, (int)step);
  SetMarkFromCells();
  PaintAll();
  SetBar();
  (void)w;
}

// Also runs for the terminal's bar through SinkProc, when w is the sink and Scroll.view may be
// null, so the scroll and wheel cases must work without a view.
MRESULT ViewProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_SIZE: {
    // The new row count comes first, because the limit for top, the bar's page and the painting
    // all use it.
    ViewMetrics();
    // never reaching past the last screen row
    LONG lowest = sb_LineCount() + sb_ScreenRows() - Scroll.rows;
    if (Scroll.top > lowest) Scroll.top = std::max<LONG>(0, lowest);
    SetBar();
    PaintAll();
    return 0;
  }
  case WM_PAINT:
    return 0;
  case SB_MSG_REFRESH: {
    // Cleared first, so that lines added from here on can post the next refresh.
    Scroll.refreshPending = false;
    if (!Scroll.view) return 0;
    SetBar();
    // a repaint only when the new lines can be within two view heights of what is shown
    LONG end = sb_LineCount() + sb_ScreenRows();
    // With 25 rows and a document end of 1025, top 960 leaves 40 lines below the view and
    // repaints; top 900 leaves 100, more than 50, and only the bar moves.
    if (end - (Scroll.top + Scroll.rows) <= 2 * Scroll.rows) PaintAll();
    return 0;
  }
  case WM_CHAR:
    return ViewKey((const OS_KEYEVENT*)mp1, w, msg, mp1, mp2);
  case WM_VSCROLL: {
    LONG rows = Scroll.view ? Scroll.rows : sb_ScreenRows();
    switch ((ULONG)mp2 & 0xFFFF) {
    case OS_SB_LINEUP: sb_Scroll(Scroll.view, -1); break;
    case OS_SB_LINEDOWN: sb_Scroll(Scroll.view, 1); break;
    case OS_SB_PAGEUP: sb_Scroll(Scroll.view, -rows); break;
    case OS_SB_PAGEDOWN: sb_Scroll(Scroll.view, rows); break;
    case OS_SB_THUMBPOS: case OS_SB_THUMBTRACK: {
      // The thumb gives an absolute line and sb_Scroll wants a distance: from top 1000 to thumb
      // 400 is -600. With no view the start is the stored line count, the same place sb_Scroll
      // begins at after opening.
      LONG now = Scroll.view ? Scroll.top : sb_LineCount();
      sb_Scroll(Scroll.view, (LONG)mp1 - now);
      break;
    }
    }
    return 0;
  }
  case WM_MOUSEWHEEL: {
    os_LogStdErr("sb_WinProc MOUSEWHEEL %08x %08x %08x\n", (unsigned)msg, (unsigned)mp1, (unsigned)mp2);
    LONG d = (LONG)mp1;
    LONG rows = Scroll.view ? Scroll.rows : sb_ScreenRows();
    // A turn of 120 with 25 rows gives 6 lines. A turn too small for a whole line still moves one.
    LONG lines = std::labs(d) * rows / 480;
    if (lines == 0 && d != 0) lines = 1;
    sb_Scroll(Scroll.view, d > 0 ? -lines : lines);
    return 0;
  }
  case WM_BUTTON1DOWN: {
    if (!Scroll.view) return 0;
    int outside = 0;
    CellAt(mp1, &Scroll.anchorRow, &Scroll.anchorCol, &outside);
    Scroll.curRow = Scroll.anchorRow;
    Scroll.curCol = Scroll.anchorCol;
    Scroll.markMode = (mp2 & OS_KEY_ALT) ? 2 : 1;
    Scroll.autoCount = 0;
    os_SetFocus(w);
    SetMarkFromCells();
    PaintRows(Scroll.anchorRow, Scroll.anchorRow);
    return 0;
  }
  case WM_MOUSEMOVE: {
    if (!Scroll.markMode) return 0;
    int outside = 0;
    LONG row = 0, col = 0;
    CellAt(mp1, &row, &col, &outside);
    if (outside < 0) {
      os_StopTimer(w, 1);
      os_StartTimer(w, 2, 100);
    } else if (outside > 0) {
      os_StopTimer(w, 2);
      os_StartTimer(w, 1, 100);
    } else {
      os_StopTimer(w, 1);
      os_StopTimer(w, 2);
      // Back inside the view the acceleration starts over; while the pointer stays outside, the
      // count keeps growing.
      Scroll.autoCount = 0;
    }
    if (row != Scroll.curRow || col != Scroll.curCol) {
      LONG from = std::min({row, Scroll.curRow, Scroll.anchorRow}), to = std::max({row, Scroll.curRow, Scroll.anchorRow});
      Scroll.curRow = row;
      Scroll.curCol = col;
      SetMarkFromCells();
      // A stream changes only between the old row, the new row and the anchor, so that band is
      // enough. A block changes its columns on all its rows, so everything is painted.
      PaintRows(Scroll.markMode == 2 ? 0 : from, Scroll.markMode == 2 ? 0x7FFF : to);
    }
    return 0;
  }
  case WM_TIMER:
    if (Scroll.markMode && ((ULONG)mp1 == 1 || (ULONG)mp1 == 2)) AutoScrollTick(w, (ULONG)mp1);
    return 0;
  case WM_BUTTON1UP: {
    if (!Scroll.markMode) return 0;
    os_StopTimer(w, 1);
    os_StopTimer(w, 2);
    int mode = Scroll.markMode;
    LONG ar = Scroll.anchorRow, ac = Scroll.anchorCol, cr = Scroll.curRow, cc = Scroll.curCol;
    Scroll.markMode = 0;
    // The mark is shown only while the button is down, so it is removed before the text is copied.
    Scroll.marked = false;
    PaintAll();
    // A click that ends on its starting cell copies nothing and leaves the clipboard as it was.
    if (ar != cr || ac != cc)
      wc_PutToClip(mode, ar * 1000 + ac + Scroll.hscroll, cr * 1000 + cc + Scroll.hscroll,
                   Scroll.cols + Scroll.hscroll, sb_ReadText);
    return 0;
  }
  case WM_COMMAND:
    if (Main.hwndClient) os_PostMsg(Main.hwndClient, WM_COMMAND, mp1, mp2);
    return 0;
  case WM_DESTROY:
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// ---- find dialog ----------------------------------------------------------------------------

MRESULT FindProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_INITDLG:
    os_SetDlgItemLimit(d, SB_FINDTEXT, SB_FINDTEXTMAX);
    return 0;
  case WM_COMMAND: {
    ULONG id = (ULONG)mp1;
    // The dialog stays open after a search, so the buttons can be pressed again for further hits;
    // OK and Cancel only close it.
    if (id == SB_FINDPREV || id == SB_FINDNEXT) {
      STRING t = os_QueryDlgItemText(d, SB_FINDTEXT);
      sb_Search(t, id == SB_FINDNEXT, os_QueryDlgItemCheck(d, SB_FINDCASE) != 0);
      return 0;
    }
    if (id == OS_DID_CANCEL || id == OS_DID_OK) {
      // Cleared before the window is destroyed, so that no caller gets the handle of a closing
      // dialog.
      Scroll.find = nullptr;
      os_DestroyWindow(d);
    }
    return 0;
  }
  case WM_CLOSE:
    Scroll.find = nullptr;
    os_DestroyWindow(d);
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}

void OpenFind() {
  // Only one find dialog exists at a time; a second request brings it to the front.
  if (Scroll.find && os_IsWindow(Scroll.find)) {
    os_ShowWindow(Scroll.find, true);
    os_SetWindowPos(Scroll.find, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE | OS_SWP_SHOW);
    return;
  }
  Scroll.find = os_LoadDlg(Scroll.frame ? Scroll.frame : Main.hwndMainWin, SB_FINDDLG, FindProc, nullptr);
  if (Scroll.find) os_ShowWindow(Scroll.find, true);
}

MRESULT SinkProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_VSCROLL: case WM_MOUSEWHEEL:
    return ViewProc(Scroll.view ? Scroll.view : w, msg, mp1, mp2);
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

} // namespace

// May be called from any thread, so it only posts work to the main thread. The pending flags merge
// a burst of added lines into one update.
void sb_PostRefresh() {
  if (Scroll.view) {
    if (!Scroll.refreshPending) {
      Scroll.refreshPending = true;
      // If posting fails, the flag must be taken back, or no later line would ever ask for a
      // refresh.
      if (!os_PostMsg(Scroll.view, SB_MSG_REFRESH, 0, 0)) Scroll.refreshPending = false;
    }
  } else if (Main.hwndScroll && Main.hwndClient && !Scroll.barPending) {
    // Set before the call, because UpdateBarOnMain clears it; set afterwards, it could stay on for
    // good and block later updates.
    Scroll.barPending = true;
    term_CallOnMain(UpdateBarOnMain, nullptr);
  }
}

void sb_UpdateScrollbar() { SetBar(); }

int sb_Open(LONG offset, int focus, HWND owner) {
  // There is one shared view state, so an open view goes first, even if this call then returns 0.
  if (Scroll.view) RemoveView();
  LONG stored = sb_LineCount();
  if (stored == 0 || !owner) return 0;
  bool over = owner == Main.hwndClient;
  // The cell size must be known before the window is created and sized, since layout and metrics
  // divide by it.
  LoadViewFont(!over);
  Scroll.owner = owner;
  Scroll.hscroll = 0;
  Scroll.marked = false;
  {
    SBGUARD g;
    Scroll.top = std::clamp<LONG>(Scroll.LineCnt + offset, 0, Scroll.LineCnt - 1);
  }
  Scroll.view = os_CreateWindow(owner, SB_VIEWID, ViewProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  if (!Scroll.view) return 0;
  if (over) {
    Main.hwndScrollback = Scroll.view;
    vio_SetFocusTarget(Scroll.view);
    if (!Main.hwndScroll) {
      LONG d = 0;
      sb_ShowScrollbar(1, &d);
    }
    term_Relayout(0, 0);
  } else {
    LayoutFrame();
  }
  // Measured only after the layout above has given the view its size.
  ViewMetrics();
  PaintAll();
  if (focus) {
    SetBar();
    os_SetFocus(Scroll.view);
  }
  return 1;
}

void sb_Close() {
  if (Scroll.frame && Scroll.owner == Scroll.frame) CloseFrame();
  else RemoveView();
}

// Over the terminal, moving to or past the end of the stored lines closes the view; in the
// separate window the move stops at MaxTop. A view handle other than the open one is ignored.
void sb_Scroll(HWND view, LONG delta) {
  if (delta == 0) return;
  if (!Scroll.view || (view && view != Scroll.view)) {
    if (Scroll.view || delta > 0) return;
    if (!sb_Open(0, 1, Main.hwndClient)) return;
    {
      SBGUARD g;
      Scroll.top = Scroll.LineCnt; // the end of the stored lines, then the move
    }
  }
  LONG t = Scroll.top + delta;
  if (Scroll.frame && Scroll.owner == Scroll.frame) t = std::min(t, MaxTop());
  t = std::max<LONG>(0, t);
  Scroll.top = t;
  if (OverTerminal() && t >= sb_LineCount()) {
    RemoveView(); // back to the live screen
    return;
  }
  SetBar();
  PaintAll();
}

int sb_ShowScrollbar(int on, LONG* widthChange) {
  if (widthChange) *widthChange = 0;
  if (!Main.hwndClient) return 0;
  LONG bw = os_QuerySysValue(SV_CXVSCROLL);
  if (on && !Main.hwndScroll) {
    // The sink is created once and kept, since the bar needs a receiver for its messages whether
    // or not a view is open.
    if (!sink) sink = os_CreateWindow(Main.hwndClient, SB_SINKID, SinkProc, OS_WS_CHILD);
    Main.hwndScroll = os_CreateScrollBar(Main.hwndClient, SB_BARID, true, sink);
    if (!Main.hwndScroll) return 0;
    os_ShowWindow(Main.hwndScroll, true);
    SetBar();
    if (widthChange) *widthChange = bw;
    return 1;
  }
  if (!on && Main.hwndScroll) {
    os_DestroyWindow(Main.hwndScroll);
    Main.hwndScroll = nullptr;
    if (widthChange) *widthChange = -bw;
    return 1;
  }
  return 0;
}

void sb_OpenWindow(LONG offset) {
  if (Scroll.frame) {
    os_SetWindowPos(Scroll.frame, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE | OS_SWP_SHOW | OS_SWP_RESTORE);
    return;
  }
  if (sb_LineCount() == 0) return; // nothing to show: the window closes at once
  // Must come before the frame is created: once Scroll.frame is set, OverTerminal is false and
  // RemoveView would not restore the terminal.
  if (OverTerminal()) RemoveView();
  Scroll.frame = os_CreateWindow(nullptr, SB_FRAMEID, FrameProc, OS_WS_FRAME, os_GetText(10280));
  if (!Scroll.frame) return;
  Scroll.vbar = os_CreateScrollBar(Scroll.frame, SB_VBARID, true, Scroll.frame);
  Scroll.hbar = os_CreateScrollBar(Scroll.frame, SB_HBARID, false, Scroll.frame);
  OS_SWP swp{};
  framePlacing = true;
  // a stored place too small to show anything (or damaged) gives way to the default
  LONG minx = 20 * std::max<LONG>(1, vio.cellw), miny = 5 * std::max<LONG>(1, vio.cellh);
  if (os_IniReadWindowPos(kIniApp, kIniPos, &swp) && swp.cx >= minx && swp.cy >= miny) {
    os_SetWindowPos(Scroll.frame, nullptr, swp.x, swp.y, swp.cx, swp.cy, OS_SWP_MOVE | OS_SWP_SIZE);
  } else {
    // 10 pixels right of and below the main window, as large as the screen in the view font
    OS_SWP m{};
    if (!Main.hwndMainWin || !os_QueryWinPos(Main.hwndMainWin, &m)) m = OS_SWP{100, 500, 0, 0, 0};
    LONG sw = 0, sh = 0;
    vio_QuerySize(&sw, &sh);
    // Loaded here already because the default size below needs the cell size; sb_Open loads it
    // again.
    LoadViewFont(true);
    LONG bw = std::max<LONG>(16, os_QuerySysValue(SV_CXVSCROLL));
    // For an 80x25 screen with 8x16 cells and a bar of 16 the client becomes 656x416.
    LONG fx = std::max<LONG>(20, sw) * Scroll.cellw + bw, fy = std::max<LONG>(5, sh) * Scroll.cellh + bw;
    os_FrameSizeFromClient(Scroll.frame, &fx, &fy);
    LONG top = m.y + m.cy; // y counts from the bottom: the top edge 10 pixels lower
    // With the main window at y 100 and 500 high its top is 600; a frame 450 high then gets y 140,
    // which puts its top at 590.
    os_SetWindowPos(Scroll.frame, nullptr, m.x + 10, top - 10 - fy, fx, fy, OS_SWP_MOVE | OS_SWP_SIZE);
  }
  framePlacing = false;
  // The buffer may have been emptied since the check above, or the view may fail to open; the
  // frame is then not left standing empty.
  if (!sb_Open(offset, 1, Scroll.frame)) {
    CloseFrame();
    return;
  }
  os_ShowWindow(Scroll.frame, true);
  LayoutFrame();
  ViewMetrics();
  SetBar();
  PaintAll();
  os_SetFocus(Scroll.view);
}

void sb_Find() { OpenFind(); }

HWND sb_View() { return Scroll.view; }
HWND sb_Window() { return Scroll.frame; }
HWND sb_FindDialog() { return Scroll.find; }
LONG sb_Top() { return Scroll.top; }
LONG sb_VisibleRows() { return Scroll.rows; }
LONG sb_HScroll() { return Scroll.hscroll; }
void sb_Repaint() {
  if (Scroll.view) PaintAll();
}

void sb_Command(ULONG event, UCHAR byte) {
  LONG lines = byte ? byte : 12;
  switch (event) {
  case CMD_SCROLLTOEDITOR: sb_ToEditor(); return;
  case CMD_SCROLLFIND: sb_Find(); return;
  case CMD_SCROLLBACK:
    // While the separate window exists the terminal gets no view of its own, because both would
    // share the one state in Scroll.
    if (!Scroll.frame) sb_Open(-lines, 1, Main.hwndClient);
    return;
  case CMD_SCROLLCLEAR: sb_Clear(); return;
  case CMD_SCROLLBACKWINDOW: sb_OpenWindow(-lines); return;
  }
}

// The result tells whether a view is open afterwards. No view is opened while the separate window
// exists, and a turn too small for a whole line counts as one.
bool sb_TerminalWheel(LONG delta) {
  if (delta <= 0 || Scroll.frame || sb_LineCount() == 0) return false;
  LONG lines = std::max<LONG>(1, std::labs(delta) * sb_ScreenRows() / 480);
  sb_Scroll(nullptr, -lines);
  return Scroll.view != nullptr;
}
