// The dialer: works through the dial queue until one entry connects, the queue is empty or the
// user cancels. Each attempt applies the entry to the session, sends its dial string and reads
// the device's answer line by line, sorted by four keyword lists (connect, busy, drop, cancel).
// Between attempts it waits; a dial window shows the state and offers Retry Now, Skip, Drop and
// Cancel. An entry with dosimpledial makes the session a simple call: one attempt, no retries.
//
// The dialer runs on the main thread as a state machine driven by a 20 ms timer of a hidden
// window of its own: every wait is a state with a deadline, nothing sleeps, so the terminal and
// the dial window stay alive. While it reads the device itself the transfer-active flag keeps
// the received bytes away from the terminal. The same timer sends AutoLogin texts and modem
// commands when due.
#include "comm/io.h"
#include "hostdir/calllog.h"
#include "hostdir/ph.h"
#include "hostdir/ph_iemsi.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "settings/progopts.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>

namespace {
enum : ULONG {
  DW_NAME = 102, DW_STATUS = 104, DW_COUNT = 106, DW_LASTLABEL = 107, DW_LAST = 108, DW_NEXTLABEL = 109,
  DW_NEXT = 110, DW_TIMEOUTLABEL = 111, DW_COUNTDOWN = 112, DW_SWITCH = 20134
};
enum : int { UA_NONE = 0, UA_CANCEL = 2, UA_DROP = 20130, UA_SKIP = 20131, UA_NOW = 20132, UA_TIMEOUT = 20133 };
enum : ULONG { TICK_TIMER = 1, TICK_MS = 20, FAST_TIMER = 2, FAST_MS = 5 };
const int kSerial = 1;

enum STATE {
  S_IDLE,
  S_PICK,     // the next entry of the queue
  S_WAITING,  // the wait before the attempt
  S_CALL,     // apply the entry
  S_SETTLE,   // a loaded profile initialises the modem
  S_DIAL,     // hang up what is on, then dial
  S_ANSWER,   // read the answer
  S_REST,     // the rest of a result line
  S_LEAVE,    // the attempt is over: cancel it, purge, pause, next entry
  S_CANCEL,   // the user or a cancel keyword ended the session
  S_DRAIN,    // reading and dropping (or showing) the line for a while, then next
  S_PAUSE,    // nothing for a while, then next
  S_TAIL,     // the end, after the purge of a cancel
};

// A timed read of whatever arrives: until quietMs pass without a character, totalMs pass, a
// line end arrives (stopAtEol) or max characters were read.
struct DRAIN {
  ULONG quietMs = 0, totalMs = 0, started = 0, lastRx = 0;
  bool show = false, stopAtEol = false, toLine = false;
  size_t max = 0, got = 0;
  STATE next = S_IDLE;
};

// The timed send queue: AutoLogin texts and modem commands, in order. An item goes out
// delayMs after the one before it (after that one's echo purge); a modem command byte waits
// for the modem's echo, as io_purgeline would, but as a state of the timer.
enum SENDKIND { SEND_LOGIN, SEND_MODEM };
struct SENDITEM {
  ULONG delayMs;            // after the item before it
  std::string bytes;        // wiped once sent
  SENDKIND kind = SEND_LOGIN;
  bool purge = false;       // the echo is read (and shown) until 10 ms pass without a byte
  std::function<void()> done; // the last item of a modem command
};
struct SENDQUEUE {
  std::deque<SENDITEM> items;
  ULONG due = 0;            // the front item's time
  // the echo purge after a modem command byte
  bool purging = false;
  ULONG purgeStart = 0, lastRx = 0;
  long rxSeen = 0, rxStart = 0; // the session's receive count: last looked at, at the start
  std::function<void()> purgeDone;
  bool fast = false;        // the 5 ms timer runs
};
SENDQUEUE Q;

struct DIALER {
  bool active = false;      // a dialing session runs
  bool simple = false;
  HWND engine = nullptr;    // hidden window with the tick timer
  HWND win = nullptr;       // the dial window
  bool small = false;
  bool hidMain = false;
  STATE state = S_IDLE;
  STATE pauseNext = S_IDLE; // S_PAUSE goes on here
  bool hungUp = false;      // this attempt hung up a line that was still up
  int ua = UA_NONE;         // the user's action, from the window
  int handle = -1;          // entry of this attempt
  int lastHandle = -1;      // entry dialled last (round robin)
  int lastPos = 0;          // its place in the queue
  PHONEBOOK e{};
  std::string plain;
  int attempts = 0;
  bool profileLoaded = false, anyProfileLoaded = false;
  std::vector<std::string> kConnect, kBusy, kDrop, kCancel, kFail;
  std::string line;
  int result = 0;           // 1 busy, 2 drop
  bool eatEcho = false;
  ULONG echoUntil = 0;
  time_t lastDial = 0;      // last dial activity
  ULONG deadline = 0;       // S_SETTLE, S_PAUSE
  time_t started = 0;       // simple call: the dial
  // countdown of the window: seconds left, next step time; 0 = not running
  int countdown = 0;
  ULONG countdownNext = 0;
  int countdownAction = UA_NONE;
  DRAIN drain;
  int connected = -1;
  std::string tail;         // the rest of the connect message
  std::string fields[11];   // texts of the value fields (ids 102..112, even), kept across the switch
  bool shown[11] = {};
  // offering the next entry after a disconnect
  ULONG callNextAt = 0;
};
DIALER D;

const PHHOST& H() { return ph_Host(); }
HWND Owner() { return H().mainWindow ? H().mainWindow() : nullptr; }
ULONG Now() { return os_RelTime(); }
bool Due(ULONG t) { return (LONG)(Now() - t) >= 0; }

void CopyText(char* field, size_t size, const char* text) {
  size_t n = text ? strnlen(text, size - 1) : 0;
  memcpy(field, text ? text : "", n);
  memset(field + n, 0, size - n);
}

void Show(const std::string& text) {
  if (!text.empty() && H().showText) H().showText(text.c_str());
}

void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// ---- the dial window -----------------------------------------------------------------------
int FieldIndex(ULONG id) { return id >= 102 && id <= 112 ? (int)(id - 102) : -1; }

void Field(ULONG id, const std::string& text) {
  int i = FieldIndex(id);
  if (i >= 0) D.fields[i] = text;
  if (D.win) os_SetDlgItemText(D.win, id, text.c_str());
}

void ShowItem(ULONG id, bool show) {
  int i = FieldIndex(id);
  if (i >= 0) D.shown[i] = show;
  if (D.win) os_ShowDlgItem(D.win, id, show);
}

void ShowCountdown(bool show) {
  if (D.win) {
    os_ShowDlgItem(D.win, DW_TIMEOUTLABEL, show);
    os_ShowDlgItem(D.win, DW_COUNTDOWN, show);
  }
}

void StartCountdown(int seconds, int action) {
  D.countdown = seconds;
  D.countdownNext = Now() + 1000;
  D.countdownAction = action;
  Field(DW_COUNTDOWN, std::to_string(seconds));
  ShowCountdown(true);
}

void StopCountdown() {
  D.countdown = 0;
  D.countdownAction = UA_NONE;
  ShowCountdown(false);
}

void TickCountdown() {
  if (!D.countdown || !Due(D.countdownNext)) return;
  D.countdownNext += 1000;
  D.countdown--;
  Field(DW_COUNTDOWN, std::to_string(D.countdown));
  if (D.countdown == 0) {
    if (D.ua == UA_NONE) D.ua = D.countdownAction;
    D.countdownAction = UA_NONE;
  }
}

const char* WindowKey() { return D.small ? "DialWindowSmall" : "DialWindow"; }

MRESULT DialProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_COMMAND: {
    ULONG id = (ULONG)(uintptr_t)mp1;
    if (id == OS_DID_CANCEL) D.ua = UA_CANCEL;
    else if (id == UA_DROP || id == UA_SKIP || id == UA_NOW) D.ua = (int)id;
    else if (id == DW_SWITCH) {
      // Posted on: the window is replaced, which must not happen inside its own handler.
      if (D.engine) os_PostMsg(D.engine, WM_USER + 1, 0, 0);
    }
    return 0;
  }
  case WM_CLOSE:
    D.ua = UA_CANCEL;
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

void OpenWindow() {
  ULONG id = D.simple ? 19268 : (D.small ? 19250 : 19249);
  D.win = os_LoadDlg(Owner(), id, DialProc, nullptr);
  if (!D.win) return;
  bool placed = false;
  if (D.hidMain) placed = os_RestoreWindowPos("Tev-A-Tel ", WindowKey(), D.win) != 0;
  if (!placed && Owner()) {
    OS_SWP m{}, d{};
    if (os_QueryWinPos(Owner(), &m) && os_QueryWinPos(D.win, &d))
      os_SetWindowPos(D.win, nullptr, m.x + (m.cx - d.cx) / 2, m.y + (m.cy - d.cy) / 2, 0, 0, OS_SWP_MOVE);
  }
  for (ULONG f = 102; f <= 110; f += 2) {
    os_SetDlgItemText(D.win, f, D.fields[FieldIndex(f)].c_str());
    os_ShowDlgItem(D.win, f, D.shown[FieldIndex(f)]);
  }
  os_ShowDlgItem(D.win, DW_LASTLABEL, D.shown[FieldIndex(DW_LAST)]);
  os_ShowDlgItem(D.win, DW_NEXTLABEL, D.shown[FieldIndex(DW_NEXT)]);
  os_SetDlgItemText(D.win, DW_COUNTDOWN, D.fields[FieldIndex(DW_COUNTDOWN)].c_str());
  ShowCountdown(D.countdown != 0);
  os_ShowWindow(D.win, true);
}

void CloseWindow() {
  if (!D.win) return;
  if (D.hidMain && !D.simple) os_StoreWindowPos("Tev-A-Tel ", WindowKey(), D.win);
  os_DestroyWindow(D.win);
  D.win = nullptr;
}

void SwitchWindow() {
  if (!D.active || D.simple) return;
  CloseWindow();
  D.small = !D.small;
  ProgOpts.SmallDialWin = D.small ? 1 : 0;
  prog_Save();
  OpenWindow();
}

// ---- reading the device --------------------------------------------------------------------
// Characters waiting now, without waiting; IO_NOCHAR when none.
int Read() {
  int c = io_GetChar(0);
  return c > 255 ? IO_NOCHAR : c;
}

// A received character into the line: a carriage return with a line shows it as Last;
// carriage return and line feed begin a new line.
void AddToLine(int c, size_t max) {
  if (c == '\r' || c == '\n') {
    if (c == '\r' && !D.line.empty() && !D.simple) {
      Field(DW_LAST, D.line);
      ShowItem(DW_LASTLABEL, true);
      ShowItem(DW_LAST, true);
    }
    D.line.clear();
  } else if (D.line.size() < max)
    D.line += (char)c;
}

void StartDrain(ULONG quietMs, ULONG totalMs, bool show, bool stopAtEol, size_t max, STATE next) {
  D.drain = DRAIN{};
  D.drain.quietMs = quietMs;
  D.drain.totalMs = totalMs;
  D.drain.started = D.drain.lastRx = Now();
  D.drain.show = show;
  D.drain.stopAtEol = stopAtEol;
  D.drain.max = max;
  D.drain.next = next;
  D.state = S_DRAIN;
}

// The purge of the line: what arrives within quietMs of the last character is dropped (shown
// when asked); io_purgeline's rule, as a state.
void Purge(ULONG quietMs, bool show, STATE next) { StartDrain(quietMs, 10000, show, false, 0, next); }

void Pause(ULONG ms, STATE next) {
  D.deadline = Now() + ms;
  D.pauseNext = next;
  D.state = S_PAUSE;
}

void Enter(STATE s);

void RunDrain() {
  std::string shown;
  bool done = false;
  for (int i = 0; i < 4096; i++) {
    int c = Read();
    if (c == IO_NOCHAR) break;
    D.drain.lastRx = Now();
    D.drain.got++;
    if (D.drain.stopAtEol && (c == '\r' || c == '\n')) {
      done = true;
      break;
    }
    if (D.drain.toLine && D.line.size() < 128) D.line += (char)c;
    if (D.drain.show) shown += (char)c;
    if (D.drain.max && D.drain.got >= D.drain.max) {
      done = true;
      break;
    }
  }
  Show(shown);
  ULONG now = Now();
  if (done || now - D.drain.lastRx >= D.drain.quietMs || now - D.drain.started >= D.drain.totalMs) Enter(D.drain.next);
}

bool Contains(const std::string& line, const std::vector<std::string>& keys) {
  for (const std::string& k : keys)
    if (!k.empty() && line.find(k) != std::string::npos) return true;
  return false;
}

// ---- the session ---------------------------------------------------------------------------
void Finish(int handle);
void Finished(int handle);

void Status(const std::string& text) { Field(DW_STATUS, text); }
void Last(const std::string& text);

std::string Count() { return std::to_string(D.attempts); }

void Pick() {
  if (ph_QueueCount() == 0) {
    os_LogStdErr("PHONEBK: AutoConnectThread's 24\n");
    Finish(-1);
    return;
  }
  os_LogStdErr("PHONEBK: AutoConnectThread's 1\n");
  // Round robin: the entry after the one dialled last; when that one left the queue, the
  // entry that took its place.
  int h = -1;
  if (D.lastHandle != -1 && ph_IsQueued(D.lastHandle)) h = ph_QueueGetNext(D.lastHandle);
  else if (D.lastHandle != -1) {
    int i = 0;
    for (h = ph_QueueGetFirst(); h != -1 && i < D.lastPos; i++) h = ph_QueueGetNext(h);
  }
  if (h == -1) h = ph_QueueGetFirst();
  D.lastPos = 0;
  for (int x = ph_QueueGetFirst(); x != -1 && x != h; x = ph_QueueGetNext(x)) D.lastPos++;
  PHTABLE::ClearItem(&D.e);
  if (!PHTABLE::ItemCopy(h, &D.e)) { // the entry went away meanwhile
    ph_QueueDelete(h, false);
    D.lastHandle = -1;
    Enter(S_PICK);
    return;
  }
  D.handle = D.lastHandle = h;
  D.plain = ph_PlainName(D.e.name);
  bool more = ph_QueueCount() > 1;
  ShowItem(DW_NEXTLABEL, more);
  ShowItem(DW_NEXT, more);
  if (more) {
    int n = ph_QueueGetNext(h);
    if (n == -1) n = ph_QueueGetFirst();
    PHONEBOOK next;
    if (PHTABLE::ItemCopy(n, &next)) Field(DW_NEXT, ph_PlainName(next.name));
    PHTABLE::ClearItem(&next);
  }
  os_LogStdErr("PHONEBK: AutoConnectThread's 3\n");
  D.ua = UA_NONE;
  D.profileLoaded = false;
  D.hungUp = false;
  PHQUEUEITEM* item = ph_QueueItem(h);
  time_t lastAttempt = item ? item->lastAttempt : 0;
  D.attempts = item ? ++item->attempts : 1;
  // The last allowed attempt is still made; nothing more is kept in the queue for it.
  if (D.attempts > ProgOpts.DialMaxRetry) ph_QueueDelete(h, false);
  Field(DW_NAME, D.plain);
  Status("");
  if (D.win) os_EnableDlgItem(D.win, UA_NOW, true);
  time_t now = time(nullptr);
  long retry = lastAttempt ? (long)ProgOpts.DialRetryWait - (long)(now - lastAttempt) : 0;
  long minWait = D.lastDial ? (long)ProgOpts.DialMinWait - (long)(now - D.lastDial) : 0;
  long wait = std::max(0L, std::max(retry, minWait));
  if (wait > 0) {
    StartCountdown((int)wait, UA_NOW);
    Status(os_GetText(10160));
    os_LogStdErr("PHONEBK: AutoConnectThread's 4 (%ld s)\n", wait);
    D.line.clear();
    D.state = S_WAITING;
    return;
  }
  Enter(S_CALL);
}

void Waiting() {
  // A cancel keyword while waiting (a modem that lost its line) ends the session too.
  for (int i = 0; i < 4096 && D.ua == UA_NONE; i++) {
    int c = Read();
    if (c == IO_NOCHAR) break;
    AddToLine(c, 128);
    if (Contains(D.line, D.kCancel)) {
      Show("\r\n" + D.line + "\r\n");
      D.ua = UA_CANCEL;
      os_LogStdErr("PHONEBK: AutoConnectThread's 5\n");
    }
  }
  TickCountdown();
  if (D.ua == UA_NONE) return;
  os_LogStdErr("PHONEBK: AutoConnectThread's 6\n");
  StopCountdown();
  if (D.ua == UA_CANCEL) {
    io_BeginTransfer(2);
    Enter(S_CANCEL);
  } else if (D.ua == UA_SKIP || D.ua == UA_DROP) {
    // Skipped or dropped before it was dialled: no call is made for it.
    if (D.ua == UA_DROP) ph_QueueDelete(D.handle, false);
    Last(D.plain + " [" + (D.ua == UA_DROP ? "Drop" : "Skip") + "]");
    D.ua = UA_NONE;
    Enter(S_PICK);
  } else Enter(S_CALL);
}

void Call() {
  os_LogStdErr("PHONEBK: AutoConnectThread's 8\n");
  if (D.ua == UA_NOW) D.ua = UA_NONE;
  io_EndTransfer(0);
  Status(std::string(os_GetText(10161)) + " " + D.e.number);
  Field(DW_COUNT, Count());
  int rc = OptionsFromEntry(&D.e, &D.profileLoaded);
  D.anyProfileLoaded |= D.profileLoaded;
  if (rc != 0) {
    char text[300];
    if (rc == -2)
      snprintf(text, sizeof text, "%s\r(%s: device %d is not installed)", os_GetText(9459), D.plain.c_str(),
               (int)D.e.deviceid);
    else snprintf(text, sizeof text, "%s: the device cannot be opened (%d)", D.plain.c_str(), rc);
    os_LogStdErr("PHONEBK: %s\n", text);
    os_MessageBox(Owner(), text, OS_MB_ERROR);
    Finish(-1);
    return;
  }
  if (!D.e.number[0]) { // nothing to dial: connected as it is
    ph_QueueDelete(D.handle, false);
    Finish(D.handle);
    return;
  }
  if (D.profileLoaded && io_CurrentDevice() == kSerial && Opts.ModemLoadInit) {
    os_LogStdErr("PHONEBK: OptionsFromEntry's 8.4\n");
    Pause(1200, S_DIAL);
    return;
  }
  Enter(S_DIAL);
}

void Dial() {
  // A modem command still going out (its pauses, its echo) comes first: no bytes in between.
  if (ph_ModemCommandPending()) {
    D.state = S_DIAL;
    if (D.ua == UA_CANCEL) Enter(S_CANCEL);
    return;
  }
  io_BeginTransfer(2);
  if (!D.hungUp && io_QueryCarrier() != 0) {
    // A line still up (or a device that cannot tell) is hung up first.
    D.hungUp = true;
    io_Hangup();
    Purge(500, false, S_DIAL);
    return;
  }
  std::string text = std::string(D.e.number) + "\t" + D.plain;
  ph_RememberCall(D.handle, io_CurrentDevice());
  ph_Dial(text.c_str());
  D.lastDial = time(nullptr);
  if (PHQUEUEITEM* item = ph_QueueItem(D.handle)) item->lastAttempt = (int32_t)D.lastDial;
  D.line.clear();
  D.result = 0;
  D.started = D.lastDial;
  D.eatEcho = io_CurrentDevice() == kSerial && !(H().noEatModemEcho && H().noEatModemEcho());
  D.echoUntil = Now() + 150;
  if (!D.simple) StartCountdown(ProgOpts.DialTimeout, UA_TIMEOUT);
  else os_LogStdErr("PHONEBK: SimpleConnectThread's 10\n");
  os_LogStdErr("PHONEBK: AutoConnectThread's 9\n");
  D.state = S_ANSWER;
}

void Last(const std::string& text) {
  Field(DW_LAST, text);
  ShowItem(DW_LASTLABEL, true);
  ShowItem(DW_LAST, true);
}

void Answer() {
  D.lastDial = time(nullptr);
  for (int i = 0; i < 4096 && D.ua == UA_NONE && !D.result; i++) {
    int c = Read();
    if (c == IO_NOCHAR) break;
    if (D.eatEcho) { // the modem's echo of the dial command, up to its carriage return
      if (!Due(D.echoUntil)) {
        if (c == '\r') D.eatEcho = false;
        continue;
      }
      D.eatEcho = false;
    }
    AddToLine(c, D.simple ? 256 : 128);
    if (D.simple) {
      // Failure words first: "NO CARRIER" holds "CARRIER".
      if (Contains(D.line, D.kFail)) {
        os_LogStdErr("PHONEBK: SimpleConnectThread's 12:%s\n", D.line.c_str());
        Show("\r\n" + D.line + "\r\n");
        Finish(-1);
        return;
      }
      if (Contains(D.line, D.kConnect)) {
        os_LogStdErr("PHONEBK: SimpleConnectThread's 11:%s\n", D.line.c_str());
        Show("\r\n" + D.line);
        Finish(D.handle);
        return;
      }
      continue;
    }
    if (Contains(D.line, D.kCancel)) {
      os_LogStdErr("PHONEBK: AutoConnectThread's 12\n");
      if (PHQUEUEITEM* item = ph_QueueItem(D.handle)) item->lastAttempt = (int32_t)time(nullptr);
      Show("\r\n" + D.line + "\r\n");
      D.ua = UA_CANCEL;
      break;
    }
    // Failure words before the connect words: "NO CARRIER" holds "CARRIER".
    if (Contains(D.line, D.kBusy)) {
      os_LogStdErr("PHONEBK: AutoConnectThread's 13\n");
      D.result = 1;
    } else if (Contains(D.line, D.kDrop)) {
      os_LogStdErr("PHONEBK: AutoConnectThread's 14\n");
      D.result = 2;
      D.ua = UA_DROP;
    } else if (Contains(D.line, D.kConnect)) {
      os_LogStdErr("PHONEBK: AutoConnectThread's 15\n");
      Show("\r\n" + D.line);
      ph_QueueDelete(D.handle, false);
      Finish(D.handle);
      return;
    }
  }
  if (D.simple) {
    if (time(nullptr) - D.started > ProgOpts.DialTimeout) {
      D.line = "[FAIL] TIMEOUT";
      Show("\r\n" + D.line + "\r\n");
      Finish(-1);
    } else if (D.ua == UA_CANCEL) Enter(S_CANCEL);
    return;
  }
  if (D.result) { // the rest of the result line belongs to it
    StartDrain(200, 2000, false, true, 0, S_REST);
    D.drain.toLine = true;
    return;
  }
  TickCountdown();
  if (D.ua == UA_CANCEL) Enter(S_CANCEL);
  else if (D.ua == UA_NOW) D.ua = UA_NONE; // nothing to hurry while an answer is awaited
  else if (D.ua != UA_NONE) Enter(S_LEAVE);
}

// After a result line: shown for a lone dropped entry, the line purged, the answer in Last.
void Rest() {
  os_LogStdErr("PHONEBK: AutoConnectThread's 16\n");
  if (D.result == 2 && ph_QueueCount() <= 1) Show("\r\n" + D.line + "\r\n");
  if (PHQUEUEITEM* item = ph_QueueItem(D.handle)) item->lastAttempt = (int32_t)time(nullptr);
  std::string shown = D.line;
  size_t close = shown.find("] ");
  if (!shown.empty() && shown[0] == '[' && close != std::string::npos) shown.erase(0, close + 2);
  Last(D.plain + " [" + shown + "]");
  os_LogStdErr("PHONEBK: AutoConnectThread's 17\n");
  Purge(500, false, S_LEAVE);
}

void Leave() {
  os_LogStdErr("PHONEBK: AutoConnectThread's 20\n");
  if (D.ua == UA_DROP) ph_QueueDelete(D.handle, false);
  if (D.ua == UA_TIMEOUT) Last(D.plain + " [TIMEOUT]");
  StopCountdown();
  D.ua = UA_NONE;
  D.result = 0;
  io_CancelConnect();
  os_LogStdErr("PHONEBK: AutoConnectThread's 22\n");
  // After the purge, half a second of quiet before the next entry.
  if (io_CurrentDevice() == kSerial) Purge(500, true, S_PAUSE);
  else Pause(500, S_PICK);
}

void Cancel() {
  os_LogStdErr("PHONEBK: AutoConnectThread detected BUTTON_CANCEL\n");
  StopCountdown();
  io_CancelConnect();
  if (io_CurrentDevice() == kSerial) {
    Purge(500, true, S_TAIL);
    D.connected = -1;
  } else {
    D.connected = -1;
    Enter(S_TAIL);
  }
}

void Enter(STATE s) {
  switch (s) {
  case S_PICK:
    D.state = S_PICK;
    Pick();
    break;
  case S_CALL:
    D.state = S_CALL;
    Call();
    break;
  case S_DIAL:
    D.state = S_DIAL;
    Dial();
    break;
  case S_REST:
    Rest();
    break;
  case S_LEAVE:
    Leave();
    break;
  case S_CANCEL:
    D.state = S_CANCEL;
    Cancel();
    break;
  case S_PAUSE: // the purge of an attempt is over: half a second of quiet, then the next
    Pause(500, S_PICK);
    break;
  case S_TAIL:
    Finish(D.connected);
    break;
  default:
    D.state = s;
    break;
  }
}

void SendTick();
void EngineIdleCheck();

void Tick() {
  if (D.active) {
    switch (D.state) {
    case S_WAITING:
      Waiting();
      break;
    case S_SETTLE:
    case S_PAUSE:
      if (Due(D.deadline)) Enter(D.pauseNext);
      break;
    case S_ANSWER:
      Answer();
      break;
    case S_DIAL: // waiting for a modem command
      Dial();
      break;
    case S_DRAIN:
      RunDrain();
      break;
    default:
      break;
    }
  }
  SendTick();
  ph_AutoLoginTick();
  if (D.callNextAt && Due(D.callNextAt)) {
    D.callNextAt = 0;
    if (H().processEvent) H().processEvent(CMD_CALLNEXT, 0, nullptr);
  }
  EngineIdleCheck();
}

MRESULT EngineProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_TIMER && (ULONG)(uintptr_t)mp1 == TICK_TIMER) {
    Tick();
    return 0;
  }
  if (msg == WM_TIMER && (ULONG)(uintptr_t)mp1 == FAST_TIMER) {
    SendTick();
    return 0;
  }
  if (msg == WM_USER + 1) {
    SwitchWindow();
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

bool engineRunning = false;

void EngineStart() {
  if (D.engine && !os_IsWindow(D.engine)) { // went with the main window of an earlier run
    D.engine = nullptr;
    engineRunning = false;
    Q.fast = false;
  }
  if (!D.engine && Owner()) D.engine = os_CreateWindow(Owner(), 12190, EngineProc, OS_WS_CHILD);
  if (D.engine && !engineRunning) engineRunning = os_StartTimer(D.engine, TICK_TIMER, TICK_MS);
}

void EngineIdleCheck() {
  if (engineRunning && !D.active && Q.items.empty() && !Q.purging && !D.callNextAt && !ph_AutoLoginRunning()) {
    os_StopTimer(D.engine, TICK_TIMER);
    engineRunning = false;
  }
}

// ---- the end of a session ------------------------------------------------------------------
void Finish(int handle) {
  StopCountdown();
  D.connected = handle;
  // The rest of the connect message that is here already, up to a line feed (put back for
  // the terminal); what comes later takes the terminal's own way. Not waited for: the end of
  // the session, the connect line on the screen and the keyboard back come in one step.
  D.tail.clear();
  for (int n = 0; n < 64; n++) {
    int c = Read();
    if (c == IO_NOCHAR) break;
    if (c == '\n') {
      unsigned char lf = '\n';
      io_UngetChars(&lf, 1);
      break;
    }
    D.tail += (char)c;
  }
  Finished(handle);
}

void Finished(int handle) {
  os_LogStdErr("PHONEBK: before AutoConnectThread's Post WM_QUIT to %08x\n", (unsigned)handle);
  Show(D.tail);
  // A connected call is reported as such even when its carrier went again already (a call of
  // a few milliseconds): the one-second poll reports the loss, and both reach the calling log.
  int carrier = handle != -1 ? 1 : io_QueryCarrier() > 0 ? 1 : 0;
  os_LogStdErr("PHONEBK: call %s (%s) %s\n", D.plain.c_str(), D.e.number, handle != -1 ? "connected" : "not connected");
  D.state = S_IDLE;
  CloseWindow();
  if (D.hidMain && Owner()) {
    os_ShowWindow(Owner(), true);
    if (ProgOpts.CDToFront) os_SetFocus(Owner());
  }
  if (handle != -1) {
    io.rxBytes = io.txBytes = io.rxXfer = io.txXfer = 0;
    PHLOGGING& L = ph_Logging;
    memcpy(L.password, D.e.password, sizeof L.password - 1);
    L.password[sizeof L.password - 1] = 0;
    CopyText(L.username, sizeof L.username, D.e.username[0] ? D.e.username : ProgOpts.IemsiUsername);
    snprintf(L.UploadPath, sizeof L.UploadPath, "%s", D.e.ulpath);
    snprintf(L.downloadPath, sizeof L.downloadPath, "%s", D.e.dlpath);
    L.handle = D.e.handle;
    if (!L.name[0]) CopyText(L.name, sizeof L.name, D.plain.c_str()); // connected without a dial
    L.passwordUsed = 0;
    os_LogStdErr("ph_CallNext dialentry.up/dnpath= %s, %s\n", L.UploadPath, L.downloadPath);
    if (H().setConnectionLogin) H().setConnectionLogin(L.username, L.password);
    io_EndTransfer(0);
    // The carrier handler logs and counts the call (every line of a multi-line host).
    ph_CarrierChange(carrier ? 1 : 0, 0);
    if (H().setTitleHost) H().setTitleHost(L.name[0] && strcmp(L.name, "N/A") ? L.name : "", L.number);
    if (H().processEvent) H().processEvent(EV_ONLINE, 0, nullptr);
    // A call that wants IEMSI arms its detector and tells the host so (two ESC).
    L.iemsiActive = D.e.IemsiWanted ? 1 : 0;
    L.iemsiBits = D.e.IemsiBits;
    ph_IemsiStart();
    if (!D.e.learn) ph_AutoLoginStart(&D.e);
    else if (H().processEvent) H().processEvent(CMD_RECORDSCRIPT, 1, (void*)D.e.name);
  } else {
    io_EndTransfer(0);
    ph_CarrierChange(carrier ? 1 : 0, 1);
    ph_CallEnded();
    // A failed call leaves the profile the user loaded or changed alone, unless the setting
    // asks for the standard one back after an entry loaded its own.
    if (D.anyProfileLoaded && ProgOpts.DisconReloadStdOpts && H().reloadStandard) H().reloadStandard();
    if (H().processEvent) H().processEvent(EV_OFFLINENOCALL, 0, nullptr);
  }
  PHTABLE::ClearItem(&D.e);
  D.active = false;
  if (HMENU menu = H().fileMenu ? H().fileMenu() : nullptr) os_MenuEnable(menu, CMD_CALLNEXT, ph_QueueCount() > 0);
  if (H().refreshTitle) H().refreshTitle();
  if (H().dialEnded) H().dialEnded(handle != -1);
  os_LogStdErr("PHONEBK: after ThreadWinLoop(AutoConnectThread)\n");
}

std::vector<std::string> Keys(const char* list) {
  std::vector<std::string> out;
  for (std::string& k : os_SplitText(list ? list : "", '|'))
    if (!k.empty()) out.push_back(k);
  return out;
}
} // namespace

