// The ANSI-BBS state machine: code page 437 text, the cursor, erase and colour sequences of
// BBS hosts, save and restore of the cursor, and the immediate wrap at column 80 that BBS
// art is drawn for.
#pragma once

#include <string>

#include "emparse.h"
#include "emscreen.h"

struct EMANSI_OPTS {
  int wrapCol = 80;          // lines wrap after this column (or the screen width if smaller)
  int defFore = 7, defBack = 0;
};

class EMANSI : public EMP_SINK {
public:
  EMANSI(EMSCREEN* screen, int cols, int rows, const EMANSI_OPTS& opts = EMANSI_OPTS());
  void Feed(const uint16_t* s, int n);
  void FeedBytes(const char* s, int n) { emp_FeedBytes(*this, s, n); }
  void Reset();
  void SetSize(int cols, int rows);
  void SetOptions(const EMANSI_OPTS& o) { o_ = o; }
  const EMANSI_OPTS& Options() const { return o_; }
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }

  bool Text(const uint16_t* s, int n) override;
  bool Control(int c) override;
  bool Escape(const char* inter, int ninter, int final) override;
  bool Csi(const EMP_CSI& csi) override;
  bool String(int kind, const char* data, int n, bool truncated) override;

private:
  int WrapAt() const { return o_.wrapCol > 0 && o_.wrapCol < cols_ ? o_.wrapCol : cols_; }
  void LineFeed();
  void Goto(int x, int y);
  void Sgr(const EMP_CSI& c);
  EMSCREEN* scr_;
  EMPARSER parser_;
  EMANSI_OPTS o_;
  int cols_, rows_;
  int x_ = 0, y_ = 0, sx_ = 0, sy_ = 0;
  EMPEN pen_;
  bool wrap_ = true, cursorOn_ = true;
};
