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
#include <cctype>
#include <cerrno>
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

static size_t LineBytes(uint32_t runs) { return offsetof(SBLINE, cell) + (size_t)runs * sizeof(VIOCELL); }

static void FreeLines() {
  for (LONG i = 0; i < Scroll.LineCnt; i++) {
    free(Scroll.Lines[i]);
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

static_assert(offsetof(VIOCELL, rep) == 1, "the run compare masks byte 1");

void sb_AddLine(const VIOCELL* cells, LONG count, BOOL last) {
  SBGUARD g;
  if (!Scroll.Lines) sb_Init(SB_MINLINES);
  if (!Scroll.Lines) return;
  if (!cells || count < 0) count = 0;
  if (Scroll.LineCnt >= Scroll.LineMax) {
    // a tenth at once, so that dropping does not happen on every new line
    LONG drop = Scroll.LineMax / 10;
    for (LONG i = 0; i < drop; i++) free(Scroll.Lines[i]);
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
  // compress into a scratch row, then store it in one allocation of the exact size
  static thread_local std::vector<VIOCELL> runs;
  runs.resize((size_t)count);
  // cells compared and stored as 8-byte words (rep is the second byte): the loop runs once per
  // scrolled line, so it stays free of calls
  VIOCELL* out = runs.data();
  const uint64_t noRep = ~(uint64_t)0xFF00;
  const uint64_t setDim = (uint64_t)VIO_DIM << 32, clearMarked = ~((uint64_t)VIO_MARKED << 32);
  uint32_t r = 0;
  uint64_t prev = 0;
  LONG i = 0;
  for (; i < count; i++) {
    uint64_t c;
    memcpy(&c, &cells[i], 8);
    c = ((c | setDim) & clearMarked) & noRep;
    if (r > 0 && c == (prev & noRep) && ((prev >> 8) & 0xFF) < SB_MAXRUN - 1) {
      prev += 0x100;
      memcpy(&out[r - 1], &prev, 8);
      continue;
    }
    prev = c;
    memcpy(&out[r++], &c, 8);
  }
  os_AssertMsg((LONG)r <= count, "i2<rlen", __FILE__, __LINE__, 0);
  os_AssertMsg(i == count, "i==length", __FILE__, __LINE__, 0);
  SBLINE* line = (SBLINE*)malloc(LineBytes(r));
  os_AssertMsg(line != nullptr, "line", __FILE__, __LINE__, 0);
  if (line) {
    line->runs = r;
    if (r) memcpy(line->cell, runs.data(), (size_t)r * sizeof(VIOCELL));
    Scroll.Lines[Scroll.LineCnt++] = line;
  } // a line that cannot be allocated is dropped; the buffer stays consistent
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
  const SBLINE* l = Scroll.Lines[i];
  out.assign(l->cell, l->cell + l->runs);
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
  for (LONG i = 0; i < Scroll.LineCnt; i++) n += LineBytes(Scroll.Lines[i]->runs);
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
      const SBLINE* l = Scroll.Lines[n];
      out.assign(l->cell, l->cell + l->runs);
      for (const VIOCELL& c : out) *columns += c.rep + 1;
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

// Characters of a line, runs expanded, as stored bytes.
static std::string LineBytesText(const std::vector<VIOCELL>& cells) {
  std::string s;
  for (const VIOCELL& c : cells) s.append((size_t)c.rep + 1, (char)(c.ch ? c.ch : ' '));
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
  for (const VIOCELL& c : cells)
    for (int r = 0; r <= c.rep && k < want; r++, col++) {
      if (col < x) continue;
      unsigned char b = c.ch ? c.ch : ' ';
      if (codepage && c.cp && codepage != c.cp) {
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
    std::string s = LineBytesText(cells);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    fputc('\n', f);
    fwrite(s.data(), 1, s.size(), f);
  }
  int bad = ferror(f);
  if (fclose(f) != 0 || bad) return EIO;
  return 0;
}

// ---- search ---------------------------------------------------------------------------------

static std::string SearchText(const std::vector<VIOCELL>& cells, bool caseSensitive) {
  std::string s;
  for (const VIOCELL& c : cells)
    for (int r = 0; r <= c.rep && (LONG)s.size() < SB_FINDLINEMAX; r++) {
      unsigned char b = c.ch ? c.ch : ' ';
      if (c.cp && c.cp != 850) {
        int v = os_UnicodeToCodePage(850, os_CodePageToUnicode(c.cp, b));
        if (v >= 0) b = (unsigned char)v;
      }
      s += (char)b;
    }
  os_AssertMsg((LONG)s.size() <= SB_FINDLINEMAX, "l<outmax", __FILE__, __LINE__, 0);
  if (!caseSensitive)
    for (char& ch : s) ch = (char)tolower((unsigned char)ch);
  return s;
}

LONG sb_Search(const char* text, bool next, bool caseSensitive) {
  std::string what = text ? std::string(text).substr(0, SB_FINDTEXTMAX) : std::string();
  if (what.empty()) return -1;
  if (!caseSensitive)
    for (char& ch : what) ch = (char)tolower((unsigned char)ch);
  LONG from;
  LONG stored = sb_LineCount();
  {
    SBGUARD g;
    // without a marked range Next starts before the first line and Previous after the last
    if (Scroll.marked) from = Scroll.mLine;
    else from = next ? -1 : stored;
  }
  LONG found = -1;
  size_t pos = 0;
  std::vector<VIOCELL> cells;
  for (LONG n = next ? from + 1 : from - 1; next ? n < stored : n >= 0; n += next ? 1 : -1) {
    if (!sb_GetRuns(n, cells)) break;
    size_t p = SearchText(cells, caseSensitive).find(what);
    if (p != std::string::npos) {
      found = n;
      pos = p;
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
    Scroll.mCol = (LONG)pos;
    Scroll.mEndCol = (LONG)(pos + what.size() - 1);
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
