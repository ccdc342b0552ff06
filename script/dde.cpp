// The remote-control server: conversations over the local bus, carried out through the
// command table on the window thread.
//
// Arrangement: the conversation record; answers (ack, data, errors on the terminal); waits and
// their thread; the six messages; opening, closing and the idle check.
#include "script/dde.h"

#include "core/tevmain.h"
#include "core/term.h"
#include "platform/os_bus.h"
#include "script/cmd.h"
#include "script/rx.h"
#include "script/wait.h"
#include "tev/cmdids.h"
#include "tev/ddewire.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// A wait's time-out thread and the window thread agree through this record: whoever finishes
// first answers; the other finds done set.
struct WAITSTATE {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

struct DDECONV {
  bool active;
  bool debug;                 // topic COMM-DEBUG
  bool quiet;                 // topic COMMUNICATION: no accept and terminate lines
  std::string topic;
  int conn;                   // the partner's connection
  CMDCONTEXT ctx;             // timeout starts at 30 seconds
  bool request;               // the pending command came as a request
  std::string item;           // its item
  bool pending;               // an answer to a wait is still due
  bool exitRequest;           // terminate/endtev: the program ends with the conversation
  Clock::time_point lastActivity;
  std::shared_ptr<WAITSTATE> wait;
  std::string lastResult;     // the result text of the last command (item RESULT)
};
DDECONV Dde;
int DdeInstance;
// The line up to the last wait's match; kept across conversations (a client asks for it in the
// next one) while the wait's own line goes on with what arrives after the match.
std::string DdeLastLine;

std::string Field(const TEVDDEMSG& m, int i) {
  return i < m.count ? std::string(m.field[i], m.length[i]) : std::string();
}

void Send(int conn, int type, std::vector<std::string> fields) {
  std::vector<const char*> f;
  for (auto& s : fields) f.push_back(s.c_str());
  size_t size = 64;
  for (auto& s : fields) size += s.size() + 4;
  std::string buf(size, '\0');
  size_t n = tevdde_encode(buf.data(), buf.size(), type, (int)f.size(), f.data());
  if (n) os_BusSend(conn, buf.data(), n);
}

void Write(const std::string& text) { cmd_WriteTerminal(text.c_str()); }

void Debug(const std::string& text) {
  if (Dde.debug) Write("[DDE-DEBUG] " + text + "\r\n");
}

void DdeError(const char* text) {
  const std::string stars = "[DDE-ERROR] ****************************************\r\n";
  Write(stars + "[DDE-ERROR]   " + text + "\r\n" + stars);
  if (Dde.debug) {
    STRING msg;
    msg.Printf("DDE-ERROR: %s", text);
    os_MessageBox(Main.hwndMainWin, msg, OS_MB_ERROR);
  }
}

unsigned Status(bool positive, int rc) { return (positive ? TEVDDE_POSITIVE : 0) | ((unsigned)rc & 0xff); }

void Ack(int conn, bool positive, int rc, const char* what = "") {
  Send(conn, TEVDDE_ACK, {std::to_string(Status(positive, rc)), what});
  char line[80];
  snprintf(line, sizeof line, "SEND ACK: Ack=%d, AppRC=%d", positive ? 1 : 0, rc);
  Debug(line);
}

void Data(int conn, const std::string& item, const std::string& text, bool positive, int rc) {
  // A result larger than a frame (a huge receive buffer) is cut to what one frame holds.
  const size_t room = OS_BUS_MAXFRAME - item.size() - 64;
  if (text.size() > room) os_LogStdErr("DDE: result of %u bytes cut to %u\n", (unsigned)text.size(), (unsigned)room);
  Send(conn, TEVDDE_DATA, {std::to_string(Status(positive, rc)), item, text.size() > room ? text.substr(0, room) : text});
  Debug("SEND DATA: Data='" + (text.empty() ? std::string("<NULL>") : text) + "', Item='" + item + "'");
}

// ---- waits ----------------------------------------------------------------------------------
void AnswerWait(int code) {
  if (!Dde.pending) return;
  Dde.pending = false;
  if (code != TEVDDE_TIMEOUTCODE) {
    std::vector<char> line(WAIT_LINE + 1, 0);
    int n = wait_GetLine(line.data(), WAIT_LINE);
    DdeLastLine.assign(line.data(), n > 0 ? (size_t)n : 0);
  }
  wait_End();
  if (Dde.wait) {
    std::lock_guard<std::mutex> l(Dde.wait->mu);
    Dde.wait->done = true;
    Dde.wait->cv.notify_all();
  }
  Dde.wait.reset();
  Dde.lastActivity = Clock::now();
  if (Dde.request) Data(Dde.conn, Dde.item, std::to_string(code), true, 0);
  else {
    Send(Dde.conn, TEVDDE_ACK, {std::to_string(Status(true, code)), ""});
    char line[80];
    snprintf(line, sizeof line, "SEND ACK (FOR WAIT): Ack=1, AppRC=%d", code);
    Debug(line);
  }
}

void WaitMatched(int match) { AnswerWait(match - 1); }
bool WaitPending() { return Dde.active && Dde.pending; }

struct TIMEDOUT {
  std::shared_ptr<WAITSTATE> state;
};

void WaitTimedOut(void* p) {
  std::unique_ptr<TIMEDOUT> t((TIMEDOUT*)p);
  if (Dde.pending && Dde.wait == t->state) AnswerWait(TEVDDE_TIMEOUTCODE);
}

void StartWait(const SCRIPTCMD* row, int argc) {
  if (wait_Begin(row->id, argc, Dde.ctx.argv, WAIT_DDE, Dde.ctx.rawWait) != 0) {
    DdeError("WAIT TEXTS TOO LONG");
    if (Dde.request) Data(Dde.conn, Dde.item, CMD_ERROR, false, -2);
    else Ack(Dde.conn, false, -2);
    return;
  }
  Dde.pending = true;
  auto state = std::make_shared<WAITSTATE>();
  Dde.wait = state;
  if (int kept = wait_TakeKept()) { // the text came during a connecting command
    AnswerWait(kept - 1);
    return;
  }
  long ms = Dde.ctx.timeout > 0 ? Dde.ctx.timeout * 1000 : 200;
  std::thread([state, ms] {
    std::unique_lock<std::mutex> l(state->mu);
    if (state->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return state->done; })) return;
    l.unlock();
    term_CallOnMain(WaitTimedOut, new TIMEDOUT{state});
  }).detach();
}

