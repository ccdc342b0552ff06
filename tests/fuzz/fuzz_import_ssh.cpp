// OpenSSH client configurations of any content (Include lines find no files).
#include "fuzz_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HDXRESULT r = hdx_ReadSshConfig(std::string((const char*)data, size), "/home/f/.ssh/config", FuzzContext());
  FuzzWrite(r);
  return 0;
}
