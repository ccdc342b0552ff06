// The painter: runs of cells into the terminal window's backing image, the cursor, and the
// terminal window procedure (paint, focus, size, blink timer).
#include "display/vio.h"
#include "display/vio_int.h"

#include "comm/io.h"
#include "core/tevmain.h"
#include "tev/viounicode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <strings.h>

ULONG SysColors[16];

static int cursorDepth; // nesting of remove/show pairs: only the outermost pair draws

// Where the cursor's inversion is in the pixels (-1: nowhere), which lags behind the cursor
// while painting waits for the next frame.
static LONG drawnX = -1, drawnY = -1;

// Painting at most once a display frame. The emulation's batches hand over the rows they
// changed or moved; the pixels follow when a frame has passed since the last paint, or at once
// when no more input waits. Until then row r is to show what pixel row src[r] shows now (-1:
// paint it from the cells).
struct VIOPEND {
  std::vector<int> src;
  std::vector<int> tmp;
  bool on = false;       // rows wait to be painted
  bool flushing = false;
  bool timer = false;    // the frame timer runs
  ULONG last = 0;        // when the pixels were last brought up to date
};
static VIOPEND pend;
// What decides when: the clock (tests replace it).
ULONG (*vio_Clock)() = os_RelTime;
static void vio_PaintRowsNow(HWND window, int* src, LONG rows);
static void vio_CursorShowNow();

// Paints into one window under one image lock, with one copy-out at the end.
class VIOBATCH {
public:
  explicit VIOBATCH(HWND w) : w_(w) {
    if (w_) os_SurfaceBatch(w_, true);
  }
  ~VIOBATCH() {
    if (w_) os_SurfaceBatch(w_, false);
  }
  VIOBATCH(const VIOBATCH&) = delete;
  VIOBATCH& operator=(const VIOBATCH&) = delete;
private:
  HWND w_;
};

static ULONG vio_Dim(ULONG rgb) {
  ULONG r = ((rgb >> 16) & 255) * 5 / 6, g = ((rgb >> 8) & 255) * 5 / 6, b = (rgb & 255) * 5 / 6;
  ULONG c = (r << 16) | (g << 8) | b;
  return c == 0 ? 0x111111 : c;
}

void vio_RunColors(USHORT a, BYTE f, BYTE b, ULONG* fg, ULONG* bg) {
  if (a & VIO_FIELD) a = 0;
  BYTE fore = f, back = b;
  if ((a & VIO_BOLD) && fore < 16) fore ^= 8; // the palette's colours have no bright half
  if (vio.blinkPhase && (a & VIO_BLINK)) fore = back;
  if (((a & VIO_REVERSE) != 0) != ((a & VIO_MARKED) != 0)) {
    BYTE t = fore;
    fore = back;
    back = t;
  }
  if (a & VIO_INVISIBLE) fore = back;
  if (vio.reverse) {
    BYTE t = fore;
    fore = back;
    back = t;
  }
  ULONG F = vio_PaletteColor(fore), B = vio_PaletteColor(back);
  if (a & VIO_DIM) {
    F = vio_Dim(F);
    B = vio_Dim(B);
  }
  *fg = F;
  *bg = B;
}

// ---- fonts for runs ------------------------------------------------------------------------

struct VIOFONT {
  std::string key; // description and code page
  HFONT font;
  LONG cellw, cellh, ascent;
};
static VIOFONT fontCache[4];
static int fontCacheNext;

void vio_FontCacheClear() {
  for (VIOFONT& f : fontCache) {
    if (f.font) os_FontDestroy(f.font);
    f = VIOFONT{};
  }
}

