// The whole program: a headless tev whose session device is the Local Shell shows what the
// shell prints (the received batch reaches the emulation).
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "comm_fixture.h"
#include "tevprocess.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(TevProgram, LocalShellOutputReachesTheScreen) {
  std::string tev = std::string(TEVCOMM_PLUGINS) + "/tev";
  ASSERT_EQ(access(tev.c_str(), X_OK), 0) << "no program at " << tev;
  std::string dir = comm_TempDir("tev");
  std::string log = dir + "/log";
  std::string run = dir + "/run";
  mkdir(run.c_str(), 0700);
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TEV_LOG=" + log,
                                  "XDG_CONFIG_HOME=" + dir, "XDG_RUNTIME_DIR=" + run, "HOME=" + dir,
                                  "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The shell prints the word in two halves, so only its output (not an echo) holds it whole.
  std::vector<std::string> args = {tev, "/U", "/Q", "/LOGIT", "/D:5",
                                   "/DEV:Local Shell@[11]/bin/sh -c 'echo hel''lo; sleep 30'"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, tev.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  bool shown = comm_WaitFor([&] { return ReadAll(log).find("em_StringOut l= 7, s= 'hello..'") != std::string::npos; }, 20000);
  std::string text = ReadAll(log);
  kill(pid, SIGTERM); // ends the program the ordinary way, closing the shell
  int status = 0;
  bool ended = comm_WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_NE(text.find("io_OpenDevice(11, [11]/bin/sh"), std::string::npos) << text.substr(0, 2000);
  EXPECT_TRUE(shown) << "the shell's output did not reach the screen";
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A script waiting in a flood: the wait that matches in one of many queued batches sees the
// line as it was at the match, and the next wait sees the text of the batches after it.
TEST(TevProgram, ScriptWaitsInAFloodSeeTheirOwnBatches) {
  TevProcess tev;
  {
    std::ofstream f(tev.workDir + "/flood.txt", std::ios::binary);
    for (int i = 0; i < 4000; i++) f << "filler line " << i << " of the flood before\n";
    f << "first MARK1 rest of the line\n";
    for (int i = 0; i < 40; i++) f << "between " << i << "\n"; // batches of their own
    f << "second MARK2 rest\n";
    for (int i = 0; i < 4000; i++) f << "filler line " << i << " of the flood after\n";
  }
  {
    std::ofstream f(tev.workDir + "/t.trx", std::ios::binary);
    f << "/* flood */\ncall TevTimeout 30\n"
         // the flood takes milliseconds: it starts once the script is surely waiting
         "call TevSend 'sleep 1; cat flood.txt^M'\n"
         "say 'W1[' || TevWait('MARK1') || ']'\n"
         "say 'L1[' || TevLastLine() || ']'\n"
         "say 'W2[' || TevWait('MARK2') || ']'\n"
         "say 'L2[' || TevLastLine() || ']'\n"
         "'endtev 7'\n";
  }
  tev.env.push_back({"PS1", "tev$ "});
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Local Shell", "/RUN:t.trx"}));
  EXPECT_EQ(tev.Wait(60000), 7) << tev.Log();
  std::string log = tev.Log();
  auto said = [&](const std::string& key) {
    size_t p = log.find("TERMINAL: " + key + "[");
    if (p == std::string::npos) return std::string("<missing>");
    p += 11 + key.size();
    size_t e = log.find("]", p);
    return e == std::string::npos ? std::string("<unterminated>") : log.substr(p, e - p);
  };
  EXPECT_EQ(said("W1"), "0");
  EXPECT_EQ(said("L1"), "first MARK1");
  EXPECT_EQ(said("W2"), "0");
  EXPECT_EQ(said("L2"), "second MARK2");
}

} // namespace

namespace {
// /DEV: takes a device by its name or by a beginning only one device name has; a name that
// fits none, or several, is an error box, and no other device is opened in its place.
TEST(TevProgram, StartDeviceByUniquePrefixElseAnErrorBox) {
  // options the device contract cannot carry whole: cut short they would run another command
  const std::string tooLong = "/DEV:Local Shell@sh -c 'echo " + std::string(140, 'x') + "'";
  struct {
    const char* arg;
    const char* opened; // the device opened, or none
    const char* box;    // the error box's text, or none
  } cases[] = {
      {"/DEV:Serial@/dev/ttyS99", "io_OpenDevice(1, [1]/dev/ttyS99)", nullptr},
      {"/DEV:local shell", "io_OpenDevice(11, ", nullptr},
      {"/DEV:Nonsense@x", nullptr, "MessageBox(error): Unknown device \"Nonsense\""},
      {"/DEV:S", nullptr, "MessageBox(error): The device name \"S\" is not unique: Serial/Modem, Secure Shell"},
      {tooLong.c_str(), nullptr, "MessageBox(error): The device options are longer than 127 characters and were not used: [11]sh -c"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.arg);
    TevProcess tev;
    ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", c.arg}));
    ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
    std::string log = tev.Log();
    if (c.opened) EXPECT_NE(log.find(c.opened), std::string::npos) << log;
    else EXPECT_EQ(log.find("io_OpenDevice("), std::string::npos) << log;
    if (c.box) EXPECT_NE(log.find(c.box), std::string::npos) << log;
    else EXPECT_EQ(log.find("MessageBox(error)"), std::string::npos) << log;
    tev.Signal(SIGTERM);
    EXPECT_EQ(tev.Wait(), 0);
  }
}
} // namespace
