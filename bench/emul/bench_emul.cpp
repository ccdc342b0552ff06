// Throughput of received text through the emulation into the cells, against libvterm fed the
// same bytes in the same run. Three workloads from the shared generator (plain text with line
// feeds, an SGR-coloured listing, cursor addressing with scroll regions), 64 MiB each.
//
//   bench_emul [workload dir]   (generated there when missing)
//   BENCH_ONLY=<workload>  one workload;  BENCH_PAINT_ONLY=1  the painted path alone (profiling);
//   BENCH_PAINT_MB=<n>  size of the painted slice (4);  BENCH_LINES=<n>  batches of n lines
//
// Rows: "cells" is the VT220 state machine over an in-memory cell array (no painting);
// "painted" is the whole program path: the emulation host, the emuecma plug-in and the
// screen painting into its backing image (offscreen), fed a slice of each workload.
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
#include "display/vio.h"
#include "emvt.h"
#include "tev/opts.h"

namespace {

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
  FLATSCREEN scr(80, 24);
  EMVT vt(&scr, 80, 24);
  std::vector<uint16_t> buf(4096);
  double t0 = Now();
  for (size_t pos = 0; pos < data.size(); pos += 4096) {
    size_t n = std::min<size_t>(4096, data.size() - pos);
    for (size_t i = 0; i < n; i++) buf[i] = (uint8_t)data[pos + i];
    vt.Feed(buf.data(), (int)n);
  }
  return data.size() / (Now() - t0);
}

double RunVterm(const std::string& data) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* s = vterm_obtain_screen(vt);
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
  Opts.WinWidth = 80;
  Opts.WinHeight = 24;
  std::snprintf(Opts.WinFont, sizeof Opts.WinFont, "DejaVu Sans Mono  8 X 16");
  Main.hwndTerm = term;
  ss_Init();
  em_Init();
  if (!em_SetEmulation(1, 0)) {
    std::fprintf(stderr, "emuecma.so not found in %s\n", Main.homeDir.c_str());
    return 0;
  }
  // batches as the receive loop cuts them: at most 4094 bytes, or up to the n-th line feed
  // when BENCH_LINES=n is set (the jump-scroll setting: 1 line, or rows / 8, 4, 2)
  int lines = getenv("BENCH_LINES") ? std::max(1, atoi(getenv("BENCH_LINES"))) : 0;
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
  em_SetEmulation(-1, 1);
  em_Cleanup();
  vio_Cleanup();
  ss_Cleanup();
  return r;
}

} // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp/tev-bench-workloads";
  const char* names[] = {"plain_log", "ls_color", "cursor_regions"};
  std::string probe = dir + "/plain_log.vt";
  FILE* f = std::fopen(probe.c_str(), "rb");
  if (!f) {
    const char* gen = getenv("BENCH_GEN") ? getenv("BENCH_GEN") : BENCH_GEN;
    std::string cmd = std::string("python3 '") + gen + "' '" + dir + "' 64";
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
  os_SurfaceResize(term, 8 * 80, 16 * 24);
  size_t paintSlice = 4u << 20;
  // BENCH_ONLY=<workload> runs one; BENCH_PAINT_ONLY skips the pairing (for profiling)
  const char* only = getenv("BENCH_ONLY");
  bool paintOnly = getenv("BENCH_PAINT_ONLY") != nullptr;
  if (const char* e = getenv("BENCH_PAINT_MB")) paintSlice = (size_t)atoi(e) << 20;
  std::printf("%-16s %12s %12s %8s %12s %8s\n", "workload", "libvterm", "cells", "ratio", "painted", "ratio");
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
    if (only && std::strcmp(only, name) != 0) continue;
    // median of five, the three paths interleaved so that all see the same machine
    std::vector<double> rate[3];
    std::string slice = data.substr(0, std::min(paintSlice, data.size()));
    for (int run = 0; run < 5; run++) {
      if (!paintOnly) {
        rate[0].push_back(RunVterm(data));
        rate[1].push_back(RunCells(data));
      }
      rate[2].push_back(RunPainted(slice, term));
    }
    double best[3];
    for (int k = 0; k < 3; k++) best[k] = Median(rate[k]);
    std::printf("%-16s %9.1f MB/s %9.1f MB/s %7.2fx %9.1f MB/s %7.2fx\n", name, best[0] / 1e6, best[1] / 1e6,
                best[1] / best[0], best[2] / 1e6, best[2] / best[0]);
    std::fflush(stdout);
  }
  os_Initialize(OS_SHUTDOWN);
  return 0;
}
