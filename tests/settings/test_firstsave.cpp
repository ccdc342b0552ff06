// A new user's setup, as the real program meets it: the first start warns once and makes the
// options directory, Options > Save writes the profile inside it, and a save that cannot be
// written names the file and the system's reason.
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {
bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
const char* kWarning = "OPTIONS directory probably missing";

// Runs the program once with a start action, to its end by a signal; the log.
std::string RunOnce(TevProcess& tev, const std::vector<std::string>& more, const char* waitFor) {
  std::vector<std::string> args = {"/U", "/Q", "/LOGIT"};
  args.insert(args.end(), more.begin(), more.end());
  EXPECT_TRUE(tev.Start(args));
  EXPECT_TRUE(tev.WaitFor(waitFor)) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0);
  return tev.Log();
}

TEST(FirstStart, WarnsOnceAndSavesTheProfileInsideTheOptionsDirectory) {
  TevProcess first;
  std::string options = first.workDir + "/Options";
  std::string log = RunOnce(first, {"/AUTOSTRING:^EVENT=8080"}, "opts_Save(");
  EXPECT_NE(log.find(kWarning), std::string::npos) << log;
  ASSERT_TRUE(IsDir(options)) << log;
  EXPECT_TRUE(IsFile(options + "/Standard.tev")) << log;
  EXPECT_NE(log.find("opts_Save(" + options + "/Standard.tev) rc=0"), std::string::npos) << log;

  // The same directories again: the profile loads, no warning; a second save stays inside.
  TevProcess again;
  again.workDir = first.workDir;
  again.configDir = first.configDir;
  log = RunOnce(again, {"/AUTOSTRING:^EVENT=8080"}, "opts_Save(");
  EXPECT_EQ(log.find(kWarning), std::string::npos) << log;
  EXPECT_NE(log.find("opts_Load(" + options + "/Standard.tev) rc=0"), std::string::npos) << log;
  EXPECT_TRUE(IsDir(options));
  EXPECT_NE(log.find("rc=0"), std::string::npos);

  // The directory exists but holds no profile yet: a new user's defaults, quietly.
  TevProcess empty;
  mkdir((empty.workDir + "/Options").c_str(), 0755);
  log = RunOnce(empty, {}, "Before Main Loop\n");
  EXPECT_EQ(log.find(kWarning), std::string::npos) << log;
  EXPECT_NE(log.find("io_OpenDevice(11, "), std::string::npos) << log;
}

// A file where the options directory should be (what an older save left): the save fails
// with the file's name and the reason, and nothing is written in the directory's place.
TEST(FirstStart, SaveThatCannotWriteNamesTheFileAndTheReason) {
  TevProcess tev;
  std::ofstream(tev.workDir + "/Options") << "not a directory\n";
  std::string log = RunOnce(tev, {"/AUTOSTRING:^EVENT=8080"}, "opts_Save(");
  std::string file = tev.workDir + "/Options/Standard.tev";
  EXPECT_NE(log.find("MessageBox(error): Error when accessing file " + file), std::string::npos) << log;
  EXPECT_NE(log.find("Not a directory (20)"), std::string::npos) << log;
  EXPECT_TRUE(IsFile(tev.workDir + "/Options"));
}
} // namespace
