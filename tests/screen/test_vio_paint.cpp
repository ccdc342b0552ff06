// Pixels of the terminal window's backing image: colour rules, underline, ticks, line and
// block characters, text, scrolling, the cursor and blinking.
#include "screen_fixture.h"

#include <filesystem>
#include <vector>

class PaintTest : public ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_EQ(vio.cellw, 8);
    ASSERT_EQ(vio.cellh, 16);
  }
  // Stores one cell and returns the pixel in its middle.
  static ULONG Paint(LONG x, LONG y, BYTE ch, USHORT attr, BYTE fore, BYTE back) {
    vio_SetColor(back, fore);
    vio_FillChar(ch, 1, x, y, attr);
    return Px(x * 8 + 4, y * 16 + 8);
  }
  static bool CellHasColour(LONG x, LONG y, ULONG rgb) {
    for (LONG py = 0; py < 16; py++)
      for (LONG px = 0; px < 8; px++)
        if (Px(x * 8 + px, y * 16 + py) == rgb) return true;
    return false;
  }
};

TEST_F(PaintTest, ColourRules) {
  const BYTE full = 0xDB, blank = ' '; // a full block shows the foreground, a blank the background
  struct Case {
    BYTE ch;
    USHORT attr;
    BYTE fore, back;
    bool reverseScreen;
    ULONG expect;
  } cases[] = {
    {full, 0, 1, 4, false, 0x800000},
    {blank, 0, 1, 4, false, 0x000080},
    {full, VIO_BOLD, 1, 4, false, 0xFF0000},         // bold: index XOR 8
    {full, VIO_BOLD, 9, 4, false, 0x800000},
    {full, VIO_REVERSE, 1, 4, false, 0x000080},
    {blank, VIO_REVERSE, 1, 4, false, 0x800000},
    {full, VIO_INVISIBLE, 1, 4, false, 0x000080},
    {full, VIO_REVERSE | VIO_BOLD, 1, 4, false, 0x000080},
    {blank, VIO_REVERSE | VIO_BOLD, 1, 4, false, 0xFF0000}, // bold applies before the swap
    {blank, VIO_DIM, 7, 0, false, 0x111111},          // dim black: the floor
    {full, VIO_DIM, 15, 0, false, 0xD4D4D4},          // 255 * 5 / 6
    {blank, VIO_DIM, 7, 4, false, 0x00006A},
    {full, 0, 1, 4, true, 0x000080},                  // reverse screen
    {full, VIO_REVERSE, 1, 4, true, 0x800000},
  };
  for (const Case& c : cases) {
    vio_SetReverse(c.reverseScreen);
    EXPECT_EQ(Paint(3, 2, c.ch, c.attr, c.fore, c.back), c.expect)
        << "ch " << (int)c.ch << " attr " << c.attr << " rev " << c.reverseScreen;
  }
  vio_SetReverse(FALSE);
  ULONG fg, bg; // a field cell ignores its other bits
  vio_RunColors(VIO_FIELD | VIO_REVERSE | VIO_BOLD, 1, 4, &fg, &bg);
  EXPECT_EQ(fg, 0x800000u);
  EXPECT_EQ(bg, 0x000080u);
}

TEST_F(PaintTest, MarkedRangeInvertsReverse) {
  VIOCELL cells[3] = {{0xDB, 0, 1, 4, 0, 437}, {0xDB, 0, 1, 4, VIO_REVERSE, 437}, {0xDB, 0, 1, 4, 0, 437}};
  EXPECT_EQ(vio_PaintRun(vio.hwnd, 0, 16 * 10, cells, 0, 3, VIO_PAINT_ALL, 0, 1, nullptr), 3);
  EXPECT_EQ(Px(4, 168), 0x000080u); // marked: swapped
  EXPECT_EQ(Px(12, 168), 0x800000u); // marked and reverse: plain
  EXPECT_EQ(Px(20, 168), 0x800000u); // outside the mark
}

