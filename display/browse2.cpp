// Capture write and its three consumers: the log file, the printer log and the stream capture
// buffer; loading, saving, editing and printing the buffer; the menu commands of both.
#include "display/capture.h"

#include "comm/io.h"
#include "core/caret.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "shell/otwin.h"
#include "shell/status.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

LONG (*capture_Expand)(char* text, size_t size) = msc_ExpandCarets;

namespace {

struct CAPBUF {
  std::vector<unsigned char> start; // size bytes; the text, then "~" and 0
  LONG size = 0;
  LONG end = 0;
  LONG column = 0;
  FASTMUTEX lock;
  ULONG lastNotice = 0;             // os_RelTime of the last new-data notice
};
CAPBUF& Cap() {
  static CAPBUF* c = new CAPBUF; // lives to the end of the program (script threads write late)
  return *c;
}

struct CAPLOG {
  char templ[CAPTURE_NAMEMAX + 1] = "";
  char current[1024] = "";
  FILE* file = nullptr;
  bool error = false;
  ULONG lastWrite = 0;
  ULONG unflushed = 0;
  ULONG lastPush = 0;   // os_RelTimeCoarse when the stdio buffer was last handed to the system
  bool held = false;    // the stdio buffer holds bytes the system has not seen
  HPRINTER printer = nullptr;
};
CAPLOG Log;
constexpr ULONG LOG_PUSH_MS = 100;

FASTMUTEX& WriteLock() {
  static FASTMUTEX* m = new FASTMUTEX;
  return *m;
}

void Terminate() {
  CAPBUF& c = Cap();
  if (c.size >= 2) {
    c.start[(size_t)c.end] = '~';
    c.start[(size_t)c.end + 1] = 0;
  }
}

bool HasPathChars(const char* s) { return strpbrk(s, ":\\/") != nullptr; }

const char* BaseName(const char* p) {
  const char* s = strrchr(p, '/');
  return s ? s + 1 : p;
}

void StatusOnMain(void*) {
  term_UpdateMenus(1);
  st_Update(0);
}

// Menus and status bar belong to the main thread; scripts write from threads of their own.
void StatusChanged() {
  if (!Main.hwndClient) return;
  if (os_IsMainThread()) StatusOnMain(nullptr);
  else term_CallOnMain(StatusOnMain, nullptr);
}

void CloseWindowOnMain(void*) { capture_CloseWindow(); }

} // namespace

STRING capture_Dir() { return STRING(FILENAME(Main.workDir.c_str(), ProgOpts.CapturePath[0] ? ProgOpts.CapturePath : "Log").c_str()); }

// ---- stream capture buffer --------------------------------------------------------------------

void capture_Init(LONG kilobytes) {
  if (kilobytes < CAPTURE_MINKB) kilobytes = CAPTURE_MINKB;
  if (kilobytes > CAPTURE_MAXKB) kilobytes = CAPTURE_MAXKB;
  LONG size = kilobytes * 1024;
  CAPBUF& c = Cap();
  {
    FASTLOCK l(c.lock);
    if (size == c.size) return;
    std::vector<unsigned char> fresh;
    try {
      fresh.assign((size_t)size, 0);
    } catch (...) {
      os_AssertMsg(false, "capbuf", __FILE__, __LINE__, 0);
      term_Notice(os_GetText(9255), 0);
      return; // the old buffer stays in use
    }
    LONG keep = c.end;
    if (keep > size - 2) keep = size / 4 * 3; // the newest three quarters
    if (keep > 0) memcpy(fresh.data(), c.start.data() + (c.end - keep), (size_t)keep);
    c.start.swap(fresh);
    c.size = size;
    c.end = keep;
    Terminate();
  }
  capture_NotifyRefresh();
}

