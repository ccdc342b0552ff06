// A termination signal right after a burst: what the program had received but not yet shown
// still reaches the log file before it ends.
#include "netpeer.h"
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

TEST(Shutdown, ReceivedDataReachesTheLogOnATerminationSignal) {
  // Both flags are shared with the peer's thread: go holds the burst back until the script is
  // connected, sent holds the signal back until SendAll has returned.
  std::atomic<bool> go{false}, sent{false};
  std::string burst;
  // Counting from 100000 keeps every line at 41 bytes, so the burst is about 246000 bytes.
  for (int i = 0; i < 6000; i++) burst += "burst line " + std::to_string(100000 + i) + " of what the host sent\r\n";
  burst += "THE-END-MARK\r\n";
  NETPEER peer([&](int fd) {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SendAll(fd, burst);
    sent = true;
    ReadFor(fd, 15000); // the line stays up until the program ends
  });
  TevProcess tev;
  std::string log = tev.workDir + "/session.log";
  std::ofstream(tev.workDir + "/t.trx") << "/* log on, then connect */\ncall TevTimeout 30\n"
                                        << "call TevLogName '" << log << "'\ncall TevLogging 1\n"
                                        << "call TevDoString '^CONNECT=TELNET:127.0.0.1:" << peer.port << "'\n"
                                        << "call TevDelay 2\nsay 'READY'\n";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Telnet", "/RUN:t.trx"}));
  ASSERT_TRUE(tev.WaitFor("TERMINAL: READY")) << tev.Log();
  go = true;
  while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // SendAll returning only means the data has left the peer, so part of the burst may still be
  // unread or unshown when the signal arrives.
  tev.Signal(SIGTERM);
  auto t0 = std::chrono::steady_clock::now();
  // Waits up to 30 seconds, so an exit that takes between 15 and 30 still yields its code and
  // fails only the time check below.
  EXPECT_EQ(tev.Wait(30000), 0);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::ifstream f(log, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  // The first line and the end mark together show that neither end of the burst was lost.
  EXPECT_NE(text.find("burst line 100000 "), std::string::npos) << text.substr(0, 500);
  EXPECT_NE(text.find("THE-END-MARK"), std::string::npos) << text.size() << " bytes logged of " << burst.size();
  EXPECT_LT(took, 15.0);
}

} // namespace
