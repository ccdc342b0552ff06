// Screen state, life cycle, cursor, colours, attribute word and the terminal font.
#include "display/vio.h"
#include "display/vio_int.h"

#include "core/tevmain.h"
#include "shell/fontcat.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>
#include <vector>

VIO vio;

static const char VIO_DEFAULTFACE[] = "Courier New";

void vio_LoadColorTable() {
  vio_ResetColors();
  FILENAME fn(Main.workDir, ProgOpts.OptsPath, "colortable.cfg");
  if (vio_LoadColors(fn) != 0 && errno != ENOENT) os_ShowFileError(fn, errno); // absent: the built-in colours
}

int vio_Init(LONG width, LONG height) { return vio_InitWithFont(width, height, nullptr); }

int vio_InitWithFont(LONG width, LONG height, const char* fontDesc) {
  if (!vio.lock) vio.lock = new FASTMUTEX;
  if (vio.screen) vio_Cleanup2(); // a second init without cleanup must not lose the old cells
  FASTMUTEX* lock = vio.lock;
  OT_FONTENTRY* fonts = vio.fonts;
  HFONT font = vio.font;
  vio = VIO{};
  vio.lock = lock;
  vio.fonts = fonts; // the list memory is reused; it is rebuilt before use
  vio.font = font;
  vio.fontsBuilt = false;
  vio.fore = 7;
  vio.back = 0;
  vio.codepage = 437;
  vio.fieldInit = VIO_BOLD;
  vio.focus = true; // corrected by the first focus message
  vio_LoadColorTable();
  vio.hwnd = Main.hwndTerm;
  // whoever reads the window's pixels sees the rows that wait for their frame too
  if (vio.hwnd) os_SurfaceBeforeRead(vio.hwnd, [](HWND) { vio_FlushPaint(); });
  if (vio_Init2(width, height) != 0) return -1;
  vio_SetFont(fontDesc); // the session's font at once: each font made costs milliseconds
  if (fontDesc && !vio.font) vio_SetFont(nullptr);
  for (LONG i = 0; i < vio.scrwidth * vio.scrheight; i++) {
    vio.screen[i].fore = 7;
    vio.screen[i].back = 0;
  }
  vio.cursorState = 0;
  vio_CursorReset();
  vio_InvalidateAll();
  return 0;
}

// Blank cells in the current colours and code page.
static void vio_BlankCells(VIOCELL* c, LONG n) {
  for (LONG i = 0; i < n; i++) c[i] = VIOCELL{' ', 0, vio.fore, vio.back, 0, vio.codepage};
}

int vio_Init2(LONG width, LONG height) {
  if (width < VIO_MINWIDTH) width = VIO_MINWIDTH;
  if (height < VIO_MINHEIGHT) height = VIO_MINHEIGHT;
  if (width > VIO_MAXWIDTH) width = VIO_MAXWIDTH;
  if (height > VIO_MAXHEIGHT) height = VIO_MAXHEIGHT;
  size_t n = (size_t)width * (size_t)height;
  vio.screen = (VIOCELL*)std::calloc(n, sizeof(VIOCELL));
  os_AssertMsg(vio.screen != nullptr, "vio.screen", __FILE__, __LINE__, 0);
  if (!vio.screen) {
    // without cells the screen stays 0 x 0 and every operation refuses to write
    vio.scrwidth = vio.scrheight = 0;
    return -1;
  }
  vio.scrwidth = width;
  vio.scrheight = height;
  vio_BlankCells(vio.screen, (LONG)n);
  vio_ShownForget(0, -1);
  if (vio.hwnd) os_StartTimer(vio.hwnd, VIO_BLINKTIMER, VIO_BLINKMS);
  return 0;
}

void vio_Cleanup2() {
  if (vio.hwnd) os_StopTimer(vio.hwnd, VIO_BLINKTIMER);
  vio_PaintForget();
  std::free(vio.screen);
  vio.screen = nullptr;
  vio.scrwidth = vio.scrheight = 0;
}

