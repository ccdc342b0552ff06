// Marking to clipboard, the click send, the four pastes, editing and printing the clipboard.
#include "display/winclip.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/io.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/chat.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "keyboard/trans.h"
#include "platform/os_gui.h"
#include "shell/otwin.h"

// Moves text between marked screen cells, the clipboard and the host. A marking is read row by row
// through a reader callback, once as UTF-8 for the clipboard and once in the form the session
// receives, for a quick paste. A paste command runs the other way: wc_ReadClip converts the
// clipboard, wc_PasteBytes shapes the text, and wc_SendText offers it to the emulation before
// falling back to wc_SendPlain. Wc.sending, set in wc_PasteText, keeps a second paste command from
// starting while the first is still going out.
WCSERVICES wc_Services;

namespace {
const char CR = 13, LF = 10;

struct WCSTATE {
  bool sending = false;  // a paste is being sent (the sender lets messages through)
};
WCSTATE Wc;

USHORT LiveModifiers() { return os_QueryModifiers(); }

// Text send: outgoing translation, the line-end mode, the character and line delays.
void TextSend(const char* text, LONG count) {
  // An installed sender takes the whole text with the line-end mode and delay; the translation,
  // chunks and echo below are then not used.
  if (wc_Services.sendBuffer) {
    wc_Services.sendBuffer(text, count, 0, Opts.AsciiCRLF, Opts.AsciiDelay);
    return;
  }
  std::string chunk;
  // Counts only while there is no delay, since the test below stops earlier otherwise. With 4-byte
  // chunks the message loop then runs about once per 1024 characters.
  ULONG writes = 0;
  auto flush = [&](bool lineEnd, bool last) {
    if (chunk.empty()) return;
    io_Write((const unsigned char*)chunk.data(), (int)chunk.size());
    if (Opts.Echo)
      for (unsigned char c : chunk) term_EchoLocal(c);
    chunk.clear();
    // No pause follows the last chunk. AsciiDelay2 comes on top of AsciiDelay and has an effect
    // only when that is positive: with 10 and 50, a line end sleeps 10 and then 50.
    if (Opts.AsciiDelay > 0 && !last) {
      os_Sleep((ULONG)Opts.AsciiDelay);
      if (lineEnd && Opts.AsciiDelay2 > 0) os_Sleep((ULONG)Opts.AsciiDelay2);
    }
    // the window stays responsive; without delays every write would make a long paste crawl
    if (count > 1 && !last && (Opts.AsciiDelay > 0 || ++writes % 256 == 0)) os_CoreLoop();
  };
  for (LONG i = 0; i < count; i++) {
    int c = (unsigned char)text[i];
    int t = trans_Translate('O', c);
    // A negative result leaves the character as it was. The line-end test comes after this, so it
    // sees the translated character.
    if (t >= 0) c = t;
    bool lineEnd = c == CR || c == LF;
    if (c == 0) {
      chunk += '\0';
    } else {
      BYTE out[2];
      int k = io_ConvertLineEnd(Opts.AsciiCRLF, (BYTE)c, out);
      chunk.append((const char*)out, (size_t)k);
    }
    bool last = i + 1 == count;
    // Text goes out in chunks of four bytes, cut short at a line end so that the line delay falls
    // right after it: "abcdef" and CR go as "abcd", then "ef" with its line end.
    if (chunk.size() >= 4 || lineEnd || last) flush(lineEnd, last);
  }
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte counts as itself (Latin-1).
char32_t NextUtf8(const std::string& s, size_t& i) {
  unsigned char c = (unsigned char)s[i++];
  int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
  if (c < 0x80 || more == 0) return c;
  if (i + (size_t)more > s.size()) return c;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t u = c & (0x3F >> more);
  for (int k = 0; k < more; k++) {
    unsigned char d = (unsigned char)s[i + (size_t)k];
    if ((d & 0xC0) != 0x80) return c;
    u = (u << 6) | (d & 0x3F);
  }
  // Moved only after all following bytes have proved valid, so a malformed sequence uses up just
  // its first byte and decoding resumes at the next one.
  i += (size_t)more;
  return u;
}

bool Blank(char c) { return c == ' ' || c == 0; }

// False for plain ASCII as well as for malformed text, so true means that at least one multi-byte
// sequence was found and that none failed to decode.
bool IsUtf8WithHighBytes(const std::string& s) {
  bool high = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    high = true;
    size_t at = i;
    char32_t u = NextUtf8(s, i);
    // A decoded sequence advances by at least two bytes; an advance of one that returns the byte
    // itself is the failure case of NextUtf8.
    if (i == at + 1 && u == c) return false; // not a sequence
  }
  return high;
}

void Failed() { os_MessageBox(Main.hwndMainWin, os_GetText(9500), OS_MB_ERROR); }

// Sends a text that ends with CR LF, CR or LF, skipping the LF after a CR.
void AppendSkippingLf(std::string& out, const std::string& t, size_t from, size_t to) {
  // Only the LF directly after a CR is dropped: CR LF LF leaves CR LF, and a lone LF stays.
  for (size_t i = from; i < to; i++) {
    if (t[i] == LF && i > 0 && t[i - 1] == CR) continue;
    out += t[i];
  }
}
} // namespace

