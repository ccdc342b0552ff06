// The hook library: loading and refusal, a module without the entry, the argument rules,
// the hooks that change data, and the calls a real tev makes at start and shutdown.
#include "comm/io.h"
#include "comm/subsys.h"
#include "core/hooks.h"
#include "core/tevmain.h"
#include "childprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::stringstream s(ReadFileText(path));
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

class Hooks : public ::testing::Test {
protected:
  std::string home, log;
  void SetUp() override {
    home = MakeTempDir("tevhook");
    log = home + "/hooks.log";
    setenv("TEVHOOK_LOG", log.c_str(), 1);
    for (const char* v : {"TEVHOOK_REFUSE", "TEVHOOK_RESTRICT", "TEVHOOK_DEVWRITE", "TEVHOOK_TITLE"}) unsetenv(v);
    Main.homeDir = home.c_str();
    os_SetUnattended(true);
  }
  void TearDown() override {
    hook_Unload();
    std::string cmd = "rm -rf '" + home + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  void Install(const char* module) { ASSERT_EQ(symlink(module, (home + "/" HOOK_LIBNAME).c_str()), 0); }
};

TEST_F(Hooks, LoadHandsOverHostFunctionsAndUnloadSaysGoodbye) {
  Install(TEVHOOK_SO);
  ASSERT_EQ(hook_Load(), 0);
  EXPECT_TRUE(hook_IsLoaded());
  hook_Unload();
  EXPECT_FALSE(hook_IsLoaded());
  std::vector<std::string> want = {"hook 0 argc=3 home=" + home, "hook 12 argc=2 write=set textout=set",
                                   "hook 1 argc=0"};
  EXPECT_EQ(Lines(log), want);
  int32_t r = 99;
  EXPECT_EQ(hook_Call(HOOK_RESTRICT, &r, 0), 0);
  EXPECT_EQ(r, 0);
}

TEST_F(Hooks, RefusingHook0UnloadsAtOnceAndNothingElseIsCalled) {
  Install(TEVHOOK_SO);
  setenv("TEVHOOK_REFUSE", "1", 1);
  EXPECT_EQ(hook_Load(), -1);
  EXPECT_FALSE(hook_IsLoaded());
  int32_t r = 5;
  EXPECT_EQ(hook_Call(HOOK_TITLE, &r, 1, 0), 0);
  hook_Unload();
  EXPECT_EQ(Lines(log), std::vector<std::string>{"hook 0 argc=3 home=" + home});
}

TEST_F(Hooks, MissingLibraryOrEntryMakesEveryCallANoOp) {
  int32_t r = 7;
  EXPECT_EQ(hook_Load(), -1);
  EXPECT_EQ(hook_Call(HOOK_RESTRICT, &r, 0), 0);
  EXPECT_EQ(r, 0);

  Install(TEVHOOK_NOENTRY_SO);
  ULONG asserts = os_AssertCount();
  EXPECT_EQ(hook_Load(), -1); // hook 0 cannot be called, so the module goes again
  EXPECT_EQ(os_AssertCount(), asserts + 1);
  EXPECT_FALSE(hook_IsLoaded());
}

TEST_F(Hooks, ArgumentCountRules) {
  Install(TEVHOOK_SO);
  ASSERT_EQ(hook_Load(), 0);
  size_t before = Lines(log).size();
  struct { int32_t argc; int called; ULONG asserts; } cases[] = {
      {0, 1, 0}, {3, 1, 0}, {4, 0, 0}, {7, 0, 0}, {8, 0, 1}, {-1, 0, 0},
  };
  size_t calls = 0;
  for (auto& c : cases) {
    ULONG asserts = os_AssertCount();
    EXPECT_EQ(hook_Call(20, nullptr, c.argc, 1, 2, 3), c.called) << "argc " << c.argc;
    EXPECT_EQ(os_AssertCount() - asserts, c.asserts) << "argc " << c.argc;
    calls += size_t(c.called);
  }
  EXPECT_EQ(Lines(log).size(), before + calls); // a refused count reaches nothing
}

TEST_F(Hooks, DataHooksChangeWhatTheyAreGiven) {
  Install(TEVHOOK_SO);
  ASSERT_EQ(hook_Load(), 0);
  unsigned char bytes[] = "abc";
  int32_t count = 3;
  setenv("TEVHOOK_DEVWRITE", "upper", 1);
  EXPECT_EQ(hook_Call(HOOK_DEVWRITE, nullptr, 2, intptr_t(bytes), intptr_t(&count)), 1);
  EXPECT_STREQ((char*)bytes, "ABC");
  setenv("TEVHOOK_DEVWRITE", "drop", 1);
  hook_Call(HOOK_DEVWRITE, nullptr, 2, intptr_t(bytes), intptr_t(&count));
  EXPECT_EQ(count, 0); // the device then writes nothing

  setenv("TEVHOOK_RESTRICT", "0x5", 1);
  int32_t bits = 0;
  EXPECT_EQ(hook_Call(HOOK_RESTRICT, &bits, 0), 1);
  EXPECT_EQ(bits, 5);

  char title[256] = {};
  int32_t r = 0;
  hook_Call(HOOK_TITLE, &r, 1, intptr_t(title));
  EXPECT_EQ(r, 0); // no template offered
  setenv("TEVHOOK_TITLE", "Work", 1);
  hook_Call(HOOK_TITLE, &r, 1, intptr_t(title));
  EXPECT_EQ(r, 1);
  EXPECT_STREQ(title, "Work");
}

// Through the real device path: every write passes hook 4, which may change or drop it.
TEST_F(Hooks, DeviceWritePassesHook4) {
  Install(TEVHOOK_SO);
  ASSERT_EQ(symlink(TEV_HOME_DIR "/devdisk.so", (home + "/devdisk.so").c_str()), 0);
  std::string in = home + "/in.rec", out = home + "/sent.txt";
  { std::ofstream f(in); }
  ASSERT_EQ(hook_Load(), 0);
  ss_Init();
  io_Init();
  ASSERT_EQ(io_OpenDevice(5, ("[5]" + in + "|" + out + "|0").c_str()), 0);
  setenv("TEVHOOK_DEVWRITE", "upper", 1);
  io_Write((const unsigned char*)"abc", 3);
  EXPECT_EQ(ReadFileText(out), "ABC");
  setenv("TEVHOOK_DEVWRITE", "drop", 1);
  io_Write((const unsigned char*)"def", 3);
  EXPECT_EQ(ReadFileText(out), "ABC"); // count 0: nothing written
  io_CloseDevice();
  io_Cleanup();
  ss_Cleanup();
  EXPECT_NE(ReadFileText(log).find("hook 4 argc=2 count=3"), std::string::npos);
}

// The real program: hook 0, 12 and 5 at start, hook 1 at shutdown; with /RESTRICT: no hook 5.
TEST(HooksInProgram, StartAndShutdownCallTheirHooks) {
  std::string dir = MakeTempDir("tevhookrun");
  // A home of its own: the launcher beside the sample hook (the library comes by its run path).
  std::string home = dir + "/home";
  mkdir(home.c_str(), 0700);
  std::filesystem::copy_file(TEV_HOME_DIR "/tev", home + "/tev");
  ASSERT_EQ(symlink(TEVHOOK_SO, (home + "/" HOOK_LIBNAME).c_str()), 0);
  struct {
    std::vector<std::string> extra;
    std::string title; // offered by hook 7
    std::vector<std::string> want;
  } runs[] = {
      {{}, "", {"hook 0 argc=3 home=" + home, "hook 12 argc=2 write=set textout=set", "hook 5 argc=0", "hook 1 argc=0"}},
      {{"/RESTRICT:1"}, "Work", {"hook 0 argc=3 home=" + home, "hook 12 argc=2 write=set textout=set", "hook 1 argc=0"}},
  };
  int n = 0;
  for (auto& run : runs) {
    std::string own = dir + "/" + std::to_string(n++);
    mkdir(own.c_str(), 0700);
    std::string log = own + "/hooks.log";
    std::vector<std::string> args = {home + "/tev", "/U", "/Q", "/LOGIT", "/WD:" + own};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    ChildProcess p;
    ASSERT_TRUE(p.Start(args,
                        {{"XDG_RUNTIME_DIR", own}, {"XDG_CONFIG_HOME", own + "/config"}, {"QT_QPA_PLATFORM", "offscreen"},
                         {"TEVHOOK_LOG", log}, {"TEVHOOK_TITLE", run.title}, {"TEV_LOG", ""}},
                        own + "/out", own + "/err"));
    ASSERT_TRUE(p.WaitFor("Before Main Loop", 30000)) << p.Err();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(15000), 0) << p.Err();
    std::vector<std::string> got; // other hooks come and go with the Parts that call them
    for (const std::string& l : Lines(log))
      for (const char* h : {"hook 0 ", "hook 1 ", "hook 5 ", "hook 12 "})
        if (l.rfind(h, 0) == 0) got.push_back(l);
    EXPECT_EQ(got, run.want) << p.Err();
    if (!run.title.empty()) { // no host: the hook's text is the whole template
      EXPECT_NE(p.Err().find("found custom title " + run.title + "\n"), std::string::npos) << p.Err();
    }
  }
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}
} // namespace
