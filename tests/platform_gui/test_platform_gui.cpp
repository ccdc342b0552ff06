// The windowing half of the platform layer, headless: messages across threads, timers, the
// painting surface, close requests by signal, menus, dialogs, message boxes, the printer.
#include "platform/vplat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Runs the message loop until done() or the time is up; false on time-out.
template <class F> bool PumpUntil(F done, ULONG ms = 3000) {
  ULONG end = os_RelTime() + ms;
  while (!done()) {
    if (os_RelTime() > end) return false;
    os_CoreLoop();
    os_Sleep(1);
  }
  return true;
}

struct RECORDER {
  std::vector<std::pair<ULONG, MPARAM>> got;
  std::vector<bool> onMain;
};
RECORDER* g_rec = nullptr;

MRESULT RecordProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (g_rec && (msg >= WM_USER || msg == WM_TIMER || msg == WM_CLOSE)) {
    g_rec->got.push_back({msg, mp1});
    g_rec->onMain.push_back(os_IsMainThread());
    if (msg == WM_USER + 5) return mp1 * 2; // answer for os_SendMsg
    if (msg == WM_CLOSE) return 0;          // taken: the window stays
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

class Gui : public ::testing::Test {
protected:
  void SetUp() override {
    g_rec = &rec;
    win = os_CreateWindow(nullptr, 12000, RecordProc, OS_WS_FRAME);
    ASSERT_NE(win, nullptr);
  }
  void TearDown() override {
    os_DestroyWindow(win);
    os_CoreLoop();
    g_rec = nullptr;
  }
  RECORDER rec;
  HWND win = nullptr;
};
} // namespace

TEST_F(Gui, PostedMessagesFromThreadsArriveInOrderOnTheMainThread) {
  const int kCount = 500;
  std::thread t([&] {
    for (int i = 0; i < kCount; i++) os_PostMsg(win, WM_USER + 1, i, 0);
  });
  t.join();
  ASSERT_TRUE(PumpUntil([&] { return rec.got.size() >= (size_t)kCount; }));
  for (int i = 0; i < kCount; i++) {
    EXPECT_EQ(rec.got[i].first, (ULONG)WM_USER + 1);
    ASSERT_EQ(rec.got[i].second, i) << "out of order at " << i;
    EXPECT_TRUE(rec.onMain[i]);
  }
}