void vio_Cleanup() {
  if (vio.lock) vio.lock->Lock();
  vio_Cleanup2();
  if (vio.hwnd) os_SurfaceBeforeRead(vio.hwnd, nullptr);
  vio.hwnd = nullptr;
  vio.curx = vio.cury = 0;
  vio.cursorState = 0;
  vio.fore = vio.back = 0;
  vio.attr = 0;
  vio.fontw = vio.fonth = 0;
  vio_FontCacheClear();
  if (vio.font) os_FontDestroy(vio.font);
  vio.font = nullptr;
  delete[] vio.fonts;
  vio.fonts = nullptr;
  vio.numFonts = 0;
  vio.fontsBuilt = false;
  FASTMUTEX* lock = vio.lock;
  vio.lock = nullptr;
  if (lock) {
    lock->Unlock();
    delete lock;
  }
}

void vio_QuerySize(LONG* width, LONG* height) {
  if (width) *width = vio.scrwidth;
  if (height) *height = vio.scrheight;
}

void vio_QueryCursorPos(LONG* x, LONG* y) {
  if (x) *x = vio.curx;
  if (y) *y = vio.cury;
}

void vio_SetCursorPos(LONG x, LONG y) {
  os_AssertMsg(x >= 0, "x>=0", __FILE__, __LINE__, 0);
  os_AssertMsg(y >= 0, "y>=0", __FILE__, __LINE__, 0);
  if (x < 0 || y < 0) return;
  VIOLOCK l;
  vio_RemoveCursor();
  // a position past the screen would put the cursor (and the next write) outside the cells
  vio.curx = x < vio.scrwidth ? x : (vio.scrwidth > 0 ? vio.scrwidth - 1 : 0);
  vio.cury = y < vio.scrheight ? y : (vio.scrheight > 0 ? vio.scrheight - 1 : 0);
  vio_DrawCursor();
}

void vio_ShowCursor(BOOL on) {
  VIOLOCK l;
  if (on) {
    vio_RemoveCursor();
    vio.cursorState = vio_HasFocus() ? 1 : -1;
    vio_DrawCursor();
  } else {
    vio_CursorOff();
    vio.cursorState = 0;
  }
}

void vio_SetCursorShape(BOOL big, BOOL blink) {
  VIOLOCK l;
  vio_RemoveCursor();
  vio.cursorBig = big != 0;
  vio.cursorBlink = blink != 0;
  vio_DrawCursor();
}

void vio_SetColor(LONG back, LONG fore) {
  if (back != -1) vio.back = (BYTE)(back & 255);
  if (fore != -1) vio.fore = (BYTE)(fore & 255);
}

void vio_SetAttr(LONG n) {
  if (n > 0 && n < 16) {
    vio.attr = (USHORT)(vio.attr | (1u << n));
  } else if (n < 0 && n > -16) {
    vio.attr = (USHORT)(vio.attr & ~(1u << -n));
  } else if (n == 0) {
    vio.attr = 0;
    vio.fore = (BYTE)(Opts.ColorFore & 15);
    vio.back = (BYTE)(Opts.ColorBack & 15);
  }
}

LONG vio_SetAttrWord(LONG word) {
  LONG old = vio.attr;
  if (word != -1) vio.attr = (USHORT)(word & 0xFFFF);
  return old;
}

LONG vio_Control(LONG op, LONG a, LONG b) {
  switch (op) {
  case 1: vio.fieldMode = a != 0; return 0;
  case 2: vio_ShowCursor(a); return 0;
  case 3: vio_SetCursorShape(a, b); return 0;
  case 4:
    if (a != -1) vio.fore = (BYTE)(a & 255);
    if (b != -1) vio.back = (BYTE)(b & 255);
    return 0;
  case 5: return vio_SetAttrWord(a);
  case 6:
    if (vio.fieldMode) vio_PropagateFields(a != 0);
    return 0;
  default:
    os_AssertMsg(false, "FALSE", __FILE__, __LINE__, 0);
    return 0;
  }
}

