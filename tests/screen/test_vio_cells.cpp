// Cells after teletype writes, stores, erases, scrolls, moves, resizes and field propagation.
#include "screen_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using CellsTest = ScreenTest;

static std::string SbLine(LONG i) {
  std::vector<VIOCELL> l;
  if (!sb_GetLine(i, l)) return "<none>";
  std::string s;
  for (const VIOCELL& c : l) s += (char)c.ch;
  return s;
}

// The write starts in the bottom-right cell. 'A' is stored at (79, 23), filling the row scrolls
// the screen by one, and 'A' ends up in row 22 while 'B' opens the fresh last row. The old row 0
// is the one line that reaches the scrollback.
TEST_F(CellsTest, WriteAtLastCellScrollsAndContinuesOnLastRow) {
  vio_WriteString("top", 3, 0, 0, -1);
  At(79, 23);
  vio_conputs("AB", -1);
  EXPECT_EQ(Cell(79, 22).ch, 'A');
  EXPECT_EQ(Cell(0, 23).ch, 'B');
  EXPECT_EQ(Row(23, 1, 3), "   ");
  ASSERT_EQ(sb_LineCount(), 1);
  EXPECT_EQ(SbLine(0).substr(0, 4), "top ");
  LONG x, y;
  vio_QueryCursorPos(&x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 23);
}

TEST_F(CellsTest, ControlCharactersMoveTheCursor) {
  struct Case {
    LONG x, y;
    const char* text;
    LONG ex, ey, scrolled;
  } cases[] = {
    {77, 5, "\t", 0, 6, 0},   // next tab stop past the last column: next row
    {77, 23, "\t", 0, 23, 1}, // ... and at the last row the screen scrolls
    {3, 0, "\t", 8, 0, 0},
    {0, 0, "\b", 0, 0, 0},    // top-left stays
    {0, 3, "\b", 79, 2, 0},   // previous row's last column
    {5, 1, "\b", 4, 1, 0},
    {5, 1, "\r", 0, 1, 0},
    {5, 1, "\n", 5, 2, 0},
    {5, 23, "\n", 5, 23, 1},
    {78, 4, "xy", 0, 5, 0},   // a run that fills the last column leaves the cursor on the next row
  };
  for (const Case& c : cases) {
    // Emptied per case, because the scrolled column counts only the lines this one write pushes
    // out.
    sb_Clear();
    At(c.x, c.y);
    vio_conputs(c.text, -1);
    LONG x, y;
    vio_QueryCursorPos(&x, &y);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " " << (int)c.text[0];
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " " << (int)c.text[0];
    EXPECT_EQ(sb_LineCount(), c.scrolled) << c.x << "," << c.y;
  }
}

// 70000 characters fill 875 rows of 80. The last one also fills its row, so the cursor waits on a
// blank row 23 and only 23 full rows stay visible; the other 852 are in the scrollback.
TEST_F(CellsTest, OverlongTeletypeWriteIsStillWritten) {
  std::string big(70000, 'x'); // 875 full rows
  ULONG before = os_AssertCount();
  vio_conputs(big.data(), (LONG)big.size());
  EXPECT_EQ(os_AssertCount(), before);
  EXPECT_EQ(sb_LineCount(), 875 - 23);
  EXPECT_EQ(Row(22), std::string(80, 'x'));
  EXPECT_EQ(Row(23), std::string(80, ' '));
  LONG x, y;
  vio_QueryCursorPos(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 23);
}

TEST_F(CellsTest, StoresAtOrPastTheEdgeNeverLeaveTheCells) {
  ULONG asserts = os_AssertCount();
  vio_WriteString("abc", 3, 80, 0, -1); // x == width
  vio_FillChar('z', 5, 0, 24, -1);      // y == height
  vio_WriteString("abc", 3, -1, 0, -1);
  EXPECT_EQ(os_AssertCount(), asserts + 2); // the two stated assertions; the negative x is refused
  EXPECT_EQ(Row(0), std::string(80, ' '));
  // Ten characters from column 75 of the last row meet five remaining cells. The rest is dropped
  // without wrapping or scrolling, unlike a teletype write.
  vio_WriteString("0123456789", 10, 75, 23, -1); // cut at the end of the screen
  EXPECT_EQ(Row(23, 75), "01234");
  vio_FillChar('#', -1, 78, 22, -1); // -1: to the end of the screen
  EXPECT_EQ(Row(22, 78), "##");
  EXPECT_EQ(Row(23, 0, 3), "###");
  EXPECT_EQ(Cell(79, 23).ch, '#');
  // The count far exceeds the 80 cells left from (0, 23), so the fill has to stop at the last
  // cell, which the next two checks read.
  vio_FillChar('!', 100000, 0, 23, VIO_UNDERLINE);
  EXPECT_EQ(Cell(79, 23).ch, '!');
  EXPECT_EQ(Cell(79, 23).attr, VIO_UNDERLINE);
}

