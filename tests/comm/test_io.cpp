// Device I/O: open and close, the reader thread, the receive pipe, reading and writing.
#include <algorithm>
#include <chrono>
#include <vector>
#include <atomic>
#include <thread>

#include "comm_fixture.h"

namespace {

class IoTest : public CommTest {
protected:
  void OpenLoop(const char* options = "[3]loop") {
    UseHome({"devnvt.so", "devdisk.so"});
    ASSERT_EQ(io_OpenDevice(3, options), 0);
  }
  LONG Fill() {
    FASTLOCK l(*_io_semipipe.mutex);
    return _io_semipipe.fill;
  }
  std::vector<USHORT> Drain() {
    std::vector<USHORT> out;
    USHORT cells[4096];
    for (;;) {
      LONG n = 4096;
      if (io_GetPipe(cells, &n, 0) != 0) break;
      out.insert(out.end(), cells, cells + n);
    }
    return out;
  }
};

TEST_F(IoTest, OptionsOfAnotherDeviceAreReplacedByTheStandardOnes) {
  OpenLoop("[1]:38400-8N1|9|250");
  char opts[128];
  io_QueryOptions(opts);
  EXPECT_STREQ(opts, "[3]loop");
  EXPECT_STREQ(Opts.DeviceOpts[3], "[3]loop");
  EXPECT_EQ(Opts.ActiveDevice, 3);
  EXPECT_EQ(io_CurrentDevice(), 3);
  // Changed options keep their own id or get the current one put in front.
  io_SetOptions("abc");
  io_QueryOptions(opts);
  EXPECT_STREQ(opts, "[3]abc");
  io_SetOptions("[7]other");
  io_QueryOptions(opts);
  EXPECT_STREQ(opts, "[3]loop");
}

TEST_F(IoTest, WithoutDeviceEverythingAnswersPlainly) {
  char buf[128];
  io_QueryOptions(buf);
  EXPECT_STREQ(buf, "[0]NULL");
  io_QueryInfo(buf);
  EXPECT_STREQ(buf, "No Device");
  EXPECT_EQ(io_QueryCarrier(), 0);
  EXPECT_EQ(io_AcceptCalls(0), 1);
  EXPECT_EQ(io_AcceptCalls(1), 0);
  EXPECT_EQ(io_NumWaiting(), 0);
  ULONG t0 = os_RelTime();
  EXPECT_EQ(io_GetChar(50), IO_NOCHAR); // sleeps the time-out: polling loops do not spin
  EXPECT_GE(os_RelTime() - t0, 45u);
  io_Write((const unsigned char*)"x", 1); // "No I/O Device!" (unattended: logged only)
  io_CloseDevice();
}

TEST_F(IoTest, UnknownDeviceOrFailingOpenLeavesNoDevice) {
  UseHome({"devnvt.so"});
  EXPECT_EQ(io_OpenDevice(7, nullptr), 1);
  EXPECT_EQ(io_CurrentDevice(), -1);
  EXPECT_EQ(io_OpenDevice(3, "[3]fail"), 42);
  EXPECT_EQ(io_CurrentDevice(), -1);
  ASSERT_EQ(comm_Scripts.size(), 2u);
  EXPECT_EQ(comm_Scripts[0], "DEVOPEN 'TELNET' '[3]fail'");
  EXPECT_EQ(comm_Scripts[1], "DEVCLOSE 'TELNET'");
}

TEST_F(IoTest, OpeningAnotherDeviceClosesTheFirstAndItsReaderFirst) {
  OpenLoop();
  ASSERT_TRUE(comm_WaitFor([&] { return Control("READERS") != "0"; }));
  SUBSYS_DEV* first = io.CurDevice;
  std::string in = comm_TempDir("disk") + "/in";
  { FILE* f = fopen(in.c_str(), "w"); fputs("x", f); fclose(f); }
  ASSERT_EQ(io_OpenDevice(5, ("[5]" + in + "||0").c_str()), 0);
  // The loop device's reader left its read before the close returned.
  char r[16];
  first->dev_Control("READERS", r, sizeof(r));
  EXPECT_STREQ(r, "0");
  ASSERT_EQ(comm_Scripts.size(), 3u);
  EXPECT_EQ(comm_Scripts[0], "DEVOPEN 'TELNET' '[3]loop'");
  EXPECT_EQ(comm_Scripts[1], "DEVCLOSE 'TELNET'");
  EXPECT_EQ(comm_Scripts[2].rfind("DEVOPEN 'FILE' '[5]", 0), 0u);
}

TEST_F(IoTest, CloseEndsAReaderBlockedInRead) {
  OpenLoop();
  ASSERT_TRUE(comm_WaitFor([&] { return Control("READERS") != "0"; }));
  SUBSYS_DEV* dev = io.CurDevice;
  io_CloseDevice();
  char r[16];
  dev->dev_Control("READERS", r, sizeof(r));
  EXPECT_STREQ(r, "0");
  EXPECT_EQ(io.CurDevice, nullptr);
  EXPECT_EQ(os_EventSemWait(io.done, 0), 0);
}

TEST_F(IoTest, PipeGrowsByDoublingAndDeliversInOrder) {
  std::vector<unsigned char> data(3000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)i;
  ASSERT_EQ(io_FeedData(data.data(), 3000), 0);
  EXPECT_EQ(_io_semipipe.size, 4096);
  EXPECT_EQ(_io_semipipe.highwater, 3000);
  std::vector<USHORT> got = Drain();
  ASSERT_EQ(got.size(), 3000u);
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], data[i]) << i;
  EXPECT_NE(os_EventSemWait(_io_semipipe.data, 0), 0); // reset once empty
}

