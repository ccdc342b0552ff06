// Colour table file parser: any text leaves 16 colours of 24 bits.
#include "display/vio.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vio_ResetColors();
  vio_ParseColors((const char*)data, size);
  for (ULONG c : SysColors)
    if (c > 0xFFFFFF) std::abort();
  return 0;
}