TEST_F(CellsTest, WrittenCellsCarryColoursWordAndCodePage) {
  // The background comes first: 4 is back and 14 is fore.
  vio_SetColor(4, 14);
  vio_SetAttr(7);
  vio_SetCodePage(850);
  vio_WriteString("Q", 1, 2, 2, -1);
  const VIOCELL& c = Cell(2, 2);
  EXPECT_EQ(c.ch, 'Q');
  EXPECT_EQ(c.rep, 0);
  EXPECT_EQ(c.fore, 14);
  EXPECT_EQ(c.back, 4);
  EXPECT_EQ(c.attr, VIO_REVERSE);
  EXPECT_EQ(c.cp, 850);
  // An attribute argument other than -1 replaces the current word instead of adding to it, so the
  // reverse bit set above is absent from this cell.
  vio_WriteString("R", 1, 3, 2, VIO_BOLD);
  EXPECT_EQ(Cell(3, 2).attr, VIO_BOLD);
}

TEST_F(CellsTest, ColourSubstitutions) {
  struct Case {
    LONG blink, italic, bold;
    USHORT attr;
    BYTE fore;
    USHORT stored;
  } cases[] = {
    {0, 0, 13, VIO_BOLD, 12, 0},
    {0, 0, 0, VIO_BOLD, 7, VIO_BOLD},
    {3, 0, 0, VIO_BLINK | VIO_REVERSE, 2, VIO_REVERSE},
    {0, 16, 0, VIO_UNDERLINE, 15, 0},
    {2, 0, 5, VIO_BLINK | VIO_BOLD, 4, 0}, // bold is applied last
    {0, 17, 0, VIO_UNDERLINE, 7, VIO_UNDERLINE}, // out of range: off
  };
  // A substitution option counts colours from 1, with 0 meaning off: ColorBold 13 stores
  // foreground 12, and 16 is the highest value that works. ColorItalic acts on the underline bit.
  // A substituted attribute loses its bit in the stored cell, while bits without a substitution,
  // such as reverse, stay.
  for (const Case& c : cases) {
    Opts.ColorBlink = c.blink;
    Opts.ColorItalic = c.italic;
    Opts.ColorBold = c.bold;
    vio_WriteString("x", 1, 0, 0, c.attr);
    EXPECT_EQ(Cell(0, 0).fore, c.fore) << c.attr;
    EXPECT_EQ(Cell(0, 0).attr, c.stored) << c.attr;
  }
}

TEST_F(CellsTest, EraseAndTheScrollback) {
  vio_Erase(0, 0, -1, FALSE, ' '); // already blank: nothing goes back
  EXPECT_EQ(sb_LineCount(), 0);
  vio_WriteString("row five", -1, 0, 5, -1);
  vio_Erase(0, 5, 80, FALSE, ' '); // one whole row from column 0
  ASSERT_EQ(sb_LineCount(), 1);
  EXPECT_EQ(SbLine(0).substr(0, 8), "row five");
  EXPECT_EQ(Row(5), std::string(80, ' '));
  vio_WriteString("a", 1, 3, 3, -1);
  vio_Erase(0, 0, 80 * 24, FALSE, '.'); // whole screen with text: every row
  EXPECT_EQ(sb_LineCount(), 25);
  EXPECT_EQ(SbLine(4).substr(0, 4), "   a");
  EXPECT_EQ(Row(23), std::string(80, '.'));
  vio_Erase(10, 1, 5, FALSE, ' '); // part of a row: nothing goes back
  EXPECT_EQ(sb_LineCount(), 25);
  EXPECT_EQ(Row(1, 9, 7), ".     .");
}

