// Instance messages and the global lock between real processes: tev instances started
// headless, the tevipc client, a locking helper, and peers that misbehave on a live endpoint.
#include "core/ipc.h"
#include "platform/os_ipc.h"
#include "childprocess.h"

#include <gtest/gtest.h>

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {
const std::string kHome = TEV_HOME_DIR;

// ---- wire format -----------------------------------------------------------------------------
IPCREQUEST Request(USHORT kind, ULONG msg, ULONG mp1, ULONG mp2, const char* cls = IPC_CLASSNAME) {
  IPCREQUEST r{};
  r.kind = kind;
  r.msg = msg;
  r.mp1 = mp1;
  r.mp2 = mp2;
  snprintf(r.className, sizeof r.className, "%s", cls);
  return r;
}

TEST(IpcWire, RequestAndAnswerRoundTrip) {
  BYTE buf[IPC_REQUEST_SIZE];
  IPCREQUEST in = Request(IPC_KIND_RELAY, 1024, 0x20007, 0xFFFFFFFF);
  ASSERT_EQ(ipc_EncodeRequest(in, buf, sizeof buf), size_t(IPC_REQUEST_SIZE));
  IPCREQUEST out;
  ASSERT_TRUE(ipc_DecodeRequest(buf, sizeof buf, &out));
  EXPECT_EQ(out.kind, IPC_KIND_RELAY);
  EXPECT_EQ(out.msg, 1024u);
  EXPECT_EQ(out.mp1, 0x20007u);
  EXPECT_EQ(out.mp2, 0xFFFFFFFFu);
  EXPECT_STREQ(out.className, IPC_CLASSNAME);
  EXPECT_EQ(buf[8], 0x00); // little-endian 1024
  EXPECT_EQ(buf[9], 0x04);

  BYTE ans[IPC_ANSWER_SIZE];
  ASSERT_EQ(ipc_EncodeAnswer(-5, ans, sizeof ans), size_t(IPC_ANSWER_SIZE));
  LONG v = 0;
  ASSERT_TRUE(ipc_DecodeAnswer(ans, sizeof ans, &v));
  EXPECT_EQ(v, -5);
  // Buffers too small and class names that cannot be sent are refused, not truncated.
  EXPECT_EQ(ipc_EncodeRequest(in, buf, sizeof buf - 1), 0u);
  EXPECT_EQ(ipc_EncodeAnswer(1, ans, sizeof ans - 1), 0u);
  EXPECT_EQ(ipc_EncodeRequest(Request(IPC_KIND_SEND, 1024, 0, 0, ""), buf, sizeof buf), 0u);
}

TEST(IpcWire, MalformedFramesAreRejected) {
  BYTE good[IPC_REQUEST_SIZE];
  ipc_EncodeRequest(Request(IPC_KIND_SEND, 1024, 1, 2), good, sizeof good);
  struct Case {
    const char* name;
    size_t offset;
    BYTE value;
    size_t size;
  } cases[] = {
      {"bad magic", 0, 'X', IPC_REQUEST_SIZE},
      {"version 2", 4, 2, IPC_REQUEST_SIZE},
      {"kind 0", 6, 0, IPC_REQUEST_SIZE},
      {"kind 3", 6, 3, IPC_REQUEST_SIZE},
      {"empty class", 20, 0, IPC_REQUEST_SIZE},
      {"junk after the class", 20 + 127, 'x', IPC_REQUEST_SIZE},
      {"short frame", 0, 'T', IPC_REQUEST_SIZE - 1},
      {"long frame", 0, 'T', IPC_REQUEST_SIZE + 1},
  };
  for (const Case& c : cases) {
    BYTE buf[IPC_REQUEST_SIZE + 1] = {};
    memcpy(buf, good, sizeof good);
    buf[c.offset] = c.value;
    EXPECT_FALSE(ipc_DecodeRequest(buf, c.size, nullptr)) << c.name;
  }
  BYTE unterminated[IPC_REQUEST_SIZE];
  memcpy(unterminated, good, sizeof good);
  memset(unterminated + 20, 'A', IPC_CLASSMAX);
  EXPECT_FALSE(ipc_DecodeRequest(unterminated, sizeof unterminated, nullptr));

  BYTE ans[IPC_ANSWER_SIZE + 1] = {};
  ipc_EncodeAnswer(7, ans, sizeof ans);
  EXPECT_FALSE(ipc_DecodeAnswer(ans, IPC_ANSWER_SIZE - 1, nullptr));
  EXPECT_FALSE(ipc_DecodeAnswer(ans, IPC_ANSWER_SIZE + 1, nullptr));
  ans[6] = 1; // a status other than "handled"
  EXPECT_FALSE(ipc_DecodeAnswer(ans, IPC_ANSWER_SIZE, nullptr));
}

// ---- raw peers -------------------------------------------------------------------------------
int RawConnect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends on a socket; a peer that already dropped the connection must not kill the test.
ssize_t SendRaw(int fd, const void* p, size_t n) { return send(fd, p, n, MSG_NOSIGNAL); }

std::string Framed(const void* p, size_t n) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; i++) f[i] = char((n >> (8 * i)) & 0xFF);
  f.append((const char*)p, n);
  return f;
}

