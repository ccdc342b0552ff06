// A whole session in this process (TevMain on the main thread, the Local Shell printing more
// lines than the screen holds): the scrollback view shows the old lines in cells and pixels,
// Find finds them. Runs last: it takes the platform over from the unit cases.
#include "scrollcap_fixture.h"

#include "core/term.h"
#include "display/scroll_int.h"
#include "display/vio_int.h"
#include "platform/os_gui_p.h"
#include "platform/os_picture.h"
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

// The separate scrollback window and the capture window closed with their close button (the
// toolkit's close request) come back every time, the same size, the scrollback window in the
// screen's own font.
TEST(ScrollCapSession, ViewerWindowsComeBackAfterTheirCloseButton) {
  os_Initialize(OS_SHUTDOWN);
  std::vector<OS_SWP> places;
  int opened = 0, captureOpened = 0;
  LONG viewCellH = 0, screenCellH = 0;
  auto closeButton = [](HWND w) { OnMain([&] { w->outer->close(); }); };
  auto driver = [&] {
    ASSERT_TRUE(WaitFor([] { return sb_LineCount() >= 30; }, 20000));
    for (int i = 0; i < 3; i++) {
      term_PostEvent(CMD_SCROLLBACKWINDOW, 0, nullptr); // the scrollback as a window (Alt+PgUp, toolbar)
      if (!WaitFor([] { return sb_Window() != nullptr; }, 5000)) break;
      opened++;
      OnMain([&] {
        OS_SWP s{};
        os_QueryWinPos(sb_Window(), &s);
        places.push_back(s);
        viewCellH = Scroll.cellh;
        screenCellH = vio.cellh;
        if (i == 0) os_WindowSnapshot(sb_Window(), SCROLLCAP_OUT "/scrollback_window.png");
      });
      closeButton(sb_Window());
      WaitFor([] { return sb_Window() == nullptr; }, 5000);
    }
    for (int i = 0; i < 2; i++) {
      term_PostEvent(CMD_CAPTURESHOW, 0, nullptr); // the stream capture window (Alt+B)
      if (!WaitFor([] { return capture_Window() != nullptr; }, 5000)) break;
      captureOpened++;
      closeButton(capture_Window());
      WaitFor([] { return capture_Window() == nullptr; }, 5000);
    }
  };
  char t[] = "/tmp/tevscwinXXXXXX";
  std::string script = std::string(mkdtemp(t)) + "/rows.sh";
  std::ofstream(script) << "i=1\nwhile [ $i -le 60 ]; do echo \"row $i\"; i=$((i+1)); done\nsleep 30\n";
  int rc = tevtest::RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell@[11]/bin/sh " + script}, driver);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(captureOpened, 2);
  for (size_t i = 1; i < places.size(); i++) {
    EXPECT_EQ(places[i].cx, places[0].cx) << i;
    EXPECT_EQ(places[i].cy, places[0].cy) << i;
  }
  EXPECT_EQ(viewCellH, screenCellH) << "the scrollback window uses the screen's font";
}
