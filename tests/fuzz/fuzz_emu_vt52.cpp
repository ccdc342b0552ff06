// The VT52 emulation: random bytes over an in-memory screen.
#include <cstdint>
#include <cstddef>

#include "emvt.h"
#include "fuzz_emu_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int cols = 2 + data[0] % 100, rows = 1 + (data[0] >> 3) % 40;
  MEMSCREEN scr(cols, rows);
  EMVT_OPTS o;
  o.utf8 = false;
  o.vt52Only = true;
  EMVT vt(&scr, cols, rows, o);
  fuzz_FeedPieces(vt, data + 1, size - 1, scr);
  return 0;
}
