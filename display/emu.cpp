// Emulation host: switching, options, text in and out, keys, and the simple forwards to the
// emulation with the screen as fallback.
#include "display/emu.h"
#include "display/capture.h"

#include <strings.h>
#include <cstring>
#include <string>
#include <vector>

#include "comm/io.h"
#include "comm/subsys.h"
#include "comm/trace.h"
#include "core/caret.h"
#include "core/tevmain.h"
#include "display/emu_int.h"
#include "display/vio.h"
#include "shell/fontcat.h"
#include "tev/opts.h"

// Keeps the active emulation and passes text, keys and queries to it, using the virtual screen
// (vio) for many requests when there is no emulation or it answers 0. em_SetEmulation replaces
// em.cur and then gives the new emulation the present colours and size. Output runs through
// em_StringOut, which shows it first and then copies received text to the capture; input from
// em_FeedString goes to the emulation, or straight to the device if that declines. The functions
// share em, which also remembers the last size, colours and font so that repeated requests can be
// skipped.
EMSTATE em;

// Prepares the virtual screen from the options; the emulation itself is opened by em_SetEmulation.
void em_Init() {
  vio_InitWithFont(Opts.WinWidth, Opts.WinHeight, Opts.WinFont);
  vio_SetCursorShape(Opts.BigCursor, Opts.CursorBlink);
  vio_Recolor(Opts.ColorBack, Opts.ColorFore);
}

// The emulation is closed but not deleted, as it comes from the subsystem host. Clearing the
// pointers makes a second call harmless.
void em_Cleanup() {
  if (em.cur) em.cur->emu_Close();
  em.cur = nullptr;
  if (em.printJob) os_PrinterClose((HPRINTER)em.printJob);
  if (em.deferredJob) os_PrinterClose((HPRINTER)em.deferredJob);
  em.printJob = em.deferredJob = nullptr;
}

SUBSYS_EMU* em_Current() { return em.cur; }

// The main window's size is exchanged with the videotex emulation's own (id 7).
static void SwapWindowSize(int from, int to) {
  HWND frame = Main.hwndMainWin;
  if (!frame) return;
  OS_SWP swp;
  char rec[64];
  // Saves the frame's position as text under the given key; when the position cannot be read, the
  // earlier record stays.
  auto store = [&](const char* key) {
    if (!os_QueryWinPos(frame, &swp)) return;
    static_assert(sizeof(OS_SWP) <= 28, "window position record");
    std::memset(rec, 0, sizeof rec);
    // Four signed numbers of up to 11 characters, one unsigned of up to 10 and four blanks make
    // 58, so the record and its zero fit in 64 bytes.
    std::snprintf(rec, sizeof rec, "%d %d %d %d %u", swp.x, swp.y, swp.cx, swp.cy, swp.flags);
    os_IniMgr(OS_INI_WRITE, 0, "Tev-A-Tel ", key, rec, (int)std::strlen(rec) + 1, 0);
  };
  auto apply = [&](const char* key) {
    std::memset(rec, 0, sizeof rec);
    // Without a record, as on the first use, the window keeps its size.
    if (os_IniMgr(OS_INI_READ, 0, "Tev-A-Tel ", key, rec, sizeof rec, 0) <= 0) return;
    OS_SWP s{};
    if (std::sscanf(rec, "%d %d %d %d %u", &s.x, &s.y, &s.cx, &s.cy, &s.flags) < 4) return;
    if (!os_QueryWinPos(frame, &swp)) return;
    // keep the left and the top edge: y counts from the bottom
    LONG top = swp.y + swp.cy;
    // Takes just the width and height from the record. With y = 100 and cy = 400 the top edge is
    // 500; a new height of 300 gives y = 200, and the top stays at 500.
    os_SetWindowPos(frame, nullptr, swp.x, top - s.cy, s.cx, s.cy, OS_SWP_SIZE | OS_SWP_MOVE);
    main_Relayout();
  };
  // From -1 there was no earlier emulation whose size would need keeping, so nothing is exchanged.
  if (to == 7 && from != -1) {
    // During start-up the current size is not recorded, so the one saved earlier survives.
    if (!Main.startingUp) store("swpPreCept");
    apply("swpCept");
  } else if (from == 7) {
    // The size in use must be saved before apply changes the window.
    store("swpCept");
    apply("swpPreCept");
  }
}

