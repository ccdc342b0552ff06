// First version of the clipboard hand-over: the marked text as UTF-8 on the clipboard.
#include "display/winclip.h"

#include <algorithm>
#include <string>

std::string wc_MarkedText(int mode, LONG anchor, LONG end, LONG width, WC_READER reader) {
  std::string out;
  if (!reader || width <= 0) return out;
  LONG a = std::min(anchor, end), b = std::max(anchor, end);
  LONG r1 = a / 1000, r2 = b / 1000;
  LONG c1 = a % 1000, c2 = b % 1000;
  if (mode == 2) {
    c1 = std::min(anchor % 1000, end % 1000);
    c2 = std::max(anchor % 1000, end % 1000);
  }
  std::vector<char> line((size_t)width + 1);
  for (LONG r = r1; r <= r2; r++) {
    LONG from = 0, to = width - 1;
    if (mode == 2) {
      from = c1;
      to = c2;
    } else {
      if (r == r1) from = c1;
      if (r == r2) to = c2;
    }
    if (to >= width) to = width - 1;
    LONG count = to - from + 1;
    if (count <= 0) continue;
    LONG got = reader(line.data(), &count, from, r, 850);
    if (got < 0) got = 0;
    std::string text(line.data(), (size_t)std::min<LONG>(got, width));
    for (auto& c : text)
      if (c == 0) c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (r > r1) out += '\n';
    // cells read in the Windows set; the clipboard takes UTF-8
    for (unsigned char c : text) {
      char32_t u = c < 0x80 ? c : os_CodePageToUnicode(850, c);
      if (u < 0x80) out += (char)u;
      else if (u < 0x800) {
        out += (char)(0xC0 | (u >> 6));
        out += (char)(0x80 | (u & 0x3F));
      } else {
        out += (char)(0xE0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
      }
    }
  }
  return out;
}

LONG wc_PutToClip(int mode, LONG anchor, LONG end, LONG width, WC_READER reader) {
  std::string t = wc_MarkedText(mode, anchor, end, width, reader);
  if (!t.empty()) os_ClipWrite(t.data(), t.size());
  return (LONG)t.size();
}
