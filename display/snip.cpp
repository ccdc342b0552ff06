// Link detection over the last received characters, the snippet list and its window.
#include "display/snip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "tev/opts.h"
#include "platform/os_gui.h"

namespace {
// Received characters collect in a short window, and when one ends a word, the characters before
// it are cut out and tested. A word that passes enters the list, which refills the dialog if it is
// open. Everything works on the one Snip record, so detection and list run the same with the
// dialog closed. Choosing a row travels the other way, as typed-character events to the terminal.
// ShowSnippets governs both detection and whether the dialog exists.
const char* kSection = "Tev-A-Tel ";
const char* kPosKey = "SnipWin";
const ULONG kListId = 101;
// wide enough for the window system to show its title beside the frame's buttons
const char* kTemplate =
    "dialog 19400 \"Snippets\" 220 200\n"
    "list 101 0 0 220 200\n";
// shown while nothing was detected, so that the window does not open blank
const char* kEmptyHint = "No snippets yet";

// Between calls fill lies in 0..SNIP_WINDOW and window[fill] is zero. The list does not depend on
// hwnd, which is null while the window is closed.
struct SNIPSTATE {
  char window[SNIP_WINDOW + 1] = {0};  // the last received characters, zero-terminated
  int fill = 0;
  uint32_t scan = 0;                   // own scanner state for escape sequences
  char lastFile[260] = {0};
  std::vector<std::string> list;
  HWND hwnd = nullptr;
};
SNIPSTATE Snip;

// bytes that UTF-8 characters are made of count as letters: names and addresses of UTF-8
// hosts hold them (bytes no UTF-8 text has stay word ends)
bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0x80 && c != 0xC0 && c != 0xC1 && c < 0xF5);
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// strchr also finds the string's closing zero, so c == 0 needs its own test.
bool IsLinkChar(unsigned char c) { return std::strchr(",-./:@", c) != nullptr && c != 0; }

// Rows are added in list order, so a row number is also the index snip_Choose expects.
void Fill() {
  if (!Snip.hwnd) return;
  os_DlgListClear(Snip.hwnd, kListId);
  if (Snip.list.empty()) os_DlgListAdd(Snip.hwnd, kListId, kEmptyHint); // choosing it sends nothing
  for (const auto& s : Snip.list) os_DlgListAdd(Snip.hwnd, kListId, s.c_str());
  os_DlgListSelect(Snip.hwnd, kListId, (int)Snip.list.size() - 1);
}

void Close() {
  if (!Snip.hwnd) return;
  HWND h = Snip.hwnd;
  // Cleared before the window is destroyed, so a Close or Fill reached meanwhile finds no window.
  // The position is read while h still exists.
  Snip.hwnd = nullptr;
  os_StoreWindowPos(kSection, kPosKey, h);
  os_DestroyWindow(h);
}

MRESULT SnipProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CONTROL:
      // The low 16 bits of mp1 hold the control id, the high bits the notification code.
      if ((mp1 & 0xFFFF) == kListId && (mp1 >> 16) == OS_CN_ENTER) {
        snip_Choose(os_DlgListSelected(w, kListId));
        return 0;
      }
      break;
    case WM_CLOSE: // closing the window switches the snippets off
      Opts.ShowSnippets = 0;
      Close();
      term_UpdateMenus(1);
      return 0;
    case WM_COMMAND:
      return 0; // Enter and Esc are the list's
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

void Open() {
  if (Snip.hwnd) return;
  Snip.hwnd = os_LoadDlgTemplate(Main.hwndMainWin, kTemplate, SnipProc, nullptr, false);
  if (!Snip.hwnd) return;
  os_RestoreWindowPos(kSection, kPosKey, Snip.hwnd);
  // Fill needs Snip.hwnd set; position and rows are ready before the window is shown.
  Fill();
  os_ShowWindow(Snip.hwnd, true);
}
} // namespace