USHORT (*wc_Modifiers)() = LiveModifiers;
void (*wc_SendPlain)(const char* text, LONG count) = TextSend;

// ---- clipboard -----------------------------------------------------------------------------------
bool wc_WriteClip(const std::string& text) {
  std::string u;
  u.reserve(text.size() + text.size() / 4);
  for (unsigned char c : text) os_AppendUtf8(u, c < 0x80 ? (char32_t)c : os_CodePageToUnicode(850, c));
  return os_ClipWrite(u.data(), u.size());
}

// NULs are dropped (they would end the text early or reach the host); a lone LF, the usual
// line end of this system's clipboard, becomes CR LF; a lone CR stays a line end. A session
// that receives UTF-8 gets UTF-8, any other the Windows set.
static bool FromUnicode(const std::string& u, std::string& text) {
  text.clear();
  text.reserve(u.size());
  const bool utf8 = em_ReceivesUtf8();
  for (size_t i = 0; i < u.size();) {
    char32_t c = NextUtf8(u, i);
    if (c == 0) continue;
    // Looks at the converted text, not the source, so a NUL dropped between CR and LF does not
    // cause a second CR. "a", LF, "b" becomes "a", CR, LF, "b".
    if (c == (char32_t)LF && (text.empty() || text.back() != CR)) text += CR;
    if (c < 0x80) {
      text += (char)c;
      continue;
    }
    if (utf8) {
      os_AppendUtf8(text, c);
      continue;
    }
    int b = os_UnicodeToCodePage(850, c);
    text += b > 0 ? (char)b : '?';
  }
  // A clipboard holding nothing but NULs therefore counts as unreadable.
  return !text.empty();
}

bool wc_ReadClip(std::string& text) {
  std::string u;
  if (!os_ClipRead(u)) {
    text.clear();
    return false;
  }
  return FromUnicode(u, text);
}

// ---- copying a marking ----------------------------------------------------------------------------
std::string wc_MarkedText(int mode, LONG x1, LONG y1, LONG x2, LONG y2, LONG width, WC_READER reader) {
  return wc_MarkedText(mode, x1, y1, x2, y2, width, reader, 850);
}

// Puts the corners in order, reads each row through the reader, trims trailing blanks and joins
// the rows with CR LF, except where a line seems to run on into the next row.
std::string wc_MarkedText(int mode, LONG x1, LONG y1, LONG x2, LONG y2, LONG width, WC_READER reader, LONG codepage) {
  std::string out;
  if (!reader || width <= 0) return out;
  // Whole corners are swapped, because in a stream each column belongs to its row: a drag from
  // column 70 of row 3 back to column 5 of row 2 starts at column 5 of row 2.
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Columns are sorted on their own only for a block or a single row. A stream over several rows
  // may rightly start further right than it ends.
  if ((y1 == y2 || mode != WC_MODE_STREAM) && x2 < x1) std::swap(x1, x2);
  x1 = std::clamp<LONG>(x1, 0, width - 1);
  x2 = std::clamp<LONG>(x2, 0, width - 1);
  bool stream = mode == WC_MODE_STREAM && y2 > y1;
  const bool utf8 = codepage == OS_CP_UTF8;
  // Four bytes are the most a character needs in UTF-8; the extra byte leaves room for an ending
  // NUL.
  std::vector<char> line((size_t)width * (utf8 ? 4 : 1) + 1);
  LONG cells = 0; // characters the last read gave
  auto read = [&](LONG x, LONG y, LONG count) {
    std::fill(line.begin(), line.end(), 0);
    LONG n = count;
    LONG got = reader(line.data(), &n, x, y, codepage);
    // In UTF-8 the reader returns bytes and leaves the character count in n, so the two are
    // clamped separately. Cells must hold characters, as it is compared with a number of columns
    // below.
    cells = utf8 ? std::clamp<LONG>(n, 0, count) : std::clamp<LONG>(got, 0, count);
    got = std::clamp<LONG>(got, 0, utf8 ? count * 4 : count);
    std::string s(line.data(), (size_t)got);
    for (auto& c : s)
      if (c == 0) c = ' ';
    return s;
  };
  out.reserve((size_t)(y2 - y1 + 2) * (size_t)width * 2);
  for (LONG r = y1; r <= y2; r++) {
    LONG from = x1, to = x2;
    if (stream) {
      // The first row runs from x1 to the right edge, rows between are taken whole, and the last
      // one ends at x2.
      from = r == y1 ? x1 : 0;
      to = r == y2 ? x2 : width - 1;
    }
    std::string text = read(from, r, to - from + 1);
    bool last = r == y2;
    bool continued = false;
    // A row filled up to the right edge, whose last character is nonblank ASCII, is taken as
    // wrapped when the next row starts with a nonblank: "exam" at the edge and "ple" below give
    // "example" without a CR LF. Cells has to be tested before the read of the next row overwrites
    // it.
    if (stream && !last && cells == to - from + 1 && !text.empty()) {
      unsigned char end = (unsigned char)text.back();
      if (!Blank((char)end) && end < 128) {
        std::string next = read(0, r + 1, 1);
        continued = !next.empty() && !Blank(next[0]);
      }
    }
    // Trailing spaces go from each row, but on the last row of a marking over several rows only if
    // ClipTrimLast is set. NULs have already become spaces in read.
    if (!(last && y2 > y1) || ProgOpts.ClipTrimLast)
      while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text;
    if (!last && !continued) out += "\r\n";
  }
  return out;
}

