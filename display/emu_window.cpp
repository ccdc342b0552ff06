// Emulation host, window side: size negotiation against the font, size changes asked for by
// the emulation, the terminal window procedure and mouse marking.
#include <algorithm>
#include <strings.h>
#include <cmath>
#include <cstring>

#include "core/tevmain.h"
#include "display/emu_int.h"
#include "display/vio.h"
#include "display/winclip.h"
#include "shell/fontcat.h"
#include "tev/opts.h"

// ---- size -------------------------------------------------------------------------------

static void ParseFont(const char* desc, std::string& face, LONG& w, LONG& h) {
  // Two blanks end the face name, so single blanks may occur in it: "Courier New  8 X 16" gives
  // "Courier New", 8 and 16. If the numbers cannot be read, the size stays 8 by 12.
  const char* p = std::strstr(desc, "  ");
  w = 8;
  h = 12;
  if (!p) {
    face = "<UNKNOWN>";
    return;
  }
  face.assign(desc, (size_t)(p - desc));
  int a = 0, b = 0;
  if (std::sscanf(p, " %d X %d", &a, &b) == 2) {
    w = a;
    h = b;
  }
}

// Takes a window size in pixels and replaces it with the one the terminal will really fill.
// Dynamic 1 keeps columns and rows and looks for a font, 2 keeps the font and changes columns and
// rows, and other values keep both. With apply 0 the font and the window size in Opts stay as they
// are, though Opts.Dynamic may still be cleared below.
void OfferWindow(LONG* width, LONG* height, LONG maxWidth, LONG maxHeight, int apply) {
  if (!width || !height) return;
  LONG cols = Opts.WinWidth, rows = Opts.WinHeight;
  if (em.cur) {
    // The emulation works on copies, which count only if it returns nonzero; otherwise the offer
    // is worked out here from the original values.
    int w = *width, h = *height;
    if (em.cur->emu_OfferWindow(&w, &h, maxWidth, maxHeight, apply)) {
      *width = w;
      *height = h;
      return;
    }
  }
  char font[256] = "";
  vio_QueryFont(font);
  std::string face;
  LONG fw, fh;
  ParseFont(font, face, fw, fh);
  LONG cellx = 0, celly = 0;
  vio_QueryCellSize(&cellx, &celly);
  os_LogStdErr("OfferWindow In *pnewx= %d, *pnewy= %d\n", (int)*width, (int)*height);
  os_AssertMsg(cellx > 0, "cellx>0", __FILE__, __LINE__, 0);
  os_AssertMsg(celly > 0, "celly>0", __FILE__, __LINE__, 0);
  // Should execution go on after a failed assertion, these values keep the divisions below from
  // dividing by zero.
  if (cellx <= 0) cellx = 8;
  if (celly <= 0) celly = 16;
  if (Opts.Dynamic == 1) {
    const OT_FONTENTRY* list = nullptr;
    LONG n = em_QueryFonts(&list);
    int best = -1;
    // The first pass takes only fonts of the current face that fit the maximum; the second, run if
    // none did, takes the nearest of all. For 80 by 25 in a 700 by 420 window, 8 by 16 gives 640
    // by 400 at distance 63, and 9 by 16 gives 720 by 400 at distance 28 and wins.
    for (int pass = 0; pass < 2 && best < 0; pass++) {
      long bestDist = -1;
      for (LONG i = 0; i < n; i++) {
        const OT_FONTENTRY& f = list[i];
        LONG sw = f.cellw * cols, sh = f.cellh * rows;
        if (pass == 0 && (strcasecmp(f.face, face.c_str()) != 0 || sw > maxWidth || sh > maxHeight)) continue;
        double dx = (double)(sw - *width), dy = (double)(sh - *height);
        long d = (long)std::sqrt(dx * dx + dy * dy);
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          best = (int)i;
        }
      }
    }
    if (best >= 0) {
      const OT_FONTENTRY& f = list[best];
      os_LogStdErr("OfferWindow best fontsize= %d, %d\n", (int)f.cellw, (int)f.cellh);
      // Can be true only after the second pass, since the first skips fonts that are too large.
      if (f.cellw * cols > maxWidth || f.cellh * rows > maxHeight) Opts.Dynamic = 0;
      cellx = f.cellw;
      celly = f.cellh;
      face = f.face;
      if (apply) {
        char desc[OPTS_FONTLEN];
        std::snprintf(desc, sizeof desc, "%s  %d X %d", f.face, (int)f.cellw, (int)f.cellh);
        vio_SetFont(desc);
      }
    }
  } else if (Opts.Dynamic == 2) {
    // Part cells are cut off: 700 pixels at 8 a cell give 87 columns, and 696 is returned. The
    // minimum can return more than was offered: 200 pixels give 30 columns, so 240.
    cols = std::max<LONG>(*width / cellx, 30);
    rows = std::max<LONG>(*height / celly, 5);
    if (apply) vio_SetWinSize(cols, rows);
  }
  if (apply) {
    Opts.WinWidth = cols;
    Opts.WinHeight = rows;
    std::snprintf(Opts.WinFont, sizeof Opts.WinFont, "%s  %d X %d", face.c_str(), (int)cellx, (int)celly);
    em_SetFont(Opts.WinFont);
    main_Relayout();
  }
  *width = cols * cellx;
  *height = rows * celly;
  os_LogStdErr("OfferWindow Out *pnewx= %d, *pnewy= %d\n", (int)*width, (int)*height);
}

