// A recording preview module for the tests: named tapview.so in a home of its own, it keeps
// every tap_Event it gets (code, length, the bytes of data up to 64 KB).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TAPREC {
  int code;
  int64_t length;
  std::string data;
};
static std::vector<TAPREC> events;

extern "C" __attribute__((visibility("default"))) int tap_Event(int code, int64_t length, const void* data) {
  TAPREC r{code, length, {}};
  int64_t n = code == 7 ? 0 : length; // a seek's length is the offset, not a size
  if (data && n > 0) r.data.assign((const char*)data, (size_t)(n < 65536 ? n : 65536));
  events.push_back(r);
  return 0;
}

extern "C" __attribute__((visibility("default"))) const std::vector<TAPREC>* taprec_Events() { return &events; }
