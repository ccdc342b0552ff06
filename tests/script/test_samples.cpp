// Whole program: the sample scripts that come with the program, run as a user runs them,
// against the Telnet peer and a caller on a loopback socket.
#include "session.h"
#include "tev/cmdids.h"
#include "tevprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>

#include "comm/io.h"
#include "script/rx.h"

using namespace tevtest;

namespace {
const std::string Samples = TEV_SCRIPTS_DIR;

// The return code the log gives for the end of a script, or -1 when it did not end.
int ReturnCode(const std::string& log, const std::string& script) {
  std::string head = "REXX: " + Samples + "/" + script + " ended, start code ";
  size_t p = log.rfind(head);
  if (p == std::string::npos) return -1;
  p = log.find("return code ", p);
  return p == std::string::npos ? -1 : atoi(log.c_str() + p + 12);
}

struct LOGIN {
  bool asked = false, hidden = false, ended = false;
  std::string log, screen;
  int rc = -1;
};

// Starts the login sample against the Telnet peer and answers its password box; then runs
// after() in the session, and hangs up. connected: the program connects at start and the
// script logs in over that line; else the script is given the host and connects itself.
LOGIN RunLogin(const std::string& password, const std::function<void(const SESSIONDIRS&)>& after,
               bool connected = false) {
  LOGIN r;
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user");
  SESSIONDIRS dirs;
  auto setup = [&](const SESSIONDIRS& d) {
    // A profile, so that no warning box waits for the user (the session is not unattended).
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\nActiveDevice=3\n";
    setenv("TEV_LOG", (d.work + "/tev.log").c_str(), 1);
  };
  std::string host = "127.0.0.1:" + port;
  std::string command = Samples + "/login.trx " + user + (connected ? "" : " " + host);
  std::vector<std::string> args{"/Q", "/LOGIT", connected ? "/TELNET:" + host : "/RUN:" + command};
  r.rc = RunSession(args, [&] {
    if (connected) { // started once the host has prompted
      WaitText("login:", 20000);
      term_PostEvent(CMD_STARTSCRIPT, 0, strdup(command.c_str()));
    }
    HWND box = nullptr;
    r.asked = WaitFor([&] { return (box = os_QueryActiveDialog()) != nullptr; }, 20000);
    if (!r.asked) return;
    r.hidden = os_IsDlgItemSecret(box, 101);
    os_SetDlgItemText(box, 101, password.c_str());
    os_PostMsg(box, WM_COMMAND, 1, 1);
    r.ended = WaitFor([] { return !rx_Running(); }, 60000);
    if (r.ended) after(dirs);
    r.screen = Screen();
    OnMain([] { io_Hangup(); });
    // Offline before End Program, which would otherwise ask whether to hang up.
    WaitFor([] {
      int carrier = 1;
      OnMain([&] { carrier = io_QueryCarrier(); });
      return carrier <= 0;
    }, 15000);
  }, &dirs, setup);
  unsetenv("TEV_LOG");
  r.log = ReadFile(dirs.work + "/tev.log");
  return r;
}

TEST(Samples, LoginThenCaptureSavesTheOutputOfACommand) {
  std::string pass = PeerFile("tevtest.password");
  ASSERT_FALSE(PeerFile("telnetd.port").empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  std::string saved, out;
  LOGIN r = RunLogin(pass, [&](const SESSIONDIRS& d) {
    out = d.work + "/out.txt";
    std::ofstream(out) << "an older and much longer text that the capture replaces\n";
    term_PostEvent(CMD_STARTSCRIPT, 0,
        strdup((Samples + "/capture.trx " + out + " echo CAP$((6*7)); echo two").c_str()));
    WaitFor([] { return rx_Running(); }, 10000);
    WaitFor([] { return !rx_Running(); }, 60000);
    saved = ReadFile(out);
  });
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.asked);
  EXPECT_TRUE(r.hidden) << "the password box hides what is typed";
  ASSERT_TRUE(r.ended) << r.log;
  EXPECT_EQ(ReturnCode(r.log, "login.trx"), 0) << r.screen << r.log;
  EXPECT_EQ(ReturnCode(r.log, "capture.trx"), 0) << r.screen << r.log;
  EXPECT_EQ(saved, "CAP42\ntwo\n") << r.screen;
  EXPECT_EQ(r.screen.find(pass), std::string::npos);
  EXPECT_EQ(r.log.find(pass), std::string::npos) << "the password is never logged";
}

// The prompt came before the script started: after a quiet while it asks the host again.
TEST(Samples, LoginOverTheLineTheProgramOpened) {
  ASSERT_FALSE(PeerFile("telnetd.port").empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  LOGIN r = RunLogin(PeerFile("tevtest.password"), [&](const SESSIONDIRS&) {
    Type("echo lo\"gged-in\"\r");
    WaitText("\nlogged-in\n", 15000);
  }, true);
  ASSERT_TRUE(r.ended) << r.log;
  EXPECT_EQ(ReturnCode(r.log, "login.trx"), 0) << r.screen << r.log;
  EXPECT_NE(r.screen.find("\nlogged-in\n"), std::string::npos) << r.screen;
}

TEST(Samples, LoginReportsARefusedPassword) {
  ASSERT_FALSE(PeerFile("telnetd.port").empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  LOGIN r = RunLogin("not-the-password", [](const SESSIONDIRS&) {});
  ASSERT_TRUE(r.ended) << r.log;
  EXPECT_EQ(ReturnCode(r.log, "login.trx"), 3) << r.screen << r.log;
}

// A caller on a loopback socket: what it has read so far.
struct CALLER {
  int fd = -1;
  std::string got;
  size_t seen = 0; // the end of the last text expected
  bool Dial(int port, int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons((uint16_t)port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, (sockaddr*)&a, sizeof a) == 0) return true;
      close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Reads until text has come after the last text expected; false on time-out or hang-up.
  bool Expect(const std::string& text, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    size_t at;
    while ((at = got.find(text, seen)) == std::string::npos) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[1024];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, (size_t)n);
    }
    seen = at + text.size();
    return true;
  }
  // True when the other side hangs up within ms.
  bool HungUp(int ms) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return false;
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return true;
      got.append(buf, (size_t)n);
    }
  }
  void Send(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size()); }
  ~CALLER() {
    if (fd >= 0) close(fd);
  }
};

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, (sockaddr*)&a, sizeof a);
  getsockname(s, (sockaddr*)&a, &len);
  close(s);
  return ntohs(a.sin_port);
}