std::string PingFrame(ULONG msg = IPC_MSG_PING) {
  BYTE buf[IPC_REQUEST_SIZE];
  ipc_EncodeRequest(Request(IPC_KIND_SEND, msg, 0, 0), buf, sizeof buf);
  return Framed(buf, sizeof buf);
}

// Everything the peer sends until it closes, or "<open>" when it is still open after ms.
std::string ReadToClose(int fd, int ms) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return "<open>";
    pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, left) <= 0) continue;
    char b[256];
    ssize_t k = read(fd, b, sizeof b);
    if (k <= 0) return got;
    got.append(b, size_t(k));
  }
}

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}

// ---- fixture: real instances sharing one runtime directory -----------------------------------
class Instances : public ::testing::Test {
protected:
  std::string dir, runtime, sockDir;
  std::vector<std::unique_ptr<ChildProcess>> tev;

  void SetUp() override {
    dir = MakeTempDir("tevipc");
    runtime = dir + "/run";
    mkdir(runtime.c_str(), 0700);
    sockDir = runtime + "/tev-" + std::to_string(getuid());
  }
  void TearDown() override {
    for (auto& t : tev) t->Signal(SIGTERM);
    for (auto& t : tev) EXPECT_EQ(t->Wait(15000), 0) << t->Err();
    if (!tev.empty()) {
      EXPECT_TRUE(os_EndpointPeersIn().empty()) << "endpoints left behind";
    }
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::vector<int> os_EndpointPeersIn() {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return os_EndpointPeers(IPC_CLASSNAME);
  }
  std::map<std::string, std::string> Env(const std::string& own) {
    return {{"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", own + "/config"}, {"QT_QPA_PLATFORM", "offscreen"},
            {"TEV_LOG", ""}, {"TEVHOOK_LOG", ""}};
  }
  // Starts n instances one after the other, so that they number 0, 1, 2 ...
  void Start(int n) {
    for (int i = 0; i < n; i++) {
      std::string own = dir + "/i" + std::to_string(i);
      mkdir(own.c_str(), 0700);
      auto p = std::make_unique<ChildProcess>();
      ASSERT_TRUE(p->Start({kHome + "/tev", "/U", "/Q", "/LOGIT", "/WD:" + own}, Env(own), own + "/out", own + "/err"));
      ASSERT_TRUE(p->WaitFor("Before Main Loop", 30000)) << p->Err();
      ASSERT_NE(p->Err().find("ipc_Init done"), std::string::npos) << p->Err();
      tev.push_back(std::move(p));
    }
  }
  std::string SocketOf(int i) { return sockDir + "/" IPC_CLASSNAME "." + std::to_string(tev[i]->Pid()); }
  int Client(std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), kHome + "/tevipc");
    return RunTool(args, {{"XDG_RUNTIME_DIR", runtime}}, dir, out);
  }
  long Sum(const std::vector<std::string>& args) {
    std::string out;
    EXPECT_EQ(Client(args, &out), 0) << out;
    return atol(out.c_str());
  }
};

