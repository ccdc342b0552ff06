// UTF-8 text through the VT220 plug-in onto the real screen: the pixels of Unicode cells
// (scripts, double-width characters, colour emoji, the replacement character, box drawing
// at several font sizes, the 256-colour palette), and what reads them back: the clipboard and
// paste, getscreen, the scrollback with its editor file and its Find. The screen is saved as
// emul_unicode.png next to the test for a look by eye.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/subsys.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "termwin.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "display/winclip.h"
#include "script/cmd.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "emplug.h"

namespace {

HWND Term() {
  static HWND term = MakeTermWindow(12200, 12 * 80, 24 * 24);
  return term;
}

std::string sent; // what a paste sent to the host
void RecordSend(const char* text, LONG count) { sent.append(text, (size_t)count); }

class EmuUnicode : public ::testing::Test {
protected:
  void SetUp() override {
    ResetTermOpts();
    Opts.ActiveEmulation = 1;
    std::snprintf(Opts.EmulationOpts[1], sizeof Opts.EmulationOpts[1], "[1]utf8=1");
    std::memset(&ProgOpts, 0, sizeof ProgOpts);
    Main.hwndTerm = Term();
    ss_Init();
    em_Init();
    ASSERT_EQ(em_SetEmulation(1, 0), 1);
    sb_Clear();
    sent.clear();
    savedSend_ = wc_SendPlain;
    wc_SendPlain = RecordSend;
  }
  void TearDown() override {
    wc_SendPlain = savedSend_;
    em_SetEmulation(-1, 1);
    em_Cleanup();
    vio_Cleanup();
    ss_Cleanup();
  }
  static void Recv(const std::string& s) { em_StringOutA(s.data(), (int)s.size()); }
  static std::string Utf8Row(LONG y) {
    std::vector<char> b((size_t)vio.scrwidth * 4 + 1);
    LONG n = vio.scrwidth;
    LONG got = vio_ReadChars(b.data(), &n, 0, y, OS_CP_UTF8);
    std::string s(b.data(), (size_t)std::max<LONG>(got, 0));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static ULONG Px(LONG x, LONG y) { return os_SurfacePixel(Main.hwndTerm, x, y); }
  // Pixels of cell (x, y) that are not the colour bg.
  static int Ink(LONG x, LONG y, ULONG bg = 0) {
    int n = 0;
    for (LONG py = y * vio.cellh; py < (y + 1) * vio.cellh; py++)
      for (LONG px = x * vio.cellw; px < (x + 1) * vio.cellw; px++) n += Px(px, py) != bg;
    return n;
  }
  static bool Coloured(LONG x, LONG y) { // a pixel that is no grey: the colour emoji's
    for (LONG py = y * vio.cellh; py < (y + 1) * vio.cellh; py++)
      for (LONG px = x * vio.cellw; px < (x + 2) * vio.cellw; px++) {
        ULONG c = Px(px, py);
        int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        if (std::abs(r - g) > 40 || std::abs(g - b) > 40) return true;
      }
    return false;
  }
  std::vector<ULONG> Image() {
    std::vector<ULONG> px;
    for (LONG y = 0; y < 6 * vio.cellh; y++)
      for (LONG x = 0; x < 40 * vio.cellw; x++) px.push_back(Px(x, y));
    return px;
  }
  void (*savedSend_)(const char*, LONG) = nullptr;
};

const std::string kLine = "Grüße αβγ Жизнь 漢字 😀 e\xcc\x81 \xff ─┼━┃";

TEST_F(EmuUnicode, ScriptsWideCharactersAndEmojiPaintOverTheirCells) {
  Recv("\x1b[H" + kLine + "\r\n");
  ASSERT_EQ(Utf8Row(0), "Grüße αβγ Жизнь 漢字 😀 é \xef\xbf\xbd ─┼━┃");
  // every character leaves ink in its cell; a double-width one in both of its cells
  for (LONG x : {0, 2, 6, 7, 10, 11, 14, 16, 17, 18, 19, 21, 22, 24, 26, 28, 29, 30, 31})
    EXPECT_GT(Ink(x, 0), 4) << "cell " << x << " is blank: " << Utf8Row(0);
  EXPECT_GT(Ink(16, 0), 10);
  EXPECT_GT(Ink(17, 0), 10) << "the right half of a CJK character";
  EXPECT_TRUE(Coloured(21, 0)) << "the emoji is not painted in colour";
  EXPECT_GT(Ink(22, 0), 4) << "the right half of the emoji";
  std::string png = std::string(EMUL_OUT) + "/emul_unicode.png";
  EXPECT_TRUE(os_SurfaceSave(Main.hwndTerm, png.c_str()));

  // painting row by row after edits over halves equals a full repaint
  Recv("\x1b[1;18Hx\x1b[1;20H漢\x1b[2;1H字字\x1b[2;2H\x1b[@");
  std::vector<ULONG> incremental = Image();
  vio_InvalidateAll();
  os_SendMsg(Main.hwndTerm, WM_PAINT, 0, 0);
  EXPECT_EQ(Image(), incremental);
  EXPECT_EQ(Ink(16, 0), 0) << "the left half of the CJK character written over stays";
}

TEST_F(EmuUnicode, BoxDrawingJoinsAtEveryFontSize) {
  for (const char* font : {"DejaVu Sans Mono  8 X 16", "DejaVu Sans Mono  10 X 20", "DejaVu Sans Mono  12 X 24",
                           "Liberation Mono  7 X 15"}) {
    SCOPED_TRACE(font);
    std::snprintf(Opts.WinFont, sizeof Opts.WinFont, "%s", font);
    ASSERT_EQ(vio_SetFont(font), 0);
    Recv("\x1b[2J\x1b[H───━━━═══\r\n│┃║\r\n│┃║\r\n█▄▌\r\n");
    LONG cw = vio.cellw, ch = vio.cellh;
    // a horizontal line: one row of pixels lit from the first cell's left edge to the last's right
    auto across = [&](LONG from, LONG y) {
      for (LONG py = y * ch; py < (y + 1) * ch; py++) {
        bool all = true;
        for (LONG px = from * cw; px < (from + 3) * cw && all; px++) all = Px(px, py) != 0;
        if (all) return true;
      }
      return false;
    };
    EXPECT_TRUE(across(0, 0)) << "light";
    EXPECT_TRUE(across(3, 0)) << "heavy";
    EXPECT_TRUE(across(6, 0)) << "double";
    auto down = [&](LONG x) {
      for (LONG px = x * cw; px < (x + 1) * cw; px++) {
        bool all = true;
        for (LONG py = 1 * ch; py < 3 * ch && all; py++) all = Px(px, py) != 0;
        if (all) return true;
      }
      return false;
    };
    EXPECT_TRUE(down(0));
    EXPECT_TRUE(down(1));
    EXPECT_TRUE(down(2));
    // heavy strokes are thicker than light ones; a double line has a gap between its strokes
    auto thickness = [&](LONG x, LONG y) {
      int n = 0;
      for (LONG py = y * ch; py < (y + 1) * ch; py++) n += Px(x * cw + cw / 2, py) != 0;
      return n;
    };
    EXPECT_GT(thickness(3, 0), thickness(0, 0));
    int runs = 0;
    for (LONG py = 0, was = 0; py < ch; py++) {
      bool on = Px(6 * cw + cw / 2, py) != 0;
      runs += on && !was;
      was = on;
    }
    EXPECT_EQ(runs, 2) << "double line";
    // blocks: the full one fills its cell, the lower half exactly the lower half
    EXPECT_EQ(Ink(0, 3), cw * ch);
    EXPECT_EQ(Ink(1, 3), cw * (ch - ch / 2));
    EXPECT_EQ(Ink(2, 3), (cw / 2) * ch);
  }
}

TEST_F(EmuUnicode, PaletteColoursBeyondSixteen) {
  Recv("\x1b[H\x1b[38;5;196m█\x1b[38;5;232m█\x1b[1;38;5;100m█\x1b[0;1;31m█\x1b[0;38;2;0;95;215m█"
       "\x1b[0;48;5;21m \x1b[0;7;38;5;46m \x1b[0;2;38;5;231m█\x1b[0m");
  auto colour = [&](LONG x) { return Px(x * vio.cellw + 1, vio.cellh / 2); };
  EXPECT_EQ(colour(0), 0xFF0000u);
  EXPECT_EQ(colour(1), 0x080808u);
  EXPECT_EQ(colour(2), 0x878700u) << "bold leaves palette colours as they are";
  EXPECT_EQ(colour(3), 0xFF0000u) << "bold still brightens the sixteen";
  EXPECT_EQ(colour(4), 0x005FD7u) << "direct colour takes the nearest palette entry";
  EXPECT_EQ(colour(5), 0x0000FFu) << "background";
  EXPECT_EQ(colour(6), 0x00FF00u) << "reverse";
  EXPECT_EQ(colour(7), 0xD4D4D4u) << "dim";
  EXPECT_EQ(vio.screen[0].fore, 196);
}

// Blinking cells are written once more through the screen (so that it knows to blink them):
// their characters must stay what they were.
TEST_F(EmuUnicode, BlinkingUnicodeCellsKeepTheirCharacters) {
  Recv("\x1b[H\x1b[5m漢€ж\x1b[0m");
  EXPECT_EQ(Utf8Row(0), "漢€ж");
  EXPECT_TRUE(vio.screen[3].attr & VIO_BLINK);
}

// A narrower screen cuts a double-width character in its last column: no half stays.
TEST_F(EmuUnicode, ANarrowerScreenLeavesNoHalfCharacter) {
  Recv("\x1b[1;79H漢\x1b[2;1H");
  ASSERT_TRUE(vio.screen[79].attr & VIO_WIDERIGHT);
  vio_SetWinSize(79, 24);
  Recv("\x1b[3;1H"); // the emulation follows the size with the next batch
  ASSERT_EQ(vio.scrwidth, 79);
  EXPECT_FALSE(vio_IsUnicodeCp(vio.screen[78].cp));
  EXPECT_EQ(vio.screen[78].ch, ' ');
}

TEST_F(EmuUnicode, ClipboardRoundTripAndPasteAsUtf8) {
  Recv("\x1b[H" + kLine);
  std::string want = "Grüße αβγ Жизнь 漢字 😀 é \xef\xbf\xbd ─┼━┃";
  wc_PutToClip(WC_MODE_STREAM, 0, 0, 79, 0, 80, em_QueryString, Main.hwndTerm);
  std::string clip;
  ASSERT_TRUE(os_ClipRead(clip));
  EXPECT_EQ(clip, want);
  // marking from the right half of a wide character takes the whole character
  wc_PutToClip(WC_MODE_STREAM, 17, 0, 19, 0, 80, em_QueryString, Main.hwndTerm);
  ASSERT_TRUE(os_ClipRead(clip));
  EXPECT_EQ(clip, "字");
  // pasted into a UTF-8 session as UTF-8, into another one in the Windows set
  os_ClipWrite(want.data(), want.size());
  ASSERT_EQ(wc_Paste(CMD_PASTE), 0);
  EXPECT_EQ(sent, want + "\r");
  em_SetEmulationOptions("[1]utf8=0");
  sent.clear();
  ASSERT_EQ(wc_Paste(CMD_PASTE), 0);
  EXPECT_EQ(sent.substr(0, 9), std::string("Gr\xfc\xdf") + "e ???"); // no Greek in the Windows set
}

TEST_F(EmuUnicode, GetscreenScrollbackAndFindReadUtf8) {
  Recv("\x1b[H\x1b[2J" "жизнь 漢字 Ωmega\r\n" "plain line\r\n");
  // getscreen: a line with Unicode cells reads as UTF-8, one without keeps its bytes
  auto getscreen = [](int x, int y, int n) {
    static CMDCONTEXT c;
    std::string xs = std::to_string(x), ys = std::to_string(y), ns = std::to_string(n);
    const char* argv[] = {xs.c_str(), ys.c_str(), ns.c_str()};
    size_t lengths[] = {xs.size(), ys.size(), ns.size()};
    cmd_SetArgs(&c, 3, argv, lengths);
    char result[CMD_RESULT];
    cmd_Dispatch(116, 3, &c, result, sizeof result);
    return std::string(result);
  };
  EXPECT_EQ(getscreen(0, 0, 16), "жизнь 漢字 Ωmega");
  EXPECT_EQ(getscreen(6, 0, 2), "漢");
  EXPECT_EQ(getscreen(0, 1, 10), "plain line");

  std::vector<VIOCELL> before(vio.screen, vio.screen + 80);
  Recv(std::string(30, '\n'));
  ASSERT_GE(sb_LineCount(), 1);
  std::vector<VIOCELL> stored;
  ASSERT_TRUE(sb_GetLine(0, stored));
  ASSERT_EQ(stored.size(), before.size());
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(stored[i].ch, before[i].ch) << i;
    EXPECT_EQ(stored[i].cp, before[i].cp) << i;
    EXPECT_EQ(stored[i].attr & ~VIO_DIM, before[i].attr) << i;
  }
  std::string path = std::string(EMUL_OUT) + "/unicode_scrollback.txt";
  ASSERT_EQ(sb_WriteDocument(path.c_str()), 0);
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("\nжизнь 漢字 Ωmega\n"), std::string::npos);
  std::filesystem::remove(path);

