// Whole sessions: the real program's start-up, device, emulation and key processing, driven by
// posted key events as a user's typing would arrive; what the host answers is read from the
// screen's cells. Each test is one program run (ctest starts every test in its own process).
#include "session.h"
#include "comm/io.h"
#include "include/tev/opts.h"

#include <gtest/gtest.h>

#include <atomic>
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
  bool login = false, password = false, answer = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "telnet://127.0.0.1:" + port}, [&] {
    login = WaitText("login:", 20000);
    Type(user + "\r");
    password = WaitText("assword:", 15000);
    Type(pass + "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Type("echo tel\"net-ok\"\r");
    answer = WaitScreen([](const std::string& s) { return s.find("\ntelnet-ok\n") != std::string::npos; }, 15000);
    screen = Screen();
    Type("exit\r");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(login) << screen;
  EXPECT_TRUE(password) << screen;
  EXPECT_TRUE(answer) << screen;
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
  // The server's key is known beforehand, as after a first accepted login.
  std::string known;
  {
    std::ifstream k("/tmp/tev-peers/sshd_host_key.pub");
    std::getline(k, known);
  }
  std::string screen;
  bool answer = false;
  auto knownHost = [&](const SESSIONDIRS& d) { // HOME knows the server's key before the call
    std::string ssh = d.work + "/.ssh";
    mkdir(ssh.c_str(), 0700);
    std::ofstream(ssh + "/known_hosts") << "[127.0.0.1]:" << port << " " << known << "\n";
  };
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/SSH:" + user + "@127.0.0.1:" + port}, [&] {
    // Logged in once the line is up and the remote shell has written its prompt.
    WaitFor([] {
      int carrier = 0;
      OnMain([&] { carrier = io_QueryCarrier(); });
      return carrier > 0;
    }, 20000);
    WaitScreen([](const std::string& s) { return s.find_first_not_of(" \n") != std::string::npos; }, 10000);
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
} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
