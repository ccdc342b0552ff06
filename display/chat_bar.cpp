// The local typing bar: a one-line entry field of its own drawing below the terminal, with
// the usual editing keys, a history of earlier lines (Up, Down) and Enter to send the line.
// Text is kept in the Windows character set, as the keyboard delivers it.
#include "display/chat.h"
#include "display/winclip.h"

#include "comm/io.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "tev/opts.h"

#include <algorithm>
#include <cstring>
#include <string>


namespace {
// Draws and runs a one-line entry field, with state held in the single object Bar. BarProc hands
// key events to Key, which edits the text and repaints, sends the line, or posts commands for the
// rest of the program. Paint scrolls the text so that the caret stays in view. The ch_ functions
// act on the same Bar, so ch_Create has to run before the bar can be shown or focused. The font is
// made late by BarFont, which also settles the height that ch_ShowBar reports to its caller.
struct HISTORY {
  std::string store;       // zero-terminated lines, oldest first, at most CH_HISTORYSIZE bytes
  // Byte offset of the recalled line in store; equal to store.size() when no line is recalled.
  size_t pos = 0;          // recall position
};
struct TYPINGBAR {
  HWND w = nullptr;
  HFONT font = nullptr;
  LONG cellW = 8, cellH = 13;
  LONG height = 27;
  std::string text;
  // Byte index from 0 to text.size(); the end position is where typing appends.
  size_t caret = 0;
  size_t first = 0;        // first shown character
  bool focused = false;
  HISTORY hist;
};
TYPINGBAR Bar;

const ULONG kBack = 0xFFFFFF, kFore = 0x000000, kFrame = 0x808080;

void BarFont();

void Paint() {
  HWND w = Bar.w;
  if (!w) return;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(w, &cx, &cy);
  if (cx <= 0 || cy <= 0) return;
  BarFont();
  os_SurfaceResize(w, cx, cy);
  os_SurfaceFill(w, 0, 0, cx, cy, os_QuerySysColor(SYSCLR_DIALOGFACE));
  LONG fx = 3, fy = 3, fw = cx - 6, fh = cy - 6;
  os_SurfaceFill(w, fx, fy, fw, fh, kBack);
  os_SurfaceLine(w, fx, fy, fx + fw - 1, fy, kFrame);
  os_SurfaceLine(w, fx, fy + fh - 1, fx + fw - 1, fy + fh - 1, kFrame);
  os_SurfaceLine(w, fx, fy, fx, fy + fh - 1, kFrame);
  os_SurfaceLine(w, fx + fw - 1, fy, fx + fw - 1, fy + fh - 1, kFrame);
  LONG tx = fx + 4, ty = (cy - Bar.cellH) / 2;
  // With cx = 200 and a cell width of 8, fw is 194 and (194 - 8) / 8 gives 23 characters. The
  // limits of 1 prevent a division by zero and keep room for the caret in a very narrow window.
  LONG visible = std::max<LONG>(1, (fw - 8) / std::max<LONG>(1, Bar.cellW));
  // This must come before the next test: both values are unsigned, and a caret left of first would
  // wrap the subtraction.
  if (Bar.caret < Bar.first) Bar.first = Bar.caret;
  // Scrolls just far enough: caret 30 with 23 visible characters sets first to 8, which puts the
  // caret in the last column, 22.
  if ((LONG)(Bar.caret - Bar.first) >= visible) Bar.first = Bar.caret - (size_t)visible + 1;
  std::u32string shown;
  for (size_t i = Bar.first; i < Bar.text.size() && (LONG)shown.size() < visible; i++)
    shown += os_CodePageToUnicode(850, (unsigned char)Bar.text[i]);
  if (Bar.font && !shown.empty()) os_SurfaceText(w, Bar.font, tx, ty, shown.data(), shown.size(), kFore, kBack);
  if (Bar.focused) os_SurfaceFill(w, tx + (LONG)(Bar.caret - Bar.first) * Bar.cellW, ty, 2, Bar.cellH, kFore);
  os_SurfaceUpdate(w, 0, 0, cx, cy);
}

// Replaces the whole text, with the caret at its end. Resetting first is enough for a long line,
// as Paint scrolls to the caret again.
void SetText(const std::string& t) {
  Bar.text = t.substr(0, CH_ENTRYMAX);
  Bar.caret = Bar.text.size();
  Bar.first = 0;
  Paint();
}

// The line with CR (and LF for Telnet) goes to the device, directly or through the text sender.
void SendLine() {
  std::string line = Bar.text.substr(0, 256);
  // Stored before the line end and the OEM conversion are applied, so a recalled line is the text
  // as typed. Enter on an empty field adds no entry but still sends the line end.
  if (!line.empty()) ch_HistoryAdd(line.c_str());
  line += '\r';
  if (io_CurrentDevice() == 3) line += '\n';
  if (Opts.CodePage == 437) os_AnsiToOem(line.data(), line.size());
  // The line end is already the one this device wants: the sender keeps it as it is (mode 0).
  if (Opts.AsciiDelay >= 1 && wc_Services.sendBuffer)
    wc_Services.sendBuffer(line.c_str(), (LONG)line.size(), 1, 0, Opts.AsciiDelay);
  else
    io_Write((const unsigned char*)line.data(), (int)line.size());
  SetText("");
}

void FocusTerminal() {
  if (Main.hwndTerm) os_SetFocus(Main.hwndTerm);
}

// Returns 1 when the key is used up here and -1 when it is left for other handling.
MRESULT Key(const KEYEVENT* k) {
  if (!k) return -1;
  if (k->flags & OS_KEY_UP) return -1;
  bool alt = k->flags & OS_KEY_ALT, ctrl = k->flags & OS_KEY_CTRL;
  char32_t ch = (k->flags & OS_KEY_CHAR) ? (k->unicode ? k->unicode : k->character) : 0;
  if (alt && !ctrl && (ch == 'c' || ch == 'C')) {
    FocusTerminal();
    return 1;
  }
  if (alt && !ctrl && (ch == 'b' || ch == 'B')) {
    term_PostEvent(CMD_SCROLLBACKWINDOW, 0, nullptr);
    return 1;
  }
  switch (k->vkey) {
  case OS_VK_ENTER:
    SendLine();
    return 1;
  case OS_VK_ESC:
    term_PostEvent(CMD_SHOWCHAT, 0, nullptr);
    FocusTerminal();
    return 1;
  case OS_VK_SCROLLLOCK:
    // Acts on the lock state carried by the event: the bar is given up when the lock is off, while
    // a press that turns it on is just swallowed.
    if (!(k->locks & OS_LOCK_SCROLL)) {
      term_PostEvent(CMD_SHOWCHAT, 0, nullptr);
      FocusTerminal();
    }
    return 1;
  case OS_VK_UP: {
    STRING l;
    // Without an earlier line the field keeps its present text.
    if (ch_HistoryUp(&l)) SetText(l.c_str());
    return 1;
  }
  case OS_VK_DOWN:
    SetText(ch_HistoryDown().c_str());
    return 1;
  case OS_VK_LEFT:
    if (Bar.caret > 0) Bar.caret--;
    Paint();
    return 1;
  case OS_VK_RIGHT:
    if (Bar.caret < Bar.text.size()) Bar.caret++;
    Paint();
    return 1;
  case OS_VK_HOME:
    Bar.caret = 0;
    Paint();
    return 1;
  case OS_VK_END:
    Bar.caret = Bar.text.size();
    Paint();
    return 1;
  case OS_VK_BACKSPACE:
    // The caret moves first, so the erased character is the one to its left: caret 2 in "abc"
    // becomes 1 and "b" goes.
    if (Bar.caret > 0) Bar.text.erase(--Bar.caret, 1);
    Paint();
    return 1;
  case OS_VK_DELETE:
    if (Bar.caret < Bar.text.size()) Bar.text.erase(Bar.caret, 1);
    Paint();
    return 1;
  }
  if (ch == '\r') return 1; // a CR on its own
  if (alt) return -1;        // menus and accelerators
  if (ch && !ctrl && k->character >= 32) {
    // In a full field the key is still consumed, so it does not reach the terminal.
    if (Bar.text.size() < CH_ENTRYMAX) {
      Bar.text.insert(Bar.caret++, 1, (char)k->character);
      Paint();
    }
    return 1;
  }
  if (ctrl && ch) return 1; // control characters do not leak to the host
  return -1;
}

// WM_CHAR carries a KEYEVENT pointer in mp1. The focus messages maintain Bar.focused, which
// decides whether Paint draws the caret and what ch_BarHasFocus answers.
MRESULT BarProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_CHAR:
    return Key((const KEYEVENT*)mp1);
  case WM_SIZE:
    Paint();
    return 0;
  case WM_SETFOCUS:
    Bar.focused = true;
    Paint();
    return 0;
  case WM_KILLFOCUS:
    Bar.focused = false;
    Paint();
    return 0;
  case WM_BUTTON1DOWN:
    os_SetFocus(w);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// The bar's font when it is first shown or painted: most sessions never open the bar, and
// making a font costs the start-up milliseconds.
void BarFont() {
  // Made once and then reused; after a failure the next call tries again.
  if (Bar.font) return;
  Bar.font = os_FontCreate("Helvetica", 13, 0, 0);
  if (Bar.font) {
    LONG asc = 0;
    os_FontMetrics(Bar.font, &Bar.cellW, &Bar.cellH, &asc);
  }
  Bar.height = Bar.cellH + 14;
}
} // namespace