TEST_F(PaintTest, RepeatedCellsCoverSeveralColumns) {
  VIOCELL cells[2] = {{0xDB, 2, 2, 0, 0, 437}, {0xDB, 0, 3, 0, 0, 437}};
  EXPECT_EQ(vio_PaintRun(vio.hwnd, 0, 16 * 12, cells, 0, 4, VIO_PAINT_ALL, -1, -1, nullptr), 4);
  EXPECT_EQ(Px(2 * 8 + 4, 200), SysColors[2]);
  EXPECT_EQ(Px(3 * 8 + 4, 200), SysColors[3]);
  EXPECT_EQ(vio_PaintRun(vio.hwnd, 0, 16 * 13, cells, 1, 4, VIO_PAINT_ALL, -1, -1, nullptr), 3);
  EXPECT_EQ(Px(2 * 8 + 4, 216), SysColors[3]); // from column 1 on, drawn from x 0
}

TEST_F(PaintTest, UnderlineIsTheBottomPixelRow) {
  vio_SetColor(0, 15);
  vio_FillChar(' ', 3, 2, 1, VIO_UNDERLINE);
  for (LONG px = 16; px < 40; px++) {
    EXPECT_EQ(Px(px, 16 + 15), 0xFFFFFFu) << px;
    EXPECT_EQ(Px(px, 16 + 14), 0x000000u) << px;
  }
  EXPECT_EQ(Px(40, 31), 0u); // the next cell has no line
}

TEST_F(PaintTest, CellTicksInTheBottomLeftCorner) {
  vio_SetColor(0, 15);
  vio_FillChar(' ', 2, 0, 4, VIO_CELLMARK);
  LONG top = 4 * 16;
  for (LONG cell = 0; cell < 2; cell++) {
    LONG x = cell * 8;
    EXPECT_EQ(Px(x, top + 15), 0xFFFFFFu); // 1 wide, 2 high for an 8 x 16 cell
    EXPECT_EQ(Px(x, top + 14), 0xFFFFFFu);
    EXPECT_EQ(Px(x, top + 13), 0u);
    EXPECT_EQ(Px(x + 1, top + 15), 0u);
  }
}

TEST_F(PaintTest, LineAndBlockCharactersJoinAcrossCells) {
  vio_SetColor(0, 15);
  vio_FillChar(0xC4, 3, 0, 3, -1); // single horizontal line
  LONG top = 48;
  LONG mid = -1;
  for (LONG py = 0; py < 16 && mid < 0; py++)
    if (Px(0, top + py) == 0xFFFFFF) mid = py;
  ASSERT_GE(mid, 5);
  for (LONG px = 0; px < 24; px++) EXPECT_EQ(Px(px, top + mid), 0xFFFFFFu) << px;
  EXPECT_EQ(Px(4, top), 0u);

  vio_FillChar(0xB3, 1, 5, 3, -1); // single vertical line: every pixel row of the cell
  LONG col = -1;
  for (LONG px = 0; px < 8 && col < 0; px++)
    if (Px(40 + px, top) == 0xFFFFFF) col = px;
  ASSERT_GE(col, 2);
  for (LONG py = 0; py < 16; py++) EXPECT_EQ(Px(40 + col, top + py), 0xFFFFFFu) << py;

  vio_FillChar(0xDA, 1, 7, 3, -1); // corner: right arm and down arm only
  EXPECT_EQ(Px(7 * 8 + 7, top + mid), 0xFFFFFFu);
  EXPECT_EQ(Px(7 * 8, top + mid), 0u);
  EXPECT_EQ(Px(7 * 8 + col, top + 15), 0xFFFFFFu);
  EXPECT_EQ(Px(7 * 8 + col, top), 0u);

  vio_FillChar(0xCD, 2, 9, 3, -1); // double horizontal: two strokes with a gap, edge to edge
  int strokes = 0;
  for (LONG py = 0; py < 16; py++)
    if (Px(9 * 8, top + py) == 0xFFFFFF && Px(9 * 8 + 15, top + py) == 0xFFFFFF &&
        (py == 0 || Px(9 * 8, top + py - 1) != 0xFFFFFF))
      strokes++;
  EXPECT_EQ(strokes, 2);

  vio_FillChar(0xC9, 1, 16, 3, -1); // double corner: two nested corners, open between them
  LONG cx = 16 * 8 + col, cy = top + mid;
  EXPECT_EQ(Px(cx - 1, cy - 1), 0xFFFFFFu); // outer corner
  EXPECT_EQ(Px(cx + 1, cy + 1), 0xFFFFFFu); // inner corner
  EXPECT_EQ(Px(cx, cy), 0u);
  EXPECT_EQ(Px(16 * 8 + 7, cy - 1), 0xFFFFFFu);
  EXPECT_EQ(Px(16 * 8 + 7, cy + 1), 0xFFFFFFu);
  EXPECT_EQ(Px(cx - 1, top + 15), 0xFFFFFFu);
  EXPECT_EQ(Px(cx - 1, cy - 2), 0u); // nothing above the outer corner
  EXPECT_EQ(Px(cx - 2, cy), 0u);     // nor left of it

  vio_FillChar(0xDB, 1, 12, 3, -1); // full block: every pixel
  vio_FillChar(0xDF, 1, 13, 3, -1); // upper half
  vio_FillChar(0xB1, 1, 14, 3, -1); // medium shade: both colours
  for (LONG py = 0; py < 16; py++)
    for (LONG px = 0; px < 8; px++) ASSERT_EQ(Px(96 + px, top + py), 0xFFFFFFu);
  EXPECT_EQ(Px(104 + 4, top + 2), 0xFFFFFFu);
  EXPECT_EQ(Px(104 + 4, top + 13), 0u);
  EXPECT_TRUE(CellHasColour(14, 3, 0xFFFFFF));
  EXPECT_TRUE(CellHasColour(14, 3, 0x000000));
}

