// Scrollback buffer: compressed line store under its re-entrant lock, the document (stored
// lines then screen rows) as the views and the editor file read it, and the search.
#include "display/scroll_int.h"

#include "core/caret.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/vio.h"
#include "tev/progopts.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SCROLL Scroll;

static FASTMUTEX& SbLock() {
  // made once, before any line can arrive, and kept to the end of the program
  static FASTMUTEX* m = new FASTMUTEX;
  return *m;
}
SBGUARD::SBGUARD() { SbLock().Lock(); }
SBGUARD::~SBGUARD() { SbLock().Unlock(); }

// ---- the line store ------------------------------------------------------------------------
// Lines are cut from slabs of SB_SLAB bytes, aligned to their size so that a line finds its
// slab from its address; lines come and go oldest first, so a slab is freed when its last line
// goes. No allocation per line.
constexpr size_t SB_SLAB = 65536;
struct SBSLAB {
  uint32_t live; // lines in it not yet freed
  uint32_t used; // bytes taken, header included
};
static SBSLAB* curSlab = nullptr;

static size_t ColourBytes(const SBLINE* l) {
  return (l->flags & SB_CELLCOLOURS) ? l->cells : (size_t)l->cruns * sizeof(SBCRUN);
}
static size_t LineBytes(const SBLINE* l) {
  return sizeof(SBLINE) + (size_t)l->aruns * sizeof(SBARUN) + ColourBytes(l) + l->chars;
}
static const SBARUN* LineAttrs(const SBLINE* l) { return (const SBARUN*)(l + 1); }
static const uint8_t* LineColours(const SBLINE* l) { return (const uint8_t*)(LineAttrs(l) + l->aruns); }
static const uint8_t* LineChars(const SBLINE* l) { return LineColours(l) + ColourBytes(l); }

static SBSLAB* SlabOf(const SBLINE* l) { return (SBSLAB*)((uintptr_t)l & ~(uintptr_t)(SB_SLAB - 1)); }

static SBLINE* LineAlloc(size_t bytes) {
  bytes = (bytes + 7) & ~(size_t)7;
  if (bytes > SB_SLAB - sizeof(SBSLAB)) return nullptr;
  if (!curSlab || curSlab->used + bytes > SB_SLAB) {
    if (curSlab && curSlab->live == 0) curSlab->used = sizeof(SBSLAB); // empty: used again
    else {
      SBSLAB* s = (SBSLAB*)aligned_alloc(SB_SLAB, SB_SLAB);
      if (!s) return nullptr;
      s->live = 0;
      s->used = sizeof(SBSLAB);
      curSlab = s;
    }
  }
  SBLINE* l = (SBLINE*)((uint8_t*)curSlab + curSlab->used);
  curSlab->used += (uint32_t)bytes;
  curSlab->live++;
  return l;
}

static void LineFree(SBLINE* l) {
  if (!l) return;
  SBSLAB* s = SlabOf(l);
  if (--s->live > 0) return;
  if (s == curSlab) s->used = sizeof(SBSLAB);
  else free(s);
}

// The line as runs of equal cells (rep = further cells, at most SB_MAXRUN per run).
static void LineToRuns(const SBLINE* l, std::vector<VIOCELL>& out) {
  out.clear();
  const SBARUN* a = LineAttrs(l);
  const uint8_t* col = LineColours(l);
  const SBCRUN* cr = (const SBCRUN*)col;
  const uint8_t* ch = LineChars(l);
  bool perCell = l->flags & SB_CELLCOLOURS;
  LONG aLeft = 0, cLeft = 0;
  VIOCELL c{};
  for (LONG x = 0; x < l->cells; x++) {
    if (aLeft == 0) {
      c.attr = a->attr;
      c.cp = a->cp;
      aLeft = a->len;
      a++;
    }
    aLeft--;
    if (perCell) {
      c.fore = col[x] >> 4;
      c.back = col[x] & 15;
    } else {
      if (cLeft == 0) {
        c.fore = cr->fore;
        c.back = cr->back;
        cLeft = cr->len;
        cr++;
      }
      cLeft--;
    }
    c.ch = x < l->chars ? ch[x] : l->tail;
    if (!out.empty()) {
      VIOCELL& p = out.back();
      if (p.ch == c.ch && p.rep < SB_MAXRUN - 1 && p.fore == c.fore && p.back == c.back && p.attr == c.attr &&
          p.cp == c.cp) {
        p.rep++;
        continue;
      }
    }
    out.push_back(c);
  }
}

