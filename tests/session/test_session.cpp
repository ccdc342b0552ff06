// Whole sessions: the real program's start-up, device, emulation and key processing, driven by
// posted key events as a user's typing would arrive; what the host answers is read from the
// screen's cells. Each test is one program run (ctest starts every test in its own process).
#include "session.h"
#include "childproc.h"
#include "comm/io.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "tev/opts.h"
#include "tev/cmdids.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <csignal>
#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using namespace tevtest;

// True once the line's carrier is on (or, with on false, off), asked on the main thread.
bool WaitCarrier(bool on, int ms) {
  return WaitFor([on] {
    int carrier = 0;
    OnMain([&] { carrier = io_QueryCarrier(); });
    return on ? carrier > 0 : carrier <= 0;
  }, ms);
}

// Logged in: the line is up and the remote shell has written its prompt.
void WaitLoggedIn() {
  WaitCarrier(true, 20000);
  WaitScreen([](const std::string& s) { return s.find_first_not_of(" \n") != std::string::npos; }, 10000);
}

void SetOnMain(void (*fn)(void*)) { os_RunOnMainThread(fn, nullptr); }

TEST(Session, LocalShellAnswersTypedCommand) {
  std::string screen;
  bool prompt = false, answer = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell"}, [&] {
    prompt = WaitText("tev$");
    Type("echo hel\"lo\"\r");
    // The answer stands on a line of its own, below the echoed command.
    answer = WaitScreen([](const std::string& s) { return s.find("\nhello\n") != std::string::npos; }, 15000);
    screen = Screen();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(prompt) << screen;
  EXPECT_TRUE(answer) << screen;
  EXPECT_NE(screen.find("echo hel\"lo\""), std::string::npos) << screen;
}

TEST(Session, FunctionKeyActionAndIdleTimeout) {
  std::string before, afterClear, idle;
  bool cleared = false, idleSent = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell"}, [&] {
    WaitText("tev$");
    Type("echo mar\"ker\"\r");
    WaitText("\nmarker\n");
    before = Screen();
    SetOnMain([](void*) { snprintf(Opts.FKey[0], sizeof Opts.FKey[0], "^EVENT=8410"); });
    os_PostKey(Main.hwndTerm, OS_VK_F1, 0, 0, false);
    cleared = WaitScreen([](const std::string& s) { return s.find("marker") == std::string::npos; }, 5000);
    afterClear = Screen();
    // After a second without traffic the idle text goes out, its carets expanded.
    SetOnMain([](void*) {
      Opts.TimeoutTime = 1;
      Opts.TimeoutControl = 0;
      snprintf(Opts.TimeoutString, sizeof Opts.TimeoutString, "echo id\"le\"^M");
    });
    idleSent = WaitText("\nidle\n", 8000);
    SetOnMain([](void*) { Opts.TimeoutTime = 0; });
    idle = Screen();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_NE(before.find("marker"), std::string::npos) << before;
  EXPECT_TRUE(cleared) << afterClear;
  EXPECT_TRUE(idleSent) << idle;
}

TEST(Session, TelnetLoginWithTypedKeys) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"),
              pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  std::string screen;
  bool login = false, password = false, answer = false, broke = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "telnet://127.0.0.1:" + port}, [&] {
    login = WaitText("login:", 20000);
    Type(user + "\r");
    password = WaitText("assword:", 15000);
    Type(pass + "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Type("echo tel\"net-ok\"\r");
    answer = WaitScreen([](const std::string& s) { return s.find("\ntelnet-ok\n") != std::string::npos; }, 15000);
    // A break stops a running command: the next one answers long before the sleep ends.
    Type("sleep 30\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    term_PostEvent(CMD_SENDBREAK, 0, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Type("echo after-br\"eak\"\r");
    broke = WaitScreen([](const std::string& s) { return s.find("\nafter-break\n") != std::string::npos; }, 8000);
    screen = Screen();
    Type("exit\r");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(login) << screen;
  EXPECT_TRUE(password) << screen;
  EXPECT_TRUE(answer) << screen;
  EXPECT_TRUE(broke) << screen;
}
TEST(Session, SecureShellLoginWithTheAgentsKey) {
  std::string port = PeerFile("sshd.port"), user = PeerFile("tevtest.user");
  ASSERT_FALSE(port.empty()) << "the SSH peer is not running (tests/peers/sshd.sh)";
  char tmpl[] = "/tmp/tevagentXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string sock = dir + "/agent.sock";
  ASSERT_EQ(system(("ssh-agent -a " + sock + " > " + dir + "/agent.env").c_str()), 0);
  ASSERT_EQ(system(("SSH_AUTH_SOCK=" + sock + " ssh-add -q /tmp/tev-peers/tevtest_key").c_str()), 0);
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  std::string screen;
  bool answer = false;
  auto knownHost = [&](const SESSIONDIRS& d) { TrustSshPeer(d, port); };
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/SSH:" + user + "@127.0.0.1:" + port}, [&] {
    WaitLoggedIn();
    Type("echo ss\"h-ok\"\r");
    answer = WaitScreen([](const std::string& s) { return s.find("\nssh-ok\n") != std::string::npos; }, 20000);
    screen = Screen();
    Type("exit\r");
  }, nullptr, knownHost);
  std::string agentEnv;
  {
    std::ifstream e(dir + "/agent.env");
    std::string line;
    while (std::getline(e, line)) agentEnv += line;
  }
  size_t p = agentEnv.find("SSH_AGENT_PID=");
  if (p != std::string::npos) {
    std::string pid = agentEnv.substr(p + 14, agentEnv.find(';', p) - p - 14);
    kill(atoi(pid.c_str()), SIGTERM);
  }
  unsetenv("SSH_AUTH_SOCK");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(answer) << screen;
}
TEST(Session, SecureShellLoginWithAKeyFile) {
  std::string port = PeerFile("sshd.port"), user = PeerFile("tevtest.user");
  ASSERT_FALSE(port.empty()) << "the SSH peer is not running (tests/peers/sshd.sh)";
  std::string screen;
  bool answer = false;
  auto setup = [&](const SESSIONDIRS& d) {
    TrustSshPeer(d, port);
    unsetenv("SSH_AUTH_SOCK");
  };
  // The device's options name the key file and leave the agent out.
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/DEV:Secure Shell@[9]:22|authfile=/tmp/tev-peers/tevtest_key|agent=0",
                       "/SSH:" + user + "@127.0.0.1:" + port}, [&] {
    WaitLoggedIn();
    Type("echo ke\"y-ok\"\r");
    answer = WaitScreen([](const std::string& s) { return s.find("\nkey-ok\n") != std::string::npos; }, 20000);
    screen = Screen();
    Type("exit\r");
    WaitCarrier(false, 15000);
  }, nullptr, setup);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(answer) << screen;
}

