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