// ---- interface -----------------------------------------------------------------------------
bool ph_Dialing() { return D.active; }

void ph_CancelDial() {
  if (D.active) D.ua = UA_CANCEL;
}

int ph_DialUserAction(int action) {
  if (!D.active) return 0;
  D.ua = action;
  return 1;
}

HWND ph_DialWindow() { return D.win; }

std::string ph_DialField(ULONG id) {
  int i = FieldIndex(id);
  return i >= 0 ? D.fields[i] : std::string();
}

void ph_EndDial(ULONG) {
  if (!D.active) return;
  D.ua = UA_CANCEL;
  io_CancelConnect();
  io_EndTransfer(0);
  StopCountdown();
  CloseWindow();
  PHTABLE::ClearItem(&D.e);
  D.active = false;
  D.state = S_IDLE;
}

int ph_ClassifyAnswer(const char* line) {
  std::string l = line ? line : "";
  if (Contains(l, Keys(ProgOpts.MdmCancelStr))) return PH_ANSWER_CANCEL;
  if (Contains(l, Keys(ProgOpts.MdmBusyStr))) return PH_ANSWER_BUSY;
  if (Contains(l, Keys(ProgOpts.MdmDropStr))) return PH_ANSWER_DROP;
  if (Contains(l, Keys(ProgOpts.MdmConnectStr))) return PH_ANSWER_CONNECT;
  return PH_ANSWER_NONE;
}