// A -1 leaves that dimension unchanged; both -1 forget the remembered window and any held change.
// Inside a batch only Opts and the drawing size change, and the window waits for em_EndBatchSize.
void em_TrackSize(int columns, int rows) {
  if (columns == -1 && rows == -1) {
    std::memset(&em.track, 0, sizeof em.track);
    em.trackLastWidth = -1;
    em.sizeHeld = false;
    return;
  }
  if (em.batchDepth > 0) {
    // Only the first change of a batch saves the size, so heldWidth and heldHeight stay those from
    // before the batch.
    if (!em.sizeHeld) {
      em.sizeHeld = true;
      em.heldWidth = Opts.WinWidth;
      em.heldHeight = Opts.WinHeight;
    }
    em.heldCols = columns;
    em.heldRows = rows;
    if (columns != -1) Opts.WinWidth = columns;
    if (rows != -1) Opts.WinHeight = rows;
    vio_SetWinSize(Opts.WinWidth, Opts.WinHeight); // the rest of the batch draws at this size
    return;
  }
  OS_SWP now{};
  if (Main.hwndMainWin) os_QueryWinPos(Main.hwndMainWin, &now);
  LONG before = Opts.WinWidth;
  if (columns != -1) Opts.WinWidth = columns;
  if (rows != -1) Opts.WinHeight = rows;
  // Going back to the previous width restores the remembered window instead of fitting anew. From
  // 80 to 132 columns, the 80-column window is saved in em.track; asking for 80 again puts it back
  // at its old place and size.
  if (columns == em.trackLastWidth && Opts.Dynamic == 1) {
    em_SetWinSize(Opts.WinWidth, Opts.WinHeight, 0);
    if (Main.hwndMainWin) {
      if (now.flags & OS_SWP_MAXIMIZE) {
        main_Relayout();
      } else if (em.track.cx > 0) {
        os_SetWindowPos(Main.hwndMainWin, nullptr, em.track.x, em.track.y, em.track.cx, em.track.cy,
                        OS_SWP_SIZE | OS_SWP_MOVE);
      }
    }
  } else {
    msc_TrackChanges();
  }
  // Stored last because the restore above still needs the old em.track; now was read before
  // anything changed the window.
  em.track = now;
  em.trackLastWidth = before;
}

// batchDepth must already be 0 here, or em_TrackSize would hold the change again.
void em_EndBatchSize() {
  if (!em.sizeHeld) return;
  em.sizeHeld = false;
  LONG w = Opts.WinWidth, h = Opts.WinHeight;
  // The old size goes back first because em_TrackSize remembers the width it finds in Opts as the
  // previous one.
  Opts.WinWidth = em.heldWidth;
  Opts.WinHeight = em.heldHeight;
  if (w == em.heldWidth && h == em.heldHeight) return; // back where the batch began
  em_TrackSize(em.heldCols, em.heldRows);
}

