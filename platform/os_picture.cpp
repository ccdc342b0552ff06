// Pictures, label fonts, tooltips and raw resources for the bars of the main window.
#include "platform/os_picture.h"
#include "platform/os_gui_p.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstring>
#include <map>
#include <strings.h>

// Paints pictures and labels into a window's backing image, and serves tooltips, resource files
// and snapshots. A draw call clips its rectangle to the image, paints under the window's
// imageLock, and then has Schedule ask the canvas to repaint just that part. Pictures come from a
// cache shared by the callers, while a label font is a heap record that os_LabelFontCreate fills
// with measured sizes and os_LabelFontDestroy frees. Widget work goes through osw_OnMain and
// checks there that the window is still alive.
struct os_labelfont_ {
  QFont font;
  LONG height = 13, average = 6;
};

namespace {
std::mutex g_picLock;
std::map<ULONG, QImage> g_pictures; // loaded once, kept until the end

// The returned pointer outlives the lock because std::map doesn't move its nodes on insertion and
// entries are not erased. A failed load is stored as a null image, so a missing id is tried only
// once.
const QImage* Picture(ULONG id) {
  std::lock_guard<std::mutex> g(g_picLock);
  auto it = g_pictures.find(id);
  if (it != g_pictures.end()) return it->second.isNull() ? nullptr : &it->second;
  QImage img(QStringLiteral(":/tev/bitmaps/%1.png").arg(id));
  // Greyed reads scan lines as 32-bit QRgb values, so palette and 8-bit pictures must be converted
  // first.
  if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32);
  QImage& slot = g_pictures[id];
  slot = img;
  return slot.isNull() ? nullptr : &slot;
}

// Disabled look: grey levels pulled towards the face colour, so the shape stays readable.
QImage Greyed(const QImage& src) {
  QImage out = src.copy();
  for (int y = 0; y < out.height(); y++) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); x++) {
      QRgb p = line[x];
      int g = qGray(p);
      // Maps grey 0..255 to 128..255: black becomes 128, 100 becomes 178 and white stays 255 (128
      // + 127).
      g = 128 + g / 2;
      line[x] = qRgba(g, g, g, qAlpha(p));
    }
  }
  return out;
}

void Schedule(HWND h, const QRect& r) {
  if (r.isEmpty()) return;
  osw_OnMain([h, r] {
    if (osw_Alive(h) && h->canvas) h->canvas->update(r);
  }, true);
}
} // namespace

bool os_PictureExists(ULONG id) { return qApp && Picture(id) != nullptr; }

