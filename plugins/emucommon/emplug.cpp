// Shared plug-in glue: the host record's screen services behind EMSCREEN, the program's
// own sequence scanner in front of the cores, option strings.
#include "emplug.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/vplat.h"
#include "tev/opts.h"

// ---- screen -----------------------------------------------------------------------------

void EMVIOSCREEN::Colors(const EMPEN& pen) { h_->vio_SetColor(pen.back, pen.fore); }

void EMVIOSCREEN::Write(const uint8_t* chars, int n, int x, int y, const EMPEN& pen, int cp) {
  Colors(pen);
  bool other = cp != 0 && cp != screenCp_;
  if (other) h_->vio_SetCodePage(cp);
  h_->vio_WriteString((const char*)chars, n, x, y, pen.attr);
  if (other) h_->vio_SetCodePage(screenCp_);
}

void EMVIOSCREEN::Erase(int x, int y, int count, const EMPEN& pen, bool selective) {
  Colors(pen);
  if (selective) { // the screen's own erase leaves protected cells alone
    int old = h_->vio_SetAttrWord(0);
    h_->vio_Erase(x, y, count, 0, ' ');
    h_->vio_SetAttrWord(old);
    return;
  }
  int w = 0, hgt = 0;
  h_->vio_QuerySize(&w, &hgt);
  if (x == 0 && y == 0 && count >= w * hgt) {
    // a cleared screen goes to the scrollback first, as the screen's erase does it
    int old = h_->vio_SetAttrWord(0);
    h_->vio_Erase(0, 0, -1, 1, ' ');
    h_->vio_SetAttrWord(old);
    return;
  }
  h_->vio_FillChar(' ', count, x, y, 0);
}

void EMVIOSCREEN::Scroll(int top, int bottom, int n, bool up, const EMPEN& pen) {
  int w = 0, hgt = 0;
  h_->vio_QuerySize(&w, &hgt);
  Colors(pen);
  int old = h_->vio_SetAttrWord(0);
  if (top == 0 || !up) {
    h_->vio_ScrollRegion(0, top, w - 1, bottom, n, up ? 8 : 2);
  } else {
    // a region below the top line: its lines are not history, keep them out of the scrollback
    int rows = bottom - top + 1 - n;
    if (rows > 0) h_->vio_MoveCells(0, top + n, 0, top, rows * w);
    h_->vio_FillChar(' ', n * w, 0, bottom - n + 1, 0);
  }
  h_->vio_SetAttrWord(old);
}

void EMVIOSCREEN::MoveInRow(int y, int sx, int dx, int count) {
  if (count > 0) h_->vio_MoveCells(sx, y, dx, y, count);
}

void EMVIOSCREEN::Cursor(int x, int y, bool visible) {
  if (x != lastX_ || y != lastY_) {
    h_->vio_SetCursorPos(x, y);
    lastX_ = x;
    lastY_ = y;
  }
  if ((int)visible != lastVisible_) {
    h_->vio_ShowCursor(visible);
    lastVisible_ = visible;
  }
}

void EMVIOSCREEN::Bell() { h_->Bell(); }

void EMVIOSCREEN::Reply(const char* s, int n) {
  if (n > 0) h_->Write((const unsigned char*)s, n);
}

void EMVIOSCREEN::Resize(int& cols, int& rows) {
  h_->TrackSize(cols, -1);
  h_->vio_QuerySize(&cols, &rows);
}

void EMVIOSCREEN::SetReverse(bool on) { h_->vio_SetReverse(on); }

void EMVIOSCREEN::Snapshot(std::vector<EMCELL>& out) {
  VIOCELL* cells = nullptr;
  int w = 0, hgt = 0;
  h_->vio_LockCells(&cells, &w, &hgt, 0);
  if (cells) out.assign((const EMCELL*)cells, (const EMCELL*)cells + (size_t)w * hgt);
  h_->vio_LockCells(&cells, &w, &hgt, 0);
}