// ---- commands -------------------------------------------------------------------------------
// Runs one command text for an execute (request false) or a request; answers unless a wait began.
void RunCommand(const std::string& text, bool request) {
  const SCRIPTCMD* row = cmd_Find(text.c_str());
  if (!row || row->id == 17) { // delay is not for remote control
    if (request) Data(Dde.conn, text, CMD_ERROR, false, -1);
    else Ack(Dde.conn, false, -1);
    return;
  }
  int argc = cmd_ParseCall(text.c_str(), &Dde.ctx);
  if (argc < row->min || argc > row->max) {
    char line[160];
    snprintf(line, sizeof line, "[DDE-EXECUTE] Illegal number of arguments (got %d - expected min. %d, max. %d args)\r\n",
             argc, row->min, row->max);
    Write("[DDE-EXECUTE] " + text + "\r\n" + line);
    if (request) Data(Dde.conn, text, CMD_ERROR, false, -2);
    else Ack(Dde.conn, false, -2);
    return;
  }
  Dde.request = request;
  Dde.item = text.substr(0, 255);
  if (row->id == 106 || row->id == 107 || row->id == 108) return StartWait(row, argc);
  if (row->id == 34) { // terminate, endtev: the program ends with the conversation
    Dde.exitRequest = true;
    if (argc > 0) Main.exitCode = (int)Dde.ctx.value[0];
    if (request) Data(Dde.conn, text, CMD_OK, true, 0);
    else Ack(Dde.conn, true, 0);
    return;
  }
  std::vector<char> result(CMD_RESULT, 0);
  int rc = cmd_Dispatch(row->id, argc, &Dde.ctx, result.data(), (int)result.size());
  // A client's next wait often comes in a conversation of its own (one tevdde call each): what
  // the host answers to a send is kept for it, and text from before the send is not.
  switch (row->id) {
  case 21: case 77: case 78: case 79: case 80: case 81: case 82: case 103: wait_KeepReceived(true); break;
  }
  Dde.lastResult = result.data();
  if (request) Data(Dde.conn, text, result.data(), rc >= 0, rc);
  else Ack(Dde.conn, rc >= 0, rc);
}