// ---- marking ----------------------------------------------------------------------------

static LONG Cell(LONG x, LONG y) {
  LONG cw = 8, ch = 16;
  em_QueryCellSize(&cw, &ch);
  if (cw <= 0) cw = 8;
  if (ch <= 0) ch = 16;
  // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow.
  LONG col = std::clamp<LONG>(x / cw, 0, std::max<LONG>(Opts.WinWidth - 1, 0));
  LONG row = std::clamp<LONG>(y / ch, 0, std::max<LONG>(Opts.WinHeight - 1, 0));
  // At 8 by 16, the point 100, 40 is column 12 of row 2, so 2012. This coding needs fewer than
  // 1000 columns.
  return row * 1000 + col;
}

// Inverts the cells between from and to on the window (stream: reading order; block: the
// rectangle); inverting twice restores them.
void em_MarkInvert(LONG from, LONG to, int mode) {
  HWND w = Main.hwndTerm;
  if (!w) return;
  LONG cw = 8, ch = 16, cols = 80, rows = 24;
  em_QueryCellSize(&cw, &ch);
  vio_QuerySize(&cols, &rows);
  LONG a = std::min(from, to), b = std::max(from, to);
  if (mode == 2) {
    // The columns are ordered apart from the rows, since the upper corner may be the right one:
    // 2010 to 5003 covers columns 3 to 10 of rows 2 to 5.
    LONG c1 = std::min(from % 1000, to % 1000), c2 = std::max(from % 1000, to % 1000);
    for (LONG r = a / 1000; r <= b / 1000; r++) os_SurfaceInvert(w, c1 * cw, r * ch, (c2 - c1 + 1) * cw, ch);
  } else {
    for (LONG r = a / 1000; r <= b / 1000; r++) {
      LONG c1 = r == a / 1000 ? a % 1000 : 0, c2 = r == b / 1000 ? b % 1000 : cols - 1;
      // Callers step by one from a cell number, which can leave the row: 3000 - 1 is 2999, cut
      // here to the last column, and 2079 + 1 starts at column 80, which in an 80-column window
      // inverts nothing in row 2.
      c2 = std::min(c2, cols - 1);
      if (c2 >= c1) os_SurfaceInvert(w, c1 * cw, r * ch, (c2 - c1 + 1) * cw, ch);
    }
  }
  os_SurfaceUpdate(w, 0, 0, cols * cw, rows * ch);
}

static const char kWordStops[] = " ;,:?()!=+'\"[]{}";

// Copies the word around a cell to the clipboard. Characters such as / . - are not stops, so a
// path is taken whole; a click on a stop or beyond the text read does nothing.
static void SelectWord(LONG cell) {
  LONG cols = 80, rows = 24;
  em_QueryScreenSize(&cols, &rows);
  LONG row = cell / 1000, col = cell % 1000;
  std::vector<char> line((size_t)cols + 1, 0);
  LONG count = cols;
  LONG got = em_QueryString(line.data(), &count, 0, row, 850);
  if (got <= 0 || col >= got) return;
  auto stop = [&](LONG i) { return line[i] == 0 || std::strchr(kWordStops, line[i]) != nullptr; };
  if (stop(col)) return;
  LONG l = col, r = col;
  while (l > 0 && !stop(l - 1)) l--;
  while (r + 1 < got && !stop(r + 1)) r++;
  em_MarkInvert(row * 1000 + l, row * 1000 + r, 1);
  wc_PutToClip(1, row * 1000 + l, row * 1000 + r, cols, em_QueryString);
  os_Sleep(250); // let the inversion be seen
  vio_InvalidateAll(); // the marking's inversion goes
}

