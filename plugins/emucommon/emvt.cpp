// VT100/VT102/VT220 and VT52 state: text placement with the pending-wrap rule, controls,
// escape and control sequences, modes, reports.
#include "emvt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

static int Arg(const EMP_CSI& c, int i, int def) {
  if (i >= c.nargs || c.args[i] < 0) return def;
  return c.args[i];
}
static int Arg1(const EMP_CSI& c, int i) { // counts: 0 and missing mean 1
  int v = Arg(c, i, 1);
  return v == 0 ? 1 : v;
}

EMVT::EMVT(EMSCREEN* screen, int cols, int rows, const EMVT_OPTS& opts)
    : scr_(screen), parser_(this), o_(opts), cols_(std::max(cols, 1)), rows_(std::max(rows, 1)) {
  Reset();
}

void EMVT::SetOptions(const EMVT_OPTS& o) {
  o_ = o;
  parser_.SetMode(o_.c1 && !o_.utf8, parser_.Vt52());
  UpdatePen();
}

void EMVT::Reset() {
  parser_.Reset();
  parser_.SetMode(o_.c1 && !o_.utf8, o_.vt52Only);
  x_ = y_ = 0;
  wrapPending_ = false;
  top_ = 0;
  bot_ = rows_ - 1;
  fore_ = o_.defFore;
  back_ = o_.defBack;
  bold_ = false;
  attr_ = 0;
  origin_ = insert_ = lnm_ = appCursor_ = appKeypad_ = false;
  autowrap_ = cursorOn_ = true;
  bracketPaste_ = mouseSgr_ = false;
  vt52Graphics_ = false;
  mouse_ = 0;
  if (reverse_) scr_->SetReverse(false);
  reverse_ = false;
  if (alt_) AltScreen(false, false, false);
  altScreen_.clear();
  std::memset(g_, 'B', sizeof(g_));
  g_[2] = g_[3] = 'L';
  gl_ = 0;
  gr_ = 2;
  ss_ = -1;
  tabs_.assign(cols_, 0);
  for (int i = 8; i < cols_; i += 8) tabs_[i] = 1;
  saved_ = SAVED();
  UpdatePen();
  printing_ = false;
  prMatch_ = 0;
  utf8_ = EMUTF8();
  wideSeen_ = false;
  EMPEN blank = pen_;
  scr_->Erase(0, 0, cols_ * rows_, blank, false);
  ShowCursor();
}

void EMVT::SetSize(int cols, int rows) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  if (cols == cols_ && rows == rows_) return;
  tabs_.resize(cols, 0);
  for (int i = (cols_ + 7) / 8 * 8; i < cols; i += 8) tabs_[i] = 1;
  bool fullRegion = top_ == 0 && bot_ == rows_ - 1;
  cols_ = cols;
  rows_ = rows;
  if (fullRegion || bot_ >= rows_ || top_ >= bot_) {
    top_ = 0;
    bot_ = rows_ - 1;
  }
  x_ = std::min(x_, cols_ - 1);
  y_ = std::min(y_, rows_ - 1);
  wrapPending_ = false;
  // a narrower screen may have cut a double-width character in its last column
  if (wideSeen_)
    for (int y = 0; y < rows_; y++) FixSeam(cols_, y);
  mainScreen_.clear();
  altScreen_.clear();
  ShowCursor();
}

void EMVT::UpdatePen() {
  pen_.attr = attr_ | (bold_ ? EMA_BOLD : 0);
  // bold paints the other half of the colour table: keep a bright colour bright
  pen_.fore = (uint8_t)((bold_ && fore_ >= 8 && fore_ < 16) ? fore_ - 8 : fore_);
  pen_.back = (uint8_t)back_;
}

void EMVT::Reply(const std::string& s) { scr_->Reply(s.data(), (int)s.size()); }

void EMVT::ShowCursor() { scr_->Cursor(x_, y_, cursorOn_); }

// Printer-controller mode: everything up to CSI 4 i goes to the printer, not the screen.
// Bytes that may begin that sequence are held back until it is clear whether they do.
void EMVT::FlushPrinter(const uint16_t* s, int n, int& used) {
  static const char off[] = "\x1b[4i";
  uint8_t out[512];
  int k = 0;
  auto put = [&](uint8_t b) {
    if (k == (int)sizeof(out)) {
      scr_->Print(out, k);
      k = 0;
    }
    out[k++] = b;
  };
  for (int i = 0; i < n; i++) {
    uint8_t c = (uint8_t)s[i];
    if (s[i] > 255) continue;
    if (c == (uint8_t)off[prMatch_]) {
      if (++prMatch_ == 4) {
        if (k) scr_->Print(out, k);
        prMatch_ = 0;
        printing_ = false;
        scr_->PrinterMode(false);
        used = i + 1;
        return;
      }
      continue;
    }
    for (int j = 0; j < prMatch_; j++) put((uint8_t)off[j]);
    prMatch_ = 0;
    if (c == 0x1B) prMatch_ = 1;
    else put(c);
  }
  if (k) scr_->Print(out, k);
  used = n;
}

// The end of the printable run from s[i] on: the first control, DEL, marker (above 255) or,
// with c1, C1 control; eight characters a step, as text runs are most of what a host sends.
static int PrintableEnd(const uint16_t* s, int i, int n, bool c1) {
  auto stops = [c1](uint16_t d) { return d < 0x20 || d > 0xFF || d == 0x7F || (c1 && d >= 0x80 && d <= 0x9F); };
  // a short run (one character between two colour changes) ends before a step would start
  for (int e = std::min(n, i + 4); i < e; i++)
    if (stops(s[i])) return i;
  typedef uint16_t V8 __attribute__((vector_size(16)));
  auto all = [](uint16_t v) { return V8{v, v, v, v, v, v, v, v}; };
  for (; i + 8 <= n; i += 8) {
    V8 v;
    std::memcpy(&v, s + i, sizeof v);
    V8 stop = (V8)((v < all(0x20)) | (v > all(0xFF)) | (v == all(0x7F)));
    if (c1) stop |= (V8)((v >= all(0x80)) & (v <= all(0x9F)));
    uint64_t half[2];
    std::memcpy(half, &stop, sizeof half);
    if (half[0]) return i + std::countr_zero(half[0]) / 16;
    if (half[1]) return i + 4 + std::countr_zero(half[1]) / 16;
  }
  while (i < n && !stops(s[i])) i++;
  return i;
}

void EMVT::Feed(const uint16_t* s, int n) {
  bool c1 = o_.c1 && !o_.utf8;
  int i = 0;
  while (i < n) {
    if (printing_) {
      int used = 0;
      FlushPrinter(s + i, n - i, used);
      i += used;
      continue;
    }
    // printable runs go to the parser whole; everything else byte by byte, so that a
    // switch into printer-controller mode takes effect at the next byte
    int j = i;
    if (!parser_.InSequence()) {
      j = PrintableEnd(s, i, n, c1);
    }
    if (j > i) { // a printable run in ground state: the parser would hand it over as it is
      Text(s + i, j - i);
      i = j;
      continue;
    }
    if (s[i] == 0x1B && i + 2 < n && s[i + 1] == '[' && !parser_.InSequence()) {
      // a whole control sequence at once (SGR between runs of text): it ends at its final
      // byte, so a switch into printer-controller mode still takes effect at the next byte
      if (int used = parser_.FeedCsi(s + i + 2, n - i - 2)) {
        i += 2 + used;
        continue;
      }
      int e = i + 2;
      while (e < n && s[e] >= 0x20 && s[e] <= 0x3F) e++;
      if (e < n && s[e] >= 0x40 && s[e] <= 0x7E) j = e + 1;
    }
    if (j > i) {
      parser_.Feed(s + i, j - i);
      i = j;
    } else {
      parser_.Feed(s + i, 1);
      i++;
    }
  }
  ShowCursor();
}

