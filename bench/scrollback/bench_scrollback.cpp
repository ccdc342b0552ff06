// Scrollback: 100,000 lines of 200 columns. Each measurement is paired in the same run with its
// floor: the same lines copied uncompressed into a plain array of lines, and the same rows painted
// from uncompressed cells with the screen's run painter. Prints medians of 5 runs and ratios.
// Then real text lines: the first 4 MiB of each workload of the shared generator received by the
// VT220 plug-in on an 80x24 screen; the lines it scrolls off are stored as they come (bytes per
// line against plain cells) and added again from a copy (time against the plain copy).
//
//   bench_scrollback [workload dir]   (generated there when missing)
#include "comm/subsys.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "tev/opts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

static const LONG kLines = 100000, kCols = 200, kRows = 50;

static double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A line of 200 cells: blank-padded (a short text, then blanks) or full (no two neighbours equal).
static std::vector<VIOCELL> MakeLine(LONG n, bool full) {
  std::vector<VIOCELL> l((size_t)kCols);
  for (LONG x = 0; x < kCols; x++) {
    VIOCELL& c = l[(size_t)x];
    c = VIOCELL{};
    c.fore = 7;
    c.cp = 437;
    // The code grows by one per column and wraps after 94 characters: for n = 1, column 92 gets
    // 0x7E and column 93 starts again at 0x21. A different n shifts the whole line, so the 64
    // source lines in AddBench all differ.
    if (full) c.ch = (uint8_t)(0x21 + (x + n) % 94);
    else c.ch = x < 24 ? (uint8_t)(0x21 + (x * 7 + n) % 94) : ' ';
  }
  return l;
}

// Each line is a malloc block of its own, so the floor includes one allocation per line. There is
// no destructor: whoever fills a PLAIN must call Clear, or the blocks leak.
struct PLAIN { // the floor: every line as an uncompressed copy
  std::vector<VIOCELL*> lines;
  void Add(const VIOCELL* c, LONG n) {
    // The extra uint32_t is room beside the cells that is never filled here; the uncompressed
    // sizes printed by AddBench and RealLines count it too.
    VIOCELL* p = (VIOCELL*)malloc(sizeof(VIOCELL) * (size_t)n + sizeof(uint32_t));
    memcpy(p, c, sizeof(VIOCELL) * (size_t)n);
    lines.push_back(p);
  }
  void Clear() {
    for (VIOCELL* p : lines) free(p);
    lines.clear();
  }
};

static void AddBench(bool full) {
  std::vector<std::vector<VIOCELL>> src;
  // The lines are built before the clock starts and reused in turn through i & 63, so making them
  // is not part of either time.
  for (LONG i = 0; i < 64; i++) src.push_back(MakeLine(i, full));
  std::vector<double> work, floor;
  size_t bytes = 0;
  for (int r = 0; r < 5; r++) {
    sb_Clear();
    work.push_back(Seconds([&] {
      // The last argument is true on every 32nd line only, which is 3,125 times in 100,000 calls.
      for (LONG i = 0; i < kLines; i++) sb_AddLine(src[(size_t)(i & 63)].data(), kCols, (i & 31) == 31);
    }));
    // Must be read before the next round clears the store. Dividing it by kLines gives bytes per
    // line because main gives the store room for kLines lines.
    bytes = sb_StoredBytes();
    PLAIN plain;
    // Reserved ahead so that growing the pointer vector does not add to the floor.
    plain.lines.reserve((size_t)kLines);
    floor.push_back(Seconds([&] {
      for (LONG i = 0; i < kLines; i++) plain.Add(src[(size_t)(i & 63)].data(), kCols);
    }));
    plain.Clear();
  }
  double w = Median(work), f = Median(floor);
  double per = (double)bytes / (double)kLines, plainPer = (double)(kCols * sizeof(VIOCELL) + sizeof(uint32_t));
  std::printf("add %-12s work %8.2f ms  floor %8.2f ms  ratio %5.2f\n", full ? "full lines" : "blank-padded",
              w * 1e3, f * 1e3, w / f);
  std::printf("memory %-9s %8.1f bytes/line  uncompressed %8.1f  ratio %5.3f\n", full ? "full" : "padded", per,
              plainPer, per / plainPer);
}