void ph_RunDialer() {
  if (D.active || (H().transferActive && H().transferActive()) || ph_QueueCount() == 0) return;
  if (!Owner()) return;
  {
    HWND engine = D.engine;
    ULONG next = D.callNextAt;
    D = DIALER{};
    D.engine = engine, D.callNextAt = next;
  }
  D.active = true;
  ph_QueueResetCounters();
  D.hidMain = ProgOpts.HideOnDial && os_IsVisible(Owner());
  if (D.hidMain) os_ShowWindow(Owner(), false);
  for (int h = ph_QueueGetFirst(); h != -1; h = ph_QueueGetNext(h)) {
    PHONEBOOK e;
    if (PHTABLE::ItemCopy(h, &e)) {
      if (e.dosimpledial) D.simple = true;
      bool telephony = e.deviceid == 7;
      PHTABLE::ClearItem(&e);
      if (telephony) break; // its module is loaded when the entry opens it
    }
  }
  D.kConnect = Keys(ProgOpts.MdmConnectStr);
  D.kBusy = Keys(ProgOpts.MdmBusyStr);
  D.kDrop = Keys(ProgOpts.MdmDropStr);
  D.kCancel = Keys(ProgOpts.MdmCancelStr);
  os_LogStdErr("PHONEBK: answers connect \"%s\" busy \"%s\" drop \"%s\" cancel \"%s\"\n", ProgOpts.MdmConnectStr,
               ProgOpts.MdmBusyStr, ProgOpts.MdmDropStr, ProgOpts.MdmCancelStr);
  D.small = ProgOpts.SmallDialWin != 0;
  ph_AutoLoginRx(-1);
  EngineStart();
  if (D.simple) {
    D.kFail = D.kBusy;
    D.kFail.insert(D.kFail.end(), D.kDrop.begin(), D.kDrop.end());
    D.kFail.insert(D.kFail.end(), D.kCancel.begin(), D.kCancel.end());
    OpenWindow();
    int h = ph_QueueGetFirst();
    if (!PHTABLE::ItemCopy(h, &D.e)) {
      ph_QueueDelete(h, false);
      Finish(-1);
      return;
    }
    ph_QueueDelete(h, false);
    D.handle = h;
    D.plain = ph_PlainName(D.e.name);
    Field(DW_NAME, D.plain);
    Field(DW_STATUS, std::string(os_GetText(10161)) + " " + D.e.number);
    int rc = OptionsFromEntry(&D.e, &D.profileLoaded);
    D.anyProfileLoaded = D.profileLoaded;
    if (rc != 0) {
      os_LogStdErr("PHONEBK: %s: the device cannot be opened (%d)\n", D.plain.c_str(), rc);
      Finish(-1);
      return;
    }
    if (!D.e.number[0]) {
      Finish(h);
      return;
    }
    D.hungUp = true; // one attempt on the line as it is
    Dial();
    return;
  }
  OpenWindow();
  ShowItem(DW_LASTLABEL, false);
  ShowItem(DW_LAST, false);
  if (H().processEvent) H().processEvent(CMD_CLEARSCREEN, 0, nullptr);
  Field(DW_COUNT, "");
  Field(DW_NEXT, "");
  ShowItem(DW_NAME, true);
  ShowItem(DW_STATUS, true);
  ShowItem(DW_COUNT, true);
  ShowCountdown(false);
  Enter(S_PICK);
}

