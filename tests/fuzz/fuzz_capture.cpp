// Received bytes through the capture write (log file with DC2/DC4 and backspace, stream capture
// with its drops) and, cut into cells, through the scrollback's line compression.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "display/capture.h"
#include "display/scroll.h"
#include "tev/opts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    capture_Init(CAPTURE_MINKB);
    sb_Init(SB_MINLINES);
    // The log file lives in memory: every DC2 opens it again (and empties it), which on a disk
    // costs more than everything else the target does.
    char name[64];
    int fd = memfd_create("tev-fuzz-capture", MFD_CLOEXEC);
    if (fd >= 0) snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    else snprintf(name, sizeof name, "/dev/shm/tev-fuzz-capture-%d.log", (int)getpid());
    capture_SetLogName(name, 1);
    ready = true;
  }
  Opts.CaptDc2Dc4 = size > 0 && (data[0] & 1);
  Opts.CaptAppend = 0;
  for (size_t i = 0; i < 4; i++) capture_Write(data, (LONG)size); // enough to wrap the buffer now and then
  std::string t = capture_Text();
  if ((LONG)t.size() > capture_Size() - 2) __builtin_trap();
  std::vector<VIOCELL> cells(size / 2);
  for (size_t i = 0; i < cells.size(); i++) {
    cells[i] = VIOCELL{};
    cells[i].ch = data[2 * i];
    cells[i].attr = (uint16_t)(data[2 * i + 1] & 0x0F);
  }
  sb_AddLine(cells.data(), (LONG)cells.size(), TRUE);
  std::vector<VIOCELL> back;
  if (!sb_GetLine(sb_LineCount() - 1, back) || back.size() != cells.size()) __builtin_trap();
  for (size_t i = 0; i < cells.size(); i++)
    if (back[i].ch != cells[i].ch) __builtin_trap();
  return 0;
}