void EMVIOSCREEN::Restore(const std::vector<EMCELL>& in) {
  VIOCELL* cells = nullptr;
  int w = 0, hgt = 0;
  h_->vio_LockCells(&cells, &w, &hgt, 0);
  if (cells && in.size() == (size_t)w * hgt) std::memcpy(cells, in.data(), in.size() * sizeof(EMCELL));
  h_->vio_LockCells(&cells, &w, &hgt, 1);
  lastX_ = -1;
}

EMCELL EMVIOSCREEN::Read(int x, int y) {
  VIOCELL c{' ', 0, 7, 0, 0, 0};
  int count = 1;
  h_->vio_ReadCells(&c, &count, x, y);
  EMCELL e;
  std::memcpy(&e, &c, sizeof e);
  return e;
}

void EMVIOSCREEN::Print(const uint8_t* s, int n) {
  if (job_) {
    h_->PrinterWrite(job_, s, (size_t)n);
    return;
  }
  void* job = h_->PrinterControl(5, 0); // a print request outside printer-controller mode
  if (job) h_->PrinterWrite(job, s, (size_t)n);
  h_->PrinterControl(4, 0);
}

void EMVIOSCREEN::PrinterMode(bool on) {
  if (on) job_ = h_->PrinterControl(5, 0);
  else {
    h_->PrinterControl(4, 0);
    job_ = nullptr;
  }
}

void EMVIOSCREEN::ClipWrite(const char* text, int n) { h_->ClipWrite(text, n); }

// ---- options ----------------------------------------------------------------------------

std::string emp_OptValue(const char* options, const char* key, const char* def) {
  if (!options) return def;
  const char* p = options;
  if (*p == '[') {
    const char* e = std::strchr(p, ']');
    p = e ? e + 1 : p + std::strlen(p);
  }
  size_t kl = std::strlen(key);
  while (*p) {
    const char* end = std::strchr(p, ';');
    size_t len = end ? (size_t)(end - p) : std::strlen(p);
    if (len > kl && p[kl] == '=' && strncasecmp(p, key, kl) == 0) return std::string(p + kl + 1, len - kl - 1);
    p += len;
    if (*p == ';') p++;
  }
  return def;
}

bool emp_LocaleIsUtf8() {
  const char* v = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* e = std::getenv(name);
    if (e && *e) {
      v = e;
      break;
    }
  }
  if (!v || std::strcmp(v, "C") == 0 || std::strcmp(v, "POSIX") == 0) return true;
  const char* dot = std::strchr(v, '.');
  if (!dot) return false; // "de_DE": the language's old charset
  std::string cs(dot + 1);
  cs = cs.substr(0, cs.find('@'));
  return strcasecmp(cs.c_str(), "UTF-8") == 0 || strcasecmp(cs.c_str(), "utf8") == 0;
}

int emp_OptInt(const char* options, const char* key, int def) {
  std::string v = emp_OptValue(options, key, "");
  if (v.empty()) return def;
  return atoi(v.c_str());
}

// ---- the program's scanner in front of the core -----------------------------------------

// The first ESC in s[i..n), or n: eight characters a step, as most of a flood is not ESC.
static int FindEsc(const uint16_t* s, int i, int n) {
  typedef uint16_t V8 __attribute__((vector_size(16)));
  const V8 esc = {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B};
  for (; i + 8 <= n; i += 8) {
    V8 v;
    std::memcpy(&v, s + i, sizeof v);
    V8 m = (V8)(v == esc);
    uint64_t half[2];
    std::memcpy(half, &m, sizeof half);
    if (half[0]) return i + std::countr_zero(half[0]) / 16;
    if (half[1]) return i + 4 + std::countr_zero(half[1]) / 16;
  }
  for (; i < n; i++)
    if (s[i] == 0x1B) return i;
  return n;
}