// ---- text -------------------------------------------------------------------------------

// Bytes a UTF-8 character takes by its first byte, for the short ways (0: not one of them).
static constexpr auto kUtf8Len = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 0x80; b++) t[b] = 1;
  for (int b = 0xC2; b <= 0xDF; b++) t[b] = 2;
  for (int b = 0xE0; b <= 0xEF; b++) t[b] = 3;
  return t;
}();

// Which whole UTF-8 characters below U+2600 take the short way (their glyph straight from
// the page table), a bit each: those the long way makes that glyph of one column. Below
// U+0300 every character does; above, not a combining mark or format character (width 0) nor
// a double-width one; line drawing and blocks are neither.
static const uint64_t* ShortWayBits() {
  static const auto bits = [] {
    std::array<uint64_t, EMC_PAGETABLE_END / 64> t{};
    for (char32_t v = 0; v < EMC_PAGETABLE_END; v++)
      if (v < 0x300 || (v >= 0x2500 ? v < 0x25FD : emc_Width(v) == 1)) t[v / 64] |= (uint64_t)1 << (v % 64);
    return t;
  }();
  return bits.data();
}

// ASCII and the short ways of UTF-8 from s[i] on into out[k...], as one straight path so that
// a text mixing them (line drawing between letters) costs no branch on each character's
// length; four ASCII characters at once in plain text. Returns where it stopped: the end, or
// a character it does not take. Glyphs are stored as whole words (the run's last one is read
// back whole, which would wait for two smaller stores to land).
static int StraightText(const uint16_t* s, int i, int n, EMGLYPH* out, int& k, const EMGLYPH* page,
                        const uint64_t* shortWay) {
  int kk = k;
  while (i < n) {
    uint64_t four;
    if (i + 3 < n && (std::memcpy(&four, s + i, sizeof four), (four & 0xFF80FF80FF80FF80u) == 0)) {
      for (int j = 0; j < 4; j++) {
        const uint32_t v = s[i + j]; // the character, page 0
        std::memcpy(out + kk + j, &v, sizeof v);
      }
      kk += 4;
      i += 4;
      continue;
    }
    const uint32_t c0 = s[i], c1 = i + 1 < n ? s[i + 1] : 0, c2 = i + 2 < n ? s[i + 2] : 0;
    const uint32_t len = kUtf8Len[c0 & 0xFF];
    const uint32_t m1 = 0u - (len == 1), m2 = 0u - (len == 2), m3 = 0u - (len == 3);
    const uint32_t u = (c0 & m1) | (((c0 & 0x1F) << 6 | (c1 & 0x3F)) & m2) |
                       (((c0 & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)) & m3);
    const uint32_t cont1 = (c1 & 0xC0) == 0x80, cont2 = (c2 & 0xC0) == 0x80;
    const uint32_t v = std::min<uint32_t>(u, EMC_PAGETABLE_END - 1);
    // (an over-long three-byte form gives a character below U+0800)
    const uint32_t ok = (m1 & 1) | (((m2 & cont1) | (m3 & cont1 & cont2 & (u >= 0x800))) & (u < EMC_PAGETABLE_END) &
                                    (uint32_t)(shortWay[v / 64] >> (v % 64)));
    if (!(ok & 1)) break;
    uint32_t g;
    std::memcpy(&g, page + v, sizeof g);
    g = (g & ~m1) | (c0 & m1);
    std::memcpy(out + kk++, &g, sizeof g);
    i += (int)len;
  }
  k = kk;
  return i;
}

static_assert(sizeof(EMGLYPH) == 4 && offsetof(EMGLYPH, cp) == 2, "a glyph is a word: character, page");

bool EMVT::Text(const uint16_t* s, int n) {
  // at most two glyphs a byte (a U+FFFD for the sequence a byte broke off, then the byte's
  // own): the run is written through a plain pointer (no size kept in memory per glyph, so
  // that nothing the loop reads has to be loaded again)
  if (run_.size() < 2 * (size_t)n) run_.resize(2 * (size_t)n);
  EMGLYPH* out = run_.data();
  int k = 0;
  const bool utf8 = o_.utf8 && !parser_.Vt52();
  const EMGLYPH* page = nullptr;
  if (utf8) {
    if (pageCp_ != o_.screenCp) { // the tables stay for the program's life
      page_ = emc_PageTable(o_.screenCp);
      pageCp_ = o_.screenCp;
    }
    page = page_;
  }
  const uint64_t* shortWay = ShortWayBits();
  bool pending = utf8_.need != 0;
  bool decoded = false; // a character took the long way: it may be a double-width one
  // plain ASCII goes to the cells as it is unless a set other than ASCII is invoked
  bool ascii = ss_ < 0 && g_[gl_] == 'B' && !parser_.Vt52();
  for (int i = 0; i < n; i++) {
    int c = s[i];
    if (utf8 && ascii && !pending) {
      i = StraightText(s, i, n, out, k, page, shortWay);
      if (i >= n) break;
      c = s[i];
    }
    if (c < 0x80 && ascii && !pending) {
      out[k++] = EMGLYPH{(uint8_t)c, 0};
      continue;
    }
    EMGLYPH g;
    if (c >= 0x80 && utf8) {
      // whole two- and three-byte characters below the combining marks and up to the page
      // table's end take the short way (box drawing and accented letters)
      if (!pending && i + 1 < n) {
        int c1 = s[i + 1];
        if (c >= 0xC2 && c <= 0xCB && (c1 & 0xFFC0) == 0x80) {
          out[k++] = page[(c & 0x1F) << 6 | (c1 & 0x3F)];
          i++;
          continue;
        }
        if (c == 0xE2 && i + 2 < n && c1 >= 0x80 && c1 <= 0x97 && (s[i + 2] & 0xFFC0) == 0x80) {
          char32_t u = 0x2000 | (char32_t)(c1 & 0x3F) << 6 | (s[i + 2] & 0x3F);
          // not a format character (U+200B..U+206F) nor a wide one; box drawing is neither
          if (u >= 0x2500 ? u < 0x25FD : emc_Width(u) == 1) {
            out[k++] = page[u];
            i += 2;
            continue;
          }
        }
      }
      bool again = false;
      decoded = true;
      long u = utf8_.Push((uint8_t)c, &again);
      if (again) {
        k = AddChar(0xFFFD, out, k);
        u = utf8_.Push((uint8_t)c, &again);
      }
      if (u >= 0) k = AddChar((char32_t)u, out, k);
      pending = utf8_.need != 0;
      continue;
    } else if (c >= 0x80) {
      // GR: the set invoked there; the supplemental set is taken as Latin-1
      int set = g_[gr_];
      if (set == '0') g = emc_DecSpecial(c & 0x7F);
      else g = emc_FromUnicode((char32_t)c, o_.screenCp);
    } else {
      if (pending) { // a sequence broken off by ASCII
        utf8_.need = 0;
        pending = false;
        k = AddChar(0xFFFD, out, k);
      }
      int set = ss_ >= 0 ? g_[ss_] : g_[gl_];
      ss_ = -1;
      ascii = g_[gl_] == 'B' && !parser_.Vt52();
      if (parser_.Vt52()) set = vt52Graphics_ ? 'V' : 'B';
      if (set == 'B') g = {(uint8_t)c, 0};
      else if (set == 'V') g = emc_Vt52Graphics(c);
      else if (set == 'L' || set == '<') g = c == 0x20 ? EMGLYPH{' ', 0} : emc_FromUnicode((char32_t)(c + 0x80), o_.screenCp);
      else if (set == '0' || set == '2') g = emc_DecSpecial(c);
      else if (set == 'A' && c == '#') g = emc_FromUnicode(0xA3, o_.screenCp);
      else g = {(uint8_t)c, 0};
    }
    out[k++] = g;
  }
  if (k > 0) {
    if (decoded || wideSeen_) PutGlyphs(out, k);
    else { // the short ways give no double-width character
      last_ = out[k - 1];
      PutNarrow(out, k);
    }
  }
  return true;
}

