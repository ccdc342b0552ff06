// The modem protocols against lrzsz, both ways, over the simulated line: the file sizes that
// matter (empty, one byte, around a block, every byte value, 5 MB), names with blanks,
// batches, the options each side can ask for, resume after a cut, skip, cancel, refused
// remote commands, the start sequences, and seeded fault runs that must end with the same
// file or a reported failure.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <vector>

#include "tev/sshost.h"
#include "tev/subsys_xfr.h"
#include "xfr_run.h"

namespace {
using std::string;

struct Dir : ::testing::Test {
  string dir, src, dst, log;
  void SetUp() override {
    dir = xr_TempDir();
    src = dir + "/src/", dst = dir + "/dst/", log = dir + "/p.log";
    mkdir(src.c_str(), 0700);
    mkdir(dst.c_str(), 0700);
  }
  void TearDown() override {
    if (!HasFailure()) xr_Remove(dir);
    else fprintf(stderr, "kept %s\n", dir.c_str());
  }
  string file(const string& name, const string& data) {
    xr_Write(src + name, data);
    return src + name;
  }
  string plog() { return xr_Read(log); }
};

// How a protocol's real peer is started.
struct Peer {
  int id;
  string send;    // + files
  string receive; // run in the target directory
  bool padded;    // XModem: the receiver keeps the last block's padding
  bool pty;       // the peer wants a terminal as its line
};
const Peer kX{0, "sx -k -q", "rx -c -q", true, false};
const Peer kY{1, "sb -q", "rb -q -y", false, false};
const Peer kZ{2, "sz -q", "rz -q -y", false, false};
string ksc(const char* name) { return xr_Quote(string(XFR_TESTDIR) + "/" + name); }
const Peer kK{4, "kermit " + ksc("kermit_send.ksc") + " -Y -B =", "kermit " + ksc("kermit_recv.ksc") + " -Y -B", false, true};

string files(const std::vector<string>& v) {
  string s;
  for (auto& f : v) s += " " + xr_Quote(f);
  return s;
}

// XModem files arrive padded to whole 128-byte blocks with ^Z.
string padded(const string& d) {
  string p = d;
  while (p.size() % 128) p += '\x1a';
  return p;
}

// The received file equals the sent one; for XModem, after its padding of ^Z up to a whole
// block (128 or 1024 bytes).
bool sameFile(const Peer& p, const string& got, const string& data) {
  if (!p.padded) return got == data;
  if (got.size() < data.size() || got.size() - data.size() >= 1024 || got.size() % 128) return false;
  if (got.compare(0, data.size(), data) != 0) return false;
  return got.find_first_not_of('\x1a', data.size()) == string::npos;
}

string allBytes() {
  string s;
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 256; i++) s += char(i);
  return s;
}

struct Size {
  size_t n;
  bool every;
};
const Size kSizes[] = {{0, false}, {1, false}, {1023, false}, {1024, false}, {1025, false}, {1024, true}, {5 << 20, false}};

// One file each way with a protocol's peer, for every size; names with blanks.
void bothWays(Dir& t, const Peer& p) {
  for (const Size& s : kSizes) {
    for (int up = 0; up < 2; up++) {
      SCOPED_TRACE(testing::Message() << "size " << s.n << (s.every ? " (every byte)" : "") << (up ? " upload" : " download"));
      string data = s.every ? allBytes() : xr_Data(s.n, unsigned(s.n) + 7);
      string name = "name with blanks " + std::to_string(s.n) + ".bin";
      string path = t.file(name, data);
      string out = t.dst + name;
      unlink(out.c_str());
      XferRun r;
      if (up) {
        string recv = "cd " + xr_Quote(t.dst) + " && " + p.receive + (p.id == 0 ? " " + xr_Quote(name) : "");
        r = xr_Run("-d 0", xr_Ours("-p " + xr_Quote(t.log) + " send " + std::to_string(p.id) + files({path})), recv, p.pty);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.senderExit, 0);
        EXPECT_EQ(r.receiverExit, 0);
      } else {
        string target = p.id == 0 ? out : t.dst;
        r = xr_Run("-d 0", string("cd ") + xr_Quote(t.src) + " && " + p.send + " " + xr_Quote(name),
                   xr_Ours("-p " + xr_Quote(t.log) + " recv " + std::to_string(p.id) + " " + xr_Quote(target)), p.pty);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.receiverExit, 0);
        string l = t.plog();
        EXPECT_NE(l.find("after down " + target.substr(0, target.size()) + (p.id == 0 ? "" : name)), string::npos) << l;
        EXPECT_NE(l.find("win 12 " + std::to_string(p.padded ? padded(data).size() : data.size())), string::npos) << l;
        EXPECT_NE(l.find("result 0"), string::npos);
      }
      ASSERT_TRUE(xr_Exists(out));
      string got = xr_Read(out);
      EXPECT_EQ(got.size(), p.padded ? padded(data).size() : data.size());
      EXPECT_TRUE(got == (p.padded ? padded(data) : data));
    }
  }
}
} // namespace

