// Hex dump view: received and echoed bytes shown as hex groups through the emulation's text
// output, with their characters placed at fixed columns of the cursor's row.
//   " | " 8 groups, 2 spaces, 8 groups, "|" at 54, characters at 57.. (gap after 8), "|" at 76
#include <cstring>

#include "comm/io.h"
#include "comm/trace.h"
#include "tev/opts.h"


static int dump_onLine; // bytes already shown on the current dump line (0..16)

static void dump_Text(const char* s) {
  io_Host.showText(s, (int)strlen(s));
}

static void dump_Place(int ch, int column) {
  LONG x = 0, y = 0;
  io_Host.cursorPos(&x, &y);
  io_Host.fillChar(ch, 1, column, y, -1);
}

static void dump_NewLine() {
  dump_onLine = 0;
  dump_Text("\r\n | ");
  if (Opts.WinWidth > 54) dump_Place('|', 54);
  if (Opts.WinWidth > 76) dump_Place('|', 76);
}

void dump_Show(const unsigned char* bytes, int count) {
  if (count == -2) {
    dump_NewLine();
    return;
  }
  if (!bytes || count <= 0) return;
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < count; i++) {
    if (dump_onLine >= 16) dump_NewLine();
    unsigned char c = bytes[i];
    char group[4] = {hex[c >> 4], hex[c & 15], ' ', 0};
    dump_Text(group);
    int column = 57 + dump_onLine + (dump_onLine > 7 ? 1 : 0);
    if (column < Opts.WinWidth) dump_Place((c < 32 || (c >= 128 && c <= 159)) ? '.' : c, column);
    dump_onLine++;
    if (dump_onLine == 8) dump_Text("  ");
  }
}
