// The emulation host with the real plug-ins over the real screen: switching and options,
// received text through the plug-in into the cells, the host's own sequences (title, local
// program start with consent), printer-controller jobs, marking and the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "comm/subsys.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "termwin.h"
#include "display/vio.h"
#include "display/winclip.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "empage.h"
#include "emvt.h"
#include "memscreen.h"
#include "shell/fontcat.h"
#include <strings.h>

extern ULONG (*em_Clock)();
extern ULONG (*vio_Clock)();

namespace {

HWND TermWindow() {
  static HWND term = MakeTermWindow(12000, 8 * 140, 16 * 40);
  return term;
}

std::vector<std::string> consentAsked;
int (*const defaultConsent)(const char*) = em_AskConsent;
int consentAnswer = 0;
int RecordConsent(const char* line) {
  consentAsked.push_back(line);
  return consentAnswer;
}

class EmuHost : public ::testing::Test {
protected:
  void SetUp() override {
    ResetTermOpts();
    std::memset(&ProgOpts, 0, sizeof ProgOpts);
    Main.title[0] = 0;
    Main.hwndTerm = TermWindow();
    ss_Init();
    em_Init();
    consentAsked.clear();
    consentAnswer = 0;
    em_AskConsent = RecordConsent;
  }
  void TearDown() override {
    vio_Clock = defaultClock;
    em_SetEmulation(-1, 1);
    em_Cleanup();
    vio_Cleanup();
    ss_Cleanup();
  }
  static std::string Row(LONG y) {
    char b[300] = "";
    LONG n = vio.scrwidth;
    LONG got = vio_ReadChars(b, &n, 0, y, 437);
    std::string s(b, (size_t)std::max<LONG>(got, 0));
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
  }
  static void Recv(const std::string& s) { em_StringOutA(s.data(), (int)s.size()); }
  // The clock stands still: the screen's paints wait for a frame.
  static inline ULONG clockNow = 1000;
  static void HoldPaints() { vio_Clock = [] { return clockNow; }; }
  ULONG (*const defaultClock)() = vio_Clock;
  // the session's emulation, as the option tracking applies it again
  static int Use(int id) {
    Opts.ActiveEmulation = id;
    return em_SetEmulation(id, 0);
  }
};

TEST_F(EmuHost, SwitchesLoadThePluginsAndFallBackWithoutOne) {
  char b[128];
  em_QueryOptions(b);
  EXPECT_STREQ(b, "[0]NULL");
  em_QueryDescription(b);
  EXPECT_STREQ(b, "ERROR");
  em_QueryUnixName(0, b);
  EXPECT_STREQ(b, "dumb");

  ASSERT_EQ(Use(1), 1);
  EXPECT_EQ(em_QueryId(), 1);
  EXPECT_EQ(Use(1), 0); // already active
  EXPECT_EQ(em_QueryUnixName(0, b), 1);
  EXPECT_STREQ(b, "xterm-256color");
  EXPECT_EQ(em_QueryUnixName(1, b), 1);
  EXPECT_STREQ(b, "xterm");
  EXPECT_EQ(em_QueryUnixName(2, b), 1);
  EXPECT_STREQ(b, "vt220");
  char env[256];
  EXPECT_GT(em_QueryEnvironment(env, sizeof env), 0);
  EXPECT_STREQ(env, "TERM=xterm-256color");

  ASSERT_EQ(Use(6), 1);
  em_QueryUnixName(0, b);
  EXPECT_STREQ(b, "vt52");
  ASSERT_EQ(Use(2), 1);
  em_QueryUnixName(0, b);
  EXPECT_STREQ(b, "ansi");
  ASSERT_EQ(Use(0), 1);
  em_QueryUnixName(0, b);
  EXPECT_STREQ(b, "dumb");

  // a missing emulation keeps the active one
  em_SetEmulation(16, 0);
  EXPECT_EQ(em_QueryId(), 0);
}

TEST_F(EmuHost, OptionsBracketedForAnotherIdGiveTheStandardOnes) {
  ASSERT_EQ(Use(1), 1);
  em_SetEmulationOptions("utf8=0;winops=1");
  EXPECT_STREQ(Opts.EmulationOpts[1], "[1]utf8=0;c1=0;winops=1;clip=0;ab=");
  em_SetEmulationOptions("[3]utf8=0;winops=1");
  EXPECT_STREQ(Opts.EmulationOpts[1], "[1]utf8=1;c1=0;winops=0;clip=0;ab=");
  // a hostile answer-back cannot carry controls
  em_SetEmulationOptions("[1]ab=\x1b[6n");
  EXPECT_STREQ(Opts.EmulationOpts[1], "[1]utf8=1;c1=0;winops=0;clip=0;ab=[6n");
}

TEST_F(EmuHost, ReceivedTextReachesTheCellsThroughEachEmulation) {
  ASSERT_EQ(Use(1), 1);
  Recv("\x1b[2;3H\x1b[1;31mx\x1b[0m\r\n\x1b(0lqk\x1b(B");
  EXPECT_EQ(vio.screen[1 * 80 + 2].ch, 'x');
  EXPECT_EQ(vio.screen[1 * 80 + 2].fore, 1);
  EXPECT_EQ(vio.screen[2 * 80 + 0].ch, 0xDA);
  LONG x = -1, y = -1;
  em_QueryCursor(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 2);

  ASSERT_EQ(Use(2), 1);
  em_ClearScreen();
  Recv("\x1b[2J\xc9\xcd\xbb");
  EXPECT_EQ(vio.screen[0].ch, 0xC9);

  ASSERT_EQ(Use(0), 1);
  em_ClearScreen();
  Recv("plain\r\ntext");
  EXPECT_EQ(Row(0), "plain");
  EXPECT_EQ(Row(1), "text");
}

// What the plug-in paints row by row, with moved pixels for scrolls, equals a full repaint
// from the cells: for small batches (one line each), big ones, regions, line inserts and
// deletes, scrolls both ways, the editor screen, and with a window floating over the terminal.
TEST_F(EmuHost, IncrementalPaintingMatchesAFullRepaint) {
  ASSERT_EQ(Use(1), 1);
  auto image = [] {
    std::vector<ULONG> px;
    LONG cw = 8, ch = 16;
    vio_QueryCellSize(&cw, &ch);
    for (LONG y = 0; y < 24 * ch; y += 1)
      for (LONG x = 0; x < 80 * cw; x += 1) px.push_back(os_SurfacePixel(Main.hwndTerm, x, y));
    return px;
  };
  std::string big;
  for (int i = 0; i < 60; i++) big += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  std::string editor; // a full-screen program: regions, inserts, deletes, reverse index, SU/SD
  for (int i = 0; i < 40; i++) {
    int top = 1 + i % 11, bot = top + 3 + i % 9;
    editor += "\x1b[" + std::to_string(top) + ";" + std::to_string(bot) + "r";
    editor += "\x1b[" + std::to_string(bot) + ";1Hdown " + std::to_string(i) + "\r\n\x1b[7mrev\x1b[0m";
    editor += "\x1b[" + std::to_string(top) + ";1H\x1bMup " + std::to_string(i);
    editor += "\x1b[" + std::to_string(top + 1) + ";5H\x1b[" + std::to_string(1 + i % 3) + (i % 2 ? "L" : "M");
    editor += std::string("\x1b[") + (i % 3 ? "2S" : "3T") + "\x1b[" + std::to_string(1 + i % 24) + ";" +
              std::to_string(1 + (i * 7) % 80) + "Hcur";
  }
  editor += "\x1b[r";
  const std::string cases[] = {
    "one\r\ntwo\r\n",
    big,
    "\x1b[5;20r\x1b[20;1H" + big + "\x1b[r",
    "\x1b[?1049h\x1b[2J\x1b[H~\r\n~\r\n\x1b[24;1H\"notes\" 1L\x1b[1;1H\x1b[?1049l",
    editor,
    // a batch ends with the cursor mid-screen; the next scrolls that row away unwritten: the
    // cursor's mark must not travel with it
    "\x1b[12;40Hmid\x1b[24;1H\n\n\n",
  };
  // painted batch by batch, and with the batches' rows waiting for one paint (reading the
  // pixels paints what waits)
  for (int held = 0; held < 2; held++)
  for (int floating = 0; floating < 2; floating++) {
    if (held) HoldPaints();
    vio_SetFloating(floating ? 1 : 0);
    for (const auto& c : cases) {
      for (size_t i = 0; i < c.size(); i += 7) Recv(c.substr(i, 7)); // small batches
      Recv(c);                                                      // one batch
      for (size_t i = 0; i < c.size(); i += 300) Recv(c.substr(i, 300));
      auto before = image();
      VIOCELL* cells = nullptr; // taken and given back with a repaint of every cell
      LONG w = 0, h = 0;
      vio_LockCells(&cells, &w, &h, 0);
      vio_LockCells(&cells, &w, &h, 1);
      auto after = image();
      size_t first = 0;
      while (first < before.size() && before[first] == after[first]) first++;
      LONG cw = 8;
      vio_QueryCellSize(&cw, nullptr);
      EXPECT_EQ(first, before.size()) << "painted pixels differ from the cells after " << c.substr(0, 30)
                                      << (floating ? " (floating window)" : "") << (held ? " (held)" : "")
                                      << " at cell column "
                                      << (first % (80 * cw)) / cw << ", row pixel " << first / (80 * cw);
    }
  }
  vio_SetFloating(-1);
  vio_Clock = defaultClock;
  // drawing by someone else (a marking inversion) is not what the screen painted: a row written
  // again afterwards is painted whole, so the inversion does not outlive the row's new text
  Recv("\x1b[2J\x1b[5;1Hhello there\x1b[20;1H");
  LONG cw = 8, ch = 16;
  vio_QueryCellSize(&cw, &ch);
  os_SurfaceInvert(Main.hwndTerm, 0, 4 * ch, 5 * cw, ch);
  Recv("\x1b[5;40Hx\x1b[20;1H");
  auto before = image();
  VIOCELL* cells = nullptr;
  LONG w = 0, h = 0;
  vio_LockCells(&cells, &w, &h, 0);
  vio_LockCells(&cells, &w, &h, 1);
  EXPECT_TRUE(before == image()) << "an inversion survived the row's repaint";
}

// A flood's batches leave the pixels alone until a display frame has passed since the last
// paint, the frame timer fires, or something reads or paints the window; a batch a frame
// after the last paint (an echo after a pause) paints at once.
TEST_F(EmuHost, PaintsWaitForTheNextFrame) {
  ASSERT_EQ(Use(1), 1);
  Recv("\x1b[2J\x1b[H");
  HoldPaints();
  LONG cw = 8, ch = 16;
  vio_QueryCellSize(&cw, &ch);
  auto stamp = [] { return os_SurfaceStamp(Main.hwndTerm); };
  clockNow += 100;
  Recv("first\r\n"); // a frame has passed: painted at once
  unsigned long long s0 = stamp();
  for (int i = 0; i < 50; i++) Recv("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(stamp(), s0) << "a batch within the frame painted";
  clockNow += VIO_FRAMEMS;
  Recv("\x1b[1;1H\x1b[7mX\x1b[m"); // the next frame: everything that waited is painted
  EXPECT_NE(stamp(), s0);
  // the reverse X in the top-left cell shows in its foreground colour
  EXPECT_EQ(os_SurfacePixel(Main.hwndTerm, 0, 1), SysColors[7]);
  unsigned long long s1 = stamp();
  Recv("\x1b[2;1H\x1b[7mY\x1b[m");
  EXPECT_EQ(stamp(), s1);
  // the frame timer paints what waits without any reader
  for (int i = 0; i < 100 && stamp() == s1; i++) {
    os_CoreLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(stamp(), s1) << "the frame timer did not paint";
  // reading a pixel paints what waits first
  Recv("\x1b[3;1H\x1b[7mZ\x1b[m");
  EXPECT_EQ(os_SurfacePixel(Main.hwndTerm, 0, 2 * ch + 1), SysColors[7]);
  // a frame after the last paint (an echo after a pause): painted at once
  clockNow += VIO_FRAMEMS;
  unsigned long long s2 = stamp();
  Recv("\x1b[4;1Hquiet");
  EXPECT_NE(stamp(), s2);
}

// The plug-in keeps the screen's rows in a ring while a batch scrolls: whatever the batch
// boundaries, its cells equal those of the same core over a plain array.
TEST_F(EmuHost, BatchedCellsEqualAPlainScreen) {
  ASSERT_EQ(Use(1), 1);
  em_ClearScreen();
  Recv("\x1b[2J\x1b[H\x1b[0m");
  MEMSCREEN mem(80, 24);
  EMVT ref(&mem, 80, 24);
  // a full-screen program's traffic mixed with plain scrolling output
  uint32_t seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (uint32_t)n);
  };
  std::string data;
  for (int i = 0; i < 3000; i++) {
    int top = 1 + rnd(12), bot = top + 2 + rnd(24 - top - 1);
    switch (rnd(13)) {
    case 0: data += "\x1b[" + std::to_string(top) + ";" + std::to_string(bot) + "r"; break;
    case 1: data += "\x1b[r"; break;
    case 2: data += "\x1b[" + std::to_string(1 + rnd(24)) + ";" + std::to_string(1 + rnd(80)) + "Hword" + std::to_string(i); break;
    case 3: data += "\x1b[24;1H\r\nline " + std::to_string(i) + "\r\n\n"; break;
    case 4: data += "\x1b[" + std::to_string(1 + rnd(24)) + ";1H\x1bM\x1bM"; break;
    case 5: data += "\x1b[" + std::to_string(1 + rnd(3)) + (rnd(2) ? "L" : "M"); break;
    case 6: data += "\x1b[" + std::to_string(1 + rnd(30)) + (rnd(2) ? "S" : "T"); break;
    case 7: data += rnd(2) ? "\x1b[K" : "\x1b[1J"; break;
    case 8: data += "\x1b[" + std::to_string(rnd(2) ? 7 : 1) + ";3" + std::to_string(rnd(8)) + ";4" + std::to_string(rnd(8)) + "m"; break;
    case 9: data += "\x1b[0m" + std::string(1 + rnd(200), 'a' + (char)rnd(26)) + "\r\n"; break;
    case 10: data += rnd(4) ? "\x1b[?1049h\x1b[Hx\x1b[?1049l" : "\x1b[2J"; break;
    case 11: // UTF-8 line drawing, letters and colours: cells of several pages in one run
      for (int k = rnd(40); k >= 0; k--) {
        static const char* const bits[] = {"\u2500", "\u2502", "\u253c", "\u2592", "\u00e4", "\u20ac", "\u03b1", "\u0416", "a", "\x1b[3" "5m"};
        data += bits[rnd(10)];
      }
      data += "\x1b[0m\r\n";
      break;
    default: data += "\x1b[" + std::to_string(1 + rnd(5)) + "P\x1b[" + std::to_string(1 + rnd(5)) + "@"; break;
    }
  }
  std::vector<uint16_t> wide;
  for (size_t pos = 0; pos < data.size();) {
    size_t n = std::min(data.size() - pos, (size_t)1 + rnd(rnd(4) ? 600 : 5000));
    Recv(data.substr(pos, n));
    wide.resize(n);
    for (size_t k = 0; k < n; k++) wide[k] = (uint8_t)data[pos + k]; // bytes, not signed chars
    ref.Feed(wide.data(), (int)n);
    pos += n;
    int diff = -1;
    for (int i = 0; i < 80 * 24 && diff < 0; i++) {
      const VIOCELL& a = vio.screen[i];
      const EMCELL& b = mem.At(i % 80, i / 80);
      if (a.ch != b.ch || a.fore != b.fore || a.back != b.back || a.attr != b.attr || a.cp != (b.cp ? b.cp : 437))
        diff = i;
    }
    ASSERT_EQ(diff, -1) << "after byte " << pos << ", row " << diff / 80 << " reads \"" << Row(diff / 80)
                        << "\", plain \"" << mem.Row(diff / 80) << "\"";
  }
}

// Lines of a colour per cell (256 colours, direct colour, bold, underline, reverse) scrolled
// off the top keep every cell's character, colours and attributes in the scrollback.
TEST_F(EmuHost, ColourPerCellLinesKeepTheirCellsInTheScrollback) {
  ASSERT_EQ(Use(1), 1);
  em_ClearScreen();
  sb_Clear();
  Recv("\x1b[2J\x1b[H\x1b[0m");
  struct WANT {
    uint8_t ch, fore, back;
    USHORT attr;
  };
  std::vector<std::vector<WANT>> want;
  std::string data;
  for (int y = 0; y < 40; y++) {
    std::vector<WANT> line;
    for (int x = 0; x < 80; x++) {
      // cells in pairs: one kind and foreground, a background of their own
      const int kind = (x / 2 + y) % 4;
      int f = (x / 2 * 7 + y * 13) % 256, b = (x * 11 + y) % 256;
      uint8_t ch = (uint8_t)('!' + (x + y) % 90);
      switch (kind) {
      case 0: data += "\x1b[0;38;5;" + std::to_string(f) + ";48;5;" + std::to_string(b) + "m"; break;
      case 1: // bold keeps a bright colour bright: the cell takes its dark half
        data += "\x1b[0;1;4;38;5;" + std::to_string(f) + "m";
        b = 0;
        if (f >= 8 && f < 16) f -= 8;
        break;
      case 2: data += "\x1b[0;7;38:5:" + std::to_string(f) + "m"; b = 0; break;
      default: data += "\x1b[0;38;2;0;0;255;4" + std::to_string(b % 8) + "m"; f = 21; b %= 8; break;
      }
      USHORT attr = kind == 1 ? VIO_BOLD | VIO_UNDERLINE : kind == 2 ? VIO_REVERSE : 0;
      data += (char)ch;
      line.push_back(WANT{ch, (uint8_t)f, (uint8_t)b, attr});
    }
    data += "\x1b[0m\r\n";
    want.push_back(line);
  }
  for (size_t pos = 0; pos < data.size(); pos += 1000) Recv(data.substr(pos, 1000)); // cut anywhere
  // 40 lines and the cursor's empty line on 24 rows: the first 17 went to the scrollback
  ASSERT_EQ(sb_LineCount(), 17);
  for (LONG i = 0; i < 17; i++) {
    std::vector<VIOCELL> got;
    ASSERT_TRUE(sb_GetLine(i, got));
    ASSERT_EQ(got.size(), 80u);
    for (int x = 0; x < 80; x++) {
      const WANT& w = want[(size_t)i][(size_t)x];
      ASSERT_TRUE(got[x].ch == w.ch && got[x].fore == w.fore && got[x].back == w.back &&
                  (got[x].attr & (VIO_BOLD | VIO_UNDERLINE | VIO_REVERSE)) == w.attr)
          << "line " << i << " cell " << x << ": ch " << (int)got[x].ch << " fore " << (int)got[x].fore << " back "
          << (int)got[x].back << " attr " << got[x].attr;
    }
  }
}

TEST_F(EmuHost, SuppressedOutputIsDroppedUnlessForced) {
  ASSERT_EQ(Use(1), 1);
  em_SuppressOutput(1);
  Recv("hidden");
  EXPECT_EQ(Row(0), "");
  USHORT t[] = {'F', 0};
  em_StringOut(t, -1, 1);
  EXPECT_EQ(Row(0), "F");
  EXPECT_EQ(em_SuppressOutput(-1), 1);
  em_SuppressOutput(0);
}

TEST_F(EmuHost, WindowTitleSequences) {
  std::snprintf(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle, "TEV %%HOST%%");
  uint32_t st = 0;
  auto scan = [&](const std::string& s) {
    for (unsigned char c : s) em_ScanSequence(&st, c, 1);
  };
  scan("\x1b]2;X\a");
  EXPECT_STREQ(Main.title, "");
  scan("\x1b]0;Hello\a");
  EXPECT_STREQ(Main.title, "Hello");
  EXPECT_STREQ(ProgOpts.WindowTitle, "TEV %HOST% %CUSTOMTITLE%");
  scan("\x1b]0;Again\a");
  EXPECT_STREQ(ProgOpts.WindowTitle, "TEV %HOST% %CUSTOMTITLE%"); // appended once
  scan("\x1b[31mx\x1b[0m");
  EXPECT_STREQ(ProgOpts.WindowTitle, "TEV %HOST% %CUSTOMTITLE%");
  // the setting changed by the user: the next sequence puts the custom title back in
  std::snprintf(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle, "Mine");
  scan("\x1b[0m");
  EXPECT_STREQ(ProgOpts.WindowTitle, "Mine %CUSTOMTITLE%");
  std::snprintf(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle, "TEV %%HOST%%");
  scan("\x1b]0;Again\a");
  scan("\x1b[|$T=Name\r");
  EXPECT_STREQ(Main.title, "Name");
  // control characters are removed, long titles are cut, no harm from 10,000 characters
  scan("\x1b[|$t=A\x07" "B\x9b" "C\r");
  EXPECT_STREQ(Main.title, "ABC");
  scan("\x1b]0;" + std::string(10000, 'T') + "\a");
  EXPECT_LE(std::strlen(Main.title), 120u);
  EXPECT_EQ(std::string(Main.title), std::string(std::strlen(Main.title), 'T'));
  EXPECT_EQ(st >> 24, 0u);
}

TEST_F(EmuHost, TitleSequenceThroughThePluginLeavesNoTraceOnScreen) {
  ASSERT_EQ(Use(1), 1);
  Recv("a\x1b[|$T=Shown\rb\x1b]0;Other\ac");
  EXPECT_EQ(Row(0), "abc");
  EXPECT_STREQ(Main.title, "Other");
}

TEST_F(EmuHost, LocalProgramStartNeedsConsentAndRunsWithoutShell) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tev-emul-prog-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string target = (dir / "made by host").string();
  std::string unsafe = (dir / "injected").string();
  uint32_t st = 0;
  auto scan = [&](const std::string& s) {
    for (unsigned char c : s) em_ScanSequence(&st, c, 1);
  };
  std::string cmd = "touch \"" + target + "\" $(touch " + unsafe + ")";
  consentAnswer = 0;
  scan("\x1b[|" + cmd + "\r");
  ASSERT_EQ(consentAsked.size(), 1u);
  EXPECT_EQ(consentAsked[0], cmd); // the user sees the command line
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(target));

  consentAnswer = 1;
  scan("\x1b[|" + cmd + "\r");
  for (int i = 0; i < 50 && !std::filesystem::exists(target); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(target));
  // no shell: "$(touch" is an argument, not a command substitution
  EXPECT_FALSE(std::filesystem::exists(unsafe));
  std::filesystem::remove_all(dir);
  std::filesystem::remove("$(touch"); // the argument touch made in the working directory
}

