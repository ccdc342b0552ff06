// asc: text and binary send (see asc.h).
#include "transfer/asc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "display/emu.h"
#include "keyboard/trans.h"
#include "tev/opts.h"
#include "tev/progopts.h"

namespace {
enum : ULONG { MSG_SENT = WM_USER + 40, MSG_DONE = WM_USER + 41 };

struct ASCSTATE {
  BYTE lineEnd = 0;              // the sender's remembered line-end byte
  std::atomic<bool> abort{false}; // Cancel of the send window
  std::atomic<bool> drainPosted{false};
  HWND win = nullptr;            // the send window while a file is sent
  FILE* file = nullptr;
  std::string name;
  long long size = 0;
  int mode = 0, delay = 0;
  long baud = 0;
  int result = 0;
  int error = 0;                 // errno of a failed read
};
ASCSTATE asc;

// What the host sent meanwhile, shown on the main thread (the data path is idle meanwhile).
void DrainEcho(void*) {
  asc.drainPosted = false;
  std::string shown;
  for (int i = 0; i < 4096; i++) {
    int c = io_GetChar(0);
    if (c == IO_NOCHAR) break;
    if (c > IO_NOCHAR) continue;
    int t = trans_Translate('I', c);
    shown += (char)(t >= 0 ? t : c);
  }
  if (!shown.empty()) em_StringOutA(shown.data(), (int)shown.size());
}

struct ECHO {
  std::string bytes;
};
void ShowEcho(void* p) {
  ECHO* e = (ECHO*)p;
  em_StringOutA(e->bytes.data(), (int)e->bytes.size());
  delete e;
}

// Sleeps ms; on the main thread in short steps with the window kept alive.
void Pause(int ms) {
  if (ms <= 0) return;
  if (!os_IsMainThread()) {
    os_Sleep((ULONG)ms);
    return;
  }
  ULONG until = os_RelTime() + (ULONG)ms;
  for (;;) {
    os_CoreLoop();
    ULONG now = os_RelTime();
    if ((LONG)(until - now) <= 0) break;
    os_Sleep(std::min<ULONG>(until - now, 10));
  }
}

void Write(const BYTE* b, int n, int mode) {
  io_Write(b, n);
  if (mode == ASC_BINARY) return;
  bool main = os_IsMainThread();
  if (Opts.Echo) {
    if (main) em_StringOutA((const char*)b, n);
    else term_CallOnMain(ShowEcho, new ECHO{std::string((const char*)b, (size_t)n)});
  }
  if (main) DrainEcho(nullptr);
  else if (!asc.drainPosted.exchange(true)) term_CallOnMain(DrainEcho, nullptr);
}
} // namespace

int asc_ConvertLineEnd(int c, int mode, BYTE* out) {
  if (mode == ASC_BINARY) {
    out[0] = (BYTE)c;
    return 1;
  }
  return io_ConvertLineEndWith(&asc.lineEnd, mode, (BYTE)c, out);
}

void asc_ResetLineEnd() { asc.lineEnd = 0; }

int asc_PieceSize(int delay, long baud) {
  if (delay >= 300) return 3;
  if (delay >= 100) return 5;
  if (delay >= 1) return 17;
  if (baud > 0 && baud <= 300) return 8;
  if (baud > 0 && baud <= 1200) return 17;
  return 65;
}

void asc_SendBuffer(const char* bytes, LONG length, int abortable, int mode, int delay) {
  if (!bytes) return;
  if (length < 0) length = (LONG)strlen(bytes);
  if (length == 0 || !io.CurDevice) return;
  bool began = !io.transfer;
  if (began) io_BeginTransfer(2);
  bool main = os_IsMainThread();
  const int batch = mode == ASC_BINARY ? 16 : 4;
  BYTE out[20];
  int n = 0;
  for (LONG i = 0; i < length; i++) {
    if (abortable && asc.abort) break;
    if (!io.CurDevice) break; // the device went away meanwhile
    BYTE b = (BYTE)bytes[i];
    int t = trans_Translate('O', b);
    if (t >= 0) b = (BYTE)t;
    bool lineEnd = false;
    if (b == 0) out[n++] = 0;
    else {
      BYTE two[2];
      int k = asc_ConvertLineEnd(b, mode, two);
      for (int j = 0; j < k; j++) out[n++] = two[j];
      lineEnd = b == 13 || b == 10;
    }
    // A CR LF pair goes out in one write: a device such as Telnet sends a lone CR as CR NUL.
    bool pairFollows = b == 13 && i + 1 < length && bytes[i + 1] == 10 && n < (int)sizeof out - 2;
    if (n >= batch || (lineEnd && !pairFollows) || i == length - 1) {
      if (n) Write(out, n, mode);
      n = 0;
      if (delay && i < length - 1) { // a pause parts pieces: none after the last
        Pause(delay);
        if (lineEnd && mode != ASC_BINARY) Pause(Opts.AsciiDelay2);
      }
      // events wait while more is to go; after the last piece they run outside the transfer
      if (main && length > 1 && i < length - 1) os_CoreLoop();
    }
  }
  if (began) io_EndTransfer(0);
}

