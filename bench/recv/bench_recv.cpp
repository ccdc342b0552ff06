// bench_recv: 64 MB of mixed text (lines of words, numbers, escape sequences, some long lines)
// through the File device. Each round: the same bytes read from the plug-in in a plain loop of
// dev_Read calls, then the whole receive path (reader thread, receive pipe, data-available
// message under the program's own message loop, batches) until the last byte reached the batch
// sink. Five rounds; prints each round's rates and the median of their ratios. The first
// argument gives another stream size in MB (small ones for a profiler), the second the rounds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "comm/io.h"
#include "comm/subsys.h"
#include "core/tevmain.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <atomic>
#include <thread>

static long long received = 0;
static long long wanted = 0;

static int Sink(ULONG event, USHORT*, LONG* count) {
  if (event == EV_SHOWRECEIVED && count) {
    received += *count;
    if (received >= wanted) os_QuitLoop(0);
  }
  return 0;
}

static MRESULT ClientProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DATAAVAIL) {
    term_DataAvail();
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

static std::string MakeText(size_t size) {
  static const char* words[] = {"login", "the", "terminal", "host", "4711", "ready", "$", "ls -l",
                                "drwxr-xr-x", "2026-12-22", "\x1b[1;32m", "\x1b[0m", "\t", "OK"};
  std::string s;
  s.reserve(size);
  unsigned r = 12345;
  while (s.size() < size) {
    r = r * 1103515245 + 12345;
    int n = 3 + (r >> 16) % 12;
    if ((r >> 8) % 50 == 0) n = 200; // now and then a long line
    for (int i = 0; i < n; i++) {
      r = r * 1103515245 + 12345;
      s += words[(r >> 16) % (sizeof(words) / sizeof(words[0]))];
      s += ' ';
    }
    s += "\r\n";
  }
  s.resize(size);
  return s;
}

static double Seconds() { return os_RelTime() / 1000.0; }

int main(int argc, char** argv) {
  size_t size = 64u << 20;
  if (argc > 1 && atoi(argv[1]) > 0) size = (size_t)atoi(argv[1]) << 20;
  setenv("QT_QPA_PLATFORM", "offscreen", 0); // the message loop needs no display
  os_Initialize(nullptr, argc, argv);
  os_SetUnattended(true);
  Main.unattended = 1;
  Main.homeDir = TEV_PLUGINS;
  Main.hwndClient = os_CreateWindow(nullptr, 1, ClientProc, OS_WS_FRAME);
  Opts.JumpScroll = 3;
  Opts.WinWidth = 80;
  Opts.WinHeight = 24;
  Opts.InCR = 0;
  ProgOpts.DisableRxTxLeds = 1;

  std::string path = std::string(OSYS::TempDir().c_str()) + "/bench_recv.txt";
  {
    std::string text = MakeText(size);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) {
      fprintf(stderr, "bench_recv: cannot write %s\n", path.c_str());
      return 1;
    }
    fclose(f);
  }
  std::string options = "[5]" + path + "||0";

  ss_Init();
  io_Init();
  io_Host.deliver = Sink;
  SUBSYS_DEV* dev = (SUBSYS_DEV*)ss_GetSubsystem(5, SS_DEVICE);
  if (!dev) {
    fprintf(stderr, "bench_recv: no File device in %s\n", TEV_PLUGINS);
    return 1;
  }
  int rounds = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 5;
  std::vector<double> ratios;
  double mb = size / 1048576.0;
  for (int round = 0; round < rounds; round++) {
    // Plain loop: the same bytes from the same plug-in.
    double t0 = Seconds();
    if (dev->dev_Open(options.c_str()) != 0) return 1;
    long long plain = 0;
    unsigned char buf[IO_READ_MAX];
    unsigned sum = 0;
    while (plain < (long long)size) {
      int n = dev->dev_NumAvail();
      n = n <= 0 ? 1 : n > IO_READ_MAX ? IO_READ_MAX : n;
      if (dev->dev_Read(buf, &n) != 0 || n == 0) break;
      for (int i = 0; i < n; i++) sum += buf[i]; // touch every byte once
      plain += n;
    }
    dev->dev_Close();
    double plainTime = Seconds() - t0;

    // The receive path, under the message loop the program runs.
    received = 0;
    wanted = (long long)size;
    std::atomic<bool> finished{false};
    std::thread guard([&] { // a receive path that stalls ends the loop after ten minutes
      for (int i = 0; i < 6000 && !finished; i++) os_Sleep(100);
      if (!finished) os_QuitLoop(1);
    });
    t0 = Seconds();
    if (io_OpenDevice(5, options.c_str()) != 0) return 1;
    os_ThreadWinLoop2(nullptr, Main.hwndClient);
    double recvTime = Seconds() - t0;
    finished = true;
    guard.join();
    io_CloseDevice();
    if (plain != (long long)size || received != (long long)size) {
      fprintf(stderr, "bench_recv: plain %lld, received %lld of %zu bytes\n", plain, received, size);
      return 1;
    }
    ratios.push_back(recvTime / plainTime);
    printf("bench_recv: round %d: plain read %.1f MB/s, receive path %.1f MB/s, ratio %.2f (checksum %u)\n", round + 1,
           mb / plainTime, mb / recvTime, recvTime / plainTime, sum);
  }
  io_Cleanup();
  ss_Cleanup();
  unlink(path.c_str());
  std::sort(ratios.begin(), ratios.end());
  printf("bench_recv: ratio %.2f (median of %d rounds, receive path time / plain read time)\n", ratios[ratios.size() / 2],
         rounds);
  return 0;
}