LONG wc_PutToClip(int mode, LONG x1, LONG y1, LONG x2, LONG y2, LONG width, WC_READER reader, HWND owner) {
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  os_LogStdErr("wc_PutToClip mode= %d, (%d, %d) (%d, %d), %d\n", mode, (int)x1, (int)y1, (int)x2, (int)y2, (int)width);
  if ((y1 == y2 || mode == WC_MODE_BLOCK) && x2 < x1) std::swap(x1, x2);
  os_AssertMsg(y1 <= y2, "y1<=y2", __FILE__, __LINE__, 0);
  os_AssertMsg(x1 <= x2 || mode == WC_MODE_STREAM, "x1<=x2 || mode==WC_MODE_STREAM", __FILE__, __LINE__, 0);
  if (!reader || width <= 0) return 0;
  // A single cell leaves the clipboard alone. With NoClickSend the emulation gets the position;
  // otherwise the character is sent, unless it is blank or a transfer is running.
  if (x1 == x2 && y1 == y2) { // a click
    if (ProgOpts.NoClickSend) {
      em_Click(x1, y1);
      return 0;
    }
    char c[2] = {0, 0};
    LONG n = 1;
    if (reader(c, &n, x1, y1, -1) >= 1 && !Blank(c[0]) && !io.transfer) wc_SendPlain(c, 1);
    return 0;
  }
  // the clipboard gets what the cells show, in Unicode; a quick paste sends the Windows set
  std::string shown = wc_MarkedText(mode, x1, y1, x2, y2, width, reader, OS_CP_UTF8);
  os_LogStdErr("wc_PutToClip text= %s\n", shown.c_str());
  if (shown.empty()) return 0;
  // Written before the clipboard, so the selection is offered even when the clipboard write fails
  // and ends the call with 0.
  os_SelectionWrite(shown.data(), shown.size()); // for the middle button, here and elsewhere
  if (!os_ClipWrite(shown.data(), shown.size())) return 0;
  // A second pass over the same cells, in the encoding the session receives. The size in bytes of
  // this text is the return value.
  std::string text = wc_MarkedText(mode, x1, y1, x2, y2, width, reader, em_ReceivesUtf8() ? OS_CP_UTF8 : 850);
  os_ShowNotice(owner ? owner : Main.hwndMainWin, os_GetText(10185), 1500);
  USHORT mods = wc_Modifiers();
  // Quick paste needs a stream marking within one row and no running transfer. Shift asks for it
  // when ClipQuick is off, and Ctrl prevents it in either case.
  if (!io.transfer && y1 == y2 && mode == WC_MODE_STREAM && !(mods & OS_KEY_CTRL) &&
      (ProgOpts.ClipQuick || (mods & OS_KEY_SHIFT))) {
    std::string s = wc_PasteBytes(CMD_PASTENOBREAKS, text, false);
    wc_SendText(s.data(), (LONG)s.size());
  }
  return (LONG)text.size();
}