TEST_F(PaintTest, TextIsDrawnInTheFontAndColours) {
  vio_SetColor(4, 14);
  vio_WriteString("A", 1, 20, 6, -1);
  EXPECT_TRUE(CellHasColour(20, 6, 0x00FFFF));
  EXPECT_TRUE(CellHasColour(20, 6, 0x000080));
  vio_WriteString(" ", 1, 21, 6, -1);
  EXPECT_FALSE(CellHasColour(21, 6, 0x00FFFF));
  // a NUL is a blank; a field cell shows 0xF7 in its plain colours
  vio_FillChar(0, 1, 22, 6, -1);
  EXPECT_FALSE(CellHasColour(22, 6, 0x00FFFF));
  vio_FillChar('x', 1, 23, 6, VIO_FIELD | VIO_INVISIBLE);
  int ink = 0;
  for (LONG py = 0; py < 16; py++)
    for (LONG px = 0; px < 8; px++) ink += Px(23 * 8 + px, 96 + py) != 0x000080;
  EXPECT_GT(ink, 3);
}

TEST_F(PaintTest, ScrolledPixelsMatchTheCells) {
  // an image exactly as wide as the cells (its rows are moved as one block) and a wider one
  for (LONG imageWidth : {80L * 8, 100L * 8})
    for (int floating = 0; floating < 2; floating++) {
      os_SurfaceResize(vio.hwnd, imageWidth, 24 * 16);
      vio_SetFloating(floating ? 1 : 0);
      for (LONG y = 0; y < 24; y++) {
        vio_SetColor(y % 8, 7);
        vio_FillChar(' ', 80, 0, y, -1);
      }
      vio_SetColor(6, 7);
      vio_ScrollRegion(0, 0, 79, 23, 1, 8);
      vio_ScrollRegion(0, 5, 79, 10, 2, 2);
      vio_ScrollRegion(40, 12, 79, 20, 3, 8);
      vio_SetColor(5, 7);
      vio_ScrollRegion(0, 0, 79, 23, 2, 2);
      for (LONG y = 0; y < 24; y++)
        for (LONG x : {0L, 39L, 40L, 79L})
          EXPECT_EQ(Px(x * 8 + 3, y * 16 + 7), SysColors[Cell(x, y).back])
              << "image " << imageWidth << " floating " << floating << " cell " << x << "," << y;
      vio_SetFloating(floating ? -1 : 0);
    }
}