int ch_Create(HWND client) {
  if (Bar.w) return 0;
  Bar.text.clear();
  Bar.caret = Bar.first = 0;
  // The window gets this provisional height; ch_ShowBar sets the final one.
  Bar.height = Bar.cellH + 14; // until the font is made
  Bar.w = os_CreateWindow(client, 12104, BarProc, OS_WS_CHILD | OS_WS_FOCUSABLE);
  Main.hwndChat = Bar.w;
  if (!Bar.w) return -1;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(client, &cx, &cy);
  os_SetWindowPos(Bar.w, nullptr, 0, 0, cx > 0 ? cx : 100, Bar.height, OS_SWP_SIZE | OS_SWP_MOVE);
  return 0;
}

// Clearing the handles lets ch_Create build the bar again and makes Paint return at once. The
// history stays in Bar.
void ch_Destroy() {
  if (Bar.w) os_DestroyWindow(Bar.w);
  if (Bar.font) os_FontDestroy(Bar.font);
  Bar.w = nullptr;
  Bar.font = nullptr;
  Main.hwndChat = nullptr;
}

bool ch_ShowBar(bool on, LONG* heightChange) {
  if (heightChange) *heightChange = 0;
  if (!Bar.w) return false;
  bool shown = os_IsVisible(Bar.w);
  if (shown == on) return false;
  if (on) {
    // Must precede the resize below, because it determines Bar.height.
    BarFont();
    OS_SWP s{};
    os_QueryWinPos(Bar.w, &s);
    os_SetWindowPos(Bar.w, nullptr, s.x, s.y, s.cx > 0 ? s.cx : 100, Bar.height, OS_SWP_SIZE | OS_SWP_SHOW);
    os_ShowWindow(Bar.w, true);
    os_SetFocus(Bar.w);
  } else {
    // The focus moves while the bar is still visible, so it does not stay on a hidden window.
    if (Bar.focused) FocusTerminal();
    os_ShowWindow(Bar.w, false);
  }
  // Signed, so that showing and hiding cancel out: a cell height of 13 gives +27, then -27.
  if (heightChange) *heightChange = on ? Bar.height : -Bar.height;
  return true;
}