// The font a run is drawn with: the given description (loaded once and kept), else the
// terminal font. Code pages need no font of their own here: characters are mapped to Unicode.
static const VIOFONT* vio_RunFont(const char* desc, VIOFONT* terminal) {
  if (!desc || !*desc) {
    *terminal = VIOFONT{std::string(), vio.font, vio.cellw, vio.cellh, vio.ascent};
    return terminal;
  }
  for (VIOFONT& f : fontCache)
    if (f.font && f.key == desc) return &f;
  char face[64];
  LONG w = 0, h = 0;
  vio_ParseFontDesc(desc, face, sizeof face, &w, &h);
  ULONG flags = 0;
  size_t fl = std::strlen(face);
  if (fl > 0 && face[fl - 1] == '*') {
    face[fl - 1] = 0;
    flags = OS_FONT_BOLD;
  }
  HFONT font = os_FontCreate(face, os_FontPixelSize(face, h, flags), w, flags);
  LONG cw = 0, ch = 0, asc = 0;
  if (font) os_FontMetrics(font, &cw, &ch, &asc);
  if (!font || cw <= 0 || ch <= 0) {
    // a face that cannot be loaded falls back to the terminal's font
    if (font) os_FontDestroy(font);
    *terminal = VIOFONT{std::string(), vio.font, vio.cellw, vio.cellh, vio.ascent};
    return terminal;
  }
  VIOFONT& slot = fontCache[fontCacheNext++ % 4];
  if (slot.font) os_FontDestroy(slot.font);
  slot = VIOFONT{desc, font, cw, ch, asc};
  return &slot;
}

// The OEM set shows pictures where its control codes stand.
static const char16_t oemPictures[32] = {
  u' ', 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
  0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

static char32_t vio_Glyph(SHORT cp, BYTE c) {
  if (vio_IsUnicodeCp(cp)) {
    char32_t u = vio_UnicodeOf(cp, c);
    return u < 0x20 || (u >= 0x7F && u < 0xA0) ? U' ' : u; // controls show nothing
  }
  if (c == 0) return U' ';
  if (cp == 437 && c < 32) return oemPictures[c];
  if (cp == 437 && c == 0x7F) return 0x2302;
  return os_CodePageToUnicode(cp, c);
}

char32_t vio_CellUnicode(SHORT cp, BYTE c) { return vio_Glyph(cp, c); }

// A code page's 256 characters as painted: built once per code page and kept, so the hot loop
// does no lookups. (Line and block characters are drawn as rectangles by os_SurfaceText.)
struct VIOGLYPHS {
  SHORT cp;
  char32_t u[256];
};

static const VIOGLYPHS* vio_GlyphsOf(SHORT cp) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<VIOGLYPHS>> tables;
  std::lock_guard<std::mutex> g(lock);
  for (const auto& t : tables)
    if (t->cp == cp) return t.get();
  auto t = std::make_unique<VIOGLYPHS>();
  t->cp = cp;
  for (int c = 0; c < 256; c++) {
    t->u[c] = vio_Glyph(cp, (BYTE)c);
  }
  tables.push_back(std::move(t));
  return tables.back().get();
}

// ---- runs ----------------------------------------------------------------------------------

