// The toolbar: catalogue, labels, layout, painting and clicks. The toolbar file and the
// definition dialog are in toolbar_file.cpp.
#include "shell/toolbar.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "platform/os_picture.h"

#include <cstring>

// Keeps a fixed catalogue of buttons as rows in tb, which holds the user's choice, the enabled
// state and the layout result side by side. tb_Create makes the window, tb_Load fills labels and
// choices, and tb_Show sizes and reveals the bar. tb_Layout turns the choices and states into
// positions; Paint and tb_HitTest then read only those results, so a change that affects placement
// has to go through tb_Layout first. Mouse input reaches ToolbarProc, which posts commands to the
// client window instead of running them.
TBSTATE tb;

namespace {
// One catalogue entry; tb_InitRows copies its four fields into the TBROW with the same index.
struct CATROW {
  ULONG group;
  int subgroup;
  ULONG command;
  int pair;
};
// The order here is the order on the bar. The two rows of a pair must be adjacent, 1 before 2,
// because Partner looks only at the neighbour. Rows of one group must stay together, since
// tb_Layout opens a new visual group at each change of group or subgroup.
const CATROW catalogue[TB_ROWS] = {
    {10860, 0, CMD_HOSTDIRECTORY, 0}, {10860, 0, CMD_QUICKCONNECT, 1},
    {10860, 0, CMD_DISCONNECT, 2}, {10860, 0, CMD_CALLNEXT, 0}, {10860, 0, CMD_ANSWERON, 1},
    {10860, 0, CMD_ANSWEROFF, 2}, {10860, 0, CMD_STOPAUTOLOGIN, 0}, {10860, 0, CMD_SENDBREAK, 0},
    {10820, 0, CMD_SCROLLBACKWINDOW, 0}, {10820, 0, CMD_SCROLLCLEAR, 0},
    {10820, 0, CMD_CAPTURESHOW, 0}, {10820, 0, CMD_CAPTUREEDIT, 0}, {10820, 0, CMD_CAPTURECLEAR, 0},
    {10820, 0, CMD_PRINTERLOGON, 1}, {10820, 0, CMD_PRINTERLOGOFF, 2}, {10830, 0, CMD_PASTE, 0},
    {10830, 0, CMD_PASTENOBREAKS, 0}, {10830, 0, CMD_PASTEQUOTED, 0},
    {10830, 0, CMD_PASTECISQUOTED, 0}, {10830, 0, CMD_COPYWINDOW, 0},
    {10830, 0, CMD_EDITCLIPBOARD, 0}, {10830, 0, CMD_PRINTCLIPBOARD, 0},
    {10840, 0, CMD_DOWNLOAD, 0}, {10840, 0, CMD_UPLOAD, 0}, {10840, 0, CMD_SENDTEXT, 0},
    {10870, 0, CMD_STARTSCRIPT, 1}, {10870, 0, CMD_STOPSCRIPT, 2}, {10870, 0, CMD_EDITSCRIPT, 0},
    {10870, 0, CMD_RECORDSCRIPT, 1}, {10870, 0, CMD_STOPRECORDING, 2},
    {10870, 2, CMD_PRINTSCREEN, 0}, {10870, 2, CMD_SAVESCREEN, 0}, {10870, 2, CMD_CLEARSCREEN, 0},
    {10870, 3, CMD_SPLITCHAT, 0}, {10870, 3, CMD_EDITOR, 0}, {10870, 3, CMD_COMMANDSHELL, 0},
    {10850, 0, CMD_PAGEDEVICE, 0}, {10850, 0, CMD_PAGETERMINAL, 0},
    {10850, 0, CMD_PAGEEMULATION, 0}, {10850, 0, CMD_PAGELOGGING, 0},
    {10850, 0, CMD_PAGETRANSFER, 0}, {10850, 0, CMD_PAGEFKEYS, 0}, {10850, 0, CMD_PAGEBUTTONS, 0},
    {10850, 0, CMD_PAGEAUTOMACROS, 0}, {10850, 0, CMD_PAGECOLOURS, 0},
    {10850, 0, CMD_PROGRAMSETTINGS, 0}, {10850, 0, CMD_KEYMAP, 0},
    {10850, 0, CMD_EDITTRANSLATION, 0}, {0, 0, EV_ENDPROGRAM, 0},
};

const ULONG FACE = 0xD4D0C8, LIGHT = 0xFFFFFF, SHADOW = 0x808080, DARK = 0x404040;

// Index of the other row of a toggle pair, or -1 for a single button.
int Partner(int i) {
  const TBROW& r = tb.rows[i];
  if (r.pair == 1 && i + 1 < TB_ROWS) return i + 1;
  if (r.pair == 2 && i > 0) return i - 1;
  return -1;
}

// Space added before a new group. With small buttons and neither Tight nor Flat it is 24/4 + 2 + 4
// = 12 pixels; with Large, Tight and Flat it is 26/4 + 1 = 7.
LONG GroupGap() {
  LONG bs = tb_ButtonSize();
  LONG gap = bs / 4 + (tb.flat ? (tb.large ? 1 : 0) : 2);
  if (!tb.tight) gap += 4;
  return gap;
}

void Edge(HWND w, LONG x, LONG y, LONG cx, LONG cy, bool raised) {
  ULONG a = raised ? LIGHT : SHADOW, b = raised ? DARK : LIGHT;
  os_SurfaceLine(w, x, y, x + cx - 1, y, a);
  os_SurfaceLine(w, x, y, x, y + cy - 1, a);
  os_SurfaceLine(w, x, y + cy - 1, x + cx - 1, y + cy - 1, b);
  os_SurfaceLine(w, x + cx - 1, y, x + cx - 1, y + cy - 1, b);
}

void Paint() {
  HWND w = tb.hwnd;
  if (!w) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(w, &cx, &cy);
  // A bar without area has nothing to draw on.
  if (cx < 1 || cy < 1) return;
  os_SurfaceResize(w, cx, cy);
  os_SurfaceFill(w, 0, 0, cx, cy, FACE);
  LONG bs = tb_ButtonSize(), top = tb.large ? 5 : 3;
  LONG pic = bs - 4;
  bool first = true;
  for (int i = 0; i < TB_ROWS; i++) {
    const TBROW& r = tb.rows[i];
    if (!r.fits) continue;
    if (r.groupStart) {
      if (!first) {
        // The two-pixel divider sits about midway in the gap: with a gap of 12 it takes the
        // columns 7 and 6 pixels left of the button.
        LONG sx = r.x - GroupGap() / 2 - 1;
        os_SurfaceLine(w, sx, top, sx, top + bs - 1, SHADOW);
        os_SurfaceLine(w, sx + 1, top, sx + 1, top + bs - 1, LIGHT);
      }
      first = false;
    }
    bool down = tb.pressed == i && r.enabled;
    // Flat buttons get an edge only while pressed or under the mouse.
    if (!tb.flat || down || (tb.hover == i && r.enabled)) Edge(w, r.x, top, bs, bs, !down);
    LONG off = down ? 1 : 0;
    // Small pictures are numbered 10000 above the command, large ones carry the command itself.
    ULONG id = tb.large ? r.command : r.command + 10000;
    // When the picture cannot be drawn, a plain square keeps the button's place visible.
    if (!os_SurfacePicture(w, id, r.x + 2 + off, top + 2 + off, pic, pic, r.enabled ? 0u : (ULONG)OS_PIC_GREY))
      os_SurfaceFill(w, r.x + 2 + off, top + 2 + off, pic, pic, r.enabled ? SHADOW : FACE);
  }
  os_SurfaceUpdate(w, 0, 0, cx, cy);
}

void Click(int row) {
  if (row < 0 || !tb.rows[row].enabled) return;
  if (Main.hwndClient) os_PostMsg(Main.hwndClient, WM_COMMAND, (MPARAM)tb.rows[row].command, 0);
  if (Main.hwndClient) os_PostMsg(Main.hwndClient, MSG_FOCUSTERM, 0, 0);
}

MRESULT ToolbarProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  LONG x = (LONG)(mp1 & 0xFFFF), y = (LONG)((mp1 >> 16) & 0xFFFF);
  switch (msg) {
  case WM_SIZE:
    if (tb.hwnd == w) tb_Layout();
    return 0;
  case WM_PAINT:
    return 0;
  case WM_BUTTON1DOWN: case WM_BUTTON1DBLCLK:
    tb.pressed = tb_HitTest(x, y);
    Paint();
    return 0;
  case WM_BUTTON1UP: {
    int at = tb_HitTest(x, y), was = tb.pressed;
    tb.pressed = -1;
    Paint();
    // A click counts only if the button is released over the row where it was pressed; moving off
    // before release cancels it.
    if (was >= 0 && was == at) Click(at);
    return 0;
  }
  case WM_BUTTON2DOWN:
    if (Main.hwndClient) os_PostMsg(Main.hwndClient, MSG_EVENT, CMD_TOOLBARSETUP, 0);
    return 0;
  case WM_MOUSEMOVE: {
    int at = tb_HitTest(x, y);
    if (at != tb.hover) {
      tb.hover = at;
      os_SetToolTip(w, at >= 0 ? tb.rows[at].label : "");
      // Only the flat look depends on the hovered row, so other bars need no repaint.
      if (tb.flat) Paint();
    }
    return 0;
  }
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// The menu text of a command as a button label: no "~" or "&", cut at the first "." or tab.
void MenuLabel(ULONG command, char* out, size_t size) {
  out[0] = 0;
  HMENU m = term_MenuBar();
  // Commands absent from the menu bar are looked up in the popup menu; if neither has the item,
  // the label stays empty.
  if (!m || !os_MenuHasItem(m, command)) m = term_PopupMenu();
  if (!m || !os_MenuHasItem(m, command)) return;
  STRING t = os_MenuQueryItemText(m, command);
  size_t n = 0;
  // At most 40 characters are kept, with room for the terminator: "~Open...\tF2" becomes "Open".
  for (const char* p = t.c_str(); *p && n < 40 && n + 1 < size; p++) {
    if (*p == '~' || *p == '&') continue;
    if (*p == '.' || *p == '\t') break;
    out[n++] = *p;
  }
  out[n] = 0;
}
} // namespace

void tb_InitRows() {
  for (int i = 0; i < TB_ROWS; i++) {
    TBROW& r = tb.rows[i];
    // Clears labels and layout results too, so labels must be built again after a reset, as
    // tb_Load does.
    r = TBROW{};
    r.group = catalogue[i].group;
    r.subgroup = catalogue[i].subgroup;
    r.command = catalogue[i].command;
    r.pair = catalogue[i].pair;
    r.chosen = true;
    r.enabled = r.pair != 2; // a pair starts with its first button
  }
}

int tb_Create(HWND parent) {
  // A zero command in the first row means the rows were never filled; rows already set up keep
  // their state.
  if (tb.rows[0].command == 0) tb_InitRows();
  tb.lastVisible = -1;
  tb.lastLarge = -1;
  tb.pressed = tb.hover = -1;
  tb.hwnd = os_CreateWindow(parent, 12102, ToolbarProc, OS_WS_CHILD);
  Main.hwndToolbar = tb.hwnd;
  return tb.hwnd ? 0 : -1;
}

void tb_Destroy() {
  if (tb.hwnd) os_DestroyWindow(tb.hwnd);
  // Must compare before tb.hwnd is cleared, so that only this bar's own handle is withdrawn from
  // Main.
  if (Main.hwndToolbar == tb.hwnd) Main.hwndToolbar = nullptr;
  tb.hwnd = nullptr;
}

void tb_Load() {
  tb_InitRows();
  for (int i = 0; i < TB_ROWS; i++) {
    TBROW& r = tb.rows[i];
    if (r.group == 0) snprintf(r.label, sizeof r.label, "%s", os_GetText(9287));
    else if (r.command == CMD_ANSWERON || r.command == CMD_ANSWEROFF)
      MenuLabel(CMD_ACCEPTCALLS, r.label, sizeof r.label);
    else if (r.command == CMD_PRINTERLOGON || r.command == CMD_PRINTERLOGOFF)
      MenuLabel(CMD_LOGTOPRINTER, r.label, sizeof r.label);
    else if (r.command) MenuLabel(r.command, r.label, sizeof r.label);
  }
  // Comes last because tb_InitRows has marked all rows chosen, which would overwrite the choices
  // read from the file.
  tb_ReadFile(nullptr);
}

LONG tb_ButtonSize() { return tb.large ? 26 : 24; }
LONG tb_Height() { return tb.large ? 38 : 32; }

int tb_FindRow(ULONG command) {
  for (int i = 0; i < TB_ROWS; i++)
    if (tb.rows[i].command == command) return i;
  return -1;
}

void tb_Layout() {
  // A pair is chosen or hidden as a whole.
  for (int i = 0; i + 1 < TB_ROWS; i++)
    if (tb.rows[i].pair == 1 && tb.rows[i].chosen != tb.rows[i + 1].chosen)
      tb.rows[i].chosen = tb.rows[i + 1].chosen = true;
  LONG width = 0, h = 0;
  if (tb.hwnd) os_QueryClientSize(tb.hwnd, &width, &h);
  LONG bs = tb_ButtonSize(), x = 8;
  long lastKey = -1;
  for (int i = 0; i < TB_ROWS; i++) {
    TBROW& r = tb.rows[i];
    r.created = r.chosen;
    r.fits = r.groupStart = false;
    if (!r.created) continue;
    // Subgroups split a group: 10870 with subgroup 2 gives 10872. The last row gives 0, which
    // still differs from the start value -1.
    long key = (long)(r.group + (ULONG)r.subgroup);
    if (key != lastKey) {
      r.groupStart = true;
      if (lastKey != -1) x += GroupGap();
      lastKey = key;
    }
    r.x = x;
    // Of a pair only the enabled row is shown; a disabled single button stays on the bar, greyed.
    bool current = r.pair == 0 || r.enabled;
    // Without a window the width is 0 and no button fits. As x never shrinks, all buttons after
    // the first one too wide are dropped as well.
    r.fits = current && x + bs < width;
    int p = Partner(i);
    // The first of a pair does not advance x, so its partner lands on the same spot. With small
    // buttons, not Tight or Flat, the first button is at 8, the pair after it at 36 for both rows,
    // and the next button at 64.
    if (!(r.pair == 1 && p >= 0 && tb.rows[p].chosen)) {
      x += bs + (tb.flat ? 1 : 0);
      if (!tb.tight && r.pair != 1) x += 4;
    }
  }
  // The second of a pair that starts a group passes the mark to the shown one.
  for (int i = 0; i + 1 < TB_ROWS; i++)
    if (tb.rows[i].pair == 1 && tb.rows[i].groupStart && tb.rows[i + 1].created) tb.rows[i + 1].groupStart = true;
  Paint();
}

int tb_HitTest(LONG x, LONG y) {
  // The top margin must match the one in Paint, or clicks would miss the drawn buttons.
  LONG bs = tb_ButtonSize(), top = tb.large ? 5 : 3;
  if (y < top || y >= top + bs) return -1;
  for (int i = 0; i < TB_ROWS; i++) {
    const TBROW& r = tb.rows[i];
    // Both rows of a pair share x, but at most the enabled one fits, so the hit is unambiguous.
    if (r.fits && x >= r.x && x < r.x + bs) return i;
  }
  return -1;
}

void tb_Enable(ULONG command, bool enabled) {
  int i = tb_FindRow(command);
  if (i < 0) return;
  TBROW& r = tb.rows[i];
  int p = Partner(i);
  if (p >= 0) {
    // Also true when both partners hold the same state, so the pair is brought back to exactly one
    // enabled row.
    bool change = r.enabled != enabled || tb.rows[p].enabled == enabled;
    r.enabled = enabled;
    tb.rows[p].enabled = !enabled;
    // Swapping the shown partner changes which row fits, so a repaint alone would not do.
    if (change && tb.hwnd) tb_Layout();
    return;
  }
  if (r.enabled == enabled) return;
  r.enabled = enabled;
  if (tb.hwnd) Paint();
}

LONG tb_Show(int visible) {
  visible = visible ? 1 : 0;
  if (!tb.hwnd || (visible == tb.lastVisible && tb.large == tb.lastLarge)) return 0;
  // The height the bar took up before this call, from the remembered state: turning Large on while
  // visible returns 38 - 32 = 6, hiding a small bar returns -32.
  LONG before = tb.lastVisible == 1 ? (tb.lastLarge ? 38 : 32) : 0;
  tb.lastVisible = visible;
  tb.lastLarge = tb.large;
  LONG after = visible ? tb_Height() : 0;
  if (visible) {
    LONG cx = 0, cy = 0;
    if (Main.hwndClient) os_QueryClientSize(Main.hwndClient, &cx, &cy);
    OS_SWP s{};
    os_QueryWinPos(tb.hwnd, &s);
    os_SetWindowPos(tb.hwnd, nullptr, 0, cy > after ? cy - after : 0, cx > 0 ? cx : s.cx, after,
                    OS_SWP_SIZE | OS_SWP_MOVE | OS_SWP_SHOW);
    tb_Layout();
  } else {
    os_ShowWindow(tb.hwnd, false);
  }
  return after - before;
}
