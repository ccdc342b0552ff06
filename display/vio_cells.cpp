// Storing, erasing, scrolling, moving and reading cells; field propagation; resizing.
#include "display/vio.h"
#include "display/vio_int.h"
#include "display/scroll.h"
#include "comm/io.h"

#include "tev/opts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Changes and reads the screen, a linear array of scrwidth x scrheight cells in vio.screen.
// Writers take the screen lock, remove the cursor, change cells, repaint the touched range and
// show the cursor again; the remove and draw calls must stay paired. Rows about to be lost by an
// erase or an upward scroll go to sb_AddLine first. In field mode a write can change the
// attributes of cells far behind it, so a pass over the whole screen follows. Readers copy cells
// out under the same lock, and a resize carries the overlapping part into the new array.
static LONG vio_Total() { return vio.scrwidth * vio.scrheight; }

// A colour substitution: value 0 off, n means colour n - 1; the bit is taken off the word.
static void vio_Substitute(LONG value, USHORT bit, VIOCELL& c) {
  // Taking the bit off keeps the substituted cell from also blinking, underlining or turning bold
  // when painted. With value 5 a matching cell gets fore 4. The calls run one after another, so a
  // cell with several of these bits ends up with the colour of the last one.
  if (value >= 1 && value <= 16 && (c.attr & bit)) {
    c.fore = (BYTE)(value - 1);
    c.attr = (USHORT)(c.attr & ~bit);
  }
}

// The index is not checked here; callers clip it first. The old attribute counts for the result
// too: overwriting a field mark changes the cells behind it just as storing one does.
bool vio_PutCell(LONG index, BYTE ch, USHORT attr) {
  VIOCELL& c = vio.screen[index];
  USHORT before = c.attr;
  c.ch = ch;
  c.rep = 0;
  c.fore = vio.fore;
  c.back = vio.back;
  c.attr = attr;
  c.cp = vio.codepage;
  vio_Substitute(Opts.ColorBlink, VIO_BLINK, c);
  vio_Substitute(Opts.ColorItalic, VIO_UNDERLINE, c);
  vio_Substitute(Opts.ColorBold, VIO_BOLD, c);
  // Tested after the substitutions, so a blink that became a colour does not start blink painting.
  if (c.attr & VIO_BLINK) vio.anyBlink = true;
  return vio.fieldMode && ((attr | before) & VIO_FIELD);
}

// Checks a linear start and cuts count at the end of the screen; false when nothing can be done.
static bool vio_LinearRange(LONG x, LONG y, LONG* count) {
  // A negative count means up to the end of the screen. On 80 x 25 with x 70 and y 24, left is
  // 2000 - 1990 = 10, so a count of 50 becomes 10. Runs may cross row ends.
  os_AssertMsg(x < vio.scrwidth, "x<vio.scrwidth", __FILE__, __LINE__, 0);
  os_AssertMsg(y < vio.scrheight, "y<vio.scrheight", __FILE__, __LINE__, 0);
  if (!vio.screen || x < 0 || y < 0 || x >= vio.scrwidth || y >= vio.scrheight) return false;
  LONG left = vio_Total() - (y * vio.scrwidth + x);
  if (*count < 0 || *count > left) *count = left;
  return *count > 0;
}

static void vio_StoreRun(const char* text, BYTE fill, LONG count, LONG x, LONG y, LONG attr) {
  VIOLOCK l;
  if (!vio_LinearRange(x, y, &count)) return;
  // An attr of -1 selects the current attribute; otherwise the low 16 bits are used.
  USHORT a = attr == -1 ? vio.attr : (USHORT)(attr & 0xFFFF);
  LONG start = y * vio.scrwidth + x;
  bool fields = false;
  vio_RemoveCursor();
  // The results are gathered so that the pass over all cells runs once for the run, not once per
  // cell.
  for (LONG i = 0; i < count; i++) fields |= vio_PutCell(start + i, text ? (BYTE)text[i] : fill, a);
  if (fields) vio_PropagateFields(true);
  vio_PaintRange(x, y, count);
  vio_DrawCursor();
}

