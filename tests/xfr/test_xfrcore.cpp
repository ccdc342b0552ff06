// The shared transfer pieces on a host record of their own: checksums, the byte I/O layer
// (time-outs, buffering, cancel), options and incoming names, and the ZModem frame layer
// round trip (escaping, both CRCs, damage detected).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "xcrc.h"
#include "xio.h"
#include "kermit.h"
#include "zmodem.h"

namespace {
// A line that plays back queued bytes and records what is written.
std::deque<int> line;
std::vector<unsigned char> wire;
int gets = 0;
int getChar(int) {
  gets++;
  if (line.empty()) return 256;
  int c = line.front();
  line.pop_front();
  return c;
}
// The host's block read over the same line: bytes up to a marker or a stop byte.
int readBlock(unsigned char* p, int max, int, const uint32_t* stop) {
  int n = 0;
  while (n < max && !line.empty()) {
    int c = line.front();
    if (c > 255 || (stop && (stop[c >> 5] >> (c & 31) & 1))) break;
    p[n++] = (unsigned char)c;
    line.pop_front();
  }
  return n;
}
void writeBytes(const unsigned char* p, int n) { wire.insert(wire.end(), p, p + n); }
int numWaiting() { return int(line.size()); }

struct Fixture : ::testing::Test {
  SSHOST host{};
  XIO x;
  void SetUp() override {
    line.clear(), wire.clear(), gets = 0;
    host.GetChar = getChar;
    host.Write = writeBytes;
    host.NumWaiting = numWaiting;
    x.host = &host;
  }
};
} // namespace

TEST(XfrCrc, CheckValuesAndResidues) {
  const char* s = "123456789";
  EXPECT_EQ(xcrc_16(0, s, 9), 0x31C3);
  EXPECT_EQ(xcrc_32(s, 9), 0xCBF43926u);
  EXPECT_EQ(xcrc_kermit(s, 9), 0x2189);
  // Data followed by its own CRC leaves the fixed residue (CRC-16: zero).
  unsigned char b[13];
  memcpy(b, s, 9);
  uint16_t c16 = xcrc_16(0, s, 9);
  b[9] = (unsigned char)(c16 >> 8), b[10] = (unsigned char)c16;
  EXPECT_EQ(xcrc_16(0, b, 11), 0);
  uint32_t c32 = xcrc_32(s, 9);
  for (int i = 0; i < 4; i++) b[9 + i] = (unsigned char)(c32 >> (8 * i));
  EXPECT_EQ(xcrc_32raw(0xFFFFFFFFu, b, 13), XCRC32_RESIDUE);
  // Byte-wise and block-wise agree.
  uint16_t r = 0;
  uint32_t q = 0xFFFFFFFFu;
  for (int i = 0; i < 9; i++) r = xcrc_16byte(r, (unsigned char)s[i]), q = xcrc_32byte(q, (unsigned char)s[i]);
  EXPECT_EQ(r, 0x31C3);
  EXPECT_EQ(~q, 0xCBF43926u);
}

TEST_F(Fixture, GetTimesOutFlushesAndCancels) {
  xio_Put(&x, 'a');
  xio_PutN(&x, "bc", 2);
  EXPECT_TRUE(wire.empty()); // buffered
  line = {'z'};
  EXPECT_EQ(xio_Get(&x, 100), 'z');
  EXPECT_EQ(std::string(wire.begin(), wire.end()), "abc"); // a read sends what is pending
  int64_t t0 = xio_Now();
  EXPECT_EQ(xio_Get(&x, 50), XIO_TIMEOUT);
  EXPECT_GE(xio_Now() - t0, 40);
  line = {300, 'k'}; // a marker is not line data
  EXPECT_EQ(xio_Get(&x, 100), 'k');
  x.abortFlag = 1;
  line = {'q'};
  EXPECT_EQ(xio_Get(&x, 100), XIO_ABORT);
  wire.clear();
  xio_SendCancel(&x);
  ASSERT_EQ(wire.size(), 16u);
  EXPECT_EQ(wire[0], 24);
  EXPECT_EQ(wire[15], 8);
  // Large writes go out whole and in order.
  wire.clear();
  std::vector<unsigned char> big(40000);
  for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i * 7);
  xio_PutN(&x, big.data(), int(big.size()));
  xio_Flush(&x);
  EXPECT_EQ(wire, big);
}

