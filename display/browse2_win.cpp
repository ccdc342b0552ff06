// The stream capture window: the buffer as wrapped text lines (CR ends a line, LF is skipped,
// TAB is eight blanks), a scroll bar in thousandths, keys, wheel, marking by bytes with
// auto-scroll, the find dialog and the notices the buffer posts.
#include "display/capture.h"

#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/vio.h"
#include "settings/progopts.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// The three CW_MSG values are posted to the frame by the capture_Notify functions, and FrameProc
// answers each with a fresh Layout, since line starts and text must come from the same copy of the
// buffer.
enum : ULONG {
  CW_MSG_NEWDATA = WM_USER + 311, CW_MSG_REFRESH = WM_USER + 312, CW_MSG_MOVED = WM_USER + 313,
  CW_FRAMEID = 12130, CW_VIEWID = 12131, CW_BARID = 12132,
  CW_FINDDLG = 19247, CW_FINDTEXT = 101, CW_FINDPREV = 102, CW_FINDNEXT = 103, CW_FINDCASE = 104
};

// Holds the state of the single capture window. Marks, anchor, lastFound and the entries of lines
// are byte offsets into text, while first is an index into lines and has to be worked out again
// after each Layout.
struct CAPWIN {
  HWND frame = nullptr, view = nullptr, bar = nullptr, find = nullptr;
  HFONT font = nullptr;
  // True when LoadFont created the font, so Close destroys it; false when the handle is borrowed
  // from vio.
  bool ownFont = false;
  LONG cellw = 8, cellh = 16;
  LONG cols = 80, rows = 24;
  std::string text;            // copy of the buffer the layout was made from
  std::vector<LONG> lines;     // byte offset where each display line starts
  LONG first = 0;              // first display line shown
  LONG markFrom = -1, markTo = -1; // marked bytes [from, to)
  LONG anchor = -1;
  bool marking = false, movedWhileMarking = false;
  // Timer ticks spent auto-scrolling in this drag; WM_TIMER derives its speed from them.
  int autoCount = 0;
  LONG lastFound = -1;
  // Set while the code itself positions the frame, so that a nested Resized lays out and paints
  // but does not size the frame again.
  bool placing = false;
};
CAPWIN W;

// Display lines of the text for a width in cells.
void Layout() {
  W.text = capture_Text();
  W.lines.assign(1, 0);
  LONG col = 0;
  LONG n = (LONG)W.text.size();
  for (LONG i = 0; i < n; i++) {
    unsigned char b = (unsigned char)W.text[(size_t)i];
    if (b == 13) {
      // The CR stays at the end of the line it closes, so each byte belongs to exactly one line
      // and LineOf can map any offset.
      W.lines.push_back(i + 1);
      col = 0;
      continue;
    }
    if (b == 10) continue;
    LONG wdt = b == 9 ? 8 : 1;
    // A TAB is not split: at column 76 of 80, 76 + 8 exceeds 80 and it moves whole to the next
    // line. The col > 0 test prevents an empty line when one character alone is wider than the
    // window.
    if (col + wdt > W.cols && col > 0) {
      W.lines.push_back(i);
      col = 0;
    }
    col += wdt;
  }
  // A final CR opens a line with no bytes, which is dropped: "abc" plus CR gives starts 0 and 4
  // with n = 4, leaving one line. The first entry stays even for empty text.
  if (W.lines.size() > 1 && W.lines.back() >= n) W.lines.pop_back();
}

LONG LineOf(LONG offset) {
  auto it = std::upper_bound(W.lines.begin(), W.lines.end(), offset);
  return std::max<LONG>(0, (LONG)(it - W.lines.begin()) - 1);
}
// The end is exclusive and includes a closing CR; the last line ends with the text.
LONG LineEnd(LONG line) { return line + 1 < (LONG)W.lines.size() ? W.lines[(size_t)line + 1] : (LONG)W.text.size(); }
// The largest top line that still fills the window: 100 lines in 24 rows give 76, and fewer lines
// than rows give 0.
LONG MaxFirst() { return std::max<LONG>(0, (LONG)W.lines.size() - W.rows); }

