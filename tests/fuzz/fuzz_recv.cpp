// The receive path with outside bytes: the pipe (growth, markers, wrap-around), the batch
// collector with its line-end conversion, control-character display and look-ahead, and the
// readable trace's tokens. The first bytes choose the session options; 0xFF <n> puts marker
// 257 + n into the stream; 0xFE pushes the next two bytes back.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "comm/io.h"
#include "comm/trace.h"
#include "tev/opts.h"
#include "tev/progopts.h"

namespace {
// A device that is open and has nothing to say: reads come from the pipe only.
class QuietDevice : public SUBSYS_DEV {
public:
  void dev_SetOpts(const char*) override {}
  void dev_QueryOpts(char* b) override { b[0] = 0; }
  void dev_QueryStdOpts(char* b) override { b[0] = 0; }
  void dev_QueryInfo(char* b) override { b[0] = 0; }
  SS_DLGPROC dev_SettingsDlg(char*) override { return nullptr; }
  int dev_Open(const char*) override { return 0; }
  void dev_Close() override {}
  int dev_NumAvail() override { return 0; }
  int dev_QueryCarrier() override { return 1; }
  long dev_QueryBaud() override { return 0; }
  void dev_StatusText(char*) override {}
  void dev_SendBreak() override {}
  void dev_Write(const unsigned char*, int) override {}
  int dev_Read(unsigned char*, int* n) override { *n = 0; return -1; }
  int dev_Dial(const char*) override { return 0; }
  int dev_InitDevice(int) override { return 0; }
  void dev_Hangup() override {}
  int dev_AcceptCalls(int) override { return 0; }
  void dev_BeginTransfer(int) override {}
  void dev_EndTransfer() override {}
  void dev_FillMenu(void*, int) override {}
  void dev_MenuCommand(int) override {}
  int dev_ProcessKey(const KEYEVENT*) override { return 0; }
  void dev_Control(const char*, char* r, int) override { r[0] = 0; }
  int dev_CancelConnect() override { return 0; }
} quiet;

int Sink(ULONG, USHORT* cells, LONG* count) {
  if (cells && count && (*count < 0 || *count > IO_BATCH_MAX + 4)) __builtin_trap();
  return 0;
}
} // namespace

// The receive path is compiled into this target (for coverage and the sanitizers) and also lives
// in the library the target links; the target's copy of each global is the one both use.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = false;
  if (!once) {
    once = true;
    io_Init();
    io_Host.deliver = Sink;
    ProgOpts.DisableRxTxLeds = 1;
    if (chdir("/tmp") != 0) return 0;
  }
  if (size < 2) return 0;
  Opts.InCR = data[0] % 5;
  Opts.JumpScroll = (data[0] >> 3) % 4;
  Opts.CtrlChars = (data[0] >> 5) & 1;
  Opts.StripHiBit = (data[0] >> 6) & 1;
  Opts.WinHeight = 24;
  Opts.AscTrace = data[1] & 1;
  io.CurDevice = &quiet;
  for (size_t i = 2; i < size; i++) {
    if (data[i] == 0xFF && i + 1 < size) {
      io_FeedMarker(257 + data[++i]);
    } else if (data[i] == 0xFE && i + 2 < size) {
      io_UngetChars(data + i + 1, 2);
      i += 2;
    } else {
      size_t j = i + 1; // at least this byte, whatever it is
      while (j < size && data[j] < 0xFE) j++;
      io_FeedData(data + i, (int)(j - i));
      i = j - 1;
    }
  }
  io_FeedMarker(999); // a marker ends the last batch
  for (int guard = 0; guard < 100000 && term_ReadBatch() != -1; guard++) {
    if (term_Recv.count < 0 || term_Recv.count > IO_BATCH_MAX + 4) __builtin_trap();
    term_Recv.count = 0;
  }
  io.CurDevice = nullptr;
  Opts.AscTrace = 0;
  trace_Ascii('I', nullptr, 0); // closes the trace again
  return 0;
}