LONG wc_PutToClip(int mode, LONG anchor, LONG end, LONG width, WC_READER reader) {
  // Cell 12034 is row 12, column 34, so columns must stay below 1000.
  return wc_PutToClip(mode, anchor % 1000, anchor / 1000, end % 1000, end / 1000, width, reader, Main.hwndTerm);
}

void wc_CopyWindow() {
  LONG cols = 80, rows = 24;
  em_QueryScreenSize(&cols, &rows);
  if (sb_View()) {
    // If the view reports no rows, the screen's row count is used. The end corner is inclusive,
    // hence the - 1 on columns and rows.
    LONG r = sb_VisibleRows();
    wc_PutToClip(WC_MODE_STREAM, 0, 0, cols - 1, (r > 0 ? r : rows) - 1, cols, sb_ReadText, sb_View());
    return;
  }
  wc_PutToClip(WC_MODE_STREAM, 0, 0, cols - 1, rows - 1, cols, em_QueryString, Main.hwndTerm);
}

// ---- pasting -------------------------------------------------------------------------------------
std::string wc_PasteBytes(ULONG command, const std::string& t, bool shift) {
  std::string out;
  const std::string prefix = ProgOpts.ClipIndent ? " > " : "> ";
  const size_t n = t.size();
  bool quoting = command == CMD_PASTEQUOTED || command == CMD_PASTECISQUOTED;
  // CR becomes a space and the LF after it goes, so "a", CR, LF, "b" gives "a b". Returning here
  // also skips the CR added at the end, so a quick paste does not enter the line.
  if (command == CMD_PASTENOBREAKS) {
    for (size_t i = 0; i < n; i++) {
      if (t[i] == LF && i > 0 && t[i - 1] == CR) continue;
      out += t[i] == CR ? ' ' : t[i];
    }
    return out;
  }
  if (quoting && (ProgOpts.QuoteSmart || shift)) {
    const LONG width = std::clamp<LONG>(ProgOpts.QuoteWidth, 10, 200);
    bool cis = command == CMD_PASTECISQUOTED;
    out += cis ? ">> " : prefix;
    LONG col = 2;
    size_t i = 0;
    while (i < n) {
      size_t j = i;
      while (j < n && (unsigned char)t[j] > 32) j++;
      LONG len = (LONG)(j - i);
      bool cut = false;
      // From column 3 on the line holds more than its prefix, so the word moves to a new line. At
      // width 10, "ab abcdefghijkl" becomes "> ab ", "> abcdefgh" and "> ijkl": the long word
      // first moves down, then is cut after the 8 characters that fit.
      if (col + len > width && col >= 3) {
        out += CR;
        col = 0;
        if (!cis) {
          out += prefix;
          col = 2;
        }
      }
      if (col + len > width && col < 3) { // only the prefix on the line: the word is cut at the width
        // At least one character is taken, so the loop moves on at any width.
        len = std::max<LONG>(1, width - col);
        j = i + (size_t)len;
        cut = true;
      }
      out.append(t, i, (size_t)len);
      col += len;
      if (!cut && j < n) {
        // Refilling turns a line break into a space and drops the indent of the next line: "one",
        // CR, LF, three spaces, "two" gives "one two". Other separators are kept.
        bool lineBreak = t[j] == CR || t[j] == LF;
        out += lineBreak ? ' ' : t[j];
        col++;
        j++;
        while (j < n && t[j] == LF) j++;
        if (lineBreak)
          while (j < n && (t[j] == ' ' || t[j] == '\t')) j++;
      }
      i = j;
    }
    if (cis) out += " <<";
  } else if (command == CMD_PASTECISQUOTED) {
    out += ">> ";
    AppendSkippingLf(out, t, 0, n);
    out += " <<";
  } else if (command == CMD_PASTEQUOTED) {
    size_t i = 0;
    while (i < n) {
      // Lines are split at CR only. Clipboard text fits this because FromUnicode puts a CR before
      // a lone LF.
      size_t e = t.find(CR, i);
      if (e == std::string::npos) e = n;
      out += prefix;
      out.append(t, i, e - i);
      if (e < n) out += CR;
      i = e + 1;
      while (i < n && t[i] == LF) i++;
    }
  } else {
    AppendSkippingLf(out, t, 0, n);
  }
  // The test looks at the source text, not at the output with its quote marks. "ls" gets one CR
  // and "ls" with a line end none; the quoted forms get one more, which leaves an empty line after
  // a quote that lacked a line end.
  if (!ProgOpts.ClipNoAddCR) {
    if (n == 0 || (t[n - 1] != CR && t[n - 1] != LF)) out += CR;
    if (quoting) out += CR;
  }
  return out;
}

