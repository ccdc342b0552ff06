// One cell of the character-cell screen (and of the compressed scrollback lines), 8 bytes,
// handed to emulation plug-ins by address, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct VIOCELL {
  uint8_t ch;    // character code; 0 is painted as a blank
  uint8_t rep;   // further identical cells this one stands for (0 on the screen)
  uint8_t fore;  // foreground colour: 0..15 the session's table (ANSI order), 16..255 the
  uint8_t back;  // background colour   xterm 256-colour palette (6x6x6 cube, then 24 greys)
  uint16_t attr; // attribute word, VIO_* bits
  int16_t cp;    // code page of the character, or a Unicode cell (below)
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
  VIO_WIDERIGHT = 0x4000, // right half of a double-width character (see below)
  VIO_FIELD = 0x8000      // field attribute cell, painted as 0xF7 in plain colours
};

// Colour indices in ANSI order.
enum : uint8_t {
  VIO_BLACK = 0, VIO_RED, VIO_GREEN, VIO_YELLOW, VIO_BLUE, VIO_MAGENTA, VIO_CYAN, VIO_GRAY,
  VIO_DARKGRAY, VIO_LIGHTRED, VIO_LIGHTGREEN, VIO_LIGHTYELLOW, VIO_LIGHTBLUE,
  VIO_LIGHTMAGENTA, VIO_LIGHTCYAN, VIO_WHITE
};

// Unicode cells. A cp from VIO_CPUNICODE (0x8000 as a 16-bit word, so negative in the signed
// field) up to VIO_CPUNICODE + 0x10FF holds the high bits of a code point and ch its low byte:
// code point = (cp & 0x1FFF) << 8 | ch. No code page has such a number, so readers and writers
// of code-page cells work as before; a code-page cell stays exactly what it was.
// A double-width character (East Asian Wide, emoji) takes two cells: the left one holds it,
// the right one is the Unicode cell U+0000 with VIO_WIDERIGHT set and the same colours.
// Readers of text skip right halves; painters draw the glyph over both cells.
#define VIO_CPUNICODE ((int16_t)-32768)
inline bool vio_IsUnicodeCp(int16_t cp) { return (uint16_t)cp >= 0x8000u && (uint16_t)cp <= 0x90FFu; }
inline int16_t vio_UnicodeCp(char32_t u) { return (int16_t)(uint16_t)(0x8000u | ((uint32_t)u >> 8)); }
inline char32_t vio_UnicodeOf(int16_t cp, uint8_t ch) { return (char32_t)(((uint16_t)cp & 0x1FFFu) << 8 | ch); }