TEST_F(EmuHost, DefaultConsentRefusesWhenNobodyCanBeAsked) {
  em_AskConsent = defaultConsent; // the program's own question
  ASSERT_TRUE(os_IsUnattended());
  std::filesystem::path f = std::filesystem::temp_directory_path() / ("tev-emul-unatt-" + std::to_string(getpid()));
  uint32_t st = 0;
  std::string s = "\x1b[|touch " + f.string() + "\r";
  for (unsigned char c : s) em_ScanSequence(&st, c, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(f));
}

TEST_F(EmuHost, PrinterControllerJobsChainWithinTheTimeout) {
  static ULONG now = 1000;
  em_Clock = [] { return now; };
  std::string file = std::string(Main.workDir.c_str()) + "/printer.txt";
  std::snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "FILE:%s", file.c_str());
  Opts.VTPrintTimeout = 10;
  void* job1 = em_PrinterControl(5, 0);
  ASSERT_NE(job1, nullptr);
  EXPECT_EQ(em_PrinterControl(4, 0), nullptr);
  now += 5;
  em_PrinterControl(3, 0);
  EXPECT_EQ(em_PrinterControl(5, 0), job1); // chained
  em_PrinterControl(4, 0);
  now += 11;
  em_PrinterControl(3, 0); // closes the deferred job
  void* job2 = em_PrinterControl(5, 0);
  ASSERT_NE(job2, nullptr);
  em_PrinterControl(4, 1); // immediate close
  EXPECT_EQ(em_PrinterControl(3, 0), nullptr);

  // printer data of the VT220 goes into the job
  ASSERT_EQ(Use(1), 1);
  Opts.VTPrintTimeout = 0;
  Recv("A\x1b[5iprinted\r\n\x1b[4iB");
  EXPECT_EQ(Row(0), "AB");
  std::string got;
  os_ReadFile(file.c_str(), got);
  EXPECT_NE(got.find("printed\r\n"), std::string::npos);
  em_Clock = [] { return os_RelTime() / 1000; };
}

