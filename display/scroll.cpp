// Scrollback line store: a bounded list of copied lines under its own lock.
#include "display/scroll.h"

#include <deque>

namespace {
struct SCROLL {
  std::deque<std::vector<VIOCELL>> lines;
  LONG lineMax = SB_MINLINES;
  ULONG batches = 0;
  FASTMUTEX lock;
};
SCROLL& Scroll() {
  static SCROLL s; // built on first use: lines may arrive before sb_Init
  return s;
}
} // namespace

void sb_Init(LONG lines) {
  SCROLL& s = Scroll();
  FASTLOCK l(s.lock);
  if (lines < SB_MINLINES) lines = SB_MINLINES;
  if (lines != s.lineMax) {
    s.lineMax = lines;
    s.lines.clear();
  }
}

void sb_AddLine(const VIOCELL* cells, LONG count, BOOL last) {
  SCROLL& s = Scroll();
  FASTLOCK l(s.lock);
  if ((LONG)s.lines.size() >= s.lineMax) {
    // drop the oldest tenth at once rather than one line per add
    size_t drop = (size_t)s.lineMax / 10;
    if (drop == 0) drop = 1;
    s.lines.erase(s.lines.begin(), s.lines.begin() + (long)drop);
  }
  if (!cells || count < 0) count = 0;
  s.lines.emplace_back(cells, cells + count);
  if (last) s.batches++;
}

void sb_Clear() {
  SCROLL& s = Scroll();
  FASTLOCK l(s.lock);
  s.lines.clear();
}

LONG sb_LineCount() {
  SCROLL& s = Scroll();
  FASTLOCK l(s.lock);
  return (LONG)s.lines.size();
}

bool sb_GetLine(LONG i, std::vector<VIOCELL>& out) {
  SCROLL& s = Scroll();
  FASTLOCK l(s.lock);
  if (i < 0 || i >= (LONG)s.lines.size()) return false;
  out = s.lines[(size_t)i];
  return true;
}

ULONG sb_BatchCount() {
  SCROLL& s = Scroll();
  FASTLOCK l(s.lock);
  return s.batches;
}