// Waits until the log holds a text n times.
bool WaitCount(TevProcess& tev, const std::string& what, size_t n, int ms = 20000) {
  return WaitFor([&] {
    std::string log = tev.Log();
    size_t count = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) count++;
    return count >= n;
  }, ms);
}

// The answering host greets, offers its menu, echoes what the caller types, answers again
// after a caller that hung up in the middle, and says goodbye on request.
TEST(Samples, MiniHostAnswersCallers) {
  TevProcess tev;
  int port = FreePort();
  mkdir((tev.workDir + "/Options").c_str(), 0755);
  std::ofstream(tev.workDir + "/Options/Standard.tev")
      << "TEV 4.15\nActiveDevice=3\nDeviceOpts#03=\"[3]:23|listen=" << port << "|bind=127.0.0.1\"\n";
  // By its bare name, as user button 0 starts it: the copy that comes with the program.
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:MINIHOST.TRX"}));
  const std::string waiting = "Mini host: waiting for a caller";
  ASSERT_TRUE(WaitCount(tev, waiting, 1)) << tev.Log();
  {
    CALLER first;
    ASSERT_TRUE(first.Dial(port, 10000)) << tev.Log();
    EXPECT_TRUE(first.Expect("Choice: ")) << first.got;
  }
  // The host notices the hang-up and waits for the next caller.
  ASSERT_TRUE(WaitCount(tev, waiting, 2)) << tev.Log();
  CALLER c;
  ASSERT_TRUE(c.Dial(port, 10000)) << tev.Log();
  EXPECT_TRUE(c.Expect("Welcome to the mini host.")) << c.got;
  EXPECT_TRUE(c.Expect("1 Echo  2 Time  3 Leave\r\nChoice: ")) << c.got;
  c.Send("9\r\n");
  EXPECT_TRUE(c.Expect("Please choose 1, 2 or 3.")) << c.got;
  EXPECT_TRUE(c.Expect("Choice: ")) << c.got;
  c.Send("1\r\n");
  EXPECT_TRUE(c.Expect("a line with a dot alone ends.")) << c.got;
  c.Send("hello host\r\n");
  EXPECT_TRUE(c.Expect("You typed: hello host")) << c.got;
  // What the caller typed came back as it typed it, before the host's answer.
  size_t echoed = c.got.find("hello host"), answered = c.got.find("You typed: hello host");
  EXPECT_LT(echoed, answered) << c.got;
  c.Send(".\r\n");
  EXPECT_TRUE(c.Expect("Choice: ")) << c.got;
  c.Send("3\r\n");
  EXPECT_TRUE(c.Expect("Goodbye.")) << c.got;
  EXPECT_TRUE(c.HungUp(10000)) << c.got;
  EXPECT_TRUE(WaitCount(tev, waiting, 3)) << "the host waits for the next caller\n" << tev.Log();
}
} // namespace