void ch_FocusBar() {
  if (Bar.w && os_IsVisible(Bar.w)) os_SetFocus(Bar.w);
}

bool ch_BarHasFocus() { return Bar.w && Bar.focused; }

void ch_SetBarText(const char* text) { SetText(text ? text : ""); }

STRING ch_BarText() { return STRING(Bar.text); }

void ch_LocalTyping(UCHAR on) {
  int want = on ? 1 : 0;
  if (Opts.ShowChat != want) {
    Opts.ShowChat = want;
    msc_TrackChanges();
    term_PostEvent(CMD_SAVEPROFILE, 0, nullptr);
  } else if (want) {
    ch_FocusBar();
  }
}

// ---- history -----------------------------------------------------------------------------
void ch_HistoryAdd(const char* line) {
  std::string l = line ? line : "";
  if (l.size() > CH_ENTRYMAX) l.resize(CH_ENTRYMAX);
  std::string& s = Bar.hist.store;
  // Drops whole lines from the front: with 4000 bytes stored, a 100-character line needs 101 more,
  // and 4101 exceeds 4096. The loop ends at the latest with an empty store, since a line has at
  // most 255 characters.
  while (!s.empty() && s.size() + l.size() + 1 > CH_HISTORYSIZE) {
    size_t z = s.find('\0');
    s.erase(0, z == std::string::npos ? s.size() : z + 1);
  }
  s += l;
  s += '\0';
  // Places recall after the newest line, so the next Up returns the line just added.
  Bar.hist.pos = s.size();
}

bool ch_HistoryUp(STRING* line) {
  HISTORY& h = Bar.hist;
  if (h.pos == 0) return false;
  // With "ab" and "cd" stored in 6 bytes, pos 6 starts at the zero at 5 and walks back to 3,
  // giving "cd"; the next call reaches 0, "ab".
  size_t p = h.pos - 1; // the zero of the line before
  while (p > 0 && h.store[p - 1] != '\0') p--;
  h.pos = p;
  if (line) *line = h.store.c_str() + p;
  return true;
}

STRING ch_HistoryDown() {
  HISTORY& h = Bar.hist;
  if (h.pos >= h.store.size()) return STRING();
  // Steps over the current line and its zero: from 0 in that store to 3, "cd", then to 6, the end,
  // which yields an empty string.
  h.pos += strlen(h.store.c_str() + h.pos) + 1;
  if (h.pos >= h.store.size()) return STRING();
  return STRING(h.store.c_str() + h.pos);
}

void ch_HistoryClear() {
  Bar.hist.store.clear();
  // Has to go with the store, as a leftover position would point past its end.
  Bar.hist.pos = 0;
}