TEST_F(EmuHost, ColourAndSizeTracking) {
  ASSERT_EQ(Use(1), 1);
  EXPECT_EQ(em_TrackColor(4, 14, 0), 1);
  EXPECT_EQ(vio.screen[0].back, 4);
  EXPECT_EQ(vio.screen[0].fore, 14);
  EXPECT_EQ(em_TrackColor(4, 14, 0), 0); // unchanged
  EXPECT_EQ(em_SetWinSize(80, 24, 0), 0);
  EXPECT_EQ(em_SetWinSize(100, 30, 0), 1);
  LONG c, r;
  em_QueryScreenSize(&c, &r);
  EXPECT_EQ(c, 100);
  EXPECT_EQ(r, 30);
  // 132 columns asked by the host
  Recv("\x1b[?3h");
  em_QueryScreenSize(&c, &r);
  EXPECT_EQ(c, 132);
  EXPECT_EQ(Opts.WinWidth, 132);
  Recv("\x1b[1;132HZ");
  EXPECT_EQ(vio.screen[131].ch, 'Z');
}

TEST_F(EmuHost, OfferWindowDynamicTwoKeepsTheMinimums) {
  Opts.Dynamic = 2;
  ASSERT_EQ(Use(1), 1);
  LONG cw = 0, ch = 0;
  vio_QueryCellSize(&cw, &ch);
  ASSERT_GT(cw, 0);
  LONG w = 25 * cw, h = 3 * ch;
  OfferWindow(&w, &h, 2000, 2000, 1);
  EXPECT_EQ(w, 30 * cw);
  EXPECT_EQ(h, 5 * ch);
  EXPECT_EQ(Opts.WinWidth, 30);
  EXPECT_EQ(Opts.WinHeight, 5);
}