TEST_F(CellsTest, ProtectedCellsSurviveUnforcedErase) {
  vio_WriteString("P", 1, 4, 0, VIO_PROTECTED | VIO_BOLD);
  vio_WriteString("u", 1, 5, 0, -1);
  vio_SetAttr(9); // the current word protects, but erased cells never do
  vio_Erase(0, 0, 10, FALSE, '-');
  EXPECT_EQ(Cell(4, 0).ch, 'P');
  EXPECT_EQ(Cell(4, 0).attr, VIO_PROTECTED | VIO_BOLD);
  EXPECT_EQ(Cell(5, 0).ch, '-');
  EXPECT_EQ(Cell(5, 0).attr, 0);
  // The TRUE argument forces the erase: the protected cell is overwritten too and loses its
  // protection along with its other attributes.
  vio_Erase(0, 0, 10, TRUE, '=');
  EXPECT_EQ(Cell(4, 0).ch, '=');
  EXPECT_EQ(Cell(4, 0).attr, 0);
}

// Each row is filled with its own letter, so a row's content tells where it came from: row 0 is
// 'a', row 2 is 'c', row 23 is 'x'. The last argument gives the direction, 8 for up and 2 for
// down.
TEST_F(CellsTest, ScrollRegions) {
  for (LONG y = 0; y < 24; y++) vio_FillChar('a' + (y % 26), 80, 0, y, -1);
  vio_SetColor(2, -1);
  ULONG batches = sb_BatchCount();
  vio_ScrollRegion(10, 2, 19, 5, 2, 8); // up two rows inside columns 10..19
  ASSERT_EQ(sb_LineCount(), 2);
  EXPECT_EQ(SbLine(0), std::string(10, 'c'));
  EXPECT_EQ(SbLine(1), std::string(10, 'd'));
  EXPECT_EQ(sb_BatchCount() - batches, 1u); // one batch, flagged on its last line
  // Columns 9 and 20 lie just outside the region and still show 'c'. Between them row 2 has taken
  // the 'e' of row 4. Only the ten region columns of the lost rows went to the scrollback.
  EXPECT_EQ(Row(2, 9, 12), "ceeeeeeeeeec");
  EXPECT_EQ(Row(3, 10, 10), std::string(10, 'f'));
  EXPECT_EQ(Row(4, 10, 10), std::string(10, ' '));
  EXPECT_EQ(Cell(10, 5).back, 2);
  EXPECT_EQ(Row(6, 10, 10), std::string(10, 'g'));

  sb_Clear();
  // Rows 10 to 12 move down to 11 to 13 and the old row 13, the 'n' row, is lost. Row 14 lies
  // below the region and must keep its 'o'.
  vio_ScrollRegion(0, 10, 79, 13, 1, 2); // down: nothing to the scrollback
  EXPECT_EQ(sb_LineCount(), 0);
  EXPECT_EQ(Row(10), std::string(80, ' '));
  EXPECT_EQ(Row(11), std::string(80, 'k'));
  EXPECT_EQ(Row(13), std::string(80, 'm'));
  EXPECT_EQ(Row(14), std::string(80, 'o'));

  vio_ScrollRegion(0, 20, 79, 21, 99, 8); // more lines than the region: the region clears
  EXPECT_EQ(Row(20), std::string(80, ' '));
  EXPECT_EQ(Row(21), std::string(80, ' '));
  EXPECT_EQ(Row(22), std::string(80, 'w'));

  ULONG asserts = os_AssertCount();
  // 5 is neither direction: it raises one assertion and leaves the cells alone.
  vio_ScrollRegion(0, 0, 79, 23, 1, 5);
  EXPECT_EQ(os_AssertCount(), asserts + 1);
  EXPECT_EQ(Row(0), std::string(80, 'a'));
  vio_ScrollRegion(-5, -5, 500, 500, 1, 8); // clipped to the screen
  EXPECT_EQ(Row(0), std::string(80, 'b'));
}