int EMVT::AddChar(char32_t u, EMGLYPH* out, int k) {
  if (u >= 0x300 && emc_Width(u) == 0) return Combine(u, out, k);
  out[k++] = emc_FromUnicode(u, o_.screenCp);
  return k;
}

// A combining mark changes the character before it into its precomposed form where one
// exists; otherwise (and after a double-width character) it is dropped. The cursor stays.
int EMVT::Combine(char32_t mark, EMGLYPH* out, int k) {
  if (k > 0) {
    EMGLYPH& g = out[k - 1];
    if (GlyphWidth(g) != 1) return k;
    char32_t c = emc_Compose(emc_ToUnicode(g, o_.screenCp), mark);
    if (c) g = emc_FromUnicode(c, o_.screenCp);
    return k;
  }
  int x = wrapPending_ ? x_ : x_ - 1;
  if (x < 0) return k;
  EMCELL cell = scr_->Read(x, y_);
  if ((cell.attr & EMA_WIDERIGHT) || WideLeft(cell)) return k;
  char32_t c = emc_Compose(emc_ToUnicode(EMGLYPH{cell.ch, cell.cp}, o_.screenCp), mark);
  if (!c) return k;
  EMGLYPH g = emc_FromUnicode(c, o_.screenCp);
  EMPEN p;
  p.fore = cell.fore;
  p.back = cell.back;
  p.attr = cell.attr;
  scr_->Write(&g.ch, 1, x, y_, p, g.cp);
  last_ = g;
  return k;
}

void EMVT::BreakUtf8() {
  if (!utf8_.need) return;
  utf8_.need = 0;
  EMGLYPH g = emc_FromUnicode(0xFFFD, o_.screenCp);
  PutGlyphs(&g, 1);
}

int EMVT::GlyphWidth(const EMGLYPH& g) const {
  if (!vio_IsUnicodeCp(g.cp)) return 1;
  return emc_Width(vio_UnicodeOf(g.cp, g.ch)) == 2 && cols_ >= 2 ? 2 : 1;
}

bool EMVT::WideLeft(const EMCELL& c) const {
  return vio_IsUnicodeCp(c.cp) && !(c.attr & EMA_WIDERIGHT) && emc_Width(vio_UnicodeOf(c.cp, c.ch)) == 2;
}

void EMVT::BlankCell(int x, int y) {
  EMCELL c = scr_->Read(x, y);
  EMPEN p;
  p.fore = c.fore;
  p.back = c.back;
  scr_->Erase(x, y, 1, p, false);
}

void EMVT::FixSeam(int x, int y) {
  if (y < 0 || y >= rows_) return;
  if (x <= 0) {
    if (scr_->Read(0, y).attr & EMA_WIDERIGHT) BlankCell(0, y);
    return;
  }
  if (x >= cols_) {
    if (WideLeft(scr_->Read(cols_ - 1, y))) BlankCell(cols_ - 1, y);
    return;
  }
  bool left = WideLeft(scr_->Read(x - 1, y)), right = (scr_->Read(x, y).attr & EMA_WIDERIGHT) != 0;
  if (left && !right) BlankCell(x - 1, y);
  else if (!left && right) BlankCell(x, y);
}

void EMVT::FixRow(int y) {
  for (int x = 0; x <= cols_; x++) FixSeam(x, y);
}

void EMVT::PutGlyphs(const EMGLYPH* g, int n) {
  last_ = g[n - 1];
  if (!wideSeen_) {
    bool wide = false;
    for (int i = 0; i < n && !wide; i++) wide = vio_IsUnicodeCp(g[i].cp) && GlyphWidth(g[i]) == 2;
    if (!wide) {
      PutNarrow(g, n);
      return;
    }
    wideSeen_ = true;
  }
  PutMixed(g, n);
}

void EMVT::PutNarrow(const EMGLYPH* g, int n) {
  uint8_t buf[512];
  while (n > 0) {
    if (wrapPending_) {
      if (autowrap_) {
        x_ = 0;
        Index();
      }
      wrapPending_ = false;
    }
    int avail = cols_ - x_;
    int k = std::min(n, avail);
    if (!autowrap_ && n > avail) {
      // without wrap, characters past the margin overwrite the last column: only the last
      // of them stays there
      int head = avail - 1;
      int sx = x_;
      for (int i = 0; i < head;) {
        int cp = g[i].cp, m = 0;
        while (i < head && g[i].cp == cp && m < 512) buf[m++] = g[i++].ch;
        if (insert_) scr_->MoveInRow(y_, sx, sx + m, cols_ - sx - m);
        scr_->Write(buf, m, sx, y_, pen_, cp);
        sx += m;
      }
      buf[0] = g[n - 1].ch;
      scr_->Write(buf, 1, cols_ - 1, y_, pen_, g[n - 1].cp);
      x_ = cols_ - 1;
      return;
    }
    if (insert_ && cols_ - x_ - k > 0) scr_->MoveInRow(y_, x_, x_ + k, cols_ - x_ - k);
    scr_->WriteGlyphs(g, k, x_, y_, pen_);
    g += k;
    n -= k;
    if (x_ + k >= cols_) {
      x_ = cols_ - 1;
      wrapPending_ = true; // the next character wraps first (when autowrap is on)
    } else {
      x_ += k;
    }
  }
}