void vio_SetReverse(BOOL on) {
  bool r = on != 0;
  if (r == vio.reverse) return;
  vio.reverse = r;
  vio_RepaintAll();
}

void vio_Recolor(LONG back, LONG fore) {
  VIOLOCK l;
  for (LONG i = 0; i < vio.scrwidth * vio.scrheight; i++) {
    if (back != -1) vio.screen[i].back = (BYTE)(back & 15);
    if (fore != -1) vio.screen[i].fore = (BYTE)(fore & 15);
  }
  vio_RepaintAll();
}

void vio_QueryCellSize(LONG* width, LONG* height) {
  if (width) *width = vio.cellw;
  if (height) *height = vio.cellh;
}

// ---- font ----------------------------------------------------------------------------------

void vio_ParseFontDesc(const char* desc, char* face, size_t faceSize, LONG* w, LONG* h) {
  const char* sep = desc ? std::strstr(desc, "  ") : nullptr;
  int cw = 0, ch = 0;
  if (!sep || std::sscanf(sep + 2, "%d X %d", &cw, &ch) != 2) {
    std::snprintf(face, faceSize, "%s", "<UNKNOWN>");
    *w = 8;
    *h = 12;
    return;
  }
  size_t n = (size_t)(sep - desc);
  if (n >= faceSize) n = faceSize - 1;
  std::memcpy(face, desc, n);
  face[n] = 0;
  *w = cw;
  *h = ch;
}

// Loads face at the requested size; false when the platform gives no usable font.
static bool vio_LoadFont(const char* face, LONG w, LONG h) {
  // a catalogue face with "*" is the bold version
  char name[VIO_FONTDESC_MAX];
  std::snprintf(name, sizeof name, "%s", face);
  size_t n = std::strlen(name);
  ULONG flags = 0;
  if (n > 0 && name[n - 1] == '*') {
    name[n - 1] = 0;
    flags = OS_FONT_BOLD;
  }
  HFONT f = os_FontCreate(name, os_FontPixelSize(name, h, flags), w, flags);
  LONG cw = 0, ch = 0, asc = 0;
  if (f) os_FontMetrics(f, &cw, &ch, &asc);
  if (!f || cw <= 0 || ch <= 0) {
    if (f) os_FontDestroy(f);
    return false;
  }
  if (vio.font) os_FontDestroy(vio.font);
  vio.font = f;
  vio.cellw = cw;
  vio.cellh = ch;
  vio.ascent = asc;
  return true;
}

// The catalogue entry nearest to the request: the same face at the nearest height, else the
// first entry of the nearest height.
static const OT_FONTENTRY* vio_NearestFont(const char* face, LONG h) {
  const OT_FONTENTRY* fonts = nullptr;
  LONG n = vio_QueryFonts(&fonts);
  const OT_FONTENTRY* best = nullptr;
  for (int pass = 0; pass < 2 && !best; pass++) {
    LONG bestd = 0;
    for (LONG i = 0; i < n; i++) {
      if (pass == 0 && strcasecmp(fonts[i].face, face) != 0) continue;
      LONG d = labs(fonts[i].cellh - h);
      if (!best || d < bestd) { best = &fonts[i]; bestd = d; }
    }
  }
  return best;
}

void vio_ReloadFont() {
  vio_ShownForget(0, -1); // glyphs of another font, even at the same size
  if (!vio_LoadFont(vio.face, vio.fontw, vio.fonth)) {
    const OT_FONTENTRY* e = vio_NearestFont(vio.face, vio.fonth);
    if (e) {
      char face[64];
      std::snprintf(face, sizeof face, "%s", e->face);
      if (char* star = std::strchr(face, '*')) *star = 0;
      vio_LoadFont(face, e->cellw, e->cellh);
    }
  }
  vio_SurfaceFit();
}

