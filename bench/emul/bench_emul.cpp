// Throughput of received text through the emulation into the cells, against libvterm (its
// screen, with a 10,000-line scrollback kept by the client as a terminal keeps it) fed the
// same bytes in the same run. The five workloads of the shared generator (the first 4 MiB of
// each, BENCH_PAINT_MB to change) at 80x24 and 200x60.
//
//   bench_emul [workload dir]   (generated there when missing)
//   BENCH_ONLY=<workload>  one workload;  BENCH_PAINT_ONLY=1  the painted path alone (profiling);
//   BENCH_PAINT_MB=<n>  MiB of each workload (4);  BENCH_LINES=<n>  batches of n lines;
//   BENCH_SIZES=80x24,200x60
//
// Columns: "cells" is the VT220 state machine over an in-memory cell array (no painting, no
// scrollback); "screen" is the program's path: the emulation host, the emuecma plug-in, the
// real screen with its scrollback (10,000 lines) and the painting into its backing image
// (offscreen), fed a slice of each workload in batches as the receive loop cuts them, with
// paints held for the display frame, as in a flood.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vterm.h>

#include "comm/subsys.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "emvt.h"
#include "tev/opts.h"


namespace {
int Cols = 80, Rows = 24;

// A flat cell screen: one array, scrolled by moving its rows in one memmove.
class FLATSCREEN : public EMSCREEN {
public:
  FLATSCREEN(int c, int r) : cols(c), rows(r), cells((size_t)c * r, EMCELL{' ', 0, 7, 0, 0, 0}) {}
  EMCELL* Row(int y) { return &cells[(size_t)y * cols]; }
  void Write(const uint8_t* s, int n, int x, int y, const EMPEN& p, int cp) override {
    EMCELL* r = Row(y) + x;
    for (int i = 0; i < n; i++) r[i] = EMCELL{s[i], 0, p.fore, p.back, p.attr, (int16_t)cp};
  }
  void Erase(int x, int y, int count, const EMPEN& p, bool) override {
    EMCELL b{' ', 0, p.fore, p.back, 0, 0};
    size_t i = (size_t)y * cols + x, e = std::min(cells.size(), i + (size_t)count);
    std::fill(cells.begin() + i, cells.begin() + e, b);
  }
  void Scroll(int top, int bottom, int n, bool up, const EMPEN& p) override {
    EMCELL b{' ', 0, p.fore, p.back, 0, 0};
    int h = bottom - top + 1;
    if (up) {
      std::memmove(Row(top), Row(top + n), (size_t)(h - n) * cols * sizeof(EMCELL));
      std::fill(Row(bottom - n + 1), Row(bottom) + cols, b);
    } else {
      std::memmove(Row(top + n), Row(top), (size_t)(h - n) * cols * sizeof(EMCELL));
      std::fill(Row(top), Row(top + n - 1) + cols, b);
    }
  }
  void MoveInRow(int y, int sx, int dx, int count) override { std::memmove(Row(y) + dx, Row(y) + sx, count * sizeof(EMCELL)); }
  void Cursor(int, int, bool) override {}
  void Snapshot(std::vector<EMCELL>& out) override { out = cells; }
  void Restore(const std::vector<EMCELL>& in) override { if (in.size() == cells.size()) cells = in; }
  EMCELL Read(int x, int y) override { return Row(y)[x]; }
  int cols, rows;
  std::vector<EMCELL> cells;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double RunCells(const std::string& data) {
  FLATSCREEN scr(Cols, Rows);
  EMVT vt(&scr, Cols, Rows);
  std::vector<uint16_t> buf(4096);
  double t0 = Now();
  for (size_t pos = 0; pos < data.size(); pos += 4096) {
    size_t n = std::min<size_t>(4096, data.size() - pos);
    for (size_t i = 0; i < n; i++) buf[i] = (uint8_t)data[pos + i];
    vt.Feed(buf.data(), (int)n);
  }
  return data.size() / (Now() - t0);
}

// The lines libvterm pushes off the top, kept as a terminal keeps them: a ring of 10,000
// lines of cells.
struct VTSCROLL {
  std::vector<std::vector<VTermScreenCell>> lines = std::vector<std::vector<VTermScreenCell>>(10000);
  size_t next = 0;
};

int VtPush(int cols, const VTermScreenCell* cells, void* user) {
  auto* sb = (VTSCROLL*)user;
  sb->lines[sb->next].assign(cells, cells + cols);
  sb->next = (sb->next + 1) % sb->lines.size();
  return 1;
}

double RunVterm(const std::string& data) {
  VTerm* vt = vterm_new(Rows, Cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* s = vterm_obtain_screen(vt);
  static VTermScreenCallbacks cb{};
  cb.sb_pushline = VtPush;
  VTSCROLL sb;
  vterm_screen_set_callbacks(s, &cb, &sb);
  vterm_screen_reset(s, 1);
  double t0 = Now();
  for (size_t pos = 0; pos < data.size(); pos += 4096) {
    size_t n = std::min<size_t>(4096, data.size() - pos);
    vterm_input_write(vt, data.data() + pos, n);
  }
  double r = data.size() / (Now() - t0);
  vterm_free(vt);
  return r;
}

double RunPainted(const std::string& data, HWND term) {
  Opts = OPTS{};
  Opts.ColorFore = 7;
  Opts.CodePage = 437;
  Opts.WinWidth = Cols;
  Opts.WinHeight = Rows;
  std::snprintf(Opts.WinFont, sizeof Opts.WinFont, "DejaVu Sans Mono  8 X 16");
  std::snprintf(Opts.EmulationOpts[1], sizeof Opts.EmulationOpts[1], "[1]utf8=1"); // whatever the locale
  Main.hwndTerm = term;
  os_SurfaceResize(term, 8 * Cols, 16 * Rows);
  sb_Clear();
  sb_Init(10000);
  ss_Init();
  em_Init();
  if (!em_SetEmulation(1, 0)) {
    std::fprintf(stderr, "emuecma.so not found in %s\n", Main.homeDir.c_str());
    return 0;
  }
  // batches as the receive loop cuts them: at most 4094 bytes, or up to the n-th line feed
  // when BENCH_LINES=n is set (the jump-scroll setting: 1 line, or rows / 8, 4, 2)
  int lines = getenv("BENCH_LINES") ? std::max(1, atoi(getenv("BENCH_LINES"))) : 0;
  // a terminal that has been running: its glyph cache holds the workload's colours (the
  // screen's font, and with it the cache, is made anew for every run here)
  for (size_t pos = 0; pos < std::min<size_t>(data.size(), 256u << 10); pos += 4094)
    em_StringOutA(data.data() + pos, (int)std::min<size_t>(4094, data.size() - pos));
  sb_Clear();
  double t0 = Now();
  for (size_t pos = 0; pos < data.size();) {
    size_t n = std::min<size_t>(4094, data.size() - pos);
    if (lines) {
      const char* p = data.data() + pos;
      size_t cut = 0;
      for (int k = 0; k < lines && cut < n; k++) {
        const void* lf = std::memchr(p + cut, '\n', n - cut);
        if (!lf) break;
        cut = (size_t)((const char*)lf - p) + 1;
        if (k == lines - 1) n = cut;
      }
    }
    em_StringOutA(data.data() + pos, (int)n);
    pos += n;
  }
  double r = data.size() / (Now() - t0);
  if (vio.lock) vio_FlushPaint();
  em_SetEmulation(-1, 1);
  em_Cleanup();
  vio_Cleanup();
  ss_Cleanup();
  return r;
}

} // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp/tev-bench-workloads";
  const char* names[] = {"plain_log", "ls_color", "cursor_regions", "dense_sgr", "utf8_box"};
  std::string probe = dir + "/plain_log.vt";
  FILE* f = std::fopen(probe.c_str(), "rb");
  if (!f) {
    const char* gen = getenv("BENCH_GEN") ? getenv("BENCH_GEN") : BENCH_GEN;
    std::string cmd = std::string("python3 '") + gen + "' '" + dir + "' 16";
    std::fprintf(stderr, "generating workloads: %s\n", cmd.c_str());
    if (std::system(cmd.c_str()) != 0) return 1;
  } else {
    std::fclose(f);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Main.homeDir = BENCH_HOME;
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  HWND frame = os_CreateWindow(nullptr, 12000, nullptr, OS_WS_FRAME);
  HWND term = os_CreateWindow(frame, 12001, em_WindowProc, OS_WS_CHILD | OS_WS_VISIBLE);
  size_t paintSlice = 4u << 20;
  // BENCH_ONLY=<workload> runs one; BENCH_PAINT_ONLY skips the pairing (for profiling)
  const char* only = getenv("BENCH_ONLY");
  bool paintOnly = getenv("BENCH_PAINT_ONLY") != nullptr;
  if (const char* e = getenv("BENCH_PAINT_MB")) paintSlice = (size_t)atoi(e) << 20;
  std::vector<std::string> sizes;
  std::string list = getenv("BENCH_SIZES") ? getenv("BENCH_SIZES") : "80x24,200x60";
  for (size_t a = 0; a < list.size();) {
    size_t b = list.find(',', a);
    if (b == std::string::npos) b = list.size();
    sizes.push_back(list.substr(a, b - a));
    a = b + 1;
  }
  std::vector<std::string> datas;
  for (const char* name : names) {
    std::string path = dir + "/" + name + ".vt", data;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      char chunk[1 << 16];
      size_t k;
      while ((k = std::fread(chunk, 1, sizeof chunk, in)) > 0) data.append(chunk, k);
      std::fclose(in);
    }
    if (data.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    datas.push_back(std::move(data));
  }
  for (const std::string& size : sizes) {
    if (std::sscanf(size.c_str(), "%dx%d", &Cols, &Rows) != 2) continue;
    std::printf("\n%dx%d, MB/s, median of 5 (ratios against libvterm)\n", Cols, Rows);
    std::printf("%-16s %12s %12s %8s %12s %8s\n", "workload", "libvterm", "cells", "ratio", "screen", "ratio");
    double got[5][3] = {};
    for (size_t w = 0; w < datas.size(); w++) {
      const char* name = names[w];
      const std::string& data = datas[w];
      if (only && std::strcmp(only, name) != 0) continue;
      // median of five, the three paths interleaved so that all see the same machine
      std::vector<double> rate[3];
      std::string slice = data.substr(0, std::min(paintSlice, data.size()));
      for (int run = 0; run < 5; run++) {
        if (!paintOnly) {
          rate[0].push_back(RunVterm(slice));
          rate[1].push_back(RunCells(slice));
        }
        rate[2].push_back(RunPainted(slice, term));
      }
      double best[3];
      for (int k = 0; k < 3; k++) best[k] = got[w][k] = Median(rate[k]);
      std::printf("%-16s %9.1f MB/s %9.1f MB/s %7.2fx %9.1f MB/s %7.2fx\n", name, best[0] / 1e6, best[1] / 1e6,
                  best[1] / best[0], best[2] / 1e6, best[2] / best[0]);
      std::fflush(stdout);
    }
    // UTF-8 text (box drawing, letters, colour) against TEV's own plain text and libvterm:
    // the three take turns inside each round, and the ratios are the medians of the rounds'
    if (!only && !paintOnly) {
      std::string plain = datas[0].substr(0, std::min(paintSlice, datas[0].size()));
      std::string utf8 = datas[4].substr(0, std::min(paintSlice, datas[4].size()));
      std::vector<double> ofPlain[2], ofVterm[2];
      for (int run = 0; run < 5; run++) {
        double vt = RunVterm(utf8);
        double pc = RunCells(plain), uc = RunCells(utf8);
        double ps = RunPainted(plain, term), us = RunPainted(utf8, term);
        ofPlain[0].push_back(uc / pc);
        ofPlain[1].push_back(us / ps);
        ofVterm[0].push_back(uc / vt);
        ofVterm[1].push_back(us / vt);
      }
      std::printf("utf8_box of TEV's plain_log: cells %.2f, screen %.2f (want >= 0.8); against libvterm: cells %.2fx, "
                  "screen %.2fx (want >= 2)\n",
                  Median(ofPlain[0]), Median(ofPlain[1]), Median(ofVterm[0]), Median(ofVterm[1]));
    }
    (void)got;
  }
  os_Initialize(OS_SHUTDOWN);
  return 0;
}