TEST_F(EmuHost, OfferWindowDynamicOnePicksTheNearestFont) {
  Opts.Dynamic = 1;
  ASSERT_EQ(Use(1), 1);
  const OT_FONTENTRY* list = nullptr;
  LONG n = em_QueryFonts(&list);
  ASSERT_GT(n, 1);
  char font[128] = "";
  vio_QueryFont(font);
  std::string face(font, std::strstr(font, "  ") ? std::strstr(font, "  ") - font : 0);
  // a font of the current face other than the current size
  LONG cw = 0, ch = 0;
  vio_QueryCellSize(&cw, &ch);
  const OT_FONTENTRY* want = nullptr;
  for (LONG i = 0; i < n && !want; i++)
    if (strcasecmp(list[i].face, face.c_str()) == 0 && list[i].cellw != cw) want = &list[i];
  ASSERT_NE(want, nullptr) << "no second size of " << face;
  LONG w = want->cellw * 80 + 1, h = want->cellh * 24 + 1;
  OfferWindow(&w, &h, 10000, 10000, 0);
  EXPECT_EQ(w % 80, 0);
  EXPECT_EQ(h % 24, 0);
  EXPECT_LE(std::abs(w - want->cellw * 80) + std::abs(h - want->cellh * 24), 2 * 80) << "not the nearest font";
  EXPECT_EQ(Opts.Dynamic, 1);
  // nothing fits: the nearest font of all is taken and fitting is switched off
  w = 10;
  h = 10;
  OfferWindow(&w, &h, 10, 10, 0);
  EXPECT_EQ(Opts.Dynamic, 0);
}

