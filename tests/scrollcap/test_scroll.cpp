// Scrollback: compressed storage, the capacity rule, the view over the terminal (cells and
// pixels), scrolling and closing, the separate window, find, and the editor file.
#include "scrollcap_fixture.h"

#include "display/winclip.h"
#include "tev/cmdids.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using ScrollTest = ScrollCapTest;

static VIOCELL C(char ch, USHORT attr = 0, BYTE fore = 7, BYTE back = 0) {
  VIOCELL c{};
  c.ch = (uint8_t)ch;
  c.fore = fore;
  c.back = back;
  c.attr = attr;
  c.cp = 437;
  return c;
}

TEST_F(ScrollTest, LinesAreStoredAsDimmedRunsOfAtMost256Cells) {
  struct Case {
    const char* name;
    std::vector<VIOCELL> line;
    std::vector<int> reps; // rep of each stored run
  };
  std::vector<VIOCELL> hello;
  for (char ch : std::string("hello")) hello.push_back(C(ch));
  hello.insert(hello.end(), 75, C(' '));
  std::vector<VIOCELL> wide(600, C('='));
  std::vector<VIOCELL> mixed{C('a'), C('a', VIO_BOLD), C('a', VIO_BOLD), C('a', 0, 1), C('a', 0, 1, 2)};
  Case cases[] = {
      {"hello and 75 blanks", hello, {0, 0, 1, 0, 74}},
      {"600 equal cells", wide, {255, 255, 87}},
      {"attributes and colours split runs", mixed, {0, 1, 0, 0}},
      {"empty line", {}, {}},
  };
  for (const Case& c : cases) {
    sb_Clear();
    sb_AddLine(c.line.data(), (LONG)c.line.size(), TRUE);
    std::vector<VIOCELL> runs, full;
    ASSERT_TRUE(sb_GetRuns(0, runs)) << c.name;
    ASSERT_EQ(runs.size(), c.reps.size()) << c.name;
    for (size_t i = 0; i < runs.size(); i++) {
      EXPECT_EQ(runs[i].rep, c.reps[i]) << c.name << " run " << i;
      EXPECT_TRUE(runs[i].attr & VIO_DIM) << c.name;
    }
    ASSERT_TRUE(sb_GetLine(0, full));
    ASSERT_EQ(full.size(), c.line.size()) << c.name;
    for (size_t i = 0; i < full.size(); i++) {
      EXPECT_EQ(full[i].ch, c.line[i].ch) << c.name << " cell " << i;
      EXPECT_EQ(full[i].attr, (USHORT)(c.line[i].attr | VIO_DIM)) << c.name << " cell " << i;
      EXPECT_EQ(full[i].fore, c.line[i].fore);
      EXPECT_EQ(full[i].back, c.line[i].back);
    }
  }
}

// Every cell comes back as it went in, whatever changes along the line: a colour per cell,
// colours past the 16 of the table, code pages and attributes mixed, a tail of repeats that
// changes colour; and text lines take far less than plain cells.
TEST_F(ScrollTest, StoredLinesGiveBackEveryCell) {
  struct Case {
    const char* name;
    std::vector<VIOCELL> line;
    double maxShare; // stored bytes against 8 bytes a cell
  };
  std::vector<VIOCELL> text, dense, wide, mixed, tail;
  for (int i = 0; i < 80; i++) {
    text.push_back(C(i < 47 ? (char)('a' + i % 26) : ' '));
    dense.push_back(C((char)('!' + i % 90), 0, (BYTE)(i * 7 % 16), (BYTE)(i * 3 % 16)));
    wide.push_back(C('w', 0, (BYTE)(i % 3 ? 7 : 200), (BYTE)(i % 5 ? 0 : 17)));
    VIOCELL m = C((char)('A' + i % 20), (USHORT)(i % 4 == 0 ? VIO_BOLD : i % 4 == 1 ? VIO_UNDERLINE : 0));
    if (i % 7 == 0) m.cp = 850;
    mixed.push_back(m);
    tail.push_back(i < 10 ? C('t') : C(' ', 0, 7, i < 40 ? 4 : 1));
  }
  // pages that change every cell or two under a colour run longer than 255 cells, marked
  // cells among them (stored unmarked)
  std::vector<VIOCELL> pages;
  for (int i = 0; i < 300; i++) {
    VIOCELL p = C((char)('a' + i % 26), (USHORT)(i % 9 == 0 ? VIO_MARKED : 0), i < 280 ? 3 : 9, 0);
    if (i % 3) p.cp = (int16_t)(i % 2 ? 850 : 1252);
    pages.push_back(p);
  }
  Case cases[] = {
      {"text and blanks", text, 0.20}, {"a colour per cell", dense, 0.34}, {"colours past 15", wide, 1.2},
      {"attributes and code pages", mixed, 1.2}, {"blank tail in two colours", tail, 0.20},
      {"pages under a long colour run", pages, 1.2},
  };
  for (const Case& c : cases) {
    sb_Clear();
    sb_AddLine(c.line.data(), (LONG)c.line.size(), TRUE);
    std::vector<VIOCELL> full;
    ASSERT_TRUE(sb_GetLine(0, full)) << c.name;
    ASSERT_EQ(full.size(), c.line.size()) << c.name;
    for (size_t i = 0; i < full.size(); i++) {
      VIOCELL want = c.line[i];
      want.attr = (USHORT)((want.attr | VIO_DIM) & ~VIO_MARKED);
      EXPECT_EQ(std::memcmp(&full[i], &want, sizeof want), 0) << c.name << " cell " << i;
    }
    EXPECT_LT((double)sb_StoredBytes(), c.maxShare * 8 * (double)c.line.size()) << c.name;
  }
}

