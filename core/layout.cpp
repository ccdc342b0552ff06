// The main window's layout: toolbar, user buttons, terminal (with its scroll bar), typing bar and
// status bar from top to bottom. The terminal shows whole cells, so a normal frame is fitted to
// the size the emulation will use; a maximised frame centres the terminal and paints margins.
// Child places are given bottom-up, as the platform counts y.
#include "core/layout.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "tev/opts.h"
#include "shell/userbar.h"

namespace {
struct LAYOUT {
  bool sizing = false;  // a re-layout runs: further requests are ignored
  bool maximised = false;
  LAYOUTAREAS areas{0, 0, 0, 0, 0, {0, 0, 0, 0}, SYSCLR_DIALOGFACE};
};
LAYOUT Lay;

const ULONG kLine = 0x808080; // separating lines and the terminal's frame line
const LONG kTightMargin = 5;  // a maximised layout with less margin drops the frame line
const LONG kRaise = 2;        // the status bar's distance from a maximised client's bottom

LONG HeightOf(HWND w) {
  if (!w || !os_IsVisible(w)) return 0;
  OS_SWP s{};
  return os_QueryWinPos(w, &s) ? s.cy : 0;
}

// The bars' heights; the user buttons' as they wrap at the client's width (their window may
// still have the height of an earlier width).
void ReadBars(LAYOUTAREAS* a, LONG width) {
  a->toolbar = HeightOf(Main.hwndToolbar);
  a->userbar = HeightOf(Main.hwndUserbar);
  if (a->userbar > 0) {
    LONG need = ub_NeededHeight(width);
    if (need > 0) a->userbar = need;
  }
  a->chat = HeightOf(Main.hwndChat);
  a->status = HeightOf(Main.hwndStatus);
  a->scroll = Main.hwndScroll && os_IsVisible(Main.hwndScroll) ? os_QuerySysValue(SV_CXVSCROLL) : 0;
  a->border = SYSCLR_DIALOGFACE;
}

LONG Bars(const LAYOUTAREAS* a) { return a->toolbar + a->userbar + a->chat + a->status; }

void Offer(LONG* w, LONG* h, LONG mx, LONG my, int serious) {
  // The emulation needs something to fit; a client smaller than the bars offers one pixel.
  if (*w < 1) *w = 1;
  if (*h < 1) *h = 1;
  if (mx < *w) mx = *w;
  if (my < *h) my = *h;
  os_LogStdErr("before OfferWindow(%d, %d, %d, %d, serious= %d);\n", (int)*w, (int)*h, (int)mx, (int)my, serious);
  OfferWindow(w, h, mx, my, serious);
  os_LogStdErr("after OfferWindow(%d, %d, %d, %d, serious= %d);\n", (int)*w, (int)*h, (int)mx, (int)my, serious);
  if (*w < 1) *w = 1;
  if (*h < 1) *h = 1;
}

void Place(HWND w, LONG x, LONG y, LONG cx, LONG cy) {
  if (w && cx > 0 && cy > 0) os_SetWindowPos(w, nullptr, x, y, cx, cy, OS_SWP_MOVE | OS_SWP_SIZE);
}

// Children at their places in a client of cx by cy. Hidden bars keep their own size.
void PlaceChildren(LONG cx, LONG cy, const LAYOUTAREAS& a, bool maximised) {
  LONG raise = maximised ? kRaise : 0;
  if (a.status) Place(Main.hwndStatus, 0, raise, cx, a.status);
  if (a.chat) Place(Main.hwndChat, 0, raise + a.status, cx, a.chat);
  LONG tx = a.term.x + 1, ty = a.term.y + 1; // inside the frame line
  if (a.scroll) Place(Main.hwndScroll, tx + a.term.cx, ty, a.scroll, a.term.cy);
  Place(Main.hwndTerm, tx, ty, a.term.cx, a.term.cy);
  Place(Main.hwndScrollback, tx, ty, a.term.cx, a.term.cy);
  if (a.userbar) Place(Main.hwndUserbar, 0, cy - a.toolbar - a.userbar, cx, a.userbar);
  if (a.toolbar) Place(Main.hwndToolbar, 0, cy - a.toolbar, cx, a.toolbar);
}
} // namespace