TEST(XfrNames, IncomingNamesStayInTheTarget) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"report.txt", "report.txt"},     {"../../etc/passwd", "passwd"}, {"/etc/shadow", "shadow"},
      {"dir\\sub\\x.bin", "x.bin"},     {"..", "noname"},               {"", "noname"},
      {".bashrc", "bashrc"},            {"a\x1b[2Jb", "a[2Jb"},         {"with blanks .txt", "with blanks .txt"},
  };
  for (auto& c : cases) {
    char out[XIO_PATHMAX];
    xio_SafeName(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  SSHOST host{};
  char dl[] = "/tmp/dl/";
  host.downloadDir = dl;
  XIO x;
  x.host = &host;
  char p[XIO_PATHMAX];
  xio_DownloadPath(&x, nullptr, "../x", p, sizeof p);
  EXPECT_STREQ(p, "/tmp/dl/x");
  xio_DownloadPath(&x, "/tmp/", "y", p, sizeof p);
  EXPECT_STREQ(p, "/tmp/y");
  xio_DownloadPath(&x, "/tmp/given.name", "peer", p, sizeof p); // a file name given: used
  EXPECT_STREQ(p, "/tmp/given.name");
  xio_BatchPath(&x, "/tmp/given.name", 0, "peer", p, sizeof p); // ... by the first file only
  EXPECT_STREQ(p, "/tmp/given.name");
  xio_BatchPath(&x, "/tmp/given.name", 1, "../second", p, sizeof p);
  EXPECT_STREQ(p, "/tmp/second");
  xio_BatchPath(&x, nullptr, 3, "third", p, sizeof p);
  EXPECT_STREQ(p, "/tmp/dl/third");
}

TEST(XfrOptions, WordsAndValues) {
  const char* o = "[2]W=4096 esc B=8192 R";
  EXPECT_TRUE(xopt_Has(o, "ESC"));
  EXPECT_TRUE(xopt_Has(o, "R"));
  EXPECT_FALSE(xopt_Has(o, "C16"));
  EXPECT_FALSE(xopt_Has(o, "2")); // the bracketed id is no option
  EXPECT_EQ(xopt_Int(o, "W", 0), 4096);
  EXPECT_EQ(xopt_Int(o, "b", 0), 8192);
  EXPECT_EQ(xopt_Int(o, "X", 7), 7);
  EXPECT_EQ(xopt_Int("[2]W=", "W", 3), 3);
  EXPECT_FALSE(xopt_Has(nullptr, "W"));
}

// Every byte value through a data subpacket and back, in each mode; damage is found.
TEST_F(Fixture, ZmodemFramesRoundTrip) {
  unsigned char all[512];
  for (int i = 0; i < 512; i++) all[i] = (unsigned char)(i < 256 ? i : "@\r@\x8d"[i % 4]);
  for (int mode = 0; mode < 8; mode++) {
    bool escAll = mode & 1, c32 = mode & 2;
    host.ReadBlock = mode & 4 ? readBlock : nullptr; // runs of plain bytes, or byte by byte
    wire.clear();
    ZFRAME* z = zm_NewFrame(&x);
    zm_SetMode(z, escAll, c32);
    unsigned char h[4] = {1, 2, 3, 4};
    zm_SendHeader(z, 10, h);
    zm_SendData(z, all, 512, 'k');
    xio_Flush(&x);
    std::vector<unsigned char> sent = wire;
    // What the line sees: no flow-control bytes, and with escaping no control bytes at all
    // (besides the ZDLE that starts each escape), no CR after '@'.
    for (size_t i = 1; i < sent.size(); i++) {
      unsigned char c = sent[i];
      if (i + 1 == sent.size() && c == 0x11) break; // the XON after ZCRCW
      EXPECT_TRUE(c != 0x10 && c != 0x11 && c != 0x13 && c != 0x90 && c != 0x91 && c != 0x93) << mode << " " << i;
      if (escAll) {
        EXPECT_TRUE((c & 0x60) != 0 || c == 0x18) << mode << " " << i;
      }
      if ((c & 0x7F) == 0x0D) {
        EXPECT_NE(sent[i - 1] & 0x7F, '@');
      }
    }
    // A modem's flow control and a marker in between are not data.
    for (size_t i = 0; i < sent.size(); i++) {
      line.push_back(sent[i]);
      if (i == 40) line.push_back(0x13), line.push_back(0x11);
      if (i == 200) line.push_back(0x93), line.push_back(300), line.push_back(0x91);
    }
    unsigned char got[4];
    EXPECT_EQ(zm_GetHeader(z, got, 1000), 10);
    EXPECT_EQ(memcmp(got, h, 4), 0);
    unsigned char buf[1024];
    int n = 0;
    EXPECT_EQ(zm_GetData(z, buf, sizeof buf, &n), 'k');
    ASSERT_EQ(n, 512);
    EXPECT_EQ(memcmp(buf, all, 512), 0) << mode;
    // One flipped bit in the data is caught.
    line.clear();
    std::vector<unsigned char> bad = sent;
    bad[sent.size() / 2] ^= 0x04; // the header is at most 21 bytes: this is data
    for (unsigned char c : bad) line.push_back(c);
    EXPECT_EQ(zm_GetHeader(z, got, 1000), 10);
    EXPECT_LT(zm_GetData(z, buf, sizeof buf, &n), 0) << mode;
    line.clear();
    zm_FreeFrame(z);
  }
}

TEST_F(Fixture, ZmodemHeadersFromHostileInput) {
  ZFRAME* z = zm_NewFrame(&x);
  unsigned char h[4];
  // Garbage without a header: a time-out, not a crash or a header.
  for (int i = 0; i < 3000; i++) line.push_back((i * 37) & 0xFF);
  int t = zm_GetHeader(z, h, 200);
  EXPECT_LT(t, 0);
  line.clear();
  // Five CAN cancel.
  for (int i = 0; i < 5; i++) line.push_back(0x18);
  EXPECT_EQ(zm_GetHeader(z, h, 200), -3);
  line.clear();
  // A hex header with a wrong CRC is refused; a good one is read.
  std::string bad = "**\x18" "B0100000000ffff\r\x8a";
  for (char c : bad) line.push_back((unsigned char)c);
  EXPECT_LT(zm_GetHeader(z, h, 200), 0);
  line.clear();
  std::string good = "**\x18" "B0100000023be50\r\x8a\x11";
  for (char c : good) line.push_back((unsigned char)c);
  EXPECT_EQ(zm_GetHeader(z, h, 200), 1);
  EXPECT_EQ(h[3], 0x23);
  // An endless subpacket is cut at the buffer's size.
  line.clear();
  for (int i = 0; i < 100; i++) line.push_back('a');
  unsigned char buf[64];
  int n;
  EXPECT_EQ(zm_GetData(z, buf, sizeof buf, &n), -7);
  zm_FreeFrame(z);
}

// Kermit's data field: what each prefixing mode leaves bare, and every byte value back.
TEST(XfrKermit, EncodingPrefixesAndRoundTrip) {
  struct {
    bool minimal;
    int qbin, rept;
    const char* in;
    const char* out;
  } cases[] = {
      {false, 0, 0, "a\x01" "b", "a#Ab"},     {false, 0, 0, "#", "##"},
      {true, 0, 0, "\x03\x04\x0d\x1b", "#C\x04#M\x1b"}, // ^C stays prefixed: a remote Kermit ends on ^C^C
      {false, '&', 0, "\xc1&", "&A#&"},       {false, 0, '~', "xxxxx~", "~%x#~"},
  };
  for (auto& c : cases) {
    KCODE k;
    k.minimal = c.minimal, k.qbin = c.qbin, k.rept = c.rept;
    unsigned char out[64];
    int n = 0;
    int used = km_Encode(k, (const unsigned char*)c.in, int(strlen(c.in)), out, sizeof out, &n);
    EXPECT_EQ(used, int(strlen(c.in)));
    EXPECT_EQ(std::string((const char*)out, size_t(n)), c.out) << c.in;
  }
  unsigned char all[256 * 3], enc[4096], back[1024];
  for (int i = 0; i < 768; i++) all[i] = (unsigned char)(i < 512 ? i / 2 : i);
  for (int mode = 0; mode < 8; mode++) {
    KCODE k;
    k.minimal = mode & 1, k.qbin = mode & 2 ? '&' : 0, k.rept = mode & 4 ? '~' : 0;
    int n = 0;
    ASSERT_EQ(km_Encode(k, all, 768, enc, sizeof enc, &n), 768);
    for (int i = 0; i < n; i++) // never the packet mark, never bare flow control
      EXPECT_TRUE(enc[i] != 1 && enc[i] != 0x11 && enc[i] != 0x13) << mode;
    if (k.qbin) {
      for (int i = 0; i < n; i++) EXPECT_LT(enc[i], 0x80);
    }
    EXPECT_EQ(km_Decode(k, enc, n, back, sizeof back), 768);
    EXPECT_EQ(memcmp(back, all, 768), 0) << mode;
  }
  KCODE k;
  unsigned char bad[] = {'#'}; // a prefix with nothing after it
  EXPECT_EQ(km_Decode(k, bad, 1, back, sizeof back), -1);
}
