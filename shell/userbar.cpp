// The user button bar: definitions from the session profile, wrapping layout, painting, clicks.
#include "shell/userbar.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "platform/os_picture.h"
#include "tev/opts.h"

#include <cstring>
#include <strings.h>

// Turns the label and action fields of Opts into placed, clickable buttons and keeps everything
// about them in ub. ub_Show drives it: a changed checksum or a new visible state rebuilds the
// slots, then the needed height is worked out and the window resized and painted. Measuring must
// come before placing, and rebuildPending carries an outstanding placement to the next Paint. The
// window procedure turns mouse positions into slots and posts the slot number as an event. ub_Init
// has to run first, since it supplies the font, its metrics and the window.
UBSTATE ub;

namespace {
HLABELFONT font = nullptr;
const ULONG FACE = 0xD4D0C8, LIGHT = 0xFFFFFF, SHADOW = 0x808080, DARK = 0x404040, TEXT = 0x000000;

// Fixed fields of the profile need not hold a terminating zero.
std::string Label(int n) { return std::string(Opts.UserDesc[n], strnlen(Opts.UserDesc[n], OPTS_USERDESCLEN)); }
std::string Action(int n) { return std::string(Opts.UserValue[n], strnlen(Opts.UserValue[n], OPTS_MACROLEN)); }

// Resize never makes the window narrower than 1, so a width of 1 or less means not sized yet and
// the client window's width is taken instead.
LONG BarWidth() {
  LONG cx = 0, cy = 0;
  if (ub.hwnd) os_QueryClientSize(ub.hwnd, &cx, &cy);
  if (cx <= 1 && Main.hwndClient) os_QueryClientSize(Main.hwndClient, &cx, &cy);
  return cx;
}

// The padding grows with the font: a label of 40 pixels at average width 6 gives 40 + 9 + 18 = 67.
LONG ButtonWidth(int n) { return ub.buttons[n].width + 9 + 3 * ub.avgWidth; }

void Measure() {
  for (int n = 0; n < UB_SLOTS; n++) {
    UBBUTTON& b = ub.buttons[n];
    if (!b.exists) continue;
    LONG w = os_LabelTextWidth(font, Label(n).c_str());
    // Zero is reserved for "not measured", which Paint and ub_NeededHeight test, so an empty label
    // counts as 1.
    b.width = w < 1 ? 1 : w;
  }
}

// The walk shared by measuring and placing: returns the number of rows.
int Walk(LONG width, bool place) {
  LONG x = 7;
  int row = 0;
  bool any = false;
  for (int n = 0; n < UB_SLOTS; n++) {
    UBBUTTON& b = ub.buttons[n];
    if (!b.exists) continue;
    // With buttons 67 wide on a bar of 200, the first two start at 7 and 82; the third would end
    // at 157 + 67 = 224, so it opens a new row at 7.
    LONG w = ButtonWidth(n);
    // Wraps only a row that holds a button already, so a narrow bar gets one per row.
    if (x + w >= width && x > 7) {
      x = 7;
      row++;
    }
    if (place) {
      b.x = x;
      b.y = 5 + row * (ub.fontHeight + 8);
      b.cx = w;
      b.cy = ub.fontHeight + 7;
    }
    x += w + 8;
    any = true;
  }
  // A bar without buttons still counts as one row, which keeps its height that of a single row.
  return any ? row + 1 : 1;
}

void Paint() {
  HWND w = ub.hwnd;
  if (!w) return;
  for (int n = 0; n < UB_SLOTS; n++)
    if (ub.buttons[n].exists && ub.buttons[n].width == 0) ub.rebuildPending = true;
  if (ub.rebuildPending) {
    Measure();
    Walk(BarWidth(), true);
    ub.rebuildPending = false;
  }
  LONG cx = 0, cy = 0;
  os_QueryClientSize(w, &cx, &cy);
  if (cx < 1 || cy < 1) return;
  os_SurfaceResize(w, cx, cy);
  os_SurfaceFill(w, 0, 0, cx, cy, FACE);
  os_SurfaceLine(w, 0, 0, cx - 1, 0, LIGHT);
  os_SurfaceLine(w, 0, 0, 0, cy - 1, LIGHT);
  os_SurfaceLine(w, 0, cy - 1, cx - 1, cy - 1, SHADOW);
  os_SurfaceLine(w, cx - 1, 0, cx - 1, cy - 1, SHADOW);
  for (int n = 0; n < UB_SLOTS; n++) {
    const UBBUTTON& b = ub.buttons[n];
    if (!b.exists) continue;
    // A pressed button swaps its light and dark edges and moves its label one pixel, so it looks
    // sunk.
    bool down = ub.pressed == n;
    ULONG tl = down ? SHADOW : LIGHT, br = down ? LIGHT : DARK;
    os_SurfaceFill(w, b.x, b.y, b.cx, b.cy, FACE);
    os_SurfaceLine(w, b.x, b.y, b.x + b.cx - 1, b.y, tl);
    os_SurfaceLine(w, b.x, b.y, b.x, b.y + b.cy - 1, tl);
    os_SurfaceLine(w, b.x, b.y + b.cy - 1, b.x + b.cx - 1, b.y + b.cy - 1, br);
    os_SurfaceLine(w, b.x + b.cx - 1, b.y, b.x + b.cx - 1, b.y + b.cy - 1, br);
    LONG off = down ? 1 : 0;
    os_SurfaceLabel(w, font, b.x + 2 + off, b.y + 1 + off, b.cx - 4, b.cy - 2, Label(n).c_str(), TEXT, OS_LABEL_CENTER);
  }
  os_SurfaceUpdate(w, 0, 0, cx, cy);
}

// Places the bar at the full width with its height, at the top below the toolbar; the
// layout of the client area moves it where it belongs.
void Resize(LONG height) {
  LONG cx = 0, cy = 0;
  if (Main.hwndClient) os_QueryClientSize(Main.hwndClient, &cx, &cy);
  if (cx <= 0) cx = BarWidth();
  OS_SWP s{};
  os_QueryWinPos(ub.hwnd, &s);
  // Moving y by the change in height keeps y + cy constant, so that edge of the bar stays put
  // while the other one moves.
  os_SetWindowPos(ub.hwnd, nullptr, s.x, s.y + s.cy - height, cx > 0 ? cx : 1, height > 0 ? height : 1,
                  OS_SWP_SIZE | OS_SWP_MOVE);
}

MRESULT UserbarProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  LONG x = (LONG)(mp1 & 0xFFFF), y = (LONG)((mp1 >> 16) & 0xFFFF);
  switch (msg) {
  case WM_SIZE:
    // ub_Init clears ub before creating the window, so a size message arriving before the handle
    // is stored is ignored here.
    if (w != ub.hwnd) return 0;
    ub.rebuildPending = true;
    Paint();
    // Wrapping at the new width may need another height: let the client area follow.
    if (ub.lastVisible == 1 && Main.hwndClient && ub_NeededHeight((LONG)mp1) != ub.lastHeight)
      term_CallOnMain([](void*) {
        LONG d = 0;
        if (ub_Show(1, &d) && d) term_Relayout(0, 0);
      }, nullptr);
    return 0;
  case WM_PAINT:
    // Clicks and size changes call Paint themselves, so only an outstanding layout needs work
    // here.
    if (ub.rebuildPending) Paint();
    return 0;
  case WM_BUTTON1DOWN: case WM_BUTTON1DBLCLK:
    ub.pressed = ub_HitTest(x, y);
    Paint();
    return 0;
  case WM_BUTTON1UP: {
    int at = ub_HitTest(x, y), was = ub.pressed;
    ub.pressed = -1;
    Paint();
    // A click counts only when press and release hit the same slot; was is saved first because the
    // repaint needs pressed already cleared.
    if (was >= 0 && was == at) {
      term_PostEvent(EV_USERBUTTON, (UCHAR)at, nullptr);
      if (Main.hwndClient) os_PostMsg(Main.hwndClient, MSG_FOCUSTERM, 0, 0);
    }
    return 0;
  }
  case WM_BUTTON2DOWN:
    term_PostEvent(CMD_PAGEBUTTONS, 0, nullptr);
    return 0;
  case WM_MOUSEMOVE: {
    int at = ub_HitTest(x, y);
    if (at != ub.hover) {
      ub.hover = at;
      os_SetToolTip(w, at >= 0 ? ub_Tooltip(at).c_str() : "");
    }
    return 0;
  }
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

// The -1 values make the first ub_Show act whichever state it asks for, and make its height change
// count from 0.
int ub_Init(HWND parent) {
  ub = UBSTATE{};
  ub.lastVisible = -1;
  ub.lastHeight = -1;
  ub.pressed = ub.hover = -1;
  if (!font) font = os_LabelFontCreate("8.Helv");
  os_LabelFontMetrics(font, &ub.fontHeight, &ub.avgWidth);
  if (ub.fontHeight <= 0) ub.fontHeight = 13;
  if (ub.avgWidth <= 0) ub.avgWidth = 6;
  ub.hwnd = os_CreateWindow(parent, 12103, UserbarProc, OS_WS_CHILD);
  Main.hwndUserbar = ub.hwnd;
  if (ub.hwnd) Resize(ub.fontHeight + 15);
  return ub.hwnd ? 0 : -1;
}

void ub_Destroy() {
  if (ub.hwnd) os_DestroyWindow(ub.hwnd);
  // The handle is compared before ub.hwnd is cleared; afterwards the test could no longer
  // recognise this bar.
  if (Main.hwndUserbar == ub.hwnd) Main.hwndUserbar = nullptr;
  ub.hwnd = nullptr;
  if (font) os_LabelFontDestroy(font);
  font = nullptr;
}

ULONG ub_Checksum() {
  ULONG sum = 0;
  for (int n = 0; n < UB_SLOTS; n++) {
    ULONG s = 0;
    for (unsigned char c : Label(n)) s += c;
    for (unsigned char c : Action(n)) s += c;
    // The slot weight makes order count: A and B in slots 0 and 1 give 65 + 132 = 197, swapped
    // they give 66 + 130 = 196.
    sum += s * (ULONG)(n + 1);
  }
  return sum;
}

void ub_Rebuild() {
  for (int n = 0; n < UB_SLOTS; n++) {
    UBBUTTON& b = ub.buttons[n];
    b = UBBUTTON{};
    b.exists = !Label(n).empty() || !Action(n).empty();
  }
  ub.pressed = ub.hover = -1;
  Measure();
  // The new buttons have widths but no places yet; the next Paint or ub_Layout gives them those.
  ub.rebuildPending = true;
}

void ub_Layout(LONG width) {
  Measure();
  Walk(width, true);
  ub.rebuildPending = false;
}

// Uses the same walk as the placing, so height and layout agree: two rows at font height 13 need
// 28 + 21 = 49.
LONG ub_NeededHeight(LONG width) {
  if (ub.lastVisible == 0) return 0;
  for (int n = 0; n < UB_SLOTS; n++)
    if (ub.buttons[n].exists && ub.buttons[n].width == 0) Measure();
  int rows = Walk(width, false);
  return ub.fontHeight + 15 + (rows - 1) * (ub.fontHeight + 8);
}

int ub_Show(int visible, LONG* delta) {
  LONG dummy = 0;
  if (!delta) delta = &dummy;
  *delta = 0;
  if (!ub.hwnd) return 0;
  visible = visible ? 1 : 0;
  ULONG sum = ub_Checksum();
  if (!ub.checksumSet || sum != ub.lastChecksum) {
    ub_Rebuild();
    ub.lastChecksum = sum;
    ub.checksumSet = true;
    Paint();
  }
  // Before the first show lastHeight is -1, which must count as 0 or the change would come out one
  // too large.
  LONG present = ub.lastHeight < 0 ? 0 : ub.lastHeight;
  if (visible == ub.lastVisible) {
    if (!visible) return 0;
    LONG need = ub_NeededHeight(BarWidth());
    if (need == present) return 0;
    *delta = need - present;
    ub.lastHeight = need;
    Resize(need);
    Paint();
    return 1;
  }
  // Set before ub_NeededHeight is asked, because that returns 0 while lastVisible is 0.
  ub.lastVisible = visible;
  if (!visible) {
    *delta = -present;
    ub.lastHeight = 0;
    // Cleared slots cannot be hit or painted; this is why showing the bar again rebuilds it even
    // when the checksum is unchanged.
    for (UBBUTTON& b : ub.buttons) b = UBBUTTON{};
    os_ShowWindow(ub.hwnd, false);
    return 1;
  }
  ub_Rebuild();
  LONG need = ub_NeededHeight(BarWidth());
  *delta = need - present;
  ub.lastHeight = need;
  Resize(need);
  os_ShowWindow(ub.hwnd, true);
  Paint();
  return 1;
}

STRING ub_Tooltip(int n) {
  if (n < 0 || n >= UB_SLOTS) return STRING();
  std::string a = Action(n);
  // Nine is the length of the prefix, whose own upper or lower case is kept in the shortened text.
  if (a.size() >= 9 && strncasecmp(a.c_str(), "^connect=", 9) == 0 && a.find('@') != std::string::npos)
    return STRING((a.substr(0, 9) + "***").c_str());
  return STRING(a.c_str());
}

int ub_HitTest(LONG x, LONG y) {
  for (int n = 0; n < UB_SLOTS; n++) {
    const UBBUTTON& b = ub.buttons[n];
    // The right and lower bounds are exclusive, and a button not yet placed has cx 0 and is never
    // hit.
    if (b.exists && b.cx > 0 && x >= b.x && x < b.x + b.cx && y >= b.y && y < b.y + b.cy) return n;
  }
  return -1;
}