TEST_F(Instances, BroadcastReachesExactlyTheOtherTwoAndSumsTheirAnswers) {
  Start(3);
  // Each instance answers its number + 1 (1, 2, 3): a broadcast from instance k gets 6 - (k + 1).
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(Sum({"--via", std::to_string(tev[k]->Pid()), "ping"}), 6 - (k + 1)) << "from instance " << k;
  for (int k = 0; k < 3; k++) {
    std::string log = tev[k]->Err();
    EXPECT_EQ(Count(log, "ipc_SendMessage msg=1025, mp1=0, mp2= 0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "ipc_SendMessage done result=" + std::to_string(6 - (k + 1)) + "\n"), 1u) << log;
  }
  // The module's own call from a process without an endpoint reaches all three.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(ipc_SendMessage(IPC_MSG_PING, 0, 0), 6);
  EXPECT_EQ(ipc_SendMessage(IPC_MSG_PING, 0, 0, "Some-Other-Class"), 0);
  std::string out;
  EXPECT_EQ(Client({"list"}, &out), 0);
  EXPECT_EQ(Count(out, "\n"), 3u);
}

TEST_F(Instances, ReceiverCodesReachTheirHandlersAndAnUnknownOneIsReported) {
  Start(3);
  std::string from = std::to_string(tev[0]->Pid());
  // Program settings: request 1 reloads them (each answers 1), request 7 asks whether the
  // settings dialog is open (it is not: 0).
  EXPECT_EQ(Sum({"--via", from, "send", "1024", "0x20001", "0"}), 2);
  EXPECT_EQ(Sum({"--via", from, "send", "1024", "0x20007", "0"}), 0);
  for (int k = 1; k < 3; k++) EXPECT_EQ(Count(tev[k]->Err(), "prog_IpcMessage(1)\n"), 1u) << tev[k]->Err();
  EXPECT_EQ(Count(tev[0]->Err(), "prog_IpcMessage("), 0u);
  // There is no receiver 3.
  EXPECT_EQ(Sum({"--via", from, "send", "1024", "0x30001", "7"}), 0);
  for (int k = 1; k < 3; k++) EXPECT_TRUE(tev[k]->WaitFor("ASSERTION FAILED: (FALSE)", 5000)) << tev[k]->Err();
  EXPECT_EQ(tev[0]->Err().find("ASSERTION FAILED"), std::string::npos);
}

TEST_F(Instances, DeadInstanceSocketIsSkippedAndRemoved) {
  Start(2);
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  int st;
  waitpid(dead, &st, 0);
  std::string stale = sockDir + "/" IPC_CLASSNAME "." + std::to_string(dead);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", stale.c_str());
  ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
  close(fd); // the file stays, nobody listens: what a crashed instance leaves

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Sum({"--via", std::to_string(tev[0]->Pid()), "ping"}), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  struct stat sb;
  EXPECT_NE(lstat(stale.c_str(), &sb), 0) << "stale socket not removed";
  EXPECT_NE(tev[0]->Err().find("stale socket of process " + std::to_string(dead) + " removed"), std::string::npos);
}

TEST_F(Instances, BadRequestsAreDroppedAndTheInstanceGoesOn) {
  Start(2);
  std::string target = SocketOf(1);
  struct Bad {
    const char* name;
    std::string bytes;
    const char* logged;
  } bad[] = {
      {"oversized length", std::string("\xff\xff\xff\xff", 4), "malformed request frame dropped"},
      {"zero length", std::string(4, '\0'), "malformed request frame dropped"},
      {"garbage payload", Framed("hello, this is junk!", 20), "malformed request (20 bytes) dropped"},
      {"two frames at once", PingFrame() + PingFrame(), "malformed request frame dropped"},
  };
  for (const Bad& b : bad) {
    int fd = RawConnect(target);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SendRaw(fd, b.bytes.data(), b.bytes.size()), ssize_t(b.bytes.size()));
    EXPECT_EQ(ReadToClose(fd, 5000), "") << b.name << ": no answer, connection closed";
    close(fd);
    EXPECT_TRUE(tev[1]->WaitFor(b.logged, 3000)) << b.name;
  }
  // A platform message (their parameters are pointers) is refused and answered 0.
  int fd = RawConnect(target);
  std::string close16 = PingFrame(WM_CLOSE);
  ASSERT_EQ(SendRaw(fd, close16.data(), close16.size()), ssize_t(close16.size()));
  std::string answer = ReadToClose(fd, 5000);
  close(fd);
  ASSERT_EQ(answer.size(), size_t(4 + IPC_ANSWER_SIZE));
  LONG v = -1;
  EXPECT_TRUE(ipc_DecodeAnswer((const BYTE*)answer.data() + 4, IPC_ANSWER_SIZE, &v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(tev[1]->WaitFor("message 16 from another process refused", 3000));

  // Half a request holds nothing up: the instance answers others meanwhile, then drops it.
  int half = RawConnect(target);
  std::string ping = PingFrame();
  ASSERT_EQ(SendRaw(half, ping.data(), 30), 30);
  EXPECT_EQ(Sum({"--via", std::to_string(tev[0]->Pid()), "ping"}), 2);
  EXPECT_EQ(ReadToClose(half, OS_ENDPOINT_READ_MS + 3000), "");
  close(half);
  EXPECT_TRUE(tev[1]->WaitFor("request not complete within", 3000));
  EXPECT_EQ(Sum({"ping"}), 3); // both still serve
}

TEST_F(Instances, ConnectionFromAnotherUserIsDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  Start(1);
  // Open the way to the socket so that only the uid check stands between the user and it.
  std::string target = SocketOf(0);
  chmod(dir.c_str(), 0755);
  chmod(runtime.c_str(), 0755);
  chmod(sockDir.c_str(), 0755);
  chmod(target.c_str(), 0666);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    char verdict = 'x';
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      int fd = RawConnect(target);
      if (fd < 0) verdict = 'c';
      else {
        std::string ping = PingFrame();
        ssize_t w = SendRaw(fd, ping.data(), ping.size());
        std::string got = ReadToClose(fd, 5000);
        verdict = got.empty() ? 'd' : 'a'; // d: dropped without an answer (the send may fail)
        (void)w;
      }
    }
    if (write(pipefd[1], &verdict, 1) < 0) _exit(1);
    _exit(0);
  }
  close(pipefd[1]);
  char verdict = '?';
  EXPECT_EQ(read(pipefd[0], &verdict, 1), 1);
  int st;
  waitpid(child, &st, 0);
  close(pipefd[0]);
  chmod(sockDir.c_str(), 0700);
  chmod(runtime.c_str(), 0700);
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(verdict, 'd');
  EXPECT_TRUE(tev[0]->WaitFor("connection from uid 65534 dropped", 3000)) << tev[0]->Err();
  EXPECT_EQ(Sum({"ping"}), 1);
}

// A peer in the runtime directory played by the test: it answers `value`, the first
// request only after `delayMs`.
class SlowPeer {
public:
  SlowPeer(const std::string& path, LONG value, int delayMs) : path_(path), value_(value), delay_(delayMs) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ok_ = bind(fd_, (sockaddr*)&a, sizeof a) == 0 && listen(fd_, 8) == 0;
    if (ok_) acceptor_ = std::thread([this] { Loop(); });
  }
  ~SlowPeer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

private:
  void Loop() {
    for (int n = 0;; n++) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      int delay = n == 0 ? delay_ : 0;
      workers_.emplace_back([this, c, delay] {
        char req[4 + IPC_REQUEST_SIZE];
        size_t got = 0;
        while (got < sizeof req) {
          ssize_t k = read(c, req + got, sizeof req - got);
          if (k <= 0) break;
          got += size_t(k);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        BYTE ans[IPC_ANSWER_SIZE];
        ipc_EncodeAnswer(value_, ans, sizeof ans);
        std::string f = Framed(ans, sizeof ans);
        SendRaw(c, f.data(), f.size());
        close(c);
      });
    }
  }
  std::string path_;
  LONG value_;
  int delay_;
  int fd_ = -1;
  bool ok_ = false;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// Instance 0 waits for a slow peer while instance 1 broadcasts to it: instance 0 must serve
// that request during its own wait, or instance 1 would hang until instance 0 is done.
TEST_F(Instances, AnInstanceWaitingForAnswersStillServesOthers) {
  Start(2);
  SlowPeer slow(sockDir + "/" IPC_CLASSNAME "." + std::to_string(getpid()), 100, 4000);
  ASSERT_TRUE(slow.ok());
  std::string outA, outB;
  std::thread a([&] { Client({"--via", std::to_string(tev[0]->Pid()), "ping"}, &outA); });
  ASSERT_TRUE(tev[0]->WaitFor("ipc_SendMessage msg=1025", 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // instance 0 is now waiting
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Sum({"--via", std::to_string(tev[1]->Pid()), "ping"}), 1 + 100);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500)); // not 4 s
  a.join();
  EXPECT_EQ(atol(outA.c_str()), 2 + 100); // and its own broadcast still completed
}

