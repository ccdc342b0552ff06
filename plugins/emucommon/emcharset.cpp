// Character set tables: DEC special graphics drawn with the box characters of code page 437,
// and the reverse of the 437 table for Unicode text.
#include "emcharset.h"

#include "tev/viounicode.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

static const char16_t kCp437High[128] = {
  0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
  0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
  0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
  0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
  0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
  0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
  0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
  0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
  0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Windows-1252 0x80..0x9F.
static const char16_t kCp1252Mid[32] = {
  0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
  0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

char32_t emc_Cp437ToUnicode(uint8_t c) { return c < 128 ? c : kCp437High[c - 128]; }

EMGLYPH emc_DecSpecial(int c) {
  // 0x5F..0x7E: blank, diamond, checkerboard, HT FF CR LF, degree, plus-minus, NL VT,
  // corners, crossing, scan lines 1..9, tees, vertical bar, <=, >=, pi, not-equal, pound, dot
  static const uint8_t map[32] = {
    ' ',  0x04, 0xB1, 0xF9, 0xF9, 0xF9, 0xF9, 0xF8, 0xF1, 0xF9, 0xF9, 0xD9, 0xBF, 0xDA, 0xC0, 0xC5,
    0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0xD8, 0x9C, 0xFA};
  if (c < 0x5F || c > 0x7E) return {(uint8_t)c, 0};
  return {map[c - 0x5F], 437};
}

EMGLYPH emc_Vt52Graphics(int c) {
  // _ blank, ` reserved, a solid block, b..e the numerators 1/ 3/ 5/ 7/, f degree, g plus-minus,
  // h right arrow, i ellipsis, j division, k down arrow, l..s bars at scan lines 0..7,
  // t..} subscript digits, ~ pilcrow
  static const EMGLYPH map[33] = {
    {'^', 0}, {' ', 0}, {' ', 0}, {0xDB, 437}, {'1', 0}, {'3', 0}, {'5', 0}, {'7', 0},
    {0xF8, 437}, {0xF1, 437}, {0x1A, 437}, {0x85, EMCP_WINDOWS}, {0xF6, 437}, {0x19, 437},
    {0xAF, EMCP_WINDOWS}, {0xAF, EMCP_WINDOWS}, {0xC4, 437}, {0xC4, 437}, {0xC4, 437},
    {0xC4, 437}, {'_', 0}, {'_', 0}, {'0', 0}, {'1', 0}, {'2', 0}, {'3', 0}, {'4', 0},
    {'5', 0}, {'6', 0}, {'7', 0}, {'8', 0}, {'9', 0}, {0x14, 437}};
  if (c < 0x5E || c > 0x7E) return {(uint8_t)c, 0};
  return map[c - 0x5E];
}

// Every character the code-page tables know lies below this; the rest are Unicode cells.
static constexpr char32_t kKnownEnd = EMC_PAGETABLE_END;

static EMGLYPH UnicodeGlyph(char32_t u) { return {(uint8_t)(u & 0xFF), vio_UnicodeCp(u)}; }

// A page's own character only where it is that character: look-alikes would change the text
// that readers of the cells get back.
static EMGLYPH FromUnicodeSearch(char32_t u, int screenCp) {
  if (u < 0x80) return {(uint8_t)u, 0};
  if (screenCp == 437) {
    for (int i = 0; i < 128; i++)
      if (kCp437High[i] == u) return {(uint8_t)(128 + i), 0};
    if (u >= 0xA0 && u <= 0xFF) return {(uint8_t)u, EMCP_WINDOWS};
  } else {
    if (u >= 0xA0 && u <= 0xFF) return {(uint8_t)u, EMCP_WINDOWS};
    for (int i = 0; i < 128; i++)
      if (kCp437High[i] == u) return {(uint8_t)(128 + i), 437};
  }
  for (int i = 0; i < 32; i++)
    if (kCp1252Mid[i] == u) return {(uint8_t)(0x80 + i), EMCP_WINDOWS};
  return UnicodeGlyph(u);
}

// The searches done once per screen page: the glyph of every character below kKnownEnd.
const EMGLYPH* emc_PageTable(int screenCp) {
  struct PAGE {
    int cp;
    std::vector<EMGLYPH> t;
  };
  static std::mutex lock;
  static std::vector<std::unique_ptr<PAGE>> pages;
  static thread_local const PAGE* last = nullptr;
  if (last && last->cp == screenCp) return last->t.data();
  std::lock_guard<std::mutex> g(lock);
  for (const auto& p : pages)
    if (p->cp == screenCp) return (last = p.get())->t.data();
  auto p = std::make_unique<PAGE>();
  p->cp = screenCp;
  p->t.resize(kKnownEnd);
  for (char32_t c = 0; c < kKnownEnd; c++) {
    EMGLYPH e = FromUnicodeSearch(c, screenCp == 437 ? 437 : 0);
    if (e.cp == screenCp) e.cp = 0; // the screen's own page
    // a screen on another page than these two: its upper half is not Latin-1
    if (e.cp == 0 && e.ch >= 0x80 && screenCp != 437 && screenCp != EMCP_WINDOWS) e.cp = EMCP_WINDOWS;
    p->t[c] = e;
  }
  pages.push_back(std::move(p));
  return (last = pages.back().get())->t.data();
}

EMGLYPH emc_FromUnicode(char32_t u, int screenCp) {
  if (u < 0x80) return {(uint8_t)u, 0};
  if (u >= kKnownEnd) return u <= 0x10FFFF ? UnicodeGlyph(u) : UnicodeGlyph(0xFFFD);
  return emc_PageTable(screenCp)[u];
}

char32_t emc_ToUnicode(EMGLYPH g, int screenCp) {
  if (vio_IsUnicodeCp(g.cp)) return vio_UnicodeOf(g.cp, g.ch);
  if (g.ch < 0x80) return g.ch;
  int cp = g.cp ? g.cp : screenCp;
  if (cp == 437) return emc_Cp437ToUnicode(g.ch);
  if (cp == EMCP_WINDOWS) return g.ch >= 0xA0 || !kCp1252Mid[g.ch - 0x80] ? g.ch : kCp1252Mid[g.ch - 0x80];
  return g.ch; // other pages: the character as Latin-1 (what combining can work on)
}

int emc_Width(char32_t u) {
  // the Basic Multilingual Plane from a table of two bits a character, made once
  static const std::vector<uint8_t> bmp = [] {
    std::vector<uint8_t> t(0x10000 / 4);
    for (char32_t c = 0; c < 0x10000; c++) t[c >> 2] |= (uint8_t)(vio_CharWidth(c) << ((c & 3) * 2));
    return t;
  }();
  if (u < 0x10000) return (bmp[u >> 2] >> ((u & 3) * 2)) & 3;
  return vio_CharWidth(u);
}

char32_t emc_Compose(char32_t base, char32_t mark) { return vio_Compose(base, mark); }

long EMUTF8::Push(uint8_t b, bool* again) {
  *again = false;
  if (need == 0) {
    if (b < 0x80) return b;
    if (b >= 0xC2 && b <= 0xDF) { acc = b & 0x1F; need = 1; min = 0x80; return -1; }
    if (b >= 0xE0 && b <= 0xEF) { acc = b & 0x0F; need = 2; min = 0x800; return -1; }
    if (b >= 0xF0 && b <= 0xF4) { acc = b & 0x07; need = 3; min = 0x10000; return -1; }
    return 0xFFFD;
  }
  if ((b & 0xC0) != 0x80) { // sequence broken off: report it, look at b again
    need = 0;
    *again = true;
    return 0xFFFD;
  }
  acc = (acc << 6) | (b & 0x3F);
  if (--need) return -1;
  if (acc < min || acc > 0x10FFFF || (acc >= 0xD800 && acc <= 0xDFFF)) return 0xFFFD;
  return (long)acc;
}
