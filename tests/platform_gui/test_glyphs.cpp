// Text drawn from cached glyph cells: the cache must never hand back a cell painted in other
// colours, lose cells when it is emptied, or draw outside the image.
#include "platform/vplat.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {
struct SURFACE {
  SURFACE() {
    frame = os_CreateWindow(nullptr, 12100, nullptr, OS_WS_FRAME);
    win = os_CreateWindow(frame, 12101, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  }
  ~SURFACE() {
    os_DestroyWindow(frame);
    os_CoreLoop();
  }
  std::vector<ULONG> Cell(LONG x0, LONG cw, LONG ch) const {
    std::vector<ULONG> px;
    for (LONG y = 0; y < ch; y++)
      for (LONG x = 0; x < cw; x++) px.push_back(os_SurfacePixel(win, x0 + x, y));
    return px;
  }
  HWND frame = nullptr, win = nullptr;
};

HFONT Font(LONG height, LONG* cw, LONG* ch) {
  HFONT f = os_FontCreate("DejaVu Sans Mono", height, 0, 0);
  LONG asc = 0;
  if (f) os_FontMetrics(f, cw, ch, &asc);
  return f;
}
} // namespace

TEST(GlyphCells, EachColourPairKeepsItsOwnPixels) {
  SURFACE s;
  LONG cw = 0, ch = 0;
  HFONT f = Font(16, &cw, &ch);
  ASSERT_NE(f, nullptr);
  os_SurfaceResize(s.win, cw * 3, ch);
  const char32_t a = U'A';
  os_SurfaceText(s.win, f, 0, 0, &a, 1, 0xFFFFFF, 0x000000);
  os_SurfaceText(s.win, f, cw, 0, &a, 1, 0x000000, 0xFFFFFF);
  os_SurfaceText(s.win, f, 2 * cw, 0, &a, 1, 0xFFFFFF, 0x000000);
  std::vector<ULONG> first = s.Cell(0, cw, ch), other = s.Cell(cw, cw, ch), again = s.Cell(2 * cw, cw, ch);
  EXPECT_EQ(first, again);
  size_t ink = 0;
  for (size_t i = 0; i < first.size(); i++) {
    // solid pixels swap with the colours; edges lie in between
    if (first[i] == 0xFFFFFF) {
      ink++;
      EXPECT_EQ(other[i], 0x000000u) << i;
    }
    if (first[i] == 0x000000) {
      EXPECT_EQ(other[i], 0xFFFFFFu) << i;
    }
  }
  EXPECT_GT(ink, 4u) << "the glyph left no ink";
  os_FontDestroy(f);
}

TEST(GlyphCells, RunsMatchSingleCellsAndClipAtTheEdges) {
  SURFACE s;
  LONG cw = 0, ch = 0;
  HFONT f = Font(16, &cw, &ch);
  ASSERT_NE(f, nullptr);
  os_SurfaceResize(s.win, cw * 6, ch);
  const std::u32string run = U"x\u00e9Wq";
  for (size_t i = 0; i < run.size(); i++)
    os_SurfaceText(s.win, f, (LONG)i * cw, 0, &run[i], 1, 0xFFFF00, 0x0000AA);
  std::vector<ULONG> single = s.Cell(0, cw * 4, ch);
  os_SurfaceFill(s.win, 0, 0, cw * 6, ch, 0);
  os_SurfaceText(s.win, f, 0, 0, run.data(), run.size(), 0xFFFF00, 0x0000AA);
  EXPECT_EQ(s.Cell(0, cw * 4, ch), single);
  // half a cell off the left and the run past the right edge: the visible part is the same
  os_SurfaceFill(s.win, 0, 0, cw * 6, ch, 0);
  os_SurfaceText(s.win, f, cw / 2 - cw, 0, run.data(), run.size(), 0xFFFF00, 0x0000AA);
  os_SurfaceText(s.win, f, cw * 4, 0, run.data(), run.size(), 0xFFFF00, 0x0000AA);
  std::vector<ULONG> shifted = s.Cell(0, cw * 6, ch);
  for (LONG y = 0; y < ch; y++) {
    for (LONG x = 0; x < cw * 3 - cw / 2; x++)
      ASSERT_EQ(shifted[(size_t)(y * cw * 6 + x)], single[(size_t)(y * cw * 4 + x + cw - cw / 2)]) << x << "," << y;
    for (LONG x = 0; x < cw * 2; x++)
      ASSERT_EQ(shifted[(size_t)(y * cw * 6 + cw * 4 + x)], single[(size_t)(y * cw * 4 + x)]) << x << "," << y;
  }
  os_FontDestroy(f);
}