void vio_WriteString(const char* text, LONG length, LONG x, LONG y, LONG attr) {
  if (!text) return;
  // The length must be settled here: a negative count passed on would mean the rest of the screen
  // and read past the end of the text.
  if (length < 0) length = (LONG)std::strlen(text);
  if (length == 0) return;
  vio_StoreRun(text, 0, length, x, y, attr);
}

// Unlike a string length, a negative count is passed on and fills to the end of the screen.
void vio_FillChar(int ch, LONG count, LONG x, LONG y, LONG attr) {
  if (count == 0) return;
  vio_StoreRun(nullptr, (BYTE)ch, count, x, y, attr);
}

void vio_PushScreen() {
  VIOLOCK l;
  for (LONG y = 0; y < vio.scrheight; y++)
    sb_AddLine(vio.screen + y * vio.scrwidth, vio.scrwidth, y == vio.scrheight - 1);
}

void vio_Erase(LONG x, LONG y, LONG count, BOOL force, int fill) {
  VIOLOCK l;
  if (!vio_LinearRange(x, y, &count)) return;
  LONG start = y * vio.scrwidth + x;
  // A full-screen erase saves the screen only if it holds something besides blanks and zero bytes,
  // so repeated clears add no empty pages. A cell on a Unicode code page counts as text whatever
  // its byte. Exactly one whole row is saved without that test, and other ranges are not saved.
  if (start == 0 && count == vio_Total()) {
    bool text = false;
    for (LONG i = 0; i < count && !text; i++)
      text = (vio.screen[i].ch != ' ' && vio.screen[i].ch != 0) || vio_IsUnicodeCp(vio.screen[i].cp);
    if (text) vio_PushScreen();
  } else if (x == 0 && count == vio.scrwidth) {
    sb_AddLine(vio.screen + start, vio.scrwidth, TRUE);
  }
  vio_RemoveCursor();
  USHORT a = (USHORT)(vio.attr & ~VIO_PROTECTED);
  for (LONG i = start; i < start + count; i++) {
    // Protected cells survive unless force is set, and erased cells lose the protected bit through
    // the mask above.
    if ((vio.screen[i].attr & VIO_PROTECTED) && !force) continue;
    vio_PutCell(i, (BYTE)fill, a);
  }
  if (vio.fieldMode) vio_PropagateFields(true);
  vio_PaintRange(x, y, count);
  vio_DrawCursor();
}

// While the count is above zero, scrolling repaints from the cells instead of copying pixels,
// because something lies over the window.
void vio_SetFloating(int delta) {
  vio.floating += delta;
  if (vio.floating < 0) vio.floating = 0;
}

// Fills the pixel rows of cell rows [y, y + n) between columns x1..x2 with the colour that
// uncovered rows take, or repaints them from the cells when the word underlines.
static void vio_FillUncovered(LONG x1, LONG x2, LONG y, LONG n) {
  if (!vio.hwnd || n <= 0) return;
  VIODRAW d;
  // The fill bypasses the record of what the rows show, so the record must be dropped or a later
  // paint could skip cells that differ.
  vio_ShownForget(y, n);
  if (vio.attr & VIO_UNDERLINE) {
    for (LONG r = y; r < y + n; r++) vio_PaintRange(x1, r, x2 - x1 + 1);
    return;
  }
  BYTE c = (vio.attr & VIO_REVERSE) ? vio.fore : vio.back;
  os_SurfaceFill(vio.hwnd, x1 * vio.cellw, y * vio.cellh, (x2 - x1 + 1) * vio.cellw, n * vio.cellh,
                 vio_PaletteColor(c));
}