TEST(Session, SecureShellPasswordAskedInTheEntryBox) {
  std::string port = PeerFile("sshd_pw.port"), user = PeerFile("tevtest.user"),
              pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the password-only SSH peer is not running (tests/peers/sshd.sh)";
  std::string screen;
  bool asked = false, secret = false, answer = false;
  auto setup = [&](const SESSIONDIRS& d) {
    TrustSshPeer(d, port);
    // A profile, so that no warning box waits for the user (this session is not unattended).
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\nActiveDevice=11\n";
    unsetenv("SSH_AUTH_SOCK");
  };
  int rc = RunSession({"/Q", "/LOGIT", "/SSH:" + user + "@127.0.0.1:" + port}, [&] {
    // The password is asked in the program's entry box, its field hidden.
    HWND box = nullptr;
    asked = WaitFor([&] { return (box = os_QueryActiveDialog()) != nullptr; }, 20000);
    if (!asked) return;
    secret = os_IsDlgItemSecret(box, 101);
    os_SetDlgItemText(box, 101, pass.c_str());
    os_PostMsg(box, WM_COMMAND, 1, 1);
    WaitLoggedIn();
    Type("echo pass\"word-ok\"\r");
    answer = WaitScreen([](const std::string& s) { return s.find("\npassword-ok\n") != std::string::npos; }, 20000);
    screen = Screen();
    Type("exit\r");
    // Offline before End Program, which would otherwise ask whether to hang up.
    WaitCarrier(false, 15000);
  }, nullptr, setup);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(secret);
  EXPECT_TRUE(answer) << screen;
}

// A first login to a host: the unknown key's question shows the whole fingerprint on a line of
// its own, and a wrong password is answered "Access denied, try again" in the next question.
TEST(Session, SecureShellQuestionsShowTheFingerprintAndTheDenial) {
  std::string port = PeerFile("sshd_pw.port"), user = PeerFile("tevtest.user"),
              pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the password-only SSH peer is not running (tests/peers/sshd.sh)";
  std::vector<std::string> prompts;
  std::vector<bool> whole;
  bool loggedIn = false;
  auto setup = [&](const SESSIONDIRS& d) {
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\nActiveDevice=11\n";
    unsetenv("SSH_AUTH_SOCK");
  };
  int rc = RunSession({"/Q", "/LOGIT", "/SSH:" + user + "@127.0.0.1:" + port}, [&] {
    // the host key, a wrong password, the right one
    const std::string answers[] = {"yes", "not-the-password", pass};
    HWND last = nullptr;
    for (int i = 0; i < 3; i++) {
      HWND box = nullptr;
      if (!WaitFor([&] { return (box = os_QueryActiveDialog()) != nullptr && box != last; }, 20000)) break;
      last = box;
      prompts.push_back(os_QueryDlgItemText(box, 100).Std());
      whole.push_back(os_DlgItemShowsAll(box, 100) && os_DlgItemShowsAll(box, 101) && os_DlgItemShowsAll(box, 1));
      std::string png = std::string(SESSION_OUT) + "/ssh_question_" + std::to_string(i) + ".png"; // for a look by eye
      os_WindowSnapshot(box, png.c_str());
      os_SetDlgItemText(box, 101, answers[i].c_str());
      os_PostMsg(box, WM_COMMAND, 1, 1);
    }
    WaitLoggedIn();
    Type("echo logged\"-in\"\r");
    loggedIn = WaitText("\nlogged-in\n", 20000);
    Type("exit\r");
    WaitCarrier(false, 15000);
  }, nullptr, setup);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(prompts.size(), 3u);
  // "ssh-ed25519 AAAA... comment": the fingerprint is of that key, SHA256 in base64
  EXPECT_NE(prompts[0].find("is not known. Its key is\nssh-ed25519 SHA256:"), std::string::npos) << prompts[0];
  EXPECT_NE(prompts[0].find("\nType yes to trust it and remember it:"), std::string::npos) << prompts[0];
  EXPECT_EQ(prompts[1], "Password for " + user + "@[127.0.0.1]:" + port + ":");
  EXPECT_EQ(prompts[2], "Access denied, try again\n" + prompts[1]);
  for (size_t i = 0; i < whole.size(); i++) EXPECT_TRUE(whole[i]) << "question " << i << " is cut off";
  EXPECT_TRUE(loggedIn);
}