  // Find: case-insensitive beyond ASCII; a double-width character is marked whole
  EXPECT_EQ(sb_Search("ЖИЗНЬ", true, false), 0);
  LONG line, col, endLine, endCol;
  ASSERT_TRUE(sb_QueryMark(&line, &col, &endLine, &endCol));
  EXPECT_EQ(col, 0);
  EXPECT_EQ(endCol, 4);
  EXPECT_EQ(sb_Search("ЖИЗНЬ", true, true), -1);
  EXPECT_EQ(sb_Search("plain", true, false), 1);
  EXPECT_EQ(sb_Search("字 ωMEGA", false, false), 0);
  ASSERT_TRUE(sb_QueryMark(&line, &col, &endLine, &endCol));
  EXPECT_EQ(col, 8);
  EXPECT_EQ(endCol, 15);
  EXPECT_EQ(sb_Search("plain", true, false), 1);
  EXPECT_EQ(sb_Search("漢字", false, false), 0);
  ASSERT_TRUE(sb_QueryMark(&line, &col, &endLine, &endCol));
  EXPECT_EQ(col, 6);
  EXPECT_EQ(endCol, 9);
}

// The VT220's UTF-8 option starts from the user's locale (the first of LC_ALL, LC_CTYPE, LANG
// that is set); the session's options string keeps what was chosen.
TEST(EmuLocale, Utf8FollowsTheLocaleUnlessTheSessionChose) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", true}, {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "en_US.utf8", true},  {nullptr, nullptr, "ru_RU.KOI8-R", false},
      {nullptr, nullptr, "de_DE", false},      {nullptr, nullptr, nullptr, true},
      {nullptr, nullptr, "C", true},           {"C.UTF-8", nullptr, "de_DE.ISO-8859-1", true},
      {nullptr, "de_DE.ISO-8859-15@euro", "en_US.UTF-8", false}, {"", nullptr, "sr_RS.UTF-8@latin", true},
  };
  for (const Case& c : cases) {
    const char* v[3] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; i++) {
      if (v[i]) setenv(names[i], v[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(emp_LocaleIsUtf8(), c.utf8) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                          << (c.lang ? c.lang : "-");
  }
  // the standard options of a new session follow it; a session's own choice stays
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "de_DE.ISO-8859-1", 1);
  Opts = OPTS{};
  Opts.CodePage = 437;
  Opts.ActiveEmulation = 1;
  Main.hwndTerm = Term();
  ss_Init();
  em_Init();
  ASSERT_EQ(em_SetEmulation(1, 0), 1);
  char std_[128];
  em_QueryStdparm(1, std_);
  EXPECT_NE(std::string(std_).find("utf8=0"), std::string::npos) << std_;
  EXPECT_FALSE(em_ReceivesUtf8());
  em_SetEmulationOptions("[1]utf8=1");
  EXPECT_TRUE(em_ReceivesUtf8());
  EXPECT_NE(std::string(Opts.EmulationOpts[1]).find("utf8=1"), std::string::npos);
  em_SetEmulation(-1, 1);
  em_Cleanup();
  vio_Cleanup();
  ss_Cleanup();
  for (int i = 0; i < 3; i++) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

} // namespace