TEST_F(ScrollTest, FullBufferDropsItsOldestTenth) {
  sb_Init(500);
  EXPECT_EQ(sb_Capacity(), 1000);
  std::vector<VIOCELL> l(4, C('x'));
  for (int i = 0; i < 1001; i++) {
    l[0].ch = (uint8_t)('0' + i % 10);
    l[1].ch = (uint8_t)('0' + i / 10 % 10);
    l[2].ch = (uint8_t)('0' + i / 100 % 10);
    sb_AddLine(l.data(), 4, TRUE);
  }
  EXPECT_EQ(sb_LineCount(), 901);
  std::vector<VIOCELL> first;
  ASSERT_TRUE(sb_GetLine(0, first));
  EXPECT_EQ(first[0].ch, '0'); // line 100
  EXPECT_EQ(first[1].ch, '0');
  EXPECT_EQ(first[2].ch, '1');
  sb_Init(2000); // another capacity empties the buffer
  EXPECT_EQ(sb_LineCount(), 0);
}

class ViewTest : public ScrollCapTest {
protected:
  void SetUp() override {
    ScrollCapTest::SetUp();
    Lines(30); // lines 000..006 leave the screen
    ASSERT_EQ(sb_LineCount(), 7);
  }
  static void Fit(HWND v) {
    os_SetWindowPos(v, nullptr, 0, 0, 80 * 8, 24 * 16, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
    Pump();
    sb_Repaint();
  }
  static std::string ViewRow(LONG row) {
    char buf[81];
    LONG n = 80;
    sb_ReadText(buf, &n, 0, row, 437);
    std::string s(buf, (size_t)n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static bool CellHas(HWND w, LONG x, LONG y, ULONG rgb) {
    for (LONG py = 0; py < 16; py++)
      for (LONG px = 0; px < 8; px++)
        if (os_SurfacePixel(w, x * 8 + px, y * 16 + py) == rgb) return true;
    return false;
  }
};

TEST_F(ViewTest, ViewOverTerminalShowsStoredLinesThenScreenInCellsAndPixels) {
  sb_Command(CMD_SCROLLBACK, 0); // Shift+PgUp: 12 lines back, limited to the first line
  HWND v = sb_View();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Main.hwndScrollback, v);
  EXPECT_EQ(sb_Top(), 0);
  Fit(v);
  EXPECT_EQ(ViewRow(0), "line 000");
  EXPECT_EQ(ViewRow(6), "line 006");
  EXPECT_EQ(ViewRow(7), "line 007"); // the screen's first row follows the stored lines
  ULONG dimFg, dimBg, fg, bg;
  vio_RunColors(VIO_DIM, 7, 0, &dimFg, &dimBg);
  vio_RunColors(0, 7, 0, &fg, &bg);
  ASSERT_NE(dimFg, fg);
  EXPECT_TRUE(CellHas(v, 0, 0, dimFg)) << "stored text is painted dimmed";
  EXPECT_FALSE(CellHas(v, 0, 0, fg));
  EXPECT_EQ(os_SurfacePixel(v, 30 * 8 + 4, 8), dimBg);
  EXPECT_TRUE(CellHas(v, 0, 7, fg)) << "screen rows keep their colours";
  // the same text appears where the screen would paint it: the glyph pixels match
  for (LONG py = 0; py < 16; py++)
    for (LONG px = 0; px < 8 * 8; px++) {
      bool onView = os_SurfacePixel(v, px, 7 * 16 + py) == fg;
      bool onScreen = os_SurfacePixel(Main.hwndTerm, px, py) == fg;
      ASSERT_EQ(onView, onScreen) << px << "," << py;
    }
}

TEST_F(ViewTest, ScrollingPastTheStoredLinesOrEscClosesTheView) {
  ASSERT_EQ(sb_Open(-3, 1, Main.hwndClient), 1);
  EXPECT_EQ(sb_Top(), 4);
  Fit(sb_View());
  sb_Scroll(sb_View(), -10);
  EXPECT_EQ(sb_Top(), 0);
  sb_Scroll(sb_View(), sb_VisibleRows()); // PgDn from the stored lines back to the screen
  EXPECT_EQ(sb_View(), nullptr);
  EXPECT_EQ(Main.hwndScrollback, nullptr);
  EXPECT_EQ(sb_Top(), 7);

  sb_Scroll(nullptr, -2); // the wheel or the bar with no view open opens it
  ASSERT_NE(sb_View(), nullptr);
  EXPECT_EQ(sb_Top(), 5);
  os_PostKey(sb_View(), OS_VK_ESC, 0, 0, false);
  Pump();
  EXPECT_EQ(sb_View(), nullptr);

  sb_Clear();
  sb_Command(CMD_SCROLLBACK, 0); // nothing to show: nothing opens
  EXPECT_EQ(sb_View(), nullptr);
}

TEST_F(ViewTest, KeysAndWheelMoveTheView) {
  ASSERT_EQ(sb_Open(-1, 1, Main.hwndClient), 1);
  Fit(sb_View());
  HWND v = sb_View();
  EXPECT_EQ(sb_Top(), 6);
  os_PostKey(v, OS_VK_UP, 0, 0, false);
  os_PostKey(v, OS_VK_UP, 0, 0, true); // releases do nothing
  Pump();
  EXPECT_EQ(sb_Top(), 5);
  os_PostWheel(v, 120, 10, 10); // 120 x 24 rows / 480 = 6 lines back
  Pump();
  EXPECT_EQ(sb_Top(), 0);
  os_PostKey(v, OS_VK_HOME, 0, 0, false);
  Pump();
  EXPECT_EQ(sb_Top(), 0);
  os_PostWheel(v, -120, 10, 10);
  Pump();
  EXPECT_EQ(sb_Top(), 6);
}

TEST_F(ViewTest, SeparateWindowKeepsTheLastScreenRowReachableAndStoresItsPlace) {
  sb_Command(CMD_SCROLLBACKWINDOW, 0);
  ASSERT_NE(sb_Window(), nullptr);
  ASSERT_NE(sb_View(), nullptr);
  EXPECT_EQ(Main.hwndScrollback, nullptr); // not laid over the terminal
  Pump();
  LONG rows = sb_VisibleRows();
  ASSERT_GT(rows, 0);
  for (int i = 0; i < 10; i++) sb_Scroll(sb_View(), rows);
  EXPECT_EQ(sb_Top(), std::max<LONG>(0, 7 + 24 - rows)) << "the last screen row is the lowest reachable row";
  EXPECT_NE(sb_View(), nullptr) << "paging down never closes the separate window";
  sb_Command(CMD_SCROLLBACKWINDOW, 0); // a second request only brings it to the front
  EXPECT_NE(sb_Window(), nullptr);
  os_PostKey(sb_View(), OS_VK_ESC, 0, 0, false);
  Pump();
  EXPECT_EQ(sb_Window(), nullptr);
  OS_SWP swp{};
  EXPECT_TRUE(os_IniReadWindowPos("Tev-A-Tel ", "BrowseWinPos", &swp));
  sb_Clear();
  sb_Command(CMD_SCROLLBACKWINDOW, 0); // an empty buffer: the window closes at once
  EXPECT_EQ(sb_Window(), nullptr);
}

TEST_F(ViewTest, FindSearchesStoredLinesBothWays) {
  ASSERT_EQ(sb_Open(0, 1, Main.hwndClient), 1);
  EXPECT_EQ(sb_Search("LINE 003", true, false), 3);
  LONG l, c, el, ec;
  ASSERT_TRUE(sb_QueryMark(&l, &c, &el, &ec));
  EXPECT_EQ(l, 3);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(ec, 7);
  EXPECT_EQ(sb_Search("line", true, false), 4);    // next goes on after the marked line
  EXPECT_EQ(sb_Search("line", false, false), 3);   // previous goes back before it
  EXPECT_EQ(sb_Search("LINE", true, true), -1);    // case sensitive
  EXPECT_EQ(sb_Search("line 000", false, false), 0); // previous reaches the first stored line
  EXPECT_EQ(sb_Search("line 010", true, false), -1); // screen rows are not searched
}

TEST_F(ViewTest, MarkingCopiesTheViewText) {
  ASSERT_EQ(sb_Open(-7, 1, Main.hwndClient), 1);
  HWND v = sb_View();
  Fit(v);
  os_ClipWrite("", 0);
  os_PostMouse(v, WM_BUTTON1DOWN, 1, 1, 0);
  os_PostMouse(v, WM_MOUSEMOVE, 7 * 8 + 2, 16 + 2, 0); // to row 1, column 7
  os_PostMouse(v, WM_BUTTON1UP, 7 * 8 + 2, 16 + 2, 0);
  Pump(10);
  std::string clip;
  ASSERT_TRUE(os_ClipRead(clip));
  EXPECT_NE(clip.find("line 000"), std::string::npos) << clip;
  EXPECT_NE(clip.find("line 001"), std::string::npos) << clip;
  EXPECT_FALSE(sb_QueryMark(nullptr, nullptr, nullptr, nullptr)); // cleared on button up
}

TEST_F(ViewTest, EditorFileHoldsStoredLinesThenScreenRowsWithoutTrailingBlanks) {
  std::string path = std::string(Main.workDir.c_str()) + "/doc.txt";
  ASSERT_EQ(sb_WriteDocument(path.c_str()), 0);
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string want;
  for (int i = 0; i < 30; i++) {
    char t[16];
    snprintf(t, sizeof t, "\nline %03d", i);
    want += t;
  }
  want += std::string(24 - 23, '\n'); // the empty last screen row
  EXPECT_EQ(ss.str(), want);

  sb_Clear(); // an empty buffer: only the screen rows
  ASSERT_EQ(sb_WriteDocument(path.c_str()), 0);
  std::ifstream g(path, std::ios::binary);
  std::stringstream s2;
  s2 << g.rdbuf();
  std::string only = s2.str();
  EXPECT_EQ((int)std::count(only.begin(), only.end(), '\n'), 24);
  EXPECT_EQ(only.substr(0, 9), "\nline 007");
  EXPECT_NE(sb_WriteDocument("/nonexistent-dir/x.txt"), 0);
}

TEST_F(ViewTest, SeparateWindowScrollsSidewaysToTheEndOfTheLongestLine) {
  std::vector<VIOCELL> wide(300, C('-'));
  wide[299] = C('E');
  sb_AddLine(wide.data(), 300, TRUE);
  sb_Command(CMD_SCROLLBACKWINDOW, 0);
  ASSERT_NE(sb_Window(), nullptr);
  Pump();
  sb_Scroll(sb_View(), -100); // the wide line is the last stored one: bring it into view
  sb_Scroll(sb_View(), 7);
  os_SendMsg(sb_Window(), WM_HSCROLL, 0, (MPARAM)OS_SB_BOTTOM);
  LONG h = sb_HScroll();
  EXPECT_GT(h, 0);
  LONG cx = 0, cy = 0;
  os_QueryClientSize(sb_View(), &cx, &cy);
  LONG cols = cx / 8;
  EXPECT_LE(299 - h, cols - 1) << "the last column of the longest line can be reached";
  ULONG dimFg, dimBg;
  vio_RunColors(VIO_DIM, 7, 0, &dimFg, &dimBg);
  EXPECT_TRUE(CellHas(sb_View(), 299 - h, 0, dimFg)) << "the E is painted in its column";
  os_SendMsg(sb_Window(), WM_HSCROLL, 0, (MPARAM)OS_SB_TOP);
  EXPECT_EQ(sb_HScroll(), 0);
  sb_Close();
  EXPECT_EQ(sb_Window(), nullptr);
}

TEST_F(ViewTest, WheelOnTheTerminalOpensTheViewByAQuarterScreenANotch) {
  EXPECT_TRUE(sb_TerminalWheel(120)); // 120 x 24 / 480 = 6 lines back
  ASSERT_NE(sb_View(), nullptr);
  EXPECT_EQ(sb_Top(), 1);
  sb_Close();
  EXPECT_FALSE(sb_TerminalWheel(-120));
  sb_Clear();
  EXPECT_FALSE(sb_TerminalWheel(120));
  EXPECT_EQ(sb_View(), nullptr);
}
