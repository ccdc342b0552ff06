// The REXX host: starting scripts on their own thread, the job hand-off to the window thread,
// the functions, the subcommand environment, terminal output and input, cancelling.
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "keyboard/key.h"
#include "script/cmd.h"
#include "script/rx.h"
#include "script/scr.h"
#include "script/dde.h"
#include "script/rx_saa.h"
#include "script/wait.h"
#include "settings/opts.h"
#include "tev/opts.h"
#include "tev/progopts.h"

// Runs REXX scripts on their own thread while the window thread keeps serving the terminal.
// rx_StartFile starts rx_Thread, which gives the decoded source to the interpreter; that calls
// back into rx_Function, rx_Subcommand and rx_Sio. Commands from them end in rx_Execute, which
// handles waits, delays and keys on the script thread and passes the remaining table commands to
// the window thread through rx_Job. Both threads share Rx and take turns by its semaphores: after
// a job or a match the window thread parks until goOn is posted or syncTime is over. rx_Create and
// rx_SetupHandlers must come before a run.
int rx_ScriptKind;

namespace {
// The encrypted form: header, then every byte above the blank raised by its position modulo this.
const char RX_HEADER[] = "/+TEV+/ ";
// Eight characters, like RX_HEADER, so rx_Decode can overwrite the header in place and the
// positions of the bytes behind it stay the same.
const char RX_PLAIN[] = "/*TEV*/ ";
const int RX_DIVISOR = 7;

struct RXSTATE {
  bool created = false;
  HEV waitEvent, goOn, delay, key, jobDone, threadEnded;
  FASTMUTEX* bufMutex = nullptr;
  CMDCONTEXT ctx;
  char result[CMD_RESULT];
  char lastline[WAIT_LINE];
  int lastlineLen = 0;
  // Null until a script asks for a buffer through rx_Receive; rbuf, rsize and rfill are guarded by
  // bufMutex, because the window thread fills them while the script empties them.
  char* rbuf = nullptr;             // receive buffer
  int rsize = 0, rfill = 0;
  // Zero-based number of the matched wait text, or -1 after a cancel. The return code of a job is
  // in jobRc instead.
  std::atomic<int> jobResult{0};
  // Needs no atomic: rx_JobThunk writes it before it posts jobDone, and rx_Job reads it after that
  // post.
  int jobRc = 0;
  // Longest time in milliseconds that the window thread stays parked for the script.
  std::atomic<int> syncTime{250};
  // With 0, rx_Job releases a parked window thread before it queues the next job; with another
  // value the window thread may sit out its syncTime first.
  int syncMode = 0;
  bool exitRequest = false;
  bool exitCodeSet = false;
  int exitCode = 0;
  std::string name, args;
  std::atomic<bool> threadRunning{false};
  std::atomic<bool> halt{false};
  std::atomic<long> tid{0};
  std::atomic<bool> keyCapture{false};
  char keyText[32];
  std::string lastCommand;
  int savedHost = 0;
  std::vector<std::string> functions;
  bool errorShown = false;          // the interpreter reported an error through the output exit
  std::mutex parkLock;              // guards parked
  bool parked = false;              // the window thread waits for go-on and matches nothing
};
RXSTATE Rx;

// Does its work once; later calls return at once, so each way of starting a script can call it.
void rx_Create() {
  if (Rx.created) return;
  os_EventSemCreate(&Rx.waitEvent, false);
  os_EventSemCreate(&Rx.goOn, false);
  os_EventSemCreate(&Rx.delay, false);
  os_EventSemCreate(&Rx.key, false);
  os_EventSemCreate(&Rx.jobDone, false);
  // Created as posted, since rx_Thread waits for it before every run, the first included.
  // Otherwise the first script would wait 5 seconds and report a reentrant call.
  os_EventSemCreate(&Rx.threadEnded, true);
  Rx.bufMutex = new FASTMUTEX();
  // These three have no need of a row in the command table. The loop adds the rows with the prefix
  // and in capitals, so a row named ask is offered as TEVASK.
  Rx.functions = {"TEVLASTLINE", "TEVRESULT", "TEVRECEIVEBUF"};
  for (const SCRIPTCMD* r = cmd_Table; r->name; r++) {
    std::string f = std::string("TEV") + r->name;
    for (auto& ch : f) ch = (char)toupper((unsigned char)ch);
    Rx.functions.push_back(f);
  }
  // Set last, because the receive functions take created as the sign that bufMutex exists.
  Rx.created = true;
}

// Tested after waits as well as before them: a cancel posts the same semaphores as finished work,
// so being woken does not tell which of the two it was.
bool rx_Stopping() { return Main.shuttingDown || Rx.halt.load(); }

// The window thread gives the script its turn: while it waits here it touches no wait state,
// so the script thread may set up its next wait directly. The window thread counts as parked
// from before it releases the script (rx_ParkEnter, then job-done or the wait event), so a
// script that runs at once still finds it parked instead of queueing behind received data.
void rx_ParkEnter() {
  // Leaves parked false when stopping, so the rx_ParkWait that follows returns without waiting for
  // a script that will not answer.
  if (rx_Stopping()) return;
  std::lock_guard<std::mutex> g(Rx.parkLock);
  Rx.parked = true;
}

void rx_ParkWait() {
  bool parked;
  {
    std::lock_guard<std::mutex> g(Rx.parkLock);
    parked = Rx.parked;
  }
  if (parked) os_EventSemWait(Rx.goOn, Rx.syncTime.load());
  // The script thread holds parkLock while it sets up or ends a wait directly. Taking the lock
  // here makes the window thread wait for that to finish before it goes back to matching
  // characters.
  std::lock_guard<std::mutex> g(Rx.parkLock);
  Rx.parked = false;
}


// Runs fn on the window thread and waits for it; gives up when the script is cancelled.
// The script thread and the window thread each hold the call; the last to let go frees it (the
// script thread may wake and go on the moment done is posted).
struct MAINCALL {
  std::function<void()> fn;
  HEV done;
  // Set when the caller has given up. A thunk that starts afterwards skips fn, whose captured
  // references may point into a stack frame that is gone.
  std::atomic<bool> abandoned{false};
  std::atomic<int> holders{2};
};
void rx_MainCallRelease(MAINCALL* call) {
  // fetch_sub gives the count before the subtraction: the first holder sees 2 and leaves, the
  // second sees 1 and frees the call.
  if (call->holders.fetch_sub(1) != 1) return;
  os_EventSemDestroy(call->done);
  delete call;
}
void rx_MainCallThunk(void* p) {
  MAINCALL* call = (MAINCALL*)p;
  if (!call->abandoned) call->fn();
  os_EventSemPost(call->done);
  rx_MainCallRelease(call);
}
// Returns false when the call was abandoned (cancel or shutdown).
bool rx_OnMain(std::function<void()> fn) {
  // On the window thread fn has to run directly. Queued, it would wait for the very thread that is
  // blocked here.
  if (os_IsMainThread()) {
    fn();
    return true;
  }
  MAINCALL* call = new MAINCALL;
  call->fn = std::move(fn);
  os_EventSemCreate(&call->done, false);
  term_CallOnMain(rx_MainCallThunk, call);
  for (;;) {
    // Waits in steps of 100 ms so that a shutdown is noticed. Only shuttingDown abandons the call;
    // after rx_Cancel the script thread still waits until the window thread has run it.
    if (os_EventSemWait(call->done, 100) == 0) break;
    if (Main.shuttingDown) {
      call->abandoned = true;
      rx_MainCallRelease(call);
      return false;
    }
  }
  rx_MainCallRelease(call);
  return true;
}

void rx_PostGoOn() { os_EventSemPost(Rx.goOn); }

// A job for the window thread: the dispatcher with the context and the result text. The
// script goes on at job-done, while the window thread still gives it its turn (rx_ParkWait).
void rx_JobThunk(void*) {
  int rc = cmd_Dispatch(Rx.ctx.cmd->id, Rx.ctx.argc, &Rx.ctx, Rx.result, sizeof Rx.result);
  Rx.jobRc = rc;
  // The order matters: goOn is cleared before jobDone is posted. The script may answer with goOn
  // as soon as it is awake, and a reset after that would wipe the answer and keep the window
  // thread parked for the whole syncTime.
  os_EventSemReset(Rx.goOn);
  rx_ParkEnter();
  os_EventSemPost(Rx.jobDone);
  rx_ParkWait();
}

// Runs one table command on the window thread and returns the dispatcher's code, or -1 when
// stopping. The arguments must already be in Rx.ctx, which the script leaves alone until jobDone.
int rx_Job(const SCRIPTCMD* row, int argc) {
  Rx.ctx.cmd = row;
  Rx.ctx.argc = argc;
  // Clears a post left from earlier, which would otherwise end the loop below before the new job
  // has run.
  os_EventSemReset(Rx.jobDone);
  // The window thread may still be parked from the job before, and it cannot take the new one from
  // its queue until it is released.
  if (Rx.syncMode == 0) rx_PostGoOn();
  term_CallOnMain(rx_JobThunk, nullptr);
  while (os_EventSemWait(Rx.jobDone, 100) != 0)
    if (Main.shuttingDown) return -1;
  return rx_Stopping() ? -1 : Rx.jobRc;
}

// Returns the zero-based number of the matching text, the semaphore's nonzero code when the time
// runs out, -1 when stopping, or 1 when the texts do not fit. Except in that last case, which
// gives CMD_ERROR, the number is also the result text.
int rx_Wait(const SCRIPTCMD* row, int argc) {
  int raw = Rx.ctx.rawWait;
  int setup = 0;
  auto begin = [&] {
    setup = wait_Begin(row->id, argc, Rx.ctx.argv, WAIT_REXX, raw);
    Rx.lastline[0] = 0;
    Rx.lastlineLen = 0;
    Rx.jobResult = 0;
    os_EventSemReset(Rx.waitEvent);
    // wait_TakeKept counts from 1 and gives 0 for nothing: 3 means the third text and becomes
    // jobResult 2.
    int kept = setup == 0 ? wait_TakeKept() : 0;
    if (kept > 0) { // it came while the script connected: the wait ends at once
      memcpy(Rx.lastline, Script.Lastline, sizeof Rx.lastline);
      Rx.lastlineLen = Script.LastlineFill;
      Rx.jobResult = kept - 1;
      wait_End();
      os_EventSemPost(Rx.waitEvent);
    }
  };
  bool direct = false;
  {
    std::lock_guard<std::mutex> g(Rx.parkLock);
    // While the window thread is parked it touches no wait state, and holding parkLock keeps it
    // parked, so the wait can be set up from here. Otherwise begin goes through the window
    // thread's queue.
    if (Rx.parked) {
      begin();
      direct = true;
    }
  }
  if (!direct) rx_OnMain(begin);
  if (setup != 0) {
    rx_WriteFromScript("\r\n*** SCRIPT-ERROR: wait texts too long\r\n");
    snprintf(Rx.result, sizeof Rx.result, "%s", CMD_ERROR);
    return 1;
  }
  // Released only now that the wait is in place; sooner, the window thread could take in the
  // awaited text with nothing there to match it.
  rx_PostGoOn();
  // The timeout is in seconds: 5 waits 5000 ms, while 0 or less waits 200 ms.
  LONG ms = Rx.ctx.timeout > 0 ? (LONG)(Rx.ctx.timeout * 1000) : 200;
  int r = rx_Stopping() ? 0 : os_EventSemWait(Rx.waitEvent, ms);
  int number = r == 0 ? Rx.jobResult.load() : r;
  if (rx_Stopping()) number = -1;
  if (r != 0) { // a match has ended the wait already
    // Between the time-out and this call a match may still have come and ended the wait, so the
    // mode is looked at again before wait_End.
    auto end = [] { if (Script.mode & WAIT_REXX) wait_End(); };
    bool direct = false;
    {
      std::lock_guard<std::mutex> g(Rx.parkLock);
      if (Rx.parked) { end(); direct = true; }
    }
    if (!direct) rx_OnMain(end);
  }
  snprintf(Rx.result, sizeof Rx.result, "%d", number);
  return number;
}

int rx_Delay(const CMDCONTEXT& c) {
  rx_PostGoOn();
  double seconds = c.argc > 0 ? atof(c.argv[0]) : 0;
  os_EventSemReset(Rx.delay);
  if (rx_Stopping()) return -1; // a cancel between the reset and here
  // 0.5 waits 500 ms on the semaphore, which a cancel can cut short. Less than 0.05, a missing
  // argument or text that is no number (atof gives 0) becomes a plain sleep of 200 ms.
  if (seconds < 0.05) os_Sleep(200);
  else if (!rx_Stopping()) os_EventSemWait(Rx.delay, (LONG)(seconds * 1000));
  return 0;
}

int rx_Keyboard(const CMDCONTEXT& c) {
  const char* w = c.argc > 0 ? c.argv[0] : "";
  if (strcasecmp(w, "LOCK") == 0 || strcasecmp(w, "UNLOCK") == 0) {
    bool lock = strcasecmp(w, "LOCK") == 0;
    rx_OnMain([lock] { term_Flags.typingLocked = lock; });
    return 0;
  }
  if (strcasecmp(w, "GETNEXTKEY") == 0) {
    // Reset before keyCapture goes on; the other way round, a key pressed in between would have
    // its post wiped out.
    os_EventSemReset(Rx.key);
    Rx.keyCapture = true;
    rx_PostGoOn();
    long seconds = c.argc > 1 ? c.value[1] : 0;
    int r = rx_Stopping() ? 0 : os_EventSemWait(Rx.key, seconds > 0 ? (LONG)(seconds * 1000) : -1);
    // rx_Cancel posts the key semaphore too, so r can be 0 without a key. Hence the tests for an
    // empty text and for stopping, which also end in CMD_TIMEOUT.
    if (r != 0 || !Rx.keyText[0] || rx_Stopping()) {
      Rx.keyCapture = false;
      snprintf(Rx.result, sizeof Rx.result, "%s", CMD_TIMEOUT);
    } else {
      snprintf(Rx.result, sizeof Rx.result, "%s", Rx.keyText);
    }
    Rx.keyText[0] = 0;
  }
  return 0;
}

// Carries out a command on the script thread; the arguments are in the context.
int rx_Execute(const SCRIPTCMD* row, int argc, const char* text) {
  // Emptied first, so that a command without a result does not hand back the one before it.
  Rx.result[0] = 0;
  if (argc < row->min || argc > row->max) {
    STRING s;
    s.Printf("TEV: %s\r\n", text);
    s.AppendPrintf("TEV: Illegal number of arguments (got %d - ", argc);
    s.AppendPrintf("expected min. %d, max. %d args)\r\n", row->min, row->max);
    rx_WriteFromScript(s);
    return 6;
  }
  Rx.lastCommand = row->name;
  if (rx_Stopping()) return -1;
  switch (row->id) {
  case 17: return rx_Delay(Rx.ctx);
  case 34:
    // Only noted here. The script runs on to its end, and rx_EndOnMain then asks for the end of
    // the program.
    Rx.exitRequest = true;
    if (argc > 0) {
      Rx.exitCodeSet = true;
      Rx.exitCode = (int)Rx.ctx.value[0];
    }
    return 0;
  case 49: return rx_Keyboard(Rx.ctx);
  case 101:
    Rx.syncTime = (int)Rx.ctx.value[0];
    Rx.syncMode = argc > 1 ? (int)Rx.ctx.value[1] : 0;
    if (Rx.syncMode == 0) rx_PostGoOn();
    return 0;
  case 106: case 107: case 108: return rx_Wait(row, argc);
  case 99: {
    std::string out;
    if (rx_StringFunction(argc, (const char* const*)Rx.ctx.argv, out)) {
      snprintf(Rx.result, sizeof Rx.result, "%s", out.c_str());
    }
    return 0;
  }
  default: return rx_Job(row, argc);
  }
}

// Hands over what has been collected and sets the size for what follows, in one step under the
// lock, so no character falls between the two. A size of 0 frees the buffer and stops collecting.
std::string rx_Receive(long n) {
  std::string out;
  FASTLOCK lock(*Rx.bufMutex);
  if (Rx.rbuf) out.assign(Rx.rbuf, (size_t)Rx.rfill);
  if (n < 0) n = 0;
  if (n > 1 << 24) n = 1 << 24; // a script asking for more than 16 MB gets 16 MB
  if (n != Rx.rsize) {
    free(Rx.rbuf);
    Rx.rbuf = n ? (char*)malloc((size_t)n) : nullptr;
    // If malloc fails the size becomes 0, and the receive functions then store nothing.
    Rx.rsize = Rx.rbuf ? (int)n : 0;
  }
  Rx.rfill = 0;
  return out;
}

// Returns false only for an unknown name. Wrong arguments give true with an empty result, after a
// message on the terminal.
bool rx_Function(const char* name, int argc, const char* const* argv, const size_t* lengths, std::string& result) {
  result.clear();
  const char* n = name;
  if (strncasecmp(n, "TEV", 3) == 0) n += 3;
  std::vector<std::string> args;
  for (int i = 0; i < argc; i++) {
    args.emplace_back(argv[i], lengths[i]);
    // The arguments travel on as C strings, where a zero byte would cut off the rest.
    for (auto& ch : args.back()) if (!ch) ch = ' ';
  }
  std::vector<const char*> ptr;
  for (auto& a : args) ptr.push_back(a.c_str());
  // Asked before the command table, because rx_Execute empties Rx.result, which is just what
  // TEVRESULT has to return.
  if (rx_SpecialFunction(name, argc, ptr.data(), result)) return true;
  const SCRIPTCMD* row = cmd_Find(name);
  if (!row) return false;
  if (cmd_SetArgs(&Rx.ctx, argc, ptr.data(), lengths) < 0) {
    rx_WriteFromScript("\r\n*** SCRIPT-ERROR: arguments too long\r\n");
    return true;
  }
  int rc = rx_Execute(row, argc, name);
  // A command run by rx_Job may return 6 as well, so the argument count is checked again to tell
  // the two apart.
  if (rc == 6 && (argc < row->min || argc > row->max)) return true; // empty result
  result = Rx.result;
  return true;
}

// Returns 2 for an unknown command or a wrong number of arguments, else 0. The command's own code
// goes back as text in rc, and a negative code does not change the 0.
int rx_Subcommand(const char* line, size_t length, std::string& rc) {
  std::string text(line, length);
  for (auto& ch : text) if (!ch) ch = ' ';
  const char* t = text.c_str();
  while (*t == ' ' || *t == '\t') t++;
  const SCRIPTCMD* row = cmd_Find(t);
  if (!row) {
    rc = "5";
    return 2;
  }
  // Steps over an optional TEV and the command name, leaving p at the arguments: for ask "REXX
  // PULL" it stops at the blank before the quote.
  const char* p = t;
  if (strncasecmp(p, "TEV", 3) == 0 && !cmd_Lookup(p + 0)) p += 3;
  else if (strncasecmp(p, "TEV", 3) == 0) p += 3;
  while (isalnum((unsigned char)*p)) p++;
  int argc = cmd_ParseArgs(&Rx.ctx, row, p);
  int r = rx_Execute(row, argc, t);
  rc = std::to_string(r);
  return r == 6 && (argc < row->min || argc > row->max) ? 2 : 0;
}

// Subfunctions 1 and 2 write a line, 3 reads one; for others the false says that nothing was
// handled.
bool rx_Sio(int sub, const char* text, size_t length, std::string& line) {
  if (Main.shuttingDown) return true;
  if (sub == 1 || sub == 2) {
    // 16381 characters and the line end appended below make at most 16383.
    std::string s(text ? text : "", length > 16381 ? 16381 : length);
    // Remembers that the interpreter has reported an error itself, so that rx_Thread does not
    // print a second message.
    if (sub == 2 && s.find("Error ") != std::string::npos) Rx.errorShown = true;
    s += "\r\n";
    rx_WriteFromScript(s.c_str());
    return true;
  }
  if (sub == 3) {
    std::string rc;
    // Input is read by running the ask command, so a PULL replaces the arguments in Rx.ctx and the
    // text in Rx.result like any other command.
    std::string cmd = "ask \"REXX PULL\"";
    rx_Subcommand(cmd.c_str(), cmd.size(), rc);
    line = Rx.result;
    if (line.size() < 80) line.reserve(80);
    return true;
  }
  return false;
}

// A captured key: character code, scan code, shift, control, alt.
int rx_KeyCapture(const OS_KEYEVENT* k) {
  if (!Rx.keyCapture) return 0;
  if (k->flags & OS_KEY_UP) return 0; // releases are not keys of their own
  // Character 0x41 with scan code 0x1E and shift held gives 41|1E|1|0|0. The text is complete
  // before the post that lets rx_Keyboard read it.
  snprintf(Rx.keyText, sizeof Rx.keyText, "%02X|%02X|%d|%d|%d", (unsigned)k->character,
           (unsigned)(k->scan & 0xFF), (k->flags & OS_KEY_SHIFT) ? 1 : 0, (k->flags & OS_KEY_CTRL) ? 1 : 0,
           (k->flags & OS_KEY_ALT) ? 1 : 0);
  Rx.keyCapture = false;
  os_EventSemPost(Rx.key);
  return 1;
}

// On a match (window thread): the line is copied, the script woken, and it gets its turn.
void rx_WaitMatch(int match) {
  memcpy(Rx.lastline, Script.Lastline, sizeof Rx.lastline);
  Rx.lastlineLen = Script.LastlineFill;
  // Matches count from 1, so the first text gives 0. Line and number are stored before waitEvent
  // is posted, as the script reads them once awake.
  Rx.jobResult = match - 1;
  wait_End();
  os_EventSemReset(Rx.goOn);
  rx_ParkEnter();
  os_EventSemPost(Rx.waitEvent);
  rx_ParkWait();
}

void rx_SetupHandlers() {
  static bool done = false;
  if (done) return;
  done = true;
  rxsaa_SetHandlers({rx_Function, rx_Subcommand, rx_Sio});
  wait_Owners.rexxMatch = rx_WaitMatch;
  key_Services.scriptWantsKey = rx_KeyCapture;
}

// Undoes on the window thread what a script may have left behind, such as a keyboard lock without
// its unlock or a changed Opts.Host.
void rx_EndOnMain() {
  reply_Set(nullptr, nullptr);
  wait_KeepReceived(false);
  if (!ProgOpts.NoResetAfterRexx) em_SuppressOutput(0);
  Opts.Host = Rx.savedHost;
  rx_ScriptKind = 0;
  term_Flags.scriptRunning = false;
  term_Flags.typingLocked = false;
  term_UpdateMenus(0);
  if (Rx.exitRequest && !Main.shuttingDown) {
    if (Rx.exitCodeSet) Main.exitCode = Rx.exitCode;
    os_LogStdErr("REXX: end of program requested, exit code %d\n", Main.exitCode);
    term_PostEvent(EV_ENDPROGRAM, 0, nullptr);
  }
}

void rx_Thread(void*) {
  // After a cancel the former script thread may still be clearing up, so it gets up to 5 seconds.
  // The exchange then lets just one thread pass.
  if (os_EventSemWait(Rx.threadEnded, 5000) != 0 || Rx.threadRunning.exchange(true)) {
    rx_WriteFromScript("Internal error: REXX reentrant call\r\n");
    return;
  }
  os_EventSemReset(Rx.threadEnded);
  Rx.tid = (long)rxsaa_CurrentThread();
  // Copies, because rx_StartFile may overwrite Rx.name and Rx.args for the next script while this
  // one still runs.
  std::string file = Rx.name, args = Rx.args;
  rx_OnMain([] {
    rx_ScriptKind = 2;
    term_Flags.scriptRunning = true;
    Rx.savedHost = Opts.Host;
    reply_Set(nullptr, nullptr);
    wait_KeepReceived(false);
    term_UpdateMenus(0);
  });
  // A script begins with timeout 0, which rx_Wait takes as 200 ms, and with rawWait off.
  memset(&Rx.ctx, 0, sizeof Rx.ctx);
  Rx.syncTime = 250;
  Rx.syncMode = 0;
  Rx.exitRequest = Rx.exitCodeSet = false;
  Rx.lastline[0] = 0;
  Rx.lastlineLen = 0;
  Rx.result[0] = 0;
  std::string source;
  bool readable = os_ReadFile(file.c_str(), source);
  // Decoded in memory only; the file stays as it is. Plain source passes through unchanged.
  if (readable) source = rx_Decode(source);
  RXSAA_RUN run{file, readable ? &source : nullptr, args.empty() ? nullptr : args.c_str(), "TEV", true,
                &Rx.functions};
  short rc = 0;
  std::string result;
  os_LogStdErr("REXX: start %s\n", file.c_str());
  Rx.errorShown = false;
  long r = rxsaa_Run(run, &rc, &result);
  os_LogStdErr("REXX: %s ended, start code %ld, return code %d\n", file.c_str(), r, (int)rc);
  if (r < 0 && !Rx.errorShown) {
    // Errors found before the program ran (syntax) bypass the output exit.
    STRING msg;
    msg.Printf("\r\nError %ld running \"%s\": %s\r\n", -r, file.c_str(), rxsaa_ErrorText((int)-r).c_str());
    rx_WriteFromScript(msg);
  }
  rx_Receive(0);
  rx_OnMain(rx_EndOnMain);
  Rx.halt = false;
  Rx.keyCapture = false;
  Rx.tid = 0;
  // Cleared before threadEnded is posted: the next rx_Thread wakes on that post and would take a
  // flag still set for a reentrant call.
  Rx.threadRunning = false;
  // Releases whoever still waits on these, such as a window thread parked for a script that will
  // post no more goOn.
  os_EventSemPost(Rx.waitEvent);
  os_EventSemPost(Rx.goOn);
  os_EventSemPost(Rx.delay);
  os_EventSemPost(Rx.threadEnded);
}

bool rx_Readable(const std::string& path) {
  return !path.empty() && OSYS::FileExists(path.c_str()) && access(path.c_str(), R_OK) == 0;
}
} // namespace