// Compares repainting the scrollback view with painting the same texts straight from cells in
// memory. It needs vio still set up for the cell size and vio_PaintRun, so main calls it before
// vio_Cleanup.
static void PaintBench() {
  std::vector<double> work, floor;
  std::vector<std::vector<VIOCELL>> rows;
  // These are the same texts as the first 50 lines stored below, which are the ones the view shows
  // when it stands at the oldest line. Only these copies get VIO_DIM; the stored lines go in
  // without it.
  for (LONG i = 0; i < kRows; i++) {
    std::vector<VIOCELL> l = MakeLine(i, false);
    for (VIOCELL& c : l) c.attr |= VIO_DIM;
    rows.push_back(l);
  }
  // Drops the full lines left by the last AddBench round, so the store holds only the padded ones.
  sb_Clear();
  for (LONG i = 0; i < kLines; i++) {
    std::vector<VIOCELL> l = MakeLine(i, false);
    sb_AddLine(l.data(), kCols, i == kLines - 1);
  }
  if (!sb_Open(-kLines, 1, Main.hwndClient)) {
    std::printf("paint: the view did not open\n");
    return;
  }
  HWND v = sb_View();
  // The view is sized to exactly 200 by 50 cells, the area the floor paints, so both sides cover
  // the same number of rows.
  os_SetWindowPos(v, nullptr, 0, 0, kCols * vio.cellw, kRows * vio.cellh, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  for (int i = 0; i < 5; i++) os_CoreLoop();
  for (int r = 0; r < 5; r++) {
    work.push_back(Seconds([&] {
      for (int k = 0; k < 20; k++) sb_Repaint();
    }));
    // 20 passes over 50 rows give 1,000 runs of 200 cells, against 20 repaints of the view.
    floor.push_back(Seconds([&] {
      for (int k = 0; k < 20; k++)
        for (LONG y = 0; y < kRows; y++)
          vio_PaintRun(v, 0, y * vio.cellh, rows[(size_t)y].data(), 0, kCols, VIO_PAINT_ALL, -1, -1, nullptr);
    }));
  }
  double w = Median(work), f = Median(floor);
  std::printf("paint view at the oldest line (top %ld) work %8.2f ms  floor %8.2f ms  ratio %5.2f\n",
              (long)sb_Top(), w * 1e3, f * 1e3, w / f);
  sb_Close();
}

// The lines the emulation scrolls off while it receives the workload.
static void RealLines(const std::string& dir, const char* name) {
  std::string path = dir + "/" + name + ".vt", data;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char chunk[1 << 16];
    size_t k;
    while ((k = std::fread(chunk, 1, sizeof chunk, in)) > 0 && data.size() < (4u << 20)) data.append(chunk, k);
    std::fclose(in);
  }
  if (data.empty()) {
    std::printf("cannot read %s\n", path.c_str());
    return;
  }
  data.resize(std::min<size_t>(data.size(), 4u << 20));
  Opts.WinWidth = 80;
  Opts.WinHeight = 24;
  // Removes the lines of the previous workload; the line count and stored bytes read further down
  // then belong to this one alone.
  sb_Clear();
  ss_Init();
  em_Init();
  if (!em_SetEmulation(1, 0)) {
    std::printf("emuecma.so not found in %s\n", Main.homeDir.c_str());
    return;
  }
  // The last batch is shorter: 4 MiB is 1,024 batches of 4,094 bytes and one of 2,048.
  for (size_t pos = 0; pos < data.size(); pos += 4094)
    em_StringOutA(data.data() + pos, (int)std::min<size_t>(4094, data.size() - pos));
  // The emulation is closed before the lines are read, so nothing adds to the store while it is
  // counted. The store itself has to outlive these cleanup calls.
  em_SetEmulation(-1, 1);
  em_Cleanup();
  ss_Cleanup();
  LONG n = sb_LineCount();
  // Taken while the store still holds the lines as they were received; the timed rounds below
  // clear it and fill it again.
  size_t bytes = sb_StoredBytes();
  std::vector<std::vector<VIOCELL>> lines((size_t)n);
  size_t cells = 0;
  // Copies every line out first, because the rounds clear the store they come from. The cells are
  // summed line by line, since the length of each line is taken as sb_GetLine returns it.
  for (LONG i = 0; i < n; i++) {
    sb_GetLine(i, lines[(size_t)i]);
    cells += lines[(size_t)i].size();
  }
  std::vector<double> work, floor;
  for (int r = 0; r < 5; r++) {
    sb_Clear();
    work.push_back(Seconds([&] {
      for (LONG i = 0; i < n; i++) sb_AddLine(lines[(size_t)i].data(), (LONG)lines[(size_t)i].size(), (i & 31) == 31);
    }));
    PLAIN plain;
    plain.lines.reserve((size_t)n);
    floor.push_back(Seconds([&] {
      for (LONG i = 0; i < n; i++) plain.Add(lines[(size_t)i].data(), (LONG)lines[(size_t)i].size());
    }));
    plain.Clear();
  }
  // For one line of 80 cells this is 80 times the size of a VIOCELL plus 4 bytes, the same layout
  // PLAIN allocates.
  double plainBytes = (double)cells * sizeof(VIOCELL) + (double)n * sizeof(uint32_t);
  std::printf("real %-15s %6ld lines  %6.1f bytes/line  plain %6.1f  ratio %5.3f   add %7.2f ms  floor %7.2f ms  "
              "ratio %5.2f\n",
              name, (long)n, (double)bytes / n, plainBytes / n, (double)bytes / plainBytes, Median(work) * 1e3,
              Median(floor) * 1e3, Median(work) / Median(floor));
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  Opts = OPTS{};
  Opts.ColorFore = 7;
  Opts.CodePage = 437;
  HWND frame = os_CreateWindow(nullptr, 12000, nullptr, OS_WS_FRAME);
  Main.hwndMainWin = frame;
  Main.hwndClient = os_CreateWindow(frame, 12105, nullptr, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FILL);
  Main.hwndTerm = os_CreateWindow(Main.hwndClient, 12101, vio_WindowProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  os_SetWindowPos(frame, nullptr, 0, 0, kCols * 8 + 40, kRows * 16 + 60, OS_SWP_SIZE | OS_SWP_MOVE | OS_SWP_SHOW);
  if (vio_Init(80, 24) != 0) return 2;
  vio_SetFont("DejaVu Sans Mono  8 X 16");
  // Room for all kLines lines, which both the bytes per line in AddBench and the jump to -kLines
  // in PaintBench count on.
  sb_Init(kLines);
  AddBench(false);
  AddBench(true);
  PaintBench();
  vio_Cleanup();
  std::string dir = argc > 1 ? argv[1] : "/tmp/tev-bench-workloads";
  // Only the last workload of the list is looked for. If it exists, the generator is not run, and
  // RealLines reports any other file it cannot read and goes on to the next.
  if (FILE* f = std::fopen((dir + "/utf8_box.vt").c_str(), "rb")) std::fclose(f);
  else {
    // The environment variable wins over the path of the same name compiled in.
    const char* gen = getenv("BENCH_GEN") ? getenv("BENCH_GEN") : BENCH_GEN;
    std::string cmd = std::string("python3 '") + gen + "' '" + dir + "' 16 >/dev/null";
    if (std::system(cmd.c_str()) != 0) return 1;
  }
  // Set before the first RealLines call, whose ss_Init and em_SetEmulation need the directory of
  // the plug-ins.
  Main.homeDir = BENCH_HOME;
  // From here on the store is sized for 10,000 lines instead of the 100,000 of the synthetic
  // benches.
  sb_Init(10000);
  std::snprintf(Opts.WinFont, sizeof Opts.WinFont, "DejaVu Sans Mono  8 X 16");
  for (const char* name : {"plain_log", "ls_color", "cursor_regions", "dense_sgr", "utf8_box"}) RealLines(dir, name);
  os_Initialize(OS_SHUTDOWN);
  return 0;
}