TEST_F(IoTest, MarkerEndsADelivery) {
  io_FeedData((const unsigned char*)"ab", 2);
  EXPECT_EQ(io_FeedMarker(0x1234), 1);
  io_FeedData((const unsigned char*)"cd", 2);
  USHORT cells[16];
  LONG n = 16;
  ASSERT_EQ(io_GetPipe(cells, &n, 0), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(cells[2], 0x1234);
  n = 16;
  ASSERT_EQ(io_GetPipe(cells, &n, 0), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(cells[0], 'c');
}

TEST_F(IoTest, GetPipeTimeouts) {
  USHORT cells[4];
  LONG n = 4;
  EXPECT_EQ(io_GetPipe(cells, &n, 0), IO_NODATA);
  EXPECT_EQ(n, 0);
  n = 4;
  ULONG t0 = os_RelTime();
  EXPECT_NE(io_GetPipe(cells, &n, 300), 0);
  EXPECT_GE(os_RelTime() - t0, 290u);
  EXPECT_EQ(n, 0);
  // Data from another thread ends a long wait at once.
  EVENTSEM go;
  std::thread t([&] {
    go.Wait();
    io_FeedData((const unsigned char*)"z", 1);
  });
  go.Post();
  n = 4;
  EXPECT_EQ(io_GetPipe(cells, &n, 5000), 0);
  EXPECT_EQ(n, 1);
  t.join();
}

TEST_F(IoTest, PushBackIsReadFirstInGivenOrder) {
  OpenLoop();
  io_FeedData((const unsigned char*)"Z", 1);
  io_UngetChars((const unsigned char*)"AB", 2);
  EXPECT_EQ(io_NumWaiting(), 2);
  EXPECT_EQ(io_GetChar(0), 'A');
  EXPECT_EQ(io_GetChar(0), 'B');
  EXPECT_EQ(io_GetChar(0), 'Z');
  EXPECT_EQ(io_GetChar(0), IO_NOCHAR);
}

// A block read gives what single reads would, in the same order: push-back first, then the
// pipe; it stops before a marker and a stop byte, which single reads then take.
TEST_F(IoTest, BlockReadsStopWhereSingleReadsMustTakeOver) {
  OpenLoop();
  io.transfer = false;
  ULONG before = io.rxBytes;
  io_FeedData((const unsigned char*)"cdXef", 5);
  io_FeedMarker(300);
  io_FeedData((const unsigned char*)"gh", 2);
  io_UngetChars((const unsigned char*)"ab", 2);
  uint32_t stop[8] = {};
  stop['X' >> 5] |= 1u << ('X' & 31);
  unsigned char b[16];
  EXPECT_EQ(io_ReadBlock(b, 16, 0, stop), 4);
  EXPECT_EQ(std::string((char*)b, 4), "abcd");
  EXPECT_EQ(io_ReadBlock(b, 16, 0, stop), 0); // the stop byte is next
  EXPECT_EQ(io_GetChar(0), 'X');
  EXPECT_EQ(io_ReadBlock(b, 1, 0, stop), 1); // no more than asked
  EXPECT_EQ(b[0], 'e');
  EXPECT_EQ(io_ReadBlock(b, 16, 0, nullptr), 1);
  EXPECT_EQ(io_ReadBlock(b, 16, 0, nullptr), 0); // the marker is next
  EXPECT_EQ(io_GetChar(0), 300);
  EXPECT_EQ(io_ReadBlock(b, 16, 0, nullptr), 2);
  EXPECT_EQ(std::string((char*)b, 2), "gh");
  EXPECT_EQ(io.rxBytes - before, 10u); // every value once (single reads count the marker too)
  // Only the first byte is waited for; it may come from another thread.
  ULONG t0 = os_RelTime();
  EXPECT_EQ(io_ReadBlock(b, 16, 200, nullptr), 0);
  EXPECT_GE(os_RelTime() - t0, 190u);
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io_FeedData((const unsigned char*)"late", 4);
  });
  int n = io_ReadBlock(b, 16, 5000, nullptr);
  t.join();
  n += n < 4 ? io_ReadBlock(b + n, 16 - n, 1000, nullptr) : 0;
  EXPECT_EQ(std::string((char*)b, size_t(n)), "late");
}

