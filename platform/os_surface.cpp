// The painting surface: every painted window owns a backing image; these functions draw into
// it at once (from any thread, under the window's image lock) and schedule the copy-out, which
// the widget's paint does. Also the fonts: fixed-pitch cells through fontconfig.
#include "platform/os_gui_p.h"

#include <QFont>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRawFont>

#include "tev/viounicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// One painted cell of a glyph in given colours. Terminals use few colour pairs, so caching
// the finished pixels (not a mask) keeps them identical to what the toolkit draws, whatever
// its blending does to anti-aliased edges.
struct os_glyphkey_ {
  char32_t ch;
  ULONG fg, bg;
  bool operator==(const os_glyphkey_& o) const { return ch == o.ch && fg == o.fg && bg == o.bg; }
};
struct os_glyphhash_ {
  size_t operator()(const os_glyphkey_& k) const {
    uint64_t v = ((uint64_t)(k.fg & 0xFFFFFF) << 40) ^ ((uint64_t)(k.bg & 0xFFFFFF) << 16) ^
                 ((uint64_t)k.ch * 0x9E3779B97F4A7C15ull);
    return (size_t)(v ^ (v >> 29));
  }
};

struct os_font_ {
  QFont font;
  LONG cellWidth = 8, cellHeight = 16, ascent = 12;
  bool uniform = false; // every glyph advances exactly one cell: a run can be drawn at once
  // Fonts are shared by windows painted from several threads.
  std::mutex glyphLock;
  std::unordered_map<os_glyphkey_, QImage, os_glyphhash_> glyphs;
  // Per colour pair, the pixels of the ASCII characters' tiles: a run looks up its pair once.
  // Points into glyphs (whose nodes and images never move) and is cleared with it.
  std::unordered_map<uint64_t, std::array<const uchar*, 128>> ascii;
  // In front of it, pages by a hash of their pair: a run in colours of its own (text in
  // changing colours is runs of one cell) finds its page without the map's division.
  struct PAGESLOT {
    uint64_t pair = 0;
    std::array<const uchar*, 128>* page = nullptr;
  };
  std::array<PAGESLOT, 1024> pageSlots{};
  void ClearAscii() {
    ascii.clear();
    pageSlots.fill(PAGESLOT{});
  }
  std::array<const uchar*, 128>* Page(uint64_t pair) {
    PAGESLOT& s = pageSlots[(size_t)((pair * 0x9E3779B97F4A7C15ull) >> 54)];
    if (s.page && s.pair == pair) return s.page;
    if (ascii.size() >= 4096) ClearAscii();
    std::array<const uchar*, 128>* p = &ascii[pair];
    PAGESLOT& t = pageSlots[(size_t)((pair * 0x9E3779B97F4A7C15ull) >> 54)];
    t.pair = pair;
    t.page = p;
    return p;
  }
  // New tiles are drawn on the main thread into one scratch cell through a painter kept open
  // (beginning a painter costs more than drawing the glyph); the painter goes first.
  QImage scratch;
  std::unique_ptr<QPainter> scratchPainter;
  // The same for the line and block characters U+2500..U+25FF (text art, frames of programs).
  std::unordered_map<uint64_t, std::array<const uchar*, 256>> boxes;
  // Text where every cell has colours of its own (a pair met once) would fill the cache with
  // tiles never used again: such runs blend the ASCII glyphs' coverage (drawn white on black)
  // straight into the image, with the toolkit's own arithmetic, and a pair gets its tiles
  // when it comes again. Only once a probe found the blend identical to the toolkit's
  // drawing for this font (it is not where the toolkit draws sub-pixel or gamma-corrected).
  int blendState = 0;                 // 0 not probed, 1 identical, -1 tiles only
  std::vector<uchar> coverage;        // 128 glyphs of cellWidth x cellHeight bytes
  std::array<int8_t, 128> covered{};  // per glyph: 0 not drawn yet, 1 drawn, -1 not a plain blend
  std::array<uint64_t, 4096> seen{};  // pairs met, by a hash of the pair (pair + 1; 0 empty)
  bool PageKnown(uint64_t pair) {
    PAGESLOT& s = pageSlots[(size_t)((pair * 0x9E3779B97F4A7C15ull) >> 54)];
    return (s.page && s.pair == pair) || ascii.count(pair) != 0;
  }
  // True the first time a pair is met (as far as the table remembers), marking it met.
  bool FirstSight(uint64_t pair) {
    uint64_t& e = seen[(size_t)((pair * 0xD6E8FEB86659FD93ull) >> 52)];
    if (e == pair + 1) return false;
    e = pair + 1;
    return true;
  }
};