LONG vio_PaintRun(HWND window, LONG px, LONG top, const VIOCELL* cells, LONG first, LONG end,
                  int mode, LONG markFrom, LONG markTo, const char* font) {
  if (!cells || end <= first) return 0;
  VIOFONT term;
  const VIOFONT* f = vio_RunFont(font, &term);
  LONG cw = f->cellw, ch = f->cellh;
  if (!window || cw <= 0 || ch <= 0) return 0;
  // A cell with rep n stands for n + 1 columns; screen rows have none and are used as they are.
  constexpr LONG kStack = 512;
  const VIOCELL* colStack[kStack];
  std::vector<const VIOCELL*> colHeap;
  const VIOCELL** cols = nullptr;
  bool expanded = false;
  for (LONG i = 0; i < end; i++) // stops at the first rep: a compressed row may be shorter
    if (cells[i].rep) {
      expanded = true;
      break;
    }
  if (expanded) {
    if (end > kStack) colHeap.resize((size_t)end);
    cols = end > kStack ? colHeap.data() : colStack;
    LONG n = 0;
    for (LONG i = 0; n < end; i++)
      for (LONG r = 0; r <= cells[i].rep && n < end; r++) cols[n++] = &cells[i];
  }
  auto cellAt = [&](LONG col) -> const VIOCELL& { return expanded ? *cols[col] : cells[col]; };
  // a double-width character is painted whole: a range that begins on its right half takes
  // the left half in (one that ends on its left half paints the right half with it)
  if (first > 0 && (cellAt(first).attr & VIO_WIDERIGHT)) {
    first--;
    px -= cw;
  }
  char32_t textStack[kStack];
  std::u32string textHeap;
  char32_t* text = textStack;
  if (end - first > kStack) {
    textHeap.resize((size_t)(end - first));
    text = textHeap.data();
  }
  const VIOGLYPHS* glyphs = nullptr;
  bool anyMark = markFrom >= 0 && markTo >= first && markFrom < end;
  auto isMarked = [&](LONG col) { return anyMark && col >= markFrom && col <= markTo; };
  LONG painted = 0, col = first;
  while (col < end) {
    const VIOCELL& s = cellAt(col);
    bool marked = isMarked(col);
    LONG runStart = col;
    const bool uni = vio_IsUnicodeCp(s.cp);
    const bool field = (s.attr & VIO_FIELD) != 0;
    if ((!uni || field) && (!glyphs || glyphs->cp != (uni ? 437 : s.cp))) glyphs = vio_GlyphsOf(uni ? 437 : s.cp);
    const USHORT runAttr = (USHORT)(s.attr & ~VIO_WIDERIGHT);
    bool blank = true;
    LONG n = 0;
    for (; col < end; col++, n++) {
      const VIOCELL& cur = cellAt(col);
      // a right half stays with its left half whatever its page or marking
      const bool right = (cur.attr & VIO_WIDERIGHT) != 0;
      if (cur.fore != s.fore || cur.back != s.back || (USHORT)(cur.attr & ~VIO_WIDERIGHT) != runAttr ||
          (!right && (cur.cp != s.cp || (anyMark && isMarked(col) != marked))))
        break;
      char32_t u;
      if (field) {
        u = glyphs->u[0xF7];
      } else if (right) {
        u = OS_TEXT_RIGHT;
      } else if (uni) {
        u = vio_Glyph(cur.cp, cur.ch);
        if (u >= 0x1100 && vio_CharWidth(u) == 2) u |= OS_TEXT_WIDE;
      } else {
        u = glyphs->u[cur.ch];
      }
      blank &= u == U' ' || u == OS_TEXT_RIGHT;
      text[n] = u;
    }
    USHORT a = runAttr;
    if (marked) a |= VIO_MARKED;
    LONG x = px + (runStart - first) * cw;
    painted += n;
    if (mode == VIO_PAINT_BLINK && !(a & VIO_BLINK)) continue;
    ULONG fg, bg;
    vio_RunColors(a, s.fore, s.back, &fg, &bg);
    if (blank) {
      os_SurfaceFill(window, x, top, n * cw, ch, bg);
    } else {
      os_SurfaceText(window, f->font, x, top, text, (size_t)n, fg, bg);
    }
    if (!(a & VIO_FIELD)) {
      if (a & VIO_UNDERLINE) os_SurfaceFill(window, x, top + ch - 1, n * cw, 1, fg);
      if (a & VIO_CELLMARK) {
        LONG tw = cw > 8 ? 2 : 1, th = ch > 16 ? 3 : 2;
        for (LONG k = 0; k < n; k++) os_SurfaceFill(window, x + k * cw, top + ch - th, tw, th, fg);
      }
    }
  }
  return painted;
}

