// An in-memory cell screen for the emulation tests: the screen operations of the emulation
// cores over a plain array, with the replies, bells and printer output collected.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emscreen.h"

// Keeps the cells of a screen in one row-major array, so an emulation core can run without a
// window and a test can read back what it drew. The core calls the overridden screen operations,
// which change the cells or collect replies, printer bytes, clipboard text and bells. Coordinates
// count from 0. Arguments out of range do not stop the run but add to badCalls, which tests
// compare with 0.
class MEMSCREEN : public EMSCREEN {
public:
  MEMSCREEN(int cols, int rows) { SetSize(cols, rows); }
  void SetSize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    cells_.assign((size_t)cols * rows, Blank(EMPEN()));
  }
  static EMCELL Blank(const EMPEN& p) { return EMCELL{' ', 0, p.fore, p.back, 0, 0}; }
  EMCELL& At(int x, int y) { return cells_[(size_t)y * cols_ + x]; }

  void Write(const uint8_t* s, int n, int x, int y, const EMPEN& pen, int cp) override {
    Check(x >= 0 && y >= 0 && x < cols_ && y < rows_ && n >= 0);
    for (int i = 0; i < n && x + i < cols_; i++) At(x + i, y) = EMCELL{s[i], 0, pen.fore, pen.back, pen.attr, (int16_t)cp};
  }
  void Erase(int x, int y, int count, const EMPEN& pen, bool selective) override {
    Check(x >= 0 && y >= 0 && x < cols_ && y < rows_ && count >= 0);
    size_t i = (size_t)y * cols_ + x;
    // The count runs on into the following rows: at 80 columns, x=70, y=0 and count 20 clear the
    // last ten cells of row 0 and the first ten of row 1.
    for (int k = 0; k < count && i < cells_.size(); k++, i++) {
      // A protected cell stays but still uses up one of the count.
      if (selective && (cells_[i].attr & EMA_PROTECTED)) continue;
      cells_[i] = Blank(pen);
    }
  }
  void Scroll(int top, int bottom, int n, bool up, const EMPEN& pen) override {
    Check(top >= 0 && bottom < rows_ && top <= bottom && n >= 1 && n <= bottom - top + 1);
    if (up) scrolledOff += (top == 0) ? n : 0;
    for (int k = 0; k < n; k++) {
      if (up) {
        // Going from the top down reads each row before it is overwritten; scrolling down needs
        // the opposite order.
        for (int y = top; y < bottom; y++) std::copy_n(&At(0, y + 1), cols_, &At(0, y));
        std::fill_n(&At(0, bottom), cols_, Blank(pen));
      } else {
        for (int y = bottom; y > top; y--) std::copy_n(&At(0, y - 1), cols_, &At(0, y));
        std::fill_n(&At(0, top), cols_, Blank(pen));
      }
    }
  }
  void MoveInRow(int y, int sx, int dx, int count) override {
    Check(y >= 0 && y < rows_ && sx >= 0 && dx >= 0 && sx + count <= cols_ && dx + count <= cols_);
    // Source and target may overlap, hence memmove; vacated cells keep their contents.
    std::memmove(&At(dx, y), &At(sx, y), (size_t)count * sizeof(EMCELL));
  }
  void Cursor(int x, int y, bool visible) override {
    Check(x >= 0 && y >= 0 && x < cols_ && y < rows_);
    cx = x;
    cy = y;
    cursorOn = visible;
  }
  void Bell() override { bells++; }
  void Reply(const char* s, int n) override { replies.append(s, n); }
  void Resize(int& cols, int& rows) override {
    // The core gets back the size in force, so a refused request returns the old one.
    if (allowResize) SetSize(cols, rows);
    cols = cols_;
    rows = rows_;
  }
  void SetReverse(bool on) override { reverse = on; }
  void Snapshot(std::vector<EMCELL>& out) override { out = cells_; }
  void Restore(const std::vector<EMCELL>& in) override {
    // A snapshot taken at another size is ignored.
    if (in.size() == cells_.size()) cells_ = in;
  }
  EMCELL Read(int x, int y) override { return At(x, y); }
  void Print(const uint8_t* s, int n) override { printed.append((const char*)s, n); }
  void PrinterMode(bool on) override { printerOn = on; printerSwitches++; }
  void ClipWrite(const char* s, int n) override { clip.assign(s, n); }

  std::string Row(int y) {
    std::string r;
    for (int x = 0; x < cols_; x++) r += (char)(At(x, y).ch ? At(x, y).ch : ' ');
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
  void Check(bool ok) { if (!ok) badCalls++; }

  int cols_ = 0, rows_ = 0;
  std::vector<EMCELL> cells_;
  int cx = 0, cy = 0;
  bool cursorOn = true, reverse = false, printerOn = false, allowResize = true;
  int bells = 0, badCalls = 0, scrolledOff = 0, printerSwitches = 0;
  std::string replies, printed, clip;
};