// The remote-control server asks here too, from its own requests. False sends the caller on to the
// command table, also for a STRING call whose operation or argument count rx_StringFunction does
// not accept.
bool rx_SpecialFunction(const char* name, int argc, const char* const* argv, std::string& result) {
  const char* n = name;
  if (strncasecmp(n, "TEV", 3) == 0) n += 3;
  if (strcasecmp(n, "STRING") == 0 && rx_StringFunction(argc, argv, result)) return true;
  if (strcasecmp(n, "LASTLINE") == 0 && argc == 0) {
    result.assign(Rx.lastline, (size_t)Rx.lastlineLen);
    return true;
  }
  if (strcasecmp(n, "RESULT") == 0 && argc == 0) {
    result = Rx.result;
    return true;
  }
  if (strcasecmp(n, "RECEIVEBUF") == 0 && argc == 1) {
    if (Rx.created) result = rx_Receive(cmd_Value(argv[0])); // no REXX yet: nothing was kept
    return true;
  }
  return false;
}

// ---- public -----------------------------------------------------------------------------------
bool rx_Running() { return Rx.threadRunning.load(); }
const char* rx_ScriptName() { return Rx.name.c_str(); }
const char* rx_LastCommand() { return Rx.lastCommand.c_str(); }

void rx_WriteFromScript(const char* text) {
  std::string s = text ? text : "";
  // The text is captured by value, since the queued call can outlast the caller's buffer when a
  // shutdown abandons it.
  rx_OnMain([s] { cmd_WriteTerminal(s.data(), (int)s.size()); });
}

