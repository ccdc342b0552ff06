// Code page tables and text conversions.
#include <gtest/gtest.h>

#include "platform/vplat.h"

#include <string>

// Checks the code page tables in both directions, then the conversions built on character sets:
// OEM to ANSI in place, and UTF-8 or code page bytes to UTF-16 and back. Each part stands alone
// and leaves no state behind.
TEST(CodePage, TablesFromTheSystem) {
  struct Case {
    int cp;
    unsigned char c;
    char32_t u;
  } cases[] = {
    {437, 0xC4, 0x2500}, {437, 0xC9, 0x2554}, {437, 0xDB, 0x2588}, {437, 0xB0, 0x2591},
    {437, 0x84, 0x00E4}, {437, 'A', 'A'},     {850, 0x80, 0x20AC}, {850, 0xE4, 0x00E4},
    {850, 0x81, 0x0081}, {1250, 0x8A, 0x0160}, {1251, 0xC0, 0x0410}, {1280, 0xC1, 0x0391},
    {9999, 0xE4, 0x00E4}, // unknown pages read as Latin-1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os_CodePageToUnicode(c.cp, c.c), c.u) << c.cp << " " << (int)c.c;
    EXPECT_EQ(os_UnicodeToCodePage(c.cp, c.u), c.c) << c.cp << " " << (int)c.c;
  }
  // Page 437 has no euro sign, and -1 cannot be mistaken for a byte.
  EXPECT_EQ(os_UnicodeToCodePage(437, 0x20AC), -1);
}

TEST(CodePage, OemAndAnsiConversions) {
  char s[] = "\x84\xC4x";
  os_OemToAnsi(s, 3);
  // The a-umlaut is 0x84 in the OEM set and 0xE4 in the Windows set.
  EXPECT_EQ((unsigned char)s[0], 0xE4);
  EXPECT_EQ((unsigned char)s[1], 0xC4); // no box lines in the Windows set: kept
  EXPECT_EQ(s[2], 'x');
  os_AnsiToOem(s, 3);
  EXPECT_EQ((unsigned char)s[0], 0x84);
}

TEST(CodePage, WideStrings) {
  WSTRING a("Gr\xC3\xBC\xC3\x9F \xE2\x94\x80 \xF0\x9F\x98\x80");
  EXPECT_EQ(a.Length(), 9u); // the last character takes two UTF-16 units
  EXPECT_EQ(a.Utf8(), "Gr\xC3\xBC\xC3\x9F \xE2\x94\x80 \xF0\x9F\x98\x80");
  WSTRING bad("a\xC3(\xE2\x82\xC0\xAFz");
  // Each undecodable byte becomes its own U+FFFD: one for C3, then four for E2, 82, C0 and AF.
  EXPECT_EQ(bad.Utf8(), "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
  WSTRING b("\xC4\x84", 2, 437);
  EXPECT_EQ(b.Utf8(), "\xE2\x94\x80\xC3\xA4");
  WSTRING n(nullptr);
  EXPECT_EQ(n.Length(), 0u);
}
