// tapview: the picture preview. The transfer file access reports each file event through
// tap_Event (tev/tapview.h); while a picture is being written the bytes are kept, and the
// window shows the picture as far as it has arrived (the part still missing is grey). The
// window belongs to the main thread, where every event arrives.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include <cstring>
#include <strings.h>

#include "tev/tapview.h"

namespace {
struct VIEW {
  QLabel* window = nullptr;
  QByteArray data;          // the picture's bytes as written so far
  qint64 pos = 0;           // where the next write goes
  bool active = false;      // a picture is open for writing
  QString name;
  QImage shown;
  QElapsedTimer lastDecode;
  int decodes = 0;
};
VIEW v;

bool IsPicture(const char* name) {
  const char* dot = strrchr(name, '.');
  if (!dot || strchr(dot, '/')) return false;
  for (const char* e : {"gif", "jpg", "jpeg", "png"})
    if (!strcasecmp(dot + 1, e)) return true;
  return false;
}

// Reads what there is. A cut-off picture still gives its first rows: the reader fills an image
// of the right size and format that was grey before, so the rows it never reached stay grey.
QImage Decode(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer b(&copy);
  b.open(QIODevice::ReadOnly);
  QImageReader r(&b);
  QImage out;
  if (r.read(&out)) return out;
  if (out.isNull()) return QImage();
  QImage grey(out.size(), out.format());
  if (grey.format() == QImage::Format_Indexed8 || grey.format() == QImage::Format_Mono) grey = QImage(out.size(), QImage::Format_ARGB32);
  grey.fill(QColor(128, 128, 128));
  b.seek(0);
  QImageReader again(&b);
  again.read(&grey);
  return grey;
}

void Show(bool force) {
  if (!v.window) return;
  if (!force && v.lastDecode.isValid() && v.lastDecode.elapsed() < 100) return;
  v.lastDecode.start();
  QImage im = Decode(v.data);
  v.decodes++;
  if (im.isNull()) return; // not even the header yet
  v.shown = im;
  QPixmap pm = QPixmap::fromImage(im);
  QSize room(800, 600);
  if (QScreen* s = QGuiApplication::primaryScreen()) room = s->availableSize() * 3 / 4;
  if (pm.width() > room.width() || pm.height() > room.height()) pm = pm.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  v.window->setPixmap(pm);
  v.window->resize(pm.size());
  v.window->show();
}

void Open(const char* record, int64_t length) {
  if (!record || length < 2) return;
  std::string name(record, strnlen(record, (size_t)length));
  v.active = IsPicture(name.c_str());
  if (!v.active) return;
  v.data.clear();
  v.pos = 0;
  v.name = QString::fromLocal8Bit(name.c_str());
  v.lastDecode.invalidate();
  if (!v.window) {
    v.window = new QLabel();
    v.window->setAlignment(Qt::AlignCenter);
    v.window->setMinimumSize(64, 64);
  }
  const char* base = strrchr(name.c_str(), '/');
  v.window->setWindowTitle(QString::fromLocal8Bit(base ? base + 1 : name.c_str()));
}

void Write(const void* p, int64_t n) {
  if (!v.active || !p || n <= 0) return;
  if (v.pos + n > (int64_t)256 << 20) { // a preview, not a copy of any size
    v.active = false;
    return;
  }
  if (v.pos > v.data.size()) v.data.resize(v.pos, 0);
  qint64 end = v.pos + n;
  if (end > v.data.size()) v.data.resize(end);
  memcpy(v.data.data() + v.pos, p, (size_t)n);
  v.pos = end;
  Show(false);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int tap_Event(int code, int64_t length, const void* data) {
  switch (code) {
  case TAP_START: break;
  case TAP_STOP:
    delete v.window;
    v = VIEW();
    break;
  case TAP_OPENWRITE: Open((const char*)data, length); break;
  case TAP_OPENREAD: v.active = false; break;
  case TAP_WRITE: Write(data, length); break;
  case TAP_SEEK:
    if (v.active && length >= 0) v.pos = length;
    break;
  case TAP_CLOSE:
    if (v.active) Show(true);
    v.active = false;
    break;
  }
  return 0;
}

// Test access: the picture on show (its size, one pixel as 0xAARRGGBB) and a snapshot.
extern "C" __attribute__((visibility("default"))) int tapview_Query(int* width, int* height, int x, int y, unsigned* pixel) {
  if (v.shown.isNull()) return 0;
  if (width) *width = v.shown.width();
  if (height) *height = v.shown.height();
  if (pixel && x >= 0 && y >= 0 && x < v.shown.width() && y < v.shown.height()) *pixel = v.shown.pixel(x, y);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int tapview_Snapshot(const char* png) {
  if (!v.window || !png) return 0;
  return v.window->grab().save(QString::fromLocal8Bit(png), "PNG") ? 1 : 0;
}
