// A whole session in this process (TevMain on the main thread, the Local Shell printing more
// lines than the screen holds): the scrollback view shows the old lines in cells and pixels,
// Find finds them. Runs last: it takes the platform over from the unit cases.
#include "scrollcap_fixture.h"

#include "core/term.h"
#include "session.h"

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <thread>

using namespace tevtest;

TEST(ScrollCapSession, ScrollbackShowsOldLinesOfARealSession) {
  os_Initialize(OS_SHUTDOWN); // the session brings the platform up itself
  std::string script;
  LONG stored = 0, hit = -1, top = -1, wrong = -1;
  std::string shown, shownNext;
  bool dimmed = false, viewOpen = false, closed = false;
  auto driver = [&] {
    WaitFor([] { return sb_LineCount() >= 30; }, 20000);
    OnMain([&] {
      stored = sb_LineCount();
      sb_Command(CMD_SCROLLBACK, 0); // Shift+PgUp
      viewOpen = sb_View() != nullptr && Main.hwndScrollback == sb_View();
      hit = sb_Search("ROW 2", true, false); // the first stored line holding it
      top = sb_Top();
      for (int i = 0; i < 5; i++) os_CoreLoop();
      sb_Repaint();
      char buf[81];
      LONG n = 80;
      sb_ReadText(buf, &n, 0, hit - top, 437);
      shown.assign(buf, (size_t)n);
      n = 80;
      sb_ReadText(buf, &n, 0, hit - top + 1, 437);
      shownNext.assign(buf, (size_t)n);
      ULONG fg, bg;
      std::vector<VIOCELL> cells;
      sb_GetLine(hit, cells);
      if (!cells.empty()) vio_RunColors(cells[0].attr, cells[0].fore, cells[0].back, &fg, &bg);
      LONG cw = vio.cellw, ch = vio.cellh;
      for (LONG py = 0; py < ch && !dimmed; py++)
        for (LONG px = 0; px < cw && !dimmed; px++)
          dimmed = !cells.empty() && (cells[0].attr & VIO_DIM) &&
                   os_SurfacePixel(sb_View(), px, (hit - top) * ch + py) == fg;
      wrong = sb_Search("no such row", true, false);
      os_PostKey(sb_View(), OS_VK_ESC, 0, 0, false);
    });
    WaitFor([&] {
      bool gone = false;
      OnMain([&] { gone = sb_View() == nullptr; });
      return gone;
    }, 5000);
    OnMain([&] { closed = sb_View() == nullptr && Main.hwndScrollback == nullptr; });
  };
  // The device's program is named before the directories exist: give it a fixed place.
  char t[] = "/tmp/tevscrowsXXXXXX";
  script = std::string(mkdtemp(t)) + "/rows.sh";
  std::ofstream(script) << "i=1\nwhile [ $i -le 60 ]; do echo \"row $i\"; i=$((i+1)); done\nsleep 30\n";
  int rc = tevtest::RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell@[11]/bin/sh " + script}, driver, nullptr,
                               [](const SESSIONDIRS& d) { setenv("TEV_LOG", (d.work + "/tev.log").c_str(), 1); });
  EXPECT_EQ(rc, 0);
  EXPECT_GE(stored, 30);
  EXPECT_TRUE(viewOpen);
  ASSERT_GE(hit, 0);
  EXPECT_EQ(shown.substr(0, 5), "row 2") << shown;
  EXPECT_EQ(shownNext.substr(0, 5), "row 3") << shownNext;
  EXPECT_TRUE(dimmed) << "the old line is painted in its dimmed colours";
  EXPECT_EQ(wrong, -1);
  EXPECT_TRUE(closed) << "Esc closes the view";
}