TEST_F(CellsTest, MoveCellsOverlapping) {
  vio_WriteString("0123456789", 10, 0, 0, -1);
  // Source and target overlap by seven cells. A plain copy from left to right would read cells it
  // had already overwritten and repeat "012"; the expected row keeps all ten digits intact from
  // column 3 on.
  vio_MoveCells(0, 0, 3, 0, 10);
  EXPECT_EQ(Row(0, 0, 13), "0120123456789");
  // Only five blank cells remain from (75, 23), so exactly columns 0 to 4 of row 0 turn blank.
  vio_MoveCells(75, 23, 0, 0, 1000); // cut at the end of the screen
  vio_MoveCells(0, 0, 0, 24, 5);     // refused: target outside
  EXPECT_EQ(Row(0, 0, 5), "     ");
}

// FALSE takes the lock and hands out the live array, not a copy, so the 'L' stored through the
// pointer is later seen in the screen. TRUE releases it and clears the caller's pointer and width,
// which keeps a stale pointer from being used after a resize.
TEST_F(CellsTest, LockCellsHandsOutTheArray) {
  VIOCELL* cells = nullptr;
  LONG w = 0, h = 0;
  vio_LockCells(&cells, &w, &h, FALSE);
  ASSERT_EQ(cells, vio.screen);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 24);
  cells[0].ch = 'L';
  vio_LockCells(&cells, &w, &h, TRUE);
  EXPECT_EQ(cells, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(Cell(0, 0).ch, 'L');
  ULONG asserts = os_AssertCount();
  vio_LockCells(nullptr, &w, &h, FALSE);
  EXPECT_EQ(os_AssertCount(), asserts + 1);
}

TEST_F(CellsTest, ResizeKeepsTopLeftAndPlacesTheCursor) {
  for (LONG y = 0; y < 24; y++) vio_FillChar('A' + y, 80, 0, y, -1);
  vio_SetWinSize(100, 30);
  EXPECT_EQ(vio.scrwidth, 100);
  EXPECT_EQ(Row(0, 78, 4), "AA  ");
  EXPECT_EQ(Row(23, 0, 1), "X");
  EXPECT_EQ(Row(24), std::string(100, ' '));
  At(70, 22);
  // The cursor at (70, 22) no longer fits in 60 x 20, so it goes to column 0 of the new last row.
  // Row 19 still holds 'T', the 20th letter, because shrinking cuts rows at the bottom instead of
  // scrolling them.
  vio_SetWinSize(60, 20);
  LONG x, y;
  vio_QueryCursorPos(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 19);
  EXPECT_EQ(Row(19), std::string(60, 'T'));
  At(10, 5);
  vio_SetWinSize(40, 10);
  vio_QueryCursorPos(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 5);
}

// In field mode a cell written with VIO_FIELD passes its attributes on to the cells after it, up
// to the end of the screen. The protected cell is written before the field starts, so that the
// propagation has to pass over it and keep its protected bit.
TEST_F(CellsTest, FieldPropagation) {
  vio_Control(1, 1, 0);
  vio_WriteString("abc", 3, 0, 0, 0);
  EXPECT_EQ(Cell(0, 0).attr, 0); // no field written yet
  vio_WriteString("P", 1, 6, 0, VIO_PROTECTED);
  vio_WriteString("F", 1, 4, 0, VIO_FIELD | VIO_UNDERLINE | VIO_BOLD); // starts a field
  EXPECT_EQ(Cell(0, 0).attr, VIO_BOLD); // before the first field: the initial attribute
  EXPECT_EQ(Cell(4, 0).attr, VIO_FIELD | VIO_UNDERLINE | VIO_BOLD);
  EXPECT_EQ(Cell(5, 0).attr, VIO_UNDERLINE | VIO_BOLD);
  EXPECT_EQ(Cell(6, 0).attr, VIO_UNDERLINE | VIO_PROTECTED); // protected: bold taken off
  EXPECT_EQ(Cell(79, 23).attr, VIO_UNDERLINE | VIO_BOLD);
  vio_Control(1, 0, 0);
  vio_WriteString("z", 1, 5, 0, 0); // field mode off: no propagation
  EXPECT_EQ(Cell(5, 0).attr, 0);
}

