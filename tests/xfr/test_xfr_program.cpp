// The real program moves files by ZModem through its transfer manager: a REXX script on the
// Local Shell runs lrzsz's sz and rz on the host side and calls TevDownload and TevUpload.
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(XfrProgram, ZModemDownloadAndUploadThroughTheManagerWithLrzsz) {
  TevProcess tev;
  std::mt19937 rnd(23);
  std::string down(300000, '\0'), up(100000, '\0');
  for (char& c : down) c = (char)rnd();
  for (char& c : up) c = (char)rnd();
  std::string host = tev.workDir + "/host";
  mkdir(host.c_str(), 0755);
  mkdir((tev.workDir + "/Download").c_str(), 0755);
  std::ofstream(host + "/from host.bin", std::ios::binary) << down;
  std::ofstream(tev.workDir + "/up.bin", std::ios::binary) << up;
  std::ofstream(tev.workDir + "/t.trx") << "/* ZModem both ways */\n"
      "call TevSend 'cd \"" + host + "\" && sz -q \"from host.bin\"^M'\n"
      "say 'DL[' || TevDownload('zmodem', '') || ']'\n"
      "call TevSend 'rz -q -y^M'\n"
      "call TevDelay 1\n"
      "say 'UL[' || TevUpload('zmodem', '" + tev.workDir + "/up.bin') || ']'\n"
      "'endtev 0'\n";
  tev.env.push_back({"SHELL", "/bin/sh"});
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Local Shell", "/RUN:t.trx"}));
  EXPECT_EQ(tev.Wait(120000), 0) << tev.Log();
  std::string log = tev.Log();
  EXPECT_NE(log.find("DL[##OK##]"), std::string::npos) << log;
  EXPECT_NE(log.find("UL[##OK##]"), std::string::npos) << log;
  EXPECT_TRUE(ReadAll(tev.workDir + "/Download/from host.bin") == down) << "the download differs";
  EXPECT_TRUE(ReadAll(host + "/up.bin") == up) << "the upload differs";
}
} // namespace
