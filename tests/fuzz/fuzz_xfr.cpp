// Transfer packets from a hostile peer: ZModem headers and data subpackets read from the
// line, and Kermit's packet data decoding, with every prefix combination.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kermit.h"
#include "zmodem.h"

namespace {
const uint8_t* in;
size_t inLen, inPos;
int* endFlag; // the end of the input cancels the reads, so that no time-out is waited for
int getChar(int) {
  if (inPos < inLen) return in[inPos++];
  *endFlag = 1;
  return 256;
}
int readBlock(unsigned char* p, int max, int, const uint32_t* stop) {
  int n = 0;
  while (n < max && inPos < inLen && !(stop && (stop[in[inPos] >> 5] >> (in[inPos] & 31) & 1))) p[n++] = in[inPos++];
  if (inPos >= inLen) *endFlag = 1;
  return n;
}
void writeBytes(const unsigned char*, int) {}
int numWaiting() { return int(inLen - inPos); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SSHOST host{};
  host.GetChar = getChar;
  host.Write = writeBytes;
  host.NumWaiting = numWaiting;
  XIO x;
  x.host = &host;
  in = data, inLen = size, inPos = 0;
  endFlag = &x.abortFlag;
  host.ReadBlock = size & 1 ? readBlock : nullptr; // runs of plain bytes, or byte by byte
  ZFRAME* z = zm_NewFrame(&x);
  unsigned char h[4], buf[1024];
  for (int i = 0; i < 64 && !x.abortFlag; i++) {
    int t = zm_GetHeader(z, h, 0);
    if (t < 0) continue;
    int n = 0;
    zm_GetData(z, buf, sizeof buf, &n);
  }
  zm_FreeFrame(z);
  for (int mode = 0; mode < 4; mode++) {
    KCODE k;
    k.qbin = mode & 1 ? '&' : 0;
    k.rept = mode & 2 ? '~' : 0;
    unsigned char out[4096];
    int n = km_Decode(k, data, int(size < 2048 ? size : 2048), out, sizeof out);
    if (n > int(sizeof out)) __builtin_trap();
    // What we encode decodes to itself.
    int el = 0;
    unsigned char enc[8192];
    int used = km_Encode(k, data, int(size < 1024 ? size : 1024), enc, sizeof enc, &el);
    int back = km_Decode(k, enc, el, out, sizeof out);
    if (back != used || memcmp(out, data, size_t(used)) != 0) __builtin_trap();
  }
  return 0;
}
