// Font families, bitmap sizes and font measurement for the fixed-pitch catalogue, through
// QFontDatabase (fontconfig underneath).
#include "platform/vplat.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace {

// ANSI pages by program number; 437 is the OEM set.
int fnt_Page(int charset) {
  switch (charset) {
  case 437: case 1250: case 1251: case 1280: return charset;
  default: return 850;
  }
}

QFontDatabase::WritingSystem fnt_System(int page) {
  switch (page) {
  case 1251: return QFontDatabase::Cyrillic;
  case 1280: return QFontDatabase::Greek;
  default: return QFontDatabase::Latin;
  }
}

// The upright regular style of a family: the lightest style that is neither italic nor oblique.
bool fnt_RegularStyle(const QString& family, QString* style, int* weight) {
  bool found = false;
  for (const QString& s : QFontDatabase::styles(family)) {
    if (QFontDatabase::italic(family, s) || s.contains("Italic", Qt::CaseInsensitive) ||
        s.contains("Oblique", Qt::CaseInsensitive))
      continue;
    int w = QFontDatabase::weight(family, s);
    if (!found || w < *weight) {
      *style = s;
      *weight = w;
      found = true;
    }
  }
  return found;
}

QFont fnt_Make(const char* face, int pixel, LONG weight) {
  QFont f(QString::fromUtf8(face));
  f.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
  f.setFixedPitch(true);
  f.setKerning(false);
  f.setPixelSize(pixel > 0 ? pixel : 1);
  f.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
  return f;
}

// Whether the chosen face has a glyph for every character of the page. Coverage does not
// depend on the size, so it is kept per face and page.
bool fnt_Covers(const QFont& font, const QString& chosen, int page) {
  static std::mutex lock;
  static std::map<std::pair<QString, int>, bool> cache;
  std::lock_guard<std::mutex> g(lock);
  auto key = std::make_pair(chosen + (font.bold() ? "*" : ""), page);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  bool ok = QFontDatabase::writingSystems(chosen).contains(fnt_System(page));
  QRawFont raw = QRawFont::fromFont(font);
  for (int c = 0x20; ok && c < 256; c++) {
    if (c == 0x7F) continue;
    char32_t u = os_CodePageToUnicode(page, (unsigned char)c);
    // bytes the page leaves undefined come back as themselves: C1 controls need no glyph
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xA0 || u == 0xAD) continue;
    if (!raw.supportsCharacter(u)) ok = false;
  }
  cache[key] = ok;
  return ok;
}

// What a face at a pixel size and weight measures, asked of the font database once: fitting
// the window tries every size of every fixed face several times over (the fonts installed
// do not change while the program runs).
struct FNTMEASURE {
  QString chosen;
  int width, height;
};
const FNTMEASURE& fnt_Measure(const char* face, int pixel, LONG weight) {
  static std::mutex lock;
  static std::map<std::tuple<std::string, int, bool>, FNTMEASURE> cache;
  std::lock_guard<std::mutex> g(lock);
  auto key = std::make_tuple(std::string(face), pixel, weight >= 700);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  QFont f = fnt_Make(face, pixel, weight);
  QFontMetrics m(f);
  FNTMEASURE v{QFontInfo(f).family(), m.horizontalAdvance(QLatin1Char('M')), m.height()};
  return cache.emplace(key, std::move(v)).first->second;
}

} // namespace

void os_FontFamilies(int charset, std::vector<OS_FONTFAMILY>& out) {
  out.clear();
  if (!qApp) return;
  for (const QString& family : QFontDatabase::families()) {
    if (charset != -1 && !QFontDatabase::writingSystems(family).contains(fnt_System(fnt_Page(charset))))
      continue;
    OS_FONTFAMILY f{};
    QByteArray name = family.toUtf8();
    if (name.size() >= (int)sizeof f.name) continue; // a face name the catalogue cannot hold
    memcpy(f.name, name.constData(), (size_t)name.size());
    f.scalable = QFontDatabase::isSmoothlyScalable(family);
    f.raster = !f.scalable;
    f.fixedPitch = QFontDatabase::isFixedPitch(family);
    QString style;
    int weight = 400;
    f.italic = !fnt_RegularStyle(family, &style, &weight);
    // bitmap faces call their regular style "Medium"
    if (weight == QFont::Medium && f.raster) weight = QFont::Normal;
    f.weight = weight;
    f.underline = false;
    out.push_back(f);
  }
}

void os_FontRasterSizes(const char* family, std::vector<OS_FONTSIZE>& out) {
  out.clear();
  if (!qApp || !family) return;
  QString fam = QString::fromUtf8(family), style;
  int weight = 400;
  fnt_RegularStyle(fam, &style, &weight);
  QList<int> points = QFontDatabase::pointSizes(fam, style);
  for (int p : QFontDatabase::smoothSizes(fam, style))
    if (!points.contains(p)) points.append(p);
  std::vector<int> pixels;
  for (int p : points) {
    QFont f = QFontDatabase::font(fam, style, p);
    int px = QFontInfo(f).pixelSize();
    bool seen = false;
    for (int q : pixels) seen |= q == px;
    if (px <= 0 || seen) continue;
    pixels.push_back(px);
    QFontMetrics m(f);
    out.push_back(OS_FONTSIZE{m.horizontalAdvance(QLatin1Char('M')), m.height()});
  }
}

LONG os_FontPixelSize(const char* face, LONG cellHeight, ULONG flags) {
  if (!qApp || cellHeight <= 0) return cellHeight > 0 ? cellHeight : 1;
  LONG weight = (flags & OS_FONT_BOLD) ? 700 : 400;
  int p = (int)cellHeight;
  // the cell (ascent + descent) is taller than the pixel size: step down until it fits
  while (p > 1 && fnt_Measure(face, p, weight).height > cellHeight) p--;
  return p;
}

bool os_FontProbe(const char* face, LONG height, LONG weight, int charset, OS_FONTPROBE* out) {
  if (!qApp || !face || !out || height <= 0) return false;
  *out = OS_FONTPROBE{};
  int pixel = (int)os_FontPixelSize(face, height, weight >= 700 ? (ULONG)OS_FONT_BOLD : 0u);
  const FNTMEASURE& m = fnt_Measure(face, pixel, weight);
  QByteArray name = m.chosen.toUtf8();
  snprintf(out->face, sizeof out->face, "%s", name.constData());
  out->width = m.width;
  out->height = m.height;
  int page = fnt_Page(charset);
  out->charset = (charset == -1 || fnt_Covers(fnt_Make(face, pixel, weight), m.chosen, page)) ? charset : 0;
  return true;
}