// The client's documented exit codes: 2 for a bad command line, 1 when nobody answered.
TEST(Tevipc, ExitCodes) {
  std::string dir = MakeTempDir("tevipccli");
  std::string run = dir + "/run";
  mkdir(run.c_str(), 0700);
  struct {
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"send", "1024", "1"}, 2},
      {{"send", "1024", "1", "x"}, 2},
      {{"send", "1024", "1", "0x100000000"}, 2},
      {{"--to", "1", "--via", "2", "ping"}, 2},
      {{"--class", "../etc", "ping"}, 2},
      {{"--timeout"}, 2},
      {{"list"}, 1},
      {{"ping"}, 1},
      {{"--to", "999999", "send", "0", "0x20001", "0"}, 1},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), kHome + "/tevipc");
    std::string out;
    EXPECT_EQ(RunTool(args, {{"XDG_RUNTIME_DIR", run}}, dir, &out), c.rc) << ::testing::PrintToString(c.args);
  }
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(IpcPeerCheck, OwnUidIsRecognised) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  unsigned uid = 12345;
  EXPECT_TRUE(os_EndpointPeerIsUs(sv[0], &uid));
  EXPECT_EQ(uid, unsigned(geteuid()));
  close(sv[0]);
  close(sv[1]);
  int notSocket = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(os_EndpointPeerIsUs(notSocket, nullptr));
  close(notSocket);
}

