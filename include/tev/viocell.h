// One cell of the character-cell screen (and of the compressed scrollback lines), 8 bytes,
// handed to emulation plug-ins by address, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct VIOCELL {
  uint8_t ch;    // character code; 0 is painted as a blank
  uint8_t rep;   // further identical cells this one stands for (0 on the screen)
  uint8_t fore;  // foreground colour index 0..15 (ANSI order)
  uint8_t back;  // background colour index 0..15
  uint16_t attr; // attribute word, VIO_* bits
  int16_t cp;    // code page of the character
};
static_assert(sizeof(VIOCELL) == 8, "VIOCELL is 8 bytes");
static_assert(offsetof(VIOCELL, ch) == 0 && offsetof(VIOCELL, rep) == 1, "VIOCELL layout");
static_assert(offsetof(VIOCELL, fore) == 2 && offsetof(VIOCELL, back) == 3, "VIOCELL layout");
static_assert(offsetof(VIOCELL, attr) == 4 && offsetof(VIOCELL, cp) == 6, "VIOCELL layout");

// Attribute bits: bit n is what vio_SetAttr(n) sets, so bold, underline, blink, reverse and
// invisible carry the numbers of their select-graphic-rendition parameters.
enum : uint16_t {
  VIO_BOLD = 0x0002,      // foreground index XOR 8
  VIO_UNDERLINE = 0x0010, // one-pixel line on the bottom row, foreground colour
  VIO_BLINK = 0x0020,     // foreground replaced by background while the blink phase is on
  VIO_REVERSE = 0x0080,   // colours swapped
  VIO_INVISIBLE = 0x0100, // both colours become the background
  VIO_PROTECTED = 0x0200, // survives an erase that is not forced
  VIO_DIM = 0x0400,       // both colours darkened
  VIO_MARKED = 0x0800,    // never stored; set while painting a marked range, inverts reverse
  VIO_CELLMARK = 0x1000,  // small tick in the bottom-left corner
  VIO_FIELD = 0x8000      // field attribute cell, painted as 0xF7 in plain colours
};

// Colour indices in ANSI order.
enum : uint8_t {
  VIO_BLACK = 0, VIO_RED, VIO_GREEN, VIO_YELLOW, VIO_BLUE, VIO_MAGENTA, VIO_CYAN, VIO_GRAY,
  VIO_DARKGRAY, VIO_LIGHTRED, VIO_LIGHTGREEN, VIO_LIGHTYELLOW, VIO_LIGHTBLUE,
  VIO_LIGHTMAGENTA, VIO_LIGHTCYAN, VIO_WHITE
};
