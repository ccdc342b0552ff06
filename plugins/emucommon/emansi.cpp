// ANSI-BBS: every byte from 0x20 up is a code page 437 character; a character written in the
// wrap column moves the cursor to the next line at once.
#include "emansi.h"

#include <algorithm>
#include <cstdio>

// Plays a BBS character stream onto a screen: Feed passes it to parser_, which calls back into
// Text, Control, Escape, Csi and String, and these write, erase and scroll through scr_. They
// share the cursor and the pen, which carries colours and attributes from one sequence to later
// text. Addressed cursor moves go through Goto, which clamps them, and line ends through LineFeed.
// The screen is told the cursor position only at the end of a Feed or Reset.
static int Arg(const EMP_CSI& c, int i, int def) {
  if (i >= c.nargs || c.args[i] < 0) return def;
  return c.args[i];
}
// An explicit 0 counts as 1 here, so ESC[0A moves up one row just as ESC[A does.
static int Arg1(const EMP_CSI& c, int i) {
  int v = Arg(c, i, 1);
  return v == 0 ? 1 : v;
}

EMANSI::EMANSI(EMSCREEN* screen, int cols, int rows, const EMANSI_OPTS& opts)
    : scr_(screen), parser_(this), o_(opts), cols_(std::max(cols, 1)), rows_(std::max(rows, 1)) {
  Reset();
}

// The pen is set back before the erase, because the cleared cells take their colours from it. The
// options stay as they are.
void EMANSI::Reset() {
  parser_.Reset();
  parser_.SetMode(false, false);
  x_ = y_ = sx_ = sy_ = 0;
  pen_ = EMPEN();
  pen_.fore = (uint8_t)o_.defFore;
  pen_.back = (uint8_t)o_.defBack;
  wrap_ = cursorOn_ = true;
  scr_->Erase(0, 0, cols_ * rows_, pen_, false);
  scr_->Cursor(x_, y_, cursorOn_);
}

void EMANSI::SetSize(int cols, int rows) {
  cols_ = std::max(cols, 1);
  rows_ = std::max(rows, 1);
  x_ = std::min(x_, cols_ - 1);
  y_ = std::min(y_, rows_ - 1);
}

void EMANSI::Feed(const uint16_t* s, int n) {
  parser_.Feed(s, n);
  scr_->Cursor(x_, y_, cursorOn_);
}

// The column stays, so a line feed alone does not return to column 0. On the last row the screen
// scrolls and y_ keeps its value.
void EMANSI::LineFeed() {
  if (y_ == rows_ - 1) scr_->Scroll(0, rows_ - 1, 1, true, pen_);
  else y_++;
}

// The right limit is the wrap column, not the screen edge: on 132 columns with wrapCol 80, x_ ends
// at 79 at most.
void EMANSI::Goto(int x, int y) {
  x_ = std::clamp(x, 0, WrapAt() - 1);
  y_ = std::clamp(y, 0, rows_ - 1);
}

bool EMANSI::Text(const uint16_t* s, int n) {
  uint8_t buf[256];
  while (n > 0) {
    int wrapAt = WrapAt();
    if (x_ >= wrapAt) { // the cursor was put beyond the wrap column
      if (!wrap_) x_ = wrapAt - 1;
      else {
        x_ = 0;
        LineFeed();
      }
    }
    // A run ends at the wrap column or when buf is full. With x_ 78, wrap column 80 and 5
    // characters, 2 are written, the line feeds, and the other 3 start at column 0.
    int k = std::min({n, wrapAt - x_, 256});
    for (int i = 0; i < k; i++) buf[i] = (uint8_t)s[i];
    scr_->Write(buf, k, x_, y_, pen_, 437);
    s += k;
    n -= k;
    x_ += k;
    if (x_ >= wrapAt) {
      if (wrap_) {
        x_ = 0;
        LineFeed();
      } else {
        x_ = wrapAt - 1;
        if (n > 0) { // the rest overwrites the last column; the last one stays
          // ABC arriving at column 79 of 80 writes A, then C over it; B is never drawn.
          buf[0] = (uint8_t)s[n - 1];
          scr_->Write(buf, 1, x_, y_, pen_, 437);
          n = 0;
        }
      }
    }
  }
  return true;
}