TEST(GlyphCells, AFullCacheIsEmptiedWithoutLosingCells) {
  SURFACE s;
  LONG cw = 0, ch = 0;
  HFONT ref = Font(72, &cw, &ch), f = Font(72, &cw, &ch); // big cells: the cache fills soon
  ASSERT_NE(f, nullptr);
  os_SurfaceResize(s.win, cw * 2, ch);
  const char32_t text[] = {U'g', U'\u00c5'};
  const int pairs = (int)((32u << 20) / (size_t)(cw * ch * 4)) + 50;
  for (int k = 0; k < pairs; k++)
    os_SurfaceText(s.win, f, 0, 0, text, 2, 0x100000u + (ULONG)k, 0x000020);
  for (int k : {0, pairs / 2, pairs - 1}) {
    ULONG fg = 0x100000u + (ULONG)k;
    os_SurfaceText(s.win, ref, 0, 0, text, 2, fg, 0x000020);
    std::vector<ULONG> want = s.Cell(0, cw * 2, ch);
    os_SurfaceFill(s.win, 0, 0, cw * 2, ch, 0);
    os_SurfaceText(s.win, f, 0, 0, text, 2, fg, 0x000020);
    EXPECT_EQ(s.Cell(0, cw * 2, ch), want) << "pair " << k;
  }
  os_FontDestroy(ref);
  os_FontDestroy(f);
}

// New cells are drawn on the main thread through a painter kept open, elsewhere through a
// painter of their own: both give the same pixels, cell after cell in changing colours.
TEST(GlyphCells, TheKeptPainterDrawsAsAFreshOne) {
  SURFACE s;
  LONG cw = 0, ch = 0;
  HFONT main = Font(16, &cw, &ch), other = Font(16, &cw, &ch);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(other, nullptr);
  const std::u32string text = U"gA|_Wq";
  os_SurfaceResize(s.win, cw * (LONG)text.size(), ch * 2);
  const ULONG colours[][2] = {{0xFFFF00, 0x0000AA}, {0x000000, 0xFFFFFF}, {0xAA5500, 0x55FF55}};
  for (const auto& c : colours) {
    os_SurfaceText(s.win, main, 0, 0, text.data(), text.size(), c[0], c[1]);
    std::thread t([&] { os_SurfaceText(s.win, other, 0, ch, text.data(), text.size(), c[0], c[1]); });
    t.join();
    for (size_t i = 0; i < text.size(); i++) {
      std::vector<ULONG> kept, fresh;
      for (LONG y = 0; y < ch; y++)
        for (LONG x = 0; x < cw; x++) {
          kept.push_back(os_SurfacePixel(s.win, (LONG)i * cw + x, y));
          fresh.push_back(os_SurfacePixel(s.win, (LONG)i * cw + x, ch + y));
        }
      EXPECT_EQ(kept, fresh) << "cell " << i << " colours " << c[0] << "/" << c[1];
    }
  }
  os_FontDestroy(main);
  os_FontDestroy(other);
}

// Text whose every cell has colours of its own is blended from the glyphs' coverage on the
// main thread: the pixels must be the ones the toolkit's painter gives, for every ASCII
// character, the first time a pair is met and when it comes again (then from kept cells).
TEST(GlyphCells, CellsInColoursOfTheirOwnDrawAsThePainterDoes) {
  SURFACE s;
  for (LONG height : {13, 16, 19}) {
    LONG cw = 0, ch = 0;
    HFONT main = Font(height, &cw, &ch), other = Font(height, &cw, &ch);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(other, nullptr);
    os_SurfaceResize(s.win, cw, ch * 2);
    unsigned r = 7;
    auto next = [&] { return (r = r * 1103515245 + 12345) >> 8; };
    for (int round = 0; round < 2; round++) {
      unsigned seed = r;
      for (char32_t c = 32; c < 127; c++) {
        const ULONG fg = next() & 0xFFFFFF, bg = next() & 0xFFFFFF;
        os_SurfaceText(s.win, main, 0, 0, &c, 1, fg, bg);
        std::thread t([&] { os_SurfaceText(s.win, other, 0, ch, &c, 1, fg, bg); });
        t.join();
        std::vector<ULONG> blended, painted;
        for (LONG y = 0; y < ch; y++)
          for (LONG x = 0; x < cw; x++) {
            blended.push_back(os_SurfacePixel(s.win, x, y));
            painted.push_back(os_SurfacePixel(s.win, x, ch + y));
          }
        ASSERT_EQ(blended, painted) << "height " << height << " char " << (int)c << " round " << round;
      }
      r = seed; // the same pairs again
    }
    os_FontDestroy(main);
    os_FontDestroy(other);
  }
}