TEST_F(EmuHost, DoubleClickCopiesTheWordAndTimedClicks) {
  ASSERT_EQ(Use(1), 1);
  Recv("\x1b[3;5Hfoo(bar) baz");
  LONG cw = 0, ch = 0;
  em_QueryCellSize(&cw, &ch);
  LONG px = (5 + 4) * cw + 1, py = 2 * ch + 1; // on the a of bar
  os_ClipWrite("none", 4);
  _em_ClickMaster(WM_BUTTON1DBLCLK, px, py, 0);
  std::string clip;
  os_ClipRead(clip);
  EXPECT_EQ(clip, "bar");

  // two single clicks on one cell 400 ms apart are a double click, 600 ms apart are not
  os_ClipWrite("none", 4);
  _em_ClickMaster(WM_BUTTON1DOWN, px, py, 0);
  _em_ClickMaster(WM_BUTTON1UP, px, py, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  _em_ClickMaster(WM_BUTTON1DOWN, px, py, 0);
  _em_ClickMaster(WM_BUTTON1UP, px, py, 0);
  os_ClipRead(clip);
  EXPECT_EQ(clip, "none");
  std::this_thread::sleep_for(std::chrono::milliseconds(400 - 300));
  _em_ClickMaster(WM_BUTTON1DOWN, px, py, 0);
  _em_ClickMaster(WM_BUTTON1UP, px, py, 0);
  os_ClipRead(clip);
  EXPECT_EQ(clip, "bar");

  // a stream marking over two rows, a block marking with Alt
  Recv("\x1b[5;1Hline one\x1b[6;1Hline two");
  _em_ClickMaster(WM_BUTTON1DOWN, 5 * cw + 1, 4 * ch + 1, 0);
  _em_ClickMaster(WM_MOUSEMOVE, 3 * cw + 1, 5 * ch + 1, 0);
  _em_ClickMaster(WM_BUTTON1UP, 3 * cw + 1, 5 * ch + 1, 0);
  os_ClipRead(clip);
  EXPECT_EQ(clip, "one\r\nline");
  _em_ClickMaster(WM_BUTTON1DOWN, 0 * cw + 1, 4 * ch + 1, OS_KEY_ALT);
  _em_ClickMaster(WM_MOUSEMOVE, 3 * cw + 1, 5 * ch + 1, OS_KEY_ALT);
  _em_ClickMaster(WM_BUTTON1UP, 3 * cw + 1, 5 * ch + 1, OS_KEY_ALT);
  os_ClipRead(clip);
  EXPECT_EQ(clip, "line\r\nline");
}

// When the button is let go the marking's inversion goes: the window shows the cells again.
TEST_F(EmuHost, ReleasedMarkingLeavesNoInversion) {
  ASSERT_EQ(Use(1), 1);
  Recv("\x1b[5;1Hline one\x1b[6;1Hline two\x1b[24;1H");
  LONG cw = 0, ch = 0;
  em_QueryCellSize(&cw, &ch);
  auto rows = [&] { // rows 5 and 6, away from the cursor
    std::vector<ULONG> px;
    for (LONG y = 4 * ch; y < 6 * ch; y++)
      for (LONG x = 0; x < 20 * cw; x++) px.push_back(os_SurfacePixel(Main.hwndTerm, x, y));
    return px;
  };
  auto settle = [] { // the toolkit's paint of the window, as after any invalidation
    os_CoreLoop();
    os_SendMsg(Main.hwndTerm, WM_PAINT, 0, 0);
  };
  settle();
  const auto shown = rows();
  for (ULONG mods : {0u, (ULONG)OS_KEY_ALT}) { // stream, block
    _em_ClickMaster(WM_BUTTON1DOWN, 1 * cw + 1, 4 * ch + 1, mods);
    _em_ClickMaster(WM_MOUSEMOVE, 6 * cw + 1, 5 * ch + 1, mods);
    EXPECT_NE(rows(), shown) << "no inversion while marking";
    _em_ClickMaster(WM_BUTTON1UP, 6 * cw + 1, 5 * ch + 1, mods);
    settle();
    EXPECT_EQ(rows(), shown) << "the marking stayed on the window (modifiers " << mods << ")";
  }
}

TEST(EmuCommandLine, SplitsWithQuotesAndRefusesBrokenOnes) {
  std::vector<std::string> a;
  ASSERT_TRUE(em_SplitCommandLine("prog  \"two words\" x\\\"y;z", a));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], "prog");
  EXPECT_EQ(a[1], "two words");
  EXPECT_EQ(a[2], "x\"y;z");
  EXPECT_FALSE(em_SplitCommandLine("prog \"open", a));
  EXPECT_FALSE(em_SplitCommandLine("   ", a));
}

} // namespace