void QueryMaxClientSize(LONG* cx, LONG* cy) {
  LONG scx = os_QuerySysValue(SV_CXSCREEN), scy = os_QuerySysValue(SV_CYSCREEN);
  LONG border = os_QuerySysValue(SV_CXBORDER);
  // The overhead is taken at the desktop's width: a menu bar wraps less the wider it is.
  LONG fx = scx, fy = scy;
  if (Main.hwndMainWin) os_FrameSizeFromClient(Main.hwndMainWin, &fx, &fy);
  *cx = scx + 2 * border - (fx - scx);
  *cy = scy + 2 * border - (fy - scy);
}

void CalcClientAreas(LONG* cx, LONG* cy, LAYOUTAREAS* a, int serious) {
  ReadBars(a, *cx);
  LONG bars = Bars(a);
  LONG w = *cx - a->scroll - 2, h = *cy - bars - 2;
  LONG mx, my;
  QueryMaxClientSize(&mx, &my);
  mx -= a->scroll + 2;
  my -= bars + 2;
  Offer(&w, &h, mx, my, serious);
  LONG ncx = w + a->scroll + 2, ncy = h + bars + 2;
  // The user buttons may wrap into another number of rows at the new width.
  if (a->userbar > 0) {
    LONG need = ub_NeededHeight(ncx);
    if (need > 0 && need != a->userbar) {
      ncy += need - a->userbar;
      a->userbar = need;
    }
  }
  *cx = ncx;
  *cy = ncy;
  a->term = {0, a->status + a->chat, w, h};
}

void CalcMaximisedAreas(LONG cx, LONG cy, LAYOUTAREAS* a, int serious) {
  ReadBars(a, cx);
  LONG bars = Bars(a);
  // The status bar stands 2 pixels above the bottom edge: the terminal must not reach there.
  LONG space = cy - kRaise - bars;
  LONG w = cx - a->scroll - 2, h = space - 2;
  Offer(&w, &h, w, h, serious);
  // The terminal's box (frame line included) in the middle of the space between the bars.
  LONG x = (cx - a->scroll - 2 - w) / 2;
  LONG y = (space - 2 - h) / 2 + kRaise + a->chat + a->status;
  a->term = {x, y, w, h};
  bool tight = cx - a->scroll - w < kTightMargin && space - h < kTightMargin;
  a->border = (tight || Opts.MaxBorderInBgColor) ? SYSCLR_WINDOW : SYSCLR_DIALOGFACE;
}

void DoSizing(LONG cx, LONG cy) {
  if (Main.startingUp || Main.shuttingDown || !Main.hwndMainWin || !Main.hwndClient) return;
  if (Lay.sizing) {
    os_LogStdErr("DoSizing %d %d ignored: a re-layout runs\n", (int)cx, (int)cy);
    return;
  }
  Lay.sizing = true;
  os_LogStdErr("DoSizing In %d %d\n", (int)cx, (int)cy);
  OS_SWP frame{};
  os_QueryWinPos(Main.hwndMainWin, &frame);
  bool maximised = (frame.flags & OS_SWP_MAXIMIZE) != 0;
  LAYOUTAREAS a{};
  if (!maximised) {
    LONG ncx = cx, ncy = cy;
    CalcClientAreas(&ncx, &ncy, &a, 1);
    LONG gotx = 0, goty = 0;
    os_QueryClientSize(Main.hwndClient, &gotx, &goty);
    if (ncx != gotx || ncy != goty) {
      LONG fx = ncx, fy = ncy;
      os_FrameSizeFromClient(Main.hwndMainWin, &fx, &fy);
      LONG top = frame.y + frame.cy; // y counts from the bottom: this edge stays
      os_LogStdErr("DoSizing new frame rect= [%d, %d, %d, %d]\n", (int)frame.x, (int)(top - fy), (int)fx, (int)fy);
      os_SetWindowPos(Main.hwndMainWin, nullptr, frame.x, top - fy, fx, fy, OS_SWP_MOVE | OS_SWP_SIZE);
      os_QueryClientSize(Main.hwndClient, &gotx, &goty);
      if (goty > 0 && goty != ncy) { // the menu bar wrapped, say: once more by the difference
        LONG d = ncy - goty;
        os_LogStdErr("DoSizing client y-delta= %d\n", (int)d);
        os_SetWindowPos(Main.hwndMainWin, nullptr, frame.x, top - fy - d, fx, fy + d, OS_SWP_MOVE | OS_SWP_SIZE);
        os_QueryClientSize(Main.hwndClient, &gotx, &goty);
      }
    }
    // Children go by the client as it now is: a frame the desktop would not fit keeps them
    // inside it, the toolbar at its top.
    cx = gotx > 0 ? gotx : ncx;
    cy = goty > 0 ? goty : ncy;
  } else {
    CalcMaximisedAreas(cx, cy, &a, 1);
  }
  PlaceChildren(cx, cy, a, maximised);
  Lay.areas = a;
  Lay.maximised = maximised;
  layout_PaintClient(cx, cy);
  Lay.sizing = false;
  os_LogStdErr("DoSizing Out\n");
}