TEST_F(IoTest, WriteAppliesEvenParityAndCountsEachByteOnce) {
  OpenLoop();
  Opts.Software7E1 = 1;
  struct { unsigned char in; const char* out; } rows[] = {
    {0x43, "C3"}, // three ones: parity bit set
    {0x41, "41"}, // two ones: unchanged
    {0x00, "00"},
    {0x7F, "FF"},
  };
  for (auto& r : rows) {
    io_Write(&r.in, 1);
    EXPECT_EQ(Control("WRITTEN"), r.out) << (int)r.in;
  }
  Opts.Software7E1 = 0;
  ULONG sent = io.txBytes;
  io_PutChar('q');
  EXPECT_EQ(io.txBytes, sent + 1);
  EXPECT_EQ(Control("WRITTEN"), "71");
  // During a transfer bytes pass untouched and count as transfer bytes.
  Opts.Software7E1 = 1;
  io_BeginTransfer(2);
  io_Write((const unsigned char*)"C", 1);
  EXPECT_EQ(Control("WRITTEN"), "43");
  EXPECT_EQ(io.txXfer, 1u);
  io_EndTransfer(0);
  // Long writes go through allocated memory, whole.
  std::string big(1000, 'x');
  Opts.Software7E1 = 0;
  io_Write((const unsigned char*)big.data(), -1);
  EXPECT_EQ(Control("WRITTEN").size(), 2000u);
}

// The data event follows the pipe through drains and refills: feeds into a pipe that still
// holds cells and feeds into one just emptied both end a wait at once, and an empty pipe makes
// the taker wait again (spinning briefly or sleeping, it wakes for a feed from another thread).
TEST_F(IoTest, DataEventFollowsDrainsAndRefills) {
  USHORT cells[16];
  for (int round = 0; round < 50; round++) {
    io_FeedData((const unsigned char*)"ab", 2);
    io_FeedData((const unsigned char*)"c", 1); // into a pipe that is not empty
    LONG n = 16;
    ASSERT_EQ(io_GetPipe(cells, &n, 1000), 0);
    ASSERT_EQ(n, 3);
    n = 16;
    ASSERT_EQ(io_GetPipe(cells, &n, 0), IO_NODATA) << "an empty pipe has nothing at once";
    // A feed after the drain, from another thread at some point of the wait.
    std::thread t([round] {
      if (round % 3) std::this_thread::sleep_for(std::chrono::microseconds(round % 3 == 1 ? 30 : 3000));
      io_FeedData((const unsigned char*)"d", 1);
    });
    n = 16;
    ULONG t0 = os_RelTime();
    EXPECT_EQ(io_GetPipe(cells, &n, 5000), 0);
    EXPECT_EQ(n, 1);
    EXPECT_LT(os_RelTime() - t0, 1000u);
    t.join();
  }
  LONG n = 16;
  ULONG t0 = os_RelTime();
  EXPECT_NE(io_GetPipe(cells, &n, 100), 0) << "drained: the wait runs out";
  EXPECT_GE(os_RelTime() - t0, 95u);
}

