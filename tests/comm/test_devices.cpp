// The local device plug-ins through device I/O: Local Shell, File, Named Pipe.
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "comm_fixture.h"

namespace {

// Gives an empty string when the file cannot be opened, so a comparison with expected content
// fails by itself.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class DeviceTest : public CommTest {
protected:
  void SetUp() override {
    CommTest::SetUp();
    UseHome({"devpty.so", "devdisk.so", "devfifo.so"});
    // Has to follow the base SetUp, which sets this option to 0.
    Opts.JumpScroll = 3;
  }
  // Searches all batches joined together, so text split between two deliveries is still found.
  bool Received(const std::string& text, int ms = 10000) {
    return comm_PumpUntil([&] { return comm_AllText().find(text) != std::string::npos; }, ms);
  }
};

TEST_F(DeviceTest, LocalShellRunsTypedCommands) {
  ASSERT_EQ(io_OpenDevice(11, "[11]/bin/sh"), 0);
  EXPECT_EQ(io_QueryCarrier(), 1);
  io_Write((const unsigned char*)"echo hel''lo\r", -1); // the output, not the echo, says "hello"
  EXPECT_TRUE(Received("hello")) << comm_AllText();
  io_Write((const unsigned char*)"exit 3\r", -1);
  EXPECT_TRUE(comm_PumpUntil([] { return io_QueryCarrier() == 0; }));
  char reply[64];
  io_Control("STATUS", reply, sizeof(reply));
  EXPECT_STREQ(reply, "EXIT 3"); // reaped, with its exit status
  io_CloseDevice();
}

// The options are set before the open because the shell must start with that size. stty prints
// rows first, so 100 columns by 30 rows reads "30 100", whereas WINSIZE takes the columns first.
TEST_F(DeviceTest, LocalShellPassesTheWindowSize) {
  Opts.WinWidth = 100;
  Opts.WinHeight = 30;
  ASSERT_EQ(io_OpenDevice(11, "[11]/bin/sh"), 0);
  io_Write((const unsigned char*)"stty size\r", -1);
  EXPECT_TRUE(Received("30 100")) << comm_AllText();
  char reply[64];
  io_Control("WINSIZE 90 20", reply, sizeof(reply));
  EXPECT_STREQ(reply, "OK");
  io_Write((const unsigned char*)"stty size\r", -1);
  EXPECT_TRUE(Received("20 90")) << comm_AllText();
}