namespace {
QRect Clip(HWND h, LONG x, LONG y, LONG cx, LONG cy) {
  return QRect((int)x, (int)y, (int)cx, (int)cy).intersected(h->image.rect());
}

// The copy-out of a drawn region, always on the main thread.
void Schedule(HWND h, const QRect& r) {
  if (r.isEmpty()) return;
  // Drawn by the window procedure during its paint, inside what that paint copies out:
  // asking for another paint would repaint for ever.
  if (h->painting && osw_IsMain() &&
      QRect(h->paintRect.x, h->paintRect.y, h->paintRect.cx, h->paintRect.cy).contains(r))
    return;
  // One copy-out is pending per window at a time; later regions join it, so that a batch of
  // many small runs posts one event and not one each.
  static std::mutex lock;
  static std::unordered_map<HWND, QRect> pending;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = pending.find(h);
    if (it != pending.end()) {
      it->second = it->second.united(r);
      return;
    }
    pending.emplace(h, r);
  }
  osw_OnMain([h] {
    QRect u;
    {
      std::lock_guard<std::mutex> g(lock);
      auto it = pending.find(h);
      if (it == pending.end()) return;
      u = it->second;
      pending.erase(it);
    }
    if (osw_Alive(h) && h->canvas) h->canvas->update(u);
  }, true);
}

// A thread's open drawing batch (os_SurfaceBatch): the image lock is held once for all its
// drawing, and the copy-out of everything it drew is scheduled once at its end.
struct BATCH {
  HWND h = nullptr;
  int depth = 0;
  int other = 0; // batches begun for another window inside this one: not batched
  QRect dirty;
};
// libtev is loaded with the program, never opened later: the cheap TLS model serves
__attribute__((tls_model("initial-exec"))) thread_local BATCH batch;

// Holds the image lock, unless this thread's batch on the window holds it already.
class ImageGuard {
public:
  explicit ImageGuard(HWND h) : h_(h), own_(batch.h != h) {
    if (own_) h_->imageLock.lock();
  }
  ~ImageGuard() {
    if (own_) h_->imageLock.unlock();
  }
  ImageGuard(const ImageGuard&) = delete;
  ImageGuard& operator=(const ImageGuard&) = delete;
private:
  HWND h_;
  bool own_;
};

bool Alive(HWND h) { return (h && batch.h == h) || osw_Alive(h); }

void Dirty(HWND h, const QRect& r) {
  if (batch.h == h) batch.dirty |= r;
  else Schedule(h, r);
}

QColor Rgb(ULONG rgb) { return QColor::fromRgb((QRgb)(0xFF000000u | (rgb & 0xFFFFFF))); }
} // namespace