void ph_Dial(const char* text) {
  std::string t = text ? text : "";
  size_t tab = t.find('\t');
  std::string number = t.substr(0, tab), name = tab == std::string::npos ? "" : t.substr(tab + 1);
  int device = io_CurrentDevice();
  bool dialling = device == 1 || device == 2 || device == 6;
  std::string dial = ph_ExpandDialMacros(((dialling ? std::string("$0") : std::string()) + number).c_str());
  char buf[98];
  snprintf(buf, sizeof buf, "%s", dial.c_str());
  if (H().dialHook) H().dialHook(buf, (int)sizeof buf);
  buf[sizeof buf - 1] = 0;
  io_Dial(buf);
  if (HMENU menu = H().fileMenu ? H().fileMenu() : nullptr) os_MenuEnable(menu, CMD_DISCONNECT, true);
  // The status for connecting (the call's timer starts anew), and offline again for a device
  // that cannot tell its carrier.
  if (H().processEvent) {
    H().processEvent(EV_ONLINE, 1, nullptr);
    if (io_QueryCarrier() < 0) H().processEvent(EV_OFFLINE, 0, nullptr);
  }
  CopyText(ph_Logging.number, sizeof ph_Logging.number, buf);
  CopyText(ph_Logging.name, sizeof ph_Logging.name, name.c_str());
}

