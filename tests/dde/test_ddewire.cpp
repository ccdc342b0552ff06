// The remote-control bus's message codec: round trips and the malformed messages it refuses.
#include "tev/ddewire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string Enc(int type, std::vector<const char*> f) {
  std::string out(4096, '\0');
  size_t n = tevdde_encode(out.data(), out.size(), type, (int)f.size(), f.data());
  out.resize(n);
  return out;
}

TEST(DdeWire, MessagesRoundTrip) {
  std::string big(100000, 'x');
  struct { int type; std::vector<const char*> fields; } cases[] = {
    {TEVDDE_INITIATE, {"TEV1", "COMM", "tevdde"}}, {TEVDDE_TERMINATE, {}}, {TEVDDE_EXECUTE, {"send 'ls^M'"}},
    {TEVDDE_DATA, {"32768", "getscreen 1 1 80", ""}}, {TEVDDE_POKE, {"a", "b"}},
  };
  for (auto& c : cases) {
    std::string m = Enc(c.type, c.fields);
    TEVDDEMSG d;
    ASSERT_EQ(tevdde_decode(m.data(), m.size(), &d), 0);
    EXPECT_EQ(d.type, c.type);
    ASSERT_EQ(d.count, (int)c.fields.size());
    for (int i = 0; i < d.count; i++) EXPECT_EQ(std::string(d.field[i], d.length[i]), c.fields[i]);
  }
  // a result as large as a frame allows
  std::string out(200000, '\0');
  const char* f[] = {"32768", "item", big.c_str()};
  size_t n = tevdde_encode(out.data(), out.size(), TEVDDE_DATA, 3, f);
  TEVDDEMSG d;
  ASSERT_EQ(tevdde_decode(out.data(), n, &d), 0);
  EXPECT_EQ(d.length[2], big.size());
  EXPECT_EQ(tevdde_encode(out.data(), 1000, TEVDDE_DATA, 3, f), 0u); // does not fit
}

TEST(DdeWire, MalformedMessagesAreRefused) {
  std::string nine(1, '\x03');
  for (int i = 0; i < 9; i++) nine += std::string("\0\0\0\0", 4);
  const std::string bad[] = {
    "", std::string(1, '\0'), std::string(1, '\x0a'),           // no type, unknown types
    std::string("\x03\x05\0\0\0abc", 8),                        // a field past the end
    std::string("\x03\x01\0", 3),                               // a cut length
    std::string("\x03\xff\xff\xff\xff", 5),                     // a huge length
    nine,                                                       // too many fields
  };
  for (auto& b : bad) {
    TEVDDEMSG d;
    EXPECT_EQ(tevdde_decode(b.data(), b.size(), &d), -1) << b.size();
  }
}
} // namespace