int em_SetEmulation(int id, int force) {
  os_LogStdErr("em_SetEmulation= %d %d\n", id, force);
  // Opening and resizing can lead back here; a nested request is refused until the running switch
  // is done.
  if (em.switching) return 0;
  if (id == em.id && !force && em.cur) return 0;
  em.switching = true;
  int previous = em.id;
  SUBSYS_EMU* obj = nullptr;
  if (id != -1) obj = (SUBSYS_EMU*)ss_GetSubsystem(id, SS_EMULATION);
  // The old emulation is closed once its successor has been found, or when -1 asks for none. An
  // unknown id therefore leaves it open.
  if (em.cur && (obj || id == -1)) {
    em.cur->emu_Close();
    em.cur = nullptr;
  }
  if (!obj) {
    if (id != -1) os_MessageBox(Main.hwndMainWin, "PANIC! Emulation not found!", OS_MB_ERROR);
  } else {
    // Set before emu_Open, so that calls the emulation makes back into these functions while
    // opening already find it.
    em.cur = obj;
    vio_Control(1, 0, 0);
    // An id outside the table has no stored options and is opened with an empty string.
    const char* options = (id >= 0 && id < OPTS_MAXEMULATIONS) ? Opts.EmulationOpts[id] : "";
    obj->emu_Open(options);
    os_LogStdErr("em_SetEmulation emu_Open done\n");
    if (id != 11 && id != 17) em_TrackColor(Opts.ColorBack, Opts.ColorFore, 0);
    // Forced, because the new emulation has not been told the size even if it equals the last one
    // recorded.
    em_SetWinSize(Opts.WinWidth, Opts.WinHeight, 1);
    em_TrackSize(-1, -1);
    os_LogStdErr("em_SetEmulation em_TrackColor/Size done\n");
  }
  // Runs after the new emulation is open and while switching is still set, so the relayout it
  // causes cannot start another switch.
  if (id != previous && (id == 7 || previous == 7)) SwapWindowSize(previous, id);
  em.id = id;
  em.switching = false;
  os_LogStdErr("em_SetEmulation done\n");
  return 1;
}

// Derived from the open object rather than from em.id.
int em_QueryId() { return em.cur ? ss_IdFromObject(em.cur) : -1; }

void em_SetEmulationOptions(const char* options) {
  if (!em.cur || !options || !*options) return;
  int id = em_QueryId();
  std::string text = options;
  // Recognises a prefix with a one- or two-character id, such as "[1]" or "[12]".
  bool bracketed = text.size() >= 3 && text[0] == '[' && (text[2] == ']' || (text.size() >= 4 && text[3] == ']'));
  if (!bracketed) {
    char b[16];
    std::snprintf(b, sizeof b, "[%d]", id);
    // Options without a prefix are taken as meant for the current emulation: "utf8=1" becomes
    // "[1]utf8=1" under id 1.
    text = b + text;
  }
  // atoi starts after the bracket and stops at the closing one, so "[12]" yields 12.
  if (atoi(text.c_str() + 1) != id) { // meant for another emulation: this one's defaults
    char std_[128] = "";
    em.cur->dev_QueryStdOpts(std_);
    text = std_;
  }
  em.cur->dev_SetOpts(text.c_str());
  if (id >= 0 && id < OPTS_MAXEMULATIONS) {
    char back[256] = "";
    // Reads the options back, so that the profile holds what the emulation reports and not the
    // text it was given.
    em.cur->dev_QueryOpts(back);
    std::snprintf(Opts.EmulationOpts[id], sizeof Opts.EmulationOpts[id], "%s", back);
  }
  msc_TrackChanges();
}

void em_QueryOptions(char* buffer) {
  if (!buffer) return;
  if (!em.cur) {
    std::strcpy(buffer, "[0]NULL");
    return;
  }
  char b[256] = "";
  em.cur->dev_QueryOpts(b);
  // Writes up to OPTS_EMUOPTSLEN bytes including the zero, which the caller's buffer must be able
  // to hold.
  std::snprintf(buffer, OPTS_EMUOPTSLEN, "%s", b);
}

bool em_ReceivesUtf8() {
  if (!em.cur) return false;
  char b[256] = "";
  em.cur->dev_QueryOpts(b);
  // the options string's own key: "[1]utf8=1;..."
  for (const char* p = std::strchr(b, ']') ? std::strchr(b, ']') + 1 : b; *p;) {
    // Compared just at the start of a key, ignoring case. In "[1]a=2;utf8=1" the first pass skips
    // "a=2" and the second finds the key and returns true; the first match decides.
    if (strncasecmp(p, "utf8=", 5) == 0) return p[5] == '1';
    const char* semi = std::strchr(p, ';');
    if (!semi) break;
    p = semi + 1;
  }
  return false;
}

