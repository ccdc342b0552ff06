// The main window's layout: toolbar, user buttons, terminal (with its scroll bar), chat line and
// status bar from top to bottom. The terminal shows whole cells, so a normal frame is fitted to
// the size the emulation will use; a maximised frame centres the terminal and paints margins.
#include "core/layout.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "include/tev/opts.h"

namespace {
struct LAYOUT {
  bool sizing = false;       // a re-layout runs: further requests are ignored
  ULONG border = 0;          // border colour of the client area
  LAYOUTAREAS areas{};       // the last computed areas
};
LAYOUT Lay;

LONG HeightOf(HWND w) {
  if (!w || !os_IsVisible(w)) return 0;
  OS_SWP s{};
  return os_QueryWinPos(w, &s) ? s.cy : 0;
}

LONG ScrollWidth() { return Main.hwndScroll && os_IsVisible(Main.hwndScroll) ? os_QuerySysValue(SV_CXVSCROLL) : 0; }

void ReadBars(LAYOUTAREAS* a) {
  a->toolbar = HeightOf(Main.hwndToolbar);
  a->userbar = HeightOf(Main.hwndUserbar);
  a->chat = HeightOf(Main.hwndChat);
  a->status = HeightOf(Main.hwndStatus);
  a->scroll = ScrollWidth();
}
} // namespace

void QueryMaxClientSize(LONG* cx, LONG* cy) {
  LONG scx = os_QuerySysValue(SV_CXSCREEN), scy = os_QuerySysValue(SV_CYSCREEN);
  LONG border = os_QuerySysValue(SV_CXBORDER);
  LONG fx = 100, fy = 100;
  os_FrameSizeFromClient(Main.hwndMainWin, &fx, &fy); // the frame's overhead for 100 x 100
  *cx = scx + 2 * border - (fx - 100);
  *cy = scy + 2 * border - (fy - 100);
}

void CalcClientAreas(LONG* cx, LONG* cy, LAYOUTAREAS* a, int serious) {
  ReadBars(a);
  LONG bars = a->toolbar + a->userbar + a->chat + a->status;
  LONG w = *cx - a->scroll - 2, h = *cy - bars - 2;
  LONG mx, my;
  QueryMaxClientSize(&mx, &my);
  mx -= a->scroll + 2;
  my -= bars + 2;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  os_LogStdErr("before OfferWindow(%d, %d, %d, %d, serious= %d);\n", w, h, mx, my, serious);
  OfferWindow(&w, &h, mx, my, serious);
  os_LogStdErr("after OfferWindow(%d, %d, %d, %d, serious= %d);\n", w, h, mx, my, serious);
  *cx = w + a->scroll + 2;
  *cy = h + bars + 2;
  a->term = {0, a->status + a->chat, w, h};
}

void CalcMaximisedAreas(LONG cx, LONG cy, LAYOUTAREAS* a, int serious) {
  ReadBars(a);
  LONG bars = a->toolbar + a->userbar + a->chat + a->status;
  LONG w = cx - a->scroll - 2, h = cy - bars - 2;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  LONG ow = w, oh = h;
  OfferWindow(&w, &h, ow, oh, serious);
  LONG x = (cx - a->scroll - w) / 2;
  LONG y = (cy - bars - h) / 2 + a->chat + a->status;
  a->term = {x, y, w, h};
  bool thin = (cx - w - a->scroll) < 5 && (cy - bars - h) < 5;
  Lay.border = os_QuerySysColor((thin || Opts.MaxBorderInBgColor) ? SYSCLR_WINDOW : SYSCLR_DIALOGFACE);
}

