// A settings save tells the other running instances to reload: real tev processes sharing
// one work directory receive it, each exactly once, and read the new file.
#include <sys/stat.h>

#include "../ipc/childprocess.h"
#include "core/tevmain.h"
#include "settings/progopts.h"
#include "settings_fixture.h"

namespace {

const std::string kHome = TEV_HOME_DIR;

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}

TEST(SettingsReload, SaveInOneInstanceReloadsTheOthers) {
  ASSERT_TRUE(std::filesystem::exists(kHome + "/tev")) << "the program is not built in " << kHome;
  std::string dir = MakeTempDir("tevreload");
  std::string runtime = dir + "/run", work = dir + "/work";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((work + "/Options").c_str(), 0700), 0);
  {
    std::ofstream f(work + "/Options/Standard.cfg");
    f << "TEV4.15\n\nQuoteWidth=60\n";
  }
  std::vector<std::unique_ptr<ChildProcess>> tev;
  for (int i = 0; i < 2; i++) {
    std::string own = dir + "/i" + std::to_string(i);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    auto p = std::make_unique<ChildProcess>();
    ASSERT_TRUE(p->Start({kHome + "/tev", "/U", "/Q", "/LOGIT", "/WD:" + work},
                         {{"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", own},
                          {"QT_QPA_PLATFORM", "offscreen"}, {"TEV_LOG", ""}},
                         own + "/out", own + "/err"));
    ASSERT_TRUE(p->WaitFor("Before Main Loop", 30000)) << p->Err();
    ASSERT_NE(p->Err().find("ipc_Init done"), std::string::npos) << p->Err();
    tev.push_back(std::move(p));
  }

  // This test process is the third instance: it changes a setting and saves.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Main.workDir = work.c_str();
  Main.progCfg[0] = 0;
  prog_Init();
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_EQ(ProgOpts.QuoteWidth, 60);
  ProgOpts.QuoteWidth = 99;
  ASSERT_EQ(prog_Save(), 0);

  for (auto& t : tev) {
    ASSERT_TRUE(t->WaitFor("prog_IpcMessage(1)", 10000)) << t->Err();
    std::string log = t->Err();
    EXPECT_EQ(Count(log, "prog_IpcMessage(1)\n"), 1u) << log;
    // Read at start and once more on the message.
    EXPECT_EQ(Count(log, "prog_Load(" + work + "/Options/Standard.cfg) rc=0"), 2u) << log;
  }
  for (auto& t : tev) t->Signal(SIGTERM);
  for (auto& t : tev) EXPECT_EQ(t->Wait(15000), 0) << t->Err();
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

} // namespace