void EMHOSTSCAN::Run(SSHOST* host, const uint16_t* in, int n, EMFEEDER* to) {
  int start = 0;
  for (int i = 0; i < n; i++) {
    // Only the host's own byte of the state matters here: while it is idle, nothing but ESC
    // can start one of its sequences, so the host is asked about those characters only.
    if ((state_ >> 24) == 0 && (i = FindEsc(in, i, n)) >= n) break;
    uint16_t c = in[i];
    if (c > 255 || !host->ScanSequence) continue;
    uint32_t before = state_ >> 24;
    host->ScanSequence(&state_, c, 2); // the host's byte of the state is all that is read
    uint32_t after = state_ >> 24;
    if (before != 0x58 && after != 0x58) continue;
    // ESC [ | ... CR belongs to the program: the core must not see it
    if (i > start) to->FeedCore(in + start, i - start);
    if (before != 0x58) to->RestartParser();
    start = i + 1;
  }
  if (n > start) to->FeedCore(in + start, n - start);
}

// States of the slot 9 scanner: 0 idle, 1 ESC, 2 ESC intermediate, 3 control sequence,
// 4 string, 5 ESC inside a string.
int emp_ScanSequence(uint32_t* state, int ch) {
  uint32_t s = *state & 0xFF;
  int inside = s != 0;
  switch (s) {
    case 0:
      if (ch == 0x1B) { s = 1; inside = 1; }
      else if (ch == 0x9B) { s = 3; inside = 1; }
      break;
    case 1:
      if (ch == '[') s = 3;
      else if (ch == ']' || ch == 'P' || ch == '_' || ch == '^' || ch == 'X') s = 4;
      else if (ch >= 0x20 && ch <= 0x2F) s = 2;
      else if (ch == 0x18 || ch == 0x1A) s = 0;
      else if (ch >= 0x30) s = 0;
      break;
    case 2:
      if (ch >= 0x30 || ch == 0x18 || ch == 0x1A) s = 0;
      break;
    case 3:
      if ((ch >= 0x40 && ch <= 0x7E) || ch == 0x18 || ch == 0x1A) s = 0;
      break;
    case 4:
      if (ch == 0x07 || ch == 0x9C || ch == 0x18 || ch == 0x1A) s = 0;
      else if (ch == 0x1B) s = 5;
      break;
    case 5:
      s = ch == 0x1B ? 5 : 0; // ESC \ ends the string
      break;
    default:
      s = 0;
  }
  *state = (*state & ~0xFFu) | s;
  return inside;
}

void emp_SendTyped(SSHOST* host, const char* s, int n) {
  while (n > 0) {
    int k = std::min(n, 255);
    host->SendTyped((const unsigned char*)s, k);
    s += k;
    n -= k;
  }
}

// ---- common object defaults -------------------------------------------------------------

void EMUBASE::dev_QueryInfo(char* buffer) { std::snprintf(buffer, 128, "%s", TermName()); }

SS_DLGPROC EMUBASE::dev_SettingsDlg(char*) { return nullptr; }

int EMUBASE::emu_FeedString(const char*, int) { return 0; }

int EMUBASE::emu_QueryEnvironment(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = std::snprintf(buffer, (size_t)size, "TERM=%s", TermName());
  return std::min(n, size - 1);
}

int EMUBASE::DefFore() const { return host_ && host_->opts ? std::clamp((int)host_->opts->ColorFore, 0, 15) : 7; }
int EMUBASE::DefBack() const { return host_ && host_->opts ? std::clamp((int)host_->opts->ColorBack, 0, 15) : 0; }
int EMUBASE::ScreenCp() const { return host_ && host_->opts && host_->opts->CodePage ? host_->opts->CodePage : 437; }
void EMUBASE::ScreenSize(int* cols, int* rows) const {
  *cols = 80;
  *rows = 24;
  if (host_ && host_->vio_QuerySize) host_->vio_QuerySize(cols, rows);
  if (*cols <= 0) *cols = 80;
  if (*rows <= 0) *rows = 24;
}

// ---- direct cell access -----------------------------------------------------------------

// Cells stored as whole 8-byte words: the compiler's field-by-field copy is several times slower.
static_assert(std::endian::native == std::endian::little, "a cell's character is its word's low byte");
static void FillCells(VIOCELL* p, size_t n, const VIOCELL& v) {
  uint64_t word;
  std::memcpy(&word, &v, sizeof word);
  for (size_t k = 0; k < n; k++) std::memcpy(p + k, &word, sizeof word);
}

