// CSV lists of any content.
#include "fuzz_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HDXRESULT r = hdx_ReadCsv(std::string((const char*)data, size), FuzzContext());
  FuzzWrite(r);
  return 0;
}
