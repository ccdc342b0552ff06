// Sequences from a hostile host that cost too much: column-mode switches in a loop, an endless
// terminal-type request.
#include "netpeer.h"
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// Starts tev on the Telnet device with a script that connects to port, says READY, then runs more.
bool StartOnTelnet(TevProcess& tev, int port, const std::string& more) {
  std::ofstream(tev.workDir + "/t.trx") << "/* host */\ncall TevTimeout 60\n"
                                        << "call TevDoString '^CONNECT=TELNET:127.0.0.1:" << port << "'\n"
                                        << "call TevDelay 2\nsay 'READY'\n" << more;
  return tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Telnet", "/RUN:t.trx"});
}

// Column-mode switches: the cell screen follows each, the window changes once a batch, and the
// last switch wins.
TEST(Sequences, ColumnModeSwitchesChangeTheWindowOncePerBatch) {
  std::atomic<bool> go{false};
  NETPEER peer([&](int fd) {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string s;
    for (int i = 0; i < 400; i++) s += "\x1b[?3h\x1b[?3l";
    s += "\x1b[?3hCOLUMNS-DONE\r\n";
    SendAll(fd, s);
    ReadFor(fd, 30000);
  });
  TevProcess tev;
  ASSERT_TRUE(StartOnTelnet(tev, peer.port, "if TevWait('COLUMNS-DONE') = 0 then say 'SEEN' TevGetOption('WinWidth')\n"));
  ASSERT_TRUE(tev.WaitFor("TERMINAL: READY")) << tev.Log();
  size_t from = tev.Log().size();
  go = true;
  EXPECT_TRUE(tev.WaitFor("TERMINAL: SEEN", 60000)) << tev.Log().substr(from, 3000);
  std::string log = tev.Log().substr(from);
  EXPECT_LE(Count(log, "TrackChanges In"), 10) << "window changes for 801 switches";
  EXPECT_LE(Count(log, "DoSizing In"), 10) << "window changes for 801 switches";
  EXPECT_NE(log.find("TERMINAL: SEEN WinWidth=132"), std::string::npos) << log.substr(0, 3000);
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(30000), 0);
}

} // namespace