// Measures in bytes, not lines: a top line at byte 5000 of 20000 gives position 250, and 1500
// bytes on show give a page of 75. The products use long long because a buffer of several
// megabytes times 1000 does not fit in 32 bits.
void SetBar() {
  if (!W.bar) return;
  LONG total = std::max<LONG>(1, (LONG)W.text.size());
  LONG start = W.lines.empty() ? 0 : W.lines[(size_t)std::min<LONG>(W.first, (LONG)W.lines.size() - 1)];
  LONG last = std::min<LONG>(W.first + W.rows, (LONG)W.lines.size());
  LONG stop = last > 0 ? LineEnd(last - 1) : 0;
  LONG pos = (LONG)((long long)start * 1000 / total);
  LONG page = (LONG)((long long)std::max<LONG>(0, stop - start) * 1000 / total);
  os_ScrollBarSet(W.bar, std::min<LONG>(pos, 999), 0, 999, std::max<LONG>(1, page));
}

void Paint() {
  HWND v = W.view;
  if (!v) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(v, &cx, &cy);
  LONG sx = 0, sy = 0;
  os_SurfaceSize(v, &sx, &sy);
  // The surface only grows, so making the window smaller causes no reallocation here.
  if (sx < cx || sy < cy) os_SurfaceResize(v, std::max(sx, cx), std::max(sy, cy));
  ULONG bg = os_QuerySysColor(SYSCLR_WINDOW), fg = os_QuerySysColor(0);
  os_SurfaceFill(v, 0, 0, cx, cy, bg);
  int cp = Opts.CodePage ? Opts.CodePage : 437;
  std::u32string s;
  // One row more than fits is drawn, to fill a partly visible row at the bottom.
  for (LONG r = 0; r < W.rows + 1; r++) {
    LONG line = W.first + r;
    if (line >= (LONG)W.lines.size()) break;
    LONG from = W.lines[(size_t)line], to = LineEnd(line);
    s.clear();
    LONG y = r * W.cellh, col = 0;
    for (LONG i = from; i < to; i++) {
      unsigned char b = (unsigned char)W.text[(size_t)i];
      if (b == 13 || b == 10) continue;
      LONG wdt = b == 9 ? 8 : 1;
      for (LONG k = 0; k < wdt; k++) s.push_back(b == 9 ? U' ' : os_CodePageToUnicode(cp, b));
      if (i >= W.markFrom && i < W.markTo) {
        // painted later: the text first, then the inversion of the marked cells
      }
      col += wdt;
    }
    if (!s.empty() && W.font) os_SurfaceText(v, W.font, 0, y, s.data(), s.size(), fg, bg);
    // The columns are counted a second time because the inversion works on pixels already drawn;
    // done before the text, it would be painted over.
    if (W.markFrom >= 0 && W.markTo > W.markFrom) {
      col = 0;
      for (LONG i = from; i < to; i++) {
        unsigned char b = (unsigned char)W.text[(size_t)i];
        if (b == 13 || b == 10) {
          if (i >= W.markFrom && i < W.markTo) os_SurfaceInvert(v, col * W.cellw, y, W.cellw, W.cellh);
          continue;
        }
        LONG wdt = b == 9 ? 8 : 1;
        if (i >= W.markFrom && i < W.markTo) os_SurfaceInvert(v, col * W.cellw, y, wdt * W.cellw, W.cellh);
        col += wdt;
      }
    }
  }
  os_SurfaceUpdate(v, 0, 0, cx, cy);
  SetBar();
}

// Callers may pass any line, even a negative one or one past the end; the clamp is what lets the
// key and scroll bar code skip range checks.
void ScrollTo(LONG first) {
  W.first = std::clamp<LONG>(first, 0, MaxFirst());
  Paint();
}