// An echo host on loopback for the modem to call: greets, then sends back every byte.
struct ECHOHOST {
  int listenFd = -1, port = 0;
  std::thread th;
  ECHOHOST() {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd, (sockaddr*)&a, sizeof a);
    listen(listenFd, 1);
    socklen_t n = sizeof a;
    getsockname(listenFd, (sockaddr*)&a, &n);
    port = ntohs(a.sin_port);
    th = std::thread([this] {
      int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;
      const char hello[] = "hello-caller\r\n";
      if (write(fd, hello, sizeof hello - 1) < 0) return;
      char buf[256];
      for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0 || write(fd, buf, (size_t)r) != r) break;
      }
      close(fd);
    });
  }
  ~ECHOHOST() {
    shutdown(listenFd, SHUT_RDWR);
    close(listenFd);
    if (th.joinable()) th.detach();
  }
};

bool WaitPath(const std::string& p, int ms = 10000) {
  return WaitFor([&] { return access(p.c_str(), F_OK) == 0; }, ms);
}

TEST(Session, ModemDialsThroughTheSimulatorOverAPtyPair) {
  char tmpl[] = "/tmp/tevmodemXXXXXX";
  std::string dir = mkdtemp(tmpl);
  ECHOHOST host;
  CHILDPROC pair({"socat", "pty,raw,echo=0,link=" + dir + "/a", "pty,raw,echo=0,link=" + dir + "/b"});
  ASSERT_TRUE(WaitPath(dir + "/a") && WaitPath(dir + "/b"));
  CHILDPROC modem({"python3", std::string(TEV_SOURCE_DIR) + "/tools/modemsim/modemsim.py", "--tty", dir + "/b",
                   "--events", dir + "/events", "--number", "5551000=connect:127.0.0.1:" + std::to_string(host.port)});
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir + "/events").find("READY") != std::string::npos; }, 10000));
  std::string screen, events;
  bool connected = false, greeted = false, echoed = false, hungUp = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/DEV:Serial/Modem@[1]" + dir + "/a:38400-8N1|9|250",
                       "/AUTOSTRING:^CONNECT=Serial/Modem!5551000"}, [&] {
    connected = WaitText("CONNECT", 20000);
    greeted = WaitText("hello-caller", 10000);
    Type("modem-ok");
    echoed = WaitText("modem-ok", 10000);
    screen = Screen();
    // A pty pair carries no DTR to the far end: hang up by the modem's command string.
    OnMain([] { Opts.ModemDtrHangup = 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // the guard time before "+++"
    term_PostEvent(CMD_DISCONNECT, 0, (void*)(intptr_t)-1); // Disconnect, without asking
    hungUp = WaitFor([&] { return ReadFile(dir + "/events").find("HANGUP") != std::string::npos; }, 15000);
    events = ReadFile(dir + "/events");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(connected) << screen;
  EXPECT_TRUE(greeted) << screen;
  EXPECT_TRUE(echoed) << screen;
  EXPECT_TRUE(hungUp) << events;
}
} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {
// After File > Disconnect, Initialize Device dials the last address again: the host asks for
// a login once more and the session works.
TEST(Session, InitializeDeviceAfterDisconnectConnectsAgain) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"),
              pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  std::string screen;
  bool first = false, offline = false, again = false, works = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "telnet://127.0.0.1:" + port}, [&] {
    first = WaitText("login:", 20000);
    term_PostEvent(CMD_DISCONNECT, 0, (void*)(intptr_t)-1);
    offline = WaitCarrier(false, 10000);
    term_PostEvent(CMD_CLEARSCREEN, 0, nullptr);
    term_PostEvent(CMD_INITDEVICE, 0, nullptr);
    again = WaitText("login:", 20000);
    Type(user + "\r");
    WaitText("assword:", 15000);
    Type(pass + "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Type("echo ag\"ain-ok\"\r");
    works = WaitText("\nagain-ok\n", 15000);
    screen = Screen();
    Type("exit\r");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(first);
  EXPECT_TRUE(offline);
  EXPECT_TRUE(again) << screen;
  EXPECT_TRUE(works) << screen;
}
} // namespace
