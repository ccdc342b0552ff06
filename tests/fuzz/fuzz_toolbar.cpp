// Toolbar files of any content: the chosen marks and flags stay sane, nothing overruns.
#include "shell/toolbar.h"
#include "tev/cmdids.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBROW rows[4];
  rows[0].command = CMD_HOSTDIRECTORY;
  rows[1].command = CMD_QUICKCONNECT;
  rows[2].command = 0;
  rows[3].command = EV_ENDPROGRAM;
  int flags[3] = {5, 5, 5};
  tb_ParseText((const char*)data, size, rows, 4, flags);
  for (int f : flags)
    if (f != 0 && f != 1) abort();
  if (!rows[2].chosen) abort(); // a row without a command is never hidden
  return 0;
}