// Every byte value comes out as the same cell, for feeds of any length and where the ring wraps.
TEST_F(IoTest, EveryByteValueAcrossFeedLengthsAndTheWrap) {
  std::vector<unsigned char> all(256 * 3);
  for (size_t i = 0; i < all.size(); i++) all[i] = (unsigned char)(i * 7 + i / 256);
  size_t at = 0;
  std::vector<USHORT> got;
  for (int len : {1, 15, 16, 17, 31, 33, 100, 255, 256, 700, 3, 47}) {
    std::vector<unsigned char> piece(len);
    for (int i = 0; i < len; i++) piece[i] = all[(at + i) % all.size()];
    at += len;
    ASSERT_EQ(io_FeedData(piece.data(), len), 0);
    // Take a little less than was fed, so that head and tail move through the whole ring.
    USHORT cells[1024];
    LONG n = std::max(1, len - 2);
    ASSERT_EQ(io_GetPipe(cells, &n, 0), 0);
    got.insert(got.end(), cells, cells + n);
  }
  USHORT cells[1024];
  LONG n = 1024;
  while (io_GetPipe(cells, &n, 0) == 0 && n > 0) {
    got.insert(got.end(), cells, cells + n);
    n = 1024;
  }
  ASSERT_EQ(got.size(), at);
  for (size_t i = 0; i < at; i++) ASSERT_EQ(got[i], all[i % all.size()]) << "at " << i;
}

TEST_F(IoTest, PluginThreadFeedsWhileMainThreadDrains) {
  OpenLoop();
  const long total = 300000; // more than the largest pipe: the feeder must wait, not drop
  Control("THREADFEED " + std::to_string(total));
  long got = 0;
  bool inOrder = true;
  USHORT cells[4096];
  ULONG end = os_RelTime() + 20000;
  while (got < total && os_RelTime() < end) {
    LONG n = 4096;
    if (io_GetPipe(cells, &n, 200) != 0) continue;
    for (LONG i = 0; i < n; i++, got++) inOrder = inOrder && cells[i] == '0' + got % 10;
    EXPECT_LE(Fill(), IO_PIPE_MAX);
  }
  Control("JOIN");
  EXPECT_EQ(got, total);
  EXPECT_TRUE(inOrder);
}

TEST_F(IoTest, CloseWhileThePipeIsFullEnds) {
  OpenLoop();
  Control("GENERATE 400000");
  ASSERT_TRUE(comm_WaitFor([&] { return Fill() == IO_PIPE_MAX; }, 20000));
  io_CloseDevice(); // the stalled reader gives up instead of waiting for room for ever
  EXPECT_EQ(io.CurDevice, nullptr);
  std::vector<USHORT> got = Drain();
  ASSERT_EQ(got.size(), (size_t)IO_PIPE_MAX); // what was stored is all there, in order
  for (size_t i = 0; i < got.size(); i += 997) ASSERT_EQ(got[i], 'a' + i % 26);
}

TEST_F(IoTest, MarkerIntoAFullPipeWaitsForRoom) {
  std::vector<unsigned char> data(IO_PIPE_MAX, 'm');
  ASSERT_EQ(io_FeedData(data.data(), IO_PIPE_MAX), 0);
  ASSERT_EQ(Fill(), IO_PIPE_MAX);
  ULONG asserts = os_AssertCount();
  std::atomic<bool> stored{false};
  std::thread t([&] {
    io_FeedMarker(0x4321);
    stored = true;
  });
  // The marker finds no room (reported) and waits; draining a little lets it in, after all
  // the bytes, never beyond the size.
  ASSERT_TRUE(comm_WaitFor([&] { return os_AssertCount() > asserts; }));
  EXPECT_FALSE(stored);
  USHORT cells[100];
  LONG n = 100;
  ASSERT_EQ(io_GetPipe(cells, &n, 0), 0);
  t.join();
  EXPECT_LE(Fill(), _io_semipipe.size);
  std::vector<USHORT> got = Drain();
  ASSERT_EQ(got.size(), (size_t)IO_PIPE_MAX - 100 + 1);
  EXPECT_EQ(got.back(), 0x4321);
}

TEST_F(IoTest, StatusScreenAndReaderPause) {
  OpenLoop();
  io_FeedData((const unsigned char*)"12345", 5);
  io_ShowStatus(); // goes to the emulation when there is one, else to the log
  // A paused reader takes nothing from the device until resumed.
  ASSERT_TRUE(comm_WaitFor([&] { return Control("READERS") != "0"; }));
  io_SuspendReader(1);
  Control("FEED abc");
  // The blocked read takes one byte, then the reader stops at the run semaphore.
  ASSERT_TRUE(comm_WaitFor([&] { return Fill() == 6; }));
  os_Sleep(50);
  EXPECT_EQ(Fill(), 6);
  io_SuspendReader(0);
  ASSERT_TRUE(comm_WaitFor([&] { return Fill() == 8; }));
}

} // namespace