void EMCELLSCREEN::Begin() {
  if (depth_++ > 0) return;
  int w = 0, h = 0;
  h_->vio_LockCells(&cells_, &w, &h, 0);
  w_ = w;
  hgt_ = h;
  rot_ = 0;
  src_.resize((size_t)std::max(h, 0));
  for (int r = 0; r < h; r++) src_[(size_t)r] = r;
  blinkX_ = -1;
}

void EMCELLSCREEN::Dirty(int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, hgt_ - 1);
  for (int r = from; r <= to; r++) src_[(size_t)r] = -1;
}

void EMCELLSCREEN::Linearise() {
  if (!cells_ || rot_ == 0) return;
  // the rows before the turn point go to the end: three block moves, not a rotation's swaps
  size_t head = (size_t)rot_ * w_, total = (size_t)hgt_ * w_;
  spare_.resize(head);
  std::memcpy(spare_.data(), cells_, head * sizeof(VIOCELL));
  std::memmove(cells_, cells_ + head, (total - head) * sizeof(VIOCELL));
  std::memcpy(cells_ + (total - head), spare_.data(), head * sizeof(VIOCELL));
  rot_ = 0;
}

void EMCELLSCREEN::Flush() {
  if (!cells_) return;
  Linearise();
  SS_HWND win = h_->phwndTerm ? *h_->phwndTerm : nullptr;
  h_->PaintRows(win, src_.data(), hgt_);
}

void EMCELLSCREEN::End() {
  if (depth_ == 0 || --depth_ > 0) return;
  if (cells_) {
    Flush();
    VIOCELL blink{};
    if (blinkX_ >= 0) blink = cells_[(size_t)blinkY_ * w_ + blinkX_];
    int w = w_, h = hgt_;
    h_->vio_LockCells(&cells_, &w, &h, 0);
    cells_ = nullptr;
    if (blinkX_ >= 0) { // written again through the screen, which then knows that cells blink
      int old = h_->vio_SetAttrWord(-1);
      h_->vio_SetColor(blink.back, blink.fore);
      h_->vio_WriteString((const char*)&blink.ch, 1, blinkX_, blinkY_, blink.attr);
      h_->vio_SetAttrWord(old);
      // the write stamped the screen's page: a cell of another page (a Unicode cell among
      // them) gets its own back, and its row is painted from the cells again
      VIOCELL* c = nullptr;
      int cw = 0, ch = 0;
      bool fixed = false;
      h_->vio_LockCells(&c, &cw, &ch, 0);
      if (c && blinkX_ < cw && blinkY_ < ch && c[(size_t)blinkY_ * cw + blinkX_].cp != blink.cp) {
        c[(size_t)blinkY_ * cw + blinkX_].cp = blink.cp;
        fixed = true;
      }
      h_->vio_LockCells(&c, &cw, &ch, 0);
      if (fixed) {
        std::vector<int> rows((size_t)ch);
        for (int r = 0; r < ch; r++) rows[(size_t)r] = r == blinkY_ ? -1 : r;
        h_->PaintRows(h_->phwndTerm ? *h_->phwndTerm : nullptr, rows.data(), ch);
      }
    }
  }
  // painting may have covered the cursor: it is placed and shown again
  h_->vio_SetCursorPos(cx_, cy_);
  shownX_ = cx_;
  shownY_ = cy_;
  if ((int)visible_ != shownVisible_) {
    h_->vio_ShowCursor(visible_);
    shownVisible_ = visible_;
  }
}

// One stored cell, with the session's colour substitutions for blink, underline and bold.
VIOCELL EMCELLSCREEN::Cell(uint8_t ch, const EMPEN& pen, int cp, int x, int y) {
  VIOCELL v{ch, 0, pen.fore, pen.back, pen.attr, (int16_t)(cp ? cp : screenCp_)};
  const OPTS* o = h_->opts;
  if (o && (v.attr & (VIO_BLINK | VIO_UNDERLINE | VIO_BOLD))) {
    if (o->ColorBlink > 0 && o->ColorBlink <= 16 && (v.attr & VIO_BLINK)) {
      v.fore = (uint8_t)(o->ColorBlink - 1);
      v.attr &= ~VIO_BLINK;
    }
    if (o->ColorItalic > 0 && o->ColorItalic <= 16 && (v.attr & VIO_UNDERLINE)) {
      v.fore = (uint8_t)(o->ColorItalic - 1);
      v.attr &= ~VIO_UNDERLINE;
    }
    if (o->ColorBold > 0 && o->ColorBold <= 16 && (v.attr & VIO_BOLD)) {
      v.fore = (uint8_t)(o->ColorBold - 1);
      v.attr &= ~VIO_BOLD;
    }
  }
  if (v.attr & VIO_BLINK) {
    blinkX_ = x;
    blinkY_ = y;
  }
  return v;
}