LONG vio_MemToScreen(HWND window, LONG* px, LONG* py, LONG count, int mode) {
  VIOLOCK l;
  vio_FlushPaint(); // rows that wait are painted before anything is drawn over them
  VIODRAW d;
  LONG w = vio.scrwidth, h = vio.scrheight;
  if (!vio.screen || !px || !py || count <= 0) return 0;
  LONG x = *px, y = *py;
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  bool paint = window != nullptr;
  if (mode == VIO_PAINT_BLINK) {
    if (!vio.anyBlink) paint = false;
    else {
      bool any = false;
      LONG start = y * w + x, stop = std::min<LONG>(start + count, w * h);
      for (LONG i = start; i < stop && !any; i++) any = (vio.screen[i].attr & VIO_BLINK) != 0;
      if (!any) {
        vio.anyBlink = false;
        paint = false;
      }
    }
  }
  LONG wraps = 0;
  VIOBATCH b(paint ? window : nullptr);
  while (count > 0) {
    LONG piece = std::min(count, w - x);
    if (paint) vio_ShownForget(y, 1);
    if (paint)
      vio_PaintRun(window, x * vio.cellw, y * vio.cellh, vio.screen + y * w, x, x + piece, mode, -1,
                   -1, nullptr);
    count -= piece;
    x += piece;
    if (x >= w) {
      x = 0;
      if (y + 1 < h) y++;
      else wraps++;
    }
  }
  *px = x;
  *py = y;
  return wraps;
}

// ---- what the window shows ----------------------------------------------------------------
// The cells last painted into each row of the terminal window by vio_PaintRows, while nothing
// else has drawn there: a row asked for again is painted only where its cells differ. Every
// other drawing into the window forgets the rows it touches; a change of colours, reverse
// screen, font, screen or image size forgets everything.
struct VIOSHOWN {
  std::vector<VIOCELL> cells; // scrwidth x scrheight
  std::vector<uint8_t> ok;    // per row: cells says what the pixels show
  LONG w = 0, h = 0;
  uint64_t key = 0;
  unsigned long long stamp = 0; // the window's drawing count after the screen's own last drawing
};
static VIOSHOWN shown;

VIODRAW::VIODRAW() : known_(false) {
  if (!vio.hwnd) return;
  known_ = os_SurfaceStamp(vio.hwnd) == shown.stamp;
}

VIODRAW::~VIODRAW() {
  // drawing by anyone else in between leaves the stamps apart: the next batch forgets all
  if (known_ && vio.hwnd) shown.stamp = os_SurfaceStamp(vio.hwnd);
}

void vio_ShownForget(LONG y, LONG n) {
  if (n < 0) {
    std::fill(shown.ok.begin(), shown.ok.end(), 0);
    return;
  }
  for (LONG r = std::max<LONG>(y, 0); r < y + n && r < (LONG)shown.ok.size(); r++) shown.ok[(size_t)r] = 0;
}

static uint64_t vio_ShownKey(HWND window) {
  LONG iw = 0, ih = 0;
  os_SurfaceSize(window, &iw, &ih);
  uint64_t k = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { k = (k ^ v) * 1099511628211ull; };
  for (ULONG c : SysColors) mix(c);
  mix(vio.reverse);
  mix((uint64_t)(uintptr_t)vio.font);
  mix((uint64_t)(uintptr_t)window);
  mix((uint64_t)vio.cellw << 32 | (uint32_t)vio.cellh);
  mix((uint64_t)vio.ascent);
  mix((uint64_t)iw << 32 | (uint32_t)ih);
  return k;
}