// The byte under a pointer position (clamped to the view); outside: -1 above, 1 below.
LONG ByteAt(MPARAM mp1, int* outside) {
  // The casts through SHORT restore the sign, so 0xFFF6 becomes -10 when the pointer is above or
  // left of the view.
  LONG x = (LONG)(SHORT)(mp1 & 0xFFFF), y = (LONG)(SHORT)((mp1 >> 16) & 0xFFFF);
  *outside = y < 0 ? -1 : (y >= W.rows * W.cellh ? 1 : 0);
  LONG r = std::clamp<LONG>(y / std::max<LONG>(1, W.cellh), 0, std::max<LONG>(0, W.rows - 1));
  LONG c = std::max<LONG>(0, x / std::max<LONG>(1, W.cellw));
  LONG line = std::min<LONG>(W.first + r, (LONG)W.lines.size() - 1);
  if (line < 0) return 0;
  LONG from = W.lines[(size_t)line], to = LineEnd(line), col = 0;
  for (LONG i = from; i < to; i++) {
    unsigned char b = (unsigned char)W.text[(size_t)i];
    if (b == 13 || b == 10) return i;
    // The byte whose cells cover column c is taken: for a TAB at the line start col becomes 8, so
    // columns 0 to 7 all give the TAB.
    col += b == 9 ? 8 : 1;
    if (col > c) return i;
  }
  // Right of a line without CR the last byte counts; for empty text the result is 0.
  return std::max<LONG>(from, to - 1);
}

// Both the anchor and b are included, whichever comes first: anchor 10 and b 4 mark [4, 11), and b
// equal to the anchor marks one byte.
void SetMarkTo(LONG b) {
  W.markFrom = std::min(W.anchor, b);
  W.markTo = std::max(W.anchor, b) + 1;
}

void OpenFind();

void Close() {
  if (W.find) {
    os_DestroyWindow(W.find);
    W.find = nullptr;
  }
  if (!W.frame) return;
  OS_SWP swp{};
  // The place has to be read while the frame still exists; a minimized one is not stored, as its
  // position would be useless at the next opening.
  if (os_QueryWinPos(W.frame, &swp) && !(swp.flags & OS_SWP_MINIMIZE)) os_IniWriteWindowPos("Tev-A-Tel ", "BrowseWinPos", &swp);
  HWND f = W.frame;
  // The handles are cleared before the frame is destroyed, so messages arriving during the
  // destruction find no window in Resized, Paint or a second Close.
  W.frame = W.view = W.bar = nullptr;
  if (W.font && W.ownFont) os_FontDestroy(W.font);
  W.font = nullptr;
  W.markFrom = W.markTo = W.anchor = -1;
  W.marking = false;
  os_DestroyWindow(f);
}