// Double-width characters take two columns; one that does not fit in the last column goes
// to the next line (without autowrap: into the last two columns). Whatever is written over
// one half of such a character blanks its other half.
void EMVT::PutMixed(const EMGLYPH* g, int n) {
  uint8_t buf[512];
  for (int i = 0; i < n;) {
    if (wrapPending_) {
      if (autowrap_) {
        x_ = 0;
        Index();
      }
      wrapPending_ = false;
    }
    int w = GlyphWidth(g[i]);
    if (w == 2 && x_ == cols_ - 1) {
      if (autowrap_) {
        x_ = 0;
        Index();
      } else {
        x_ = cols_ - 2;
      }
    }
    int m = 1; // glyphs in this piece: narrow ones of one page up to the margin, or one wide
    if (w == 1)
      while (i + m < n && m < 512 && x_ + m < cols_ && g[i + m].cp == g[i].cp && GlyphWidth(g[i + m]) == 1) m++;
    int span = w == 2 ? 2 : m;
    if (insert_ && cols_ - x_ - span > 0) scr_->MoveInRow(y_, x_, x_ + span, cols_ - x_ - span);
    for (int k = 0; k < m; k++) buf[k] = g[i + k].ch;
    scr_->Write(buf, m, x_, y_, pen_, g[i].cp);
    if (w == 2) {
      EMPEN right = pen_;
      right.attr |= EMA_WIDERIGHT;
      uint8_t zero = 0;
      scr_->Write(&zero, 1, x_ + 1, y_, right, VIO_CPUNICODE);
    }
    FixSeam(x_, y_);
    FixSeam(x_ + span, y_);
    if (insert_) FixSeam(cols_, y_);
    i += m;
    if (x_ + span >= cols_) {
      x_ = cols_ - 1;
      wrapPending_ = true;
    } else {
      x_ += span;
    }
  }
}

// ---- cursor movement and scrolling ------------------------------------------------------

void EMVT::Index() {
  if (y_ == bot_) scr_->Scroll(top_, bot_, 1, true, pen_);
  else if (y_ < rows_ - 1) y_++;
}

void EMVT::ReverseIndex() {
  if (y_ == top_) scr_->Scroll(top_, bot_, 1, false, pen_);
  else if (y_ > 0) y_--;
}

void EMVT::Goto(int x, int y) {
  x_ = std::clamp(x, 0, cols_ - 1);
  y_ = std::clamp(y, 0, rows_ - 1);
  wrapPending_ = false;
}

void EMVT::GotoOrigin(int x, int y) {
  if (origin_) {
    x_ = std::clamp(x, 0, cols_ - 1);
    y_ = std::clamp(y + top_, top_, bot_);
    wrapPending_ = false;
  } else {
    Goto(x, y);
  }
}

bool EMVT::Control(int c) {
  BreakUtf8();
  switch (c) {
    case 0x05: // ENQ
      if (!o_.answerback.empty()) Reply(o_.answerback);
      return true;
    case 0x07: scr_->Bell(); return true;
    case 0x08: // from the pending-wrap state too, one column left of the last
      wrapPending_ = false;
      if (x_ > 0) x_--;
      return true;
    case 0x09: {
      int x = x_ + 1;
      while (x < cols_ - 1 && !tabs_[x]) x++;
      x_ = std::min(x, cols_ - 1);
      wrapPending_ = false;
      return true;
    }
    case 0x0A: case 0x0B: case 0x0C:
      Index();
      if (lnm_) x_ = 0;
      wrapPending_ = false;
      return true;
    case 0x0D: x_ = 0; wrapPending_ = false; return true;
    case 0x0E: gl_ = 1; return true;
    case 0x0F: gl_ = 0; return true;
    case 0x84: Index(); wrapPending_ = false; return true;
    case 0x85: x_ = 0; Index(); wrapPending_ = false; return true;
    case 0x88: if (x_ < cols_) tabs_[x_] = 1; return true;
    case 0x8D: ReverseIndex(); wrapPending_ = false; return true;
    case 0x8E: ss_ = 2; return true;
    case 0x8F: ss_ = 3; return true;
    case 0x00: case 0x11: case 0x13: case 0x18: case 0x1A: return true;
  }
  return c < 0x20 || (c >= 0x80 && c <= 0x9F); // other controls are ignored
}

// ---- escape sequences -------------------------------------------------------------------

void EMVT::Designate(int g, int final, const char* inter, int ninter) {
  // 96-character sets (ESC - . /): A is ISO Latin-1, kept as 'L'
  bool set96 = ninter == 1 && (inter[0] == '-' || inter[0] == '.' || inter[0] == '/');
  if (set96) {
    g_[g] = 'L';
    return;
  }
  switch (final) {
    case 'B': case '0': case 'A': case '1': case '2': case '>':
      g_[g] = (char)(final == '1' ? 'B' : final);
      break;
    case '<': // DEC supplemental: drawn as Latin-1
      g_[g] = 'L';
      break;
    default: g_[g] = 'B'; // national sets we do not draw: plain ASCII
  }
}

void EMVT::SaveCursor() {
  SAVED& s = alt_ ? savedAlt_ : saved_;
  s.x = x_;
  s.y = y_;
  s.fore = fore_;
  s.back = back_;
  s.bold = bold_;
  s.pen.attr = attr_;
  s.origin = origin_;
  s.wrapPending = wrapPending_;
  std::memcpy(s.g, g_, 4);
  s.gl = gl_;
  s.gr = gr_;
  s.valid = true;
}

void EMVT::RestoreCursor() {
  SAVED& s = alt_ ? savedAlt_ : saved_;
  if (!s.valid) { // nothing saved: home, default rendition, origin mode off
    Goto(0, 0);
    fore_ = o_.defFore;
    back_ = o_.defBack;
    bold_ = false;
    attr_ = 0;
    origin_ = false;
    std::memset(g_, 'B', 4);
    gl_ = 0;
    gr_ = 2;
    UpdatePen();
    return;
  }
  Goto(s.x, s.y);
  wrapPending_ = s.wrapPending && s.x == cols_ - 1;
  fore_ = s.fore;
  back_ = s.back;
  bold_ = s.bold;
  attr_ = s.pen.attr;
  origin_ = s.origin; // autowrap is not part of the saved state
  std::memcpy(g_, s.g, 4);
  gl_ = s.gl;
  gr_ = s.gr;
  UpdatePen();
}

