/*
 * Sets the process up once as a headless platform with one client window, and gives each test
 * fresh recorders, subsystem table and receive pipe. The window's procedure passes the
 * data-available message to term_DataAvail, and what is delivered through io_Host.deliver lands in
 * comm_Sink, which keeps it as text. Since batches depend on messages, a test has to run
 * comm_PumpUntil to see them, while comm_WaitFor leaves the messages queued.
 */
#include "comm_fixture.h"
#include "tev/cmdids.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> comm_Batches;
std::vector<ULONG> comm_Events;
std::vector<std::string> comm_Scripts;
std::vector<std::string> comm_Notes;
// CommTest::SetUp does not reset this, so it counts over the whole run; compare it with a value
// taken in the same test.
int comm_DataAvailCalls = 0;
std::vector<int> comm_BatchCall;
std::function<void()> comm_OnBatch;

static MRESULT comm_ClientProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DATAAVAIL) {
    // Counted before the handler runs, so a batch delivered inside it is filed under this
    // message's own number.
    comm_DataAvailCalls++;
    term_DataAvail();
    return 0;
  }
  if (msg == COMM_MSG_NOTE) {
    comm_Notes.push_back("m");
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

static int comm_Sink(ULONG event, USHORT* cells, LONG* count) {
  comm_Events.push_back(event);
  if (event == EV_SHOWRECEIVED && cells && count) {
    std::string s;
    for (LONG i = 0; i < *count; i++) {
      // Values that fit no byte stay visible: 65 becomes "A", 300 becomes "<m300>".
      if (cells[i] > 255) s += "<m" + std::to_string(cells[i]) + ">";
      else s += (char)cells[i];
    }
    comm_Batches.push_back(s);
    comm_BatchCall.push_back(comm_DataAvailCalls);
    comm_Notes.push_back("b");
    // Runs last, so the hook already finds its batch in comm_Batches.
    if (comm_OnBatch) comm_OnBatch();
  }
  return 0;
}

// The event script still runs as wired; the test sees each text first.
static void (*comm_WiredScript)(const char*);
static void comm_Script(const char* text) {
  comm_Scripts.push_back(text);
  comm_WiredScript(text);
}

namespace {
class CommEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static char arg0[] = "test_comm";
    static char* argv[] = {arg0, nullptr};
    ASSERT_EQ(os_Initialize(nullptr, 1, argv), 0);
    os_SetUnattended(true);
    Main.unattended = 1;
    Main.hwndClient = os_CreateWindow(nullptr, 1, comm_ClientProc, OS_WS_FRAME);
    ASSERT_NE(Main.hwndClient, nullptr);
    io_Host.deliver = comm_Sink;
    // Saved before the next line replaces it; the other way round comm_Script would call itself
    // without end.
    comm_WiredScript = io_Host.eventScript;
    io_Host.eventScript = comm_Script;
  }
};
// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new CommEnvironment);
} // namespace

std::string comm_TempDir(const char* tag) {
  std::string t = std::string(OSYS::TempDir().c_str()) + "/tevcomm-" + tag + "-XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  // mkdtemp rewrites the X's in place, so it needs a writable copy that ends in a null.
  buf.push_back(0);
  const char* d = mkdtemp(buf.data());
  return d ? d : "";
}

std::string comm_MakeHome(const std::vector<std::string>& modules) {
  std::string home = comm_TempDir("home");
  for (const std::string& m : modules) {
    std::string src = std::string(TEVCOMM_TESTHOME) + "/" + m;
    // The test home wins: a test module hides a real plug-in of the same name.
    if (access(src.c_str(), R_OK) != 0) src = std::string(TEVCOMM_PLUGINS) + "/" + m;
    EXPECT_EQ(access(src.c_str(), R_OK), 0) << "missing plug-in " << m;
    EXPECT_EQ(symlink(src.c_str(), (home + "/" + m).c_str()), 0);
  }
  return home;
}

std::string comm_AllText() {
  std::string s;
  for (const std::string& b : comm_Batches) s += b;
  return s;
}

bool comm_PumpUntil(const std::function<bool()>& pred, int ms) {
  ULONG end = os_RelTime() + ms;
  for (;;) {
    os_CoreLoop();
    if (pred()) return true;
    if (os_RelTime() > end) return false;
    os_Sleep(1);
  }
}

bool comm_WaitFor(const std::function<bool()>& pred, int ms) {
  ULONG end = os_RelTime() + ms;
  while (!pred()) {
    if (os_RelTime() > end) return false;
    os_Sleep(1);
  }
  return true;
}

void comm_ResetOpts() {
  Opts.InCR = 0;
  Opts.JumpScroll = 0;
  Opts.StripHiBit = 0;
  Opts.CtrlChars = 0;
  Opts.Software7E1 = 0;
  Opts.AscTrace = 0;
  Opts.BinTrace = 0;
  Opts.DumpMode = 0;
  Opts.WinWidth = 80;
  Opts.WinHeight = 24;
  ProgOpts.DisableRxTxLeds = 1;
  ProgOpts.RexxEvent[0] = 0;
}

void CommTest::SetUp() {
  comm_ResetOpts();
  comm_Batches.clear();
  comm_BatchCall.clear();
  comm_Notes.clear();
  comm_OnBatch = nullptr;
  comm_Events.clear();
  comm_Scripts.clear();
  savedCwd_ = OSYS::GetCurrentDir().c_str();
  ss_Init();
  io_Init();
}

void CommTest::TearDown() {
  // The device goes first so that its reader stops feeding; messages still queued are then handled
  // while pipe and table exist.
  io_CloseDevice();
  os_CoreLoop();
  term_ClearDataPending();
  io_Cleanup();
  ss_Cleanup();
  OSYS::SetCurrentDir(savedCwd_.c_str());
}

void CommTest::UseHome(const std::vector<std::string>& modules) { Main.homeDir = comm_MakeHome(modules).c_str(); }

std::string CommTest::Control(const std::string& command) {
  char reply[4096] = {0};
  io_Control(command.c_str(), reply, sizeof(reply));
  return reply;
}