MRESULT ViewProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_CHAR: {
    const OS_KEYEVENT* k = (const OS_KEYEVENT*)mp1;
    if (!k || (k->flags & OS_KEY_UP)) return 1;
    USHORT vk = (k->flags & OS_KEY_VIRTUAL) ? k->vkey : 0;
    switch (vk) {
    case OS_VK_ESC: Close(); return 1;
    // Paging moves one row less than the window holds, which keeps one line in view as a link.
    case OS_VK_PAGEUP: ScrollTo(W.first - (W.rows - 1)); return 1;
    case OS_VK_PAGEDOWN: ScrollTo(W.first + (W.rows - 1)); return 1;
    case OS_VK_UP: ScrollTo(W.first - 1); return 1;
    case OS_VK_DOWN: ScrollTo(W.first + 1); return 1;
    case OS_VK_HOME: ScrollTo(0); return 1;
    case OS_VK_END: ScrollTo(MaxFirst()); return 1;
    }
    char32_t ch = k->unicode ? k->unicode : k->character;
    // Code 6 is Ctrl+F as a control character.
    if (ch == 'f' || ch == 'F' || ch == '/' || ch == 6) {
      OpenFind();
      return 1;
    }
    return -1;
  }
  case WM_MOUSEWHEEL: {
    LONG d = (LONG)mp1;
    // Scales with the window height: a delta of 120 moves 3 lines in 48 rows (5760 / 1920) and 1
    // line in 24 rows, and at least one in any case.
    LONG lines = std::max<LONG>(1, std::labs(d) * W.rows / 1920);
    ScrollTo(W.first + (d > 0 ? -lines : lines));
    return 0;
  }
  case WM_BUTTON1DOWN: {
    int out = 0;
    os_SetFocus(w);
    W.anchor = ByteAt(mp1, &out);
    W.marking = true;
    W.movedWhileMarking = false;
    W.autoCount = 0;
    SetMarkTo(W.anchor);
    Paint();
    return 0;
  }
  case WM_MOUSEMOVE: {
    if (!W.marking) return 0;
    int out = 0;
    LONG b = ByteAt(mp1, &out);
    // Timer 2 scrolls up and timer 1 down, so scrolling goes on while the pointer rests outside;
    // coming back into the view stops both and resets the speed.
    if (out < 0) os_StartTimer(w, 2, 100);
    else if (out > 0) os_StartTimer(w, 1, 100);
    else {
      os_StopTimer(w, 1);
      os_StopTimer(w, 2);
      W.autoCount = 0;
    }
    W.movedWhileMarking = true;
    SetMarkTo(b);
    Paint();
    return 0;
  }
  case WM_TIMER: {
    if (!W.marking) return 0;
    W.autoCount++;
    // The longer the pointer stays outside, the faster it goes: 2 lines for ticks 1 to 10, 4 up to
    // 20, 8 up to 30, then 16.
    LONG step = W.autoCount > 30 ? 16 : W.autoCount > 20 ? 8 : W.autoCount > 10 ? 4 : 2;
    if ((ULONG)mp1 == 2) step = -step;
    W.first = std::clamp<LONG>(W.first + step, 0, MaxFirst());
    // The marking follows the scroll to the edge line: to its first byte when going up, to its
    // last when going down.
    LONG line = step < 0 ? W.first : std::min<LONG>(W.first + W.rows - 1, (LONG)W.lines.size() - 1);
    if (line >= 0) SetMarkTo(step < 0 ? W.lines[(size_t)line] : std::max<LONG>(0, LineEnd(line) - 1));
    Paint();
    return 0;
  }
  case WM_BUTTON1UP: {
    if (!W.marking) return 0;
    os_StopTimer(w, 1);
    os_StopTimer(w, 2);
    W.marking = false;
    // A plain click leaves one marked byte and no movement, so it does not overwrite the
    // clipboard.
    if (W.markTo - W.markFrom > 1 || W.movedWhileMarking) {
      // The text may have been replaced during the drag, so the end is cut to its present size.
      // After a refresh both marks are -1, n is 0 and nothing is copied.
      LONG n = std::min<LONG>(W.markTo, (LONG)W.text.size()) - W.markFrom;
      if (n > 0 && os_ClipWrite(W.text.data() + W.markFrom, (size_t)n)) term_Notice(os_GetText(10185), 0);
    }
    return 0;
  }
  case WM_SIZE:
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// Derives columns and rows from the client area, wraps the text again and then trims the frame to
// whole cells. For a client 650 wide, a bar of 16 and cells of 8, 634 / 8 gives 79 columns and a
// wanted width of 648.
void Resized() {
  if (!W.frame) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(W.frame, &cx, &cy);
  LONG bw = os_QuerySysValue(SV_CXVSCROLL);
  if (bw <= 0) bw = 16;
  W.cols = std::max<LONG>(20, (cx - bw) / std::max<LONG>(1, W.cellw));
  W.rows = std::max<LONG>(5, cy / std::max<LONG>(1, W.cellh));
  if (W.view) os_SetWindowPos(W.view, nullptr, 0, 0, std::max<LONG>(0, cx - bw), cy, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  if (W.bar) os_SetWindowPos(W.bar, nullptr, std::max<LONG>(0, cx - bw), 0, bw, cy, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  // The top line is remembered as a byte offset before Layout, because the new width changes the
  // line numbers.
  LONG start = W.first < (LONG)W.lines.size() ? W.lines[(size_t)W.first] : 0;
  Layout();
  W.first = std::min(LineOf(start), MaxFirst());
  Paint();
  // the frame is sized to whole cells
  if (W.placing) return;
  LONG wantx = W.cols * W.cellw + bw, wanty = W.rows * W.cellh;
  OS_SWP swp{};
  if ((wantx != cx || wanty != cy) && os_QueryWinPos(W.frame, &swp) && !(swp.flags & (OS_SWP_MINIMIZE | OS_SWP_MAXIMIZE))) {
    LONG fx = wantx, fy = wanty;
    os_FrameSizeFromClient(W.frame, &fx, &fy);
    W.placing = true;
    // The sum of y and height stays the same: y 100 with height 410 becomes y 110 with height 400.
    os_SetWindowPos(W.frame, nullptr, swp.x, swp.y + swp.cy - fy, fx, fy, OS_SWP_MOVE | OS_SWP_SIZE);
    W.placing = false;
  }
}

MRESULT FrameProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_SIZE:
    Resized();
    return 0;
  case WM_CLOSE:
    Close();
    return 0;
  case WM_CHAR: case WM_MOUSEWHEEL:
    // Keys and wheel turns that reach the frame are handled as if the view had received them.
    if (W.view) return ViewProc(W.view, msg, mp1, mp2);
    return 0;
  case WM_VSCROLL: {
    switch ((ULONG)mp2 & 0xFFFF) {
    case OS_SB_LINEUP: ScrollTo(W.first - 1); break;
    case OS_SB_LINEDOWN: ScrollTo(W.first + 1); break;
    case OS_SB_PAGEUP: ScrollTo(W.first - (W.rows - 1)); break;
    case OS_SB_PAGEDOWN: ScrollTo(W.first + (W.rows - 1)); break;
    case OS_SB_TOP: ScrollTo(0); break;
    case OS_SB_BOTTOM: ScrollTo(MaxFirst()); break;
    default: {
      // Turns the thumb position back into a byte offset, the reverse of SetBar: 250 in 20000
      // bytes gives 5000.
      LONG off = (LONG)((long long)W.text.size() * std::clamp<LONG>((LONG)mp1, 0, 999) / 1000);
      LONG line = LineOf(off);
      // Positions in thousandths are coarse, so a difference of one line is ignored rather than
      // shifting the text.
      if (std::labs(line - W.first) >= 2) ScrollTo(line);
    }
    }
    return 0;
  }
  case WM_COMMAND:
    if (Main.hwndClient) os_PostMsg(Main.hwndClient, WM_COMMAND, mp1, mp2);
    return 0;
  case CW_MSG_NEWDATA: {
    // Must be tested before Layout, which raises MaxFirst. A window at the end follows the new
    // text; one scrolled back keeps its top line and only its bar changes.
    bool atEnd = W.first >= MaxFirst();
    LONG start = W.first < (LONG)W.lines.size() ? W.lines[(size_t)W.first] : 0;
    Layout();
    W.first = atEnd ? MaxFirst() : std::min(LineOf(start), MaxFirst());
    if (atEnd) Paint();
    else SetBar();
    return 0;
  }
  case CW_MSG_REFRESH:
    Layout();
    W.first = std::min(W.first, MaxFirst());
    // The old offsets say nothing about the replaced text, so the marking is dropped.
    W.markFrom = W.markTo = -1;
    Paint();
    return 0;
  case CW_MSG_MOVED: {
    LONG n = (LONG)mp1;
    LONG start = W.first < (LONG)W.lines.size() ? W.lines[(size_t)W.first] : 0;
    // The buffer lost n bytes at its front, so offsets shift down to stay on the same text: with n
    // = 1000, byte 5000 becomes 4000. A marking that lay wholly in the lost part shrinks to [0,
    // 0), which capture_QueryMark reports as none.
    start = std::max<LONG>(0, start - n);
    if (W.markFrom >= 0) {
      W.markFrom = std::max<LONG>(0, W.markFrom - n);
      W.markTo = std::max<LONG>(0, W.markTo - n);
    }
    if (W.lastFound >= 0) W.lastFound = std::max<LONG>(0, W.lastFound - n);
    Layout();
    W.first = std::min(LineOf(start), MaxFirst());
    Paint();
    return 0;
  }
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// Tries the user's font, then the screen's font by description, then the screen's font handle
// itself. W changes only once a font has usable metrics; false means there is no font at all.
bool LoadFont() {
  auto tryDesc = [](const char* desc) -> bool {
    char face[64];
    LONG w = 0, h = 0;
    vio_ParseFontDesc(desc, face, sizeof face, &w, &h);
    if (!face[0]) return false;
    HFONT f = os_FontCreate(face, os_FontPixelSize(face, h, 0), w, 0);
    LONG cw = 0, ch = 0, asc = 0;
    if (f) os_FontMetrics(f, &cw, &ch, &asc);
    if (!f || cw <= 0 || ch <= 0) {
      if (f) os_FontDestroy(f);
      return false;
    }
    W.font = f;
    W.ownFont = true;
    W.cellw = cw;
    W.cellh = ch;
    return true;
  };
  // the screen's own font unless the user chose another
  bool chosen = prog_ViewerFontChosen();
  if (chosen && tryDesc(ProgOpts.BrWinFont)) return true;
  if (chosen) os_MessageBox(Main.hwndMainWin, os_GetText(10355), OS_MB_WARNING);
  char term[VIO_FONTDESC_MAX] = "";
  vio_QueryFont(term);
  // The choice that failed is replaced in the options by the screen's font description.
  if (chosen) snprintf(ProgOpts.BrWinFont, sizeof ProgOpts.BrWinFont, "%s", term);
  if (term[0] && tryDesc(term)) return true;
  W.font = vio.font;
  W.ownFont = false;
  W.cellw = vio.cellw > 0 ? vio.cellw : 8;
  W.cellh = vio.cellh > 0 ? vio.cellh : 16;
  return W.font != nullptr;
}

bool Matches(const std::string& t, LONG at, const std::string& what, bool cs) {
  if (at < 0 || at + (LONG)what.size() > (LONG)t.size()) return false;
  // A quick rejection that holds in both modes, since bytes differing even without case cannot
  // match. It reads what[0], so callers pass a non-empty text; the unsigned char casts keep bytes
  // above 127 valid for tolower.
  if (tolower((unsigned char)t[(size_t)at]) != tolower((unsigned char)what[0])) return false;
  for (size_t k = 0; k < what.size(); k++) {
    unsigned char a = (unsigned char)t[(size_t)at + k], b = (unsigned char)what[k];
    if (cs ? a != b : tolower(a) != tolower(b)) return false;
  }
  return true;
}

MRESULT FindProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_INITDLG:
    // The same limit of 63 to which capture_Search cuts its text.
    os_SetDlgItemLimit(d, CW_FINDTEXT, 63);
    return 0;
  case WM_COMMAND: {
    ULONG id = (ULONG)mp1;
    if (id == CW_FINDPREV || id == CW_FINDNEXT) {
      capture_Search(os_QueryDlgItemText(d, CW_FINDTEXT), id == CW_FINDNEXT, os_QueryDlgItemCheck(d, CW_FINDCASE) != 0);
      return 0;
    }
    if (id == OS_DID_CANCEL || id == OS_DID_OK) {
      // Cleared before the dialog goes, so that Close does not destroy it a second time.
      W.find = nullptr;
      os_DestroyWindow(d);
    }
    return 0;
  }
  case WM_CLOSE:
    W.find = nullptr;
    os_DestroyWindow(d);
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}

void OpenFind() {
  // The dialog exists once: a repeated request brings the open one to the front, and a stale
  // handle leads to a new one.
  if (W.find && os_IsWindow(W.find)) {
    os_SetWindowPos(W.find, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE | OS_SWP_SHOW);
    return;
  }
  W.find = os_LoadDlg(W.frame ? W.frame : Main.hwndMainWin, CW_FINDDLG, FindProc, nullptr);
  if (W.find) os_ShowWindow(W.find, true);
}

} // namespace