// The receive buffer gets no zero bytes, and characters of control sequences only with rawWait.
// When it is full, further characters are dropped from it but still reach the waits.
void rx_ReceiveChar(int c, int inSequence) {
  if (Rx.created && c && (!inSequence || Rx.ctx.rawWait)) {
    FASTLOCK lock(*Rx.bufMutex);
    if (Rx.rbuf && Rx.rfill < Rx.rsize) Rx.rbuf[Rx.rfill++] = (char)c;
  }
  // Comes after the buffer is filled: a match here wakes the script, which may fetch the buffer at
  // once and expects the matching character in it.
  wait_Hook(c, inSequence != 0);
  if (!inSequence) autoreply_Hook(c);
}

// Does the work of rx_ReceiveChar for n characters and returns the first match, or 0. A null
// inside means that no character belongs to a control sequence.
int rx_ReceiveBlock(const unsigned char* c, const unsigned char* inside, int n) {
  if (n <= 0) return 0;
  if (!wait_HookIsQuiet()) {
    // A wait may match: each character in turn, so that a script woken by a match finds the
    // receive buffer and the line exactly as they were at the matching character.
    int first = 0;
    for (int i = 0; i < n; i++) {
      bool in = inside && inside[i];
      if (Rx.created && c[i] && (!in || Rx.ctx.rawWait)) {
        FASTLOCK lock(*Rx.bufMutex);
        if (Rx.rbuf && Rx.rfill < Rx.rsize) Rx.rbuf[Rx.rfill++] = (char)c[i];
      }
      int m = wait_Hook(c[i], in);
      // Later matches in the same block are still carried out; only the first is reported.
      if (m && !first) first = m;
      if (!in) autoreply_Hook(c[i]);
    }
    return first;
  }
  if (Rx.created) { // one lock for the block
    FASTLOCK lock(*Rx.bufMutex);
    if (Rx.rbuf) {
      bool raw = Rx.ctx.rawWait != 0;
      for (int i = 0; i < n && Rx.rfill < Rx.rsize; i++)
        if (c[i] && (raw || !inside || !inside[i])) Rx.rbuf[Rx.rfill++] = (char)c[i];
    }
  }
  int m = wait_HookBlock(c, inside, n);
  autoreply_HookBlock(c, inside, n);
  return m;
}