void osw_SyncImage(HWND h) {
  if (!h->canvas) return;
  ImageGuard g(h);
  if (h->imageExplicit) return;
  QSize s = h->canvas->size();
  if (h->image.size() == s) return;
  QImage n(s.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  n.fill(Qt::black);
  if (!h->image.isNull()) {
    QPainter p(&n);
    p.drawImage(0, 0, h->image);
  }
  h->image = n;
  h->drawCount++;
}

void os_SurfaceResize(HWND h, LONG cx, LONG cy) {
  if (!Alive(h)) return;
  ImageGuard g(h);
  QImage n(QSize(qMax<LONG>(1, cx), qMax<LONG>(1, cy)), QImage::Format_RGB32);
  n.fill(Qt::black);
  if (!h->image.isNull()) {
    QPainter p(&n);
    p.drawImage(0, 0, h->image);
  }
  h->image = n;
  h->imageExplicit = true;
  h->drawCount++;
}

void os_SurfaceSize(HWND h, LONG* cx, LONG* cy) {
  LONG a = 0, b = 0;
  if (Alive(h)) {
    ImageGuard g(h);
    a = h->image.width();
    b = h->image.height();
  }
  if (cx) *cx = a;
  if (cy) *cy = b;
}

void os_SurfaceFill(HWND h, LONG x, LONG y, LONG cx, LONG cy, ULONG rgb) {
  if (!Alive(h)) return;
  QRect r;
  {
    ImageGuard g(h);
    r = Clip(h, x, y, cx, cy);
    if (r.isEmpty()) return;
    h->drawCount++;
    QRgb v = 0xFF000000u | (rgb & 0xFFFFFF);
    uchar* bits = h->image.bits();
    const qsizetype bpl = h->image.bytesPerLine();
    for (int yy = r.top(); yy <= r.bottom(); yy++) {
      QRgb* line = reinterpret_cast<QRgb*>(bits + (qsizetype)yy * bpl);
      std::fill(line + r.left(), line + r.right() + 1, v);
    }
  }
  Dirty(h, r);
}

void os_SurfaceInvert(HWND h, LONG x, LONG y, LONG cx, LONG cy) {
  if (!Alive(h)) return;
  QRect r;
  {
    ImageGuard g(h);
    r = Clip(h, x, y, cx, cy);
    if (r.isEmpty()) return;
    h->drawCount++;
    for (int yy = r.top(); yy <= r.bottom(); yy++) {
      QRgb* line = reinterpret_cast<QRgb*>(h->image.scanLine(yy));
      for (int xx = r.left(); xx <= r.right(); xx++) line[xx] ^= 0x00FFFFFFu;
    }
  }
  Dirty(h, r);
}

void os_SurfaceCopy(HWND h, LONG xs, LONG ys, LONG cx, LONG cy, LONG xd, LONG yd) {
  if (!Alive(h)) return;
  QRect dst;
  {
    ImageGuard g(h);
    // Clip source and destination together so that the copied pixels keep their offsets.
    QRect src = Clip(h, xs, ys, cx, cy);
    if (src.isEmpty()) return;
    int dx = (int)(xd - xs), dy = (int)(yd - ys);
    dst = src.translated(dx, dy).intersected(h->image.rect());
    if (dst.isEmpty()) return;
    h->drawCount++;
    src = dst.translated(-dx, -dy);
    int bytes = dst.width() * 4;
    const qsizetype bpl = h->image.bytesPerLine();
    uchar* bits = h->image.bits(); // detaches once, not per row
    uchar* to = bits + (qsizetype)dst.top() * bpl + dst.left() * 4;
    const uchar* from = bits + (qsizetype)src.top() * bpl + src.left() * 4;
    if (dx == 0 && dst.width() == h->image.width() && bpl == (qsizetype)bytes) {
      // whole rows of the image lie back to back: one move
      memmove(to, from, (size_t)dst.height() * (size_t)bpl);
    } else if (dy > 0) {
      // Overlapping regions: walk the rows in the direction that never reads a written row.
      for (int i = dst.height() - 1; i >= 0; i--) memmove(to + i * bpl, from + i * bpl, (size_t)bytes);
    } else {
      for (int i = 0; i < dst.height(); i++) memmove(to + i * bpl, from + i * bpl, (size_t)bytes);
    }
  }
  Dirty(h, dst);
}

namespace {
// Bounds the cache by bytes: a screen full of changing colours must not grow memory without
// end, and 16 foregrounds on 8 backgrounds over the printable characters must still fit.
constexpr size_t kGlyphCacheBytes = 32u << 20;

// Line and block characters are drawn as rectangles so that they join across cells whatever
// the font. Arms of U+2500..U+257F (vio_unicode::kBoxArms): left, right, up, down; 0 none,
// 1 light, 2 double, 3 heavy. Block elements U+2580..U+259F are filled parts of the cell.
uint8_t BoxArms(char32_t u) { return u >= 0x2500 && u < 0x2580 ? vio_unicode::kBoxArms[u - 0x2500] : 0; }

bool IsDrawn(char32_t u) { return (u >= 0x2580 && u <= 0x259F) || BoxArms(u) != 0; }

void DrawBox(QImage& tile, LONG w, LONG h, char32_t u, ULONG fg) {
  const LONG x = 0, y = 0;
  const QRgb v = 0xFF000000u | (fg & 0xFFFFFF);
  auto fill = [&](LONG fx, LONG fy, LONG fw, LONG fh) {
    QRect r = QRect((int)fx, (int)fy, (int)fw, (int)fh).intersected(tile.rect());
    for (int yy = r.top(); yy <= r.bottom(); yy++) {
      QRgb* line = reinterpret_cast<QRgb*>(tile.scanLine(yy));
      std::fill(line + r.left(), line + r.right() + 1, v);
    }
  };
  LONG t = w >= 12 ? 2 : 1;         // stroke
  LONG T = t * 2;                   // heavy stroke
  LONG g = w >= 10 ? 2 : 1;         // half gap between the strokes of a double line
  LONG cx = x + (w - t) / 2, cy = y + (h - t) / 2;
  LONG cX = x + (w - T) / 2, cY = y + (h - T) / 2; // where a heavy stroke starts
  if (uint8_t arms = BoxArms(u)) {
    // Single arms run from the edge to the centre; the two strokes of a double arm stop where
    // they meet the strokes of the arm they turn into, so corners and tees stay open inside.
    auto H = [&](LONG x0, LONG x1, LONG yy, LONG k) {
      if (x1 > x0) fill(x0, yy, x1 - x0, k);
    };
    auto V = [&](LONG y0, LONG y1, LONG xx, LONG k) {
      if (y1 > y0) fill(xx, y0, k, y1 - y0);
    };
    uint8_t L = arms & 3, R = (arms >> 2) & 3, U = (arms >> 4) & 3, D = (arms >> 6) & 3;
    bool hd = L == 2 || R == 2, vd = U == 2 || D == 2;
    bool hh = L == 3 || R == 3, vh = U == 3 || D == 3;
    // a light or heavy arm reaches across the widest stroke it meets
    LONG vEnd = vd ? cx + g + t : vh ? cX + T : cx + t; // right edge of the vertical strokes
    LONG vBeg = vd ? cx - g : vh ? cX : cx;             // their left edge
    LONG hEnd = hd ? cy + g + t : hh ? cY + T : cy + t;
    LONG hBeg = hd ? cy - g : hh ? cY : cy;
    if (L == 1) H(x, vEnd, cy, t);
    if (L == 3) H(x, vEnd, cY, T);
    if (L == 2) {
      H(x, (U == 2 ? cx - g : D == 2 ? cx + g : cx) + t, cy - g, t);
      H(x, (D == 2 ? cx - g : U == 2 ? cx + g : cx) + t, cy + g, t);
    }
    if (R == 1) H(vBeg, x + w, cy, t);
    if (R == 3) H(vBeg, x + w, cY, T);
    if (R == 2) {
      H(U == 2 ? cx + g : D == 2 ? cx - g : cx, x + w, cy - g, t);
      H(D == 2 ? cx + g : U == 2 ? cx - g : cx, x + w, cy + g, t);
    }
    if (U == 1) V(y, hEnd, cx, t);
    if (U == 3) V(y, hEnd, cX, T);
    if (U == 2) {
      V(y, (L == 2 ? cy - g : R == 2 ? cy + g : cy) + t, cx - g, t);
      V(y, (R == 2 ? cy - g : L == 2 ? cy + g : cy) + t, cx + g, t);
    }
    if (D == 1) V(hBeg, y + h, cx, t);
    if (D == 3) V(hBeg, y + h, cX, T);
    if (D == 2) {
      V(L == 2 ? cy + g : R == 2 ? cy - g : cy, y + h, cx - g, t);
      V(R == 2 ? cy + g : L == 2 ? cy - g : cy, y + h, cx + g, t);
    }
    return;
  }
  LONG hw = w / 2, hh = h / 2;
  auto quad = [&](int q) { // 1 upper left, 2 upper right, 4 lower left, 8 lower right
    if (q & 1) fill(x, y, hw, hh);
    if (q & 2) fill(x + hw, y, w - hw, hh);
    if (q & 4) fill(x, y + hh, hw, h - hh);
    if (q & 8) fill(x + hw, y + hh, w - hw, h - hh);
  };
  if (u >= 0x2581 && u <= 0x2587) { // lower eighths, meeting the upper ones without a gap
    LONG k = h - h * (LONG)(0x2588 - u) / 8;
    fill(x, y + h - k, w, k);
    return;
  }
  if (u >= 0x2589 && u <= 0x258F) { // left eighths, seven down to one
    LONG k = w * (LONG)(0x2590 - u) / 8;
    fill(x, y, std::max<LONG>(k, 1), h);
    return;
  }
  switch (u) {
  case 0x2580: fill(x, y, w, h / 2); break;
  case 0x2588: fill(x, y, w, h); break;
  case 0x2590: fill(x + w / 2, y, w - w / 2, h); break;
  case 0x2594: fill(x, y, w, std::max<LONG>(h / 8, 1)); break;
  case 0x2595: fill(x + w - std::max<LONG>(w / 8, 1), y, std::max<LONG>(w / 8, 1), h); break;
  case 0x2596: quad(4); break;
  case 0x2597: quad(8); break;
  case 0x2598: quad(1); break;
  case 0x2599: quad(1 | 4 | 8); break;
  case 0x259A: quad(1 | 8); break;
  case 0x259B: quad(1 | 2 | 4); break;
  case 0x259C: quad(1 | 2 | 8); break;
  case 0x259D: quad(2); break;
  case 0x259E: quad(2 | 4); break;
  case 0x259F: quad(2 | 4 | 8); break;
  default: { // shades 0x2591..0x2593: one pixel in four, two, three
    int level = (int)(u - 0x2590);
    for (LONG py = 0; py < h; py++)
      for (LONG px = 0; px < w; px++) {
        bool on = level == 1 ? ((px & 1) == 0 && ((py & 1) == 0)) : level == 2 ? ((px + py) & 1) == 0
                                                                             : !((px & 1) && (py & 1));
        if (on) fill(x + px, y + py, 1, 1);
      }
  }
  }
}

// The toolkit's product of a pixel's channels by a coverage of 0..255, rounded per channel.
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
  x &= 0xff00ff00;
  return x | t;
}

// A glyph's colour over its background by a coverage, as the toolkit blends text.
inline uint32_t Blend255(uint32_t fg, uint32_t a, uint32_t bg) { return ByteMul(fg, a) + ByteMul(bg, 255 - a); }

// An ASCII glyph in its colours through the painter kept open on the scratch cell (main
// thread only): beginning a painter costs more than drawing the glyph.
QImage DrawAscii(HFONT font, char32_t c, ULONG fg, ULONG bg) {
  const QSize size((int)font->cellWidth, (int)font->cellHeight);
  if (!font->scratchPainter) {
    font->scratch = QImage(size, QImage::Format_RGB32);
    font->scratchPainter = std::make_unique<QPainter>(&font->scratch);
    font->scratchPainter->setFont(font->font);
    font->scratchPainter->setClipRect(QRect(QPoint(0, 0), size));
  }
  QPainter& p = *font->scratchPainter;
  p.fillRect(QRect(QPoint(0, 0), size), Rgb(bg));
  p.setPen(Rgb(fg));
  p.drawText(0, (int)font->ascent, QString::fromUcs4(&c, 1));
  return font->scratch.copy();
}

// The coverage of an ASCII glyph (main thread), drawn white on black, cellWidth bytes a row;
// null when its channels differ (not a plain blend: the glyph keeps its tiles).
const uchar* Coverage(HFONT font, char32_t c) {
  const size_t cells = (size_t)font->cellWidth * (size_t)font->cellHeight;
  if (font->coverage.empty()) font->coverage.assign(cells * 128, 0);
  uchar* m = font->coverage.data() + cells * c;
  if (font->covered[c]) return font->covered[c] > 0 ? m : nullptr;
  font->covered[c] = -1;
  if (c != U' ' && c != 0) {
    const QImage t = DrawAscii(font, c, 0xFFFFFF, 0);
    for (int y = 0; y < (int)font->cellHeight; y++) {
      const QRgb* row = (const QRgb*)t.constScanLine(y);
      for (int x = 0; x < (int)font->cellWidth; x++) {
        QRgb v = row[x];
        if (qRed(v) != qGreen(v) || qGreen(v) != qBlue(v)) return nullptr; // kept as tiles
        m[(size_t)y * font->cellWidth + x] = (uchar)qRed(v);
      }
    }
  }
  font->covered[c] = 1;
  return m;
}

// Whether blending the coverage gives exactly what the toolkit draws, asked once a font on
// the main thread.
bool BlendUsable(HFONT font) {
  if (font->blendState != 0 || !osw_IsMain()) return font->blendState > 0;
  font->blendState = -1;
  static const ULONG pairs[][2] = {{0x123456, 0xFEDCBA}, {0xFF0000, 0x00FF00}, {0x808080, 0x101010},
                                   {0x000000, 0xFFFFFF}, {0xC0C0C0, 0x0000AA}, {0xFFFF55, 0x5555FF}};
  const int cw = (int)font->cellWidth, ch = (int)font->cellHeight;
  for (char32_t c : {U'A', U'g', U'@', U'W', U'%', U'j', U'~', U'e'}) {
    const uchar* m = Coverage(font, c);
    if (!m) return false;
    for (auto& pr : pairs) {
      const QImage t = DrawAscii(font, c, pr[0], pr[1]);
      const uint32_t f = 0xFF000000u | pr[0], b = 0xFF000000u | pr[1];
      for (int y = 0; y < ch; y++) {
        const QRgb* row = (const QRgb*)t.constScanLine(y);
        for (int x = 0; x < cw; x++)
          if (row[x] != Blend255(f, m[y * cw + x], b)) return false;
      }
    }
  }
  font->blendState = 1;
  return true;
}

const QImage& GlyphTile(HFONT font, char32_t ch, ULONG fg, ULONG bg) {
  os_glyphkey_ key{ch, fg & 0xFFFFFF, bg & 0xFFFFFF};
  auto it = font->glyphs.find(key);
  if (it != font->glyphs.end()) return it->second;
  size_t tileBytes = (size_t)font->cellWidth * (size_t)font->cellHeight * 4;
  if (font->glyphs.size() >= std::max<size_t>(256, kGlyphCacheBytes / tileBytes)) {
    font->ClearAscii();
    font->boxes.clear();
    font->glyphs.clear();
  }
  const bool wide = (ch & OS_TEXT_WIDE) != 0;
  const char32_t c = ch & ~OS_TEXT_WIDE;
  const int tw = (int)font->cellWidth * (wide ? 2 : 1), th = (int)font->cellHeight;
  QImage tile;
  if (c < 128 && c != U' ' && c != 0 && !wide && osw_IsMain()) {
    // ASCII on the main thread: blended from the glyph's coverage where that is what the
    // toolkit would draw, else through the painter kept open on the scratch cell
    const uchar* m = font->blendState > 0 ? Coverage(font, c) : nullptr;
    if (m) {
      tile = QImage(QSize(tw, th), QImage::Format_RGB32);
      const uint32_t f = 0xFF000000u | (fg & 0xFFFFFF), b = 0xFF000000u | (bg & 0xFFFFFF);
      for (int y = 0; y < th; y++) {
        uint32_t* row = (uint32_t*)tile.scanLine(y);
        for (int x = 0; x < tw; x++) row[x] = Blend255(f, m[y * tw + x], b);
      }
    } else {
      tile = DrawAscii(font, c, fg, bg);
    }
    return font->glyphs.emplace(key, std::move(tile)).first->second;
  }
  tile = QImage(QSize(tw, th), QImage::Format_RGB32);
  tile.fill(Rgb(bg));
  if (!wide && IsDrawn(c)) {
    DrawBox(tile, tw, th, c, fg);
  } else if (c != U' ' && c != 0) {
    QPainter p(&tile);
    p.setFont(font->font);
    p.setPen(Rgb(fg));
    QString text = QString::fromUcs4(&c, 1);
    if (c < 128) {
      p.drawText(0, (int)font->ascent, text);
    } else {
      // A glyph of another font (the fallback fontconfig found) may be wider or taller than
      // the cells: it is scaled down to fit them and centred in them.
      QRectF box = QFontMetricsF(font->font).boundingRect(text);
      qreal adv = QFontMetricsF(font->font).horizontalAdvance(text);
      qreal w = std::max(adv, box.right()), h = box.height();
      qreal k = 1.0;
      if (w > tw) k = tw / w;
      if (h * k > th * 1.1) k = th / h;
      p.setRenderHint(QPainter::SmoothPixmapTransform, k < 1.0);
      qreal x0 = (tw - w * k) / 2;
      if (k < 1.0) {
        p.translate(x0, (th - h * k) / 2 - box.top() * k); // the scaled box centred
        p.scale(k, k);
        p.drawText(QPointF(0, 0), text);
      } else {
        p.drawText(QPointF(wide ? x0 : 0, (qreal)font->ascent), text);
      }
    }
  }
  return font->glyphs.emplace(key, std::move(tile)).first->second;
}

} // namespace