void wc_SendText(const char* text, LONG count) {
  if (!text || count <= 0) return;
  // the emulation brackets pasted text for the host and removes ESC and C1 controls from it
  if (em_Paste(text, (int)count)) return;
  wc_SendPlain(text, count);
}

int wc_Paste(ULONG command) {
  std::string text;
  if (!wc_ReadClip(text)) {
    Failed();
    return 1;
  }
  wc_PasteText(command, text);
  return 0;
}

// Nothing selected anywhere is no error: the middle button then does nothing.
int wc_PasteSelection() {
  std::string u, text;
  if (!os_SelectionRead(u) || !FromUnicode(u, text)) return 1;
  wc_PasteText(CMD_PASTE, text);
  return 0;
}

void wc_PasteText(ULONG command, const std::string& text) {
  if (Wc.sending) { // a long paste still being sent lets this command through
    os_Beep(1100, 80);
    return;
  }
  // Only the plain Paste goes to the chat bar; the text is added after what the bar holds, without
  // a closing CR, and nothing is sent to the host.
  if (command == CMD_PASTE && Main.hwndChat && ch_BarHasFocus()) {
    ch_SetBarText((ch_BarText().Std() + text).c_str());
    return;
  }
  std::string s = wc_PasteBytes(command, text, (wc_Modifiers() & OS_KEY_SHIFT) != 0);
  // TextSend can run the message loop between chunks, which may bring another paste command here.
  // Without the flag its bytes would land in the middle of this text.
  Wc.sending = true;
  wc_SendText(s.data(), (LONG)s.size());
  Wc.sending = false;
}

// ---- editing and printing ------------------------------------------------------------------------
// The clipboard's text as UTF-8, without NULs; false when there is none.
static bool ClipUtf8(std::string& text) {
  // Unlike wc_ReadClip this keeps the clipboard's line ends and does not reduce characters to code
  // page 850.
  if (!os_ClipRead(text)) return false;
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return !text.empty();
}

// Writes the clipboard to a temporary file, has it edited, and puts the file's content back on the
// clipboard. The file is removed whether or not it could be read back.
void wc_EditClipboard() {
  std::string text; // the file is for people (and their editors): UTF-8
  if (!ClipUtf8(text)) {
    Failed();
    return;
  }
  const char* env = std::getenv("TEMP");
  STRING dir = env && *env ? STRING(env) : OSYS::TempDir();
  STRING path = os_MakeTempFile(dir.c_str(), "TEV", ".txt");
  // An empty path means no file was made; after a failed write the partial file is deleted before
  // the message.
  if (path.Std().empty() || !os_WriteFile(path.c_str(), text.data(), text.size())) {
    if (!path.Std().empty()) os_RemoveFile(path.c_str());
    os_MessageBox(Main.hwndMainWin, (std::string(os_GetText(9500)) + ": " + dir.Std()).c_str(), OS_MB_ERROR);
    return;
  }
  // The file is read back and deleted right after this call, so it must not return before the
  // editor has finished with the file.
  ot_EditorWait(path.c_str(), os_GetText(9285));
  std::string back;
  // an editor may have saved the text as UTF-8
  if (os_ReadFile(path.c_str(), back)) {
    if (IsUtf8WithHighBytes(back)) os_ClipWrite(back.data(), back.size());
    else wc_WriteClip(back);
  }
  else Failed();
  os_RemoveFile(path.c_str());
}

void wc_PrintClipboard() {
  std::string text;
  if (!ClipUtf8(text)) {
    Failed();
    return;
  }
  HPRINTER p = msc_PrinterOpen("TEV");
  if (!p) return;
  // Keeps the upper 16 bits of the printer options and replaces the code page in the lower 16,
  // because the text written is UTF-8.
  os_PrinterSetOptions(p, (msc_PrinterOptions() & 0xFFFF0000u) | OS_CP_UTF8);
  os_PrinterWrite(p, text.data(), text.size());
  os_PrinterClose(p);
}

void wc_Command(ULONG event) {
  switch (event) {
    case CMD_COPYWINDOW: wc_CopyWindow(); break;
    case CMD_PASTE: case CMD_PASTENOBREAKS: case CMD_PASTEQUOTED:
    case CMD_PASTECISQUOTED: wc_Paste(event); break;
    case CMD_EDITCLIPBOARD: wc_EditClipboard(); break;
    case CMD_PRINTCLIPBOARD: wc_PrintClipboard(); break;
  }
}