static bool vio_SameCell(const VIOCELL& a, const VIOCELL& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Paints row r where its cells differ from what the window is known to show (spans of
// differing cells, short equal gaps painted with them), and records it.
static void vio_PaintRowDiff(HWND window, LONG r) {
  LONG w = vio.scrwidth;
  const VIOCELL* row = vio.screen + r * w;
  VIOCELL* was = shown.cells.data() + r * w;
  auto paint = [&](LONG a, LONG b) {
    vio_PaintRun(window, a * vio.cellw, r * vio.cellh, row, a, b, VIO_PAINT_ALL, -1, -1, nullptr);
  };
  if (!shown.ok[(size_t)r]) {
    paint(0, w);
  } else {
    constexpr LONG kGap = 4;
    LONG a = 0;
    while (a < w) {
      while (a < w && vio_SameCell(row[a], was[a])) a++;
      if (a == w) break;
      LONG b = a + 1, same = 0;
      for (LONG i = b; i < w && same < kGap; i++) {
        if (vio_SameCell(row[i], was[i])) same++;
        else {
          same = 0;
          b = i + 1;
        }
      }
      paint(a, b);
      a = b;
    }
  }
  std::memcpy(was, row, (size_t)w * sizeof(VIOCELL));
  shown.ok[(size_t)r] = 1;
}

void vio_PaintRows(HWND window, int* src, LONG rows) {
  VIOLOCK l;
  LONG h = vio.scrheight;
  if (!src) return;
  if (rows > h) rows = h;
  if (!window || !vio.screen || rows <= 0) {
    for (LONG r = 0; r < rows; r++) src[r] = (int)r;
    return;
  }
  if (window != vio.hwnd || rows != h) {
    vio_FlushPaint();
    vio_PaintRowsNow(window, src, rows);
    return;
  }
  // The rows join those that wait: row r shows what the waiting map gave row src[r].
  if (!pend.on) {
    pend.src.assign(src, src + rows);
    pend.on = true;
  } else {
    pend.tmp.resize((size_t)rows);
    for (LONG r = 0; r < rows; r++) pend.tmp[(size_t)r] = src[r] < 0 || src[r] >= rows ? -1 : pend.src[(size_t)src[r]];
    pend.src.swap(pend.tmp);
  }
  for (LONG r = 0; r < rows; r++) src[r] = (int)r;
  // At once when the last paint is a frame ago (an echo after a pause), else at the next
  // frame: whether more input waits this very moment says nothing in a flood, where the
  // reader is often a read behind, and painting every such batch costs more than the rest.
  ULONG now = vio_Clock();
  if (now - pend.last >= VIO_FRAMEMS || !os_IsMainThread()) {
    vio_FlushPaint();
  } else if (!pend.timer) {
    pend.timer = os_StartTimer(vio.hwnd, VIO_FRAMETIMER, VIO_FRAMEMS);
  }
}

void vio_FlushPaint() {
  VIOLOCK l;
  if (!pend.on || pend.flushing) return;
  pend.flushing = true;
  pend.on = false;
  if (vio.hwnd && vio.screen && (LONG)pend.src.size() == vio.scrheight) {
    // the inversion comes off with the rows painted from the cells, then goes where the
    // cursor is now
    if (drawnY >= 0)
      for (int& s : pend.src)
        if (s == drawnY) s = -1;
    vio_PaintRowsNow(vio.hwnd, pend.src.data(), vio.scrheight);
    drawnX = drawnY = -1;
    vio.cursorHidden = true;
    if (cursorDepth == 0) vio_CursorShowNow();
  } else {
    vio_ShownForget(0, -1);
    vio_InvalidateAll();
  }
  pend.last = vio_Clock();
  pend.flushing = false;
}

static void vio_PaintRowsNow(HWND window, int* src, LONG rows) {
  LONG w = vio.scrwidth, h = vio.scrheight;
  uint64_t key = vio_ShownKey(window);
  if (shown.w != w || shown.h != h || shown.key != key || window != vio.hwnd ||
      os_SurfaceStamp(window) != shown.stamp) {
    shown.cells.assign((size_t)w * h, VIOCELL{});
    shown.ok.assign((size_t)h, 0);
    shown.w = w;
    shown.h = h;
    shown.key = key;
    shown.stamp = os_SurfaceStamp(window);
    // what the pixels show is not known: nothing is copied, every row painted
    for (LONG r = 0; r < rows; r++) src[r] = -1;
  }
  VIODRAW d; // after the check: what this paints is known
  VIOBATCH b(window);
  // Rows that moved are block-copied only when nothing lies over the window and the rows kept
  // their order (as scrolls keep it); otherwise they are painted from the cells. The cursor's
  // inversion must not travel with its pixel row.
  bool copy = vio.floating == 0 && vio.cellw > 0 && vio.cellh > 0;
  for (LONG r = 0, last = -1; r < rows && copy; r++) {
    if (src[r] < 0) continue;
    if (src[r] <= last || src[r] >= rows) copy = false;
    last = src[r];
  }
  const LONG inverted = drawnY >= 0 ? drawnY : vio.cury;
  for (LONG r = 0; r < rows; r++)
    if (src[r] >= 0 && src[r] != r && (!copy || src[r] == inverted)) src[r] = -1;
  // Moves up run top-down and moves down bottom-up, so that no copy overwrites a pixel row a
  // later one still reads. What the rows show moves with them.
  auto strip = [&](LONG r, LONG k) {
    os_SurfaceCopy(window, 0, src[r] * vio.cellh, w * vio.cellw, k * vio.cellh, 0, r * vio.cellh);
    std::memmove(shown.cells.data() + r * w, shown.cells.data() + src[r] * w, (size_t)(k * w) * sizeof(VIOCELL));
    std::memmove(shown.ok.data() + r, shown.ok.data() + src[r], (size_t)k);
  };
  for (LONG r = 0; r < rows;) {
    if (src[r] <= r) { r++; continue; }
    LONG k = 1;
    while (r + k < rows && src[r + k] == src[r] + k) k++;
    strip(r, k);
    r += k;
  }
  for (LONG r = rows - 1; r >= 0;) {
    if (src[r] < 0 || src[r] >= r) { r--; continue; }
    LONG k = 1;
    while (r - k >= 0 && src[r - k] >= 0 && src[r - k] == src[r] - k) k++;
    strip(r - k + 1, k);
    r -= k;
  }
  for (LONG r = 0; r < rows; r++) {
    if (src[r] < 0) vio_PaintRowDiff(window, r);
    src[r] = (int)r;
  }
}

void vio_PaintRange(LONG x, LONG y, LONG count) {
  if (!vio.hwnd) return;
  vio_MemToScreen(vio.hwnd, &x, &y, count, VIO_PAINT_ALL);
}

// ---- cursor --------------------------------------------------------------------------------

bool vio_HasFocus() { return vio.focus; }

void vio_SetFocusTarget(HWND view) { vio.focusTo = view; }

static void vio_CursorRect(LONG* x, LONG* y, LONG* cx, LONG* cy) {
  LONG band = vio.cellh - vio.ascent - 1;
  if (band < 1) band = 1;
  if (band > 2) band = 2;
  if (vio.cursorBig) band = vio.cellh;
  *x = vio.curx * vio.cellw;
  *y = vio.cury * vio.cellh + vio.cellh - band;
  *cx = vio.cellw;
  *cy = band;
}

// Repaints the cursor cell from the cells: the inversion disappears.
// While rows wait for their paint the cursor is drawn with them.
static void vio_CursorOffNow() {
  vio.cursorHidden = true;
  if (pend.on) return;
  LONG x = drawnY >= 0 ? drawnX : vio.curx, y = drawnY >= 0 ? drawnY : vio.cury;
  drawnX = drawnY = -1;
  if (vio.hwnd && vio.screen && x < vio.scrwidth && y < vio.scrheight) vio_PaintRange(x, y, 1);
}

static void vio_CursorShowNow() {
  if (vio.cursorState <= 0) return;
  if (pend.on) {
    vio.cursorHidden = false;
    return;
  }
  VIODRAW d;
  if (!vio.cursorBlink && !vio.cursorHidden) vio_CursorOffNow();
  if (vio.hwnd && vio.cellw > 0 && (!vio.cursorBlink || vio.blinkPhase)) {
    LONG x, y, cx, cy;
    vio_CursorRect(&x, &y, &cx, &cy);
    os_SurfaceInvert(vio.hwnd, x, y, cx, cy);
    vio_ShownForget(vio.cury, 1);
    drawnX = vio.curx;
    drawnY = vio.cury;
  }
  vio.cursorHidden = false;
}

void vio_CursorOff() {
  VIOLOCK l;
  vio_CursorOffNow();
}

void vio_CursorReset() {
  cursorDepth = 0;
  drawnX = drawnY = -1;
}

void vio_PaintForget() {
  VIOLOCK l;
  if (pend.timer && vio.hwnd) os_StopTimer(vio.hwnd, VIO_FRAMETIMER);
  pend.timer = false;
  pend.on = false;
  drawnX = drawnY = -1;
}

void vio_RemoveCursor() {
  VIOLOCK l;
  if (cursorDepth++ == 0) vio_CursorOffNow();
}

void vio_DrawCursor() {
  VIOLOCK l;
  if (cursorDepth > 0) cursorDepth--;
  if (cursorDepth == 0) vio_CursorShowNow();
}

// ---- whole window --------------------------------------------------------------------------

void vio_SurfaceFit() {
  if (!vio.hwnd || vio.cellw <= 0) return;
  LONG cx = 0, cy = 0;
  os_SurfaceSize(vio.hwnd, &cx, &cy);
  LONG nx = std::max(cx, vio.scrwidth * vio.cellw), ny = std::max(cy, vio.scrheight * vio.cellh);
  if (nx != cx || ny != cy) os_SurfaceResize(vio.hwnd, nx, ny);
}

static void vio_PaintAll(int mode) {
  if (!vio.hwnd || !vio.screen) return;
  vio_SurfaceFit();
  LONG x = 0, y = 0;
  vio_MemToScreen(vio.hwnd, &x, &y, vio.scrwidth * vio.scrheight, mode);
}

void vio_RepaintAll() {
  VIOLOCK l;
  vio_RemoveCursor();
  vio_PaintAll(VIO_PAINT_ALL);
  vio_DrawCursor();
}

void vio_InvalidateAll() {
  vio.invalid = true;
  if (vio.hwnd) os_InvalidateWindow(vio.hwnd);
}

MRESULT vio_WindowProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!vio.hwnd || window != vio.hwnd) return os_DefWindowProc(window, msg, mp1, mp2);
  switch (msg) {
  case WM_SIZE:
    os_AssertMsg(window == Main.hwndTerm || !Main.hwndTerm, "hwnd==hwndTerm", __FILE__, __LINE__, 0);
    os_QueryClientSize(window, &vio.winx, &vio.winy);
    vio.invalid = true; // a grown image has blank pixels
    return 0;
  case WM_SETFOCUS:
  case WM_KILLFOCUS: {
    bool gain = msg == WM_SETFOCUS;
    if (gain && vio.focusTo && os_IsWindow(vio.focusTo)) {
      os_SetFocus(vio.focusTo);
      return 0;
    }
    vio.focus = gain;
    if (!gain && Main.feel) return 0;
    VIOLOCK l;
    vio_RemoveCursor();
    if (vio.cursorState != 0) vio.cursorState = gain ? 1 : -1;
    vio_DrawCursor();
    return 0;
  }
  case WM_PAINT: {
    // The backing image holds every drawn cell already: the toolkit's paints only copy it
    // out, so the cells are painted again only after an invalidation or a size change.
    VIOLOCK l;
    vio_FlushPaint();
    if (!vio.invalid) return 0;
    vio.invalid = false;
    vio_PaintAll(VIO_PAINT_ALL);
    vio.cursorHidden = true; // the paint removed any inversion
    if (cursorDepth == 0) vio_CursorShowNow();
    return 0;
  }
  case WM_TIMER:
    if ((ULONG)mp1 == VIO_FRAMETIMER) {
      VIOLOCK l;
      if (pend.on) vio_FlushPaint();
      else {
        os_StopTimer(vio.hwnd, VIO_FRAMETIMER);
        pend.timer = false;
      }
      return 0;
    }
    if ((ULONG)mp1 != VIO_BLINKTIMER) break;
    {
      VIOLOCK l;
      vio.blinkPhase = !vio.blinkPhase;
      vio_PaintAll(VIO_PAINT_BLINK);
      if (cursorDepth == 0) vio_CursorShowNow();
      // headless runs can watch the screen: the image goes to this file on every tick
      if (const char* png = std::getenv("TEV_SCREEN_PNG"))
        if (*png) os_SurfaceSave(vio.hwnd, png);
    }
    return 0;
  }
  return os_DefWindowProc(window, msg, mp1, mp2);
}
