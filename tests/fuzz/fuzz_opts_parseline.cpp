// Random lines into the key line parser, over the session table and over a small table with
// a hex row; ASan reports any write outside a field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/vplat.h"
#include "settings/opts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    os_SetUnattended(true);
    opts_SetDefaults(&Opts);
    return true;
  }();
  (void)ready;
  std::string line((const char*)data, size);
  opts_ParseLine(line.c_str(), nullptr, 0, false);

  static unsigned char hex[3];
  static OPTENTRY table[] = {{"Hex", hex, OPT_HEX, 3, 0, 0, 0}};
  opts_ParseLine(line.c_str(), table, 1, false);

  char out[OPTS_FORMATMAX];
  opts_QueryOption(line.c_str(), out, sizeof out);
  for (int i = 0; i < OPTLIST_ROWS; i++) opts_FormatOption(i, out, nullptr);
  return 0;
}