std::string rx_Encode(const std::string& source) {
  std::string out = RX_HEADER;
  out += source;
  // Starts behind the header, with positions counted from the start of the whole text. At position
  // 8 the shift is 8 % 7 = 1: 65 becomes 66, and 255 wraps to 33.
  for (size_t i = 8; i < out.size(); i++) {
    unsigned char b = (unsigned char)out[i];
    // Bytes above the blank wrap within 33..255, so high bytes survive the round trip.
    if (b > 32) out[i] = (char)(unsigned char)(33 + (b - 33 + i % RX_DIVISOR) % 223);
  }
  return out;
}

std::string rx_Decode(const std::string& text) {
  if (text.compare(0, 8, RX_HEADER) != 0) return text;
  std::string out = text;
  memcpy(&out[0], RX_PLAIN, 8);
  for (size_t i = 8; i < out.size(); i++) {
    unsigned char b = (unsigned char)out[i];
    // Adding 223 first keeps the unsigned sum from falling below zero: 33 at position 8 gives (0 +
    // 223 - 1) % 223 = 222 and so 255 again.
    if (b > 32) out[i] = (char)(unsigned char)(33 + (b - 33 + 223 - i % RX_DIVISOR) % 223);
  }
  return out;
}

// A name with .trx in it is enough, whatever the content. Otherwise the first line decides, up to
// 255 characters of it, and a file that cannot be opened is not REXX.
bool rx_IsRexxFile(const char* file) {
  std::string name = file ? file : "";
  std::string lower = name;
  for (auto& ch : lower) ch = (char)tolower((unsigned char)ch);
  if (lower.find(".trx") != std::string::npos) return true;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return false;
  char line[256] = "";
  if (!fgets(line, sizeof line, f)) line[0] = 0;
  fclose(f);
  for (char* p = line; *p; p++) *p = (char)tolower((unsigned char)*p);
  return strstr(line, "rexx") || strncmp(line, "/*", 2) == 0 || strncmp(line, "/+", 2) == 0;
}