void capture_ShowWindow() {
  if (W.frame) {
    os_SetWindowPos(W.frame, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE | OS_SWP_SHOW | OS_SWP_RESTORE);
    return;
  }
  if (!capture_HasData()) return;
  // The font comes before the window because the frame size is computed from its cells.
  if (!LoadFont()) return;
  W.frame = os_CreateWindow(nullptr, CW_FRAMEID, FrameProc, OS_WS_FRAME, os_GetText(10281));
  if (!W.frame) return;
  W.view = os_CreateWindow(W.frame, CW_VIEWID, ViewProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  W.bar = os_CreateScrollBar(W.frame, CW_BARID, true, W.frame);
  W.cols = std::max<LONG>(20, Opts.WinWidth > 0 ? Opts.WinWidth : 80);
  W.rows = std::max<LONG>(5, Opts.WinHeight > 0 ? Opts.WinHeight : 24);
  LONG bw = os_QuerySysValue(SV_CXVSCROLL);
  if (bw <= 0) bw = 16;
  LONG fx = W.cols * W.cellw + bw, fy = W.rows * W.cellh;
  os_FrameSizeFromClient(W.frame, &fx, &fy);
  OS_SWP swp{};
  W.placing = true;
  // a stored place too small for 20 x 5 cells (or damaged) gives way to the default
  if (os_IniReadWindowPos("Tev-A-Tel ", "BrowseWinPos", &swp) && swp.cx >= 20 * W.cellw && swp.cy >= 5 * W.cellh)
    os_SetWindowPos(W.frame, nullptr, swp.x, swp.y, swp.cx, swp.cy, OS_SWP_MOVE | OS_SWP_SIZE);
  else
    os_SetWindowPos(W.frame, nullptr, 40, 40, fx, fy, OS_SWP_MOVE | OS_SWP_SIZE);
  W.placing = false;
  W.markFrom = W.markTo = W.anchor = W.lastFound = -1;
  Layout();
  W.first = MaxFirst();
  os_ShowWindow(W.frame, true);
  // Called once more with placing off, so that the frame is now trimmed to whole cells.
  Resized();
  // Resized keeps the top line, not the end, and may have changed the number of rows, so the
  // window is moved to the newest text again.
  W.first = MaxFirst();
  Paint();
  os_SetFocus(W.view);
}

void capture_CloseWindow() { Close(); }
HWND capture_Window() { return W.frame; }
HWND capture_FindDialog() { return W.find; }

LONG capture_ViewStart() { return W.first < (LONG)W.lines.size() ? W.lines[(size_t)W.first] : 0; }

bool capture_QueryMark(LONG* from, LONG* to) {
  if (W.markFrom < 0 || W.markTo <= W.markFrom) return false;
  if (from) *from = W.markFrom;
  if (to) *to = W.markTo;
  return true;
}

bool capture_Search(const char* text, bool next, bool caseSensitive) {
  std::string what = text ? std::string(text).substr(0, 63) : std::string();
  if (what.empty()) return false;
  // Without a window there is no width to wrap to, so only the text is fetched.
  if (W.frame) Layout();
  else W.text = capture_Text();
  const std::string& t = W.text;
  LONG n = (LONG)t.size(), found = -1;
  if (next) {
    LONG from = W.lastFound >= 0 ? W.lastFound : (W.markFrom >= 0 ? W.markFrom : 0);
    // Starting one byte on keeps the search from finding the current match again, yet still finds
    // overlapping ones: "aa" in "aaa" is found at 0, then at 1.
    if (W.markFrom >= 0 && from == W.markFrom) from++;
    for (LONG i = std::max<LONG>(0, from); i < n && found < 0; i++)
      if (Matches(t, i, what, caseSensitive)) found = i;
  } else {
    // Searching back starts just before the marking, else at the end of the last line shown, else
    // at the end of the text. There is no wrap-around: a marking at 0 gives -1 and the loop does
    // not run.
    LONG from = W.markFrom >= 0 ? W.markFrom - 1 : (W.frame ? LineEnd(std::min<LONG>(W.first + W.rows, (LONG)W.lines.size()) - 1) : n);
    for (LONG i = std::min<LONG>(from, n - 1); i >= 0 && found < 0; i--)
      if (Matches(t, i, what, caseSensitive)) found = i;
  }
  // A failed search leaves marking and lastFound as they were.
  if (found < 0) {
    msc_Beep(880, 200, 2, 200);
    return false;
  }
  W.lastFound = found;
  W.markFrom = found;
  W.markTo = found + (LONG)what.size();
  if (W.frame) {
    LONG line = LineOf(found);
    // The view moves only when the match is out of sight; its line then becomes the top one,
    // unless it is too near the end.
    if (line < W.first || line >= W.first + W.rows) W.first = std::min(line, MaxFirst());
    Paint();
  }
  return true;
}

void capture_NotifyNewData() {
  if (W.frame) os_PostMsg(W.frame, CW_MSG_NEWDATA, 0, 0);
}
void capture_NotifyMovedBack(LONG bytes) {
  // The byte count travels in mp1, by which FrameProc shifts its offsets.
  if (W.frame) os_PostMsg(W.frame, CW_MSG_MOVED, (MPARAM)bytes, 0);
}
void capture_NotifyRefresh() {
  if (W.frame) os_PostMsg(W.frame, CW_MSG_REFRESH, 0, 0);
}