static void FreeLines() {
  for (LONG i = 0; i < Scroll.LineCnt; i++) {
    LineFree(Scroll.Lines[i]);
    Scroll.Lines[i] = nullptr;
  }
  Scroll.LineCnt = 0;
}

void sb_Init(LONG lines) {
  SBGUARD g;
  Scroll.lock = &SbLock();
  if (lines < SB_MINLINES) lines = SB_MINLINES;
  if (Scroll.Lines && lines == Scroll.LineMax) return;
  SBLINE** fresh = (SBLINE**)calloc((size_t)lines, sizeof(SBLINE*));
  os_AssertMsg(fresh != nullptr, "Scroll.Lines", __FILE__, __LINE__, 0);
  if (!fresh) return; // the old array stays in use
  if (Scroll.Lines) {
    FreeLines();
    free(Scroll.Lines);
  }
  Scroll.Lines = fresh;
  Scroll.LineMax = lines;
  Scroll.top = 0;
  Scroll.marked = false;
}

void sb_AddLine(const VIOCELL* cells, LONG count, BOOL last) {
  SBGUARD g;
  if (!Scroll.Lines) sb_Init(SB_MINLINES);
  if (!Scroll.Lines) return;
  if (!cells || count < 0) count = 0;
  if (count > 0xFFFF) count = 0xFFFF;
  if (Scroll.LineCnt >= Scroll.LineMax) {
    // a tenth at once, so that dropping does not happen on every new line
    LONG drop = Scroll.LineMax / 10;
    for (LONG i = 0; i < drop; i++) LineFree(Scroll.Lines[i]);
    memmove(Scroll.Lines, Scroll.Lines + drop, (size_t)(Scroll.LineCnt - drop) * sizeof(SBLINE*));
    for (LONG i = Scroll.LineCnt - drop; i < Scroll.LineCnt; i++) Scroll.Lines[i] = nullptr;
    Scroll.LineCnt -= drop;
    Scroll.top = std::max<LONG>(0, Scroll.top - drop);
    if (Scroll.marked) {
      Scroll.mLine -= drop;
      Scroll.mEndLine -= drop;
      if (Scroll.mEndLine < 0) Scroll.marked = false;
      else if (Scroll.mLine < 0) Scroll.mLine = Scroll.mCol = 0;
    }
  }
  os_AssertMsg(Scroll.LineCnt < Scroll.LineMax, "Scroll.LineCnt<Scroll.LineMax", __FILE__, __LINE__, 0);
  os_AssertMsg(Scroll.Lines[Scroll.LineCnt] == nullptr, "Scroll.Lines[Scroll.LineCnt]==NULL", __FILE__, __LINE__, 0);
  // Attribute runs (stored cells are dimmed and never marked) and colour runs into scratch
  // arrays; the characters stay in the cells until the line is stored.
  static std::vector<SBARUN> attrs; // under the buffer lock
  static std::vector<SBCRUN> colours;
  attrs.resize((size_t)count);
  colours.resize((size_t)count);
  uint32_t na = 0, nc = 0;
  // Cells are compared as 8-byte words without their character and repeat bytes; each run of
  // equal cells lengthens the attribute run (the attribute as stored and the code page: the
  // word's upper half) and the colour run (its colour bytes), whose last keys and lengths are
  // kept in registers.
  static_assert(offsetof(VIOCELL, ch) == 0 && offsetof(VIOCELL, rep) == 1 && offsetof(VIOCELL, fore) == 2 &&
                    offsetof(VIOCELL, back) == 3 && offsetof(VIOCELL, attr) == 4 && offsetof(VIOCELL, cp) == 6,
                "a cell's word: character, repeat, colours, attribute, code page");
  auto keyOf = [&](LONG i) {
    uint64_t w;
    memcpy(&w, cells + i, sizeof w);
    return w & ~(uint64_t)0xFFFF;
  };
  uint32_t colourBits = 0; // every fore and back byte ORed: under 16 when all fit a nibble
  uint32_t lastA = 0, lastC = 0, alen = 0, clen = 0;
  auto run = [&](LONG i, LONG j) { // cells i..j-1 are equal
    const uint64_t key = keyOf(i);
    const uint32_t left = (uint32_t)(j - i);
    const uint32_t a = ((uint32_t)(key >> 32) | VIO_DIM) & ~(uint32_t)VIO_MARKED; // dimmed, never marked
    const uint32_t c = (uint32_t)(key >> 16) & 0xFFFF;
    colourBits |= c;
    if (na && a == lastA) {
      attrs[na - 1].len = (uint16_t)(alen += left);
    } else {
      attrs[na++] = SBARUN{(uint16_t)left, (uint16_t)a, (int16_t)(a >> 16)};
      lastA = a;
      alen = left;
    }
    if (nc && c == lastC && clen + left <= 255) {
      colours[nc - 1].len = (uint8_t)(clen += left);
    } else { // a new colour, or the run is full: runs of at most 255 cells
      uint32_t rest = left;
      if (nc && c == lastC) {
        colours[nc - 1].len = 255;
        rest -= 255 - clen;
      }
      for (; rest > 255; rest -= 255) colours[nc++] = SBCRUN{255, (uint8_t)c, (uint8_t)(c >> 8)};
      colours[nc++] = SBCRUN{(uint8_t)rest, (uint8_t)c, (uint8_t)(c >> 8)};
      lastC = c;
      clen = rest;
    }
  };
  // Long runs (text in one colour) are found by a loop that runs to their end; after the
  // first short one (a Unicode line changing its page every cell or two) the rest of the line
  // goes by masks of the cells where the word changes, 64 a step, which have no branch to
  // mispredict on each run's length.
  LONG i = 0;
  while (i < count) {
    const uint64_t key = keyOf(i);
    LONG j = i + 1;
    while (j < count && keyOf(j) == key) j++;
    run(i, j);
    const bool shortRun = j - i < 4;
    i = j;
    if (shortRun) break;
  }
  if (i < count) {
    LONG start = i;
    uint64_t prev = keyOf(i);
    for (LONG base = i + 1; base < count; base += 64) {
      const LONG end = std::min<LONG>(count, base + 64);
      uint64_t changes = 0;
      for (LONG p = base; p < end; p++) {
        const uint64_t k = keyOf(p);
        changes |= (uint64_t)(k != prev) << (p - base);
        prev = k;
      }
      for (; changes; changes &= changes - 1) {
        const LONG p = base + std::countr_zero(changes);
        run(start, p);
        start = p;
      }
    }
    run(start, count);
  }
  const bool nibbles = (colourBits & 0xF0F0) == 0;
  os_AssertMsg((LONG)na <= count && (LONG)nc <= count, "i2<rlen", __FILE__, __LINE__, 0);
  LONG covered = 0;
  for (uint32_t k = 0; k < na; k++) covered += attrs[k].len;
  os_AssertMsg(covered == count, "i==length", __FILE__, __LINE__, 0);
  // the characters after the last one that differs from the final one are its repeats
  LONG chars = count;
  if (count > 0) {
    uint8_t t = cells[count - 1].ch;
    while (chars > 0 && cells[chars - 1].ch == t) chars--;
  }
  SBLINE head{(uint16_t)count, (uint16_t)chars, (uint16_t)na, (uint16_t)nc,
              count > 0 ? cells[count - 1].ch : (uint8_t)' ', 0};
  if (nibbles && (size_t)count < (size_t)nc * sizeof(SBCRUN)) head.flags |= SB_CELLCOLOURS;
  SBLINE* line = LineAlloc(LineBytes(&head));
  os_AssertMsg(line != nullptr, "line", __FILE__, __LINE__, 0);
  if (line) {
    *line = head;
    uint8_t* p = (uint8_t*)(line + 1);
    if (na) memcpy(p, attrs.data(), (size_t)na * sizeof(SBARUN));
    p += (size_t)na * sizeof(SBARUN);
    if (head.flags & SB_CELLCOLOURS) {
      for (LONG i = 0; i < count; i++) *p++ = (uint8_t)(cells[i].fore << 4 | cells[i].back);
    } else {
      if (nc) memcpy(p, colours.data(), (size_t)nc * sizeof(SBCRUN));
      p += (size_t)nc * sizeof(SBCRUN);
    }
    for (LONG i = 0; i < chars; i++) p[i] = cells[i].ch;
    Scroll.Lines[Scroll.LineCnt++] = line;
  } // a line that cannot be stored is dropped; the buffer stays consistent
  if (last) {
    Scroll.batches++;
    if (!Scroll.view) Scroll.top = Scroll.LineCnt;
    sb_PostRefresh();
  }
}