TEST_F(DeviceTest, LocalShellArgumentsAreAVectorNotAShellLine) {
  std::string dir = comm_TempDir("pty");
  std::string marker = dir + "/made";
  // Quoting keeps the ";" inside one argument: printf prints it, nothing else runs.
  std::string opts = "[11]/usr/bin/printf '%s;touch " + marker + "\\n' arg";
  ASSERT_EQ(io_OpenDevice(11, opts.c_str()), 0);
  EXPECT_TRUE(Received("arg;touch")) << comm_AllText();
  // Waiting for the program's end makes the next check meaningful: a touch that did run would have
  // left its file by then.
  EXPECT_TRUE(comm_PumpUntil([] { return io_QueryCarrier() == 0; }));
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(DeviceTest, LocalShellThatCannotStartIsReported) {
  EXPECT_NE(io_OpenDevice(11, "[11]/no/such/program"), 0);
  EXPECT_EQ(io_CurrentDevice(), -1);
  EXPECT_NE(io_OpenDevice(11, "[11]sh -c 'unbalanced"), 0);
  ASSERT_GE(comm_Scripts.size(), 2u);
  // A failed open still reports a close, so scripts see every DEVOPEN answered.
  EXPECT_EQ(comm_Scripts.back(), "DEVCLOSE 'LOCAL SHELL'");
}

TEST_F(DeviceTest, LocalShellCloseEndsAProgramThatIgnoresNothing) {
  ASSERT_EQ(io_OpenDevice(11, "[11]/bin/sleep 60"), 0);
  char pid[32];
  // Asked while the device is open, since the number is needed after the close.
  io_Control("PID", pid, sizeof(pid));
  ASSERT_GT(atoi(pid), 0);
  ULONG t0 = os_RelTime();
  io_CloseDevice(); // hang-up ends it; the reader was blocked and returns
  EXPECT_LT(os_RelTime() - t0, 3000u);
  // Signal 0 only asks whether the process exists. One that has ended but was not reaped would
  // still count, so the failure proves both.
  EXPECT_NE(kill(atoi(pid), 0), 0); // gone and reaped
}

TEST_F(DeviceTest, FileReplaysARecordingAndRecordsWhatIsSent) {
  std::string dir = comm_TempDir("disk");
  std::string in = dir + "/session.rec", out = dir + "/sent.txt";
  std::string recording = "login: guest\r\nPassword:\r\nWelcome\r\n$ ";
  { std::ofstream f(in, std::ios::binary); f << recording; }
  // The options are the file to play, the file to record into and the rate, separated by bars.
  ASSERT_EQ(io_OpenDevice(5, ("[5]" + in + "|" + out + "|0").c_str()), 0);
  EXPECT_TRUE(Received("$ "));
  EXPECT_EQ(comm_AllText(), recording);
  // Carrier drops at the end of the recording, yet the device stays open: the write below still
  // reaches the output file.
  EXPECT_TRUE(comm_PumpUntil([] { return io_QueryCarrier() == 0; })); // recording played
  io_Write((const unsigned char*)"guest\r", -1);
  EXPECT_EQ(ReadAll(out), "guest\r");
  char status[4096] = {0};
  io.CurDevice->dev_StatusText(status);
  EXPECT_NE(std::string(status).find("(END)"), std::string::npos);
  // Rewind plays it again.
  comm_Batches.clear();
  // The batches were emptied first, so the comparison covers the second playing alone.
  char reply[32];
  io_Control("REWIND", reply, sizeof(reply));
  EXPECT_TRUE(comm_PumpUntil([&] { return comm_AllText() == recording; })) << comm_AllText();
  io_CloseDevice();
}

// At 2000 bytes per second the 100000 bytes would take 50 seconds, so the close certainly comes in
// the middle of the pacing.
TEST_F(DeviceTest, FilePlaysAtTheGivenRateAndClosesWhilePacing) {
  std::string dir = comm_TempDir("disk");
  std::string in = dir + "/slow.rec";
  { std::ofstream f(in); f << std::string(100000, 'r'); }
  ASSERT_EQ(io_OpenDevice(5, ("[5]" + in + "||2000").c_str()), 0);
  ULONG t0 = os_RelTime();
  comm_PumpUntil([] { return comm_AllText().size() >= 300; }, 5000);
  ULONG took = os_RelTime() - t0;
  size_t got = comm_AllText().size();
  EXPECT_GE(got, 300u);
  EXPECT_GE(took, 120u); // 300 bytes at 2000 per second take 150 ms
  // The upper bound allows 100 ms and 50 bytes of slack: after 150 ms at most 549 bytes may have
  // come. An unpaced file would go far beyond it.
  EXPECT_LT(got, 2000 * (took + 100) / 1000 + 50);
  t0 = os_RelTime();
  io_CloseDevice();
  EXPECT_LT(os_RelTime() - t0, 1000u);
}

TEST_F(DeviceTest, FileThatCannotBeOpenedFails) {
  EXPECT_NE(io_OpenDevice(5, "[5]/no/such/file||0"), 0);
  EXPECT_EQ(io_CurrentDevice(), -1);
}

TEST_F(DeviceTest, NamedPipePairBothWays) {
  std::string dir = comm_TempDir("fifo");
  std::string toTev = dir + "/to", fromTev = dir + "/from";
  ASSERT_EQ(mkfifo(toTev.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(fromTev.c_str(), 0600), 0);
  // The other side starts only afterwards, so opening must not wait for a peer, as a plain
  // blocking open of a FIFO does.
  ASSERT_EQ(io_OpenDevice(4, ("[4]" + toTev + "|" + fromTev).c_str()), 0);
  // Neither 1 nor 0: a FIFO pair gives -1, where the socket in the next test reports a real
  // connection.
  EXPECT_EQ(io_QueryCarrier(), -1);
  std::string echoed;
  std::thread peer([&] { // a program on the other side: reads a line, answers it
    // Each open blocks until the device holds the opposite end, hence the separate thread.
    int in = open(fromTev.c_str(), O_RDONLY);
    int out = open(toTev.c_str(), O_WRONLY);
    char c;
    while (read(in, &c, 1) == 1 && c != '\n') echoed += c;
    std::string answer = "got " + echoed + "\n";
    ssize_t w = write(out, answer.data(), answer.size());
    (void)w;
    close(in);
    close(out);
  });
  io_Write((const unsigned char*)"ping\n", -1);
  EXPECT_TRUE(Received("got ping\n"));
  peer.join();
  io_CloseDevice(); // the reader blocked on the FIFO ends
}

TEST_F(DeviceTest, NamedPipeSocketAndPeerHangUp) {
  std::string dir = comm_TempDir("sock");
  std::string path = dir + "/s";
  int ls = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
  ASSERT_EQ(bind(ls, (struct sockaddr*)&a, sizeof(a)), 0);
  ASSERT_EQ(listen(ls, 1), 0);
  ASSERT_EQ(io_OpenDevice(4, ("[4]unix:" + path).c_str()), 0);
  // The connection already waits in the listen queue, so one thread can open the device first and
  // accept later.
  int peer = accept(ls, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(io_QueryCarrier(), 1);
  ASSERT_EQ(write(peer, "hi there", 8), 8);
  EXPECT_TRUE(Received("hi there"));
  io_Write((const unsigned char*)"back", 4);
  char buf[8] = {0};
  ASSERT_EQ(read(peer, buf, 4), 4);
  EXPECT_STREQ(buf, "back");
  close(peer);
  EXPECT_TRUE(comm_PumpUntil([] { return io_QueryCarrier() == 0; }));
  io_CloseDevice();
  // The socket's name stays in the directory, but nobody listens behind it any more, so the next
  // open is refused.
  close(ls);
  // No listener: a clear failure, no device.
  EXPECT_NE(io_OpenDevice(4, ("[4]unix:" + path).c_str()), 0);
  EXPECT_NE(io_OpenDevice(4, "[4]onlyone"), 0);
  EXPECT_EQ(io_CurrentDevice(), -1);
}

// The reader takes in one pass what the device says is waiting: the Local Shell and the Named
// Pipe count the bytes a read would take now, and a read of that many returns them all.
TEST_F(DeviceTest, LocalShellAndNamedPipeTellWhatWaits) {
  // Waits for at least the wanted count, because the bytes may arrive in several pieces; the exact
  // count is checked afterwards.
  auto waits = [](SUBSYS_DEV* d, int want) {
    return comm_PumpUntil([&] { return d->dev_NumAvail() >= want; }, 5000);
  };
  // The device is used directly, not through io_OpenDevice, so no reader thread takes the bytes
  // before they are counted.
  SUBSYS_DEV* pty = (SUBSYS_DEV*)ss_GetSubsystem(11, SS_DEVICE);
  ASSERT_NE(pty, nullptr);
  EXPECT_EQ(pty->dev_NumAvail(), 0); // not open
  // The output holds no newline, which a terminal could expand to two bytes and so spoil the
  // count. The sleep keeps the program, and with it the terminal, alive while the bytes wait.
  ASSERT_EQ(pty->dev_Open("[11]/bin/sh -c \"head -c 3000 /dev/zero | tr '\\\\0' x; sleep 5\""), 0);
  ASSERT_TRUE(waits(pty, 3000)) << pty->dev_NumAvail();
  EXPECT_EQ(pty->dev_NumAvail(), 3000);
  unsigned char buf[4096];
  // Less than what waits, to show that a read fills the whole request and leaves the rest: 3000 -
  // 2048 = 952.
  int n = 2048;
  ASSERT_EQ(pty->dev_Read(buf, &n), 0);
  EXPECT_EQ(n, 2048);
  EXPECT_EQ(pty->dev_NumAvail(), 952);
  pty->dev_Close();
  // A closed device has to answer 0 again, just as before the open.
  EXPECT_EQ(pty->dev_NumAvail(), 0);

  std::string dir = comm_TempDir("avail");
  std::string path = dir + "/s";
  int ls = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
  ASSERT_EQ(bind(ls, (struct sockaddr*)&a, sizeof(a)), 0);
  ASSERT_EQ(listen(ls, 1), 0);
  SUBSYS_DEV* pipe = (SUBSYS_DEV*)ss_GetSubsystem(4, SS_DEVICE);
  ASSERT_NE(pipe, nullptr);
  // The same steps on a socket: here too 3000 bytes wait, 2048 are read and 952 remain.
  ASSERT_EQ(pipe->dev_Open(("[4]unix:" + path).c_str()), 0);
  int peer = accept(ls, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string data(3000, 'y');
  ASSERT_EQ(write(peer, data.data(), data.size()), 3000);
  ASSERT_TRUE(waits(pipe, 3000)) << pipe->dev_NumAvail();
  n = 2048;
  ASSERT_EQ(pipe->dev_Read(buf, &n), 0);
  EXPECT_EQ(n, 2048);
  EXPECT_EQ(pipe->dev_NumAvail(), 952);
  close(peer);
  pipe->dev_Close();
  close(ls);
}

} // namespace