void em_QueryStdparm(int id, char* buffer) {
  os_LogStdErr("em_QueryStdparm %d\n", id);
  if (!buffer) return;
  // Emptied first, so an unknown id leaves the caller with a valid empty string.
  buffer[0] = 0;
  SUBSYS_EMU* obj = (SUBSYS_EMU*)ss_GetSubsystem(id, SS_EMULATION);
  os_AssertMsg(obj != nullptr, "!Error", __FILE__, __LINE__, 0);
  if (!obj) return;
  char b[256] = "";
  obj->dev_QueryStdOpts(b);
  std::snprintf(buffer, OPTS_EMUOPTSLEN, "%s", b);
  os_LogStdErr("em_QueryStdparm returns %s\n", buffer);
}

void em_QueryDescription(char* buffer) {
  if (!buffer) return;
  if (!em.cur) {
    std::strcpy(buffer, "ERROR");
    return;
  }
  em.cur->dev_QueryInfo(buffer);
}

int em_QueryList(const char** names, int* ids, int max) { return ss_QueryList(names, ids, max, SS_EMULATION); }
int em_IdFromName(const char* name) { return ss_IdFromName(name); }
const char* em_NameFromId(int id) { return ss_NameFromId(id, SS_EMULATION); }
int em_SettingsDialog(int id, HWND owner, char* options) { return ss_SettingsDialog(id, SS_EMULATION, owner, options); }
HWND em_SettingsPage(int id, HWND parent, char* options) { return ss_CreateSettingsPage(id, SS_EMULATION, parent, options); }

// ---- text -------------------------------------------------------------------------------

static thread_local bool em_localText; // set while the program's own text is shown

void em_StringOut(const USHORT* s, LONG length, int force) {
  os_AssertMsg(s != nullptr, "s!=NULL", __FILE__, __LINE__, 0);
  os_AssertMsg(em.cur != nullptr, "CurEmulation!=NULL", __FILE__, __LINE__, 0);
  if (!s || !em.cur) return;
  // Suppressed text is lost for both screen and capture; force gets through.
  if (em.suppress && !force) return;
  if (length == -1) {
    length = 0;
    while (s[length]) length++;
  }
  if (length <= 0) return;
  if (os_LogCheckLevel(5)) {
    char shown[33];
    int k = 0;
    // Shows at most 32 characters, with a dot for each one outside printable ASCII, so control
    // codes do not upset the log.
    for (; k < 32 && k < length; k++) shown[k] = (s[k] >= 32 && s[k] < 127) ? (char)s[k] : '.';
    shown[k] = 0;
    os_LogStdErr("em_StringOut l= %d, s= '%s'\n", (int)length, shown);
  }
  // Counts nested calls, since the emulation may put out text while handling text. The window size
  // is settled when the outermost call returns.
  em.batchDepth++;
  em.cur->emu_StringOut(s, length);
  if (--em.batchDepth == 0) em_EndBatchSize();
  // received text is recorded: log file, printer log, stream capture. The program's own texts
  // (em_StringOutA: chat areas, notices, status reports) and local echo (force) are not, and
  // markers are not data.
  if (force || em_localText) return;
  // Kept per thread to save an allocation for each batch. It is filled after the emulation has
  // returned, so a nested call made from there cannot overwrite it halfway.
  static thread_local std::vector<unsigned char> bytes;
  bytes.resize((size_t)length);
  unsigned char* out = bytes.data();
  LONG n = 0;
  for (LONG i = 0; i < length; i++) {
    out[n] = (unsigned char)s[i];
    // Each unit is written, but the index advances for values below 256 only. For 65, 300, 66 the
    // 300 leaves 44 in the second place, 66 then overwrites it, and n ends at 2.
    n += s[i] < 256;
  }
  capture_Write(out, n);
}

void em_StringOutA(const char* text, int length) {
  if (!text) return;
  if (length == -1) length = (int)std::strlen(text);
  if (length <= 0) return;
  // bytes are widened one by one; the code page of the screen decides what they show
  std::vector<USHORT> wide((size_t)length);
  // The unsigned cast matters: byte 0xCD must become 205, while sign extension would turn it into
  // a value above 255, which counts as a marker.
  for (int i = 0; i < length; i++) wide[i] = (unsigned char)text[i];
  // Keeps this text out of the capture although force is 0, so that suppression still applies to
  // it.
  em_localText = true;
  em_StringOut(wide.data(), length, 0);
  em_localText = false;
}