// Rows moved in the cells reach the pixels by copies where the map allows it, else by
// painting: a map whose rows cross, or point past the screen, is painted from the cells.
TEST_F(PaintTest, RowMapMovesOrPaintsRows) {
  auto colourRows = [] {
    for (LONG y = 0; y < 24; y++) {
      vio_SetColor(y % 8, 7);
      vio_FillChar(' ', 80, 0, y, -1);
    }
  };
  auto matches = [&](const char* what) {
    for (LONG y = 0; y < 24; y++)
      EXPECT_EQ(Px(5, y * 16 + 7), SysColors[Cell(0, y).back]) << what << " row " << y;
  };
  struct Case {
    const char* what;
    std::vector<int> src; // per row: where its content came from in the cells (-1: new)
  } cases[] = {
    {"up 3", {}},
    {"down 2, rows 4..9", {}},
    {"crossing", {}},
    {"past the screen", {}},
  };
  for (int i = 0; i < 24; i++) {
    cases[0].src.push_back(i + 3 < 24 ? i + 3 : -1);
    cases[1].src.push_back(i >= 4 && i <= 9 ? (i - 2 >= 4 ? i - 2 : -1) : i);
    cases[2].src.push_back(i < 2 ? 1 - i : i);
    cases[3].src.push_back(i == 0 ? 30 : i);
  }
  At(70, 20); // the cursor's row is always painted: keep it away from the rows that move
  for (auto& c : cases) {
    colourRows();
    // the cells move as the map says, the pixels still show the old rows
    std::vector<VIOCELL> old(vio.screen, vio.screen + 80 * 24);
    for (LONG y = 0; y < 24; y++) {
      int s = c.src[(size_t)y];
      for (LONG x = 0; x < 80; x++)
        vio.screen[y * 80 + x] = s >= 0 && s < 24 ? old[(size_t)s * 80 + x] : VIOCELL{' ', 0, 7, 6, 0, 437};
    }
    std::vector<int> map = c.src;
    for (int& s : map)
      if (s >= 24) s = 24; // still out of range for the painter
    vio_PaintRows(vio.hwnd, map.data(), 24);
    matches(c.what);
    for (int y = 0; y < 24; y++) EXPECT_EQ(map[(size_t)y], y) << c.what;
  }
}

TEST_F(PaintTest, UncoveredRowsOfAReverseWordTakeTheForeground) {
  vio_SetColor(0, 2);
  vio_SetAttr(7);
  vio_ScrollRegion(0, 0, 79, 23, 1, 8);
  EXPECT_EQ(Px(4, 23 * 16 + 8), SysColors[2]);
}