bool EMVT::Escape(const char* inter, int ninter, int final) {
  BreakUtf8();
  if (parser_.Vt52()) {
    Vt52Escape(final);
    return true;
  }
  if (ninter == 1) {
    switch (inter[0]) {
      case '(': Designate(0, final, inter, ninter); return true;
      case ')': case '-': Designate(1, final, inter, ninter); return true;
      case '*': case '.': Designate(2, final, inter, ninter); return true;
      case '+': case '/': Designate(3, final, inter, ninter); return true;
      case '#':
        if (final == '8') { // screen alignment pattern
          uint8_t e[256];
          std::memset(e, 'E', sizeof(e));
          EMPEN p;
          p.fore = (uint8_t)o_.defFore;
          p.back = (uint8_t)o_.defBack;
          for (int y = 0; y < rows_; y++)
            for (int x = 0; x < cols_; x += 256) scr_->Write(e, std::min(256, cols_ - x), x, y, p, 0);
          top_ = 0;
          bot_ = rows_ - 1;
          origin_ = false;
          Goto(0, 0);
        }
        return true; // double width and height lines are shown in normal size
      case ' ':
        if (final == 'F' || final == 'G') return true; // 7-/8-bit controls in answers: 7 always
        return false;
      case '%': // character coding: ESC % G UTF-8, ESC % @ back
        if (final == 'G') o_.utf8 = true;
        else if (final == '@') o_.utf8 = false;
        parser_.SetMode(o_.c1 && !o_.utf8, false);
        return true;
    }
    return false;
  }
  if (ninter > 1) return false;
  switch (final) {
    case '7': SaveCursor(); return true;
    case '8': RestoreCursor(); return true;
    case 'D': Index(); wrapPending_ = false; return true;
    case 'E': x_ = 0; Index(); wrapPending_ = false; return true;
    case 'H': if (x_ < cols_) tabs_[x_] = 1; return true;
    case 'M': ReverseIndex(); wrapPending_ = false; return true;
    case 'N': ss_ = 2; return true;
    case 'O': ss_ = 3; return true;
    case 'c': Reset(); return true;
    case '=': appKeypad_ = true; return true;
    case '>': appKeypad_ = false; return true;
    case 'n': gl_ = 2; return true;
    case 'o': gl_ = 3; return true;
    case '~': gr_ = 1; return true;
    case '}': gr_ = 2; return true;
    case '|': gr_ = 3; return true;
    case 'Z': Reply("\x1b[?62;1;6;9;22c"); return true;
    case '\\': return true; // a lone string terminator
    case '<': return true;  // already in ANSI mode
  }
  return false;
}

void EMVT::Vt52Escape(int final) {
  switch (final) {
    case 'A': if (y_ > 0) y_--; break;
    case 'B': if (y_ < rows_ - 1) y_++; break;
    case 'C': if (x_ < cols_ - 1) x_++; break;
    case 'D': if (x_ > 0) x_--; break;
    case 'F': vt52Graphics_ = true; break;
    case 'G': vt52Graphics_ = false; break;
    case 'H': Goto(0, 0); break;
    case 'I': ReverseIndex(); break;
    case 'J': EraseDisplay(0, false); break;
    case 'K': EraseLine(0, false); break;
    case 'Z': Reply("\x1b/Z"); break;
    case '=': appKeypad_ = true; break;
    case '>': appKeypad_ = false; break;
    case '<':
      if (!o_.vt52Only) parser_.SetMode(o_.c1 && !o_.utf8, false);
      break;
    default: break;
  }
  wrapPending_ = false;
}

// ---- erasing, inserting, deleting -------------------------------------------------------

void EMVT::EraseDisplay(int how, bool selective) {
  EMPEN p = pen_;
  p.attr = 0;
  p.fore = (uint8_t)fore_;
  switch (how) {
    case 0: scr_->Erase(x_, y_, (rows_ - y_) * cols_ - x_, p, selective); break;
    case 1: scr_->Erase(0, 0, y_ * cols_ + x_ + 1, p, selective); break;
    case 2: case 3: scr_->Erase(0, 0, rows_ * cols_, p, selective); break;
  }
  if (wideSeen_ && (how == 0 || how == 1)) FixSeam(how == 0 ? x_ : x_ + 1, y_);
  wrapPending_ = false;
}

void EMVT::EraseLine(int how, bool selective) {
  EMPEN p = pen_;
  p.attr = 0;
  p.fore = (uint8_t)fore_;
  switch (how) {
    case 0: scr_->Erase(x_, y_, cols_ - x_, p, selective); break;
    case 1: scr_->Erase(0, y_, x_ + 1, p, selective); break;
    case 2: scr_->Erase(0, y_, cols_, p, selective); break;
  }
  if (wideSeen_ && (how == 0 || how == 1)) FixSeam(how == 0 ? x_ : x_ + 1, y_);
  wrapPending_ = false;
}

void EMVT::InsertLines(int n, bool del) {
  if (y_ < top_ || y_ > bot_) return;
  n = std::min(n, bot_ - y_ + 1);
  EMPEN p = pen_;
  p.attr = 0;
  scr_->Scroll(y_, bot_, n, del, p);
  x_ = 0;
  wrapPending_ = false;
}

void EMVT::InsertChars(int n, bool del) {
  n = std::min(n, cols_ - x_);
  EMPEN p = pen_;
  p.attr = 0;
  p.fore = (uint8_t)fore_;
  int rest = cols_ - x_ - n;
  if (del) {
    if (rest > 0) scr_->MoveInRow(y_, x_ + n, x_, rest);
    scr_->Erase(cols_ - n, y_, n, p, false);
  } else {
    if (rest > 0) scr_->MoveInRow(y_, x_, x_ + n, rest);
    scr_->Erase(x_, y_, n, p, false);
  }
  if (wideSeen_) FixRow(y_);
  wrapPending_ = false;
}

void EMVT::TabClear(int how) {
  if (how == 0) {
    if (x_ < cols_) tabs_[x_] = 0;
  } else if (how == 3) {
    std::fill(tabs_.begin(), tabs_.end(), 0);
  }
}

// ---- alternate screen, column mode ------------------------------------------------------

// The alternate screen keeps what it showed between visits; clear says whether it is blanked
// on the way in (on) or on the way out (off).
void EMVT::AltScreen(bool on, bool clear, bool cursor) {
  if (on == alt_) return;
  size_t size = (size_t)cols_ * rows_;
  EMPEN blank = pen_;
  blank.attr = 0;
  if (on) {
    if (cursor) SaveCursor();
    scr_->Snapshot(mainScreen_);
    alt_ = true;
    if (cursor) savedAlt_ = saved_;
    if (!clear && altScreen_.size() == size) scr_->Restore(altScreen_);
    else scr_->Erase(0, 0, (int)size, blank, false);
  } else {
    if (clear) scr_->Erase(0, 0, (int)size, blank, false);
    scr_->Snapshot(altScreen_);
    alt_ = false;
    if (mainScreen_.size() == size) scr_->Restore(mainScreen_);
    mainScreen_.clear();
    if (cursor) RestoreCursor();
  }
}

void EMVT::ColumnMode(bool wide) {
  int cols = wide ? 132 : 80, rows = rows_;
  scr_->Resize(cols, rows);
  wide_ = wide;
  if (cols != cols_ || rows != rows_) SetSize(cols, rows);
  top_ = 0;
  bot_ = rows_ - 1;
  EMPEN p = pen_;
  p.attr = 0;
  scr_->Erase(0, 0, cols_ * rows_, p, false);
  Goto(0, 0);
}

// ---- modes ------------------------------------------------------------------------------

void EMVT::SetPrivateMode(int mode, bool on) {
  switch (mode) {
    case 1: appCursor_ = on; break;
    case 2:
      if (!on) { // into VT52 mode
        parser_.SetMode(false, true);
        vt52Graphics_ = false;
      }
      break;
    case 3: ColumnMode(on); break;
    case 5:
      if (reverse_ != on) scr_->SetReverse(on);
      reverse_ = on;
      break;
    case 6: origin_ = on; GotoOrigin(0, 0); break;
    case 7: autowrap_ = on; break; // a pending wrap survives off and on again
    case 9: case 1000: case 1002: case 1003: mouse_ = on ? mode : 0; break;
    case 1006: mouseSgr_ = on; break;
    case 25: cursorOn_ = on; break;
    case 66: appKeypad_ = on; break;
    case 47: AltScreen(on, false, false); break;
    case 1047: AltScreen(on, !on, false); break;
    case 1048: if (on) SaveCursor(); else RestoreCursor(); break;
    case 1049: AltScreen(on, true, true); break;
    case 2004: bracketPaste_ = on; break;
    default: break; // modes we do not keep are accepted and ignored
  }
}

