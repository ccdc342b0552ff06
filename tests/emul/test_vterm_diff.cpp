// The VT220 core against libvterm on recorded UTF-8 streams of real programs (cat, ls, vim,
// git log --graph, htop, mc; data/utf8/record.py made them): after each piece of the stream
// both terminals must hold the same characters with the same widths, and the same cursor.
// Combining marks are compared in their precomposed form, which is what the cells keep.
#include <gtest/gtest.h>

#include <vterm.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "emcharset.h"
#include "emvt.h"
#include "memscreen.h"
#include "tev/viounicode.h"

namespace {

constexpr int kCols = 80, kRows = 24;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct VTERMSIDE {
  VTerm* vt = vterm_new(kRows, kCols);
  VTermScreen* screen;
  VTERMSIDE() {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~VTERMSIDE() { vterm_free(vt); }
  // the character and width of a cell; right halves as width 0
  std::pair<char32_t, int> Cell(int x, int y) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{y, x}, &c);
    if (c.chars[0] == (uint32_t)-1) return {0, 0};
    char32_t u = c.chars[0] ? c.chars[0] : U' ';
    for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; i++)
      if (char32_t k = vio_Compose(u, c.chars[i])) u = k;
    return {u, c.width};
  }
};

std::pair<char32_t, int> TevCell(MEMSCREEN& s, int x, int y, int screenCp) {
  const EMCELL& c = s.At(x, y);
  if (c.attr & EMA_WIDERIGHT) return {0, 0};
  char32_t u = c.ch || vio_IsUnicodeCp(c.cp) ? emc_ToUnicode(EMGLYPH{c.ch, c.cp}, screenCp) : U' ';
  bool wide = x + 1 < kCols && (s.At(x + 1, y).attr & EMA_WIDERIGHT);
  return {u, wide ? 2 : 1};
}

class VtermDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(VtermDiff, SameCharactersWidthsAndCursor) {
  std::string data = ReadAll(std::filesystem::path(EMUL_DATA_DIR) / "utf8" / GetParam());
  ASSERT_FALSE(data.empty()) << GetParam();
  MEMSCREEN scr(kCols, kRows);
  EMVT_OPTS o;
  o.utf8 = true;
  EMVT tev(&scr, kCols, kRows, o);
  VTERMSIDE ref;
  // pieces of uneven length, so that sequences and characters split across them
  size_t pos = 0;
  int piece = 0, mismatches = 0;
  while (pos < data.size() && mismatches < 5) {
    size_t n = std::min(data.size() - pos, (size_t)(37 + (piece * 53) % 211));
    // never inside a character: libvterm 0.1 takes a continuation byte of 0x80..0x9F at the
    // start of a write for a C1 control (the cores' own split cases cover such cuts)
    while (pos + n < data.size() && ((unsigned char)data[pos + n] & 0xC0) == 0x80) n++;
    tev.FeedBytes(data.data() + pos, (int)n);
    vterm_input_write(ref.vt, data.data() + pos, n);
    pos += n;
    piece++;
    VTermPos cur;
    vterm_state_get_cursorpos(vterm_obtain_state(ref.vt), &cur);
    if (tev.CursorX() != cur.col || tev.CursorY() != cur.row) {
      ADD_FAILURE() << GetParam() << " at byte " << pos << ": cursor " << tev.CursorX() << "," << tev.CursorY()
                    << " against " << cur.col << "," << cur.row;
      mismatches++;
    }
    for (int y = 0; y < kRows; y++)
      for (int x = 0; x < kCols; x++) {
        auto a = TevCell(scr, x, y, o.screenCp), b = ref.Cell(x, y);
        if (a != b) {
          ADD_FAILURE() << GetParam() << " at byte " << pos << ": cell " << x << "," << y << " U+" << std::hex
                        << (unsigned)a.first << " width " << a.second << " against U+" << (unsigned)b.first
                        << " width " << b.second << std::dec;
          mismatches++;
          y = kRows;
          break;
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Recorded, VtermDiff,
                         ::testing::Values("cat.vt", "ls.vt", "vim.vt", "gitlog.vt", "htop.vt", "mc.vt"),
                         [](const auto& i) { return i.param.substr(0, i.param.find('.')); });

} // namespace