// Direction 8 moves rows up and 2 moves them down, within the given columns. Scrolling rows 0 to
// 23 up by 1 saves row 0, moves rows 1 to 23 to 0 to 22 and blanks row 23. Rows pushed off the
// bottom by direction 2 are not saved.
void vio_ScrollRegion(LONG x1, LONG y1, LONG x2, LONG y2, LONG n, LONG where) {
  os_AssertMsg(where == 8 || where == 2, "where==8 || where==2", __FILE__, __LINE__, 0);
  if (where != 8 && where != 2) return;
  VIOLOCK l;
  if (!vio.screen) return;
  vio_FlushPaint(); // the pixels are moved with the cells: they must show them first
  // out-of-range requests are clipped to the screen
  x1 = std::max<LONG>(x1, 0);
  y1 = std::max<LONG>(y1, 0);
  x2 = std::min<LONG>(x2, vio.scrwidth - 1);
  y2 = std::min<LONG>(y2, vio.scrheight - 1);
  if (x1 > x2 || y1 > y2 || n <= 0) return;
  LONG rows = y2 - y1 + 1, cols = x2 - x1 + 1, w = vio.scrwidth;
  // With n equal to rows nothing is left to move, and the whole region is blanked.
  if (n > rows) n = rows;
  // The cursor has to come off before the pixel copy, or its inversion would travel with the row.
  vio_RemoveCursor();
  VIODRAW d;
  VIOCELL blank{' ', 0, vio.fore, vio.back, vio.attr, vio.codepage};
  bool copy = vio.hwnd && vio.floating == 0 && vio.cellw > 0 && vio.cellh > 0;
  if (where == 8) {
    for (LONG r = 0; r < n; r++) sb_AddLine(vio.screen + (y1 + r) * w + x1, cols, r == n - 1);
    // Going from the top down reads each source row before it is overwritten; the other direction
    // goes from the bottom up for the same reason.
    for (LONG r = y1; r + n <= y2; r++)
      std::memmove(vio.screen + r * w + x1, vio.screen + (r + n) * w + x1, cols * sizeof(VIOCELL));
    for (LONG r = y2 - n + 1; r <= y2; r++) std::fill_n(vio.screen + r * w + x1, cols, blank);
    if (vio.hwnd && rows > n) {
      vio_ShownForget(y1, rows);
      if (copy)
        os_SurfaceCopy(vio.hwnd, x1 * vio.cellw, (y1 + n) * vio.cellh, cols * vio.cellw,
                       (rows - n) * vio.cellh, x1 * vio.cellw, y1 * vio.cellh);
      else
        for (LONG r = y1; r + n <= y2; r++) vio_PaintRange(x1, r, cols);
    }
    // Must follow the blanking of the cells, since the underline case paints from them.
    vio_FillUncovered(x1, x2, y2 - n + 1, n);
  } else {
    for (LONG r = y2; r - n >= y1; r--)
      std::memmove(vio.screen + r * w + x1, vio.screen + (r - n) * w + x1, cols * sizeof(VIOCELL));
    for (LONG r = y1; r < y1 + n; r++) std::fill_n(vio.screen + r * w + x1, cols, blank);
    if (vio.hwnd && rows > n) {
      vio_ShownForget(y1, rows);
      if (copy)
        os_SurfaceCopy(vio.hwnd, x1 * vio.cellw, y1 * vio.cellh, cols * vio.cellw,
                       (rows - n) * vio.cellh, x1 * vio.cellw, (y1 + n) * vio.cellh);
      else
        for (LONG r = y1 + n; r <= y2; r++) vio_PaintRange(x1, r, cols);
    }
    for (LONG r = y1; r < y1 + n; r++) vio_PaintRange(x1, r, cols);
  }
  if (vio.fieldMode) vio_PropagateFields(true);
  vio_DrawCursor();
}

void vio_MoveCells(LONG sx, LONG sy, LONG tx, LONG ty, LONG count) {
  VIOLOCK l;
  if (!vio.screen || count <= 0) return;
  LONG w = vio.scrwidth, total = vio_Total();
  if (sx < 0 || sy < 0 || tx < 0 || ty < 0 || sx >= w || tx >= w || sy >= vio.scrheight ||
      ty >= vio.scrheight)
    return;
  LONG s = sy * w + sx, t = ty * w + tx;
  // The range is linear and is cut where either source or target reaches the end of the screen. On
  // 80 x 25, moving 200 cells from 0 to 1920 moves 80. The ranges may overlap, hence memmove.
  count = std::min(count, std::min(total - s, total - t));
  vio_RemoveCursor();
  std::memmove(vio.screen + t, vio.screen + s, (size_t)count * sizeof(VIOCELL));
  vio_PaintRange(sx, sy, count);
  vio_PaintRange(tx, ty, count);
  vio_DrawCursor();
}