static void CloseOnMain(void*) {
  if (Scroll.view) sb_Close();
  sb_UpdateScrollbar();
}

void sb_Clear() {
  {
    SBGUARD g;
    FreeLines();
    Scroll.top = 0;
    Scroll.marked = false;
  }
  // the views belong to the main thread; a script thread's clear closes them there
  if (os_IsMainThread()) {
    if (Scroll.view) sb_Close();
    sb_UpdateScrollbar();
  } else if (Main.hwndClient) {
    term_CallOnMain(CloseOnMain, nullptr);
  }
}

LONG sb_LineCount() {
  SBGUARD g;
  return Scroll.LineCnt;
}

LONG sb_Capacity() {
  SBGUARD g;
  return Scroll.LineMax ? Scroll.LineMax : SB_MINLINES;
}

bool sb_GetRuns(LONG i, std::vector<VIOCELL>& out) {
  SBGUARD g;
  out.clear();
  if (i < 0 || i >= Scroll.LineCnt || !Scroll.Lines[i]) return false;
  LineToRuns(Scroll.Lines[i], out);
  return true;
}

bool sb_GetLine(LONG i, std::vector<VIOCELL>& out) {
  std::vector<VIOCELL> runs;
  if (!sb_GetRuns(i, runs)) {
    out.clear();
    return false;
  }
  out.clear();
  for (VIOCELL c : runs) {
    int n = c.rep + 1;
    c.rep = 0;
    out.insert(out.end(), (size_t)n, c);
  }
  return true;
}

