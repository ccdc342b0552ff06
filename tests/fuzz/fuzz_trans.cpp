// Translation profile parser: any text must leave two whole tables and touch nothing else.
#include "keyboard/trans.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct {
    BYTE in[256];
    BYTE guard[16];
    BYTE out[256];
  } t;
  std::memset(t.guard, 0xA5, sizeof t.guard);
  trans_Parse((const char*)data, size, t.in, t.out);
  for (BYTE g : t.guard)
    if (g != 0xA5) std::abort();
  return 0;
}
