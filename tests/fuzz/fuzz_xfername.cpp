// A file name as a hostile sender would send it, reduced with and without directories: the
// result must stay a plain relative name inside the download directory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/xfer.h"

static void Check(const std::string& in, bool dirs) {
  std::string out;
  if (!xfer_SafeName(in.c_str(), dirs, out)) return;
  if (out.empty() || out[0] == '/') __builtin_trap();
  if (!dirs && out.find('/') != std::string::npos) __builtin_trap();
  size_t start = 0;
  for (;;) {
    size_t end = out.find('/', start);
    std::string part = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 255) __builtin_trap();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (unsigned char c : out)
    if (c < 32 || c == 127 || c == '\\') __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in((const char*)data, size);
  in = in.substr(0, in.find('\0')); // a C string ends at its NUL, as the protocol hands it over
  Check(in, false);
  Check(in, true);
  return 0;
}