ULONG sb_BatchCount() {
  SBGUARD g;
  return Scroll.batches;
}

size_t sb_StoredBytes() {
  SBGUARD g;
  size_t n = 0;
  for (LONG i = 0; i < Scroll.LineCnt; i++) n += (LineBytes(Scroll.Lines[i]) + 7) & ~(size_t)7;
  return n;
}

// ---- the document ---------------------------------------------------------------------------

LONG sb_ScreenRows() {
  LONG w = 0, h = 0;
  vio_QuerySize(&w, &h);
  return h;
}

bool sb_DocLine(LONG n, std::vector<VIOCELL>& out, LONG* columns) {
  out.clear();
  *columns = 0;
  if (n < 0) return false;
  {
    SBGUARD g;
    if (n < Scroll.LineCnt) {
      LineToRuns(Scroll.Lines[n], out);
      *columns = Scroll.Lines[n]->cells;
      return true;
    }
    n -= Scroll.LineCnt;
  }
  LONG w = 0, h = 0;
  vio_QuerySize(&w, &h);
  if (n >= h || w <= 0) return false;
  out.resize((size_t)w);
  LONG count = w;
  vio_ReadCells(out.data(), &count, 0, n);
  if (count < 0) count = 0;
  out.resize((size_t)count);
  for (VIOCELL& c : out) c.rep = 0;
  *columns = count;
  return true;
}

// A line as people read it, runs expanded: UTF-8 from each cell's code page.
static std::string LineUtf8(const std::vector<VIOCELL>& cells) {
  std::string s;
  vio_CellsUtf8(cells.data(), (LONG)cells.size(), s);
  return s;
}

LONG sb_ReadText(char* buffer, LONG* count, LONG x, LONG row, LONG codepage) {
  if (!buffer || !count) return 0;
  LONG want = *count;
  *count = 0;
  if (want <= 0 || x < 0) return 0;
  LONG n = Scroll.top + row;
  LONG stored = sb_LineCount();
  if (n >= stored) {
    LONG got = want;
    LONG r = em_QueryString(buffer, &got, x, n - stored, codepage);
    *count = got;
    return r;
  }
  std::vector<VIOCELL> cells;
  LONG cols = 0;
  if (!sb_DocLine(n, cells, &cols)) return 0;
  LONG col = 0, k = 0;
  if (codepage == OS_CP_UTF8) { // the buffer holds 4 bytes a cell
    std::string u;
    for (const VIOCELL& c : cells)
      for (int r = 0; r <= c.rep && k < want; r++, col++)
        if (col >= x) {
          if (!(c.attr & VIO_WIDERIGHT)) os_AppendUtf8(u, vio_CellUnicode(c.cp, c.ch));
          k++;
        }
    std::memcpy(buffer, u.data(), u.size());
    *count = k;
    return (LONG)u.size();
  }
  for (const VIOCELL& c : cells)
    for (int r = 0; r <= c.rep && k < want; r++, col++) {
      if (col < x) continue;
      unsigned char b = c.ch ? c.ch : ' ';
      if (vio_IsUnicodeCp(c.cp)) b = (unsigned char)vio_CellByte(c, codepage);
      else if (codepage && c.cp && codepage != c.cp) {
        // through Unicode into the asked code page; unmappable characters stay as they are
        int v = os_UnicodeToCodePage((int)codepage, os_CodePageToUnicode(c.cp, b));
        if (v >= 0) b = (unsigned char)v;
      }
      buffer[k++] = (char)b;
    }
  *count = k;
  return k;
}