// ---- sending a file -------------------------------------------------------------------------
namespace {
void SendThread(void*) {
  int piece = asc_PieceSize(asc.delay, asc.baud);
  long long sent = 0;
  char buf[80];
  bool text = asc.mode != ASC_BINARY;
  for (;;) {
    if (asc.abort) break;
    size_t n = fread(buf, 1, (size_t)piece, asc.file);
    if (n < (size_t)piece && ferror(asc.file)) {
      asc.error = errno ? errno : EIO;
      break;
    }
    bool last = n < (size_t)piece;
    if (!last) { // the end of the file may fall on the end of the piece
      int c = fgetc(asc.file);
      if (c == EOF) last = true;
      else ungetc(c, asc.file);
    }
    size_t k = n;
    if (text && last && k && (BYTE)buf[k - 1] == 0x1A) k--; // the DOS end-of-file mark
    if (!io.CurDevice) { // the device went away: what is left is not sent
      asc.error = ENODEV;
      break;
    }
    if (k) asc_SendBuffer(buf, (LONG)k, 1, asc.mode, asc.delay);
    sent += (long long)n;
    os_PostMsg(asc.win, MSG_SENT, (MPARAM)sent, 0);
    if (last) break;
  }
  asc.result = asc.abort || asc.error ? 0 : 1;
  os_PostMsg(asc.win, MSG_DONE, 0, 0);
}

MRESULT SendWinProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case MSG_SENT: {
    long long sent = (long long)mp1;
    char t[64];
    snprintf(t, sizeof t, "%lld", sent);
    os_SetDlgItemText(w, 103, t);
    if (!os_IsVisible(w) && asc.size > 0) {
      int pct = (int)(sent * 100 / asc.size);
      if (pct == 99) pct = 100;
      STRING title;
      const char* base = strrchr(asc.name.c_str(), '/');
      title.Printf("%s\n(%d%%)", base ? base + 1 : asc.name.c_str(), pct);
      msc_SetTitleBar(title);
    }
    return 0;
  }
  case MSG_DONE:
    os_DismissDlg(w, 1);
    return 0;
  case WM_COMMAND:
    if (mp1 == OS_DID_CANCEL) asc.abort = true; // the thread ends and closes the window
    return 0;
  case WM_CLOSE:
    asc.abort = true;
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

HWND asc_Window() { return asc.win; }

int asc_SendFile(const char* file, int mode, int delay) {
  if (asc.win || !os_IsMainThread()) return 0; // one file at a time, from the window thread
  std::string name = file ? file : "";
  if (name.empty()) {
    std::string dir = FILENAME(Main.workDir, ProgOpts.UploadAscPath).c_str();
    if (!os_FileDialog(Main.hwndMainWin, os_GetText(mode == ASC_BINARY ? 9176 : 9175), dir.c_str(), "*", false, name))
      return 0;
  } else {
    name = FILENAME(FILENAME(Main.workDir, ProgOpts.UploadAscPath), name.c_str()).c_str();
  }
  if (!io.CurDevice) {
    os_MessageBox(Main.hwndMainWin, "No I/O Device!", OS_MB_ERROR);
    return 0;
  }
  FILE* f = os_fopen(name.c_str(), "rb");
  if (!f) {
    os_MessageBox(Main.hwndMainWin, os_GetText(9265), OS_MB_ERROR);
    return 0;
  }
  asc.abort = false;
  asc.error = 0;
  asc.file = f;
  asc.name = name;
  asc.size = OSYS::FileSize(name.c_str());
  asc.mode = mode;
  asc.delay = delay;
  asc.baud = io_QueryBaud();
  asc.result = 0;
  asc.win = os_LoadDlg(Main.hwndMainWin, 19262, SendWinProc, nullptr);
  if (!asc.win) {
    fclose(f);
    asc.file = nullptr;
    return 0;
  }
  os_SetDlgItemText(asc.win, 101, name.c_str());
  char t[32];
  snprintf(t, sizeof t, "%lld", asc.size);
  os_SetDlgItemText(asc.win, 102, t);
  os_SetDlgItemText(asc.win, 103, "0");
  bool began = !io.transfer;
  if (began) io_BeginTransfer(2);
  if (!os_CreateThread(SendThread, nullptr, "TEV-AsciiSend")) {
    asc.result = 0;
  } else {
    os_ProcessDlg(asc.win); // until the thread's end closes it
  }
  if (began) io_EndTransfer(0);
  os_DestroyWindow(asc.win);
  asc.win = nullptr;
  fclose(f);
  asc.file = nullptr;
  msc_ResetTitle();
  term_RefreshTitle();
  if (asc.error) {
    STRING e;
    e.Printf(os_GetText(9408), name.c_str(), OSYS::ErrorText(asc.error).c_str(), asc.error);
    os_MessageBox(Main.hwndMainWin, e, OS_MB_ERROR);
  } else if (asc.abort) {
    term_Notice(os_GetText(9260), 0);
  }
  if (ProgOpts.EndXferToFront && Main.hwndMainWin)
    os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_SHOW | OS_SWP_ACTIVATE);
  if (ProgOpts.SoundEotWav[0]) os_PlayWav(ProgOpts.SoundEotWav, 0);
  else
    for (int i = 0; i < 3; i++) os_Beep(1000, 60);
  return asc.result;
}