// The client background: the border colour, a line under the toolbar and one above the status
// bar, and with the normal border colour a frame line around the terminal and its scroll bar.
void layout_PaintClient(LONG cx, LONG cy) {
  HWND c = Main.hwndClient;
  if (!c || cx <= 0 || cy <= 0) return;
  const LAYOUTAREAS& a = Lay.areas;
  os_SurfaceResize(c, cx, cy);
  os_SurfaceFill(c, 0, 0, cx, cy, os_QuerySysColor(a.border));
  if (a.toolbar) os_SurfaceLine(c, 0, a.toolbar, cx - 1, a.toolbar, kLine);
  if (a.status) {
    LONG y = cy - (Lay.maximised ? kRaise : 0) - a.status - 1; // surface y counts from the top
    os_SurfaceLine(c, 0, y, cx - 1, y, kLine);
  }
  if (a.border == SYSCLR_DIALOGFACE) {
    LONG w = a.term.cx + a.scroll + 2, h = a.term.cy + 2;
    LONG x = a.term.x, y = cy - (a.term.y + h);
    os_SurfaceLine(c, x, y, x + w - 1, y, kLine);
    os_SurfaceLine(c, x, y + h - 1, x + w - 1, y + h - 1, kLine);
    os_SurfaceLine(c, x, y, x, y + h - 1, kLine);
    os_SurfaceLine(c, x + w - 1, y, x + w - 1, y + h - 1, kLine);
  }
  os_SurfaceUpdate(c, 0, 0, cx, cy);
}

void term_Relayout(LONG cx, LONG cy) {
  if (!cx && !cy && Main.hwndClient) os_QueryClientSize(Main.hwndClient, &cx, &cy);
  if (cx <= 0 || cy <= 0) return;
  DoSizing(cx, cy);
}

void main_Relayout() {
  if (Lay.sizing || !Main.hwndClient) return;
  os_PostMsg(Main.hwndClient, MSG_RELAYOUT, 0, 0);
}

const LAYOUTAREAS* layout_Areas() { return &Lay.areas; }
bool layout_Sizing() { return Lay.sizing; }

void msc_RestoreMainWindow() {
  HWND f = Main.hwndMainWin;
  if (!f) return;
  OS_SWP s{};
  if (os_QueryWinPos(f, &s) && (s.flags & OS_SWP_MINIMIZE)) {
    // A window minimised from maximised comes back maximised.
    ULONG how = (s.flags & OS_SWP_MAXIMIZE) ? OS_SWP_MAXIMIZE : OS_SWP_RESTORE;
    os_SetWindowPos(f, nullptr, 0, 0, 0, 0, how);
  }
  if (!os_IsVisible(f)) os_ShowWindow(f, true);
  os_SetWindowPos(f, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE);
  msc_SetTitleBar(nullptr);
}
