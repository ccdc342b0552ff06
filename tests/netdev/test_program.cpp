// A real tev process started with a Telnet address on its command line: the start action
// opens the Telnet device, which dials and negotiates with the peer of this test.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "devhost.h"
#include "netpeer.h"

TEST(Program, TelnetAddressOnTheCommandLineConnects) {
  NOTE got;
  NETPEER peer([&](int fd) {
    SendAll(fd, std::string("\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0", 9)); // DO TTYPE, SEND
    SendAll(fd, "hello from the host\r\n");
    got.Set(ReadFor(fd, 15000, std::string("\xff\xf0", 2)));
    ReadFor(fd, 1000);
  });
  char tmpl[] = "/tmp/tev-program-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string log = dir + "/tev.log";
  mkdir((dir + "/cfg").c_str(), 0700);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TEV_LOG", log.c_str(), 1);
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2); // the log goes to TEV_LOG
    std::string url = "telnet://127.0.0.1:" + std::to_string(peer.port) + "/";
    std::string exe = std::string(TEV_HOME) + "/tev";
    execl(exe.c_str(), exe.c_str(), "/U", "/LOGIT", url.c_str(), (char*)nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  bool answered = WaitNote(got, std::string("\xff\xf0", 2), 20000);
  std::string log1 = Slurp(log);
  kill(pid, SIGTERM); // the close request of a running session
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool ended = waitpid(pid, &status, WNOHANG) != 0;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "tev did not end on SIGTERM";
  ASSERT_TRUE(answered) << "no TTYPE answer; log:\n" << log1;
  // IAC SB TTYPE IS <the emulation's name> IAC SE
  std::string reply = got.Get();
  size_t is = reply.find(std::string("\xff\xfa\x18\x00", 4));
  ASSERT_NE(is, std::string::npos);
  std::string name = reply.substr(is + 4, reply.find(std::string("\xff\xf0", 2), is) - is - 4);
  EXPECT_FALSE(name.empty());
  RecordProperty("ttype", name);
  EXPECT_NE(log1.find("Telnet: connected to 127.0.0.1:" + std::to_string(peer.port)), std::string::npos) << log1;
  if (system(("rm -rf '" + dir + "'").c_str())) {
  }
}
