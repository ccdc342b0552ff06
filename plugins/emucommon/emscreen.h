// The bottom layer the emulation states draw on: a cell screen seen through a few
// operations. The plug-ins implement it over the screen services of the host record, the
// tests over an in-memory array. Cells and attribute bits have the layout of the program's
// screen cells, so a snapshot can be copied in and out without conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "emcharset.h"
#include "tev/viocell.h"

// Attribute bits: bit n is select-graphic-rendition parameter n where one exists.
enum : uint16_t {
  EMA_BOLD = 0x0002,
  EMA_UNDERLINE = 0x0010,
  EMA_BLINK = 0x0020,
  EMA_REVERSE = 0x0080,
  EMA_INVISIBLE = 0x0100,
  EMA_PROTECTED = 0x0200,
  EMA_DIM = 0x0400,
  EMA_WIDERIGHT = VIO_WIDERIGHT, // right half of a double-width character
};

struct EMCELL {      // 8 bytes, as a screen cell
  uint8_t ch;
  uint8_t rep;
  uint8_t fore;
  uint8_t back;
  uint16_t attr;
  int16_t cp;
};
static_assert(sizeof(EMCELL) == 8, "screen cell layout");

struct EMPEN {
  uint8_t fore = 7, back = 0; // colour indices: 0..15 ANSI order, 16..255 the 256-colour palette
  uint16_t attr = 0;
  bool operator==(const EMPEN& o) const { return fore == o.fore && back == o.back && attr == o.attr; }
};

// Code page tag for Write: 0 means the screen's own code page.
#define EMCP_SCREEN 0
#define EMCP_OEM 437

class EMSCREEN {
public:
  virtual ~EMSCREEN() = default;
  // Stores n characters from (x, y) on, in one row; the cursor does not move.
  virtual void Write(const uint8_t* chars, int n, int x, int y, const EMPEN& pen, int cp) = 0;
  // The same for glyphs of any pages (each its own): by default one Write a run of one page.
  virtual void WriteGlyphs(const EMGLYPH* g, int n, int x, int y, const EMPEN& pen) {
    uint8_t buf[256];
    for (int i = 0; i < n;) {
      int cp = g[i].cp, m = 0;
      while (i < n && g[i].cp == cp && m < 256) buf[m++] = g[i++].ch;
      Write(buf, m, x, y, pen, cp);
      x += m;
    }
  }
  // Blanks a linear range with the pen's colours (attribute word cleared but for what the
  // pen keeps); selective leaves protected cells alone.
  virtual void Erase(int x, int y, int count, const EMPEN& pen, bool selective) = 0;
  // Scrolls rows top..bottom (inclusive, full width) by n: up when up, else down; the
  // uncovered rows are blanked with the pen's colours.
  virtual void Scroll(int top, int bottom, int n, bool up, const EMPEN& pen) = 0;
  // Moves count cells of row y from column sx to column dx (overlap allowed).
  virtual void MoveInRow(int y, int sx, int dx, int count) = 0;
  virtual void Cursor(int x, int y, bool visible) = 0;
  virtual void Bell() {}
  virtual void Reply(const char* s, int n) { (void)s; (void)n; } // answer to the host
  // Asks for another screen width; returns the size the screen now has.
  virtual void Resize(int& cols, int& rows) { (void)cols; (void)rows; }
  virtual void SetReverse(bool on) { (void)on; }
  // Whole-screen copy out and back in (alternate screen).
  virtual void Snapshot(std::vector<EMCELL>& out) = 0;
  virtual void Restore(const std::vector<EMCELL>& in) = 0;
  virtual EMCELL Read(int x, int y) = 0;
  // Printer-controller data (between the on and off sequences), and its switch.
  virtual void Print(const uint8_t* s, int n) { (void)s; (void)n; }
  virtual void PrinterMode(bool on) { (void)on; }
  // Clipboard write asked by the host (only called when the user allowed it).
  virtual void ClipWrite(const char* text, int n) { (void)text; (void)n; }
};