void capture_Append(const unsigned char* bytes, int count) {
  CAPBUF& c = Cap();
  if (!bytes || count <= 0) return;
  bool lineEnded = false;
  LONG moved = 0, held = 0;
  {
    FASTLOCK l(c.lock);
    if (c.size < 4) return;
    unsigned char* buf = c.start.data();
    for (int i = 0; i < count; i++) {
      unsigned char b = bytes[i];
      if (b >= 32 && c.end < c.size - 2) {
        // a run of printable bytes at once, up to the next control or the buffer's room
        int run = 1, room = (int)std::min<LONG>(count - i, c.size - 2 - c.end);
        while (run < room && bytes[i + run] >= 32) run++;
        memcpy(buf + c.end, bytes + i, (size_t)run);
        c.end += run;
        c.column += run;
        i += run - 1;
        continue;
      }
      if (c.end >= c.size - 2) {
        // the oldest quarter at once keeps appends cheap when full
        LONG q = c.size / 4;
        memmove(c.start.data(), c.start.data() + q, (size_t)(c.end - q));
        c.end -= q;
        moved += q;
      }
      switch (b) {
      case 8:
        if (c.column > 0) {
          c.column--;
          if (c.end > 0) c.end--;
        }
        break;
      case 9: case 27:
        c.start[(size_t)c.end++] = b;
        break;
      case 10: case 12: case 13:
        c.start[(size_t)c.end++] = b;
        c.column = 0;
        lineEnded = true;
        break;
      default:
        if (b < 32) break;
        c.start[(size_t)c.end++] = b;
        c.column++;
        break;
      }
    }
    Terminate();
    held = c.end;
  }
  if (moved) capture_NotifyMovedBack(moved);
  if (lineEnded && capture_Window()) {
    ULONG now = os_RelTime();
    if (held < 16384 || now - c.lastNotice >= 1000) { // large buffers: once a second at most
      c.lastNotice = now;
      capture_NotifyNewData();
    }
  }
}

void capture_Clear() {
  // the window lives on the main thread: closed there at once, nobody waits for it
  if (os_IsMainThread()) capture_CloseWindow();
  else if (Main.hwndClient) term_CallOnMain(CloseWindowOnMain, nullptr);
  CAPBUF& c = Cap();
  FASTLOCK l(c.lock);
  c.end = 0;
  c.column = 0;
  Terminate();
}

std::string capture_Text() {
  CAPBUF& c = Cap();
  FASTLOCK l(c.lock);
  return std::string((const char*)c.start.data(), (size_t)c.end);
}

LONG capture_Size() {
  CAPBUF& c = Cap();
  FASTLOCK l(c.lock);
  return c.size;
}

int capture_HasData() {
  CAPBUF& c = Cap();
  FASTLOCK l(c.lock);
  return c.end > 0;
}

void capture_Load(const char* file) {
  std::string path;
  if (file && *file) path = file;
  else if (!os_FileDialog(Main.hwndMainWin, os_GetText(9160), capture_Dir(), "*", false, path)) return;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    os_FileError(path.c_str(), errno ? errno : ENOENT);
    return;
  }
  CAPBUF& c = Cap();
  int err = 0;
  {
    FASTLOCK l(c.lock);
    if (c.size < 4) {
      fclose(f);
      return;
    }
    // only what fits is read: a file larger than the buffer is cut, never read whole
    LONG room = std::max<LONG>(0, c.size - 2 - c.end - 1); // the free space less one byte
    size_t n = room ? fread(c.start.data() + c.end, 1, (size_t)room, f) : 0;
    if (ferror(f)) err = errno ? errno : EIO; // a directory, say
    if ((LONG)n == room && fgetc(f) != EOF)
      os_LogStdErr("capture_Load %s: only %ld bytes fit\n", path.c_str(), (long)n);
    c.end += (LONG)n;
    c.column = 0;
    Terminate();
  }
  fclose(f);
  if (err) os_FileError(path.c_str(), err);
  capture_NotifyRefresh();
}

