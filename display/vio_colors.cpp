// The 16-colour table and its file "colortable.cfg": "// name" then "i=r,g,b" per colour.
#include "display/vio.h"
#include "display/vio_int.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

static const ULONG builtinColors[16] = {
  0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
  0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

static const char defaultNames[] = "Black|Red|Green|Yellow|Blue|Magenta|Cyan|Gray|Dark Gray|Light Red|"
                                   "Light Green|Light Yellow|Light Blue|Light Magenta|Light Cyan|White|";

ULONG vio_PaletteColor(BYTE i) {
  if (i < 16) return SysColors[i];
  if (i >= 232) {
    ULONG v = 8 + (ULONG)(i - 232) * 10;
    return v << 16 | v << 8 | v;
  }
  static const ULONG lv[6] = {0, 95, 135, 175, 215, 255};
  int n = i - 16;
  return lv[n / 36] << 16 | lv[(n / 6) % 6] << 8 | lv[n % 6];
}

void vio_ResetColors() { std::memcpy(SysColors, builtinColors, sizeof SysColors); }

// One line: "%d=%d,%d,%d" with an index 0..15 sets that colour, components modulo 256.
static void vio_ParseColorLine(const char* line) {
  int i, r, g, b;
  if (std::sscanf(line, "%d=%d,%d,%d", &i, &r, &g, &b) != 4 || i < 0 || i > 15) return;
  // modulo 256 of the value as a byte would take it, so that negative numbers stay in range
  ULONG R = (ULONG)r & 255, G = (ULONG)g & 255, B = (ULONG)b & 255;
  SysColors[i] = (R << 16) | (G << 8) | B;
}

void vio_ParseColors(const char* text, size_t n) {
  size_t pos = 0;
  char line[1024];
  while (pos < n) {
    size_t len = 0;
    // lines are taken up to 1023 characters; the rest of a longer line counts as a new line
    while (pos < n && text[pos] != '\n' && len < sizeof line - 1) line[len++] = text[pos++];
    if (pos < n && text[pos] == '\n') pos++;
    line[len] = 0;
    vio_ParseColorLine(line);
  }
}

int vio_LoadColors(const char* path) {
  std::string data;
  if (!os_ReadFile(path, data)) return -1;
  vio_ParseColors(data.data(), data.size());
  return 0;
}

int vio_SaveColors(const char* path) {
  const char* names = os_GetText(9610);
  if (!names || !*names) names = defaultNames;
  std::string out;
  const char* p = names;
  for (int i = 0; i < 16; i++) {
    const char* bar = std::strchr(p, '|');
    std::string name = bar ? std::string(p, bar) : std::string(p);
    p = bar ? bar + 1 : p + std::strlen(p);
    char buf[160];
    ULONG c = SysColors[i];
    std::snprintf(buf, sizeof buf, "// %s\n%d=%d,%d,%d\n\n", name.c_str(), i, (int)((c >> 16) & 255),
                  (int)((c >> 8) & 255), (int)(c & 255));
    out += buf;
  }
  if (!os_WriteFile(path, out.data(), out.size())) {
    os_FileError(path, errno);
    return -1;
  }
  return 0;
}