namespace {
TEST(EmuPage, ComposesOnlySoundOptionStrings) {
  std::vector<EMPAGEFIELD> f = {{"UTF-8", "utf8", 1, true}, {"Answer-back", "ab", 20, false}};
  std::string o, err;
  ASSERT_TRUE(emp_PageCompose(1, f, {"1", "hello"}, o, err));
  EXPECT_EQ(o, "[1]utf8=1;ab=hello");
  EXPECT_FALSE(emp_PageCompose(1, f, {"2", ""}, o, err)); // not a flag
  EXPECT_FALSE(emp_PageCompose(1, f, {"1", "a;b"}, o, err)); // would split the string
  EXPECT_FALSE(emp_PageCompose(1, f, {"1", "\x1b[6n"}, o, err)); // controls
  EXPECT_FALSE(emp_PageCompose(1, f, {"1", std::string(21, 'x')}, o, err));
  std::string t = emp_PageTemplate(2000, "VT220", f);
  EXPECT_EQ(t.rfind("dialog 2000 \"VT220\"", 0), 0u);
  EXPECT_NE(t.find("entry 201"), std::string::npos);
  EXPECT_NE(t.find("check 200"), std::string::npos); // a yes/no option is a check box
  ASSERT_TRUE(emp_PageCompose(1, f, {"", "hi"}, o, err)); // grey: left to the emulation
  EXPECT_EQ(o, "[1]ab=hi");
}
} // namespace