// On entry count is the room in the buffer, in cells; on return it holds the number copied, which
// is also the result. A start outside the screen gives 0.
LONG vio_ReadCells(VIOCELL* buffer, LONG* count, LONG x, LONG y) {
  if (!buffer || !count) {
    if (count) *count = 0;
    return 0;
  }
  // other threads read too: the lock keeps a resize from freeing the cells under them
  VIOLOCK l;
  VIOCELL* cells = vio.screen;
  LONG w = vio.scrwidth, h = vio.scrheight;
  LONG n = 0;
  if (cells && x >= 0 && y >= 0 && x < w && y < h && *count > 0) {
    n = std::min(*count, w * h - (y * w + x));
    std::memcpy(buffer, cells + y * w + x, (size_t)n * sizeof(VIOCELL));
  }
  *count = n;
  return n;
}

// Appends to out without clearing it. A cell with rep 2 gives its character three times, and right
// halves are left out so that a double-width character appears once.
void vio_CellsUtf8(const VIOCELL* c, LONG n, std::string& out) {
  for (LONG i = 0; i < n; i++)
    for (int r = 0; r <= c[i].rep; r++)
      if (!(c[i].attr & VIO_WIDERIGHT)) os_AppendUtf8(out, vio_CellUnicode(c[i].cp, c[i].ch));
}

char vio_CellByte(const VIOCELL& c, LONG codepage) {
  if (!vio_IsUnicodeCp(c.cp)) return (char)c.ch;
  // The left half yields the character; a space here keeps one byte per column.
  if (c.attr & VIO_WIDERIGHT) return ' ';
  char32_t u = vio_CellUnicode(c.cp, c.ch);
  if (u < 0x80) return (char)u;
  int b = os_UnicodeToCodePage(codepage > 0 ? (int)codepage : vio.codepage, u);
  return b > 0 ? (char)b : '?';
}

bool vio_AnyUnicode(const VIOCELL* c, LONG n) {
  for (LONG i = 0; i < n; i++)
    if (vio_IsUnicodeCp(c[i].cp)) return true;
  return false;
}

LONG vio_ReadChars(char* buffer, LONG* count, LONG x, LONG y, LONG codepage) {
  if (!buffer || !count) {
    if (count) *count = 0;
    return 0;
  }
  // other threads read too: the lock keeps a resize from freeing the cells under them
  VIOLOCK l;
  VIOCELL* cells = vio.screen;
  LONG w = vio.scrwidth, h = vio.scrheight;
  LONG n = 0;
  if (cells && x >= 0 && y >= 0 && x < w && y < h && *count > 0) {
    n = std::min(*count, w * h - (y * w + x));
    const VIOCELL* c = cells + y * w + x;
    // In this case count returns cells but the result is bytes, which can be more: 10 line-drawing
    // characters take 30 bytes. The buffer must have room for the bytes, and no terminating zero
    // is added.
    if (codepage == OS_CP_UTF8) {
      std::string u;
      vio_CellsUtf8(c, n, u);
      std::memcpy(buffer, u.data(), u.size());
      *count = n;
      return (LONG)u.size();
    }
    for (LONG i = 0; i < n; i++) {
      char ch = (char)c[i].ch;
      // Apart from Unicode cells, only the pair 437 and 850 is converted; for other combinations
      // the stored byte is returned as it is.
      if (vio_IsUnicodeCp(c[i].cp)) ch = vio_CellByte(c[i], codepage);
      else if (c[i].cp == 437 && codepage == 850) os_OemToAnsi(&ch, 1);
      else if (c[i].cp == 850 && codepage == 437) os_AnsiToOem(&ch, 1);
      buffer[i] = ch;
    }
  }
  *count = n;
  return n;
}