void EMCELLSCREEN::Write(const uint8_t* chars, int n, int x, int y, const EMPEN& pen, int cp) {
  if (!Locked()) return;
  if (x < 0 || y < 0 || y >= hgt_ || x >= w_) return;
  if (n > w_ - x) n = w_ - x;
  VIOCELL* row = Row(y);
  VIOCELL proto = Cell(' ', pen, cp, x, y);
  uint64_t word;
  std::memcpy(&word, &proto, sizeof word);
  word &= ~(uint64_t)0xFF; // ch is the first byte
  for (int i = 0; i < n; i++) {
    uint64_t c = word | chars[i];
    std::memcpy(row + x + i, &c, sizeof c);
  }
  Dirty(y, y);
}

// Glyphs of several pages (a Unicode text among line drawing and letters) in one pass: the
// page goes into each cell's word with its character.
void EMCELLSCREEN::WriteGlyphs(const EMGLYPH* g, int n, int x, int y, const EMPEN& pen) {
  if (!Locked()) return;
  if (x < 0 || y < 0 || y >= hgt_ || x >= w_) return;
  if (n > w_ - x) n = w_ - x;
  VIOCELL* row = Row(y) + x;
  VIOCELL proto = Cell(' ', pen, 0, x, y);
  uint64_t word;
  std::memcpy(&word, &proto, sizeof word);
  static_assert(offsetof(VIOCELL, cp) == 6, "a cell's page is its word's top 16 bits");
  word &= ~((uint64_t)0xFFFF << 48 | 0xFF); // ch is the first byte, cp the last two
  const uint64_t own = (uint64_t)(uint16_t)screenCp_ << 48;
  for (int i = 0; i < n; i++) {
    uint64_t c = word | g[i].ch | (g[i].cp ? (uint64_t)(uint16_t)g[i].cp << 48 : own);
    std::memcpy(row + i, &c, sizeof c);
  }
  Dirty(y, y);
}

void EMCELLSCREEN::Erase(int x, int y, int count, const EMPEN& pen, bool selective) {
  if (!Locked() || x < 0 || y < 0 || y >= hgt_ || x >= w_ || count <= 0) return;
  size_t start = (size_t)y * w_ + x, total = (size_t)w_ * hgt_;
  size_t end = std::min(total, start + (size_t)count);
  if (start == 0 && end == total && h_->AddScrollLine) { // a cleared screen goes to the scrollback
    bool content = false;
    for (size_t i = 0; i < total && !content; i++)
      content = (cells_[i].ch != ' ' && cells_[i].ch != 0) || vio_IsUnicodeCp(cells_[i].cp);
    if (content)
      for (int r = 0; r < hgt_; r++) h_->AddScrollLine(Row(r), w_, r == hgt_ - 1);
  }
  VIOCELL blank{' ', 0, pen.fore, pen.back, 0, (int16_t)screenCp_};
  // the linear range, row by row (rows may lie anywhere in the ring)
  for (size_t i = start; i < end;) {
    int r = (int)(i / w_), c = (int)(i % w_);
    size_t n = std::min(end - i, (size_t)(w_ - c));
    VIOCELL* p = Row(r) + c;
    if (!selective) FillCells(p, n, blank);
    else
      for (size_t k = 0; k < n; k++)
        if (!(p[k].attr & VIO_PROTECTED)) p[k] = blank;
    i += n;
  }
  Dirty((int)(start / w_), (int)((end - 1) / w_));
}