void _em_ClickMaster(ULONG msg, LONG x, LONG y, ULONG modifiers) {
  LONG cell = Cell(x, y);
  switch (msg) {
    case WM_BUTTON1DOWN:
      em.markMode = (modifiers & OS_KEY_ALT) ? 2 : 1;
      os_LogStdErr("_em_ClickMaster BUTTON1DOWN SetCapture\n");
      em.anchor = em.last = cell;
      // The anchor cell is inverted at once; the steps during a move count on that and leave it
      // out.
      em_MarkInvert(cell, cell, em.markMode);
      break;
    case WM_MOUSEMOVE:
      if (em.markMode == 0 || cell == em.last) break;
      os_LogStdErr("_em_ClickMaster MOUSEMOVE (mode!=0)\n");
      // With the anchor at 1010, moving from 1012 to 1015 inverts 1013 to 1015, and moving back
      // inverts the same cells again. Left of the anchor the ends shift by one: 1008 to 1005
      // inverts 1005 to 1007.
      if (em.markMode == 1 && ((em.last >= em.anchor) == (cell >= em.anchor))) {
        // same side of the anchor: toggle only the difference
        if (cell > em.last) em_MarkInvert(em.last + (em.last >= em.anchor ? 1 : 0), cell - (em.last >= em.anchor ? 0 : 1), 1);
        else em_MarkInvert(cell + (em.last >= em.anchor ? 1 : 0), em.last - (em.last >= em.anchor ? 0 : 1), 1);
        // the stream step over a row end also covers the cells beyond the last column
      } else {
        // In block mode or across the anchor, the old marking is inverted back as a whole and the
        // new one drawn.
        em_MarkInvert(em.anchor, em.last, em.markMode);
        em_MarkInvert(em.anchor, cell, em.markMode);
      }
      em.last = cell;
      break;
    case WM_BUTTON1UP: {
      if (em.markMode == 0) break;
      os_LogStdErr("_em_ClickMaster BUTTON1UP\n");
      int mode = em.markMode;
      em.markMode = 0;
      if (em.anchor == em.last) {
        ULONG now = os_RelTime();
        // Two clicks on one cell within 500 ms select the word, also where no double-click message
        // comes. Clearing lastClickCell makes a third click count as a first.
        if (em.lastClickCell == cell && now - em.lastClickTime < 500) {
          em.lastClickCell = -1;
          vio_InvalidateAll(); // the marking's inversion goes
          SelectWord(cell);
          break;
        }
        em.lastClickCell = cell;
        em.lastClickTime = now;
        LONG cols = 80, rows = 24;
        em_QueryScreenSize(&cols, &rows);
        wc_PutToClip(mode, cell, cell, cols, em_QueryString); // a click sends the character
      } else {
        LONG cols = 80, rows = 24;
        em_QueryScreenSize(&cols, &rows);
        wc_PutToClip(mode, em.anchor, em.last, cols, em_QueryString);
      }
      vio_InvalidateAll(); // the marking's inversion goes
      break;
    }
    case WM_BUTTON1DBLCLK:
      // With the mode at 0, the button-up that follows is ignored and cannot replace the word in
      // the clipboard with one character.
      em.markMode = 0;
      vio_InvalidateAll(); // the marking's inversion goes
      SelectWord(cell);
      break;
  }
}

MRESULT em_WindowProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_MOUSEMOVE: case WM_BUTTON1DOWN: case WM_BUTTON1UP: case WM_BUTTON1DBLCLK:
      // Marking sees the mouse first, but the message still goes on to the emulation or the video
      // window below; x is in the low 16 bits of mp1, y in the next 16.
      _em_ClickMaster(msg, (LONG)(mp1 & 0xFFFF), (LONG)((mp1 >> 16) & 0xFFFF), (ULONG)mp2);
      break;
    case WM_BUTTON3DOWN: // the middle button pastes the selection, unless the host reads the mouse
      if (!(em.cur && em.cur->emu_HandlesMessages())) {
        wc_PasteSelection();
        return 0;
      }
      break;
  }
  if (em.cur && em.cur->emu_HandlesMessages()) return em.cur->emu_WindowProc((SS_HWND)window, msg, mp1, mp2);
  return vio_WindowProc(window, msg, mp1, mp2);
}