void EMVT::SetMode(const EMP_CSI& c, bool on) {
  for (int i = 0; i < c.nargs; i++) {
    int m = c.args[i];
    if (m < 0) continue;
    if (c.leader == '?') SetPrivateMode(m, on);
    else if (c.leader == 0) {
      if (m == 4) insert_ = on;
      else if (m == 20) lnm_ = on;
    }
  }
}

void EMVT::ModeReport(int mode, bool priv) {
  int v = 0;
  if (priv) {
    switch (mode) {
      case 1: v = appCursor_ ? 1 : 2; break;
      case 3: v = wide_ ? 1 : 2; break;
      case 5: v = reverse_ ? 1 : 2; break;
      case 6: v = origin_ ? 1 : 2; break;
      case 7: v = autowrap_ ? 1 : 2; break;
      case 25: v = cursorOn_ ? 1 : 2; break;
      case 66: v = appKeypad_ ? 1 : 2; break;
      case 1049: case 1047: case 47: v = alt_ ? 1 : 2; break;
      case 2004: v = bracketPaste_ ? 1 : 2; break;
      case 9: case 1000: case 1002: case 1003: v = mouse_ == mode ? 1 : 2; break;
      case 1006: v = mouseSgr_ ? 1 : 2; break;
    }
  } else {
    if (mode == 4) v = insert_ ? 1 : 2;
    else if (mode == 20) v = lnm_ ? 1 : 2;
  }
  char b[48];
  std::snprintf(b, sizeof(b), "\x1b[%s%d;%d$y", priv ? "?" : "", mode, v);
  Reply(b);
}

// ---- select graphic rendition -----------------------------------------------------------