bool EMANSI::Control(int c) {
  switch (c) {
    case 0x07: scr_->Bell(); return true;
    case 0x08: if (x_ > 0) x_--; return true;
    // Stops are 8 columns apart: 3 goes to 8, and 8 to 16. From 77 the sum gives 80, held at 79
    // when the wrap column is 80.
    case 0x09: x_ = std::min((x_ / 8 + 1) * 8, WrapAt() - 1); return true;
    case 0x0A: LineFeed(); return true;
    case 0x0C: // form feed clears the screen, as BBS hosts expect
      scr_->Erase(0, 0, cols_ * rows_, pen_, false);
      Goto(0, 0);
      return true;
    case 0x0D: x_ = 0; return true;
    default: {
      // other controls show as their code page 437 pictures, as on the BBS's own screen
      if (c == 0x00 || c == 0x1B || c >= 0x7F) return true;
      uint16_t ch = (uint16_t)c;
      return Text(&ch, 1);
    }
  }
}

bool EMANSI::Escape(const char* inter, int ninter, int final) {
  (void)inter;
  if (ninter) return false;
  switch (final) {
    // ESC 7 and CSI s share one saved position, so either restore returns to the latest save; the
    // pen is not saved.
    case '7': sx_ = x_; sy_ = y_; return true;
    case '8': Goto(sx_, sy_); return true;
    case 'c': Reset(); return true;
    case 'D': LineFeed(); return true;
    case 'E': x_ = 0; LineFeed(); return true;
    case 'M':
      if (y_ == 0) scr_->Scroll(0, rows_ - 1, 1, false, pen_);
      else y_--;
      return true;
  }
  return false;
}

void EMANSI::Sgr(const EMP_CSI& c) {
  for (int i = 0; i < c.nargs; i++) {
    int a = c.args[i] < 0 ? 0 : c.args[i];
    switch (a) {
      case 0: pen_.attr = 0; pen_.fore = (uint8_t)o_.defFore; pen_.back = (uint8_t)o_.defBack; break;
      case 1: pen_.attr |= EMA_BOLD; break;
      case 2: pen_.attr |= EMA_DIM; break;
      case 4: pen_.attr |= EMA_UNDERLINE; break;
      case 5: case 6: pen_.attr |= EMA_BLINK; break;
      case 7: pen_.attr |= EMA_REVERSE; break;
      case 8: pen_.attr |= EMA_INVISIBLE; break;
      case 21: case 22: pen_.attr &= ~(EMA_BOLD | EMA_DIM); break;
      case 24: pen_.attr &= ~EMA_UNDERLINE; break;
      case 25: pen_.attr &= ~EMA_BLINK; break;
      case 27: pen_.attr &= ~EMA_REVERSE; break;
      case 28: pen_.attr &= ~EMA_INVISIBLE; break;
      case 39: pen_.fore = (uint8_t)o_.defFore; break;
      case 49: pen_.back = (uint8_t)o_.defBack; break;
      // Ending the loop matters: in 38;5;1 the 5 and 1 would otherwise turn on blink and bold.
      case 38: case 48: i = c.nargs; break; // extended colours are not part of BBS art
      default:
        if (a >= 30 && a <= 37) pen_.fore = (uint8_t)(a - 30);
        else if (a >= 40 && a <= 47) pen_.back = (uint8_t)(a - 40);
        else if (a >= 90 && a <= 97) pen_.fore = (uint8_t)(a - 90 + 8);
        else if (a >= 100 && a <= 107) pen_.back = (uint8_t)(a - 100 + 8);
    }
  }
}

