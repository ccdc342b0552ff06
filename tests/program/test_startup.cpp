// The whole program: start-up logs its sequence, a termination signal runs the ordinary
// shutdown, the exit code comes back.
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
TEST(Program, StartsAndShutsDownOnSignals) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TevProcess tev;
    ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT"}));
    ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
    std::string log = tev.Log();
    // The start sequence, in its order.
    size_t at = 0;
    for (const char* step : {"Debug Level= 0\n", "Init-1.9\n", "Init-2\n",
                             "Init-2.5\n", "Init-4\n", "Init-5\n", "Init-6\n", "Init-17\n",
                             "_InitAllRC= 0\n", "Before Main Loop\n"}) {
      size_t p = log.find(step, at);
      ASSERT_NE(p, std::string::npos) << step << "\n" << log;
      at = p;
    }
    tev.Signal(sig);
    EXPECT_EQ(tev.Wait(), 0) << tev.Log();
    log = tev.Log();
    EXPECT_NE(log.find("CleanupAll .1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("TevMain::os_Init(-1) done, TevReturnCode=0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ASSERTION FAILED"), std::string::npos) << log;
  }
}

// End Program waits for a script; a termination signal stops a script that never ends.
TEST(Program, SignalStopsARunningScriptAndEnds) {
  TevProcess tev;
  std::ofstream(tev.workDir + "/loop.trx") << "/* never ends */\nsay 'LOOPING'\ndo forever\nend\n";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:loop.trx"}));
  ASSERT_TRUE(tev.WaitFor("LOOPING")) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0) << tev.Log();
  EXPECT_NE(tev.Log().find("the running script is stopped first"), std::string::npos) << tev.Log();
}

TEST(Program, MissingOptionsDirectoryIsReportedAndStartGoesOn) {
  TevProcess tev;
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT"}));
  ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
  EXPECT_NE(tev.Log().find("OPTIONS directory probably missing"), std::string::npos) << tev.Log();
  // Without any profile the session is one a new user can use at once: the Local Shell.
  EXPECT_NE(tev.Log().find("io_OpenDevice(11, "), std::string::npos) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0);
}

// Attended, the first start shows its warning before any window exists: a termination
// signal then still ends the program.
TEST(Program, SignalDuringTheFirstStartWarningEnds) {
  TevProcess tev;
  ASSERT_TRUE(tev.Start({"/Q", "/LOGIT"}));
  ASSERT_TRUE(tev.WaitFor("MessageBox(warning)")) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(15000), 0) << tev.Log();
}

TEST(Program, StoresTheWindowPlacement) {
  TevProcess tev;
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/POS:10,20,640,480"}));
  ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
  tev.Signal(SIGTERM);
  ASSERT_EQ(tev.Wait(), 0);
  std::string ini;
  FILE* f = fopen((tev.configDir + "/tev/tev.ini").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  ini.assign(buf, n);
  EXPECT_NE(ini.find("[Tev-A-Tel ]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MainWin="), std::string::npos) << ini;
  EXPECT_NE(ini.find("Version=4.15"), std::string::npos) << ini;
}
} // namespace

// Nobody may be there to answer at logout or system shutdown: a signal ends an attended,
// connected session without the End Program question.
TEST(Program, SignalEndsAConnectedSessionWithoutAQuestion) {
  for (int sig : {SIGTERM, SIGHUP}) {
    TevProcess tev;
    mkdir((tev.workDir + "/Options").c_str(), 0755); // not a first start: no warning either
    ASSERT_TRUE(tev.Start({"/Q", "/LOGIT"}));
    ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
    ASSERT_TRUE(tev.WaitFor("io_OpenDevice(11, ")) << tev.Log();
    tev.Signal(sig);
    EXPECT_EQ(tev.Wait(15000), 0) << tev.Log();
    EXPECT_EQ(tev.Log().find("MessageBox("), std::string::npos) << tev.Log();
  }
}

// The Command Shell of the real program: a terminal that refuses its arguments (ends at once
// with an error) is followed by the next one, which gets the shell after -e alone.
TEST(Program, CommandShellGoesOnToATerminalThatTakesIt) {
  TevProcess tev;
  std::string bin = tev.Base() + "/bin", rec = tev.Base() + "/term.args";
  mkdir(bin.c_str(), 0700);
  auto script = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body;
    chmod((bin + "/" + name).c_str(), 0755);
  };
  script("refuses", "echo 'refuses: unknown option -e' >&2\nexit 2\n");
  script("x-terminal-emulator", "echo \"$@\" > " + rec + "\n");
  tev.env.push_back({"PATH", bin + ":/usr/bin:/bin"});
  tev.env.push_back({"TERMINAL", "refuses"});
  tev.env.push_back({"SHELL", "/bin/sh"});
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Local Shell", "/AUTOSTRING:^EVENT=8215"}));
  ASSERT_TRUE(tev.WaitFor("ended at once with exit code 2")) << tev.Log();
  std::string args;
  for (int i = 0; i < 100 && args.empty(); i++) {
    std::ifstream f(rec);
    std::getline(f, args);
    if (args.empty()) usleep(50000);
  }
  EXPECT_EQ(args, "-e /bin/sh") << tev.Log();
  EXPECT_EQ(tev.Log().find("Could not start program"), std::string::npos) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0) << tev.Log();
}
