/*
 * Computes three CRCs by table lookup, one byte at a time or, for long CRC-32 runs, eight. The
 * tables are filled once during static initialisation and only read afterwards. The CCITT and
 * CRC-32 functions take the running value and return the next one, so a block can be fed in
 * pieces; the Kermit one starts at 0 and needs the whole buffer in one call.
 */
#include "xcrc.h"

namespace {
struct Tables {
  uint16_t t16[256];
  uint32_t t32[8][256]; // [0] the byte table, [k] the same for a byte k places earlier
  uint16_t tk[256];
  Tables() {
    for (unsigned i = 0; i < 256; i++) {
      uint16_t c = uint16_t(i << 8);
      for (int k = 0; k < 8; k++) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
      // For i = 1, seven shifts bring 0x0100 to 0x8000 and the eighth drops that bit and leaves
      // 0x1021.
      t16[i] = c;
      uint32_t d = i;
      for (int k = 0; k < 8; k++) d = (d & 1) ? (d >> 1) ^ 0xEDB88320u : d >> 1;
      t32[0][i] = d;
      uint16_t e = uint16_t(i);
      for (int k = 0; k < 8; k++) e = (e & 1) ? uint16_t((e >> 1) ^ 0x8408) : uint16_t(e >> 1);
      tk[i] = e;
    }
    // A separate loop, because each step may look up any entry of t32[0], which must be complete
    // by then.
    for (unsigned i = 0; i < 256; i++)
      for (int k = 1; k < 8; k++) t32[k][i] = (t32[k - 1][i] >> 8) ^ t32[0][t32[k - 1][i] & 0xFF];
  }
};
const Tables tables;
} // namespace

uint16_t xcrc_16byte(uint16_t crc, unsigned char c) {
  return uint16_t((crc << 8) ^ tables.t16[((crc >> 8) ^ c) & 0xFF]);
}

uint16_t xcrc_16(uint16_t crc, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) crc = uint16_t((crc << 8) ^ tables.t16[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

uint32_t xcrc_32byte(uint32_t crc, unsigned char c) { return tables.t32[0][(crc ^ c) & 0xFF] ^ (crc >> 8); }

// Eight bytes a step (slicing by eight): the receivers check every block they take.
uint32_t xcrc_32raw(uint32_t crc, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const auto& t = tables.t32;
  for (; n >= 8; n -= 8, p += 8) {
    // Put together byte by byte, so neither the machine's byte order nor the alignment of data
    // matters. p[0] has seven bytes after it and so uses t[7]; p[7] is last and uses t[0].
    uint32_t a = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n; n--, p++) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint16_t xcrc_kermit(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++) crc = uint16_t(tables.tk[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}