TEST_F(Gui, SendFromThreadWaitsForTheAnswerAndSendOnMainIsDirect) {
  std::atomic<MRESULT> answer{-1};
  std::atomic<bool> finished{false};
  std::thread t([&] {
    answer = os_SendMsg(win, WM_USER + 5, 21, 0);
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  t.join();
  EXPECT_EQ(answer.load(), 42);
  ASSERT_EQ(rec.onMain.size(), 1u);
  EXPECT_TRUE(rec.onMain[0]);
  // On the main thread the call is made at once: no loop needed, no deadlock.
  EXPECT_EQ(os_SendMsg(win, WM_USER + 5, 5, 0), 10);
}

TEST_F(Gui, SendToAWindowDestroyedMeanwhileReturnsZero) {
  std::atomic<MRESULT> answer{-1};
  std::atomic<bool> finished{false};
  HWND doomed = os_CreateWindow(nullptr, 1, RecordProc, 0);
  std::thread t([&] {
    answer = os_SendMsg(doomed, WM_USER + 5, 21, 0);
    finished = true;
  });
  os_DestroyWindow(doomed); // before the main thread looks at the queue
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  t.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_FALSE(os_PostMsg(doomed, WM_USER, 0, 0));
}

TEST_F(Gui, TimersFireWithTheirIdsAndStop) {
  ASSERT_TRUE(os_StartTimer(win, 3, 20));
  ASSERT_TRUE(os_StartTimer(win, 7, 30));
  ASSERT_TRUE(PumpUntil([&] {
    int a = 0, b = 0;
    for (auto& g : rec.got) (g.second == 3 ? a : b)++;
    return a >= 3 && b >= 2;
  }));
  for (auto& g : rec.got) EXPECT_EQ(g.first, (ULONG)WM_TIMER);
  os_StopTimer(win, 3);
  os_StopTimer(win, 7);
  os_CoreLoop();
  size_t n = rec.got.size();
  os_Sleep(80);
  os_CoreLoop();
  EXPECT_EQ(rec.got.size(), n);
}

TEST_F(Gui, SurfaceFillCopyInvertAndTextArePixels) {
  HWND child = os_CreateWindow(win, 12101, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  os_SurfaceResize(child, 64, 32);
  os_SurfaceFill(child, 0, 0, 64, 32, 0x000000);
  os_SurfaceFill(child, 2, 2, 4, 4, 0x102030);
  EXPECT_EQ(os_SurfacePixel(child, 2, 2), 0x102030u);
  EXPECT_EQ(os_SurfacePixel(child, 5, 5), 0x102030u);
  EXPECT_EQ(os_SurfacePixel(child, 6, 6), 0u);
  // Overlapping copy down-right keeps the source pixels intact while moving.
  os_SurfaceCopy(child, 2, 2, 4, 4, 4, 4);
  EXPECT_EQ(os_SurfacePixel(child, 7, 7), 0x102030u);
  EXPECT_EQ(os_SurfacePixel(child, 4, 4), 0x102030u);
  // Clipped at the edges: nothing outside is touched, no crash.
  os_SurfaceFill(child, 60, 30, 100, 100, 0xFFFFFF);
  EXPECT_EQ(os_SurfacePixel(child, 63, 31), 0xFFFFFFu);
  os_SurfaceCopy(child, -10, -10, 200, 200, 5, 5);
  os_SurfaceInvert(child, 0, 0, 1, 1);
  EXPECT_EQ(os_SurfacePixel(child, 0, 0), 0xFFFFFFu);
  os_SurfaceInvert(child, 0, 0, 1, 1);
  EXPECT_EQ(os_SurfacePixel(child, 0, 0), 0u);

  HFONT f = os_FontCreate("DejaVu Sans Mono", 16, 0, 0);
  ASSERT_NE(f, nullptr);
  LONG cw = 0, ch = 0, asc = 0;
  os_FontMetrics(f, &cw, &ch, &asc);
  EXPECT_GT(cw, 4);
  EXPECT_GE(ch, 16);
  os_SurfaceResize(child, cw * 4, ch);
  const char32_t text[] = {U' ', U'\u2588', U' ', U'X'}; // a full block fills its cell
  os_SurfaceText(child, f, 0, 0, text, 4, 0xFF0000, 0x0000FF);
  EXPECT_EQ(os_SurfacePixel(child, 1, 1), 0x0000FFu);              // background of a blank
  EXPECT_EQ(os_SurfacePixel(child, cw + cw / 2, ch / 2), 0xFF0000u); // inside the block
  EXPECT_EQ(os_SurfacePixel(child, 2 * cw + 1, 1), 0x0000FFu);
  std::string png = std::string(OSYS::TempDir().c_str()) + "/tev-surface-test.png";
  EXPECT_TRUE(os_SurfaceSave(child, png.c_str()));
  EXPECT_GT(OSYS::FileSize(png.c_str()), 0);
  unlink(png.c_str());
  os_FontDestroy(f);
}

TEST_F(Gui, PlacementCountsYFromTheBottom) {
  HWND child = os_CreateWindow(win, 5, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  os_SetWindowPos(win, nullptr, 0, 0, 400, 300, OS_SWP_SIZE | OS_SWP_SHOW);
  LONG cx = 0, cy = 0;
  os_QueryClientSize(win, &cx, &cy);
  ASSERT_GT(cy, 0);
  os_SetWindowPos(child, nullptr, 10, 20, 50, 30, OS_SWP_SIZE | OS_SWP_MOVE);
  OS_SWP swp = {};
  ASSERT_TRUE(os_QueryWinPos(child, &swp));
  EXPECT_EQ(swp.x, 10);
  EXPECT_EQ(swp.y, 20);
  EXPECT_EQ(swp.cx, 50);
  EXPECT_EQ(swp.cy, 30);
  EXPECT_EQ(os_SubWin(win, 5), child);
  EXPECT_EQ(os_SubWin(win, 999), nullptr);
  EXPECT_GT(os_QuerySysValue(SV_CXSCREEN), 0);
  EXPECT_GT(os_QuerySysValue(SV_CYSCREEN), 0);
}

TEST_F(Gui, SigtermBecomesCloseOnTheMainThread) {
  os_SetCloseTarget(win);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    rec.got.clear();
    rec.onMain.clear();
    ASSERT_EQ(kill(getpid(), sig), 0);
    ASSERT_TRUE(PumpUntil([&] { return !rec.got.empty(); })) << "signal " << sig;
    EXPECT_EQ(rec.got[0].first, (ULONG)WM_CLOSE);
    EXPECT_TRUE(rec.onMain[0]);
  }
  EXPECT_TRUE(os_IsWindow(win)); // the procedure kept it: a refused End Program
  os_SetCloseTarget(nullptr);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  return rc;
}
