// The transfer progress window ("File Transfer") that a protocol drives with numbered messages
// through the host record, and the "FILE EXISTS!" question. Times are kept in tenths of a
// second; byte counts are 64-bit throughout.
#include "transfer/xfer.h"
#include "transfer/xfer_int.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "display/emu.h"
#include "tev/opts.h"
#include "tev/progopts.h"

namespace {
// Runs the progress window of a transfer as a message-driven state machine: the protocol calls
// xfer_TransferWin with a number and a parameter, and the handlers update the shared record tw and
// the dialog held in X.win. Message 0 opens the window and resets tw, 1 starts the clocks and
// loads the formats that progress needs, 7 and 8 introduce a file, 10 and 11 report on it, 12
// closes the file and 13 ends the transfer. User input travels the other way: WinProc only raises
// flags, some of them inside the protocol through pointers it handed over. Without a window the
// bookkeeping in tw still runs and the display calls are left out. The question about an existing
// file is a separate modal dialog that shares none of tw.
enum : ULONG {
  ID_DIRECTION = 111, ID_FILE = 101, ID_SIZE = 102, ID_DONE = 103, ID_SPEED = 104, ID_TIME = 105,
  ID_FILEBAR = 106, ID_TOTALBAR = 107, ID_TOTALLABEL = 125, ID_LIST = 108, ID_DELETE = 109,
  ID_HANGUP = 110, ID_STATUS = 112, ID_SKIP = 113
};

// One transfer's state. Message 0 replaces the whole record, while message 1 resets only counters,
// clocks and formats, so direction, flag pointers and pump survive it.
struct TWSTATE {
  ULONG start = 0, fileStart = 0;  // ms (os_RelTime) of the transfer and of the file
  long long startBytes = 0;        // bytes at the start of the file (a resumed file)
  long long size = 0, total = 0;   // file size, batch total (0: not known / none)
  // Grows in EndOfFile by the byte count of each finished file; together with done it gives the
  // batch position.
  long long doneBefore = 0;        // bytes of the files finished in this batch
  long long done = 0;              // bytes of the current file so far
  int errors = 0;
  int pct = -1, totalPct = -1;     // last percentages shown
  // Set by messages 2 and 3 and owned by the protocol. This code writes 1 through them, so the
  // targets must stay valid while messages and clicks can still arrive.
  int* abortFlag = nullptr;        // the protocol's own flags
  int* skipFlag = nullptr;
  int direction = 0;               // 5 upload, 6 download, 0 not said
  std::string file;
  long baud = 9600;
  void (*pump)() = nullptr;        // the protocol's message pump
  std::string fmtLeft, fmtBatch, fmtSpeed; // progress formats, widened to 64-bit values
  std::vector<std::string> lines;  // status list, the last 5
  // aborted also blocks the deletion of the sent file and the hang-up at the end; okPressed cuts
  // short the final wait in EndOfTransfer.
  bool aborted = false, okPressed = false;
  bool carrierSeen = false;        // the carrier was on during this transfer
  ULONG lastTitle = 0;
  std::vector<int> log;            // messages in the order they came (tests)
};
TWSTATE tw;

ULONG Tenths(ULONG since) { return (os_RelTime() - since) / 100; }

// Only a bare "%d" is matched; a form with a width, such as "%5d", passes unchanged. The texts
// widened here must therefore use plain "%d", because Progress passes long long values to them.
std::string Wide(const char* f) { // "%d" -> "%lld": sizes beyond 2 GB print whole
  std::string r;
  for (const char* p = f; *p; p++) {
    if (p[0] == '%' && p[1] == 'd') {
      r += "%lld";
      p++;
    } else r += *p;
  }
  return r;
}

void Terminal(const std::string& s) { em_StringOutA(s.data(), (int)s.size()); }

// A direction not yet announced counts as upload, so the delete box is usable until message 14
// says 6.
bool IsUpload() { return tw.direction == 0 || tw.direction == 5; }

void SetText(ULONG id, const std::string& t) {
  if (X.win) os_SetDlgItemText(X.win, id, t.c_str());
}

// Keeps the line in tw even without a window, then rebuilds the visible list from the five newest
// lines.
void Status(const std::string& t) {
  tw.lines.push_back(t);
  while (tw.lines.size() > 5) tw.lines.erase(tw.lines.begin());
  if (!X.win) return;
  os_DlgListClear(X.win, ID_LIST);
  for (const std::string& l : tw.lines) os_DlgListAdd(X.win, ID_LIST, l.c_str());
}

// Runs while messages are pumped, from xfer_TransferWin or the wait in EndOfTransfer. It stops
// nothing itself: Cancel and Skip set the protocol's flags, and each does nothing until the
// matching pointer has been given.
MRESULT WinProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    if (mp1 == OS_DID_CANCEL && tw.abortFlag) {
      *tw.abortFlag = 1;
      tw.aborted = true;
    } else if (mp1 == ID_SKIP && tw.skipFlag) *tw.skipFlag = 1;
    else if (mp1 == OS_DID_OK) tw.okPressed = true;
    return 0;
  }
  // Closing counts as Cancel and OK at once, and the window itself stays until EndOfTransfer
  // destroys it.
  if (msg == WM_CLOSE) {
    if (tw.abortFlag) *tw.abortFlag = 1, tw.aborted = true;
    tw.okPressed = true;
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

std::string Fmt(const char* f, ...) OS_PRINTF(1, 2);
// Output is cut at 511 characters.
std::string Fmt(const char* f, ...) {
  char b[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(b, sizeof b, f, ap);
  va_end(ap);
  return b;
}

// Takes the position in the current file, not an increment. Needs the formats loaded by message 1.
// Speed and remaining time count only bytes moved since startBytes, so a resumed file does not
// look faster than the line.
void Progress(long long done) {
  tw.done = done;
  ULONG el = Tenths(tw.fileStart);
  ULONG s = el / 10;
  SetText(ID_TIME, Fmt("%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60));
  long long left = tw.size > done ? tw.size - done : 0;
  long long batchDone = tw.doneBefore + done;
  // Three forms: size unknown shows only the count, a single file adds the bytes left, and a batch
  // adds the bytes left overall. Remainders stop at 0 if more arrives than was announced.
  if (!tw.size) SetText(ID_DONE, Fmt("%lld ", done));
  else if (!tw.total) SetText(ID_DONE, Fmt(tw.fmtLeft.c_str(), done, left));
  else SetText(ID_DONE, Fmt(tw.fmtBatch.c_str(), done, left, tw.total > batchDone ? tw.total - batchDone : 0));
  long long moved = done - tw.startBytes;
  // el is in tenths, hence the factor 10: 2000 bytes moved in 20 tenths give 1000 per second. In
  // the first tenth el is 0 and the speed shows as 0.
  long long cps = el ? moved * 10 / (long long)el : 0;
  std::string speed = Fmt(tw.fmtSpeed.c_str(), cps);
  if (tw.size) {
    int pct = tw.size == tw.startBytes ? 100 : (int)(done * 100 / tw.size);
    if (pct > 100) pct = 100;
    // No estimate until there is enough to judge by: more than 1 percent, or more than a quarter
    // of the baud rate in bytes, which is 2400 at 9600 baud.
    bool started = pct > 1 || moved > tw.baud / 4;
    if (started && moved > 0) {
      // With size 10000, done 3000, startBytes 1000 and el 20, left is 7000 and moved 2000, so 20
      // * 7000 / 2000 / 10 gives 7 seconds. The test for moved above 0 keeps the division valid.
      long long rest = (long long)el * left / moved / 10; // seconds
      if (tw.total) {
        ULONG tel = Tenths(tw.start);
        // The batch estimate uses the time since message 1, so pauses between files count too.
        // With 8000 of 20000 bytes moved in 80 tenths it gives 80 * 12000 / 8000 / 10 = 12
        // seconds.
        long long bmoved = batchDone - tw.startBytes;
        int bpct = (int)(batchDone * 100 / tw.total);
        long long brest = (bpct > 1 || bmoved > tw.baud / 2) && bmoved > 0
                              ? (long long)tel * (tw.total > batchDone ? tw.total - batchDone : 0) / bmoved / 10
                              : 0;
        // Texts 9672 and 9673 are not widened, so their arguments must be cast to int.
        speed += Fmt(os_GetText(9673), (int)(rest / 60), (int)(rest % 60), (int)(brest / 60), (int)(brest % 60));
      } else {
        speed += Fmt(os_GetText(9672), (int)(rest / 60), (int)(rest % 60));
      }
    }
    if (pct != tw.pct && X.win) os_SetDlgItemInt(X.win, ID_FILEBAR, pct);
    tw.pct = pct;
    OS_SWP swp;
    ULONG now = os_RelTime();
    // While the main window is minimized its title carries the percentage, at most once a second
    // until 96 percent, after which every call refreshes it so the end is not missed.
    if (Main.hwndMainWin && os_QueryWinPos(Main.hwndMainWin, &swp) && (swp.flags & OS_SWP_MINIMIZE) &&
        (pct >= 96 || now - tw.lastTitle >= 1000)) {
      tw.lastTitle = now;
      const char* base = strrchr(tw.file.c_str(), '/');
      msc_SetTitleBar(Fmt("%s%c(%d%%)", base ? base + 1 : tw.file.c_str(), ' ', pct == 99 ? 100 : pct).c_str());
    }
  }
  if (tw.total && X.win) {
    int bpct = (int)(batchDone * 100 / tw.total);
    if (bpct > 100) bpct = 100;
    // Redraws only on the first value, after a step of at least 2 points, or at 100: after 30 the
    // next value drawn is 32 or more.
    if (tw.totalPct < 0 || bpct >= tw.totalPct + 2 || bpct == 100) {
      os_SetDlgItemInt(X.win, ID_TOTALBAR, bpct);
      tw.totalPct = bpct;
    }
  }
  SetText(ID_SPEED, speed);
}

// Appends one line per finished file to the log in the work directory. An empty log name turns it
// off, and a file that cannot be opened drops the line silently.
void CallingLog(long long bytes, ULONG secs, long long cps) {
  if (!ProgOpts.CallingLogFile[0]) return;
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  const char* base = strrchr(tw.file.c_str(), '/');
  std::string line = Fmt("%02d.%02d.%02d %02d:%02d:%02d  %sL: %-16s %lld chrs, %u:%02u min, %lld cps\n", tm.tm_mday,
                         tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec,
                         tw.direction == 5 ? "U" : "D", base ? base + 1 : tw.file.c_str(), bytes, secs / 60,
                         secs % 60, cps);
  FILENAME path(Main.workDir, ProgOpts.CallingLogFile);
  if (FILE* f = os_fopen(path, "a")) {
    fputs(line.c_str(), f);
    fclose(f);
  }
}

// A count of 0 produces no report, deletion or log entry and leaves the batch position alone; only
// the status list is cleared.
void EndOfFile(long long bytes) {
  if (bytes) {
    ULONG secs = Tenths(tw.fileStart) / 10;
    // Under one full second the byte count itself stands in for the rate, which avoids dividing by
    // zero.
    long long cps = secs ? bytes / (long long)secs : bytes;
    const char* base = strrchr(tw.file.c_str(), '/');
    std::string line = Fmt("%-20s (%lld chrs, %u:%02u min = %lld cps eff", base ? base + 1 : tw.file.c_str(), bytes,
                           secs / 60, secs % 60, cps);
    if (tw.errors) line += Fmt(", %d errors", tw.errors);
    line += ")";
    // The sent file is removed only for an upload that was not aborted, with the window open and
    // the box ticked at this moment.
    bool del = IsUpload() && !tw.aborted && X.win && os_QueryDlgItemCheck(X.win, ID_DELETE);
    if (del && os_RemoveFile(tw.file.c_str())) line += " [deleted]";
    Terminal(line + "\r\n");
    // An unannounced direction is not logged, since the line has to say UL or DL.
    if (tw.direction) CallingLog(bytes, secs, cps);
    tw.doneBefore += bytes;
  }
  tw.lines.clear();
  if (X.win) os_DlgListClear(X.win, ID_LIST);
}

// Does nothing without a window, so a repeated message 13 is harmless. The hang-up box must be
// read before the window is destroyed, and X.win is cleared afterwards so that later display calls
// are skipped.
void EndOfTransfer() {
  if (!X.win) return;
  os_EnableDlgItem(X.win, OS_DID_CANCEL, false);
  os_ShowDlgItem(X.win, OS_DID_OK, true);
  if (ProgOpts.EndXferToFront && Main.hwndMainWin)
    os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_SHOW | OS_SWP_ACTIVATE);
  if (ProgOpts.SoundEotWav[0]) os_PlayWav(ProgOpts.SoundEotWav, 0);
  else
    for (int i = 0; i < 3; i++) os_Beep(1000, 60);
  SetText(ID_STATUS, os_GetText(9620));
  // Leaves the result readable for up to 3 seconds unless a script runs or the option turns the
  // wait off.
  if (!term_Flags.scriptRunning && !Opts.ZNoWait) {
    ULONG until = os_RelTime() + 3000;
    // Cleared first, so that an earlier close or OK does not end the wait at once.
    tw.okPressed = false;
    // Taken as a signed value, the difference turns negative once the deadline has passed. The
    // loop keeps dispatching messages, otherwise OK could not be noticed.
    while (!tw.okPressed && (LONG)(until - os_RelTime()) > 0) {
      os_CoreLoop();
      os_Sleep(20);
    }
  }
  if (os_QueryDlgItemCheck(X.win, ID_HANGUP) && !tw.aborted) io_Hangup();
  os_DestroyWindow(X.win);
  X.win = nullptr;
  os_SetProcessPriority(0);
  msc_ResetTitle();
  term_RefreshTitle();
  Terminal("\n\r");
}
} // namespace

// Does three things in order: checks the carrier, pumps messages for 10 and 11, then acts on the
// message. A flag raised during the pump is therefore already set when the call returns to the
// protocol.
intptr_t xfer_TransferWin(int message, intptr_t parameter) {
  tw.log.push_back(message);
  // A lost carrier cancels the transfer for the user; a line that never had one (a serial
  // cable without carrier detect) is not lost.
  int carrier = io_CurrentDevice() >= 0 ? io_QueryCarrier() : -1;
  // Without a device carrier is -1, which counts neither as seen nor as lost.
  if (carrier > 0) tw.carrierSeen = true;
  // The test of *tw.abortFlag makes this happen once, and not after the user has already
  // cancelled.
  if (carrier == 0 && tw.carrierSeen && tw.abortFlag && !*tw.abortFlag) {
    *tw.abortFlag = 1;
    tw.aborted = true;
    SetText(ID_STATUS, "NO CARRIER");
    unsigned char can[64];
    // 0x18 is the ASCII CAN character; a run of them is the usual cancel signal of the XMODEM
    // family, so the other side stops as well.
    memset(can, 0x18, sizeof can);
    io_Write(can, sizeof can);
  }
  // Progress and status messages come throughout a transfer, so they keep the window responsive;
  // without this, clicks on Cancel would wait until the protocol returned.
  if ((message == 10 || message == 11) && X.win) {
    if (tw.pump) tw.pump();
    else os_CoreLoop();
  }
  switch (message) {
  case 0: {
    const char* title = parameter ? (const char*)parameter : "";
    if (!X.win) X.win = os_LoadDlg(Main.hwndMainWin, 19260, WinProc, nullptr);
    // Wipes the log together with everything else, so message 0 is entered again and the carrier
    // reading taken above is put back.
    tw = TWSTATE();
    tw.log.push_back(0);
    tw.carrierSeen = carrier > 0;
    if (!X.win) return 0;
    os_SetWindowText(X.win, title);
    os_SetDlgItemCheck(X.win, ID_DELETE, 0);
    os_SetDlgItemCheck(X.win, ID_HANGUP, 0);
    // Cancel stays disabled until message 2 supplies a flag to set, and Skip stays hidden until
    // message 3 does.
    os_EnableDlgItem(X.win, OS_DID_CANCEL, false);
    os_ShowDlgItem(X.win, OS_DID_OK, false);
    os_ShowDlgItem(X.win, ID_SKIP, false);
    os_ShowDlgItem(X.win, ID_TOTALBAR, false);
    os_ShowDlgItem(X.win, ID_TOTALLABEL, false);
    os_ShowWindow(X.win, true);
    Terminal(std::string("\r\n\r\n") + title + "\r\n\r\n");
    os_SetProcessPriority(Opts.TransHighPrio ? 1 : 0);
    return (intptr_t)X.win;
  }
  case 1:
    if (X.win) os_EnableDlgItem(X.win, ID_DELETE, IsUpload());
    tw.pct = tw.totalPct = -1;
    tw.errors = 0;
    tw.startBytes = tw.size = tw.total = tw.doneBefore = tw.done = 0;
    tw.start = tw.fileStart = os_RelTime();
    tw.baud = io_QueryBaud();
    // The baud rate feeds the thresholds in Progress, so an unknown rate falls back to 9600.
    if (tw.baud <= 0) tw.baud = 9600;
    tw.fmtLeft = Wide(os_GetText(9671));
    tw.fmtBatch = Wide(os_GetText(9675));
    tw.fmtSpeed = Wide(os_GetText(9667));
    return 0;
  case 2:
    tw.abortFlag = (int*)parameter;
    if (tw.abortFlag) *tw.abortFlag = 0;
    if (X.win) os_EnableDlgItem(X.win, OS_DID_CANCEL, true);
    return 0;
  case 3:
    tw.skipFlag = (int*)parameter;
    if (tw.skipFlag) *tw.skipFlag = 0;
    if (X.win) os_ShowDlgItem(X.win, ID_SKIP, true);
    return 0;
  case 4:
    tw.pump = (void (*)())parameter;
    return 0;
  case 7: {
    tw.file = parameter ? (const char*)parameter : "";
    const char* base = strrchr(tw.file.c_str(), '/');
    std::string shown = base ? base + 1 : tw.file;
    // Keeps the end of a long name, where the extension is: of 30 characters the first 8 are
    // dropped and "..." goes in front.
    if (shown.size() > 24) shown = "..." + shown.substr(shown.size() - 22);
    SetText(ID_FILE, shown);
    tw.fileStart = os_RelTime();
    tw.pct = -1;
    const char* dot = strrchr(tw.file.c_str(), '.');
    bool autoRemove = false;
    // Rejects a dot that belongs to a directory: in "a.b/readme" the last dot is followed by a
    // slash, so the file has no extension to match.
    if (dot && !strchr(dot, '/'))
      for (const std::string& p : os_SplitText(Opts.TransAutoRemove, '|'))
        if (!p.empty() && os_WildMatch(p.c_str(), dot + 1)) autoRemove = true;
    // Set afresh for each uploaded file, so a tick made for one file does not carry over to the
    // next.
    if (X.win && IsUpload()) os_SetDlgItemCheck(X.win, ID_DELETE, autoRemove);
    return 0;
  }
  case 8:
    tw.size = (long long)parameter;
    // Size 0 means unknown: "?" is shown, the bar is hidden and Progress skips percentage and
    // estimate.
    SetText(ID_SIZE, tw.size ? Fmt("%lld", tw.size) : "?");
    if (X.win) os_ShowDlgItem(X.win, ID_FILEBAR, tw.size != 0);
    return 0;
  case 9:
    // The first positive total holds until message 1 clears it; later ones are ignored.
    if (!tw.total && parameter > 0) {
      tw.total = (long long)parameter;
      if (X.win) {
        os_ShowDlgItem(X.win, ID_TOTALBAR, true);
        os_ShowDlgItem(X.win, ID_TOTALLABEL, true);
      }
    }
    return 0;
  case 10:
    Progress((long long)parameter);
    return 0;
  case 11: {
    const char* t = parameter ? (const char*)parameter : "";
    std::string line;
    // Escape followed by R marks an error: it is counted, the count is appended to the text, and
    // the delete box is cleared so that the source is kept unless the user ticks it again.
    if (t[0] == 27 && t[1] == 'R') {
      tw.errors++;
      line = Fmt("%s (%d)", t + 2, tw.errors);
      if (X.win) {
        os_SetDlgItemCheck(X.win, ID_DELETE, 0);
        os_ShowWindow(X.win, true);
      }
    } else if (t[0] == 27 && t[1] == 'e') line = t + 2;
    else line = t;
    Status(line);
    return 0;
  }
  case 12:
    EndOfFile((long long)parameter);
    return 0;
  case 13:
    EndOfTransfer();
    return 0;
  case 14:
    tw.direction = (int)parameter;
    SetText(ID_DIRECTION, tw.direction == 5 ? "Upload" : tw.direction == 6 ? "Download" : "");
    // Repeated here because message 1 may have set the box before the direction was known.
    if (X.win) os_EnableDlgItem(X.win, ID_DELETE, IsUpload());
    return 0;
  // Messages 15 and 16 return the pointers themselves, not the flag values; null if none was
  // given.
  case 15: return (intptr_t)tw.abortFlag;
  case 16: return (intptr_t)tw.skipFlag;
  case 17:
    if (X.win) {
      os_ShowDlgItem(X.win, ID_DELETE, parameter != 0);
      os_ShowDlgItem(X.win, ID_HANGUP, parameter != 0);
      os_SetDlgItemCheck(X.win, ID_DELETE, 0);
      os_SetDlgItemCheck(X.win, ID_HANGUP, 0);
    }
    return 0;
  case 18:
    // Starts measuring at the current position. A resume offset must have been reported through
    // message 10 before this: with done at 1000, only bytes beyond 1000 count towards the speed.
    tw.fileStart = os_RelTime();
    tw.startBytes = tw.done;
    return 0;
  }
  return 0;
}

HWND xfer_Window() { return X.win; }
const std::vector<int>& xfer_WinLog() { return tw.log; }
// Empty again after each message 12, and, like the log, a reference into tw that message 0 resets.
const std::vector<std::string>& xfer_WinLines() { return tw.lines; }

namespace {
// The four button ids double as the dialog result that xfer_ExistsDialog translates.
MRESULT ExistsProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND && mp1 >= 101 && mp1 <= 104) {
    os_DismissDlg(w, (int)mp1);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

// Blocks until the user answers. If the dialog cannot be loaded the answer is skip, the choice
// that does not touch the existing file.
int xfer_ExistsDialog(const char* path, bool canResume) {
  HWND d = os_LoadDlg(Main.hwndMainWin, 19261, ExistsProc, nullptr);
  if (!d) return XFER_SKIP;
  os_SetWindowText(d, os_GetText(9775));
  os_SetDlgItemText(d, 100, path);
  static const ULONG texts[4] = {9785, 9780, 9790, 9795};
  // The order of texts must match ids 101 to 104 as the switch below reads them: rename,
  // overwrite, resume, skip.
  for (int i = 0; i < 4; i++) os_SetDlgItemText(d, 101 + i, os_GetText(texts[i]));
  os_ShowDlgItem(d, 103, canResume);
  int r = os_ProcessDlg(d);
  os_DestroyWindow(d);
  switch (r) {
  case 101: return XFER_RENAME;
  case 102: return XFER_OVERWRITE;
  case 103: return XFER_RESUMEIT;
  default: return XFER_SKIP; // Skip, or the window closed
  }
}