// One function for both halves of a bracket: a null *cells locks and hands out the array, and
// passing that pointer back unlocks. The lock stays held in between, so the calls must be paired
// on the same thread.
void vio_LockCells(VIOCELL** cells, LONG* width, LONG* height, BOOL repaint) {
  os_AssertMsg(cells != nullptr, "ppcells", __FILE__, __LINE__, 0);
  if (!cells || !vio.lock) return;
  if (!*cells) {
    vio.lock->Lock();
    *cells = vio.screen;
    if (width) *width = vio.scrwidth;
    if (height) *height = vio.scrheight;
    return;
  }
  if (*cells != vio.screen) {
    OS_ASSERT(*cells == vio.screen);
    return;
  }
  *cells = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  if (repaint) {
    // No repaint is requested from the pass because the whole screen is painted right after it,
    // still under the lock.
    if (vio.fieldMode) vio_PropagateFields(false);
    vio_RepaintAll();
  }
  vio.lock->Unlock();
}

void vio_PropagateFields(bool repaint) {
  VIOLOCK l;
  // Cells before the first field mark take this attribute; each mark then sets it for those behind
  // it, across row ends.
  USHORT running = vio.fieldInit;
  bool changed = false;
  for (LONG i = 0; i < vio_Total(); i++) {
    VIOCELL& c = vio.screen[i];
    if (c.attr & VIO_FIELD) {
      running = (USHORT)(c.attr & ~VIO_FIELD);
      continue;
    }
    if (c.attr == running) continue;
    // A cell keeps its own protected state whatever the field says, and protected cells lose bold.
    // With a running attribute of bold, a protected cell becomes protected only and an unprotected
    // one becomes bold.
    USHORT a = (c.attr & VIO_PROTECTED) ? (USHORT)((running | VIO_PROTECTED) & ~VIO_BOLD)
                                        : (USHORT)(running & ~VIO_PROTECTED);
    if (a != c.attr) {
      c.attr = a;
      changed = true;
    }
  }
  if (changed && repaint) vio_InvalidateAll();
}

// Whatever asks for a new size (the emulation host, a plug-in through its host record, the
// layout), the open device learns it here, after the screen lock is released.
static bool vio_Resize(LONG width, LONG height);

void vio_SetWinSize(LONG width, LONG height) {
  width = std::clamp<LONG>(width, VIO_MINWIDTH, VIO_MAXWIDTH);
  height = std::clamp<LONG>(height, VIO_MINHEIGHT, VIO_MAXHEIGHT);
  // False means the size was already in force or the new array could not be set up; the device is
  // then told nothing.
  if (vio_Resize(width, height)) io_SetWindowSize(width, height);
}

static bool vio_Resize(LONG width, LONG height) {
  VIOLOCK l;
  if (width == vio.scrwidth && height == vio.scrheight) return false;
  // Waiting rows refer to the old screen height and cells, so they are painted before those go.
  vio_FlushPaint();
  LONG ow = vio.scrwidth, oh = vio.scrheight;
  VIOCELL* old = nullptr;
  if (vio.screen && ow >= 1 && oh >= 1) {
    // If this allocation fails the resize still goes on, but the old contents are not carried
    // over.
    old = (VIOCELL*)std::malloc((size_t)ow * oh * sizeof(VIOCELL));
    if (old) std::memcpy(old, vio.screen, (size_t)ow * oh * sizeof(VIOCELL));
  }
  vio_Cleanup2();
  if (vio_Init2(width, height) != 0) {
    std::free(old);
    return false;
  }
  vio_ReloadFont();
  if (old) {
    // Only the top left overlap is kept: from 80 x 25 to 132 x 24 that is 80 columns of 24 rows.
    // The row strides differ, so each row is copied on its own.
    LONG cw = std::min(ow, width), ch = std::min(oh, height);
    for (LONG r = 0; r < ch; r++)
      std::memcpy(vio.screen + r * width, old + r * ow, (size_t)cw * sizeof(VIOCELL));
    std::free(old);
  }
  // A column that no longer exists sends the cursor to column 0, while a lost row moves it to the
  // last one.
  if (vio.curx >= width) vio.curx = 0;
  if (vio.cury >= height) vio.cury = height - 1;
  vio_InvalidateAll();
  return true;
}
