// Caret notation: every code of its table.
#include <gtest/gtest.h>

#include "core/caret.h"
#include "core/tevmain.h"

#include <ctime>
#include <string>

// Runs caret codes through msc_ExpandCarets and compares the result byte by byte, both for growing
// strings and for fixed buffers. This helper expands a copy, because the call rewrites its
// argument in place. Main.instance and the connection login are global input to some codes, so the
// tests that set them put them back at the end.
static std::string Expand(const std::string& in) {
  std::string s = in;
  msc_ExpandCarets(s);
  return s;
}

TEST(Caret, FixedCodes) {
  struct Case {
    const char* in;
    // Held as std::string because three rows expect a NUL byte, which a plain C string would end
    // at.
    std::string out;
  } cases[] = {
    {"AT^M", "AT\r"},
    {"^m^j", "\r\n"},
    {"^^M", "^M"},                       // two carets: a caret, then the letter
    {"^(1b)", "\x1b"},
    {"^(1B)x", "\x1bx"},
    {"^(1G)", std::string("\x08") + "1G)"}, // not two hex digits: "(" is ordinary
    {"^(1b", std::string("\x08") + "1b"},    // no closing parenthesis
    {"^(00)", std::string(1, '\0')},
    {"^@", std::string(1, '\0')},
    {"a^!b", "a^!b"},                     // break marker kept
    {"^[", "\x1b"},
    {"^?", "\x1f"},
    {"^0", "\x10"},
    {"^ ", std::string(1, '\0')},
    {"end^", "end"},                      // a caret at the end has no code
    {"^9", "4.15" TEV_PLATFORM_SUFFIX},
    {"plain", "plain"},
    {"", ""},
  };
  // The rows show that an ordinary code keeps the low five bits of its character: '?' is 0x3F and
  // gives 0x1F, '(' is 0x28 and gives 0x08.
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
}

TEST(Caret, LengthCountsNulAndBufferIsCut) {
  char buf[16] = "x^@y^(00)z";
  // Counts x, NUL, y, NUL, z; strlen would stop after the first.
  EXPECT_EQ(msc_ExpandCarets(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), std::string("x\0y\0z", 5));
  char small[8] = "^9^9^9";
  LONG n = msc_ExpandCarets(small, sizeof small);
  // One ^9 already gives ten characters, so eight bytes hold seven of them and the terminator.
  EXPECT_EQ(n, 7);
  EXPECT_EQ(std::string(small), std::string("4.15-Linux4.15-Linux").substr(0, 7));
  std::string longText(300, 'a');
  longText += "^M";
  EXPECT_EQ(msc_ExpandCarets(longText), 301);
}

TEST(Caret, DateTimeInstanceAndNames) {
  Main.instance = 3;
  std::time_t t0 = std::time(nullptr);
  std::string s = Expand("^1.^2.^3 ^4:^5:^6 #^8");
  std::time_t t1 = std::time(nullptr);
  bool match = false;
  // The clock may tick during the expansion, so any second between the two readings is accepted.
  for (std::time_t t = t0; t <= t1 && !match; t++) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char want[64];
    std::snprintf(want, sizeof want, "%02d.%02d.%02d %02d:%02d:%02d #03", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    match = s == want;
  }
  EXPECT_TRUE(match) << s;
  STRING host = os_QueryComputerName();
  EXPECT_EQ(Expand("^7"), host.IsEmpty() ? std::string("<N/A>") : std::string(host.c_str()));
  Main.instance = 0;
}

TEST(Caret, LoginDataAndPasswordReuse) {
  os_SetUnattended(true); // the second-use question counts as yes
  msc_SetConnectionLogin(std::string(70, 'u').c_str(), "secret");
  EXPECT_EQ(Expand("^%"), std::string(63, 'u'));
  EXPECT_EQ(Expand("^&"), "secret");
  EXPECT_EQ(Expand("^&"), "secret");
  msc_SetConnectionLogin(nullptr, nullptr);
  EXPECT_EQ(Expand("[^%][^&]"), "[][]");
}
