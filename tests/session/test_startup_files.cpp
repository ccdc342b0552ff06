// Profiles that start-up loads before the first byte arrives: the translation profile (the
// default one when the user made it, or the one named by /TT:) changes what the host's bytes
// show, so received text is translated from the start and not only after its dialog.
#include "session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {
using namespace tevtest;

const char kHead[] = "TEV4.15 // TRANSLATE\n// CHARACTER TRANSLATION TABLE (CHANGED ENTRIES ONLY)\n";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Plays "ABC" through the File device and returns the screen once it shows the line (its
// last letter is translated by none of the profiles).
std::string PlayedScreen(std::vector<std::string> extra, const std::function<void(const SESSIONDIRS&)>& setup) {
  std::string screen;
  SESSIONDIRS dirs;
  std::vector<std::string> args{"/U", "/Q", "/LOGIT"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("/DEV:File@[5]played.txt||0");
  int rc = RunSession(args, [&] {
    WaitScreen([](const std::string& s) { return s.find("C\n") != std::string::npos; }, 10000);
    screen = Screen();
  }, &dirs, [&](const SESSIONDIRS& d) {
    WriteFile(d.work + "/played.txt", "ABC\r\n");
    mkdir((d.work + "/Options").c_str(), 0755);
    setup(d);
  });
  EXPECT_EQ(rc, 0);
  return screen;
}

TEST(StartupFiles, DefaultTranslationProfileTranslatesReceivedText) {
  std::string s = PlayedScreen({}, [](const SESSIONDIRS& d) {
    WriteFile(d.work + "/Options/Standard.ttr", std::string(kHead) + "I|41|5A\n");
  });
  EXPECT_NE(s.find("ZBC"), std::string::npos) << s;
}

TEST(StartupFiles, TranslationProfileNamedOnTheCommandLineWins) {
  std::string s = PlayedScreen({"/TT:mine.ttr"}, [](const SESSIONDIRS& d) {
    WriteFile(d.work + "/Options/Standard.ttr", std::string(kHead) + "I|41|5A\n");
    WriteFile(d.work + "/Options/mine.ttr", std::string(kHead) + "I|42|59\n");
  });
  EXPECT_NE(s.find("AYC"), std::string::npos) << s;
}

TEST(StartupFiles, WithoutATranslationProfileBytesShowAsSent) {
  std::string s = PlayedScreen({}, [](const SESSIONDIRS&) {});
  EXPECT_NE(s.find("ABC"), std::string::npos) << s;
}

} // namespace