void DoSizing(LONG cx, LONG cy) {
  if (Main.startingUp || Main.shuttingDown || Lay.sizing || !Main.hwndMainWin) return;
  os_LogStdErr("DoSizing In %d %d\n", cx, cy);
  Lay.sizing = true;
  OS_SWP frame{};
  os_QueryWinPos(Main.hwndMainWin, &frame);
  bool maxed = (frame.flags & OS_SWP_MAXIMIZE) != 0;
  LAYOUTAREAS a{};
  if (!maxed) {
    Lay.border = os_QuerySysColor(SYSCLR_DIALOGFACE);
    LONG ncx = cx, ncy = cy;
    CalcClientAreas(&ncx, &ncy, &a, 1);
    if (ncx != cx || ncy != cy) {
      LONG fx = ncx, fy = ncy;
      os_FrameSizeFromClient(Main.hwndMainWin, &fx, &fy);
      LONG top = frame.y + frame.cy; // y counts from the bottom: keep the top edge
      os_LogStdErr("DoSizing new frame rect= [%d, %d, %d, %d]\n", frame.x, top - fy, fx, fy);
      os_SetWindowPos(Main.hwndMainWin, nullptr, frame.x, top - fy, fx, fy, OS_SWP_MOVE | OS_SWP_SIZE);
      LONG gotx = 0, goty = 0;
      os_QueryClientSize(Main.hwndClient, &gotx, &goty);
      if (goty && goty != ncy) { // the menu bar wrapped, say: correct the height once more
        LONG d = ncy - goty;
        os_LogStdErr("DoSizing client y-delta= %d\n", d);
        os_SetWindowPos(Main.hwndMainWin, nullptr, frame.x, top - fy - d, fx, fy + d, OS_SWP_MOVE | OS_SWP_SIZE);
      }
    }
    cx = ncx;
    cy = ncy;
  } else {
    CalcMaximisedAreas(cx, cy, &a, 1);
  }
  // Children, in the client's bottom-up coordinates.
  LONG raise = maxed ? 2 : 0;
  if (Main.hwndStatus) os_SetWindowPos(Main.hwndStatus, nullptr, 0, raise, cx, a.status, OS_SWP_MOVE | OS_SWP_SIZE);
  if (Main.hwndChat) os_SetWindowPos(Main.hwndChat, nullptr, 0, a.status, cx, a.chat, OS_SWP_MOVE | OS_SWP_SIZE);
  LONG tx = a.term.x + 1, ty = a.term.y + 1;
  if (Main.hwndScroll)
    os_SetWindowPos(Main.hwndScroll, nullptr, tx + a.term.cx, ty, a.scroll, a.term.cy, OS_SWP_MOVE | OS_SWP_SIZE);
  if (Main.hwndTerm) os_SetWindowPos(Main.hwndTerm, nullptr, tx, ty, a.term.cx, a.term.cy, OS_SWP_MOVE | OS_SWP_SIZE);
  if (Main.hwndScrollback)
    os_SetWindowPos(Main.hwndScrollback, nullptr, tx, ty, a.term.cx, a.term.cy, OS_SWP_MOVE | OS_SWP_SIZE);
  if (Main.hwndUserbar)
    os_SetWindowPos(Main.hwndUserbar, nullptr, 0, cy - a.toolbar - a.userbar, cx, a.userbar, OS_SWP_MOVE | OS_SWP_SIZE);
  if (Main.hwndToolbar) os_SetWindowPos(Main.hwndToolbar, nullptr, 0, cy - a.toolbar, cx, a.toolbar, OS_SWP_MOVE | OS_SWP_SIZE);
  Lay.areas = a;
  layout_PaintClient(cx, cy);
  Lay.sizing = false;
  os_LogStdErr("DoSizing Out\n");
}

// The client background: the border colour, a line under the toolbar and above the status
// bar, and a frame line around the terminal with the normal border colour.
void layout_PaintClient(LONG cx, LONG cy) {
  HWND c = Main.hwndClient;
  if (!c) return;
  os_SurfaceResize(c, cx, cy);
  os_SurfaceFill(c, 0, 0, cx, cy, Lay.border);
  const LAYOUTAREAS& a = Lay.areas;
  ULONG line = 0x808080;
  if (a.toolbar) os_SurfaceLine(c, 0, a.toolbar, cx, a.toolbar, line);
  if (a.status) os_SurfaceLine(c, 0, cy - a.status - 1, cx, cy - a.status - 1, line);
  if (Lay.border == os_QuerySysColor(SYSCLR_DIALOGFACE)) {
    // top-left origin on the surface
    LONG x = a.term.x, w = a.term.cx + a.scroll + 2, h = a.term.cy + 2;
    LONG y = cy - (a.term.y + h);
    os_SurfaceLine(c, x, y, x + w - 1, y, line);
    os_SurfaceLine(c, x, y + h - 1, x + w - 1, y + h - 1, line);
    os_SurfaceLine(c, x, y, x, y + h - 1, line);
    os_SurfaceLine(c, x + w - 1, y, x + w - 1, y + h - 1, line);
  }
  os_SurfaceUpdate(c, 0, 0, cx, cy);
}

void term_Relayout(LONG cx, LONG cy) {
  if (!cx && !cy) os_QueryClientSize(Main.hwndClient, &cx, &cy);
  DoSizing(cx, cy);
}

const LAYOUTAREAS* layout_Areas() { return &Lay.areas; }

void msc_RestoreMainWindow() {
  HWND f = Main.hwndMainWin;
  if (!f) return;
  OS_SWP s{};
  if (os_QueryWinPos(f, &s) && (s.flags & OS_SWP_MINIMIZE)) os_SetWindowPos(f, nullptr, 0, 0, 0, 0, OS_SWP_RESTORE);
  if (!os_IsVisible(f)) os_ShowWindow(f, true);
  os_SetWindowPos(f, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE);
  msc_SetTitleBar(nullptr);
}
