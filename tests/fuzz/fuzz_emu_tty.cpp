// The TTY emulation's own parsing: the escape-sequence scanner every emulation offers the
// host, and the options string reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emplug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t st = 0;
  for (size_t i = 0; i < size; i++) {
    emp_ScanSequence(&st, data[i]);
    if ((st & 0xFF) > 5 || (st >> 8) != 0) abort();
  }
  std::string opts((const char*)data, size);
  std::string v = emp_OptValue(opts.c_str(), "ab", "");
  if (v.size() > size) abort();
  emp_OptInt(opts.c_str(), "wrap", 80);
  return 0;
}