TEST_F(Dir, XModemBothWaysWithLrzsz) { bothWays(*this, kX); }
TEST_F(Dir, YModemBothWaysWithLrzsz) { bothWays(*this, kY); }
TEST_F(Dir, ZModemBothWaysWithLrzsz) { bothWays(*this, kZ); }
TEST_F(Dir, KermitBothWaysWithCKermit) { bothWays(*this, kK); }

// XModem with the plain checksum and 128-byte blocks, both ways; YModem-g from sb.
TEST_F(Dir, XModemChecksumAndYModemG) {
  string data = xr_Data(20000, 3);
  string path = file("c.bin", data);
  XferRun r = xr_Run("-d 0", "sx -q " + xr_Quote(path), xr_Ours("-o '[0]SUM' recv 0 " + xr_Quote(dst + "c.bin")));
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_TRUE(xr_Read(dst + "c.bin") == padded(data));
  r = xr_Run("-d 0", xr_Ours("-o '[0]' send 0 " + xr_Quote(path)), "cd " + xr_Quote(dst) + " && rx -q d.bin");
  EXPECT_EQ(r.senderExit, 0);
  EXPECT_TRUE(xr_Read(dst + "d.bin") == padded(data));
  string big = file("g.bin", xr_Data(300000, 4));
  r = xr_Run("-d 0", "sb -q " + xr_Quote(big) + " " + xr_Quote(path),
             xr_Ours("-o '[1]G' -p " + xr_Quote(log) + " recv 1 " + xr_Quote(dst)));
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_TRUE(xr_Read(dst + "g.bin") == xr_Read(big));
  EXPECT_TRUE(xr_Read(dst + "c.bin") == data); // YModem knows the size: no padding
  // Streaming: no acknowledgement per block went back.
  EXPECT_LT(r.r2s, 40);
}