void os_SurfaceText(HWND h, HFONT font, LONG x, LONG y, const char32_t* text, size_t n, ULONG fg,
                    ULONG bg) {
  if (!Alive(h) || !font || !text || n == 0) return;
  if (font->cellWidth <= 0 || font->cellHeight <= 0) return;
  // a double-width character at the end covers one cell more
  const LONG extra = (text[n - 1] & OS_TEXT_WIDE) ? 1 : 0;
  QRect cells((int)x, (int)y, (int)(font->cellWidth * ((LONG)n + extra)), (int)font->cellHeight);
  QRect r;
  {
    ImageGuard g(h);
    r = cells.intersected(h->image.rect());
    if (r.isEmpty()) return;
    h->drawCount++;
    // Each character is its own cell of the grid: the cached tiles are copied row by row,
    // clipped to the image.
    std::lock_guard<std::mutex> gl(font->glyphLock);
    const int cw = (int)font->cellWidth;
    const size_t skip = (size_t)std::max(0, (r.left() - (int)x) / cw);
    uchar* bits = h->image.bits(); // detaches once, not per row
    const qsizetype bpl = h->image.bytesPerLine();
    const int rows = r.height(), ty0 = r.top() - (int)y;
    std::array<const uchar*, 128>* page = nullptr;
    std::array<const uchar*, 256>* boxPage = nullptr;
    const qsizetype sbpl = (qsizetype)cw * 4; // a tile's rows (RGB32) are packed
    const QImage* wideTile = nullptr;          // the double-width tile the last entry drew
    const uint64_t pair = ((uint64_t)(fg & 0xFFFFFF) << 24) | (bg & 0xFFFFFF);
    uchar* rowTop = bits + (qsizetype)r.top() * bpl;
    // a new tile may empty the cache to make room: the pages go with it
    auto tileOf = [&](char32_t ch) -> const QImage& {
      size_t before = font->glyphs.size();
      const QImage& t = GlyphTile(font, ch, fg, bg);
      if (font->glyphs.size() < before) page = nullptr, boxPage = nullptr;
      return t;
    };
    // colours met for the first time: their ASCII glyphs are blended, not kept as tiles
    const bool blend = osw_IsMain() && !font->PageKnown(pair) && font->FirstSight(pair) && BlendUsable(font);
    const uint32_t fgPixel = 0xFF000000u | (fg & 0xFFFFFF), bgPixel = 0xFF000000u | (bg & 0xFFFFFF);
    for (size_t i = skip > 0 ? skip - 1 : 0; i < n + (size_t)extra; i++) {
      int cx0 = (int)x + (int)i * cw;
      if (cx0 > r.right()) break;
      int left = std::max(cx0, r.left()), right = std::min(cx0 + cw - 1, r.right());
      const char32_t c = i < n ? text[i] : OS_TEXT_RIGHT;
      if (c & OS_TEXT_WIDE) wideTile = &tileOf(c);
      if (right < left) continue;
      const uchar* tile;
      qsizetype tbpl = sbpl;
      if (c == OS_TEXT_RIGHT || (c & OS_TEXT_WIDE)) {
        const QImage* t = wideTile;
        if (c == OS_TEXT_RIGHT) wideTile = nullptr; // one right half per wide tile
        if (!t) {
          tile = tileOf(U' ').constBits();
        } else {
          tile = t->constBits() + (c == OS_TEXT_RIGHT ? sbpl : 0);
          tbpl = sbpl * 2;
        }
      } else if (c < 128 && blend) {
        const uchar* m = Coverage(font, c);
        if (m) {
          m += (size_t)ty0 * cw + (size_t)(left - cx0);
          uchar* dst = rowTop + left * 4;
          const int px = right - left + 1;
          for (int k = 0; k < rows; k++, dst += bpl, m += cw) {
            uint32_t* d = (uint32_t*)dst;
            for (int j = 0; j < px; j++) {
              const uint32_t a = m[j];
              d[j] = a == 0 ? bgPixel : a == 255 ? fgPixel : Blend255(fgPixel, a, bgPixel);
            }
          }
          wideTile = nullptr;
          continue;
        }
        tile = tileOf(c).constBits();
      } else if (c < 128) {
        if (!page) {
          page = font->Page(pair);
        }
        if (!(*page)[c]) {
          const uchar* t = tileOf(c).constBits();
          // the cache was emptied to make room: the page went with it
          if (!page) page = font->Page(pair);
          (*page)[c] = t;
        }
        tile = (*page)[c];
      } else if (c >= 0x2500 && c < 0x2600) {
        if (!boxPage) {
          if (font->boxes.size() >= 4096) font->boxes.clear();
          boxPage = &font->boxes[pair];
        }
        if (!(*boxPage)[c - 0x2500]) {
          const uchar* t = tileOf(c).constBits();
          if (!boxPage) boxPage = &font->boxes[pair];
          (*boxPage)[c - 0x2500] = t;
        }
        tile = (*boxPage)[c - 0x2500];
      } else {
        tile = tileOf(c).constBits();
      }
      if (!(c & OS_TEXT_WIDE) && c != OS_TEXT_RIGHT) wideTile = nullptr;
      const uchar* src = tile + (qsizetype)ty0 * tbpl + (left - cx0) * 4;
      const int px = right - left + 1;
      uchar* dst = rowTop + left * 4;
      if (px == 8) { // the common cell width: two 16-byte moves a row
        for (int k = 0; k < rows; k++, dst += bpl, src += tbpl) std::memcpy(dst, src, 32);
      } else {
        for (int k = 0; k < rows; k++, dst += bpl, src += tbpl) std::memcpy(dst, src, (size_t)px * 4);
      }
    }
  }
  Dirty(h, r);
}

