// Painting a full screen of mixed attributes and scrolling a large screen, each paired in the
// same run with the cost floor: filling the same image with solid rectangles of the same cells.
// Prints medians of 5 runs and the ratio work / floor.
#include "core/tevmain.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "tev/opts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

static double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes the samples by value, so sorting leaves the caller's order alone. With the five rounds
// used here the result is element 2 of the sorted copy; v must hold at least one value.
static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs of 1 to 8 cells with the same colours and word, as coloured listings produce.
static void FillMixed(unsigned seed) {
  // Zero stands in three of the seven places, so about 3 runs in 7 carry no attribute word.
  static const USHORT words[] = {0, VIO_BOLD, VIO_UNDERLINE, VIO_REVERSE, VIO_BOLD | VIO_UNDERLINE, 0, 0};
  // A fixed seed gives the same screen contents each time the bench runs with one C library, so
  // results can be compared.
  std::srand(seed);
  LONG total = vio.scrwidth * vio.scrheight, i = 0;
  while (i < total) {
    LONG run = 1 + std::rand() % 8;
    vio_SetColor(std::rand() % 8, std::rand() % 16);
    USHORT w = words[std::rand() % 7];
    std::vector<char> text((size_t)run);
    for (char& c : text) c = (char)(std::rand() % 5 == 0 ? ' ' : 0x21 + std::rand() % 94);
    // Cuts the last run at the end of the screen: with 1920 cells and i at 1915, a run of 8
    // becomes 5. Without the cut the string would go on past the last cell.
    run = std::min(run, total - i);
    vio_WriteString(text.data(), run, i % vio.scrwidth, i / vio.scrwidth, w);
    i += run;
  }
}

// Makes one fill call per cell, even where neighbours share a colour. The mask keeps the index
// into SysColors within 0 to 15.
static void FloorFill(LONG reps) {
  LONG w = vio.scrwidth, h = vio.scrheight;
  for (LONG r = 0; r < reps; r++)
    for (LONG y = 0; y < h; y++)
      for (LONG x = 0; x < w; x++)
        os_SurfaceFill(vio.hwnd, x * vio.cellw, y * vio.cellh, vio.cellw, vio.cellh,
                       SysColors[vio.screen[y * w + x].back & 15]);
}

static void Report(const char* what, double work, double floor) {
  std::printf("%-34s work %9.3f ms  floor %9.3f ms  ratio %6.2f\n", what, work * 1e3, floor * 1e3,
              work / floor);
}

// The new size has to be set before FillMixed, which takes the number of cells to write from vio.
static void PaintBench(LONG w, LONG h, LONG reps) {
  vio_SetWinSize(w, h);
  os_SurfaceResize(vio.hwnd, w * vio.cellw, h * vio.cellh);
  FillMixed(7);
  std::vector<double> work, floor;
  for (int k = 0; k < 5; k++) {
    work.push_back(Seconds([&] {
      for (LONG r = 0; r < reps; r++) {
        // Declared inside the loop so that each repetition starts at cell 0,0, whatever the call
        // leaves in them.
        LONG x = 0, y = 0;
        vio_MemToScreen(vio.hwnd, &x, &y, w * h, VIO_PAINT_ALL);
      }
    }));
    floor.push_back(Seconds([&] { FloorFill(reps); }));
  }
  char name[64];
  std::snprintf(name, sizeof name, "paint %ldx%ld (x%ld)", (long)w, (long)h, (long)reps);
  Report(name, Median(work), Median(floor));
}

static void ScrollBench(LONG reps) {
  LONG w = 200, h = 60;
  vio_SetWinSize(w, h);
  os_SurfaceResize(vio.hwnd, w * vio.cellw, h * vio.cellh);
  FillMixed(11);
  std::vector<double> work, floor;
  for (int k = 0; k < 5; k++) {
    // Emptied outside the timed part, so each round starts from the same store and the clearing
    // costs nothing.
    sb_Clear();
    work.push_back(Seconds([&] {
      for (LONG r = 0; r < reps; r++) vio_ScrollRegion(0, 0, w - 1, h - 1, 1, 8);
    }));
    // floor per scroll: the screen's rows as solid rectangles
    floor.push_back(Seconds([&] {
      // One fill per row here, not per cell: 60 calls for each scroll, in the background of the
      // row's first cell.
      for (LONG r = 0; r < reps; r++)
        for (LONG y = 0; y < h; y++)
          os_SurfaceFill(vio.hwnd, 0, y * vio.cellh, w * vio.cellw, vio.cellh,
                         SysColors[vio.screen[y * w].back & 15]);
    }));
  }
  Report("scroll 200x60 by 1 (x10000)", Median(work), Median(floor));
}

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment. Qt reads the variable when the
  // application starts, so this must come before os_Initialize.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  Opts.ColorFore = 7;
  Opts.CodePage = 437;
  HWND frame = os_CreateWindow(nullptr, 12000, nullptr, OS_WS_FRAME);
  Main.hwndTerm = os_CreateWindow(frame, 12001, vio_WindowProc, OS_WS_CHILD);
  sb_Init(100000);
  if (vio_Init(80, 24) != 0) return 2;
  // The benches multiply by vio.cellw and vio.cellh to size the surface, so the font is chosen
  // before them.
  vio_SetFont("DejaVu Sans Mono  8 X 16");
  std::printf("cell %ldx%ld\n", (long)vio.cellw, (long)vio.cellh);
  // an argument names one workload: paint80, paint200, scroll
  std::string only = argc > 1 ? argv[1] : "";
  // The repeat counts keep the two paint sizes close in total work: 200 times 1,920 cells is
  // 384,000, and 30 times 12,000 is 360,000.
  if (only.empty() || only == "paint80") PaintBench(80, 24, 200);
  if (only.empty() || only == "paint200") PaintBench(200, 60, 30);
  if (only.empty() || only == "scroll") ScrollBench(10000);
  vio_Cleanup();
  os_Initialize(OS_SHUTDOWN);
  return 0;
}