// Ten files in one batch, both ways, for the batch protocols.
TEST_F(Dir, BatchOfTenFiles) {
  std::vector<string> names;
  for (int i = 0; i < 10; i++)
    names.push_back(file("batch file " + std::to_string(i) + ".dat", xr_Data(size_t(i) * 9973 + (i == 3 ? 0 : 17), unsigned(i))));
  for (const Peer* p : {&kY, &kZ, &kK}) {
    for (int up = 0; up < 2; up++) {
      SCOPED_TRACE(testing::Message() << "protocol " << p->id << (up ? " upload" : " download"));
      string cmd = "rm -f " + xr_Quote(dst) + "*";
      ASSERT_EQ(system(cmd.c_str()), 0);
      XferRun r;
      if (up)
        r = xr_Run("-d 0", xr_Ours("-p " + xr_Quote(log) + " send " + std::to_string(p->id) + files(names)),
                   "cd " + xr_Quote(dst) + " && " + p->receive, p->pty);
      else if (p->id == 4) // C-Kermit sends a batch by wildcard
        r = xr_Run("-d 0", "cd " + xr_Quote(src) + " && " + p->send + " " + xr_Quote("batch*"),
                   xr_Ours("-p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
      else
        r = xr_Run("-d 0", string(p->send) + files(names), xr_Ours("-p " + xr_Quote(log) + " recv " + std::to_string(p->id) + " " + xr_Quote(dst)));
      EXPECT_EQ(r.senderExit, 0);
      EXPECT_EQ(r.receiverExit, 0);
      for (auto& n : names) {
        string base = n.substr(n.rfind('/') + 1);
        EXPECT_TRUE(xr_Read(dst + base) == xr_Read(n)) << base;
      }
      string l = plog();
      EXPECT_NE(l.find(up ? "win 9 " : "win 13"), string::npos); // the batch total for uploads
    }
  }
}

// The ZModem options of either side against lrzsz's: CRC-16, escaping of all control
// characters, a window of acknowledgements, 8K subpackets, a receiver with a small buffer.
TEST_F(Dir, ZModemOptionsWithLrzsz) {
  string data = xr_Data(400000, 11);
  string path = file("o.bin", data);
  struct {
    const char* ours;
    const char* peer;
    bool up;
  } cases[] = {
      {"[2]C16", "rz -q -y", true},          {"[2]ESC", "rz -q -y", true},
      {"[2]W=8192", "rz -q -y", true},       {"[2]B=8192 W=32768", "rz -q -y", true},
      {"[2]", "rz -q -y -e", true},          {"[2]C16", "sz -q -o", false},
      {"[2]ESC", "sz -q", false},            {"[2]", "sz -q -e", false},
      {"[2]RB=4096", "sz -q", false},        {"[2]", "sz -q -w 4096", false},
      {"[2]", "sz -q -8", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ours << " / " << c.peer);
    unlink((dst + "o.bin").c_str());
    XferRun r;
    if (c.up)
      r = xr_Run("-d 0", xr_Ours("-o " + xr_Quote(c.ours) + " send 2 " + xr_Quote(path)), "cd " + xr_Quote(dst) + " && " + c.peer);
    else
      r = xr_Run("-d 0", string(c.peer) + " " + xr_Quote(path), xr_Ours("-o " + xr_Quote(c.ours) + " recv 2 " + xr_Quote(dst)));
    EXPECT_EQ(r.senderExit, 0);
    EXPECT_EQ(r.receiverExit, 0);
    EXPECT_TRUE(xr_Read(dst + "o.bin") == data);
  }
}

// A transfer cut at a seeded random point (by the user's Cancel, or the line going away)
// leaves the partial file; crash recovery then completes it to the original.
TEST_F(Dir, ZModemResumeAfterCut) {
  string data = xr_Data(600000, 21);
  string path = file("r.bin", data);
  std::mt19937 g(5);
  // Download cancelled by the user, resumed from sz.
  long long cut = 50000 + g() % 400000;
  XferRun r = xr_Run("-d 0 -r 400000", "sz -q " + xr_Quote(path), xr_Ours("-c " + std::to_string(cut) + " -p " + xr_Quote(log) + " recv 2 " + xr_Quote(dst)));
  EXPECT_NE(r.receiverExit, 0);
  EXPECT_NE(plog().find("Transfer cancelled"), string::npos);
  string part = xr_Read(dst + "r.bin");
  ASSERT_GE((long long)part.size(), cut / 2);
  ASSERT_LT(part.size(), data.size());
  EXPECT_TRUE(data.compare(0, part.size(), part) == 0);
  r = xr_Run("-d 0", "sz -q " + xr_Quote(path), xr_Ours("-e resume -p " + xr_Quote(log) + " recv 2 " + xr_Quote(dst)));
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_NE(plog().find("Resuming at " + std::to_string(part.size())), string::npos) << plog();
  EXPECT_TRUE(xr_Read(dst + "r.bin") == data);
  // Less than the whole file crossed the line the second time.
  EXPECT_LT(r.s2r, (long long)(data.size() - part.size()) * 11 / 10);

  // Upload to rz with crash recovery, after the line was cut.
  unlink((dst + "r.bin").c_str());
  r = xr_Run("-d 0 -r 100000 -t 2", xr_Ours("send 2 " + xr_Quote(path)), "cd " + xr_Quote(dst) + " && rz -q -y");
  part = xr_Read(dst + "r.bin");
  ASSERT_LT(part.size(), data.size());
  EXPECT_TRUE(data.compare(0, part.size(), part) == 0);
  r = xr_Run("-d 0", xr_Ours("-o '[2]R' send 2 " + xr_Quote(path)), "cd " + xr_Quote(dst) + " && rz -q -r");
  EXPECT_EQ(r.senderExit, 0);
  EXPECT_TRUE(xr_Read(dst + "r.bin") == data);

  // Our own two sides: the sender asks for recovery, the receiver continues.
  cut = 50000 + g() % 400000;
  xr_Write(dst + "r.bin", data.substr(0, size_t(cut)));
  r = xr_Run("-d 0", xr_Ours("-o '[2]R' send 2 " + xr_Quote(path)), xr_Ours("-p " + xr_Quote(log) + " recv 2 " + xr_Quote(dst)));
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_NE(plog().find("Resuming at " + std::to_string(cut)), string::npos);
  EXPECT_TRUE(xr_Read(dst + "r.bin") == data);
}

// Skip of an existing file, a cancelled upload, and a remote command the receiver refuses.
TEST_F(Dir, ZModemSkipCancelAndRemoteCommand) {
  string a = file("a.bin", xr_Data(70000, 1)), b = file("b.bin", xr_Data(90000, 2));
  xr_Write(dst + "a.bin", "old contents");
  XferRun r = xr_Run("-d 0", "sz -q " + xr_Quote(a) + " " + xr_Quote(b), xr_Ours("-e skip -p " + xr_Quote(log) + " recv 2 " + xr_Quote(dst)));
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_EQ(xr_Read(dst + "a.bin"), "old contents");
  EXPECT_TRUE(xr_Read(dst + "b.bin") == xr_Read(b));
  EXPECT_LT(r.s2r, 120000); // a.bin did not cross the line

  r = xr_Run("-d 0 -r 100000", xr_Ours("-c 30000 -p " + xr_Quote(log) + " send 2 " + xr_Quote(b)), "cd " + xr_Quote(dst) + " && rz -q -y");
  EXPECT_NE(r.senderExit, 0);
  EXPECT_NE(plog().find("Transfer cancelled"), string::npos);
  EXPECT_NE(r.receiverExit, 0); // the peer saw the cancel

  string mark = dir + "/MARK";
  r = xr_Run("-d 0", "sz -q -c " + xr_Quote("touch " + mark), xr_Ours("-p " + xr_Quote(log) + " recv 2 " + xr_Quote(dst)));
  EXPECT_FALSE(xr_Exists(mark));
  EXPECT_NE(plog().find("Remote command refused"), string::npos);
}

// The start sequences the manager watches for are what sz and rz really send first.
TEST(XfrStart, SequencesMatchLrzsz) {
  void* h = dlopen(TEV_HOME "/xfrmdm.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(h) << dlerror();
  auto intro = (XFR_INTROFN)dlsym(h, "xfr_Intro");
  auto init = (XFR_INITIALIZEFN)dlsym(h, "xfr_Initialize");
  ASSERT_TRUE(intro && init);
  char names[SS_NAMESBUF] = {};
  int ids[SS_MAXPERMODULE];
  ASSERT_EQ(intro(SS_INTERFACE_VERSION, names, ids), 3);
  EXPECT_STREQ(names, "XModem");
  EXPECT_STREQ(names + 7, "YModem");
  EXPECT_STREQ(names + 14, "ZModem");
  EXPECT_EQ(ids[2], 2);
  int bad[SS_MAXPERMODULE] = {};
  intro(1000, names, bad);
  EXPECT_EQ(bad[0], -1);
  static SSHOST host{};
  SSHOST* hp = &host;
  SUBSYS_XFR* z = init(&hp, 2);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->xfr_DownloadProps() & (2 | 8), 2u | 8u);
  EXPECT_EQ(z->xfr_UploadProps() & (2 | 4), 2u | 4u);
  char down[XFR_STARTSEQ_MAX], up[XFR_STARTSEQ_MAX];
  int nd = z->xfr_DownloadStartSeq(down, sizeof down), nu = z->xfr_UploadStartSeq(up, sizeof up);
  ASSERT_GT(nd, 3);
  ASSERT_GT(nu, 3);
  // What a host's sz and rz write first, read from a socket.
  for (int k = 0; k < 2; k++) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(sv[1], 0), dup2(sv[1], 1), close(sv[0]);
      if (k == 0) execlp("sz", "sz", "-q", "/etc/hostname", (char*)nullptr);
      else execlp("rz", "rz", "-q", (char*)nullptr);
      _exit(127);
    }
    close(sv[1]);
    string got;
    struct pollfd p = {sv[0], POLLIN, 0};
    while (got.size() < 64 && poll(&p, 1, 1500) > 0) {
      char b[256];
      ssize_t n = read(sv[0], b, sizeof b);
      if (n <= 0) break;
      got.append(b, size_t(n));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(sv[0]);
    string seq = k == 0 ? string(down, size_t(nd)) : string(up, size_t(nu));
    EXPECT_NE(got.find(seq), string::npos) << (k == 0 ? "sz" : "rz");
    // The other direction's sequence is not in it: an upload never starts on sz.
    EXPECT_EQ(got.find(k == 0 ? string(up, size_t(nu)) : string(down, size_t(nd))), string::npos);
  }
  SUBSYS_XFR* x = init(&hp, 0);
  EXPECT_EQ(x->xfr_DownloadStartSeq(down, sizeof down), 0);
  delete x;
  delete z;
}

namespace {
// Seeded fault runs: bit errors, lost and doubled bytes and one stall, both directions of one
// protocol, with its real peer and with our own other side. Every run ends with the same file,
// or with a failure that was reported; never with a different file reported as good.
// ours: our options. recovers: most runs must still end with the file (not so for streaming,
// where an error ends the transfer).
void faultRuns(Dir& t, const Peer& p, int runs, size_t size, const string& ours = "", bool recovers = true) {
  string data = xr_Data(size, 99);
  string path = t.file("f.bin", data);
  int good = 0, failed = 0;
  const char* first = getenv("TEV_XFR_FAULT_FIRST"); // a share of a soak split over several processes
  int from = first ? atoi(first) : 0;
  for (int i = from; i < from + runs; i++) {
    std::mt19937 g(unsigned(1000 + i));
    string relay = "-d 0 -z " + std::to_string(i) + " -F 200 -e " + std::to_string(8000 + g() % 20000) + " -x " +
                   std::to_string(15000 + g() % 30000) + " -u " + std::to_string(15000 + g() % 30000) + " -s " +
                   std::to_string(g() % size) + ":" + std::to_string(500 + g() % 2500);
    int kind = i % 3; // 0: our upload to the peer, 1: the peer's to our download, 2: ours both
    string out = t.dst + "f.bin";
    unlink(out.c_str());
    string opt = ours.empty() ? "" : "-o " + xr_Quote(ours) + " ";
    string oursSend = xr_Ours(opt + "send " + std::to_string(p.id) + " " + xr_Quote(path));
    string oursRecv = xr_Ours(opt + "recv " + std::to_string(p.id) + " " + xr_Quote(p.id == 0 ? out : t.dst));
    XferRun r;
    if (kind == 0) r = xr_Run(relay, oursSend, "cd " + xr_Quote(t.dst) + " && " + p.receive + (p.id == 0 ? " f.bin" : ""), p.pty);
    else if (kind == 1) r = xr_Run(relay, string("cd ") + xr_Quote(t.src) + " && " + p.send + " f.bin", oursRecv, p.pty);
    else r = xr_Run(relay, oursSend, oursRecv);
    ASSERT_TRUE(r.ran) << relay;
    bool same = xr_Exists(out) && sameFile(p, xr_Read(out), data);
    // Who says it worked: our receiver, or for an upload our sender with the peer agreeing.
    bool claimed = kind == 0 ? (r.senderExit == 0 && r.receiverExit == 0) : r.receiverExit == 0;
    if (kind == 2 && r.senderExit == 0 && r.receiverExit != 0) claimed = false;
    EXPECT_TRUE(!claimed || same) << "run " << i << " kind " << kind << " relay " << relay << ": a different file reported as good";
    (same && claimed ? good : failed)++;
    if (getenv("TEV_XFR_FAULT_RUNS")) { // the soak: a line per run, so that a cut-short soak still counts
      printf("run %d kind %d: %s\n", i, kind, same && claimed ? "good" : !claimed ? "reported failure" : "DIFFERENT FILE");
      fflush(stdout);
    }
  }
  printf("fault runs of protocol %d: %d good, %d reported failures\n", p.id, good, failed);
  if (recovers) {
    EXPECT_GT(good, runs / 2); // recovery works, not only detection
  }
}

int runsFromEnv(int def) {
  const char* e = getenv("TEV_XFR_FAULT_RUNS");
  return e && atoi(e) > 0 ? atoi(e) : def;
}
} // namespace

TEST_F(Dir, XModemFaultRuns) { faultRuns(*this, kX, runsFromEnv(9), 12000); }
TEST_F(Dir, YModemFaultRuns) { faultRuns(*this, kY, runsFromEnv(9), 30000); }
TEST_F(Dir, ZModemFaultRuns) { faultRuns(*this, kZ, runsFromEnv(12), 100000); }
TEST_F(Dir, KermitFaultRuns) { faultRuns(*this, kK, runsFromEnv(9), 40000); }
// Streaming offered (C-Kermit takes it on its terminal line): it cannot resend, so a run with
// an error in the data must end as a reported failure, never with a different file.
TEST_F(Dir, KermitStreamingFaultRuns) { faultRuns(*this, kK, runsFromEnv(9), 40000, "[4]L=4096 W=16 STREAM", false); }

// Kermit's options against C-Kermit: long packets and windows of either size, minimal
// prefixing, the plain checks, and 8th-bit prefixing with even parity on a 7-bit line.
TEST_F(Dir, KermitOptionsWithCKermit) {
  string data = xr_Data(200000, 12);
  string path = file("k.bin", data);
  struct {
    const char* ours;
    const char* peer; // send or receive command file
    bool up;
  } cases[] = {
      {"[4]L=9024 W=30 MIN", "kermit_recv.ksc", true}, {"[4]L=0 W=1", "kermit_recv.ksc", true},
      {"[4]C=1", "kermit_recv.ksc", true},              {"[4]7BIT", "kermit_recv7.ksc", true},
      {"[4]L=9024 W=30", "kermit_send.ksc", false},     {"[4]L=0 W=1 C=2", "kermit_send.ksc", false},
      {"[4]7BIT", "kermit_send7.ksc", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ours << " / " << c.peer);
    unlink((dst + "k.bin").c_str());
    XferRun r;
    if (c.up)
      r = xr_Run("-d 0", xr_Ours("-o " + xr_Quote(c.ours) + " send 4 " + xr_Quote(path)),
                 "cd " + xr_Quote(dst) + " && kermit " + ksc(c.peer) + " -Y -B", true);
    else
      r = xr_Run("-d 0", "kermit " + ksc(c.peer) + " -Y -B = " + xr_Quote(path),
                 xr_Ours("-o " + xr_Quote(c.ours) + " -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
    EXPECT_EQ(r.senderExit, 0);
    EXPECT_EQ(r.receiverExit, 0);
    EXPECT_TRUE(xr_Read(dst + "k.bin") == data);
  }
  // Minimal prefixing costs less of the line than the safe default.
  XferRun safe = xr_Run("-d 0", xr_Ours("send 4 " + xr_Quote(path)), xr_Ours("recv 4 " + xr_Quote(dst)));
  XferRun lean = xr_Run("-d 0", xr_Ours("-o '[4]MIN' send 4 " + xr_Quote(path)), xr_Ours("recv 4 " + xr_Quote(dst)));
  EXPECT_LT(lean.s2r, safe.s2r * 9 / 10);
  EXPECT_LT(lean.s2r, (long long)data.size() * 11 / 10);
}

// Streaming with C-Kermit: taken both ways when both offer it (the reverse channel stays
// nearly silent), windows when C-Kermit refuses it or we do not offer it; a bit error in
// the data ends a streamed transfer as a reported failure on both sides, the file short.
TEST_F(Dir, KermitStreamingWithCKermit) {
  string data = xr_Data(1 << 20, 21);
  string path = file("s.bin", data);
  const string stream = "[4]L=9024 W=30 STREAM";
  struct {
    string ours;
    const char* peer;
    bool up, streams;
  } cases[] = {
      {stream, "kermit_recv.ksc", true, true},
      {stream, "kermit_send.ksc", false, true},
      {stream, "kermit_recv_nostream.ksc", true, false},
      {stream, "kermit_send_nostream.ksc", false, false},
      {"[4]L=9024 W=30", "kermit_recv.ksc", true, false},
  };
  auto run = [&](const string& ours, const char* peer, bool up, const string& relay) {
    unlink((dst + "s.bin").c_str());
    if (up)
      return xr_Run(relay, xr_Ours("-o " + xr_Quote(ours) + " -p " + xr_Quote(log) + " send 4 " + xr_Quote(path)),
                    "cd " + xr_Quote(dst) + " && kermit " + ksc(peer) + " -Y -B", true);
    return xr_Run(relay, "kermit " + ksc(peer) + " -Y -B = " + xr_Quote(path),
                  xr_Ours("-o " + xr_Quote(ours) + " -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ours << " / " << c.peer);
    XferRun r = run(c.ours, c.peer, c.up, "-d 0");
    EXPECT_EQ(r.senderExit, 0);
    EXPECT_EQ(r.receiverExit, 0);
    EXPECT_TRUE(xr_Read(dst + "s.bin") == data);
    string l = plog();
    EXPECT_EQ(l.find("note Streaming") != string::npos, c.streams) << l;
    // Acknowledgements of ~115 data packets, or only those of the init, name, attributes, end.
    if (c.streams) EXPECT_LT(r.r2s, 400);
    else EXPECT_GT(r.r2s, 800);
  }
  { // our two sides stream to each other
    unlink((dst + "s.bin").c_str());
    XferRun r = xr_Run("-d 0", xr_Ours("-o " + xr_Quote(stream) + " send 4 " + xr_Quote(path)),
                       xr_Ours("-o " + xr_Quote(stream) + " recv 4 " + xr_Quote(dst)));
    EXPECT_EQ(r.senderExit, 0);
    EXPECT_EQ(r.receiverExit, 0);
    EXPECT_TRUE(xr_Read(dst + "s.bin") == data);
    EXPECT_LT(r.r2s, 400);
  }
  for (int up = 0; up < 2; up++) {
    SCOPED_TRACE(up ? "upload, bit errors" : "download, bit errors");
    XferRun r = run(stream, up ? "kermit_recv.ksc" : "kermit_send.ksc", up, "-d 0 -z 3 -F 2000 -e 20000");
    EXPECT_NE(up ? r.senderExit : r.receiverExit, 0);
    EXPECT_NE(up ? r.receiverExit : r.senderExit, 0); // C-Kermit knows it failed too
    EXPECT_LT(xr_Read(dst + "s.bin").size(), data.size());
    // Ours names the streaming error, or gives C-Kermit's word for it.
    EXPECT_NE(plog().find(up ? "error Cancelled by the other side: Transmission error" : "error Data: packet"), string::npos)
        << plog();
  }
}

// Recovery of a partial file both ways with C-Kermit (its RESEND; our R), an attribute that
// names the size and date, refusal of an existing file, and a cancelled download.
TEST_F(Dir, KermitResumeAttributesAndCancel) {
  string data = xr_Data(400000, 31);
  string path = file("r.bin", data);
  std::mt19937 g(9);
  size_t cut = 20000 + g() % 300000;
  xr_Write(dst + "r.bin", data.substr(0, cut));
  XferRun r = xr_Run("-d 0", "kermit " + ksc("kermit_resend.ksc") + " -Y -B = " + xr_Quote(path),
                     xr_Ours("-p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_NE(plog().find("Resuming at " + std::to_string(cut)), string::npos) << plog();
  EXPECT_TRUE(xr_Read(dst + "r.bin") == data);
  EXPECT_LT(r.s2r, (long long)(data.size() - cut) * 3 / 2);
  // The date came along.
  EXPECT_NE(plog().find("date=" + std::to_string((long)xr_MTime(path))), string::npos) << plog();

  cut = 20000 + g() % 300000;
  xr_Write(dst + "r.bin", data.substr(0, cut));
  r = xr_Run("-d 0", xr_Ours("-o '[4]R' -p " + xr_Quote(log) + " send 4 " + xr_Quote(path)),
             "cd " + xr_Quote(dst) + " && kermit " + ksc("kermit_recv.ksc") + " -Y -B", true);
  EXPECT_EQ(r.senderExit, 0);
  EXPECT_NE(plog().find("Resuming at " + std::to_string(cut)), string::npos) << plog();
  EXPECT_TRUE(xr_Read(dst + "r.bin") == data);

  // Resume chosen, but the sender does not recover (a plain send): the whole file, not
  // appended to the part.
  xr_Write(dst + "r.bin", data.substr(0, cut));
  r = xr_Run("-d 0", "kermit " + ksc("kermit_send.ksc") + " -Y -B = " + xr_Quote(path),
             xr_Ours("-e resume -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_NE(plog().find("does not resume files"), string::npos) << plog();
  EXPECT_TRUE(xr_Read(dst + "r.bin") == data);

  // An existing file refused by the attribute answer: kept as it was; the sender goes on.
  string other = file("s.bin", xr_Data(5000, 2));
  xr_Write(dst + "s.bin", "mine");
  r = xr_Run("-d 0", xr_Ours("send 4 " + xr_Quote(other) + " " + xr_Quote(path)),
             xr_Ours("-e skip -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)));
  EXPECT_EQ(r.senderExit, 0);
  EXPECT_EQ(xr_Read(dst + "s.bin"), "mine");

  // Cancel in the middle leaves the part received.
  unlink((dst + "r.bin").c_str());
  r = xr_Run("-d 0 -r 200000", "kermit " + ksc("kermit_send.ksc") + " -Y -B = " + xr_Quote(path),
             xr_Ours("-c 100000 -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
  EXPECT_NE(r.receiverExit, 0);
  EXPECT_NE(plog().find("Transfer cancelled"), string::npos);
  string part = xr_Read(dst + "r.bin");
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), data.size());
  EXPECT_TRUE(data.compare(0, part.size(), part) == 0);
}

// C-Kermit as a server, commanded through the menu items as the manager runs them: GET a
// file from it, SEND one to it, FINISH (it leaves server mode), and BYE (it logs out).
TEST_F(Dir, KermitServerCommandsWithCKermit) {
  string data = xr_Data(150000, 41), up = xr_Data(70000, 42);
  file("served.bin", data);
  xr_Write(dst + "up.bin", up);
  string server = "cd " + xr_Quote(src) + " && kermit " + ksc("kermit_server.ksc") + " -Y -B";
  XferRun r = xr_Run("-d 0", server, xr_Ours("-i 0 -a served.bin -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
  EXPECT_EQ(r.receiverExit, 0) << plog();
  EXPECT_TRUE(xr_Read(dst + "served.bin") == data);
  // A name the server does not have: its error comes back as a failure.
  r = xr_Run("-d 0", server, xr_Ours("-i 0 -a missing.bin -p " + xr_Quote(log) + " recv 4 " + xr_Quote(dst)), true);
  EXPECT_NE(r.receiverExit, 0);
  EXPECT_NE(plog().find("Cancelled by the other side"), string::npos) << plog();
  r = xr_Run("-d 0", server, xr_Ours("-i 1 send 4 " + xr_Quote(dst + "up.bin")), true);
  EXPECT_EQ(r.receiverExit, 0);
  EXPECT_TRUE(xr_Read(src + "up.bin") == up);
  // FINISH ends the server mode (the server exits by itself, it is not killed at the end of
  // the run); BYE is acknowledged (a server on a pty then waits to be hung up).
  for (int item : {2, 3}) {
    r = xr_Run("-d 0", server, xr_Ours("-i " + std::to_string(item) + " -p " + xr_Quote(log) + " recv 4"), true);
    EXPECT_EQ(r.receiverExit, 0) << item << plog();
    if (item == 2) {
      EXPECT_EQ(r.senderExit, 0);
    }
    EXPECT_NE(plog().find("The server acknowledged"), string::npos) << plog();
  }
}