TEST_F(CellsTest, ReadBackWithCodePageConversion) {
  // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
  // one.
  vio_WriteString("\x84" "b", 2, 0, 0, -1); // CP437 a-umlaut
  char buf[8] = {};
  LONG n = 2;
  EXPECT_EQ(vio_ReadChars(buf, &n, 0, 0, 850), 2);
  EXPECT_EQ((unsigned char)buf[0], 0xE4);
  EXPECT_EQ(buf[1], 'b');
  // The count is both input and output: it goes in as the number wanted and comes back as the
  // number read, so it is set again before each call.
  n = 2;
  vio_ReadChars(buf, &n, 0, 0, 1251); // other pairs copied unchanged
  EXPECT_EQ((unsigned char)buf[0], 0x84);
  n = 5;
  EXPECT_EQ(vio_ReadChars(buf, &n, 78, 23, 437), 2); // stops at the end of the screen
  EXPECT_EQ(n, 2);
  n = 5;
  EXPECT_EQ(vio_ReadChars(nullptr, &n, 0, 0, 437), 0);
  VIOCELL cells[4];
  n = 4;
  EXPECT_EQ(vio_ReadCells(cells, &n, 0, 0), 4);
  EXPECT_EQ(cells[1].ch, 'b');
  n = 4;
  EXPECT_EQ(vio_ReadCells(cells, &n, 80, 0), 0);
}

TEST_F(CellsTest, AttributeWordAndControl) {
  vio_SetAttr(1);
  vio_SetAttr(4);
  // -1 only queries the word. The two vio_SetAttr calls added up, 1 setting bold and 4 setting
  // underline; -1 there takes bold off again.
  EXPECT_EQ(vio_SetAttrWord(-1), VIO_BOLD | VIO_UNDERLINE);
  vio_SetAttr(-1);
  EXPECT_EQ(vio_Control(5, -1, 0), VIO_UNDERLINE);
  // Setting returns the previous word, hence the underline. The new value is cut to 16 bits, so
  // 0x12345 is read back as 0x2345.
  EXPECT_EQ(vio_SetAttrWord(0x12345), VIO_UNDERLINE);
  EXPECT_EQ(vio_SetAttrWord(-1), 0x2345);
  Opts.ColorFore = 3;
  Opts.ColorBack = 5;
  // 0 clears the whole word and also reloads both colours from the options.
  vio_SetAttr(0);
  EXPECT_EQ(vio_SetAttrWord(-1), 0);
  EXPECT_EQ(vio.fore, 3);
  EXPECT_EQ(vio.back, 5);
  vio_Control(4, 9, -1);
  EXPECT_EQ(vio.fore, 9);
  EXPECT_EQ(vio.back, 5);
  ULONG asserts = os_AssertCount();
  EXPECT_EQ(vio_Control(7, 0, 0), 0);
  EXPECT_EQ(os_AssertCount(), asserts + 1);
  vio_SetCursorPos(-1, 0);
  EXPECT_EQ(os_AssertCount(), asserts + 2);
  char desc[VIO_FONTDESC_MAX];
  vio_QueryFont(desc);
  EXPECT_STREQ(desc, SCREEN_TESTFONT);
}

// Blank rows are sent as well, 24 lines in all, and they form a single batch.
TEST_F(CellsTest, PushScreenSendsEveryRow) {
  vio_WriteString("first", -1, 0, 0, -1);
  ULONG batches = sb_BatchCount();
  vio_PushScreen();
  EXPECT_EQ(sb_LineCount(), 24);
  EXPECT_EQ(SbLine(0).substr(0, 5), "first");
  EXPECT_EQ(sb_BatchCount() - batches, 1u);
}

// The reader asks for 256 characters from the start and 64 cells from (5, 5). Both fit the
// smallest size, 30 x 10 or 300 cells, so the reads stay in range while the array is replaced
// under them.
TEST_F(CellsTest, ReadersOnAnotherThreadSurviveResizing) {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    char buf[256];
    VIOCELL cells[64];
    while (!stop) {
      LONG n = sizeof buf;
      vio_ReadChars(buf, &n, 0, 0, 437);
      n = 64;
      vio_ReadCells(cells, &n, 5, 5);
      reads++;
    }
  });
  for (int i = 0; i < 200; i++) vio_SetWinSize(i % 2 ? 200 : 30, i % 2 ? 60 : 10);
  while (reads < 10) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(vio.scrwidth, 200);
}
