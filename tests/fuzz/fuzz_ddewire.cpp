// The remote-control bus's message decoder: any bytes a client sends. A message that decodes
// must encode back to the same bytes, and no field may point outside the input.
#include "tev/ddewire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEVDDEMSG m;
  if (tevdde_decode(data, size, &m) != 0) return 0;
  std::vector<std::string> fields;
  for (int i = 0; i < m.count; i++) {
    const char* f = m.field[i];
    if (f < (const char*)data || f + m.length[i] > (const char*)data + size) abort();
    fields.emplace_back(f, m.length[i]);
  }
  // Fields holding a NUL cannot be re-encoded from C texts; the others round-trip exactly.
  for (auto& f : fields) if (f.find('\0') != std::string::npos) return 0;
  std::vector<const char*> p;
  for (auto& f : fields) p.push_back(f.c_str());
  std::vector<unsigned char> out(size + 16);
  size_t n = tevdde_encode(out.data(), out.size(), m.type, (int)p.size(), p.data());
  if (n != size || memcmp(out.data(), data, size) != 0) abort();
  return 0;
}