void os_SurfaceLine(HWND h, LONG x1, LONG y1, LONG x2, LONG y2, ULONG rgb) {
  if (!Alive(h)) return;
  QRect r;
  {
    ImageGuard g(h);
    h->drawCount++;
    QPainter p(&h->image);
    p.setPen(Rgb(rgb));
    p.drawLine((int)x1, (int)y1, (int)x2, (int)y2);
    r = QRect(QPoint((int)qMin(x1, x2), (int)qMin(y1, y2)), QPoint((int)qMax(x1, x2), (int)qMax(y1, y2)))
            .intersected(h->image.rect());
  }
  Dirty(h, r);
}

void os_SurfaceBatch(HWND h, bool begin) {
  if (begin) {
    if (h && batch.h == h) {
      batch.depth++;
      return;
    }
    if (batch.h || !osw_Alive(h)) {
      batch.other++;
      return;
    }
    h->imageLock.lock();
    batch.h = h;
    batch.depth = 1;
    batch.dirty = QRect();
    return;
  }
  if (!batch.h || batch.h != h) {
    if (batch.other > 0) batch.other--;
    return;
  }
  if (--batch.depth > 0) return;
  QRect r = batch.dirty;
  batch.h = nullptr;
  h->imageLock.unlock();
  Schedule(h, r);
}

