// The real program moves files through its transfer manager: a REXX script on the Local Shell
// runs the peer's sender and receiver (lrzsz, C-Kermit) on the host side and calls TevDownload
// and TevUpload; the files must arrive byte for byte both ways.
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#ifndef XFR_TESTDIR
#error "XFR_TESTDIR must name tests/xfr"
#endif

namespace {
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Case {
  const char* protocol;   // the script's name for it
  std::string hostSend;   // the host's sender; the file's name follows
  std::string hostRecv;   // the host's receiver (XModem: the name follows)
  bool named;             // the download is given a file name (XModem has none on the line)
  size_t down, up;        // sizes (XModem: whole blocks, the protocol pads the last)
};

void PrintTo(const Case& c, std::ostream* o) { *o << c.protocol; }

std::string Ksc(const char* f) { return std::string("kermit ") + XFR_TESTDIR + "/" + f + " -Y -B"; }

class XfrProgram : public ::testing::TestWithParam<Case> {};

TEST_P(XfrProgram, DownloadAndUploadThroughTheManager) {
  const Case& c = GetParam();
  TevProcess tev;
  std::mt19937 rnd(23);
  std::string down(c.down, '\0'), up(c.up, '\0');
  for (char& ch : down) ch = (char)rnd();
  for (char& ch : up) ch = (char)rnd();
  std::string host = tev.workDir + "/host";
  mkdir(host.c_str(), 0755);
  mkdir((tev.workDir + "/Download").c_str(), 0755);
  std::ofstream(host + "/from host.bin", std::ios::binary) << down;
  std::ofstream(tev.workDir + "/up.bin", std::ios::binary) << up;
  std::string recv = c.hostRecv;
  if (c.named) recv += " up.bin";
  std::ofstream(tev.workDir + "/t.trx") << "/* both ways */\n"
      "call TevSend 'cd \"" + host + "\" && " + c.hostSend + " \"from host.bin\"^M'\n"
      "say 'DL[' || TevDownload('" + c.protocol + "', '" + (c.named ? "from host.bin" : "") + "') || ']'\n"
      "call TevSend '" + recv + "^M'\n"
      "call TevDelay 1\n"
      "say 'UL[' || TevUpload('" + c.protocol + "', '" + tev.workDir + "/up.bin') || ']'\n"
      "call TevDelay 1\n"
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

// Nobody may be there to answer at logout or shutdown, and a transfer on a slow or silent line
// can take hours: a termination signal cancels it (the script with it) and the program ends.
TEST(XfrProgramSignal, TerminationSignalCancelsARunningTransfer) {
  TevProcess tev;
  mkdir((tev.workDir + "/Download").c_str(), 0755);
  // The host sends nothing: the receiver would ask again for a minute and more.
  std::ofstream(tev.workDir + "/t.trx") << "/* a silent sender */\n"
      "call TevSend 'sleep 120^M'\n"
      "say 'GO[1]'\n"
      "say 'DL[' || TevDownload('xmodem', 'silent.bin') || ']'\n"
      "'endtev 3'\n";
  tev.env.push_back({"SHELL", "/bin/sh"});
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Local Shell", "/RUN:t.trx"}));
  ASSERT_TRUE(tev.WaitFor("GO[1]", 20000)) << tev.Log();
  usleep(1500 * 1000); // the transfer window is up
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(15000), 0) << tev.Log();
  EXPECT_NE(tev.Log().find("termination signal: the running transfer is cancelled first"), std::string::npos) << tev.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Peers, XfrProgram,
    ::testing::Values(Case{"xmodem", "sx -k", "rx -c", true, 300032, 100352},
                      Case{"ymodem", "sb", "rb", false, 300000, 100000},
                      Case{"zmodem", "sz", "rz -y", false, 300000, 100000},
                      Case{"kermit", Ksc("kermit_send.ksc") + " =", Ksc("kermit_recv.ksc"), false, 300000, 100000}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.protocol); });
} // namespace
