// The colour table file: good lines, garbage, components over 255, indexes out of range.
#include "screen_fixture.h"

#include "tev/progopts.h"

#include <cstring>
#include <string>

// Feeds colour table text to the parser, directly and by way of files, and reads the outcome from
// the global SysColors. Since that table outlives a test, vio_ResetColors comes before each check
// that relies on default values. A line that is ignored therefore shows up as an unchanged
// default.
TEST(ColorTable, LinesOfTheFile) {
  struct Case {
    const char* text;
    int index;
    ULONG expect;
  } cases[] = {
    {"3=300,10,10", 3, 0x2C0A0A},   // components modulo 256
    {"16=1,2,3", 15, 0xFFFFFF},     // index out of range: ignored
    {"-1=1,2,3", 0, 0x000000},
    {"0=1,2", 0, 0x000000},         // three numbers only
    {"garbage\n\x01\xff", 7, 0xC0C0C0},
    {"// 5=1,1,1", 5, 0x800080},    // comment lines do not match
    {"5=1,1,1 trailing", 5, 0x010101},
    {"12=-1,256,0", 12, 0xFF0000},
    {"1=1,2,3\r\n2=4,5,6\r\n", 2, 0x040506},
  };
  for (const Case& c : cases) {
    vio_ResetColors();
    vio_ParseColors(c.text, std::strlen(c.text));
    // Components wrap: 300 leaves 44, or 0x2C, while -1 becomes 255 and 256 becomes 0.
    EXPECT_EQ(SysColors[c.index], c.expect) << c.text;
  }
}

TEST(ColorTable, OverlongLineIsCut) {
  vio_ResetColors();
  // The line has 2007 characters; after a cut at 1023 the second piece still starts with 977
  // blanks, so leading blanks must be accepted too.
  std::string line(2000, ' ');
  line += "4=1,2,3";
  vio_ParseColors(line.data(), line.size());
  EXPECT_EQ(SysColors[4], 0x010203u); // the tail past 1023 characters reads as its own line
  std::string embedded = "4=9,9,9";
  // A NUL ends the entry but not the text: the parser goes by the size passed and still reaches
  // the next line.
  embedded.push_back('\0');
  embedded += "\n6=1,1,1";
  vio_ResetColors();
  vio_ParseColors(embedded.data(), embedded.size());
  EXPECT_EQ(SysColors[4], 0x090909u);
  EXPECT_EQ(SysColors[6], 0x010101u);
}

TEST(ColorTable, SaveAndLoadRoundTrip) {
  std::string path = std::string(Main.workDir.c_str()) + "/colors-rt.cfg";
  vio_ResetColors();
  SysColors[3] = 0x2C0A0A;
  ASSERT_EQ(vio_SaveColors(path.c_str()), 0);
  std::string text;
  ASSERT_TRUE(os_ReadFile(path.c_str(), text));
  EXPECT_EQ(text.substr(0, 20), "// Black\n0=0,0,0\n\n//");
  EXPECT_NE(text.find("// Yellow\n3=44,10,10\n\n"), std::string::npos);
  EXPECT_NE(text.find("// White\n15=255,255,255\n\n"), std::string::npos);
  vio_ResetColors();
  // Proves the default is back, so the value seen after loading can only come from the file.
  EXPECT_EQ(SysColors[3], 0x808000u);
  ASSERT_EQ(vio_LoadColors(path.c_str()), 0);
  EXPECT_EQ(SysColors[3], 0x2C0A0Au);
  EXPECT_EQ(vio_LoadColors("/nonexistent/colortable.cfg"), -1);
  EXPECT_EQ(SysColors[3], 0x2C0A0Au);
}

TEST(ColorTable, InitReadsTheOptionsDirectory) {
  std::snprintf(ProgOpts.OptsPath, sizeof ProgOpts.OptsPath, "%s", "Options");
  std::string dir = std::string(Main.workDir.c_str()) + "/Options";
  OSYS::MakeDir(dir.c_str());
  std::string file = dir + "/colortable.cfg";
  const char text[] = "// Red\n1=1,2,3\n\n9=999,0,0\nbad line\n";
  ASSERT_TRUE(os_WriteFile(file.c_str(), text, sizeof text - 1));
  Main.hwndTerm = nullptr;
  ASSERT_EQ(vio_Init(20, 10), 0);
  EXPECT_EQ(SysColors[1], 0x010203u);
  // 999 modulo 256 is 231, or 0xE7; the bad line after it does no harm.
  EXPECT_EQ(SysColors[9], 0xE70000u);
  EXPECT_EQ(SysColors[2], 0x008000u);
  vio_Cleanup();
  // OptsPath still names this directory, so a file left here could colour later tests.
  std::remove(file.c_str());
  vio_ResetColors();
}
