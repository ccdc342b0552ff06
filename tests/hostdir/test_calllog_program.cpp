// The real program: a connection through the File device, whose carrier lasts while its input
// plays, leaves its carrier-detect and carrier-lost lines in the calling log.
#include <gtest/gtest.h>

#include "tevprocess.h"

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

std::string PeerFile(const char* name) {
  std::ifstream f(std::string("/tmp/tev-peers/") + name);
  std::string s;
  std::getline(f, s);
  return s;
}

// An entry called into the Telnet peer, logged in and left by "exit": the far side's hang-up
// is logged with the entry's name, number and the call's cost, and counted in the entry.
TEST(CallLogProgram, CallOfAnEntryIsLoggedPricedAndCounted) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"), pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  TevProcess tev;
  mkdir((tev.workDir + "/Log").c_str(), 0755);
  mkdir((tev.workDir + "/Options").c_str(), 0755);
  std::ofstream(tev.workDir + "/Options/TEVHOSTS.INI")
      << "TEV 4.15 // PHONEBOOK\n\n\n[ENTRY]\nname=\"BBS Line1\"\ndeviceid=3\nnumber=\"127.0.0.1:" << port
      << "\"\nzone=1\n[ENDENTRY]\n";
  // Class B: one unit of 1.00 for every started minute, at any time of any day.
  std::ofstream(tev.workDir + "/Options/STANDARD.FEE")
      << "TEV4.15 // PHONEFEE\nTIME1=7|00:00:00-23:59:59\nFEE1=|Net |100/60@T1 | | | | | |\nDISABLED=0\n*\n%\n";
  std::ofstream(tev.workDir + "/t.trx") << "/* call, login and leave */\ncall TevTimeout 20\n"
                                           "call TevDoString '^CALL=BBS Line1'\n"
                                           "call TevWait 'login: '\n"
                                           "call TevReply 'Password: ', '" << pass << "^M'\n"
                                           "call TevSend '" << user << "^M'\n"
                                           "call TevWaitMux '$ |# |> '\n"
                                           "call TevSend 'sleep 2; exit^M'\n";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:t.trx"}));
  std::string log;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < end) {
    log = ReadText(tev.workDir + "/Log/Calls.log");
    if (log.find("C-: ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0);
  EXPECT_NE(log.find("  C+: BBS Line1\n"), std::string::npos) << log << tev.Log().substr(0, 3000);
  EXPECT_NE(log.find("  C#: 127.0.0.1:" + port + "\n"), std::string::npos) << log;
  size_t lost = log.find("  C-: 00:00:");
  ASSERT_NE(lost, std::string::npos) << log << tev.Log().substr(tev.Log().size() > 6000 ? tev.Log().size() - 6000 : 0);
  EXPECT_EQ(log.substr(lost + 14, 8), "   1.00\n") << log;
  std::string hosts = ReadText(tev.workDir + "/Options/TEVHOSTS.INI");
  EXPECT_NE(hosts.find("calls=1\n"), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("totalmoney=100\n"), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("monthmoney=100\n"), std::string::npos) << hosts;
}
} // namespace
