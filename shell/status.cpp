// The status bar: fields from the template, layout, lamps, refresh and clicks. The bar paints
// every field into its own backing image.
#include "shell/status.h"
#include "comm/io.h"
#include "comm/subsys.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/emu.h"
#include "platform/os_picture.h"
#include "platform/os_template.h"
#include "transfer/xfer.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "tev/subsys.h"
#include "tev/subsys_emu.h"

#include <cstring>
#include <string>

// Keeps the status bar's fields, texts and lamps in the shared state st and draws them into the
// bar's surface. st_Create loads the field geometry and makes the hidden window, st_Show sizes it,
// and st_Layout places the fields before anything is painted. st_Update collects the current
// values on the main thread and redraws fields whose text changed. Lamp bits are an atomic word
// that st_SetLamp and st_Override change without a lock; st_ShowLamps turns them into pictures,
// and a call from another thread is posted to the main thread. Clicks become commands posted to
// the client window.
#define ST_WEAK __attribute__((weak))
// The phone cost module is not part of every build: without it the cost counts as switched off.
void fee_StatusText(char* money, char* time) ST_WEAK;

STSTATE st;

namespace {
HLABELFONT font = nullptr;
HMENU popup = nullptr; // settings pop-up menu 10890
// st_Update compares the present cost state with this and lays the bar out again when they differ.
bool layoutNoCost = true; // the phone cost field was left out at the last layout
const ULONG FACE = 0xD4D0C8, LIGHT = 0xFFFFFF, SHADOW = 0x808080, TEXT = 0x000000;

// Control ids in field order; the click command where it differs from the id.
const ULONG kIds[ST_FIELDS] = {CMD_PAGEDEVICE, CMD_PAGEEMULATION, CMD_PAGETRANSFER, 20600, 20601,
                               20602, 20603, CMD_LOGTOFILE, 20684, CMD_EDITPHONECOST, CMD_PAGEFONTS,
                               CMD_PAGECOLOURS, 20682, 20683};
// Template geometry when the template cannot be read (the same as the shipped one).
const LONG kFallback[ST_FIELDS][2] = {{2, 120}, {125, 80}, {208, 64}, {276, 15}, {293, 15}, {310, 15}, {327, 15},
                                      {345, 16}, {363, 90}, {456, 80}, {539, 60}, {602, 48}, {653, 56}, {712, 66}};

bool OnMain() { return os_IsMainThread(); }

// Resets the fields to the built-in geometry, then overwrites it with the template's where an item
// has the same id. A template that cannot be read or parsed thus still gives a complete bar.
void LoadTemplate() {
  std::string text;
  OS_DLGTEMPLATE t;
  std::vector<std::string> errors;
  bool ok = os_ReadResource("dialogs/19243.dlg", text) && os_ParseDlgTemplate(text, &t, errors);
  for (const std::string& e : errors) os_LogStdErr("status bar template: %s\n", e.c_str());
  st.gripCx = 12;
  for (int i = 0; i < ST_FIELDS; i++) {
    STFIELD& f = st.fields[i];
    f = STFIELD{};
    f.id = f.click = kIds[i];
    if (f.id == 20682) f.click = CMD_PAGELOGGING;
    if (f.id == 20683) f.click = CMD_PAGETERMINAL;
    f.kind = (i >= 3 && i <= 6) ? ST_LAMP : (f.id == CMD_LOGTOFILE ? ST_CHECK : ST_TEXT);
    f.tx = kFallback[i][0];
    f.tcx = kFallback[i][1];
    f.ty = 2;
    f.tcy = f.kind == ST_TEXT ? 19 : 15;
    if (ok)
      for (const OS_DLGITEM& it : t.items)
        if (it.id == f.id) f.tx = it.x, f.ty = it.y, f.tcx = it.cx, f.tcy = it.cy;
    // "@" marks a text not set yet: DrawField leaves it blank, and the first real text differs
    // from it and gets drawn.
    strcpy(f.text, "@");
  }
  if (ok)
    for (const OS_DLGITEM& it : t.items)
      if (it.id == ST_GRIP) st.gripCx = it.cx > 0 ? it.cx : 12;
  // Space between fields, taken from the first two: with the built-in geometry 125 - (2 + 120) =
  // 3.
  st.gap = st.fields[1].tx - (st.fields[0].tx + st.fields[0].tcx);
  if (st.gap < 0) st.gap = 3;
}

// True when ScrlLock is 2 and the Scroll Lock key is switched on.
bool Doorway() { return Opts.ScrlLock == 2 && (os_QueryKeyLocks() & OS_LOCK_SCROLL); }

bool CostDisabled() {
  // A weak function that was not linked in has a null address, so it must be tested before a call.
  if (!fee_StatusText) return true;
  char money[128] = "", time[128] = "";
  fee_StatusText(money, time);
  return strcmp(money, "<OFF>") == 0;
}

void DrawField(const STFIELD& f) {
  HWND w = st.hwnd;
  if (!w) return;
  // The background is filled before the visibility test, so a field that has become hidden is
  // wiped.
  os_SurfaceFill(w, f.x, f.y, f.cx, f.cy, FACE);
  if (!f.visible || f.kind != ST_TEXT) return;
  // Sunken frame, text inside.
  os_SurfaceLine(w, f.x, f.y, f.x + f.cx - 1, f.y, SHADOW);
  os_SurfaceLine(w, f.x, f.y, f.x, f.y + f.cy - 1, SHADOW);
  os_SurfaceLine(w, f.x, f.y + f.cy - 1, f.x + f.cx - 1, f.y + f.cy - 1, LIGHT);
  os_SurfaceLine(w, f.x + f.cx - 1, f.y, f.x + f.cx - 1, f.y + f.cy - 1, LIGHT);
  if (strcmp(f.text, "@") != 0)
    os_SurfaceLabel(w, font, f.x + 3, f.y + 1, f.cx - 5, f.cy - 2, f.text, TEXT, 0);
}

// The box is at most 13 pixels and centred: in a field of 16 by 15 it starts one pixel in from the
// left and top. State 1 is a black tick, 2 a grey tick on a grey box, and other values leave the
// box empty.
void DrawCheck(const STFIELD& f) {
  HWND w = st.hwnd;
  if (!w) return;
  os_SurfaceFill(w, f.x, f.y, f.cx, f.cy, FACE);
  if (!f.visible) return;
  LONG s = f.cy < 13 ? f.cy : 13, x = f.x + (f.cx - s) / 2, y = f.y + (f.cy - s) / 2;
  ULONG box = st.check == 2 ? 0xC0C0C0 : LIGHT;
  os_SurfaceFill(w, x, y, s, s, box);
  os_SurfaceLine(w, x, y, x + s - 1, y, SHADOW);
  os_SurfaceLine(w, x, y, x, y + s - 1, SHADOW);
  os_SurfaceLine(w, x, y + s - 1, x + s - 1, y + s - 1, LIGHT);
  os_SurfaceLine(w, x + s - 1, y, x + s - 1, y + s - 1, LIGHT);
  if (st.check == 1 || st.check == 2) {
    ULONG mark = st.check == 2 ? SHADOW : TEXT;
    // The tick is drawn twice, one pixel apart vertically, to make it two pixels thick.
    for (int k = 0; k < 2; k++) {
      os_SurfaceLine(w, x + 3, y + s / 2 - 1 + k, x + s / 2 - 1, y + s - 5 + k, mark);
      os_SurfaceLine(w, x + s / 2 - 1, y + s - 5 + k, x + s - 4, y + 3 + k, mark);
    }
  }
}

void DrawLamp(int n) {
  const STFIELD& f = st.fields[3 + n];
  HWND w = st.hwnd;
  if (!w) return;
  os_SurfaceFill(w, f.x, f.y, f.cx, f.cy, FACE);
  // A picture number of -1 leaves the plain background.
  if (st.lampPicture[n] >= 0)
    os_SurfacePicture(w, 20610 + (ULONG)st.lampPicture[n], f.x, f.y, 15, 15, 0);
}

void PaintAll() {
  HWND w = st.hwnd;
  if (!w) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(w, &cx, &cy);
  if (cx < 1 || cy < 1) return;
  os_SurfaceResize(w, cx, cy);
  os_SurfaceFill(w, 0, 0, cx, cy, FACE);
  os_SurfaceLine(w, 0, 0, cx - 1, 0, LIGHT);
  for (int i = 0; i < ST_FIELDS; i++) {
    const STFIELD& f = st.fields[i];
    if (f.kind == ST_TEXT) DrawField(f);
    else if (f.kind == ST_CHECK) DrawCheck(f);
    else DrawLamp(i - 3);
  }
  // Size grip: three diagonal lines in the corner.
  LONG gx = st.gripX, gy = cy - st.gripCx - 1;
  for (LONG k = 0; k < st.gripCx; k += 4) {
    os_SurfaceLine(w, gx + k, gy + st.gripCx - 1, gx + st.gripCx - 1, gy + k, SHADOW);
    os_SurfaceLine(w, gx + k + 1, gy + st.gripCx - 1, gx + st.gripCx - 1, gy + k + 1, LIGHT);
  }
  os_SurfaceUpdate(w, 0, 0, cx, cy);
}

void SetText(int i, const char* text) {
  STFIELD& f = st.fields[i];
  // Compares no more than the field can hold, so a long text that was cut when stored still counts
  // as unchanged and is not redrawn on each update.
  if (strncmp(f.text, text, sizeof f.text - 1) == 0) return;
  snprintf(f.text, sizeof f.text, "%s", text);
  DrawField(f);
  if (st.hwnd) os_SurfaceUpdate(st.hwnd, f.x, f.y, f.cx, f.cy);
}

void ShowLampsOnMain(void*) {
  // Cleared before drawing, so a request that arrives meanwhile posts a new call and its change is
  // not lost.
  st.lampsPosted = false;
  st_ShowLamps(0);
}

MRESULT StatusProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  LONG x = (LONG)(mp1 & 0xFFFF), y = (LONG)((mp1 >> 16) & 0xFFFF);
  switch (msg) {
  case WM_SIZE:
    // While the window is being created st.hwnd is not set yet, and such a size message is passed
    // over.
    if (w == st.hwnd) st_Layout();
    return 0;
  case WM_PAINT:
    // Nothing to do: the drawing is already in the bar's surface.
    return 0;
  case WM_BUTTON1DOWN: {
    if (Main.hwndMainWin) os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_ACTIVATE);
    int i = st_HitTest(x, y);
    if (i >= 0 && Main.hwndClient) os_PostMsg(Main.hwndClient, WM_COMMAND, (MPARAM)st.fields[i].click, 0);
    if (Main.hwndClient) os_PostMsg(Main.hwndClient, MSG_FOCUSTERM, 0, 0);
    return 0;
  }
  case WM_BUTTON1DBLCLK:
    // On a field the first click already posted its command; a second dialog would only stack.
    if (st_HitTest(x, y) < 0 && Main.hwndClient)
      os_PostMsg(Main.hwndClient, WM_COMMAND, CMD_PAGETERMINAL, 0);
    return 0;
  case WM_BUTTON2DOWN: {
    // The pop-up stays open after this returns: it is kept until the bar goes.
    if (!popup) popup = os_LoadMenu(Main.hwndClient ? Main.hwndClient : w, 10890, false);
    if (popup) os_MenuPopup(popup, w, x, y);
    return 0;
  }
  case WM_MOUSEMOVE: {
    int i = st_HitTest(x, y);
    // Starts at -2, which st_HitTest does not return, so the first move sets the tip even between
    // fields. After that the tip is set again just when the field changes.
    static int last = -2;
    if (i != last) {
      last = i;
      std::vector<std::string> tips = os_SplitText(os_GetText(10285));
      os_SetToolTip(w, i >= 0 && (size_t)i < tips.size() ? tips[(size_t)i].c_str() : "");
    }
    return 0;
  }
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

int st_Create(HWND parent) {
  LoadTemplate();
  if (!font) font = os_LabelFontCreate("8.Helv");
  LONG avg = 0;
  os_LabelFontMetrics(font, &st.fontHeight, &avg);
  if (st.fontHeight <= 0) st.fontHeight = 13;
  st.height = st.fontHeight + 10;
  // No lamp state is known yet; st_ShowLamps shows no pictures until st_SetLamp or st_Override
  // replaces this value.
  st.lamps = ST_LAMP_NONE;
  st.shown = ST_LAMP_NONE;
  for (int& p : st.lampPicture) p = -1;
  st.check = -1;
  st.cursorText[0] = 0;
  // Neither shown nor hidden, so the first st_Show takes effect whichever way it goes.
  st.visibleState = -1;
  st.lampsPosted = false;
  st.hwnd = os_CreateWindow(parent, ST_DIALOG, StatusProc, OS_WS_CHILD);
  Main.hwndStatus = st.hwnd;
  if (!st.hwnd) return -1;
  LONG cx = 0, cy = 0;
  if (parent) os_QueryClientSize(parent, &cx, &cy);
  os_SetWindowPos(st.hwnd, nullptr, 0, 0, cx > 0 ? cx : 640, st.height, OS_SWP_SIZE | OS_SWP_MOVE);
  return 0;
}

void st_Destroy() {
  if (popup) os_DestroyMenu(popup);
  popup = nullptr;
  if (st.hwnd) os_DestroyWindow(st.hwnd);
  // Must come before st.hwnd is cleared, as it compares with it.
  if (Main.hwndStatus == st.hwnd) Main.hwndStatus = nullptr;
  st.hwnd = nullptr;
  if (font) os_LabelFontDestroy(font);
  font = nullptr;
}

int st_FieldIndex(ULONG id) {
  for (int i = 0; i < ST_FIELDS; i++)
    if (st.fields[i].id == id) return i;
  return -1;
}

STFIELD* st_Field(ULONG id) {
  int i = st_FieldIndex(id);
  return i < 0 ? nullptr : &st.fields[i];
}

void st_Layout() {
  if (!st.hwnd) return;
  LONG width = 0, h = 0;
  os_QueryClientSize(st.hwnd, &width, &h);
  LONG barH = st.height;
  bool noCost = CostDisabled();
  layoutNoCost = noCost;
  LONG next = st.fields[9].tx;
  for (int i = 0; i < ST_FIELDS; i++) {
    STFIELD& f = st.fields[i];
    bool tall = i <= 2 || i >= 9;
    f.cx = f.tcx;
    f.cy = f.kind == ST_LAMP ? 15 : (tall ? barH - 4 : f.tcy);
    if (f.cy < 1) f.cy = 1;
    if (i <= 8) {
      f.x = f.tx;
    } else if (i == 9 && noCost) {
      f.x = next;
      f.visible = false;
    } else {
      f.x = next;
      next += f.cx + st.gap;
    }
    // From the bottom: (bar height - field height - a - b) / 2; a = 1 except for the log
    // name, b = 1 for the lamps and the check box.
    LONG a = i == 8 ? 0 : 1, b = (i >= 4 && i <= 7) ? 1 : 0;
    // With a bar height of 23, field 0 is 19 high: (23 - 19 - 1) / 2 = 1 pixel below it, so y is
    // 3.
    LONG fromBottom = (barH - f.cy - a - b) / 2;
    f.y = barH - fromBottom - f.cy;
    // The right 15 pixels are kept free. At width 640 with the cost off, field 12 ends at 626 in
    // the built-in geometry, which is not below 625, so it is hidden.
    if (!(i == 9 && noCost)) f.visible = f.x + f.cx < width - 15;
  }
  // The check box goes with the log name and the first three lamps with the fourth, so neither
  // group is shown in part.
  st.fields[7].visible = st.fields[8].visible;
  for (int n = 0; n < 3; n++) st.fields[3 + n].visible = st.fields[6].visible;
  st.gripX = width - st.gripCx - 2;
  // Lamps that appeared or went away are drawn again.
  st_ShowLamps(1);
  PaintAll();
}

int st_HitTest(LONG x, LONG y) {
  for (int i = 0; i < ST_FIELDS; i++) {
    const STFIELD& f = st.fields[i];
    if (f.visible && x >= f.x && x < f.x + f.cx && y >= f.y && y < f.y + f.cy) return i;
  }
  return -1;
}

// Changes the bit but draws nothing; st_ShowLamps must follow. While the override is set, calls
// without force are ignored. The first call also turns the unknown state into a real one, even
// when it switches a lamp off.
void st_SetLamp(int n, int on, int force) {
  if (n < 0 || n > 3) return;
  ULONG cur = st.lamps.load();
  for (;;) {
    ULONG base = cur == ST_LAMP_NONE ? 0 : cur;
    if ((base & ST_LAMP_OVERRIDE) && !force) return;
    ULONG next = on ? (base | (1u << n)) : (base & ~(1u << n));
    // A failed exchange loads the present value into cur, and the loop works it out again, so
    // changes made by other threads are kept.
    if (next == cur || st.lamps.compare_exchange_weak(cur, next)) return;
  }
}

// Sets or clears the override bit and leaves the lamp bits as they are. While it is set, lamps use
// pictures 2 (off) and 3 (on) instead of 0 and 1.
void st_Override(int mode) {
  ULONG cur = st.lamps.load();
  for (;;) {
    ULONG base = cur == ST_LAMP_NONE ? 0 : cur;
    ULONG next = mode ? (base | ST_LAMP_OVERRIDE) : (base & ~ST_LAMP_OVERRIDE);
    if (next == cur || st.lamps.compare_exchange_weak(cur, next)) break;
  }
  st_ShowLamps(0);
}

void st_ShowLamps(int force) {
  if (!OnMain()) {
    // Other threads only ask; the main thread draws once for all their requests.
    if (!st.lampsPosted.exchange(true) &&
        !os_PostMsg(Main.hwndClient, MSG_CALLFN, (MPARAM)&ShowLampsOnMain, 0))
      st.lampsPosted = false; // no window to draw in yet: the next request tries again
    return;
  }
  if (!st.hwnd) return;
  if (ProgOpts.StatusShowCursorPos) {
    LONG x = 0, y = 0;
    em_QueryCursor(&x, &y);
    char t[32];
    // The cursor counts from 0 and is shown from 1: x 79, y 23 gives "80/24".
    snprintf(t, sizeof t, "%02d/%02d", (int)x + 1, (int)y + 1);
    if (strcmp(t, st.cursorText) != 0) {
      snprintf(st.cursorText, sizeof st.cursorText, "%s", t);
      SetText(11, t);
    }
  }
  ULONG cur = st.lamps.load();
  // Flipping the four lamp bits makes each lamp look changed, so all are drawn again.
  if (force) st.shown = cur ^ 0xFu;
  bool override = cur != ST_LAMP_NONE && (cur & ST_LAMP_OVERRIDE);
  for (int n = 0; n < 4; n++) {
    bool on = cur != ST_LAMP_NONE && (cur & (1u << n));
    int pic;
    if (cur == ST_LAMP_NONE || !st.fields[3 + n].visible) {
      pic = -1;
    } else {
      pic = on ? 1 : 0;
      if (override) pic += 2;
      else if (n == 1) {
        if (term_Flags.learning) pic = 3;
        else if (term_Flags.autoLogin) pic = 7;
        else if (Doorway()) pic = 5;
      }
    }
    bool changed = ((cur ^ st.shown) & (1u << n)) != 0;
    // The picture is compared too, because flags or visibility can change it while the lamp's bit
    // stays the same.
    if (changed || pic != st.lampPicture[n]) {
      st.lampPicture[n] = pic;
      DrawLamp(n);
      const STFIELD& f = st.fields[3 + n];
      os_SurfaceUpdate(st.hwnd, f.x, f.y, f.cx, f.cy);
    }
  }
  st.shown = cur;
}

void st_Update(int all) {
  if (!OnMain()) {
    // The forwarded call passes 0, so just the fields that changed are drawn.
    term_CallOnMain([](void*) { st_Update(0); }, nullptr);
    return;
  }
  if (!st.hwnd) return;
  if (all) {
    // Forgetting the stored texts makes each SetText below differ and draw.
    for (STFIELD& f : st.fields) strcpy(f.text, "@");
    st.check = -1;
    st.cursorText[0] = 0;
  }
  // CaptStatus 0 gives an empty box, 2 the black tick, anything else the grey one.
  int check = Opts.CaptStatus == 0 ? 0 : Opts.CaptStatus == 2 ? 1 : 2;
  if (check != st.check) {
    st.check = check;
    DrawCheck(st.fields[7]);
    os_SurfaceUpdate(st.hwnd, st.fields[7].x, st.fields[7].y, st.fields[7].cx, st.fields[7].cy);
  }
  ULONG cur = st.lamps.load();
  bool override = cur != ST_LAMP_NONE && (cur & ST_LAMP_OVERRIDE);
  if (!(override && em_QueryId() == 2)) {
    st_SetLamp(0, io_QueryCarrier() == 1, 0);
    st_SetLamp(1, term_Flags.scriptRunning || term_Flags.autoLogin || Doorway(), 0);
  }
  st_ShowLamps(all);
  char buf[512];
  buf[0] = 0;
  io_QueryInfo(buf);
  SetText(0, buf);
  buf[0] = 0;
  if (SUBSYS_EMU* e = em_Current()) ((SUBSYS*)e)->dev_QueryInfo(buf);
  else strcpy(buf, "ERROR");
  SetText(1, buf);
  buf[0] = 0;
  int xi = ss_Find(xfer_State() ? xfer_Current() : Opts.ActiveTransfer, 2); // the running one during a transfer
  if (xi >= 0 && ss_Subs[xi].ops) ss_Subs[xi].ops->dev_QueryInfo(buf);
  else strcpy(buf, "ERROR");
  SetText(2, buf);
  buf[0] = 0;
  capture_QueryLogName(buf);

  // Shows the name without its directory: "/tmp/a.log" becomes "a.log".
  const char* slash = strrchr(buf, '/');
  SetText(8, slash ? slash + 1 : buf);
  char money[128] = "", time[128] = "";
  if (fee_StatusText) fee_StatusText(money, time);
  bool noCost = !fee_StatusText || strcmp(money, "<OFF>") == 0;
  // The layout comes before the texts, so that they are drawn at the fields' new places.
  if (noCost != layoutNoCost) st_Layout(); // cost calculation switched on or off
  SetText(9, money);
  SetText(10, time);
  // Field 11 has two uses: the cursor position, written by st_ShowLamps, or the screen size here,
  // such as "80x24".
  if (!ProgOpts.StatusShowCursorPos) {
    LONG c = 0, r = 0;
    em_QueryScreenSize(&c, &r);
    snprintf(buf, sizeof buf, "%dx%d", (int)c, (int)r);
    SetText(11, buf);
  }
  // Active modes take the place of the time. With both on, the first two words of text 10348 are
  // joined by "/".
  if (Opts.DumpMode || Opts.CtrlChars) {
    std::vector<std::string> w = os_SplitText(os_GetText(10348));
    std::string t;
    if (Opts.DumpMode && w.size() > 0) t = w[0];
    if (Opts.CtrlChars && w.size() > 1) t += (t.empty() ? "" : "/") + w[1];
    SetText(12, t.c_str());
  } else {
    SetText(12, Main.timeText.c_str());
  }
  if (Doorway()) {
    std::vector<std::string> w = os_SplitText(os_GetText(10348));
    SetText(13, w.size() > 2 ? w[2].c_str() : "Doorway");
  } else {
    SetText(13, Main.dateText.c_str());
  }
}

// Returns 1 when the state changed, and in delta the height the bar has gained or given up: with a
// height of 23, 23 on showing, -23 on hiding. Hiding a bar that was never shown returns 1 with
// delta 0.
int st_Show(int visible, LONG* delta) {
  LONG dummy = 0;
  if (!delta) delta = &dummy;
  *delta = 0;
  if (!st.hwnd) return 0;
  visible = visible ? 1 : 0;
  if (visible == st.visibleState) return 0;
  bool wasShown = st.visibleState == 1;
  st.visibleState = visible;
  if (visible) {
    LONG cx = 0, cy = 0;
    if (Main.hwndClient) os_QueryClientSize(Main.hwndClient, &cx, &cy);
    OS_SWP s{};
    os_QueryWinPos(st.hwnd, &s);
    // The width is set first because st_Layout reads it to decide which fields fit; the full
    // update then fills them.
    os_SetWindowPos(st.hwnd, nullptr, 0, 0, cx > 0 ? cx : s.cx, st.height, OS_SWP_SIZE | OS_SWP_MOVE | OS_SWP_SHOW);
    st_Layout();
    st_Update(1);
    *delta = wasShown ? 0 : st.height;
  } else {
    os_ShowWindow(st.hwnd, false);
    *delta = wasShown ? -st.height : 0;
  }
  return 1;
}