void em_LocalString(const char* text) {
  os_AssertMsg(text != nullptr, "s!=NULL", __FILE__, __LINE__, 0);
  if (!text || !em.cur || em.suppress) return;
  if (Opts.DumpMode) {
    dump_Show((const unsigned char*)text, (int)std::strlen(text));
    return;
  }
  size_t n = std::strlen(text);
  // The extra element is the terminating zero, which the emulation needs because it gets no
  // length.
  std::vector<uint16_t> wide(n + 1, 0);
  for (size_t i = 0; i < n; i++) wide[i] = (unsigned char)text[i];
  em.cur->emu_LocalString(wide.data());
}

int em_FeedString(const char* text, LONG length) {
  if (!text) return 1;
  if (length == -1) length = (LONG)std::strlen(text);
  // Only the length: what is fed may be a password a script or a remote client sends.
  os_LogStdErr("em_FeedString %d bytes\n", (int)length);
  char work[2048];
  // At most 2047 bytes are taken, which leaves room for the zero; carets are then expanded within
  // the same 2048 bytes.
  LONG n = length < 2047 ? length : 2047;
  std::memcpy(work, text, (size_t)n);
  work[n] = 0;
  n = msc_ExpandCarets(work, sizeof work);
  std::string t(work, (size_t)n);
  // Without a break the whole text goes out in one call, first offered to the emulation and
  // written to the device if it answers 0.
  if (t.find("^!") == std::string::npos) {
    if (!em.cur || !em.cur->emu_FeedString(t.data(), (int)t.size())) io_Write((const unsigned char*)t.data(), (int)t.size());
    return 1;
  }
  // Character by character, so that the break falls at its place: "ab^!c" sends a, b, the break,
  // then c.
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == '^' && i + 1 < t.size() && t[i + 1] == '!') {
      io_SendBreak();
      i++;
      continue;
    }
    if (!em.cur || !em.cur->emu_FeedString(&t[i], 1)) io_Write((const unsigned char*)&t[i], 1);
  }
  return 1;
}

int em_SuppressOutput(int flag) {
  // The former state is returned so that a caller can restore it afterwards.
  int old = em.suppress;
  if (flag != -1) em.suppress = flag != 0;
  return old;
}

// ---- keys, pointer ----------------------------------------------------------------------

int em_ProcessKey(const KEYEVENT* key) { return em.cur ? em.cur->emu_ProcessKey(key) : 0; }
int em_SendKeyName(const char* name) { return em.cur ? em.cur->emu_SendKeyName(name) : -1; }
int em_Paste(const char* text, int length) { return em.cur ? em.cur->emu_Paste(text, length) : 0; }
int em_Click(LONG x, LONG y) { return em.cur ? em.cur->emu_Click(x, y) : 0; }

// ---- screen forwards --------------------------------------------------------------------

void em_QueryCursor(LONG* x, LONG* y) {
  int ix = 0, iy = 0;
  if (em.cur && em.cur->emu_QueryCursor(&ix, &iy)) {
    if (x) *x = ix;
    if (y) *y = iy;
    return;
  }
  vio_QueryCursorPos(x, y);
}

void em_SetCursorShape(BOOL big, BOOL blink) {
  if (em.cur && em.cur->emu_SetCursorShape(big, blink)) return;
  vio_SetCursorShape(big, blink);
}

void em_QueryScreenSize(LONG* columns, LONG* rows) {
  int c = 80, r = 24;
  // Without an emulation the answer is a fixed 80 x 24, not the virtual screen's size.
  if (!em.cur) {
    if (columns) *columns = 80;
    if (rows) *rows = 24;
    return;
  }
  if (em.cur->emu_QueryScreenSize(&c, &r)) {
    if (columns) *columns = c;
    if (rows) *rows = r;
    return;
  }
  vio_QuerySize(columns, rows);
}

int em_SetWinSize(LONG columns, LONG rows, int force) {
  // An unchanged size is reported as 0 and nothing is called, unless forced.
  if (columns == em.lastCols && rows == em.lastRows && !force) return 0;
  if (!em.cur || !em.cur->emu_SetWinSize(columns, rows)) vio_SetWinSize(columns, rows);
  em.lastCols = columns;
  em.lastRows = rows;
  return 1;
}

int em_TrackColor(LONG background, LONG foreground, int force) {
  bool changed = false;
  // Each colour is compared and passed on separately, with -1 in the other one's place. The window
  // is invalidated once, after both.
  if (foreground != em.lastFore || force) {
    vio_Recolor(-1, foreground);
    vio_SetColor(-1, foreground);
    em.lastFore = foreground;
    changed = true;
  }
  if (background != em.lastBack || force) {
    vio_Recolor(background, -1);
    vio_SetColor(background, -1);
    em.lastBack = background;
    changed = true;
  }
  if (changed && Main.hwndTerm) os_InvalidateWindow(Main.hwndTerm);
  return changed;
}

