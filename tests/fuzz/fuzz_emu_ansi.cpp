// The ANSI-BBS emulation: random bytes over an in-memory screen, with a wrap column.
#include <cstdint>
#include <cstddef>

#include "emansi.h"
#include "fuzz_emu_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int cols = 2 + data[0] % 140, rows = 1 + (data[0] >> 2) % 50;
  MEMSCREEN scr(cols, rows);
  EMANSI_OPTS o;
  o.wrapCol = data[0] & 1 ? 80 : 0;
  EMANSI a(&scr, cols, rows, o);
  fuzz_FeedPieces(a, data + 1, size - 1, scr);
  return 0;
}