// The nearest entry of the fixed part of the 256-colour palette (16..255): the colour cube's
// nearest point, or the grey ramp's nearest step when that is closer.
static int Nearest256(int r, int g, int b) {
  static const int lv[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int ri = level(r), gi = level(g), bi = level(b);
  auto dist = [&](int R, int G, int B) {
    long dr = r - R, dg = g - G, db = b - B;
    return dr * dr + dg * dg + db * db;
  };
  long dc = dist(lv[ri], lv[gi], lv[bi]);
  int avg = (r + g + b) / 3;
  int gk = avg < 8 ? 0 : avg > 238 ? 23 : (avg - 3) / 10;
  int gv = 8 + gk * 10;
  if (dist(gv, gv, gv) < dc) return 232 + gk;
  return 16 + ri * 36 + gi * 6 + bi;
}

void EMVT::Sgr(const EMP_CSI& c) {
  for (int i = 0; i < c.nargs; i++) {
    int a = c.args[i] < 0 ? 0 : c.args[i];
    // extended colours: 38;5;n 38;2;r;g;b and the colon forms
    if (a == 38 || a == 48) {
      int kind = Arg(c, i + 1, -1);
      int col = -1;
      if (kind == 5) {
        int n = Arg(c, i + 2, 0);
        if (n <= 255) col = n; // an index past the table changes nothing
        i += 2;
      } else if (kind == 2) {
        // a colon form may carry a colour-space id first: 38:2::r:g:b
        int base = i + 2;
        if (c.sub[i + 1] && i + 5 < c.nargs && c.sub[i + 5]) base++;
        col = Nearest256(std::clamp(Arg(c, base, 0), 0, 255), std::clamp(Arg(c, base + 1, 0), 0, 255),
                         std::clamp(Arg(c, base + 2, 0), 0, 255));
        i = base + 2;
      } else {
        i++;
      }
      if (col >= 0) {
        if (a == 38) fore_ = col;
        else back_ = col;
      }
      continue;
    }
    if (c.sub[i]) continue; // other sub-parameters (4:3 curly underline) change nothing more
    switch (a) {
      case 0: fore_ = o_.defFore; back_ = o_.defBack; bold_ = false; attr_ &= EMA_PROTECTED; break;
      case 1: bold_ = true; break;
      case 2: attr_ |= EMA_DIM; break;
      case 4: case 21:
        if (i + 1 < c.nargs && c.sub[i + 1] && Arg(c, i + 1, 1) == 0) attr_ &= ~EMA_UNDERLINE;
        else attr_ |= EMA_UNDERLINE;
        break;
      case 5: case 6: attr_ |= EMA_BLINK; break;
      case 7: attr_ |= EMA_REVERSE; break;
      case 8: attr_ |= EMA_INVISIBLE; break;
      case 22: bold_ = false; attr_ &= ~EMA_DIM; break;
      case 24: attr_ &= ~EMA_UNDERLINE; break;
      case 25: attr_ &= ~EMA_BLINK; break;
      case 27: attr_ &= ~EMA_REVERSE; break;
      case 28: attr_ &= ~EMA_INVISIBLE; break;
      case 39: fore_ = o_.defFore; break;
      case 49: back_ = o_.defBack; break;
      default:
        if (a >= 30 && a <= 37) fore_ = a - 30;
        else if (a >= 40 && a <= 47) back_ = a - 40;
        else if (a >= 90 && a <= 97) fore_ = a - 90 + 8;
        else if (a >= 100 && a <= 107) back_ = a - 100 + 8;
        break; // italic, strike-out, fonts: not kept by the cells
    }
  }
  UpdatePen();
}

std::string EMVT::SgrText() const {
  std::string s = "0";
  if (bold_) s += ";1";
  if (attr_ & EMA_DIM) s += ";2";
  if (attr_ & EMA_UNDERLINE) s += ";4";
  if (attr_ & EMA_BLINK) s += ";5";
  if (attr_ & EMA_REVERSE) s += ";7";
  if (attr_ & EMA_INVISIBLE) s += ";8";
  char b[24];
  if (fore_ != o_.defFore) {
    if (fore_ >= 16) std::snprintf(b, sizeof(b), ";38;5;%d", fore_);
    else std::snprintf(b, sizeof(b), ";%d", fore_ < 8 ? 30 + fore_ : 90 + fore_ - 8);
    s += b;
  }
  if (back_ != o_.defBack) {
    if (back_ >= 16) std::snprintf(b, sizeof(b), ";48;5;%d", back_);
    else std::snprintf(b, sizeof(b), ";%d", back_ < 8 ? 40 + back_ : 100 + back_ - 8);
    s += b;
  }
  return s;
}

// ---- reports ----------------------------------------------------------------------------

void EMVT::DeviceStatus(const EMP_CSI& c) {
  int what = Arg(c, 0, 0);
  char b[64];
  if (c.leader == 0) {
    if (what == 5) Reply("\x1b[0n");
    else if (what == 6) {
      int row = origin_ ? y_ - top_ : y_;
      std::snprintf(b, sizeof(b), "\x1b[%d;%dR", row + 1, x_ + 1);
      Reply(b);
    }
    return;
  }
  if (c.leader != '?') return;
  switch (what) {
    case 6: {
      int row = origin_ ? y_ - top_ : y_;
      std::snprintf(b, sizeof(b), "\x1b[?%d;%d;1R", row + 1, x_ + 1);
      Reply(b);
      break;
    }
    case 15: Reply("\x1b[?13n"); break;       // no printer
    case 25: Reply("\x1b[?21n"); break;       // user-defined keys locked
    case 26: Reply("\x1b[?27;1;0;0n"); break; // North American keyboard, ready
    case 53: case 55: Reply("\x1b[?53n"); break;
    case 56: Reply("\x1b[?57;0n"); break;
    case 62: Reply("\x1b[0*{"); break;
    case 63: Reply("\x1bP0!~0000\x1b\\"); break;
    case 75: Reply("\x1b[?70n"); break;
    case 85: Reply("\x1b[?83n"); break;
  }
}

// DECRQSS: only settings this terminal keeps are answered; anything else gets the
// "invalid request" answer, and the request text itself is never sent back.
void EMVT::RequestSetting(const char* d, int n) {
  std::string q(d, n);
  char b[80];
  std::string val;
  if (q == "m") val = SgrText() + "m";
  else if (q == "r") {
    std::snprintf(b, sizeof(b), "%d;%dr", top_ + 1, bot_ + 1);
    val = b;
  } else if (q == "\"q") val = (attr_ & EMA_PROTECTED) ? "1\"q" : "0\"q";
  else if (q == "\"p") val = "62;1\"p";
  else if (q == " q") val = "1 q";
  if (val.empty()) Reply("\x1bP0$r\x1b\\");
  else Reply("\x1bP1$r" + val + "\x1b\\");
}

void EMVT::PrintScreen(int from, int to) {
  // a UTF-8 session prints UTF-8 (what Unicode cells hold has no byte of its own)
  std::string line;
  for (int y = from; y <= to; y++) {
    line.clear();
    for (int x = 0; x < cols_ && line.size() < 1024; x++) {
      EMCELL c = scr_->Read(x, y);
      if (!o_.utf8) {
        line += (char)(c.ch ? c.ch : ' ');
        continue;
      }
      if (c.attr & EMA_WIDERIGHT) continue;
      char32_t u = c.ch || vio_IsUnicodeCp(c.cp) ? emc_ToUnicode(EMGLYPH{c.ch, c.cp}, o_.screenCp) : U' ';
      if (u < 0x20) u = U' ';
      if (u < 0x80) line += (char)u;
      else if (u < 0x800) line += {(char)(0xC0 | u >> 6), (char)(0x80 | (u & 0x3F))};
      else if (u < 0x10000) line += {(char)(0xE0 | u >> 12), (char)(0x80 | ((u >> 6) & 0x3F)), (char)(0x80 | (u & 0x3F))};
      else
        line += {(char)(0xF0 | u >> 18), (char)(0x80 | ((u >> 12) & 0x3F)), (char)(0x80 | ((u >> 6) & 0x3F)),
                 (char)(0x80 | (u & 0x3F))};
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += "\r\n";
    scr_->Print((const uint8_t*)line.data(), (int)line.size());
  }
}

// ---- control sequences ------------------------------------------------------------------

bool EMVT::Csi(const EMP_CSI& c) {
  BreakUtf8();
  if (c.leader == 0x1B) { // VT52 direct cursor address
    Goto(c.args[1], c.args[0]);
    return true;
  }
  int inter = c.ninter ? c.inter[0] : 0;
  if (c.ninter > 1) return false;
  if (inter) {
    switch (inter) {
      case '$':
        if (c.final == 'p') { ModeReport(Arg(c, 0, 0), c.leader == '?'); return true; }
        return false; // rectangle operations and DECRQCRA (screen read-back) are not offered
      case '"':
        if (c.final == 'q' && c.leader == 0) { // DECSCA
          if (Arg(c, 0, 0) == 1) attr_ |= EMA_PROTECTED;
          else attr_ &= ~EMA_PROTECTED;
          UpdatePen();
          return true;
        }
        if (c.final == 'p') return true; // conformance level: accepted
        return false;
      case '!':
        if (c.final == 'p') { // soft reset
          cursorOn_ = true;
          origin_ = insert_ = appCursor_ = appKeypad_ = false;
          autowrap_ = true;
          top_ = 0;
          bot_ = rows_ - 1;
          fore_ = o_.defFore;
          back_ = o_.defBack;
          bold_ = false;
          attr_ = 0;
          std::memset(g_, 'B', 4);
          gl_ = 0;
          gr_ = 2;
          saved_ = SAVED();
          UpdatePen();
          return true;
        }
        return false;
      case ' ':
        return c.final == 'q'; // cursor style: the user's setting stays
      case '\'': case '*': case '&': case ')': return true; // locator, checksums, misc
    }
    return false;
  }
  if (c.leader == '>' || c.leader == '=') {
    if (c.final == 'c' && c.leader == '>' && Arg(c, 0, 0) == 0) Reply("\x1b[>1;10;0c");
    if (c.final == 'c' && c.leader == '=' && Arg(c, 0, 0) == 0) Reply("\x1bP!|00000000\x1b\\");
    return true; // key modifier and other xterm queries: nothing
  }
  bool priv = c.leader == '?';
  if (c.leader && !priv) return false;
  if (c.final != 'm') // sub-parameters mean something only to SGR: the rest is not guessed at
    for (int i = 0; i < c.nargs; i++)
      if (c.sub[i]) return true;
  switch (c.final) {
    case '@': if (!priv) InsertChars(Arg1(c, 0), false); return true;
    case 'A': Goto(x_, std::max(y_ - Arg1(c, 0), y_ >= top_ ? top_ : 0)); return true;
    case 'B': Goto(x_, std::min(y_ + Arg1(c, 0), y_ <= bot_ ? bot_ : rows_ - 1)); return true;
    case 'C': case 'a': Goto(x_ + Arg1(c, 0), y_); return true;
    case 'D': Goto(x_ - Arg1(c, 0), y_); return true;
    case 'E': Goto(0, std::min(y_ + Arg1(c, 0), y_ <= bot_ ? bot_ : rows_ - 1)); return true;
    case 'F': Goto(0, std::max(y_ - Arg1(c, 0), y_ >= top_ ? top_ : 0)); return true;
    case 'G': case '`': Goto(Arg1(c, 0) - 1, y_); return true;
    case 'H': case 'f': GotoOrigin(Arg1(c, 1) - 1, Arg1(c, 0) - 1); return true;
    case 'I': for (int i = Arg1(c, 0); i > 0; i--) Control(0x09); return true;
    case 'Z': {
      for (int i = std::min(Arg1(c, 0), cols_); i > 0; i--) {
        int x = x_ - 1;
        while (x > 0 && !tabs_[x]) x--;
        x_ = std::max(x, 0);
      }
      wrapPending_ = false;
      return true;
    }
    case 'J': EraseDisplay(Arg(c, 0, 0), priv); return true;
    case 'K': EraseLine(Arg(c, 0, 0), priv); return true;
    case 'L': InsertLines(Arg1(c, 0), false); return true;
    case 'M': InsertLines(Arg1(c, 0), true); return true;
    case 'P': InsertChars(Arg1(c, 0), true); return true;
    case 'S': if (!priv) { EMPEN p = pen_; p.attr = 0; scr_->Scroll(top_, bot_, std::min(Arg1(c, 0), bot_ - top_ + 1), true, p); } return true;
    case 'T':
      if (!priv && c.nargs <= 1) { EMPEN p = pen_; p.attr = 0; scr_->Scroll(top_, bot_, std::min(Arg1(c, 0), bot_ - top_ + 1), false, p); }
      return true;
    case 'X': {
      EMPEN p = pen_;
      p.attr = 0;
      p.fore = (uint8_t)fore_;
      int n = std::min(Arg1(c, 0), cols_ - x_);
      scr_->Erase(x_, y_, n, p, false);
      if (wideSeen_) {
        FixSeam(x_, y_);
        FixSeam(x_ + n, y_);
      }
      wrapPending_ = false;
      return true;
    }
    case 'b': { // repeat the last character, cut at what the screen can show
      int n = std::min(Arg1(c, 0), cols_ * rows_);
      std::vector<EMGLYPH> g(n, last_);
      PutGlyphs(g.data(), n);
      return true;
    }
    case 'c': if (!priv && Arg(c, 0, 0) == 0) Reply("\x1b[?62;1;6;9;22c"); return true;
    case 'd': GotoOrigin(x_, Arg1(c, 0) - 1); return true;
    case 'e': Goto(x_, y_ + Arg1(c, 0)); return true;
    case 'g': TabClear(Arg(c, 0, 0)); return true;
    case 'h': SetMode(c, true); return true;
    case 'l': SetMode(c, false); return true;
    case 'm': if (!priv) Sgr(c); return true;
    case 'n': DeviceStatus(c); return true;
    case 'r':
      if (!priv) {
        int t = Arg1(c, 0) - 1, b = Arg(c, 1, 0);
        b = (b <= 0 || b > rows_) ? rows_ - 1 : b - 1;
        if (t < b) {
          top_ = t;
          bot_ = b;
          GotoOrigin(0, 0);
        }
      }
      return true;
    case 's': if (!priv) SaveCursor(); return true;
    case 'u': if (!priv) RestoreCursor(); return true;
    case 't': {
      int op = Arg(c, 0, 0);
      if (op == 20) Reply("\x1b]L\x1b\\"); // icon label and title reports are empty
      else if (op == 21) Reply("\x1b]l\x1b\\");
      else if (o_.winOps && op == 18) {
        char b[48];
        std::snprintf(b, sizeof(b), "\x1b[8;%d;%dt", rows_, cols_);
        Reply(b);
      } else if (o_.winOps && op == 8) {
        int rows = Arg(c, 1, 0), cols = Arg(c, 2, 0);
        if (rows <= 0) rows = rows_;
        if (cols <= 0) cols = cols_;
        rows = std::clamp(rows, 10, 80);
        cols = std::clamp(cols, 20, 250);
        scr_->Resize(cols, rows);
        SetSize(cols, rows);
      }
      return true;
    }
    case 'x':
      if (!priv && Arg(c, 0, 0) <= 1) Reply(Arg(c, 0, 0) == 0 ? "\x1b[2;1;1;120;120;1;0x" : "\x1b[3;1;1;120;120;1;0x");
      return true;
    case 'i': {
      int f = Arg(c, 0, 0);
      if (priv) {
        if (f == 1) PrintScreen(y_, y_);
        return true; // auto print is not offered
      }
      if (f == 0) PrintScreen(0, rows_ - 1);
      else if (f == 5) {
        printing_ = true;
        prMatch_ = 0;
        scr_->PrinterMode(true);
      } else if (f == 4) {
        printing_ = false;
      }
      return true;
    }
    case 'q': return true; // keyboard lights
  }
  return false;
}

// ---- strings ----------------------------------------------------------------------------

static int B64(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool EMVT::String(int kind, const char* d, int n, bool truncated) {
  BreakUtf8();
  if (kind == 'P') {
    if (!truncated && n >= 2 && d[0] == '$' && d[1] == 'q') RequestSetting(d + 2, n - 2);
    return true; // user-defined keys, termcap queries and the rest: not offered
  }
  if (kind != ']') return true;
  // OSC: the title (0, 1, 2) belongs to the program's own scanner; colour queries get no
  // answer; clipboard reads are refused and writes need the user's setting
  int num = 0, i = 0;
  while (i < n && d[i] >= '0' && d[i] <= '9' && num < 100000) num = num * 10 + (d[i++] - '0');
  if (num == 52 && i < n && d[i] == ';') {
    int j = i + 1;
    while (j < n && d[j] != ';') j++;
    if (j >= n || !o_.clipWrite || truncated) return true;
    const char* p = d + j + 1;
    int m = n - j - 1;
    if (m == 1 && p[0] == '?') return true; // a read request: refused, no answer
    std::string out;
    int acc = 0, bits = 0;
    for (int k = 0; k < m; k++) {
      int v = B64((uint8_t)p[k]);
      if (v < 0) continue;
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += (char)((acc >> bits) & 0xFF);
      }
    }
    if (!out.empty()) scr_->ClipWrite(out.data(), (int)out.size());
  }
  return true;
}

// ---- mouse and paste --------------------------------------------------------------------

bool EMVT::MouseReport(int button, int col, int row, bool press, bool motion) {
  if (mouse_ == 0) return false;
  if (motion && mouse_ != EMVT_MOUSE_ANY && !(mouse_ == EMVT_MOUSE_BUTTON && button != 3)) return false;
  if (mouse_ == EMVT_MOUSE_X10 && (!press || motion)) return false;
  col = std::clamp(col, 0, cols_ - 1);
  row = std::clamp(row, 0, rows_ - 1);
  int code = button;
  if (motion) code += 32;
  char b[64];
  if (mouseSgr_) {
    std::snprintf(b, sizeof(b), "\x1b[<%d;%d;%d%c", button == 3 ? 0 : code, col + 1, row + 1, press ? 'M' : 'm');
  } else {
    if (!press) code = 3 + (motion ? 32 : 0);
    if (col > 222 || row > 222) return false; // cannot be encoded in one byte
    std::snprintf(b, sizeof(b), "\x1b[M%c%c%c", 32 + code, 33 + col, 33 + row);
  }
  Reply(b);
  return true;
}

std::string EMVT::PasteText(const char* s, int n) const {
  if (!bracketPaste_) return std::string(s, n);
  std::string out = "\x1b[200~";
  for (int i = 0; i < n; i++) {
    uint8_t c = (uint8_t)s[i];
    if (c == 0x1B) continue;
    if (c >= 0x80 && c <= 0x9F && !o_.utf8) continue;
    if (o_.utf8 && c == 0xC2 && i + 1 < n && (uint8_t)s[i + 1] >= 0x80 && (uint8_t)s[i + 1] <= 0x9F) {
      i++; // a C1 control written in UTF-8
      continue;
    }
    out += (char)c;
  }
  out += "\x1b[201~";
  return out;
}
