// A peer that sends without pause: the program's memory stays bounded (the device stops reading
// and the kernel slows the peer), and a keystroke still goes out during the flood.
#include "netpeer.h"
#include "tevprocess.h"
#include "harden.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace {

constexpr long long kFlood = 1LL << 30;    // bytes a peer sends at most
constexpr int kFloodSeconds = 60;          // ... and for at most this long
constexpr long kGrowthKiB = 64 * 1024;     // growth allowed above the idle size
constexpr long long kFlowed = 96LL << 20;  // at least this much must come through meanwhile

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

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(Flood, TelnetMemoryStaysBoundedAndAKeystrokeGoesOut) {
  std::atomic<bool> go{false}, done{false};
  std::atomic<long long> sent{0};
  std::atomic<double> keyAt{-1};
  auto t0 = std::chrono::steady_clock::now();
  NETPEER peer([&](int fd) {
    std::thread reader([&] {
      std::string got;
      while (!done) {
        got += ReadFor(fd, 100);
        if (got.find("PING42") != std::string::npos) {
          keyAt = Since(t0);
          break;
        }
      }
    });
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t0 = std::chrono::steady_clock::now();
    std::string chunk;
    while (chunk.size() < 65536) chunk += "flood line of text that the peer sends without pausing at all 0123\r\n";
    while (sent < kFlood && Since(t0) < kFloodSeconds) {
      ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    done = true;
    reader.join();
  });
  TevProcess tev;
  // The key goes out five seconds into the flood.
  std::ofstream(tev.workDir + "/t.trx") << "/* a key in the flood */\ncall TevTimeout 30\n"
                                           "call TevDoString '^CONNECT=TELNET:127.0.0.1:" << peer.port << "'\n"
                                           "call TevDelay 2\nsay 'IDLE'\ncall TevDelay 5\ncall TevSend 'PING42'\n";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/DEV:Telnet", "/RUN:t.trx"}));
  ASSERT_TRUE(tev.WaitFor("TERMINAL: IDLE")) << tev.Log();
  long idle = RssKiB(tev.Pid());
  go = true;
  long peak = PeakWhile(tev.Pid(), [&] { return done.load(); }, (kFloodSeconds + 30) * 1000);
  RecordProperty("flood_bytes", std::to_string(sent.load()));
  RecordProperty("rss_growth_kib", std::to_string(peak - idle));
  EXPECT_LT(peak - idle, kGrowthKiB) << "idle " << idle << " KiB, peak " << peak << " KiB after " << sent << " bytes";
  EXPECT_GE(sent.load(), kFlowed) << "too little came through to tell";
  EXPECT_GE(keyAt.load(), 4.0) << "the keystroke did not reach the host during the flood";
  EXPECT_LT(keyAt.load(), 10.0) << "the keystroke waited behind the flood";
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(30000), 0);
}

// The real sshd runs a command that floods; the channel's window shuts while the program lags.
// dd reports how far the flood got in a file the test user may write.
TEST(Flood, SecureShellMemoryStaysBounded) {
  std::string port = PeerFile("sshd.port"), user = PeerFile("tevtest.user");
  ASSERT_FALSE(port.empty()) << "no sshd peer (tests/peers/sshd.sh)";
  TevProcess tev;
  char tmpl[] = "/tmp/tevfloodXXXXXX";
  std::string drop = mkdtemp(tmpl);
  chmod(drop.c_str(), 0777);
  std::string progress = drop + "/progress";
  std::ofstream(tev.workDir + "/t.trx")
      << "/* flood */\ncall TevTimeout 30\ncall TevDial 'SSH:" << user << "@127.0.0.1:" << port << "'\n"
      << "call TevDelay 2\nsay 'IDLE'\ncall TevDelay 1\n"
         "call TevSend 'yes flood-line-of-text-that-the-host-sends-without-pausing-0123456789 | head -c "
      << kFlood << " | dd bs=64k status=progress 2>" << progress << "^M'\n";
  std::string opts = "/DEV:Secure Shell@[9]127.0.0.1:" + port + "|user=" + user +
                     "|authfile=/tmp/tev-peers/tevtest_key|agent=0|newkey=accept";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", opts, "/RUN:t.trx"}));
  ASSERT_TRUE(tev.WaitFor("TERMINAL: IDLE", 40000)) << tev.Log();
  long idle = RssKiB(tev.Pid());
  long peak = PeakWhile(tev.Pid(), [] { return false; }, kFloodSeconds * 1000);
  // "\r123456 bytes (...) copied, ..." each second: the last number is how far it got.
  std::ifstream f(progress);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t cr = text.find_last_of('\r', text.find_last_of("0123456789") == std::string::npos ? 0 : text.size());
  long long flowed = atoll(text.c_str() + (cr == std::string::npos ? 0 : cr + 1));
  RecordProperty("flood_bytes", std::to_string(flowed));
  RecordProperty("rss_growth_kib", std::to_string(peak - idle));
  EXPECT_LT(peak - idle, kGrowthKiB) << "idle " << idle << " KiB, peak " << peak << " KiB";
  EXPECT_GE(flowed, kFlowed) << "too little came through to tell: " << text;
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(30000), 0);
  if (system(("rm -rf '" + drop + "'").c_str())) {
  }
}

} // namespace