std::string ph_ExpandDialMacros(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p && out.size() < 97; p++) {
    if (*p != '$') {
      out += *p;
      continue;
    }
    char n = p[1];
    if (!n) break;
    p++;
    if (n >= '0' && n <= '9') {
      const char* m = ProgOpts.DialMacros[n - '0'];
      out.append(m, strnlen(m, sizeof ProgOpts.DialMacros[0]));
    } else out += n; // "$$" and "$x": the character
  }
  if (out.size() > 97) out.resize(97);
  return out;
}

void ph_AskCallNext() {
  if (ph_QueueCount() == 0) return;
  if (ProgOpts.DisconAutoNext) {
    D.callNextAt = Now() + 1000;
    EngineStart();
    return;
  }
  std::string q = std::string(os_GetText(10162)) + ": " + os_GetText(10163);
  if (os_MessageBox(Owner(), q.c_str(), OS_MB_YESNO) == OS_MBID_YES && H().processEvent)
    H().processEvent(CMD_CALLNEXT, 0, nullptr);
}

// ---- sending later -------------------------------------------------------------------------
namespace {
void Queue(SENDITEM item) {
  if (Q.items.empty() && !Q.purging) Q.due = Now() + item.delayMs;
  Q.items.push_back(std::move(item));
  EngineStart();
}

// Modem command bytes are paced by their echo: a timer finer than the dialer's while they wait.
void FastTimer() {
  bool want = Q.purging;
  for (const SENDITEM& i : Q.items) want |= i.kind == SEND_MODEM;
  if (want == Q.fast || !D.engine) return;
  if (want) Q.fast = os_StartTimer(D.engine, FAST_TIMER, FAST_MS);
  else {
    os_StopTimer(D.engine, FAST_TIMER);
    Q.fast = false;
  }
}

// io_purgeline's rule as a state: what arrives is read and shown until 10 ms pass without a
// byte (the ordinary receive path may take some of it: the session's count tells), at most
// 10 seconds, or after 5 seconds when less than two bytes a second came.
bool Purging() {
  // While the dialer reads the line itself the answers are its own (it dials only after the
  // command is through).
  if (D.active && D.state != S_DIAL) return false;
  std::string shown;
  for (int n = 0; n < 4096; n++) {
    int c = Read();
    if (c == IO_NOCHAR) break;
    shown += (char)c;
  }
  Show(shown);
  ULONG now = Now();
  if ((long)io.rxBytes != Q.rxSeen) {
    Q.rxSeen = (long)io.rxBytes;
    Q.lastRx = now;
  }
  return !(now - Q.lastRx >= 10 || io_PurgeLongEnough((long)((now - Q.purgeStart) / 1000), Q.rxSeen - Q.rxStart));
}
} // namespace