TEST_F(PaintTest, CursorShapesAndFocus) {
  At(5, 5);
  vio_ShowCursor(TRUE);
  LONG x = 40, y = 80;
  // underline: a band of cell height - ascent - 1 pixels, 1 to 2
  LONG band = std::min<LONG>(2, std::max<LONG>(1, 16 - vio.ascent - 1));
  EXPECT_EQ(Px(x, y + 15), 0xFFFFFFu);
  EXPECT_EQ(Px(x, y + 16 - band), 0xFFFFFFu);
  EXPECT_EQ(Px(x, y + 15 - band), 0u);
  vio_SetCursorShape(TRUE, FALSE);
  EXPECT_EQ(Px(x, y), 0xFFFFFFu);
  EXPECT_EQ(Px(x + 7, y + 15), 0xFFFFFFu);
  vio_SetCursorPos(6, 5); // the old cell is clean again
  EXPECT_EQ(Px(x, y), 0u);
  EXPECT_EQ(Px(x + 8, y), 0xFFFFFFu);
  vio_WindowProc(vio.hwnd, WM_KILLFOCUS, 0, 0);
  EXPECT_LT(vio.cursorState, 0);
  EXPECT_EQ(Px(x + 8, y), 0u);
  vio_WindowProc(vio.hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_GT(vio.cursorState, 0);
  EXPECT_EQ(Px(x + 8, y), 0xFFFFFFu);
  vio_WindowProc(vio.hwnd, WM_KILLFOCUS, 0, 0);
  HWND view = os_CreateWindow(nullptr, 12002, nullptr, OS_WS_FRAME);
  vio_SetFocusTarget(view); // a view over the terminal takes the focus it gets
  vio_WindowProc(vio.hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_LT(vio.cursorState, 0);
  vio_SetFocusTarget(nullptr);
  os_DestroyWindow(view);
  vio_WindowProc(vio.hwnd, WM_SETFOCUS, 0, 0);
  EXPECT_GT(vio.cursorState, 0);
  vio_ShowCursor(FALSE);
  EXPECT_EQ(vio.cursorState, 0);
  EXPECT_EQ(Px(x + 8, y), 0u);
}

TEST_F(PaintTest, BlinkTimerFlipsBlinkingText) {
  vio_SetColor(0, 15);
  vio_FillChar(0xDB, 1, 1, 1, VIO_BLINK);
  vio_FillChar(0xDB, 1, 2, 1, 0);
  EXPECT_TRUE(vio.anyBlink);
  EXPECT_EQ(Px(12, 24), 0xFFFFFFu);
  vio_WindowProc(vio.hwnd, WM_TIMER, VIO_BLINKTIMER, 0);
  EXPECT_TRUE(vio.blinkPhase);
  EXPECT_EQ(Px(12, 24), 0u);          // blinking: foreground gone
  EXPECT_EQ(Px(20, 24), 0xFFFFFFu);   // steady text untouched
  vio_WindowProc(vio.hwnd, WM_TIMER, VIO_BLINKTIMER, 0);
  EXPECT_EQ(Px(12, 24), 0xFFFFFFu);
  vio_FillChar(' ', 1, 1, 1, 0);      // no blinking cell left: the next blink pass notices
  vio_WindowProc(vio.hwnd, WM_TIMER, VIO_BLINKTIMER, 0);
  EXPECT_FALSE(vio.anyBlink);
}

TEST_F(PaintTest, BlinkingCursorShowsOnEverySecondTick) {
  At(3, 3);
  vio_SetCursorShape(TRUE, TRUE);
  vio_ShowCursor(TRUE);
  std::vector<ULONG> seen;
  for (int tick = 0; tick < 8; tick++) {
    vio_WindowProc(vio.hwnd, WM_TIMER, VIO_BLINKTIMER, 0);
    seen.push_back(Px(24 + 4, 48 + 8));
  }
  // on for two ticks, off for two
  for (int tick = 0; tick + 4 < 8; tick++) EXPECT_EQ(seen[tick], seen[tick + 4]) << tick;
  EXPECT_NE(seen[0], seen[2]);
  EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(PaintTest, PaintMessageRepaintsEverythingAndSaves) {
  vio_SetColor(1, 15);
  vio_WriteString("Hello", 5, 0, 0, -1);
  At(5, 0);
  vio_ShowCursor(TRUE);
  os_SurfaceFill(vio.hwnd, 0, 0, 640, 384, 0x123456);
  vio_WindowProc(vio.hwnd, WM_PAINT, 0, 0); // nothing invalid: the image is taken as it is
  EXPECT_EQ(Px(79 * 8 + 4, 23 * 16 + 4), 0x123456u);
  vio_WindowProc(vio.hwnd, WM_SIZE, 0, 0);
  vio_WindowProc(vio.hwnd, WM_PAINT, 0, 0);
  EXPECT_TRUE(CellHasColour(0, 0, 0x800000));
  EXPECT_EQ(Px(79 * 8 + 4, 23 * 16 + 4), 0u);
  EXPECT_EQ(Px(5 * 8 + 4, 15), 0xFFFFFFu); // the cursor again
  std::string png = std::string(Main.workDir.c_str()) + "/screen.png";
  EXPECT_TRUE(os_SurfaceSave(vio.hwnd, png.c_str()));
  EXPECT_GT(std::filesystem::file_size(png), 100u);
}

TEST_F(PaintTest, EachRunIsDrawnInItsOwnCodePage) {
  vio_SetColor(0, 15);
  vio_FillChar(0xC4, 1, 30, 8, -1); // 437: a line across the cell
  vio_SetCodePage(1251);
  vio_FillChar(0xC4, 1, 31, 8, -1); // 1251: a Cyrillic letter
  EXPECT_EQ(Cell(30, 8).cp, 437);
  EXPECT_EQ(Cell(31, 8).cp, 1251);
  auto fullRows = [&](LONG cx) {
    int n = 0;
    for (LONG py = 0; py < 16; py++) {
      bool full = true;
      for (LONG px = 0; px < 8; px++) full &= Px(cx * 8 + px, 8 * 16 + py) == 0xFFFFFF;
      n += full;
    }
    return n;
  };
  EXPECT_EQ(fullRows(30), 1);
  EXPECT_EQ(fullRows(31), 0);
  EXPECT_TRUE(CellHasColour(31, 8, 0xFFFFFF));
}
