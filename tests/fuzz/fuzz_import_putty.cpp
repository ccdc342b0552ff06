// PuTTY session files of any content; the first line is taken as the session's file name.
#include "fuzz_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all((const char*)data, size);
  size_t nl = all.find('\n');
  std::string name = all.substr(0, nl), text = nl == std::string::npos ? "" : all.substr(nl + 1);
  HDXRESULT r;
  hdx_ReadPuttySession(name, text, FuzzContext(), &r);
  FuzzWrite(r);
  return 0;
}