// ---- messages -------------------------------------------------------------------------------
bool AppAccepted(const std::string& app) {
  if (app.empty() || strcasecmp(app.c_str(), "TEV") == 0) return true;
  char mine[16];
  snprintf(mine, sizeof mine, "TEV%d", DdeInstance + 1);
  return strcasecmp(app.c_str(), mine) == 0;
}

std::string Title() { return os_QueryWindowText(Main.hwndMainWin).c_str(); }

void Initiate(int conn, const TEVDDEMSG& m) {
  std::string app = Field(m, 0), topic = Field(m, 1), partner = Field(m, 2).substr(0, 63);
  if (!AppAccepted(app)) return;
  char name[16];
  snprintf(name, sizeof name, "TEV%d", DdeInstance + 1);
  if (topic.empty()) { // the topics offered
    for (const char* t : {"COMM", "COMM-DEBUG"})
      Send(conn, TEVDDE_ACK, {std::to_string(TEVDDE_POSITIVE), name, t, Title()});
    return;
  }
  bool known = strcasecmp(topic.c_str(), "COMM") == 0 || strcasecmp(topic.c_str(), "COMMUNICATION") == 0 ||
               strcasecmp(topic.c_str(), "COMM-DEBUG") == 0;
  if (!known) return;
  if (Dde.active || rx_ScriptKind != 0 || rx_Running()) { // not answered, as the partner expects
    os_LogStdErr("DDE: initiate refused: %s\n", Dde.active ? "a conversation is open" : "a script runs");
    return;
  }
  Dde = DDECONV{};
  Dde.active = true;
  Dde.conn = conn;
  Dde.topic = topic;
  Dde.debug = strcasecmp(topic.c_str(), "COMM-DEBUG") == 0;
  Dde.quiet = strcasecmp(topic.c_str(), "COMMUNICATION") == 0;
  Dde.ctx.timeout = 30;
  Dde.ctx.quote = '\'';
  Dde.lastActivity = Clock::now();
  if (!Dde.quiet)
    Write("[DDE] ACCEPTING SESSION: App='" + app + "', Topic='" + topic + "', Title='" + partner + "'\r\n");
  rx_ScriptKind = 3;
  wait_End();
  term_UpdateMenus(0);
  Send(conn, TEVDDE_ACK, {std::to_string(TEVDDE_POSITIVE), name, topic, Title()});
}

void EndConversation(bool peerTerminated) {
  if (!Dde.active) return;
  if (Dde.pending) {
    Dde.pending = false;
    wait_End();
    if (Dde.wait) {
      std::lock_guard<std::mutex> l(Dde.wait->mu);
      Dde.wait->done = true;
      Dde.wait->cv.notify_all();
    }
  }
  if (peerTerminated) {
    Debug("RECEIVED TERMINATE");
    Send(Dde.conn, TEVDDE_TERMINATE, {});
  }
  if (!Dde.quiet) Write("[DDE] TERMINATED\r\n");
  bool exit = Dde.exitRequest;
  rx_ScriptKind = 0;
  Dde = DDECONV{};
  term_UpdateMenus(0);
  if (exit) term_PostEvent(EV_ENDPROGRAM, 0, nullptr);
}