void EMCELLSCREEN::Scroll(int top, int bottom, int n, bool up, const EMPEN& pen) {
  if (!Locked() || top < 0 || bottom >= hgt_ || top > bottom || n <= 0) return;
  int h = bottom - top + 1;
  if (n > h) n = h;
  VIOCELL blank{' ', 0, pen.fore, pen.back, 0, (int16_t)screenCp_};
  const size_t rowBytes = (size_t)w_ * sizeof(VIOCELL);
  // Lines leaving the top of the screen are history; those of a region below it are not.
  if (up && top == 0 && h_->AddScrollLine)
    for (int r = 0; r < n; r++) h_->AddScrollLine(Row(r), w_, r == n - 1);
  if (top == 0 && bottom == hgt_ - 1) {
    // the whole screen turns the ring: no cell moves
    if (up) {
      for (int r = 0; r < n; r++) FillCells(Row(r), (size_t)w_, blank);
      rot_ = (rot_ + n) % hgt_;
    } else {
      rot_ = (rot_ + hgt_ - n) % hgt_;
      for (int r = 0; r < n; r++) FillCells(Row(r), (size_t)w_, blank);
    }
  } else if (up) {
    for (int r = top; r + n <= bottom; r++) std::memcpy(Row(r), Row(r + n), rowBytes);
    for (int r = bottom - n + 1; r <= bottom; r++) FillCells(Row(r), (size_t)w_, blank);
  } else {
    for (int r = bottom; r - n >= top; r--) std::memcpy(Row(r), Row(r - n), rowBytes);
    for (int r = top; r < top + n; r++) FillCells(Row(r), (size_t)w_, blank);
  }
  // the pixels move with the rows at the end of the batch; the uncovered rows are painted
  int* s = src_.data();
  if (up) {
    for (int r = top; r + n <= bottom; r++) s[r] = s[r + n];
    for (int r = bottom - n + 1; r <= bottom; r++) s[r] = -1;
  } else {
    for (int r = bottom; r - n >= top; r--) s[r] = s[r - n];
    for (int r = top; r < top + n; r++) s[r] = -1;
  }
}

void EMCELLSCREEN::MoveInRow(int y, int sx, int dx, int count) {
  if (!Locked() || y < 0 || y >= hgt_ || count <= 0 || sx < 0 || dx < 0 || sx + count > w_ || dx + count > w_) return;
  VIOCELL* row = Row(y);
  std::memmove(row + dx, row + sx, (size_t)count * sizeof(VIOCELL));
  Dirty(y, y);
}

void EMCELLSCREEN::Cursor(int x, int y, bool visible) {
  cx_ = x;
  cy_ = y;
  visible_ = visible;
}

void EMCELLSCREEN::Resize(int& cols, int& rows) {
  // the screen is rebuilt: give the cells back first
  int depth = depth_;
  depth_ = 1;
  End();
  h_->TrackSize(cols, -1);
  h_->vio_QuerySize(&cols, &rows);
  Begin();
  depth_ = depth;
  Dirty(0, hgt_ - 1);
}

void EMCELLSCREEN::Snapshot(std::vector<EMCELL>& out) {
  if (!Locked()) return;
  Linearise();
  out.assign((const EMCELL*)cells_, (const EMCELL*)cells_ + (size_t)w_ * hgt_);
}

void EMCELLSCREEN::Restore(const std::vector<EMCELL>& in) {
  if (!Locked() || in.size() != (size_t)w_ * hgt_) return;
  rot_ = 0;
  std::memcpy(cells_, in.data(), in.size() * sizeof(EMCELL));
  Dirty(0, hgt_ - 1);
}

EMCELL EMCELLSCREEN::Read(int x, int y) {
  EMCELL e{' ', 0, 7, 0, 0, 0};
  if (Locked() && x >= 0 && y >= 0 && x < w_ && y < hgt_) std::memcpy(&e, Row(y) + x, sizeof e);
  return e;
}

void EMCELLSCREEN::SetReverse(bool on) {
  Flush(); // the screen repaints from its cells: they and the pixels must be current
  h_->vio_SetReverse(on);
}