// Finds where a file name with blanks ends. For "my job.trx a b" it tries the whole text, then "my
// job.trx a", then "my job.trx"; if that is readable, "a b" are the arguments.
bool rx_SplitCommand(const char* text, std::string& file, std::string& arguments) {
  std::string t = text ? text : "";
  while (!t.empty() && (t[0] == ' ' || t[0] == '\t')) t.erase(0, 1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.pop_back();
  std::string scripts = FILENAME(Main.workDir, ProgOpts.ScriptPath).c_str();
  // Last, the sample scripts that come with the program.
  std::string samples = FILENAME(OSYS::DataDir(), ProgOpts.ScriptPath).c_str();
  const std::string bases[] = {"", std::string(Main.workDir), scripts, samples};
  // The whole text first, then shorter and shorter parts ending at a blank.
  std::vector<size_t> cuts{t.size()};
  // Runs from the end, so the longest readable name wins over a shorter one.
  for (size_t i = t.size(); i-- > 0;) if (t[i] == ' ') cuts.push_back(i);
  for (size_t cut : cuts) {
    std::string name = t.substr(0, cut);
    if (name.empty()) continue;
    for (auto& base : bases) {
      std::string path = base.empty() || name[0] == '/' ? name : std::string(FILENAME(base.c_str(), name.c_str()).c_str());
      if (rx_Readable(path)) {
        file = path;
        arguments = cut < t.size() ? t.substr(cut + 1) : "";
        while (!arguments.empty() && arguments[0] == ' ') arguments.erase(0, 1);
        return true;
      }
    }
  }
  // Nothing was readable: the first word is returned as the file, for the caller's message.
  size_t blank = t.find(' ');
  file = t.substr(0, blank);
  arguments = blank == std::string::npos ? "" : t.substr(blank + 1);
  return false;
}

// Returns 0 when a script was started and 1 when not. For REXX, 0 says only that the thread runs;
// errors in the script show up later on the terminal.
int rx_StartFile(const char* file, const char* arguments, bool fromUser) {
  rx_Create();
  rx_SetupHandlers();
  if (rx_Running() || scr_Running()) { // one script at a time, of either language
    if (!fromUser) return 1;
    if (ProgOpts.NoRexxAbortsRexx) return 1;
    int r = os_MessageBox(Main.hwndMainWin, os_GetText(9360), OS_MB_YESNO);
    if (r != OS_MBID_YES && r != OS_MBID_OK) return 1;
    if (scr_Running()) scr_Step(-1);
    else rx_Cancel();
  }
  // A file that is not REXX is a script of the older language.
  if (file && *file && OSYS::FileExists(file) && !rx_IsRexxFile(file)) return scr_Start(file) ? 0 : 1;
  Rx.name = file ? file : "";
  Rx.args = arguments ? arguments : "";
  rx_Receive(0);
  Rx.halt = false;
  if (!os_CreateThread(rx_Thread, nullptr, "rexx")) {
    os_LogStdErr("REXX: the script thread could not start\n");
    return 1;
  }
  return 0;
}

void rx_StartCommand(const char* text) {
  std::string file, args;
  if (!text || !*text) {
    std::string dir = FILENAME(Main.workDir, ProgOpts.ScriptPath).c_str();
    if (!os_FileDialog(Main.hwndMainWin, os_GetText(9165), dir.c_str(), "*.trx", false, file)) return;
  } else if (!rx_SplitCommand(text, file, args)) {
    STRING msg;
    msg.Printf("Error when accessing file %s", file.c_str());
    os_LogStdErr("REXX: %s\n", msg.c_str());
  }
  // Also reached when no file was readable. rx_Thread then runs without a source and reports a
  // negative start code on the terminal.
  rx_StartFile(file.c_str(), args.c_str(), true);
}

void rx_Cancel() {
  if (!Rx.created || !rx_Running()) return;
  Rx.jobResult = -1;
  // Set before the posts below, so that a wait they wake finds rx_Stopping true.
  Rx.halt = true;
  Rx.keyCapture = false;
  os_EventSemPost(Rx.waitEvent);
  os_EventSemPost(Rx.goOn);
  os_EventSemPost(Rx.delay);
  os_EventSemPost(Rx.key);
  os_EventSemPost(Rx.jobDone);
  // The posts reach a script that waits in a command; this reaches one busy in the interpreter.
  if (Rx.tid) rxsaa_HaltThread((unsigned long)Rx.tid.load());
  if (Main.shuttingDown) rx_Shutdown(5000);
}

void rx_CancelAny() {
  // Kind 1 is the older language, 2 REXX and 3 a remote-control conversation. rx_Running is asked
  // as well, because a new thread sets kind 2 only after its first call to the window thread. The
  // name is taken before the cancel can change the kind.
  const char* what = rx_ScriptKind == 3 ? "DDE" : rx_ScriptKind == 2 || rx_Running() ? "REXX" : "TEV-SCRIPT";
  if (rx_ScriptKind == 2 || rx_Running()) rx_Cancel();
  if (rx_ScriptKind == 1) scr_Step(-1);
  // Ends the pending wait only; the conversation stays open.
  if (rx_ScriptKind == 3) dde_CancelWait();
  STRING msg;
  msg.Printf(os_GetText(9390), what);
  term_Notice(msg, 0);
  term_UpdateMenus(0);
}

// Returns whether the script thread has ended within ms milliseconds. Run it on the window thread:
// the script's last step, rx_EndOnMain, needs that thread, so sleeping alone would use up the
// whole time.
bool rx_Shutdown(int ms) {
  if (!Rx.created) return true;
  if (rx_Running()) {
    Rx.halt = true;
    os_EventSemPost(Rx.waitEvent);
    os_EventSemPost(Rx.goOn);
    os_EventSemPost(Rx.delay);
    os_EventSemPost(Rx.key);
    if (Rx.tid) rxsaa_HaltThread((unsigned long)Rx.tid.load());
  }
  ULONG start = os_RelTime();
  while (rx_Running() && (int)(os_RelTime() - start) < ms) {
    os_CoreLoop(); // jobs the script still hands over run here
    os_Sleep(10);
  }
  return !rx_Running();
}

// Runs a script on the calling thread and returns when it has ended, leaving rx_ScriptKind and the
// running flag alone. A missing or unreadable file gives 0.
int rx_RunSync(const char* file, const char* arguments, std::string* result) {
  if (!file || !*file) return 0;
  std::string path = file;
  if (!rx_Readable(path)) {
    // A name with a drive or a backslash counts as a full path and is not looked for in the script
    // directory.
    if (path.find(':') != std::string::npos || path.find('\\') != std::string::npos) return 0;
    path = FILENAME(Main.workDir, ProgOpts.ScriptPath, file).c_str();
    if (!rx_Readable(path)) return 0;
  }
  rx_Create();
  rx_SetupHandlers();
  std::string source;
  if (!os_ReadFile(path.c_str(), source)) return 0;
  source = rx_Decode(source);
  RXSAA_RUN run{path, &source, arguments && *arguments ? arguments : nullptr, "CMD", false, &Rx.functions};
  short rc = 0;
  std::string res;
  long r = rxsaa_Run(run, &rc, &res);
  os_LogStdErr("REXX event script %s %s: %ld\n", path.c_str(), arguments ? arguments : "", r);
  if (result) *result = res;
  return (int)r;
}

int rx_RunSync(const char* file, const char* arguments) { return rx_RunSync(file, arguments, nullptr); }

void rx_EncryptScript() {
  std::string dir = FILENAME(Main.workDir, ProgOpts.ScriptPath).c_str();
  std::string src, dst;
  if (!os_FileDialog(Main.hwndMainWin, os_GetText(9165), dir.c_str(), "*.trx", false, src)) return;
  std::string text;
  if (!os_ReadFile(src.c_str(), text)) {
    os_FileError(src.c_str(), errno);
    return;
  }
  if (!os_FileDialog(Main.hwndMainWin, os_GetText(9167), dir.c_str(), "*.trx", true, dst)) return;
  // Refused so that the readable source is not overwritten by its encoded form.
  if (dst == src) {
    os_MessageBox(Main.hwndMainWin, os_GetText(9172), OS_MB_ERROR);
    return;
  }
  std::string enc = rx_Encode(text);
  if (!os_WriteFile(dst.c_str(), enc.data(), enc.size())) {
    os_FileError(dst.c_str(), errno);
    return;
  }
  os_MessageBox(Main.hwndMainWin, os_GetText(9169), OS_MB_INFO);
}

// False means an unknown operation or an argument count that does not fit it.
bool rx_StringFunction(int argc, const char* const* argv, std::string& out) {
  if (argc < 1) return false;
  const char* op = argv[0];
  // Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part.
  auto parts = [](const std::string& text, char sep) {
    std::vector<std::string> v;
    size_t at = 0;
    for (;;) {
      size_t p = text.find(sep, at);
      v.push_back(text.substr(at, p == std::string::npos ? std::string::npos : p - at));
      if (p == std::string::npos) break;
      at = p + 1;
    }
    return v;
  };
  if (strcasecmp(op, "REPLACE") == 0 && argc == 4) {
    std::string text = argv[1], from = argv[2], to = argv[3];
    // An empty search text would be found at the same place for ever, as at would not move on.
    if (from.empty()) { out = text; return true; }
    // Upper limit for the result: 65536 characters, or twice the text if that is more, so 40000
    // characters allow 80000.
    size_t room = text.size() * 2 > 65536 ? text.size() * 2 : 65536;
    out.clear();
    for (size_t at = 0;;) {
      size_t p = text.find(from, at);
      out += text.substr(at, p == std::string::npos ? std::string::npos : p - at);
      if (p == std::string::npos) break;
      out += to;
      // Goes on behind the match and never searches the inserted text, so replacing "a" by "aa"
      // comes to an end.
      at = p + from.size();
    }
    if (out.size() > room) out.resize(room);
    return true;
  }
  if (strcasecmp(op, "REMOVE") == 0 && argc == 3) {
    std::string text = argv[1], what = argv[2];
    out.clear();
    if (what.empty()) { out = text; return true; }
    for (size_t at = 0;;) {
      size_t p = text.find(what, at);
      out += text.substr(at, p == std::string::npos ? std::string::npos : p - at);
      if (p == std::string::npos) break;
      at = p + what.size();
    }
    return true;
  }
  if (strcasecmp(op, "REMOVECHARS") == 0 && argc == 3) {
    out.clear();
    for (const char* p = argv[1]; *p; p++) if (!strchr(argv[2], *p)) out += *p;
    return true;
  }
  if (strcasecmp(op, "PART") == 0 && (argc == 3 || argc == 4)) {
    char sep = argc == 4 && argv[3][0] ? argv[3][0] : ' ';
    long n = cmd_Value(argv[2]);
    auto v = parts(argv[1], sep);
    // Parts count from 1: part 2 of "a b c" is "b", while 0 or 4 gives CMD_NULL.
    out = n >= 1 && n <= (long)v.size() ? v[(size_t)n - 1] : CMD_NULL;
    return true;
  }
  if (strcasecmp(op, "PARTCOUNT") == 0 && (argc == 2 || argc == 3)) {
    char sep = argc == 3 && argv[2][0] ? argv[2][0] : ' ';
    out = std::to_string(parts(argv[1], sep).size());
    return true;
  }
  return false;
}

void rx_Event(unsigned long event, char* pointer) {
  switch (event) {
  case CMD_STARTSCRIPT: {
    std::string text = pointer ? pointer : "";
    // This event owns its text, which rx_PostStartScript makes with strdup. It is copied and freed
    // before any of the returns below.
    free(pointer);
    if (rx_Running()) {
      if (ProgOpts.NoRexxAbortsRexx) return;
      int r = os_MessageBox(Main.hwndMainWin, os_GetText(9360), OS_MB_YESNO);
      if (r != OS_MBID_YES && r != OS_MBID_OK) return;
      rx_CancelAny();
      // Lets the old script end first; rx_StartFile would otherwise find it running and ask the
      // user a second time.
      rx_Shutdown(5000);
    }
    rx_StartCommand(text.c_str());
    return;
  }
  case CMD_STOPSCRIPT: rx_CancelAny(); return;
  case CMD_EDITSCRIPT: {
    std::string file = pointer ? pointer : "";
    if (file.empty()) {
      std::string dir = FILENAME(Main.workDir, ProgOpts.ScriptPath).c_str();
      if (!os_FileDialog(Main.hwndMainWin, os_GetText(9165), dir.c_str(), "*.trx", false, file)) return;
    }
    if (cmd_Services.editFile) cmd_Services.editFile(file.c_str());
    else term_EventMissing(CMD_EDITSCRIPT, "the editor");
    return;
  }
  case CMD_ENCRYPTSCRIPT: rx_EncryptScript(); return;
  }
}

// Returns whether a start was posted. RUN is looked at before S; without either, Startup.trx and
// then Startup in the script directory are tried, and having neither is no error.
bool rx_PostStartScript() {
  char named[1024] = "";
  bool given = GetArgString("RUN", named, sizeof named) || GetArgString("S", named, sizeof named);
  std::string text;
  if (given) {
    text = named;
    std::string file, args;
    bool readable = rx_SplitCommand(named, file, args);
    // Only a text without blanks is turned down here. One with blanks is posted even if no part
    // was readable, and rx_StartCommand splits it again.
    if (!readable && text.find(' ') == std::string::npos) {
      os_LogStdErr("STARTUP-SCRIPT: %s cannot be read\n", named);
      cmd_WriteTerminal((std::string("\r\n*** SCRIPT-ERROR: cannot read ") + named + "\r\n").c_str());
      return false;
    }
  } else {
    std::string dir = FILENAME(Main.workDir, ProgOpts.ScriptPath).c_str();
    text = FILENAME(dir.c_str(), "Startup.trx").c_str();
    if (!rx_Readable(text)) text = FILENAME(dir.c_str(), "Startup").c_str();
    if (!rx_Readable(text)) return false;
  }
  os_LogStdErr("STARTUP-SCRIPT: '%s'\n", text.c_str());
  io_purgeline(333, 1);
  term_PostEvent(CMD_STARTSCRIPT, 0, strdup(text.c_str()));
  return true;
}
