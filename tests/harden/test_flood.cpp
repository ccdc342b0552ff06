// A peer that sends without pause: the program's memory stays bounded (the device stops reading
// and the kernel slows the peer), and a keystroke still goes out during the flood.
#include "netpeer.h"
#include "tevproc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace {

// Resident size of a process in KiB, from /proc; 0 when it is gone.
long RssKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  return 0;
}

std::string PeerFile(const char* name) {
  std::ifstream f(std::string("/tmp/tev-peers/") + name);
  std::string s;
  std::getline(f, s);
  return s;
}

constexpr long long kFlood = 1LL << 30;   // bytes a peer sends
constexpr long kGrowthKiB = 128 * 1024;   // generous: the aim is 64 MB above idle
constexpr int kFloodSeconds = 120;        // a slow machine ends the flood early

// Samples the resident size every 100 ms while until() is false; the highest seen.
long PeakWhile(pid_t pid, const std::function<bool()>& until, int ms) {
  long peak = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!until() && std::chrono::steady_clock::now() < end) {
    peak = std::max(peak, RssKiB(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::max(peak, RssKiB(pid));
}

TEST(Flood, TelnetMemoryStaysBoundedAndAKeystrokeGoesOut) {
  std::atomic<bool> go{false}, done{false};
  std::atomic<long long> sent{0}, sentAtKey{-1};
  NETPEER peer([&](int fd) {
    std::thread reader([&] {
      std::string got;
      while (!done && got.find("PING42") == std::string::npos) {
        got += ReadFor(fd, 200);
        if (got.find("PING42") != std::string::npos) sentAtKey = sent.load();
      }
    });
    SendAll(fd, "login banner\r\n");
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string chunk;
    while (chunk.size() < 65536) chunk += "flood line of text that the peer sends without pausing at all 0123\r\n";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kFloodSeconds);
    while (sent < kFlood && std::chrono::steady_clock::now() < end) {
      ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    done = true;
    reader.join();
  });
  TevProcess tev;
  std::ofstream(tev.workDir + "/t.trx") << "/* a key in the flood */\ncall TevTimeout 60\n"
                                           "call TevWait 'flood line'\ncall TevSend 'PING42'\n";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:t.trx", "telnet://127.0.0.1:" + std::to_string(peer.port) + "/"}));
  ASSERT_TRUE(tev.WaitFor("Telnet: connected to")) << tev.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long idle = RssKiB(tev.Pid());
  go = true;
  long peak = PeakWhile(tev.Pid(), [&] { return done.load(); }, (kFloodSeconds + 30) * 1000);
  RecordProperty("flood_bytes", std::to_string(sent.load()));
  RecordProperty("rss_growth_kib", std::to_string(peak - idle));
  EXPECT_LT(peak - idle, kGrowthKiB) << "idle " << idle << " KiB, peak " << peak << " KiB after " << sent << " bytes";
  EXPECT_GE(sentAtKey.load(), 0) << "the keystroke did not reach the host during the flood";
  EXPECT_LT(sentAtKey.load(), sent.load()) << "the keystroke came only after the flood";
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(30000), 0);
}

// The real sshd runs a command that floods; the channel's window shuts while the program lags.
TEST(Flood, SecureShellMemoryStaysBounded) {
  std::string port = PeerFile("sshd.port"), user = PeerFile("tevtest.user");
  ASSERT_FALSE(port.empty()) << "no sshd peer (tests/peers/sshd.sh)";
  TevProcess tev;
  std::ofstream(tev.workDir + "/t.trx")
      << "/* flood */\ncall TevTimeout 30\ncall TevDial '" << user << "@127.0.0.1:" << port << "'\n"
         "call TevWait 'CONNECT'\ncall TevDelay 2\nsay 'IDLE'\n"
         "call TevDelay 1\ncall TevTimeout " << kFloodSeconds + 10 << "\n"
         "call TevSend 'yes flood-line-of-text-that-the-host-sends-without-pausing-0123456789 | head -c "
      << kFlood << "; echo END$((6*7))^M'\n"
         "if TevWait('END42') = 0 then say 'FLOODED'\n";
  std::string opts = "/DEV:Secure Shell@[9]127.0.0.1:" + port + "|user=" + user +
                     "|authfile=/tmp/tev-peers/tevtest_key|agent=0|newkey=accept";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", opts, "/RUN:t.trx"}));
  ASSERT_TRUE(tev.WaitFor("IDLE", 40000)) << tev.Log();
  long idle = RssKiB(tev.Pid());
  auto t0 = std::chrono::steady_clock::now();
  long peak = PeakWhile(tev.Pid(), [&] { return tev.Log().find("FLOODED") != std::string::npos; },
                        (kFloodSeconds + 20) * 1000);
  bool whole = tev.Log().find("FLOODED") != std::string::npos;
  RecordProperty("flood_whole", whole ? "1" : "0");
  RecordProperty("flood_seconds", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now() - t0).count()));
  RecordProperty("rss_growth_kib", std::to_string(peak - idle));
  EXPECT_LT(peak - idle, kGrowthKiB) << "idle " << idle << " KiB, peak " << peak << " KiB";
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(30000), 0);
}

} // namespace