bool EMANSI::Csi(const EMP_CSI& c) {
  if (c.ninter) return false;
  if (c.leader == '?' || c.leader == '=') {
    if (c.final == 'h' || c.final == 'l') {
      bool on = c.final == 'h';
      for (int i = 0; i < c.nargs; i++) {
        if (c.args[i] == 7) wrap_ = on;
        else if (c.args[i] == 25 && c.leader == '?') cursorOn_ = on;
      }
    }
    return true;
  }
  if (c.leader) return false;
  // Cleared cells keep the pen's colours but not its attributes, so an underline or reverse pen
  // leaves no marks in blank areas.
  EMPEN blank = pen_;
  blank.attr = 0;
  switch (c.final) {
    case 'A': Goto(x_, y_ - Arg1(c, 0)); return true;
    case 'B': Goto(x_, y_ + Arg1(c, 0)); return true;
    case 'C': Goto(x_ + Arg1(c, 0), y_); return true;
    case 'D': Goto(x_ - Arg1(c, 0), y_); return true;
    case 'E': Goto(0, y_ + Arg1(c, 0)); return true;
    case 'F': Goto(0, y_ - Arg1(c, 0)); return true;
    case 'G': Goto(Arg1(c, 0) - 1, y_); return true;
    case 'd': Goto(x_, Arg1(c, 0) - 1); return true;
    case 'H': case 'f': Goto(Arg1(c, 1) - 1, Arg1(c, 0) - 1); return true;
    case 'J':
      switch (Arg(c, 0, 0)) {
        // The count runs on over row ends: at x_ 10, y_ 23 on 80 by 25 it is 2 * 80 - 10 = 150
        // cells.
        case 0: scr_->Erase(x_, y_, (rows_ - y_) * cols_ - x_, blank, false); break;
        case 1: scr_->Erase(0, 0, y_ * cols_ + x_ + 1, blank, false); break;
        default: // clear screen also homes the cursor
          scr_->Erase(0, 0, cols_ * rows_, blank, false);
          Goto(0, 0);
      }
      return true;
    case 'K':
      switch (Arg(c, 0, 0)) {
        case 0: scr_->Erase(x_, y_, cols_ - x_, blank, false); break;
        case 1: scr_->Erase(0, y_, x_ + 1, blank, false); break;
        default: scr_->Erase(0, y_, cols_, blank, false);
      }
      return true;
    case 'L': scr_->Scroll(y_, rows_ - 1, std::min(Arg1(c, 0), rows_ - y_), false, blank); return true;
    case 'M': scr_->Scroll(y_, rows_ - 1, std::min(Arg1(c, 0), rows_ - y_), true, blank); return true;
    case '@': {
      // On 80 columns at x_ 70 with n 3, 7 cells move from 70 to 73, then 70 to 72 are blanked.
      // The move comes first, or the erase would destroy cells still to be copied.
      int n = std::min(Arg1(c, 0), cols_ - x_);
      if (cols_ - x_ - n > 0) scr_->MoveInRow(y_, x_, x_ + n, cols_ - x_ - n);
      scr_->Erase(x_, y_, n, blank, false);
      return true;
    }
    case 'P': {
      int n = std::min(Arg1(c, 0), cols_ - x_);
      if (cols_ - x_ - n > 0) scr_->MoveInRow(y_, x_ + n, x_, cols_ - x_ - n);
      scr_->Erase(cols_ - n, y_, n, blank, false);
      return true;
    }
    case 'X': scr_->Erase(x_, y_, std::min(Arg1(c, 0), cols_ - x_), blank, false); return true;
    case 'm': Sgr(c); return true;
    case 's': sx_ = x_; sy_ = y_; return true;
    case 'u': Goto(sx_, sy_); return true;
    case 'n':
      // The report counts from 1, row first: the home position answers ESC[1;1R.
      if (Arg(c, 0, 0) == 6) {
        char b[32];
        std::snprintf(b, sizeof(b), "\x1b[%d;%dR", y_ + 1, x_ + 1);
        scr_->Reply(b, (int)std::char_traits<char>::length(b));
      }
      return true;
    case 'c': return true; // no device attributes: BBS hosts take silence as ANSI
  }
  return false;
}

bool EMANSI::String(int, const char*, int, bool) { return true; }