void OnFrame(void*, int conn, const std::string& frame) {
  TEVDDEMSG m;
  if (tevdde_decode(frame.data(), frame.size(), &m) != 0) {
    os_LogStdErr("DDE: malformed message of %u bytes; connection dropped\n", (unsigned)frame.size());
    os_BusDrop(conn);
    return;
  }
  if (m.type == TEVDDE_INITIATE) return Initiate(conn, m);
  if (!Dde.active || conn != Dde.conn) { // no conversation of this partner
    if (m.type != TEVDDE_TERMINATE) Send(conn, TEVDDE_ACK, {std::to_string(TEVDDE_BUSY), ""});
    return;
  }
  Dde.lastActivity = Clock::now();
  switch (m.type) {
  case TEVDDE_TERMINATE:
    EndConversation(true);
    os_BusDrop(conn);
    break;
  case TEVDDE_EXECUTE: {
    std::string text = Field(m, 0);
    Debug("RECEIVED EXECUTE: Data='" + text + "'");
    if (Dde.pending) {
      DdeError("EXECUTE WITH DATA PENDING");
      Ack(conn, false, 0);
      break;
    }
    RunCommand(text, false);
    break;
  }
  case TEVDDE_REQUEST: {
    std::string item = Field(m, 0);
    Debug("RECEIVED REQUEST: Item='" + item + "'");
    if (Dde.pending) {
      DdeError("REQUEST WITH DATA PENDING");
      Data(conn, item, CMD_ERROR, false, 0);
      break;
    }
    // the special functions of the REXX host first
    CMDCONTEXT args{};
    int argc = cmd_ParseCall(item.c_str(), &args);
    std::string name = item.substr(0, item.find_first_of(" (,"));
    std::string special;
    const char* bare = strncasecmp(name.c_str(), "TEV", 3) == 0 ? name.c_str() + 3 : name.c_str();
    if (strcasecmp(bare, "LASTLINE") == 0 && argc == 0) {
      Data(conn, item, DdeLastLine, true, 0);
      break;
    }
    if (strcasecmp(bare, "RESULT") == 0 && argc == 0) {
      Data(conn, item, Dde.lastResult, true, 0);
      break;
    }
    if (rx_SpecialFunction(name.c_str(), argc, (const char* const*)args.argv, special)) {
      Data(conn, item, special, true, 0);
      break;
    }
    RunCommand(item, true);
    break;
  }
  case TEVDDE_ADVISE: case TEVDDE_UNADVISE: case TEVDDE_POKE:
    DdeError("RECEIVED ADVISE/UNADVISE/POKE (NOT SUPPORTED)!");
    Ack(conn, false, 0);
    break;
  case TEVDDE_ACK: case TEVDDE_DATA:
    DdeError("UNEXPECTED ACK RECEIVED!");
    break;
  }
}

void OnClose(void*, int conn) {
  // A partner that went away without terminate ends its conversation.
  if (Dde.active && conn == Dde.conn) EndConversation(false);
}
} // namespace

int dde_Init(int instance) {
  DdeInstance = instance;
  wait_Owners.ddeMatch = WaitMatched;
  wait_Owners.ddeWaiting = WaitPending;
  char name[32];
  snprintf(name, sizeof name, "tev-dde.%d", instance + 1);
  int rc = os_BusOpen(name, OnFrame, OnClose, nullptr);
  if (rc) os_LogStdErr("DDE: remote control not available (%d)\n", rc);
  return rc;
}

void dde_Cleanup() {
  if (Dde.active) EndConversation(false);
  os_BusClose();
  wait_Owners.ddeMatch = nullptr;
  wait_Owners.ddeWaiting = nullptr;
}

void dde_Tick() {
  if (!Dde.active || Dde.pending) return;
  if (Clock::now() - Dde.lastActivity < std::chrono::seconds(DDE_IDLE_SECONDS)) return;
  os_LogStdErr("DDE: conversation idle for %d s; ended\n", DDE_IDLE_SECONDS);
  int conn = Dde.conn;
  EndConversation(false);
  os_BusDrop(conn);
}

void dde_CancelWait() {
  if (Dde.active && Dde.pending) AnswerWait(TEVDDE_TIMEOUTCODE);
}

bool dde_Active() { return Dde.active; }