bool os_SurfacePicture(HWND h, ULONG id, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
  if (!qApp || !osw_Alive(h)) return false;
  const QImage* pic = Picture(id);
  if (!pic) return false;
  QImage img = (pic->width() == cx && pic->height() == cy)
                   ? *pic
                   : pic->scaled((int)cx, (int)cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (flags & OS_PIC_GREY) img = Greyed(img);
  QRect r;
  {
    std::lock_guard<std::mutex> g(h->imageLock);
    r = QRect((int)x, (int)y, (int)cx, (int)cy).intersected(h->image.rect());
    // A picture wholly outside the image has nothing to draw, which still counts as success.
    if (r.isEmpty()) return true;
    h->drawCount++;
    QPainter p(&h->image);
    p.drawImage((int)x, (int)y, img);
  }
  // Called after the guard's scope has ended, so this thread no longer holds imageLock when it
  // turns to the main thread.
  Schedule(h, r);
  return true;
}

HLABELFONT os_LabelFontCreate(const char* description) {
  if (!qApp) return nullptr;
  std::string d = description ? description : "";
  int points = 8;
  std::string face = d;
  size_t dot = d.find('.');
  // "8.Helv" gives 8 points and the face "Helv"; without a leading digit the whole string is the
  // face.
  if (dot != std::string::npos && dot > 0 && isdigit((unsigned char)d[0])) {
    points = atoi(d.c_str());
    face = d.substr(dot + 1);
  }
  // Sizes outside 4 to 72 fall back to 8 points, which the conversion below rounds to 11 pixels:
  // (8 * 96 + 36) / 72 = 804 / 72.
  if (points < 4 || points > 72) points = 8;
  HLABELFONT f = new os_labelfont_;
  if (face.empty() || strcasecmp(face.c_str(), "Helv") == 0 || strcasecmp(face.c_str(), "Helvetica") == 0) {
    f->font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f->font.setFamily(QStringLiteral("Sans Serif"));
    f->font.setStyleHint(QFont::SansSerif);
  } else {
    f->font = QFont(osw_QString(face.c_str()));
  }
  // Pixel size from points at 96 dots per inch, so offscreen and screen runs measure alike.
  f->font.setPixelSize(qMax(6, (points * 96 + 36) / 72));
  QFontMetrics m(f->font);
  f->height = m.height();
  f->average = qMax(1, m.averageCharWidth());
  return f;
}

void os_LabelFontDestroy(HLABELFONT font) { delete font; }

void os_LabelFontMetrics(HLABELFONT font, LONG* height, LONG* averageWidth) {
  if (height) *height = font ? font->height : 0;
  if (averageWidth) *averageWidth = font ? font->average : 0;
}

LONG os_LabelTextWidth(HLABELFONT font, const char* utf8) {
  if (!font || !utf8) return 0;
  return QFontMetrics(font->font).horizontalAdvance(osw_QString(utf8));
}

void os_SurfaceLabel(HWND h, HLABELFONT font, LONG x, LONG y, LONG cx, LONG cy, const char* utf8,
                     ULONG rgb, ULONG flags) {
  if (!font || !utf8 || !*utf8 || !osw_Alive(h)) return;
  QRect box((int)x, (int)y, (int)cx, (int)cy), r;
  {
    std::lock_guard<std::mutex> g(h->imageLock);
    r = box.intersected(h->image.rect());
    if (r.isEmpty()) return;
    h->drawCount++;
    QPainter p(&h->image);
    // Only the visible part is painted, but the text is laid out in the full box, so a partly
    // hidden label keeps its position.
    p.setClipRect(r);
    p.setFont(font->font);
    p.setPen(QColor::fromRgb((QRgb)(0xFF000000u | (rgb & 0xFFFFFF))));
    int align = Qt::AlignVCenter | ((flags & OS_LABEL_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
    p.drawText(box, align | Qt::TextSingleLine, osw_QString(utf8));
  }
  Schedule(h, r);
}

void os_SetToolTip(HWND h, const char* text) {
  if (!osw_Alive(h)) return;
  QString t = osw_QString(text ? text : "");
  osw_OnMain([h, t] {
    if (osw_Alive(h) && h->canvas) h->canvas->setToolTip(t);
  });
}

STRING os_QueryToolTip(HWND h) {
  STRING r;
  if (!osw_Alive(h)) return r;
  // The lambda fills the local r by reference, so this relies on osw_OnMain returning only after
  // it has run.
  osw_OnMain([&] {
    if (osw_Alive(h) && h->canvas) r = osw_Utf8(h->canvas->toolTip());
  });
  return r;
}

bool os_ReadResource(const char* name, std::string& out) {
  out.clear();
  if (!name) return false;
  QFile f(QStringLiteral(":/tev/") + QString::fromUtf8(name));
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray b = f.readAll();
  out.assign(b.constData(), (size_t)b.size());
  return true;
}

bool os_WindowSnapshot(HWND h, const char* pngPath) {
  if (!osw_Alive(h) || !pngPath) return false;
  bool ok = false;
  osw_OnMain([&] {
    QWidget* w = h->outer ? h->outer : h->canvas;
    if (osw_Alive(h) && w) ok = w->grab().save(QString::fromLocal8Bit(pngPath), "PNG");
  });
  return ok;
}
