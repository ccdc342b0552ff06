// Teletype write: text at the cursor with BS, TAB, LF and CR, wrapping and scrolling.
#include "display/vio.h"
#include "display/vio_int.h"

#include "core/tevmain.h"

#include <cstring>

// Writes text into the screen cells at the cursor. vio_conputs splits its input into runs of
// ordinary bytes, which it stores and paints at most one row at a time, and single control bytes,
// which move the cursor or scroll. Both kinds work on the shared vio state, under the lock
// vio_conputs takes.
static bool vio_IsTtyControl(unsigned char c) { return c == 8 || c == 9 || c == 10 || c == 13; }

static void vio_ScrollAll() { vio_ScrollRegion(0, 0, vio.scrwidth - 1, vio.scrheight - 1, 1, 8); }

static void vio_LineFeed() {
  if (vio.cury + 1 < vio.scrheight) vio.cury++;
  else vio_ScrollAll();
}

static void vio_TtyControl(unsigned char c) {
  LONG w = vio.scrwidth;
  switch (c) {
  case 8:
    if (vio.curx > 0) vio.curx--;
    else if (vio.cury > 0) {
      vio.cury--;
      vio.curx = w - 1;
    }
    break;
  case 9: {
    // The next multiple of 8: column 5 goes to 8, column 8 to 16. At width 80, column 72 would
    // reach 80, so the cursor goes to column 0 after a line feed.
    LONG x = (vio.curx / 8 + 1) * 8;
    if (x > w - 1) {
      vio.curx = 0;
      vio_LineFeed();
    } else {
      vio.curx = x;
    }
    break;
  }
  case 10: vio_LineFeed(); break;
  case 13: vio.curx = 0; break;
  }
}

void vio_conputs(const char* text, LONG length) {
  if (!text) return;
  size_t len = length < 0 ? std::strlen(text) : (size_t)length;
  if (len > 65535) {
    const char* msg = os_GetText(9520);
    os_MessageBox(Main.hwndMainWin, *msg ? msg : "Internal error: conputs too long", OS_MB_ERROR);
    os_Beep(440, 200);
  }
  VIOLOCK l;
  if (!vio.screen) return;
  vio_RemoveCursor();
  const unsigned char* t = (const unsigned char*)text;
  size_t i = 0;
  while (i < len) {
    if (vio.curx >= vio.scrwidth) { // never left there, but a run must have room to advance
      vio.curx = 0;
      vio_LineFeed();
    }
    size_t start = i;
    LONG room = vio.scrwidth - vio.curx;
    while (i < len && !vio_IsTtyControl(t[i]) && (LONG)(i - start) < room) i++;
    LONG run = (LONG)(i - start);
    if (run > 0) {
      // Must be computed before vio_MemToScreen gets the cursor to update.
      LONG base = vio.cury * vio.scrwidth + vio.curx;
      bool fields = false;
      // The |= stores each cell even after fields has become true; a short-circuiting || would
      // skip the rest.
      for (LONG k = 0; k < run; k++) fields |= vio_PutCell(base + k, t[start + k], vio.attr);
      if (fields) vio_PropagateFields(true);
      bool atEdge = run == room;
      LONG wraps = vio_MemToScreen(vio.hwnd, &vio.curx, &vio.cury, run, VIO_PAINT_ALL);
      if (atEdge && wraps > 0) vio_ScrollAll();
    }
    if (i < len && vio_IsTtyControl(t[i])) vio_TtyControl(t[i++]);
  }
  vio_DrawCursor();
}