void ph_SendLater(ULONG delayMs, const std::string& bytes) {
  SENDITEM item;
  item.delayMs = delayMs;
  item.bytes = bytes;
  Queue(std::move(item));
}

void ph_SendLaterClear() {
  for (auto it = Q.items.begin(); it != Q.items.end();)
    if (it->kind == SEND_LOGIN) {
      Wipe(it->bytes);
      it = Q.items.erase(it);
    } else ++it;
}

bool ph_SendPending() {
  for (const SENDITEM& i : Q.items)
    if (i.kind == SEND_LOGIN) return true;
  return false;
}

bool ph_ModemCommandPending() {
  if (Q.purging) return true;
  for (const SENDITEM& i : Q.items)
    if (i.kind == SEND_MODEM) return true;
  return false;
}

namespace {
void SendTick() {
  for (;;) {
    if (Q.purging) {
      if (Purging()) break;
      Q.purging = false;
      if (!Q.items.empty()) Q.due = Now() + Q.items.front().delayMs;
      if (auto done = std::move(Q.purgeDone)) {
        Q.purgeDone = nullptr;
        done();
      }
      continue;
    }
    if (Q.items.empty() || !Due(Q.due)) break;
    SENDITEM s = std::move(Q.items.front());
    Q.items.pop_front();
    for (char c : s.bytes) {
      unsigned char b = (unsigned char)c;
      io_Write(&b, 1);
    }
    Wipe(s.bytes);
    if (s.purge) {
      Q.purging = true;
      Q.purgeStart = Q.lastRx = Now();
      Q.rxSeen = Q.rxStart = (long)io.rxBytes;
      Q.purgeDone = std::move(s.done);
      continue;
    }
    if (!Q.items.empty()) Q.due = Now() + Q.items.front().delayMs;
    if (s.kind == SEND_LOGIN) ph_AutoLoginSent();
    if (s.done) s.done();
  }
  FastTimer();
}
} // namespace

unsigned char ph_CaretByte(const char*& p) {
  unsigned char c = (unsigned char)*p++;
  if (c == '^' && *p) {
    c = *p == '^' ? '^' : (unsigned char)(*p & 0x1F);
    p++;
  }
  return c;
}

void ph_SendModemCommand(const char* text, int echo, std::function<void()> done) {
  bool purge = echo && !(H().noEatModemEcho && H().noEatModemEcho());
  // One item a byte; each "~" adds its 370 ms to the wait before the next byte (or the end).
  std::vector<SENDITEM> items;
  ULONG wait = 0;
  for (const char* p = text ? text : ""; *p;) {
    if (*p == '~') {
      wait += 370;
      p++;
      continue;
    }
    items.push_back(SENDITEM{wait, std::string(1, (char)ph_CaretByte(p)), SEND_MODEM, purge, nullptr});
    wait = 0;
  }
  if (wait || items.empty()) items.push_back(SENDITEM{wait, std::string(), SEND_MODEM, false, nullptr});
  items.back().done = std::move(done);
  for (SENDITEM& i : items) Queue(std::move(i));
  FastTimer();
}