LONG em_QueryString(char* buffer, LONG* count, LONG x, LONG y, LONG codepage) {
  os_AssertMsg(em.cur != nullptr, "CurEmulation", __FILE__, __LINE__, 0);
  os_LogStdErr("em_QueryString x= %d, y= %d\n", (int)x, (int)y);
  if (em.cur) {
    // The emulation works on an int, so the count goes through a local copy both ways; a null
    // count starts at 0.
    int n = count ? *count : 0;
    if (em.cur->emu_QueryString(buffer, &n, x, y, codepage)) {
      if (count) *count = n;
      return n;
    }
  }
  return vio_ReadChars(buffer, count, x, y, codepage);
}

int em_QueryUnixName(int number, char* buffer) {
  os_LogStdErr("em_QueryUnixName %d\n", number);
  int rc = 0;
  if (buffer) {
    buffer[0] = 0;
    if (em.cur) rc = em.cur->emu_QueryUnixName(number, buffer);
    else if (SUBSYS* s = ss_GetSubsystem(Opts.ActiveEmulation, 1)) {
      // Asked before the emulation is open (the device opens first at start): the session's
      // emulation still names the terminal type, so a shell does not start as "dumb".
      rc = ((SUBSYS_EMU*)s)->emu_QueryUnixName(number, buffer);
    }
    // Only name number 0 gets this substitute. The result stays 0, so a caller can tell it from a
    // real answer.
    if (!rc && number == 0) std::strcpy(buffer, "dumb");
    os_LogStdErr("em_QueryUnixName returns %s\n", buffer);
  }
  return rc;
}

int em_QueryEnvironment(char* buffer, int size) {
  os_AssertMsg(size >= 256, "bufmax>=256", __FILE__, __LINE__, 0);
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  int n = em.cur ? em.cur->emu_QueryEnvironment(buffer, size) : 0;
  // Brings the emulation's count into 0 to size - 1, so that the closing zero stays inside the
  // buffer: with size 256, an answer of 300 becomes 255.
  if (n < 0) n = 0;
  if (n >= size) n = size - 1;
  buffer[n] = 0;
  os_LogStdErr("em_QueryEnviron returns %d bytes %s\n", n, buffer);
  return n;
}

int em_QueryFont(char* buffer) {
  if (!buffer) return 0;
  if (!em.cur) {
    std::strcpy(buffer, "NULL  0 x 0");
    return 0;
  }
  if (em.cur->emu_QueryFont(buffer)) return 1;
  vio_QueryFont(buffer);
  return 1;
}

void em_QueryCellSize(LONG* width, LONG* height) {
  char b[256] = "";
  if (em.cur && em.cur->emu_QueryFont(b)) {
    // Expects the size after the first double blank: "Courier  8 X 16" gives 8 and 16. The X must
    // be a capital, and an answer in another form falls through to the virtual screen.
    const char* p = std::strstr(b, "  ");
    int w = 0, h = 0;
    if (p && std::sscanf(p, " %d X %d", &w, &h) == 2) {
      if (width) *width = w;
      if (height) *height = h;
      return;
    }
  }
  vio_QueryCellSize(width, height);
}

LONG em_QueryFonts(const OT_FONTENTRY** table) { return vio_QueryFonts(table); }

int em_SetFont(char* description) {
  if (!em.cur || !description) return 0;
  // Compares with the description read back last time, so asking again for the font in use does
  // nothing and returns 0.
  if (std::strcmp(description, em.lastFont) == 0) return 0;
  if (!em.cur->emu_SetFont(description)) vio_SetFont(description);
  char now[256] = "";
  em_QueryFont(now);
  // The caller's buffer must hold OPTS_FONTLEN bytes, since the font really in use may have a
  // longer description than the one requested.
  std::snprintf(description, OPTS_FONTLEN, "%s", now);
  vio_SetCursorShape(Opts.BigCursor, Opts.CursorBlink);
  std::snprintf(em.lastFont, sizeof em.lastFont, "%s", description);
  return 1;
}

// Acts directly on the virtual screen; the emulation gets no call.
void em_ClearScreen() {
  vio_SetAttr(0);
  vio_SetCursorPos(0, 0);
  vio_Erase(0, 0, -1, 1, ' ');
}