void os_SurfaceBeforeRead(HWND h, void (*flush)(HWND)) {
  if (Alive(h)) h->beforeRead = flush;
}

static void BeforeRead(HWND h) {
  if (auto f = h->beforeRead.load()) f(h);
}

ULONG os_SurfacePixel(HWND h, LONG x, LONG y) {
  if (!Alive(h)) return 0;
  BeforeRead(h);
  ImageGuard g(h);
  if (!h->image.rect().contains((int)x, (int)y)) return 0;
  return (ULONG)(h->image.pixel((int)x, (int)y) & 0xFFFFFF);
}

bool os_SurfaceSave(HWND h, const char* pngPath) {
  if (!Alive(h) || !pngPath) return false;
  BeforeRead(h);
  ImageGuard g(h);
  return h->image.save(QString::fromLocal8Bit(pngPath), "PNG");
}

unsigned long long os_SurfaceStamp(HWND h) {
  if (!Alive(h)) return 0;
  ImageGuard g(h);
  return h->drawCount;
}

void os_SurfaceUpdate(HWND h, LONG x, LONG y, LONG cx, LONG cy) {
  if (!Alive(h)) return;
  Schedule(h, QRect((int)x, (int)y, (int)cx, (int)cy));
}

// ---- fonts -------------------------------------------------------------------------------
HFONT os_FontCreate(const char* face, LONG height, LONG width, ULONG flags) {
  if (!qApp) return nullptr;
  HFONT f = new os_font_;
  QString family = face && *face ? osw_QString(face) : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  f->font = QFont(family);
  // characters the face lacks come from fontconfig's fallbacks; emoji in colour before any
  // monochrome face that happens to have them
  f->font.setFamilies({family, QStringLiteral("Noto Color Emoji")});
  f->font.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
  f->font.setFixedPitch(true);
  f->font.setKerning(false);
  f->font.setPixelSize(height > 0 ? (int)height : 16);
  f->font.setBold(flags & OS_FONT_BOLD);
  f->font.setItalic(flags & OS_FONT_ITALIC);
  f->font.setUnderline(flags & OS_FONT_UNDERLINE);
  f->font.setHintingPreference(QFont::PreferFullHinting);
  QFontMetrics m(f->font);
  LONG adv = m.horizontalAdvance(QLatin1Char('M'));
  f->cellWidth = width > 0 ? width : qMax<LONG>(1, adv);
  f->cellHeight = height > 0 ? qMax<LONG>(height, m.height()) : m.height();
  f->ascent = m.ascent() + (f->cellHeight - m.height()) / 2;
  f->uniform = QFontInfo(f->font).fixedPitch() && adv == f->cellWidth &&
               m.horizontalAdvance(QLatin1Char('i')) == adv && m.horizontalAdvance(QLatin1Char('W')) == adv;
  return f;
}

void os_FontDestroy(HFONT font) { delete font; }

void os_FontMetrics(HFONT font, LONG* cellWidth, LONG* cellHeight, LONG* ascent) {
  if (cellWidth) *cellWidth = font ? font->cellWidth : 0;
  if (cellHeight) *cellHeight = font ? font->cellHeight : 0;
  if (ascent) *ascent = font ? font->ascent : 0;
}
