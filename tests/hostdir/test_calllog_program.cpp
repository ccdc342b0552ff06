// The real program: a connection through the File device, whose carrier lasts while its input
// plays, leaves its carrier-detect and carrier-lost lines in the calling log.
#include <gtest/gtest.h>

#include "tevproc.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(CallLogProgram, CarrierOfARealDeviceIsLogged) {
  TevProcess tev;
  mkdir((tev.workDir + "/Log").c_str(), 0755);
  {
    std::ofstream f(tev.workDir + "/played.txt", std::ios::binary);
    for (int i = 0; i < 40; i++) f << "line " << i << " of the host's text\r\n";
  }
  // About a thousand bytes at 400 bytes a second: the carrier lasts two to three seconds.
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:File@[5]played.txt||400"}));
  ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
  std::string log;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    log = ReadText(tev.workDir + "/Log/Calls.log");
    if (log.find("C-: ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0);
  ASSERT_EQ(log.rfind("// C+ = carrier detect (host name) \n", 0), 0u) << log;
  size_t plus = log.find("  C+: N/A\n"), minus = log.find("  C-: 00:00:0");
  EXPECT_NE(plus, std::string::npos) << log;
  EXPECT_NE(minus, std::string::npos) << log;
  EXPECT_LT(plus, minus);
  EXPECT_EQ(log.find("C#:"), std::string::npos) << "no host directory entry: no number line";
  EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
}
} // namespace
