// Character sets of the emulations: what a received character becomes in a cell (an 8-bit
// code and the code page it belongs to). A character a page holds exactly goes to that page
// (line drawing to the OEM page 437, Latin-1 text to the Windows page, 850 in the program's
// numbering); anything else becomes a Unicode cell (cp in the VIO_CPUNICODE range).
#pragma once

#include <cstdint>

#include "tev/viocell.h"

#define EMCP_WINDOWS 850

struct EMGLYPH {
  uint8_t ch;
  int16_t cp; // 0: the screen's own page
};

// DEC special graphics for 0x5F..0x7E (other codes pass unchanged).
EMGLYPH emc_DecSpecial(int c);
// The VT52 graphics set for 0x5E..0x7E (other codes pass unchanged): what the 8-bit pages
// lack (fractions, subscripts) is drawn as the nearest plain character.
EMGLYPH emc_Vt52Graphics(int c);
// A Unicode character as a cell for a screen whose own page is screenCp (437 or 850/other):
// the page's own character where it has one, else a Unicode cell.
EMGLYPH emc_FromUnicode(char32_t u, int screenCp);
// The glyphs of the characters U+0000..U+25FF on a screen of screenCp (what emc_FromUnicode
// gives for them), for loops that look up many.
const EMGLYPH* emc_PageTable(int screenCp);
#define EMC_PAGETABLE_END 0x2600
// The character a glyph stands for (code-page glyphs through their page).
char32_t emc_ToUnicode(EMGLYPH g, int screenCp);
// Columns a character takes: 0 combining marks and format characters, 2 East Asian Wide and
// Fullwidth characters (emoji shown as pictures among them), else 1.
int emc_Width(char32_t u);
// The precomposed form of base followed by the combining mark, or 0 when there is none.
char32_t emc_Compose(char32_t base, char32_t mark);
// Unicode of a code page 437 byte.
char32_t emc_Cp437ToUnicode(uint8_t c);

// Incremental UTF-8 decoder: Push returns a complete character, -1 while more bytes are due;
// a malformed sequence yields U+FFFD once (the longest start of a valid sequence counts as one
// bad sequence, a stray continuation byte as one), and the byte that broke it off is
// reconsidered by the caller when *again is set.
struct EMUTF8 {
  uint32_t acc = 0;
  int need = 0;
  uint32_t min = 0;
  long Push(uint8_t b, bool* again);
};
