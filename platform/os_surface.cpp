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

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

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

const QImage& GlyphTile(HFONT font, char32_t ch, ULONG fg, ULONG bg) {
  os_glyphkey_ key{ch, fg & 0xFFFFFF, bg & 0xFFFFFF};
  auto it = font->glyphs.find(key);
  if (it != font->glyphs.end()) return it->second;
  size_t tileBytes = (size_t)font->cellWidth * (size_t)font->cellHeight * 4;
  if (font->glyphs.size() >= std::max<size_t>(256, kGlyphCacheBytes / tileBytes)) {
    font->ClearAscii();
    font->glyphs.clear();
  }
  const QSize size((int)font->cellWidth, (int)font->cellHeight);
  QImage tile;
  if (ch == U' ' || ch == 0) {
    tile = QImage(size, QImage::Format_RGB32);
    tile.fill(Rgb(bg));
  } else if (osw_IsMain()) {
    if (!font->scratchPainter) {
      font->scratch = QImage(size, QImage::Format_RGB32);
      font->scratchPainter = std::make_unique<QPainter>(&font->scratch);
      font->scratchPainter->setFont(font->font);
      font->scratchPainter->setClipRect(QRect(QPoint(0, 0), size));
    }
    QPainter& p = *font->scratchPainter;
    p.fillRect(QRect(QPoint(0, 0), size), Rgb(bg));
    p.setPen(Rgb(fg));
    p.drawText(0, (int)font->ascent, QString::fromUcs4(&ch, 1));
    tile = font->scratch.copy();
  } else {
    tile = QImage(size, QImage::Format_RGB32);
    tile.fill(Rgb(bg));
    QPainter p(&tile);
    p.setFont(font->font);
    p.setPen(Rgb(fg));
    p.drawText(0, (int)font->ascent, QString::fromUcs4(&ch, 1));
  }
  return font->glyphs.emplace(key, std::move(tile)).first->second;
}
} // namespace

void os_SurfaceText(HWND h, HFONT font, LONG x, LONG y, const char32_t* text, size_t n, ULONG fg,
                    ULONG bg) {
  if (!Alive(h) || !font || !text || n == 0) return;
  if (font->cellWidth <= 0 || font->cellHeight <= 0) return;
  QRect cells((int)x, (int)y, (int)(font->cellWidth * (LONG)n), (int)font->cellHeight);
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
    const qsizetype sbpl = (qsizetype)cw * 4; // a tile's rows (RGB32) are packed
    const uint64_t pair = ((uint64_t)(fg & 0xFFFFFF) << 24) | (bg & 0xFFFFFF);
    uchar* rowTop = bits + (qsizetype)r.top() * bpl;
    for (size_t i = skip; i < n; i++) {
      int cx0 = (int)x + (int)i * cw;
      if (cx0 > r.right()) break;
      int left = std::max(cx0, r.left()), right = std::min(cx0 + cw - 1, r.right());
      if (right < left) continue;
      const char32_t c = text[i];
      const uchar* tile;
      if (c < 128) {
        if (!page) {
          page = font->Page(pair);
        }
        if (!(*page)[c]) {
          size_t before = font->glyphs.size();
          const uchar* t = GlyphTile(font, c, fg, bg).constBits();
          // the cache was emptied to make room: the page went with it
          if (font->glyphs.size() < before) page = font->Page(pair);
          (*page)[c] = t;
        }
        tile = (*page)[c];
      } else {
        tile = GlyphTile(font, c, fg, bg).constBits();
        page = nullptr; // may have been emptied with the cache
      }
      const uchar* src = tile + (qsizetype)ty0 * sbpl + (left - cx0) * 4;
      const int px = right - left + 1;
      uchar* dst = rowTop + left * 4;
      if (px == 8) { // the common cell width: two 16-byte moves a row
        for (int k = 0; k < rows; k++, dst += bpl, src += sbpl) std::memcpy(dst, src, 32);
      } else {
        for (int k = 0; k < rows; k++, dst += bpl, src += sbpl) std::memcpy(dst, src, (size_t)px * 4);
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
