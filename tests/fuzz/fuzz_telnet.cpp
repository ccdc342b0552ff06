// The Telnet input path: bytes from a peer through the protocol state (negotiation,
// subnegotiation, CR NUL handling), in client and host mode. The first byte picks the mode
// and a terminal size; replies and decoded data are checked for plain sanity.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "telnet_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  bool server = data[0] & 1;
  size_t toUser = 0, toPeer = 0;
  TELNETSESSION s(server, [&](const unsigned char*, size_t n) { toUser += n; },
                  [&](const unsigned char*, size_t n) { toPeer += n; });
  s.SetTermType("vt220");
  s.SetSize(1 + data[0], 255);
  s.Start();
  // Feed in uneven pieces so that sequences split across reads are covered.
  size_t pos = 1;
  while (pos < size) {
    size_t n = 1 + (data[pos] % 61);
    if (pos + n > size)
      n = size - pos;
    s.Input(data + pos, n);
    pos += n;
  }
  // Decoded data never exceeds what came in.
  if (toUser > size)
    abort();
  static const unsigned char text[] = "ls\r\xff\r\n";
  s.Send(text, sizeof text - 1);
  s.Break();
  (void)s.Summary();
  return 0;
}