// ---- detection -------------------------------------------------------------------------------
SNIPKIND snip_Classify(const std::string& word, const std::string& rest) {
  int L = 0, D = 0, comma = 0, minus = 0, dot = 0, slash = 0, colon = 0, at = 0;
  // Counts bytes, so a two-byte UTF-8 letter adds 2 to L.
  for (unsigned char c : word) {
    if (IsLetter(c)) L++;
    else if (IsDigit(c)) D++;
    else if (c == ',') comma++;
    else if (c == '-') minus++;
    else if (c == '.') dot++;
    else if (c == '/') slash++;
    else if (c == ':') colon++;
    else if (c == '@') at++;
    else return SNIP_NONE; // not a word of the detector's characters
  }
  if (word.empty()) return SNIP_NONE;
  const char* w = word.c_str();
  char a[64], b[64], r[64];
  if (L == 0 && D > 7 && comma == 1 && !dot && !minus && !colon && !slash && !at) {
    int n1 = 0, n2 = 0;
    // 12345,678 passes: eight digits, one comma, 12345 within 10000..999999 and 678 above 9.
    return std::sscanf(w, "%d,%d", &n1, &n2) == 2 && n1 >= 10000 && n1 <= 999999 && n2 > 9 ? SNIP_CIS : SNIP_NONE;
  }
  // Dots are not tested here, so 2:310/45.3 passes as well as 2:310/45.
  if (L == 0 && D > 4 && !comma && colon >= 1 && slash >= 1 && !minus && !at) {
    int z = 0, n = 0, f = 0;
    return std::sscanf(w, "%d:%d/%d", &z, &n, &f) == 3 ? SNIP_FIDO : SNIP_NONE;
  }
  if (L >= 4 && L + D >= 7 && dot == 1 && !comma && !colon && !minus && !slash && !at) {
    // readme.txt splits into "readme" and "txt" and passes; archive.7z fails because its extension
    // starts with a digit. The widths of 63 leave room for the zero in the 64-byte buffers.
    if (std::sscanf(w, "%63[^.].%63s", a, b) != 2) return SNIP_NONE;
    size_t ext = std::strlen(b);
    return std::strlen(a) > 3 && ext >= 1 && ext <= 3 && IsLetter((unsigned char)a[0]) && IsLetter((unsigned char)b[0])
               ? SNIP_FILE : SNIP_NONE;
  }
  if (L >= 4 && L + D >= 7 && dot >= 2 && !comma && !colon && !slash && !at)
    return rest.find("..") == std::string::npos ? SNIP_HOST : SNIP_NONE;
  if (L > 0 && at == 1 && dot >= 1 && !comma && !colon && !slash) {
    if (std::sscanf(w, "%63[^@]@%63[^.].%63s", a, b, r) != 3) return SNIP_NONE;
    size_t user = std::strlen(a);
    return user >= 3 && user <= 16 && std::strlen(b) > 2 && std::strlen(r) > 1 &&
                   IsLetter((unsigned char)b[0]) && IsLetter((unsigned char)r[0])
               ? SNIP_EMAIL : SNIP_NONE;
  }
  return strncasecmp(w, "http://", 7) == 0 || strncasecmp(w, "www.", 4) == 0 ? SNIP_WEB : SNIP_NONE;
}

int snip_Detect(int c) {
  if (!Opts.ShowSnippets) return 0;
  // Characters the scanner claims for an escape sequence never enter the window, so a colour
  // change inside a word does not split it.
  if (em_ScanSequence(&Snip.scan, c & 0xFF, 0)) return 0;
  if (Snip.fill == SNIP_WINDOW) {
    // A full window drops its oldest character, leaving room for the new one and the zero.
    std::memmove(Snip.window, Snip.window + 1, SNIP_WINDOW - 1);
    Snip.fill--;
  }
  Snip.window[Snip.fill++] = (char)c;
  Snip.window[Snip.fill] = 0;
  if (c != ' ' && c != '\t' && c != '\r' && c != ']') return 0;
  int end = Snip.fill - 1, start = end;
  // Walks back to the first byte no word can hold. A line feed does not trigger detection but does
  // stop this walk.
  while (start > 0) {
    unsigned char p = (unsigned char)Snip.window[start - 1];
    if (!IsLetter(p) && !IsDigit(p) && !IsLinkChar(p)) break;
    start--;
  }
  // Nothing stands before the end character, as with the second of two blanks.
  if (start == end) return 0;
  std::string word(Snip.window + start, (size_t)(end - start));
  std::string rest(Snip.window + start);
  SNIPKIND kind = snip_Classify(word, rest);
  if (kind == SNIP_NONE) return 0;
  if (kind == SNIP_FILE) {
    std::strncpy(Snip.lastFile, word.c_str(), sizeof Snip.lastFile - 1);
    Snip.lastFile[sizeof Snip.lastFile - 1] = 0;
  }
  snip_Post(word);
  return 0;
}

void snip_Reset() {
  // Clearing scan as well keeps a half-received sequence from swallowing the next characters. The
  // list and the last file name stay.
  Snip.fill = 0;
  Snip.window[0] = 0;
  Snip.scan = 0;
}

const char* snip_LastFile() { return Snip.lastFile; }

// ---- the list ----------------------------------------------------------------------------------
void snip_Post(const std::string& text) {
  if (text.empty()) return;
  auto& l = Snip.list;
  // Removing the equal entry first keeps the list free of duplicates and moves the text to the
  // end. The list then grows by at most one, so a single erase restores the limit.
  l.erase(std::remove(l.begin(), l.end(), text), l.end());
  l.push_back(text);
  if (l.size() > SNIP_MAXLIST) l.erase(l.begin());
  Fill();
}

const std::vector<std::string>& snip_List() { return Snip.list; }

void snip_ClearList() {
  Snip.list.clear();
  Fill();
}

void snip_Choose(int index) {
  // Also covers the hint row: with an empty list, index 0 is already out of range.
  if (index < 0 || index >= (int)Snip.list.size()) return;
  if (Main.hwndTerm) os_SetFocus(Main.hwndTerm);
  const std::string& s = Snip.list[(size_t)index];
  size_t n = std::min<size_t>(s.size(), SNIP_MAXSEND);
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (size_t i = 0; i < n; i++) term_PostEvent(EV_SENDTYPED, (UCHAR)s[i], nullptr);
}

// ---- the window --------------------------------------------------------------------------------
void snip_Sync() {
  // With the option on but no main window yet, nothing happens; a later call opens it. Repeated
  // calls are harmless, since Open and Close return early when there is nothing to do.
  if (Opts.ShowSnippets && Main.hwndMainWin) Open();
  else if (!Opts.ShowSnippets) Close();
}

void snip_Command(UCHAR on) {
  Opts.ShowSnippets = on ? 1 : 0;
  snip_Sync();
  term_UpdateMenus(1);
}

void snip_Destroy() { Close(); }

HWND snip_Window() { return Snip.hwnd; }