int sb_WriteDocument(const char* path) {
  FILE* f = fopen(path, "wb");
  if (!f) return errno ? errno : -1;
  std::vector<VIOCELL> cells;
  LONG cols = 0;
  for (LONG n = 0; sb_DocLine(n, cells, &cols); n++) {
    std::string s = LineUtf8(cells);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    fputc('\n', f);
    fwrite(s.data(), 1, s.size(), f);
  }
  int bad = ferror(f);
  if (fclose(f) != 0 || bad) return EIO;
  return 0;
}

// ---- search ---------------------------------------------------------------------------------

// A line as the search reads it: its characters (case-folded unless the case counts), the
// right halves of double-width characters left out, and the column of each character.
static LONG SearchText(const std::vector<VIOCELL>& cells, bool caseSensitive, std::u32string& text,
                       std::vector<LONG>& cols) {
  text.clear();
  cols.clear();
  LONG col = 0;
  for (const VIOCELL& c : cells)
    for (int r = 0; r <= c.rep && col < SB_FINDLINEMAX; r++, col++) {
      if (c.attr & VIO_WIDERIGHT) continue;
      char32_t u = vio_CellUnicode(c.cp, c.ch);
      text += caseSensitive ? u : os_FoldCase(u);
      cols.push_back(col);
    }
  return col;
}

LONG sb_Search(const char* text, bool next, bool caseSensitive) {
  std::u32string what = text ? os_Utf8ToUtf32(text, std::strlen(text)).substr(0, SB_FINDTEXTMAX) : std::u32string();
  if (what.empty()) return -1;
  if (!caseSensitive)
    for (char32_t& ch : what) ch = os_FoldCase(ch);
  LONG from;
  LONG stored = sb_LineCount();
  {
    SBGUARD g;
    // without a marked range Next starts before the first line and Previous after the last
    if (Scroll.marked) from = Scroll.mLine;
    else from = next ? -1 : stored;
  }
  LONG found = -1, col = 0, endCol = 0;
  std::vector<VIOCELL> cells;
  std::u32string line;
  std::vector<LONG> cols;
  for (LONG n = next ? from + 1 : from - 1; next ? n < stored : n >= 0; n += next ? 1 : -1) {
    if (!sb_GetRuns(n, cells)) break;
    LONG width = SearchText(cells, caseSensitive, line, cols);
    size_t p = line.find(what);
    if (p != std::u32string::npos) {
      found = n;
      col = cols[p];
      size_t last = p + what.size() - 1;
      // a double-width character at the end is marked with its right half
      endCol = last + 1 < cols.size() ? cols[last + 1] - 1 : width - 1;
      break;
    }
  }
  if (found < 0) {
    msc_Beep(880, 200, 2, 200);
    return -1;
  }
  {
    SBGUARD g;
    Scroll.marked = true;
    Scroll.markMode = 0;
    Scroll.mLine = Scroll.mEndLine = found;
    Scroll.mCol = col;
    Scroll.mEndCol = endCol;
    if (Scroll.view && (found < Scroll.top || found >= Scroll.top + Scroll.rows))
      Scroll.top = std::max<LONG>(0, found - 3);
  }
  sb_UpdateScrollbar();
  sb_Repaint();
  return found;
}

bool sb_QueryMark(LONG* line, LONG* col, LONG* endLine, LONG* endCol) {
  SBGUARD g;
  if (!Scroll.marked) return false;
  if (line) *line = Scroll.mLine;
  if (col) *col = Scroll.mCol;
  if (endLine) *endLine = Scroll.mEndLine;
  if (endCol) *endCol = Scroll.mEndCol;
  return true;
}

// ---- to the editor --------------------------------------------------------------------------

void ot_Editor(const char* file); // shell/otwin.h

void sb_ToEditor() {
  char name[1024];
  snprintf(name, sizeof name, "%s", ProgOpts.ScrollEditFile[0] ? ProgOpts.ScrollEditFile : "scrolledit^8.txt");
  msc_ExpandCarets(name, sizeof name);
  FILENAME path(Main.workDir.c_str(), nullptr, name);
  int err = sb_WriteDocument(path);
  if (err) {
    os_FileError(path.c_str(), err);
    return;
  }
  ot_Editor(path);
}