int capture_Save(const char* file) {
  std::string path;
  if (file && *file) path = file;
  else if (!os_FileDialog(Main.hwndMainWin, os_GetText(9161), capture_Dir(), "*", true, path)) return 0;
  std::string text = capture_Text();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  size_t w = fwrite(text.data(), 1, text.size(), f);
  bool ok = w == text.size() && !ferror(f);
  if (fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

namespace {
struct EDITJOB {
  std::string path;
};
void EditDone(int result, void* arg) {
  EDITJOB* job = (EDITJOB*)arg;
  os_LogStdErr("CAPT EDIT: 3\n");
  if (result & 1) {
    // the edited text replaces the capture
    capture_Clear();
    capture_Load(job->path.c_str());
  }
  remove(job->path.c_str());
  os_LogStdErr("CAPT EDIT: 4\n");
  delete job;
}
} // namespace

void capture_Edit() {
  EDITJOB* job = new EDITJOB;
  char name[64];
  snprintf(name, sizeof name, "tevcapt%d.txt", Main.instance);
  // the per-user runtime directory (mode 0700): no other user can place a link under that name
  job->path = FILENAME(OSYS::RuntimeDir(), nullptr, name).c_str();
  os_LogStdErr("CAPT EDIT: %s\n", job->path.c_str());
  os_LogStdErr("CAPT EDIT: 1\n");
  if (!capture_Save(job->path.c_str())) {
    os_FileError(job->path.c_str(), errno ? errno : EIO);
    delete job;
    return;
  }
  os_LogStdErr("CAPT EDIT: 2\n");
  // The editor as the Editor command chooses it ($VISUAL/$EDITOR in a terminal, the built-in
  // window without one), waited for on a thread: the window stays alive while it runs.
  if (!ot_EditorAsync(job->path.c_str(), os_GetText(9285), EditDone, job)) {
    remove(job->path.c_str());
    delete job;
  }
}

int capture_Print() {
  HPRINTER p = msc_PrinterOpen("TEV");
  if (!p) return 0;
  std::string text = capture_Text();
  int ok = os_PrinterWrite(p, text.data(), text.size()) == 0;
  if (os_PrinterClose(p) != 0) ok = 0;
  return ok;
}

// ---- log file -----------------------------------------------------------------------------

namespace {
void ExpandTemplate(char* out, size_t size) {
  snprintf(out, size, "%s", Log.templ);
  capture_Expand(out, size);
}

void WriteLog(const unsigned char* p, size_t n) {
  if (!Log.file || !n) return;
  fwrite(p, 1, n, Log.file);
  Log.unflushed += (ULONG)n;
  Log.lastWrite = os_RelTime();
}

void Backspace() {
  if (!Log.file) return;
  long pos = ftell(Log.file);
  if (pos > 0) fseek(Log.file, -1, SEEK_CUR);
}
} // namespace

int cp_CaptFile(int status) {
  FASTLOCK l(WriteLock());
  ExpandTemplate(Log.current, sizeof Log.current);
  os_LogStdErr("cp_CaptFile status= %d\n", status);
  if (Log.file) {
    fclose(Log.file);
    Log.file = nullptr;
  }
  Log.unflushed = 0;
  if (status == 0) {
    Log.error = false;
  } else if (!Log.current[0]) {
    Log.error = true;
  } else {
    // the capture directory itself is made when missing; other directories must exist
    STRING dir = FILENAME(Log.current).Directory();
    if (!dir.IsEmpty() && !OSYS::DirExists(dir) && strcmp(dir, capture_Dir()) == 0) OSYS::MakeDir(dir);
    FILE* f = nullptr;
    if (Opts.CaptAppend) {
      f = fopen(Log.current, "r+b");
      if (f) fseek(f, 0, SEEK_END);
    }
    if (!f) f = os_CreatePrivateFile(Log.current); // a log holds a whole session: the user's alone
    // a flood reaches the system in writes of this size, not of the stdio default
    if (f) setvbuf(f, nullptr, _IOFBF, 1 << 16);
    Log.file = f;
    Log.error = f == nullptr;
  }
  StatusChanged();
  os_LogStdErr("cp_CaptFile done current name= %s, handle= %08x\n", Log.current,
               (unsigned)(uintptr_t)Log.file);
  return Log.file != nullptr;
}

int capture_SetLogName(const char* name, int force) {
  std::string n;
  {
    FASTLOCK l(WriteLock());
    n = (name && *name) ? name : BaseName(Log.templ);
  }
  if (n.empty()) return 0;
  if (!HasPathChars(n.c_str())) n = FILENAME(capture_Dir(), nullptr, n.c_str()).c_str();
  int open;
  {
    FASTLOCK l(WriteLock());
    open = Log.file != nullptr;
    if (!force && n == Log.templ) return open;
    snprintf(Log.templ, sizeof Log.templ, "%s", n.c_str());
    open = cp_CaptFile(Opts.CaptStatus);
    if (Opts.CaptStatus && !open) Opts.CaptStatus = 0;
  }
  StatusChanged();
  return open;
}

void capture_CheckLogName() {
  char cur[1024];
  {
    FASTLOCK l(WriteLock());
    if (!Log.templ[0] || strstr(Log.templ, "^5") || strstr(Log.templ, "^6")) return;
    ExpandTemplate(cur, sizeof cur);
    if (strcmp(cur, Log.current) == 0) return;
    snprintf(cur, sizeof cur, "%s", Log.templ);
  }
  capture_SetLogName(cur, 1); // the date changed
}

void capture_QueryLogName(char* buffer) {
  if (!buffer) return;
  FASTLOCK l(WriteLock());
  if (Log.error) strcpy(buffer, "<ERROR>");
  else {
    const char* b = BaseName(Log.current);
    size_t n = std::min<size_t>(strlen(b), CAPTURE_NAMEMAX);
    memcpy(buffer, b, n);
    buffer[n] = 0;
  }
}

STRING capture_LogPath() {
  FASTLOCK l(WriteLock());
  return STRING(Log.current);
}

STRING capture_Template() {
  FASTLOCK l(WriteLock());
  return STRING(Log.templ);
}

void capture_FlushLog() {
  FASTLOCK l(WriteLock());
  if (Log.file && Log.held) { // the stream stopped while its last bytes were held
    fflush(Log.file);
    Log.held = false;
  }
  if (Log.file && Log.unflushed && os_RelTime() - Log.lastWrite >= 5000) {
    fflush(Log.file);
    Log.unflushed = 0;
  }
}

void capture_CloseLog() {
  FASTLOCK l(WriteLock());
  if (Log.file) fclose(Log.file);
  Log.file = nullptr;
  Log.unflushed = 0;
}

void capture_DeleteLogs(const char* file) {
  std::string path;
  if (file && *file) path = file;
  else if (!os_FileDialog(Main.hwndMainWin, os_GetText(10110), capture_Dir(), "*", false, path)) return;
  if (remove(path.c_str()) != 0) {
    STRING m;
    m.Printf(os_GetText(10100), path.c_str());
    os_MessageBox(Main.hwndMainWin, m, OS_MB_ERROR);
  }
}

static void LogFile(const unsigned char* p, LONG n) {
  bool ctl = false, bs = false;
  for (LONG i = 0; i < n; i++) {
    if (p[i] == 18 || p[i] == 20) ctl = true;
    else if (p[i] == 8) bs = true;
  }
  if (ctl && Opts.CaptDc2Dc4) {
    // the host switches logging on and off around what it wants logged
    for (LONG i = 0; i < n; i++) {
      if (p[i] == 18) {
        Opts.CaptStatus = 2;
        if (!cp_CaptFile(2)) Opts.CaptStatus = 0;
      } else if (p[i] == 20) {
        Opts.CaptStatus = 0;
        cp_CaptFile(0);
      } else if (Log.file) {
        if (p[i] == 8) Backspace();
        else WriteLog(p + i, 1);
      }
    }
    return;
  }
  if (!Log.file) return;
  if (bs) {
    for (LONG i = 0; i < n; i++) {
      if (p[i] == 8) Backspace();
      else WriteLog(p + i, 1);
    }
  } else {
    WriteLog(p, (size_t)n);
  }
  // What was written reaches the system when the received stream pauses, and at least every
  // LOG_PUSH_MS while it floods (one write per batch would cost more than the rest of the
  // logging); off the main thread (scripts) at once. The disk flush waits for quiet.
  ULONG now = os_RelTimeCoarse();
  if (!os_IsMainThread() || io_NumWaiting() == 0 || now - Log.lastPush >= LOG_PUSH_MS) {
    fflush(Log.file);
    Log.lastPush = now;
    Log.held = false;
  } else {
    Log.held = true;
  }
}

// ---- printer log ----------------------------------------------------------------------------

void capture_PrinterLog(int on) {
  FASTLOCK l(WriteLock());
  if (on) {
    if (!Log.printer) Log.printer = msc_PrinterOpen("TEV");
  } else if (Log.printer) {
    os_PrinterClose(Log.printer);
    Log.printer = nullptr;
    term_Notice(os_GetText(9277), 0);
  }
}

int capture_PrinterLogOn() { return Log.printer != nullptr; }

// ---- the capture write ------------------------------------------------------------------------

void capture_Write(const unsigned char* bytes, LONG count) {
  if (!bytes || count <= 0) return;
  FASTLOCK l(WriteLock());
  LogFile(bytes, count);
  if (Log.printer) os_PrinterWrite(Log.printer, bytes, (size_t)count);
  capture_Append(bytes, (int)count);
}

void capture_Heading(bool connect, const char* host) {
  if (!Opts.CaptHeading) return;
  auto put = [](const char* s) { capture_Write((const unsigned char*)s, (LONG)strlen(s)); };
  msc_UpdateDateTime(1);
  STRING t;
  put("\r\n***\r\n");
  if (connect) {
    put(t.Printf(os_GetText(9560), host ? host : ""));
    put(t.Printf(os_GetText(9565), msc_Date.dateText));
  } else {
    put(os_GetText(9575));
  }
  put(t.Printf(os_GetText(9570), msc_Date.timeText));
  put("***\r\n");
}

int capture_CheckDirSize() {
  if (ProgOpts.MaxCaptureSize <= 0) return 0;
  STRING dir = capture_Dir();
  OS_FINDBUF find;
  snprintf(find.name, sizeof find.name, "%s", FILENAME(dir, nullptr, "*").c_str());
  long long total = 0;
  for (int r = os_FileFindMgr(0, &find); r == 0; r = os_FileFindMgr(1, &find)) {
    long long s = OSYS::FileSize(find.name);
    if (s > 0) total += s;
  }
  os_FileFindMgr(2, &find);
  if (total / 1048576 < ProgOpts.MaxCaptureSize) return 0;
  STRING m;
  m.Printf(os_GetText(10295), dir.c_str(), (int)ProgOpts.MaxCaptureSize);
  os_MessageBox(Main.hwndMainWin, m, OS_MB_WARNING);
  return 1;
}

// ---- menu commands ----------------------------------------------------------------------------

void capture_Command(ULONG event, UCHAR byte, void* pointer) {
  switch (event) {
  case CMD_LOGTOFILE: {
    bool on = (byte & 0x7F) != 0;
    Opts.CaptStatus = on ? 2 : 0;
    int open = cp_CaptFile(Opts.CaptStatus);
    if (on && !open) {
      Opts.CaptStatus = 0;
      // a name that cannot be opened says why instead of claiming success
      os_FileError(capture_LogPath(), errno ? errno : EACCES);
      return;
    }
    if (!(byte & 0x80)) term_Notice(os_GetText(on ? 9220 : 9225), 0);
    return;
  }
  case CMD_SETLOGFILENAME: {
    std::string path;
    if (pointer) path = (const char*)pointer;
    else if (!os_FileDialog(Main.hwndMainWin, os_GetText(9150), capture_Dir(), "*", true, path)) return;
    capture_SetLogName(path.c_str(), 1);
    capture_Command(CMD_LOGTOFILE, 1, nullptr);
    return;
  }
  case CMD_DEFAULTLOGFILENAME:
    capture_SetLogName(Opts.CaptDefaultName, 0);
    return;
  case CMD_DELETELOGFILES:
    capture_DeleteLogs((const char*)pointer);
    return;
  case CMD_CAPTURECLEAR:
    if (ProgOpts.SafAskClrCapt && os_MessageBox(Main.hwndMainWin, os_GetText(9210), OS_MB_OKCANCEL) != OS_MBID_OK)
      return;
    capture_Clear();
    term_Notice(os_GetText(9210), 0);
    return;
  case CMD_CAPTURELOAD:
    capture_Load((const char*)pointer);
    return;
  case CMD_CAPTURESAVE: { // Save...: a file requester titled "Save Capture", and a message when it fails
    std::string path;
    if (pointer) path = (const char*)pointer;
    else if (!os_FileDialog(Main.hwndMainWin, os_GetText(9161), capture_Dir(), "*", true, path)) return;
    errno = 0;
    if (!capture_Save(path.c_str())) os_FileError(path.c_str(), errno ? errno : EIO);
    return;
  }
  case CMD_CAPTUREEDIT:
    capture_Edit();
    return;
  case CMD_CAPTUREPRINT:
    capture_Print();
    return;
  case CMD_CAPTURESHOW:
    capture_ShowWindow();
    return;
  case CMD_LOGTOPRINTER:
    capture_PrinterLog(byte != 0);
    return;
  case CMD_PRINTERLOGON:
    capture_PrinterLog(1);
    return;
  case CMD_PRINTERLOGOFF:
    capture_PrinterLog(0);
    return;
  }
}