int vio_SetFont(const char* description) {
  VIOLOCK l;
  if (!description) {
    std::snprintf(vio.face, sizeof vio.face, "%s", VIO_DEFAULTFACE);
    vio.fontw = 8;
    vio.fonth = 14;
  } else {
    vio_ParseFontDesc(description, vio.face, sizeof vio.face, &vio.fontw, &vio.fonth);
    if (Opts.CodePage >= 100 && Opts.CodePage <= 9999) vio.codepage = (SHORT)Opts.CodePage;
  }
  vio_ReloadFont();
  vio_InvalidateAll();
  return vio.font ? 0 : -1;
}

void vio_QueryFont(char* buffer) {
  if (!buffer) return;
  STRING d;
  d.Printf("%s  %d X %d", vio.face, (int)vio.fontw, (int)vio.fonth);
  size_t n = std::min<size_t>(d.Length(), VIO_FONTDESC_MAX - 1);
  std::memcpy(buffer, d.c_str(), n);
  buffer[n] = 0;
}

void vio_SetCodePage(LONG codepage) {
  if (codepage == vio.codepage) return;
  VIOLOCK l;
  vio.codepage = (SHORT)codepage;
  vio_ReloadFont();
  vio_InvalidateAll();
}

// The catalogue built ahead on a thread of its own while the program starts (trying every
// size of every fixed face takes a tenth of a second, which the first fitting of the window
// would otherwise wait for); taken when it was built for the code page and bold choice asked.
namespace {
struct VIOPREBUILD {
  std::thread worker;
  LONG cp = 0;
  bool bold = false;
  std::vector<OT_FONTENTRY> list;
  LONG count = 0;
};
VIOPREBUILD& Prebuild() {
  static VIOPREBUILD* p = new VIOPREBUILD; // never destroyed: no thread outlives its holder
  return *p;
}
} // namespace

void vio_PrebuildFonts(LONG codepage, bool bold) {
  VIOPREBUILD& p = Prebuild();
  if (p.worker.joinable()) return;
  p.cp = codepage;
  p.bold = bold;
  p.list.assign(VIO_MAXFONTS, OT_FONTENTRY{});
  p.worker = std::thread([&p] { p.count = ot_QueryFixedFonts(p.list.data(), VIO_MAXFONTS, nullptr, p.cp, p.bold); });
}

void vio_PrebuildFontsWait() {
  VIOPREBUILD& p = Prebuild();
  if (p.worker.joinable()) p.worker.join();
}

LONG vio_QueryFonts(const OT_FONTENTRY** table) {
  bool bold = Opts.BoldFont != 0 || Main.boldFonts;
  if (!vio.fontsBuilt || vio.fontsCp != vio.codepage || vio.fontsBold != bold) {
    if (!vio.fonts) vio.fonts = new OT_FONTENTRY[VIO_MAXFONTS];
    VIOPREBUILD& pre = Prebuild();
    bool ahead = pre.worker.joinable();
    vio_PrebuildFontsWait();
    if (ahead && pre.cp == vio.codepage && pre.bold == bold) {
      std::copy(pre.list.begin(), pre.list.end(), vio.fonts);
      vio.numFonts = pre.count;
    } else {
      vio.numFonts = ot_QueryFixedFonts(vio.fonts, VIO_MAXFONTS, vio.hwnd, vio.codepage, bold);
    }
    vio.fontsCp = vio.codepage;
    vio.fontsBold = bold;
    vio.fontsBuilt = true;
    if (vio.numFonts <= 0) {
      os_MessageBox(Main.hwndMainWin, "PANIC!\n\nNo fonts found!", OS_MB_ERROR);
      std::exit(99);
    }
  }
  if (table) *table = vio.fonts;
  return vio.numFonts;
}
