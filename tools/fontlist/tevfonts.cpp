// tevfonts: prints the fixed-pitch font list the terminal would offer on this machine.
// Usage: tevfonts [codepage] [bold] [/FI:face|face] [/FX:face|face]
//   codepage -1 (any character set), 437 (OEM, the default), 850, 1250, 1251, 1280.
#include "core/tevmain.h"
#include "shell/fontcat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  LONG cp = 437;
  bool bold = false;
  for (int i = 1; i < argc; i++) {
    if (strncasecmp(argv[i], "/FI:", 4) == 0) std::snprintf(Main.fontInclude, sizeof Main.fontInclude, "%s", argv[i] + 4);
    else if (strncasecmp(argv[i], "/FX:", 4) == 0) std::snprintf(Main.fontExclude, sizeof Main.fontExclude, "%s", argv[i] + 4);
    else if (strcasecmp(argv[i], "bold") == 0) bold = true;
    else cp = std::atol(argv[i]);
  }
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  std::vector<OT_FONTENTRY> list(512);
  LONG n = ot_QueryFixedFonts(list.data(), (LONG)list.size(), nullptr, cp, bold);
  std::printf("%ld fonts for code page %ld%s\n", (long)n, (long)cp, bold ? ", bold" : "");
  for (LONG i = 0; i < n; i++)
    std::printf("%-32s %3ld x %-3ld  OEM:%s ANSI:%s\n", list[i].face, (long)list[i].cellw,
                (long)list[i].cellh, list[i].oemFit ? "yes" : "no ", list[i].ansiFit ? "yes" : "no");
  os_Initialize(OS_SHUTDOWN);
  return n > 0 ? 0 : 1;
}
