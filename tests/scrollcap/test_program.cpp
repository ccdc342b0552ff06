// The whole program: a headless tev whose Local Shell prints text with DC2 and DC4 around part
// of it; the log file holds exactly the bytes received, with the controls honoured or not.
#include <gtest/gtest.h>

#include "tevprocess.h"

#include <fstream>
#include <sstream>

namespace {
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct LogCase {
  const char* name;
  const char* profile; // session option lines
  std::string expect;
};

void RunLogCase(const LogCase& c) {
  TevProcess tev;
  std::string log = tev.workDir + "/dc.log";
  std::string profile = tev.workDir + "/dc.tev";
  {
    std::ofstream p(profile, std::ios::binary);
    p << "TEV 4.15\n\n" << c.profile << "CaptDefaultName=\"" << log << "\"\n";
  }
  ASSERT_LT(log.size(), 65u) << "the name must fit CaptDefaultName";
  std::string script = tev.workDir + "/host.sh";
  {
    std::ofstream sh(script, std::ios::binary);
    sh << "printf 'x\\022hello world\\024z'\nsleep 30\n";
  }
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/O:" + profile, "/DEV:Local Shell@[11]/bin/sh " + script}));
  bool got = false;
  for (int i = 0; i < 200 && !got; i++) {
    got = ReadFile(log).find("hello world") != std::string::npos;
    if (!got) usleep(50 * 1000);
  }
  usleep(300 * 1000); // anything written after the text shows up as well
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0) << c.name;
  EXPECT_TRUE(got) << c.name << "\n" << tev.Log().substr(0, 4000);
  EXPECT_EQ(ReadFile(log), c.expect) << c.name;
}
} // namespace

TEST(ScrollCapProgram, LogFileHoldsExactlyWhatWasReceived) {
  const LogCase cases[] = {
      {"DC2 and DC4 switch logging", "CaptDc2Dc4=yes\nCaptStatus=no\n", "hello world"},
      {"controls not honoured: everything, as received", "CaptDc2Dc4=no\nCaptStatus=yes\nCaptAppend=no\n",
       "x\x12hello world\x14z"},
  };
  for (const LogCase& c : cases) RunLogCase(c);
}
