// The VT220 emulation: random bytes through parser and state over an in-memory screen. The
// first byte picks the size and the options; a resize in the middle is covered too.
#include <cstdint>
#include <cstddef>

#include "emvt.h"
#include "fuzz_emu_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int cols = 2 + data[0] % 140, rows = 1 + data[1] % 60;
  MEMSCREEN scr(cols, rows);
  EMVT_OPTS o;
  o.utf8 = data[0] & 1;
  o.c1 = data[0] & 2;
  o.winOps = data[1] & 1;
  o.clipWrite = data[1] & 2;
  EMVT vt(&scr, cols, rows, o);
  fuzz_FeedPieces(vt, data + 2, (size - 2) / 2, scr);
  scr.SetSize(rows + 1, cols / 2 + 1); // the window changed size
  vt.SetSize(rows + 1, cols / 2 + 1);
  fuzz_FeedPieces(vt, data + 2 + (size - 2) / 2, size - 2 - (size - 2) / 2, scr);
  std::string p = vt.PasteText((const char*)data, (int)size);
  if (vt.BracketedPaste())
    for (size_t i = 6; i + 6 < p.size(); i++)
      if (p[i] == 0x1b) abort(); // nothing may end the bracket early
  return 0;
}
