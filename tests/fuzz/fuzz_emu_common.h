// Shared by the emulation fuzz targets: an in-memory screen that aborts on any operation
// outside the screen, and feeding in uneven pieces so that sequences split across batches.
#pragma once

#include <cstdlib>

#include "../emul/memscreen.h"

template <class EMU>
void fuzz_FeedPieces(EMU& emu, const uint8_t* data, size_t size, MEMSCREEN& scr) {
  size_t pos = 0;
  uint16_t buf[256];
  while (pos < size) {
    size_t n = 1 + (data[pos] % 97);
    if (pos + n > size) n = size - pos;
    for (size_t i = 0; i < n && i < 256; i++) buf[i] = data[pos + i] == 0xFF && i % 7 == 3 ? 300 : data[pos + i];
    emu.Feed(buf, (int)std::min<size_t>(n, 256));
    pos += n;
    if (scr.badCalls) abort();
    if (scr.cx < 0 || scr.cy < 0 || scr.cx >= scr.cols_ || scr.cy >= scr.rows_) abort();
  }
}