// ---- the global lock across processes --------------------------------------------------------
class GlobalLock : public ::testing::Test {
protected:
  std::string dir;
  std::map<std::string, std::string> env;
  void SetUp() override {
    dir = MakeTempDir("tevlock");
    std::string run = dir + "/run";
    mkdir(run.c_str(), 0700);
    env = {{"XDG_RUNTIME_DIR", run}, {"XDG_CONFIG_HOME", dir + "/config"}, {"TEV_LOG", ""}};
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  bool Run(ChildProcess& p, const char* tag, std::vector<std::string> args) {
    args.insert(args.begin(), IPC_LOCKER);
    return p.Start(args, env, dir + "/" + tag + ".out", dir + "/" + tag + ".err");
  }
  static long long Stamp(const std::string& out, const std::string& word) {
    size_t p = out.find(word + " ");
    return p == std::string::npos ? -1 : atoll(out.c_str() + p + word.size() + 1);
  }
};

TEST_F(GlobalLock, SecondProcessWaitsForTheHolder) {
  ChildProcess a, b;
  ASSERT_TRUE(Run(a, "a", {"hold", "800"}));
  ASSERT_TRUE(a.WaitFor("locked", 10000, true));
  ASSERT_TRUE(Run(b, "b", {"hold", "0"}));
  EXPECT_EQ(a.Wait(10000), 0);
  EXPECT_EQ(b.Wait(10000), 0);
  long long aUnlocked = Stamp(a.Out(), "unlocked"), bLocked = Stamp(b.Out(), "locked");
  ASSERT_GT(aUnlocked, 0);
  EXPECT_GE(bLocked, aUnlocked) << a.Out() << b.Out();
  EXPECT_NE(b.Err().find("ipc_GlobalLock done, rc= 1\n"), std::string::npos);
}

TEST_F(GlobalLock, AHolderThatDiesReleasesIt) {
  ChildProcess a, b;
  ASSERT_TRUE(Run(a, "a", {"hold", "60000"}));
  ASSERT_TRUE(a.WaitFor("locked", 10000, true));
  a.Signal(SIGKILL);
  a.Wait(5000);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(Run(b, "b", {"hold", "0"}));
  EXPECT_EQ(b.Wait(10000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(IPC_LOCK_TRY_MS));
  EXPECT_NE(b.Out().find("locked"), std::string::npos);
}

TEST_F(GlobalLock, ProfileLoadWaitsForTheSaveInAnotherProcess) {
  std::string profile = dir + "/Shared.tev";
  ChildProcess first, saver, loader;
  ASSERT_TRUE(Run(first, "first", {"save", profile, "OLD", "0"}));
  ASSERT_EQ(first.Wait(10000), 0) << first.Err();
  ASSERT_TRUE(Run(saver, "saver", {"save", profile, "NEW", "800"}));
  ASSERT_TRUE(saver.WaitFor("locked", 10000, true));
  ASSERT_TRUE(Run(loader, "loader", {"load", profile}));
  EXPECT_EQ(saver.Wait(10000), 0) << saver.Err();
  EXPECT_EQ(loader.Wait(10000), 0) << loader.Err();
  // Without the lock the load would have read the old profile at once.
  EXPECT_NE(loader.Out().find("rc=0 MdmIni=NEW"), std::string::npos) << loader.Out();
  EXPECT_GE(Stamp(loader.Out(), "loaded"), Stamp(saver.Out(), "unlocked"));
}

TEST_F(GlobalLock, AfterFiveSecondsTheQuestionCountsAsYesWhenUnattended) {
  ChildProcess a, b;
  ASSERT_TRUE(Run(a, "a", {"hold", std::to_string(IPC_LOCK_TRY_MS + 600)}));
  ASSERT_TRUE(a.WaitFor("locked", 10000, true));
  ASSERT_TRUE(Run(b, "b", {"hold", "0"}));
  EXPECT_EQ(b.Wait(20000), 0);
  EXPECT_EQ(a.Wait(5000), 0);
  std::string log = b.Err();
  size_t failed = log.find("ipc_GlobalLock MuxSemObtained returned 640\n");
  size_t asked = log.find("in use by another TEV instance");
  size_t got = log.find("ipc_GlobalLock MuxSemObtained returned 0\n");
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(asked, std::string::npos) << log;
  ASSERT_NE(got, std::string::npos) << log;
  EXPECT_LT(failed, asked);
  EXPECT_LT(asked, got);
  EXPECT_NE(log.find("ipc_GlobalLock done, rc= 1\n"), std::string::npos);
}
} // namespace
