// UTF-8 streams into the VT220 core over an in-memory screen. Input bytes below 0x30 pick
// pieces that reach the double-width and combining paths (wide characters, emoji, marks, bad
// sequences, and the edits that cut through wide characters); the rest go in as they are.
// After every piece the halves of double-width characters must still come in pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emcharset.h"
#include "emvt.h"
#include "fuzz_emu_common.h"

static const char* const kPieces[] = {
  "漢", "字", "😀", "🎉", "Ａ", "é", "ж", "α", "─", "█", "\xcc\x81", "\xcc\x8a", "\xef\xb8\x8f", "\xe2\x80\x8d",
  "\xff", "\xc0\x80", "\xe2\x82", "\xf0\x9f", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\r", "\b", "\t", "\n",
  "\x1b[K", "\x1b[1K", "\x1b[P", "\x1b[2@", "\x1b[X", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b[3b",
  "\x1b[D", "\x1b[80G", "\x1b[J", "\x1b[1J", "\x1b[38;5;200m", "\x1b[48;2;1;2;3m", "\x1b[?1049h", "\x1b[?1049l",
  "\x1b[2L", "\x1b[M", "\x1b" "7", "\x1b" "8", "\x1b" "c", "\x1b%@", "\x1b%G",
};

static void CheckPairs(MEMSCREEN& scr) {
  for (int y = 0; y < scr.rows_; y++)
    for (int x = 0; x < scr.cols_; x++) {
      const EMCELL& c = scr.At(x, y);
      bool right = c.attr & EMA_WIDERIGHT;
      bool wideLeft = !right && vio_IsUnicodeCp(c.cp) && emc_Width(vio_UnicodeOf(c.cp, c.ch)) == 2;
      if (right && (x == 0 || !(vio_IsUnicodeCp(scr.At(x - 1, y).cp) && !(scr.At(x - 1, y).attr & EMA_WIDERIGHT) &&
                                emc_Width(vio_UnicodeOf(scr.At(x - 1, y).cp, scr.At(x - 1, y).ch)) == 2)))
        abort(); // a right half without its left half
      if (wideLeft && scr.cols_ > 1 && (x + 1 >= scr.cols_ || !(scr.At(x + 1, y).attr & EMA_WIDERIGHT)))
        abort(); // a left half without its right half
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int cols = 1 + data[0] % 40, rows = 1 + data[1] % 12;
  MEMSCREEN scr(cols, rows);
  EMVT_OPTS o;
  o.utf8 = true;
  o.screenCp = data[0] & 0x80 ? 850 : 437;
  EMVT vt(&scr, cols, rows, o);
  std::string s;
  for (size_t i = 2; i < size; i++) {
    if (data[i] < 0x30) s += kPieces[data[i] % (sizeof kPieces / sizeof kPieces[0])];
    else s += (char)data[i];
  }
  fuzz_FeedPieces(vt, (const uint8_t*)s.data(), s.size(), scr);
  CheckPairs(scr);
  scr.SetSize(cols / 2 + 1, rows);
  vt.SetSize(cols / 2 + 1, rows);
  fuzz_FeedPieces(vt, (const uint8_t*)s.data(), s.size(), scr);
  return 0;
}
