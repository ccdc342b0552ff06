// The windowing half of the platform layer, headless: messages across threads, timers, the
// painting surface, close requests by signal, menus, dialogs, message boxes, the printer.
#include "platform/vplat.h"
#include "platform/os_template.h"
#include "tev/cmdids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Runs the message loop until done() or the time is up; false on time-out.
template <class F> bool PumpUntil(F done, ULONG ms = 3000) {
  // The time limit is a point on the os_RelTime clock. done() is tested before the limit in each
  // round, so a condition that already holds succeeds without running the loop at all, and work
  // finished in the last round still counts.
  ULONG end = os_RelTime() + ms;
  while (!done()) {
    if (os_RelTime() > end) return false;
    os_CoreLoop();
    // The short sleep lets worker threads get the processor between rounds and keeps the wait from
    // spinning.
    os_Sleep(1);
  }
  return true;
}

// The two vectors run in parallel: entry i of onMain belongs to entry i of got. There is no lock,
// because RecordProc is expected to run on the main thread alone, which is also where the tests
// read the results.
struct RECORDER {
  std::vector<std::pair<ULONG, MPARAM>> got;
  std::vector<bool> onMain;
};
// A window procedure gets no user pointer, so the running test's recorder is reached through this
// global. It is null outside a fixture's life, and RecordProc then records nothing.
RECORDER* g_rec = nullptr;
// ANSWER::Fill stores what it saw in the open entry box here; the test reads both values once
// os_EntryBox has returned.
bool g_secretSeen = false;
std::string g_prompt;

// Apart from the two early returns, messages go on to os_DefWindowProc, recorded or not, so
// default handling such as menu keys still works for windows with this procedure.
MRESULT RecordProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The filter keeps sizing, painting and similar traffic out of the record, so tests can rely on
  // exact counts and on got[0] being the message they provoked.
  if (g_rec && (msg >= WM_USER || msg == WM_TIMER || msg == WM_CLOSE || msg == WM_COMMAND)) {
    g_rec->got.push_back({msg, mp1});
    g_rec->onMain.push_back(os_IsMainThread());
    // The doubled value differs from both the -1 the tests start with and the 0 of a failed send,
    // so a real answer cannot be mistaken for either: 21 gives 42.
    if (msg == WM_USER + 5) return mp1 * 2; // answer for os_SendMsg
    if (msg == WM_CLOSE) return 0;          // taken: the window stays
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty recorder
// and its own top-level frame.
class Gui : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before the window is created, so that any message sent during creation already finds the
    // recorder.
    g_rec = &rec;
    win = os_CreateWindow(nullptr, 12000, RecordProc, OS_WS_FRAME);
    // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use win
    // without checking it again.
    ASSERT_NE(win, nullptr);
  }
  void TearDown() override {
    // The order matters: destroy the window, run the loop once to deal with what is still queued,
    // and only then drop the pointer, because rec dies with the fixture.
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
    // The counter travels in mp1 as a sequence number, which the main thread compares with the
    // index in the record.
    for (int i = 0; i < kCount; i++) os_PostMsg(win, WM_USER + 1, i, 0);
  });
  // Joining before the loop has run also shows that os_PostMsg does not wait for delivery; if it
  // did, this would hang.
  t.join();
  ASSERT_TRUE(PumpUntil([&] { return rec.got.size() >= (size_t)kCount; }));
  for (int i = 0; i < kCount; i++) {
    EXPECT_EQ(rec.got[i].first, (ULONG)WM_USER + 1);
    // ASSERT rather than EXPECT: one lost or swapped message would shift those after it and bury
    // the first error under hundreds more.
    ASSERT_EQ(rec.got[i].second, i) << "out of order at " << i;
    EXPECT_TRUE(rec.onMain[i]);
  }
}

TEST_F(Gui, SendFromThreadWaitsForTheAnswerAndSendOnMainIsDirect) {
  // Both values are written by the worker and read by the main thread, hence atomics. The -1 shows
  // up if no answer was ever stored.
  std::atomic<MRESULT> answer{-1};
  std::atomic<bool> finished{false};
  std::thread t([&] {
    answer = os_SendMsg(win, WM_USER + 5, 21, 0);
    // Set after the answer, so once the main thread sees finished it can also read a valid answer.
    finished = true;
  });
  // The loop has to run before the join: the worker sits in os_SendMsg until the main thread has
  // handled the message, so joining first would leave each waiting for the other.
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
  // This window also uses RecordProc, so a message that still reached the procedure would answer
  // 42. The expected 0 therefore means it was not delivered.
  HWND doomed = os_CreateWindow(nullptr, 1, RecordProc, 0);
  std::thread t([&] {
    answer = os_SendMsg(doomed, WM_USER + 5, 21, 0);
    finished = true;
  });
  // The worker may call os_SendMsg before or after this line. Either a queued send loses its
  // window or the send meets a dead handle, and both must end with 0 instead of waiting for ever.
  os_DestroyWindow(doomed); // before the main thread looks at the queue
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  t.join();
  EXPECT_EQ(answer.load(), 0);
  // Posting to a dead handle is reported to the caller by false.
  EXPECT_FALSE(os_PostMsg(doomed, WM_USER, 0, 0));
}

TEST_F(Gui, TimersFireWithTheirIdsAndStop) {
  ASSERT_TRUE(os_StartTimer(win, 3, 20));
  ASSERT_TRUE(os_StartTimer(win, 7, 30));
  ASSERT_TRUE(PumpUntil([&] {
    int a = 0, b = 0;
    // Whatever does not carry id 3 is counted as timer 7; the message type of all entries is
    // checked after the wait.
    for (auto& g : rec.got) (g.second == 3 ? a : b)++;
    // At 20 and 30 ms, three and two ticks each need about 60 ms, far below the 3000 ms limit, so
    // a slow machine does not fail the test.
    return a >= 3 && b >= 2;
  }));
  for (auto& g : rec.got) EXPECT_EQ(g.first, (ULONG)WM_TIMER);
  os_StopTimer(win, 3);
  os_StopTimer(win, 7);
  // Ticks that were already under way are taken in here, before the count is fixed in n.
  os_CoreLoop();
  size_t n = rec.got.size();
  // 80 ms covers four periods of the first timer and two of the second, so one that was still
  // running would change the count.
  os_Sleep(80);
  os_CoreLoop();
  EXPECT_EQ(rec.got.size(), n);
}

TEST_F(Gui, SurfaceFillCopyInvertAndTextArePixels) {
  HWND child = os_CreateWindow(win, 12101, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  os_SurfaceResize(child, 64, 32);
  os_SurfaceFill(child, 0, 0, 64, 32, 0x000000);
  // The last two of the four numbers are width and height: starting at 2 with 4 pixels, columns
  // and rows 2 to 5 are filled. Hence (5,5) is the last coloured pixel and (6,6) is still black.
  os_SurfaceFill(child, 2, 2, 4, 4, 0x102030);
  EXPECT_EQ(os_SurfacePixel(child, 2, 2), 0x102030u);
  EXPECT_EQ(os_SurfacePixel(child, 5, 5), 0x102030u);
  EXPECT_EQ(os_SurfacePixel(child, 6, 6), 0u);
  // Overlapping copy down-right keeps the source pixels intact while moving.
  os_SurfaceCopy(child, 2, 2, 4, 4, 4, 4);
  // The square at 2 to 5 moves by two pixels to 4 to 7, so (7,7) is its new far corner, while
  // (4,4) lies in both source and target.
  EXPECT_EQ(os_SurfacePixel(child, 7, 7), 0x102030u);
  EXPECT_EQ(os_SurfacePixel(child, 4, 4), 0x102030u);
  // Clipped at the edges: nothing outside is touched, no crash.
  os_SurfaceFill(child, 60, 30, 100, 100, 0xFFFFFF);
  // On a surface of 64 by 32 only columns 60 to 63 and rows 30 to 31 remain of the fill, and this
  // is their last pixel.
  EXPECT_EQ(os_SurfacePixel(child, 63, 31), 0xFFFFFFu);
  os_SurfaceCopy(child, -10, -10, 200, 200, 5, 5);
  // Relies on (0,0) still being black after the copy. Inverting 0x000000 gives 0xFFFFFF, and a
  // second inversion has to restore the pixel exactly.
  os_SurfaceInvert(child, 0, 0, 1, 1);
  EXPECT_EQ(os_SurfacePixel(child, 0, 0), 0xFFFFFFu);
  os_SurfaceInvert(child, 0, 0, 1, 1);
  EXPECT_EQ(os_SurfacePixel(child, 0, 0), 0u);

  HFONT f = os_FontCreate("DejaVu Sans Mono", 16, 0, 0);
  ASSERT_NE(f, nullptr);
  LONG cw = 0, ch = 0, asc = 0;
  os_FontMetrics(f, &cw, &ch, &asc);
  // Only lower bounds are checked, since the exact cell depends on the font renderer. The pixel
  // positions below are computed from cw and ch for the same reason.
  EXPECT_GT(cw, 4);
  EXPECT_GE(ch, 16);
  // Exactly four cells wide and one high, to match the four characters drawn at the origin.
  os_SurfaceResize(child, cw * 4, ch);
  const char32_t text[] = {U' ', U'\u2588', U' ', U'X'}; // a full block fills its cell
  // Foreground red, background blue. Text has to paint the whole cell and not just the strokes,
  // otherwise the blanks would keep the old pixels.
  os_SurfaceText(child, f, 0, 0, text, 4, 0xFF0000, 0x0000FF);
  EXPECT_EQ(os_SurfacePixel(child, 1, 1), 0x0000FFu);              // background of a blank
  EXPECT_EQ(os_SurfacePixel(child, cw + cw / 2, ch / 2), 0xFF0000u); // inside the block
  // One pixel into the third cell, which is blank: the full block before it must not spill over
  // its cell border.
  EXPECT_EQ(os_SurfacePixel(child, 2 * cw + 1, 1), 0x0000FFu);
  std::string png = std::string(OSYS::TempDir().c_str()) + "/tev-surface-test.png";
  EXPECT_TRUE(os_SurfaceSave(child, png.c_str()));
  EXPECT_GT(OSYS::FileSize(png.c_str()), 0);
  unlink(png.c_str());
  os_FontDestroy(f);
}

TEST(GuiLifeBasics, SelfModuleAndMainThread) {
  HMODULE self = os_SelfModule();
  ASSERT_NE(self, nullptr);
  // The name is the C++ symbol as GCC and Clang encode it: 13 is the length of os_SelfModule and v
  // stands for no parameters. Renaming the function or giving it parameters means changing this
  // string too.
  EXPECT_EQ(os_QueryProcAddr(self, "_Z13os_SelfModulev"), (void*)&os_SelfModule);
  EXPECT_TRUE(os_IsMainThread());
  // Starts as true so that the thread has to write false for the test to pass. The join comes
  // before the read, so a plain bool is enough.
  bool other = true;
  std::thread([&] { other = os_IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST_F(Gui, PlacementCountsYFromTheBottom) {
  HWND child = os_CreateWindow(win, 5, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  // The parent gets its size before the child is placed, because a position counted from the
  // bottom depends on the parent's client height. With a height of 300, y 20 and cy 30 put the
  // child's top edge 250 pixels below the top.
  os_SetWindowPos(win, nullptr, 0, 0, 400, 300, OS_SWP_SIZE | OS_SWP_SHOW);
  LONG cx = 0, cy = 0;
  os_QueryClientSize(win, &cx, &cy);
  ASSERT_GT(cy, 0);
  os_SetWindowPos(child, nullptr, 10, 20, 50, 30, OS_SWP_SIZE | OS_SWP_MOVE);
  // The query must answer in the same bottom-based terms as the call that placed the window, so
  // the four numbers come back unchanged.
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
  // Names the window that receives WM_CLOSE for a signal, so it has to be set before the first one
  // is raised.
  os_SetCloseTarget(win);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // Emptied for each signal, so got[0] cannot be the close message of the previous round.
    rec.got.clear();
    rec.onMain.clear();
    // A real signal to the own process, which the kernel may deliver on any thread that does not
    // block it. The onMain check below shows that the message still ends up on the main thread.
    ASSERT_EQ(kill(getpid(), sig), 0);
    ASSERT_TRUE(PumpUntil([&] { return !rec.got.empty(); })) << "signal " << sig;
    EXPECT_EQ(rec.got[0].first, (ULONG)WM_CLOSE);
    EXPECT_TRUE(rec.onMain[0]);
  }
  EXPECT_TRUE(os_IsWindow(win)); // the procedure kept it: a refused End Program
  // Cleared while win still exists; the fixture destroys it next, and the close target must not
  // outlive it.
  os_SetCloseTarget(nullptr);
}

namespace {
std::vector<OS_KEYEVENT> g_keys;
// Each entry is the message followed by the pair of mp1 and mp2.
std::vector<std::pair<ULONG, std::pair<MPARAM, MPARAM>>> g_mouse;
MRESULT InputProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CHAR) {
    // For WM_CHAR, mp1 is a pointer to the key record. It is copied because the tests read it
    // after the procedure has returned.
    g_keys.push_back(*(OS_KEYEVENT*)mp1);
    // Any answer but -1 counts as taken, so the key stops here and does not travel on to the
    // parent window.
    return 1;
  }
  // The range test depends on the numbers from WM_MOUSEMOVE to WM_BUTTON3UP being consecutive; the
  // wheel lies outside it and is named separately.
  if ((msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3UP) || msg == WM_MOUSEWHEEL) g_mouse.push_back({msg, {mp1, mp2}});
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

TEST_F(Gui, KeysArriveAsKeyRecordsWithScanCodes) {
  HWND t = os_CreateWindow(win, 12101, InputProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  // vk, ch and mods are what os_PostKey is given; flags and the fields after it are what the key
  // record must hold.
  struct ROW { const char* name; USHORT vk; char32_t ch; USHORT mods; USHORT flags; UCHAR c, oem; USHORT vkey, scan; };
  const USHORT C = OS_KEY_CHAR, V = OS_KEY_VIRTUAL, S = OS_KEY_SCAN;
  // A flag bit says which fields count. Enter is posted without a character, yet must arrive with
  // 13 as well as its virtual key. The umlaut has no scan code, so its scan bit is absent; its two
  // codes are 0xE4 in Latin-1 and 0x84 in the PC code page. Modifiers appear in flags as well as
  // in the call.
  const ROW rows[] = {
      {"letter", 0, U'a', 0, C | S, 'a', 'a', 0, 0x1E},
      {"shifted letter", 0, U'A', OS_KEY_SHIFT, C | S | OS_KEY_SHIFT, 'A', 'A', 0, 0x1E},
      {"Ctrl+C keeps its letter", 0, U'c', OS_KEY_CTRL, C | S | OS_KEY_CTRL, 'c', 'c', 0, 0x2E},
      {"digit row", 0, U'1', 0, C | S, '1', '1', 0, 0x02},
      {"umlaut in both sets", 0, U'\u00E4', 0, C, 0xE4, 0x84, 0, 0},
      {"F1", OS_VK_F1, 0, 0, V | S, 0, 0, OS_VK_F1, 0x3B},
      {"Shift+F12", OS_VK_F12, 0, OS_KEY_SHIFT, V | S | OS_KEY_SHIFT, 0, 0, OS_VK_F12, 0x58},
      {"Enter", OS_VK_ENTER, 0, 0, C | V | S, 13, 13, OS_VK_ENTER, 0x1C},
      {"Home", OS_VK_HOME, 0, 0, V | S, 0, 0, OS_VK_HOME, 0x60},
      {"keypad 7", OS_VK_NUMPAD7, U'7', 0, C | V | S, '7', '7', OS_VK_NUMPAD7, 0x47},
      {"Pause has the Num Lock scan code", OS_VK_PAUSE, 0, 0, V | S, 0, 0, OS_VK_PAUSE, 0x45},
      {"Alt+Delete", OS_VK_DELETE, 0, OS_KEY_ALT, V | S | OS_KEY_ALT, 0, 0, OS_VK_DELETE, 0x69},
  };
  for (const ROW& r : rows) {
    g_keys.clear();
    ASSERT_TRUE(os_PostKey(t, r.vk, r.ch, r.mods, false)) << r.name;
    // The last argument marks the release. Press and release are both awaited before g_keys is
    // indexed.
    ASSERT_TRUE(os_PostKey(t, r.vk, r.ch, r.mods, true)) << r.name;
    ASSERT_TRUE(PumpUntil([] { return g_keys.size() >= 2; })) << r.name;
    const OS_KEYEVENT& k = g_keys[0];
    EXPECT_EQ(k.flags, r.flags) << r.name;
    EXPECT_EQ(k.character, r.c) << r.name;
    EXPECT_EQ(k.oemChar, r.oem) << r.name;
    EXPECT_EQ(k.vkey, r.vkey) << r.name;
    EXPECT_EQ(k.scan, r.scan) << r.name;
    EXPECT_EQ(k.repeat, 1) << r.name;
    // A release carries the same flags as its press plus OS_KEY_UP. The cast is needed because the
    // | works in int.
    EXPECT_EQ(g_keys[1].flags, (USHORT)(r.flags | OS_KEY_UP)) << r.name;
  }
  // A key the window does not take (-1) goes on to its parent.
  HWND inner = os_CreateWindow(t, 9, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  g_keys.clear();
  // inner has no procedure of its own and g_keys is filled by InputProc alone, so an entry there
  // proves that the key reached the parent t.
  os_PostKey(inner, 0, U'x', 0, false);
  ASSERT_TRUE(PumpUntil([] { return !g_keys.empty(); }));
  EXPECT_EQ(g_keys[0].character, 'x');
  os_DestroyWindow(t);
}

TEST_F(Gui, MouseMessagesCarryTheirPositionFromTheTopLeft) {
  HWND t = os_CreateWindow(win, 12101, InputProc, OS_WS_CHILD | OS_WS_VISIBLE);
  os_SetWindowPos(t, nullptr, 0, 0, 200, 100, OS_SWP_SIZE | OS_SWP_MOVE);
  g_mouse.clear();
  // The shift state goes with the single event: the first message carries it in mp2, while the
  // others are posted with none.
  os_PostMouse(t, WM_BUTTON1DOWN, 15, 7, OS_KEY_SHIFT);
  os_PostMouse(t, WM_BUTTON1UP, 15, 7, 0);
  os_PostMouse(t, WM_BUTTON2DOWN, 3, 4, 0);
  os_PostWheel(t, -120, 5, 6);
  ASSERT_TRUE(PumpUntil([] { return g_mouse.size() >= 4; }));
  EXPECT_EQ(g_mouse[0].first, (ULONG)WM_BUTTON1DOWN);
  // x sits in the low 16 bits and y in the high ones; << binds tighter than |, so the value is 15
  // + 7 * 65536 = 458767.
  EXPECT_EQ(g_mouse[0].second.first, 15 | 7 << 16);
  EXPECT_EQ(g_mouse[0].second.second, OS_KEY_SHIFT);
  EXPECT_EQ(g_mouse[1].first, (ULONG)WM_BUTTON1UP);
  EXPECT_EQ(g_mouse[2].first, (ULONG)WM_BUTTON2DOWN);
  EXPECT_EQ(g_mouse[3].first, (ULONG)WM_MOUSEWHEEL);
  // For the wheel, mp1 holds the signed distance and not the position as it does for the buttons.
  EXPECT_EQ(g_mouse[3].second.first, -120);
  os_DestroyWindow(t);
}

TEST_F(Gui, FrameStateFlagsAndMenuBarInTheFrameSize) {
  HMENU bar = os_LoadMenu(win, 12100, true);
  ASSERT_NE(bar, nullptr);
  LONG cx = 400, cy = 300;
  os_FrameSizeFromClient(win, &cx, &cy); // before the frame is shown, as at start-up
  EXPECT_GT(cy, 300);                     // the menu bar's height is added
  // The client height was 300, so hidden - 300 is the height of the menu bar alone. The comparison
  // further down needs it.
  LONG hidden = cy;
  os_SetWindowPos(win, nullptr, 50, 60, 500, 400, OS_SWP_SIZE | OS_SWP_MOVE | OS_SWP_SHOW);
  cx = 400, cy = 300;
  os_FrameSizeFromClient(win, &cx, &cy);
  EXPECT_GE(cx, 400);
  // Greater or equal, because a platform such as the offscreen one may add no decorations at all.
  EXPECT_GE(cy, hidden); // now with the window decorations
  LONG shown = cy;
  os_MenuShowBar(win, false);
  cx = 400, cy = 300;
  os_FrameSizeFromClient(win, &cx, &cy);
  // Hiding the bar must take off exactly its own height. With a bar of 22 and decorations of 30,
  // shown is 352, the new cy is 330 and hidden is 322, so both sides are 22.
  EXPECT_EQ(shown - cy, hidden - 300);
  os_MenuShowBar(win, true);
  OS_SWP swp = {};
  os_SetWindowPos(win, nullptr, 0, 0, 0, 0, OS_SWP_MAXIMIZE);
  // The loop runs after each change of state, so that the toolkit's events are handled before the
  // flags are read.
  os_CoreLoop();
  ASSERT_TRUE(os_QueryWinPos(win, &swp));
  EXPECT_TRUE(swp.flags & OS_SWP_MAXIMIZE);
  os_SetWindowPos(win, nullptr, 0, 0, 0, 0, OS_SWP_MINIMIZE);
  os_CoreLoop();
  ASSERT_TRUE(os_QueryWinPos(win, &swp));
  EXPECT_TRUE(swp.flags & OS_SWP_MINIMIZE);
  // Comes straight after maximize and minimize, so restoring has to clear both flags and not just
  // the latest one.
  os_SetWindowPos(win, nullptr, 0, 0, 0, 0, OS_SWP_RESTORE);
  os_CoreLoop();
  ASSERT_TRUE(os_QueryWinPos(win, &swp));
  EXPECT_FALSE(swp.flags & (OS_SWP_MINIMIZE | OS_SWP_MAXIMIZE));
}

namespace {
// Each entry is the requested position, then the action in the low 16 bits joined with the bar's
// id in the high ones.
std::vector<std::pair<MPARAM, MPARAM>> g_scroll;
MRESULT ScrollOwner(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_VSCROLL) g_scroll.push_back({mp1, mp2});
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

TEST_F(Gui, ScrollBarReportsWhatTheUserAsksAndMovesOnlyWhenTold) {
  HWND owner = os_CreateWindow(win, 12101, ScrollOwner, OS_WS_CHILD | OS_WS_VISIBLE);
  HWND sb = os_CreateScrollBar(owner, 77, true);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(os_SubWin(owner, 77), sb);
  os_ScrollBarSet(sb, 100, 0, 1023, 24); // lines 0..1023, 24 visible, top at 100
  EXPECT_EQ(os_ScrollBarPos(sb), 100);
  g_scroll.clear();
  // The three requests are counted right afterwards without running the loop, so the bar has to
  // call its owner directly instead of posting.
  ASSERT_TRUE(os_ScrollBarAction(sb, OS_SB_LINEUP));
  ASSERT_TRUE(os_ScrollBarAction(sb, OS_SB_PAGEDOWN));
  ASSERT_TRUE(os_ScrollBarAction(sb, OS_SB_BOTTOM));
  ASSERT_EQ(g_scroll.size(), 3u);
  EXPECT_EQ(g_scroll[0].first, 99);
  EXPECT_EQ(g_scroll[0].second, (MPARAM)(OS_SB_LINEUP | 77 << 16));
  // Requests do not add up: 100 + 24 = 124, not 99 + 24, because the bar still stands at 100 after
  // the line-up request.
  EXPECT_EQ(g_scroll[1].first, 124);
  EXPECT_EQ(g_scroll[1].second & 0xFFFF, (MPARAM)OS_SB_PAGEDOWN);
  // The range is inclusive, so the largest top is 1023 - 24 + 1 = 1000. The clamp of 5000 below
  // ends at the same value.
  EXPECT_EQ(g_scroll[2].first, 1000); // the last top that still fills the page
  EXPECT_EQ(os_ScrollBarPos(sb), 100); // nobody moved it yet
  os_ScrollBarSet(sb, 5000, 0, 1023, 24);
  EXPECT_EQ(os_ScrollBarPos(sb), 1000); // held within its range
  os_DestroyWindow(owner);
  // The bar is a child of the owner and goes with it, so its handle must be dead as well.
  EXPECT_FALSE(os_IsWindow(sb));
}

TEST_F(Gui, EntryBoxHidesPasswordsAndReturnsTheText) {
  // Plays the user. Both functions run on the main thread while os_EntryBox is blocking there, and
  // find the box through os_QueryActiveDialog. In this dialog 100 is the prompt, 101 the entry
  // field, 1 accepts and 2 cancels.
  struct ANSWER {
    static void Fill(void*) {
      HWND d = os_QueryActiveDialog();
      if (!d) return;
      g_secretSeen = os_IsDlgItemSecret(d, 101);
      g_prompt = os_QueryDlgItemText(d, 100).Std();
      os_SetDlgItemText(d, 101, "s3cret");
      os_DlgClickItem(d, 1);
    }
    static void Cancel(void*) {
      if (HWND d = os_QueryActiveDialog()) os_DlgClickItem(d, 2);
    }
  };
  // os_EntryBox does not return until it is answered, so the answer has to come from another
  // thread. That thread waits 50 ms for the box to open, then hands the function to the main
  // thread, where the dialog calls belong. The caller must join the returned thread.
  auto answerLater = [](void (*fn)(void*)) {
    return std::thread([fn] {
      os_Sleep(50);
      os_RunOnMainThread(fn, nullptr);
    });
  };
  std::string text;
  std::thread t = answerLater(ANSWER::Fill);
  EXPECT_TRUE(os_EntryBox(win, "Password for host:", text, true));
  t.join();
  EXPECT_TRUE(g_secretSeen);
  EXPECT_EQ(g_prompt, "Password for host:");
  EXPECT_EQ(text, "s3cret");
  EXPECT_EQ(os_QueryActiveDialog(), nullptr);
  // Preset so that the cancelled box can be seen to leave the caller's string alone.
  text = "unchanged";
  // Assigning to t is allowed only because it has been joined; overwriting a running std::thread
  // ends the program.
  t = answerLater(ANSWER::Cancel);
  EXPECT_FALSE(os_EntryBox(win, "Name:", text, false));
  t.join();
  EXPECT_EQ(text, "unchanged");
}

namespace {
int g_paints = 0;
MRESULT PaintingProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    g_paints++;
    const OS_RECT* r = (const OS_RECT*)mp1;
    // If each draw asked for another paint, this fill would start an endless chain. mp1 points to
    // the rectangle that needs painting.
    os_SurfaceFill(w, r->x, r->y, r->cx, r->cy, 0x00FF00); // drawing while painting
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

TEST_F(Gui, DrawingInsideThePaintDoesNotRepaintForEver) {
  HWND c = os_CreateWindow(win, 3, PaintingProc, OS_WS_CHILD | OS_WS_VISIBLE);
  os_SetWindowPos(c, nullptr, 0, 0, 40, 30, OS_SWP_SIZE | OS_SWP_MOVE);
  // Reset before the frame is shown, so that only paints caused from here on are counted.
  g_paints = 0;
  os_SetWindowPos(win, nullptr, 0, 0, 200, 150, OS_SWP_SIZE | OS_SWP_SHOW);
  // An explicit request, so the wait below does not depend on showing the frame alone.
  os_InvalidateWindow(c);
  ASSERT_TRUE(PumpUntil([] { return g_paints > 0; }));
  // After the first paint the loop goes on for 150 ms at about 2 ms a round. A paint that triggers
  // itself would run up dozens of calls in that time.
  ULONG end = os_RelTime() + 150;
  while (os_RelTime() < end) {
    os_CoreLoop();
    os_Sleep(2);
  }
  // Not exactly one, since showing, sizing and invalidating may each cause a paint of their own.
  EXPECT_LT(g_paints, 5);
  EXPECT_EQ(os_SurfacePixel(c, 1, 1), 0x00FF00u);
  os_DestroyWindow(c);
}

TEST_F(Gui, MainMenuHasProductInformationInHelpAtPositionSeven) {
  HMENU bar = os_LoadMenu(win, 12100, true);
  ASSERT_NE(bar, nullptr);
  // The second argument is the zero-based index of a submenu on the bar. A submenu without the
  // command and an index that does not exist both give -1.
  EXPECT_NE(os_MenuPosFromID(bar, 7, CMD_PRODUCTINFO), -1);
  EXPECT_EQ(os_MenuPosFromID(bar, 6, CMD_PRODUCTINFO), -1);
  EXPECT_EQ(os_MenuPosFromID(bar, 99, CMD_PRODUCTINFO), -1);
  // The first submenu holds Send Break; the host directory items go in two above End Program.
  HMENU file = os_MenuSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(os_MenuPosInMenu(file, CMD_SENDBREAK), -1);
  int end = os_MenuPosInMenu(file, EV_ENDPROGRAM);
  // Two places are needed above End Program; otherwise end - 2 would be negative.
  ASSERT_GE(end, 2);
  ASSERT_TRUE(os_MenuInsertItem(file, end - 2, EV_HOSTDIRITEM, nullptr));
  // Inserting goes by the position at the time of the call. With end = 10 the first item lands at
  // 8 and this one at 9, right behind it, and End Program moves from 10 to 12.
  ASSERT_TRUE(os_MenuInsertItem(file, end - 1, CMD_HOSTDIRMENU_FIRST, "Call myhost"));
  EXPECT_EQ(os_MenuPosInMenu(file, EV_ENDPROGRAM), end + 2);
  EXPECT_EQ(os_MenuItemId(file, end - 1), CMD_HOSTDIRMENU_FIRST);
  // Deleting through the bar has to find the item inside its submenu. Once both are gone, End
  // Program is back at its old position.
  EXPECT_TRUE(os_MenuDeleteItem(bar, CMD_HOSTDIRMENU_FIRST));
  EXPECT_TRUE(os_MenuDeleteItem(bar, EV_HOSTDIRITEM));
  EXPECT_FALSE(os_MenuHasItem(bar, CMD_HOSTDIRMENU_FIRST));
  EXPECT_EQ(os_MenuPosInMenu(file, EV_ENDPROGRAM), end);
  // Choosing an item sends WM_COMMAND with its id to the owner; a disabled one does nothing.
  rec.got.clear();
  os_MenuEnable(bar, CMD_CLEARSCREEN, false);
  EXPECT_FALSE(os_MenuIsEnabled(bar, CMD_CLEARSCREEN));
  // Had the refused activation sent anything, that message would be waiting too. Exactly one
  // command is expected to be needed before the loop ends, and its id is checked below.
  EXPECT_FALSE(os_MenuActivate(bar, CMD_CLEARSCREEN));
  os_MenuEnable(bar, CMD_CLEARSCREEN, true);
  EXPECT_TRUE(os_MenuActivate(bar, CMD_CLEARSCREEN));
  ASSERT_TRUE(PumpUntil([&] { return !rec.got.empty(); }));
  EXPECT_EQ(rec.got[0].first, (ULONG)WM_COMMAND);
  EXPECT_EQ(rec.got[0].second, CMD_CLEARSCREEN);
  os_MenuCheck(bar, CMD_LOGTOFILE, true);
  EXPECT_TRUE(os_MenuIsChecked(bar, CMD_LOGTOFILE));
  // Every command of the dispatcher that users reach from the menu is on the bar.
  for (ULONG id : {CMD_LOGTOFILE, CMD_SETLOGFILENAME, CMD_DEFAULTLOGFILENAME, CMD_DELETELOGFILES,
       CMD_SAVEPROFILE, CMD_SAVEPROFILEAS, CMD_LOADPROFILE, CMD_RESETPROFILE, CMD_IOSTATUS, EV_OFFLINE,
       EV_OFFLINENOCALL, CMD_STARTSCRIPT,
                   CMD_STOPSCRIPT, CMD_EDITSCRIPT, CMD_ENCRYPTSCRIPT, CMD_EDITOR, EV_SESSIONTIMER,
                       CMD_LOCKFKEYS, CMD_UNLOCKFKEYS, CMD_CALLNEXT, CMD_SCROLLBACKWINDOW,
                       CMD_COMMANDSHELL, CMD_EXTERNALXFER, CMD_EXTERNALDOSXFER,
                   CMD_EDITPROFILE, CMD_PAGEDEVICE, CMD_PAGETERMINAL, CMD_PAGEMODEM, CMD_PAGETRANSFER,
                       CMD_PAGEEMULATION, CMD_PROGRAMSETTINGS, CMD_PAGEFKEYS, CMD_PAGECOLOURS,
                       CMD_PAGEFONTS, CMD_PAGELOGGING, CMD_PAGEAUTOMACROS,
                   CMD_SHOWMENU, CMD_SHOWTOOLBAR, CMD_SHOWUSERBAR, CMD_SHOWCHAT, CMD_SHOWSTATUSLINE,
                       CMD_SHOWSCROLLBAR, CMD_HELPCONTENTS, CMD_PRODUCTINFO, CMD_MARK, CMD_COPYWINDOW,
                       CMD_PASTE, CMD_PASTENOBREAKS,
                   CMD_PASTEQUOTED, CMD_PASTECISQUOTED, CMD_EDITCLIPBOARD, CMD_PRINTCLIPBOARD,
                       CMD_HOSTDIRECTORY, CMD_QUICKCONNECT, CMD_DISCONNECT, CMD_CAPTURECLEAR,
                       CMD_CAPTURELOAD, CMD_CAPTURESAVE, CMD_CAPTUREEDIT, CMD_CAPTUREPRINT,
                   CMD_CAPTURESHOW, CMD_CLEARSCREEN, CMD_INITDEVICE, CMD_NEWWINDOW, EV_ENDPROGRAM,
                       CMD_KEYMAP, CMD_LOADKEYMAP, CMD_TOOLBARSETUP, CMD_EDITPHONECOST,
                       CMD_EDITTRANSLATION, CMD_PAGEBUTTONS, CMD_ACCEPTCALLS,
                   CMD_LOGTOPRINTER, CMD_RECORDSCRIPT, CMD_STOPRECORDING, CMD_STOPAUTOLOGIN,
                       CMD_IEMSISETTINGS, CMD_SNIPPETS, CMD_SPLITCHAT, CMD_PRINTSCREEN, CMD_SAVESCREEN,
                       CMD_SCROLLTOEDITOR, CMD_SCROLLFIND, CMD_SCROLLBACK,
                   CMD_SCROLLCLEAR, CMD_SENDBREAK, CMD_SENDBINARY, CMD_SENDTEXT, CMD_UPLOAD,
                       CMD_DOWNLOAD})
    EXPECT_TRUE(os_MenuHasItem(bar, id)) << id;
  // Transfer protocols add their items after Download.
  EXPECT_NE(os_MenuPosFromID(bar, 3, CMD_DOWNLOAD), -1);
  // Alt and the File menu's letter, sent to the frame, are taken (the menu opens).
  OS_KEYEVENT alt = {};
  alt.flags = OS_KEY_CHAR | OS_KEY_ALT;
  // Both character sets are filled in, as they are for a real plain letter.
  alt.character = alt.oemChar = 'f';
  alt.repeat = 1;
  // The key record lives on this stack frame, which is fine because a send on the main thread is a
  // direct call. RecordProc does not answer WM_CHAR itself, so the results here come from
  // os_DefWindowProc.
  EXPECT_EQ(os_SendMsg(win, WM_CHAR, (MPARAM)&alt, 0), -1); // not on the screen yet: nothing to open
  os_ShowWindow(win, true);
  EXPECT_EQ(os_SendMsg(win, WM_CHAR, (MPARAM)&alt, 0), 1);
  alt.character = alt.oemChar = 'q'; // no menu has it
  EXPECT_EQ(os_SendMsg(win, WM_CHAR, (MPARAM)&alt, 0), -1);
  os_DestroyMenu(bar);
}

TEST_F(Gui, PopupMenuOffersTheTogglesTheDispatcherReads) {
  // The same id with false as the last argument yields the pop-up instead of the bar, so menu
  // 12100 exists in both forms.
  HMENU pop = os_LoadMenu(win, 12100, false);
  ASSERT_NE(pop, nullptr);
  for (ULONG id : {CMD_LOGTOFILE, CMD_SHOWMENU, CMD_SHOWTOOLBAR, CMD_SHOWUSERBAR, CMD_SHOWCHAT,
       CMD_SHOWSTATUSLINE, CMD_SHOWSCROLLBAR, CMD_ACCEPTCALLS, CMD_LOGTOPRINTER, CMD_SNIPPETS,
       CMD_SPLITCHAT,
                   CMD_UPLOAD, CMD_DOWNLOAD, CMD_SENDBINARY, CMD_SENDTEXT, CMD_SCROLLBACK,
                       CMD_SCROLLBACKWINDOW, CMD_PASTENOBREAKS, EV_ENDPROGRAM, CMD_PRODUCTINFO})
    EXPECT_TRUE(os_MenuHasItem(pop, id)) << id;
  // A check mark reaches every copy of the command in the menu.
  os_MenuCheck(pop, CMD_COPYWINDOW, true);
  EXPECT_TRUE(os_MenuIsChecked(pop, CMD_COPYWINDOW));
  os_DestroyMenu(pop);
  // An id without a template gives null, not an empty menu.
  EXPECT_EQ(os_LoadMenu(win, 4711, true), nullptr);
}

TEST_F(Gui, DialogTemplateLoadsAndControlsAreFoundById) {
  HWND d = os_LoadDlg(win, 19990, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  HWND entry = os_SubWin(d, 101);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(os_WindowId(entry), 101u);
  EXPECT_NE(os_SubWin(d, 1), nullptr);
  os_SetDlgItemText(d, 101, "hello");
  EXPECT_STREQ(os_QueryDlgItemText(d, 101).c_str(), "hello");
  // The same control reached by its handle; both ways must act on the same text.
  os_SetWindowText(entry, "via handle");
  EXPECT_STREQ(os_QueryWindowText(entry).c_str(), "via handle");
  // A button press (posted, as a user's click arrives) ends the modal run with its id.
  struct CLICK { static void Run(void* d) { os_DlgClickItem((HWND)d, 1); } };
  // An unrelated message is already queued when the modal run starts. The run still has to end
  // with the id of the button.
  os_PostMsg(win, WM_USER + 9, 0, 0);
  // The click comes from a helper thread by way of the main thread, because os_ProcessDlg blocks
  // until the dialog is answered.
  std::thread t([d] { os_Sleep(20); os_RunOnMainThread(CLICK::Run, d); });
  EXPECT_EQ(os_ProcessDlg(d), OS_DID_OK);
  t.join();
  // The dialog outlives its modal run, so its creator destroys it; that also leaves room to read
  // the controls after the answer.
  os_DestroyWindow(d);
  EXPECT_EQ(os_LoadDlg(win, 4711, nullptr, nullptr), nullptr);
}

namespace {
int g_inits = 0;
MRESULT PageProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The list is filled from inside WM_INITDLG, so the controls of the template have to exist
  // before that message is sent.
  if (msg == WM_INITDLG) {
    g_inits++;
    os_DlgListAdd(w, 5, "first");
    os_DlgListAdd(w, 5, "second");
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

TEST_F(Gui, DialogItemsOfASettingsPageAndBadTemplateLines) {
  const char* tpl =
      "dialog 700 \"Page\" 300 200\n"
      "check 3 10 10 100 20 \"Bold\"\n"
      "radio 10 10 40 100 20 \"One\" group 1\n"
      "radio 11 10 60 100 20 \"Two\" group 1\n"
      "list 5 120 10 100 80\n"
      "spin 6 120 100 60 20 0 99\n"
      "entry 7 10 90 100 20 limit 4\n"
      "bogus 8 1 1 1 1\n"                      // unknown statement: skipped
      "label 9 1 1 1 1 \"unclosed\n"            // unclosed text: skipped
      "check 3 1 1 1 1 \"again\"\n";            // id used twice: skipped
  g_inits = 0;
  HWND p = os_LoadDlgTemplate(win, tpl, PageProc, nullptr, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g_inits, 1);
  std::vector<ULONG> ids = os_DlgItemIds(p);
  // The ids come back in template order. 8 and 9 are missing and 3 appears once, which shows that
  // each bad line was dropped without losing the good ones around it.
  EXPECT_EQ(ids, (std::vector<ULONG>{3, 10, 11, 5, 6, 7}));
  os_SetDlgItemCheck(p, 3, 1);
  EXPECT_EQ(os_QueryDlgItemCheck(p, 3), 1);
  os_SetDlgItemCheck(p, 10, 1);
  // Checking the second button must clear the first without a call for it, because both are in
  // group 1.
  os_SetDlgItemCheck(p, 11, 1);
  EXPECT_EQ(os_QueryDlgItemCheck(p, 10), 0); // radio buttons of a group exclude each other
  EXPECT_EQ(os_QueryDlgItemCheck(p, 11), 1);
  EXPECT_EQ(os_DlgListCount(p, 5), 2);
  os_DlgListSelect(p, 5, 1);
  EXPECT_EQ(os_DlgListSelected(p, 5), 1);
  EXPECT_STREQ(os_DlgListText(p, 5, 1).c_str(), "second");
  EXPECT_TRUE(os_DlgListDelete(p, 5, 0));
  // After the first deletion one entry is left, so index 5 is out of range and must be refused.
  EXPECT_FALSE(os_DlgListDelete(p, 5, 5));
  os_SetDlgItemInt(p, 6, 42);
  LONG v = 0;
  EXPECT_TRUE(os_QueryDlgItemInt(p, 6, &v));
  EXPECT_EQ(v, 42);
  os_SetDlgItemText(p, 7, "abcdefgh");
  EXPECT_STREQ(os_QueryDlgItemText(p, 7).c_str(), "abcd"); // the field's limit holds
  // The field now holds letters, so there is no number to return and the call says so instead of
  // giving 0.
  EXPECT_FALSE(os_QueryDlgItemInt(p, 7, &v));
  os_EnableDlgItem(p, 3, false);
  EXPECT_FALSE(os_IsDlgItemEnabled(p, 3));
  // A disabled control refuses the click, just as it would refuse the user's.
  EXPECT_FALSE(os_DlgClickItem(p, 3));
  os_DestroyWindow(p);
  // A notebook: the controls of its pages answer through the dialog.
  HWND nb = os_LoadDlgTemplate(win, "dialog 701 \"Settings\" 400 300\ntabs 50 0 0 400 260\n", nullptr, nullptr, false);
  ASSERT_NE(nb, nullptr);
  HWND page = os_DlgTabAddPage(nb, 50, 19990, "Entry", nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  // A second page from the same template, this time without a title, which is allowed. From here
  // on id 101 exists twice in the notebook.
  EXPECT_NE(os_DlgTabAddPage(nb, 50, 19990, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(os_DlgTabAddPage(nb, 51, 19990, nullptr, nullptr, nullptr), nullptr); // no such notebook
  os_DlgTabSelect(nb, 50, 1);
  EXPECT_EQ(os_DlgTabSelected(nb, 50), 1);
  os_SetDlgItemText(nb, 101, "through the dialog");
  // The second page is selected, yet the text set through the dialog must arrive in the first: the
  // search takes the first match, not the visible page.
  EXPECT_STREQ(os_QueryDlgItemText(page, 101).c_str(), "through the dialog");
  os_DestroyWindow(nb);
  EXPECT_FALSE(os_IsWindow(page));
  // A template has to begin with a dialog line. Without that head there is nothing to attach
  // controls to, so the result is null, as it is for empty text.
  EXPECT_EQ(os_LoadDlgTemplate(win, "check 3 1 1 1 1 \"no head\"\n", nullptr, nullptr, false), nullptr);
  EXPECT_EQ(os_LoadDlgTemplate(win, "", nullptr, nullptr, false), nullptr);
}

TEST(GuiBoxes, UnattendedMessageBoxesAnswerWithoutShowing) {
  // The switch holds for the whole process, so it has to be turned off again at the end, or later
  // boxes would not open either.
  os_SetUnattended(true);
  // Questions get the consenting answer, OK or Yes. Boxes that need input, as below, have no such
  // answer and report false with the caller's string untouched.
  EXPECT_EQ(os_MessageBox(nullptr, "Are you sure?", OS_MB_OKCANCEL), OS_MBID_OK);
  EXPECT_EQ(os_MessageBox(nullptr, "Quit?", OS_MB_YESNO), OS_MBID_YES);
  EXPECT_EQ(os_MessageBox(nullptr, "Failed", OS_MB_ERROR), OS_MBID_OK);
  std::string text = "kept";
  EXPECT_FALSE(os_EntryBox(nullptr, "Password:", text, true));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(os_FileDialog(nullptr, "Open", "/tmp", "*.trx", false, text));
  EXPECT_EQ(text, "kept");
  os_SetUnattended(false);
}

TEST(GuiDevices, FilePrinterAppendsAndBadTargetsFail) {
  std::string path = std::string(OSYS::TempDir().c_str()) + "/tev-print-test.txt";
  // The printer appends, so a file left by an earlier run would spoil the comparison.
  unlink(path.c_str());
  std::string name = "FILE:" + path;
  // Each chunk is a complete job with its own open and close, so the second open must keep what
  // the first one wrote.
  for (const char* chunk : {"first\r\n", "second\r\n"}) {
    HPRINTER p = nullptr;
    ASSERT_EQ(os_PrinterOpen(&p, name.c_str(), "job"), 0);
    EXPECT_EQ(os_PrinterWrite(p, chunk, strlen(chunk)), 0);
    EXPECT_EQ(os_PrinterClose(p), 0);
  }
  std::string got;
  ASSERT_TRUE(os_ReadFile(path.c_str(), got));
  // The line ends come back as \r\n: the bytes are written as given, with no conversion.
  EXPECT_EQ(got, "first\r\nsecond\r\n");
  unlink(path.c_str());
  HPRINTER p = nullptr;
  EXPECT_NE(os_PrinterOpen(&p, "FILE:/nonexistent-dir/x/y.txt", "job"), 0);
  // A failed open leaves the handle null, so the caller has nothing to close.
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(os_PrinterOpen(&p, "FILE:", "job"), 0);
  // A spooler printer that does not exist is an error at open, not a silent loss at close.
  EXPECT_NE(os_PrinterOpen(&p, "NoSuchPrinter-tev-test|x|y", "job"), 0);
  EXPECT_EQ(p, nullptr);
}

TEST(GuiDevices, SoundWithoutADeviceAnswersZeroAndBadWavIsRefused) {
  std::string path = std::string(OSYS::TempDir().c_str()) + "/tev-not-a-wav.wav";
  // The length is passed explicitly because the data contains zero bytes: four groups of four make
  // 16. After WAVE there is only a chunk name without a size, so the header cannot be read to its
  // end.
  ASSERT_TRUE(os_WriteFile(path.c_str(), "RIFF\x10\0\0\0WAVEjunk", 16));
  EXPECT_EQ(os_PlayWav(path.c_str(), 0), 0);
  EXPECT_EQ(os_PlayWav("/nonexistent.wav", 0), 0);
  unlink(path.c_str());
  ULONG t0 = os_RelTime();
  int works = os_Beep(1100, 500);
  // The limit lies below the 500 asked for as duration, so a call that waited for the tone to
  // finish would fail.
  EXPECT_LT(os_RelTime() - t0, 400u); // a tone never holds the caller
  // Only the case without sound devices has a fixed answer. Where the directory exists the device
  // may still be unusable, so either result is accepted.
  if (access("/dev/snd", F_OK) != 0) {
    EXPECT_EQ(works, 0);
  }
}

TEST(GuiDevices, ClipboardRoundTripAndHelpTopics) {
  // The text mixes a \r\n line end with a two-byte UTF-8 letter, the parts most easily altered on
  // the way through a clipboard.
  const char text[] = "line one\r\nzwei \xC3\xA4";
  // One less than sizeof, to leave out the terminating zero.
  ASSERT_TRUE(os_ClipWrite(text, sizeof text - 1));
  std::string back;
  ASSERT_TRUE(os_ClipRead(back));
  EXPECT_EQ(back, text);
  HHELP h = os_HelpInit(nullptr, nullptr);
  os_HelpDisplay(h, 10220);
  EXPECT_NE(std::string(os_HelpQueryText(h).c_str()).find("Getting started"), std::string::npos);
  // An unknown topic still produces text, which names the number, so a missing help entry is
  // visible to the user.
  os_HelpDisplay(h, 10999);
  EXPECT_NE(std::string(os_HelpQueryText(h).c_str()).find("no help text for topic 10999"), std::string::npos);
  os_HelpTerm(h);
}

namespace {
// Builds a file with the plain 44-byte header. dataLen is what the header claims and dataHave what
// really follows, so a truncated file can be made by letting them differ.
std::string Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataLen,
                size_t dataHave) {
  // Writes the lowest byte first whatever the byte order of the machine: 8000 is 0x1F40 and
  // becomes 40 1F 00 00.
  auto le32 = [](std::string& s, uint32_t v) { for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i)); };
  auto le16 = [](std::string& s, uint16_t v) { s += (char)v; s += (char)(v >> 8); };
  std::string w = "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
  // data.
  le32(w, 36 + dataLen);
  w += "WAVEfmt ";
  le32(w, 16);
  le16(w, format);
  le16(w, channels);
  le32(w, rate);
  // Bytes per second: 8000 * 1 * 16 / 8 = 16000 for 16-bit mono. The next field is the size of one
  // sample across all channels, here 2.
  le32(w, rate * channels * bits / 8);
  le16(w, (uint16_t)(channels * bits / 8));
  le16(w, bits);
  w += "data";
  le32(w, dataLen);
  w += std::string(dataHave, '\x01');
  return w;
}
} // namespace

TEST(GuiTemplates, WavHeaders) {
  struct ROW { const char* name; std::string file; bool ok; size_t bytes; };
  const ROW rows[] = {
      {"16-bit mono", Wav(1, 1, 8000, 16, 100, 100), true, 100},
      {"8-bit stereo", Wav(1, 2, 22050, 8, 10, 10), true, 10},
      {"truncated data plays what it has", Wav(1, 1, 8000, 16, 1000, 40), true, 40},
      {"not PCM", Wav(3, 1, 8000, 32, 100, 100), false, 0},
      {"24 bits", Wav(1, 1, 8000, 24, 99, 99), false, 0},
      {"no channels", Wav(1, 0, 8000, 16, 100, 100), false, 0},
      {"absurd rate", Wav(1, 1, 5, 16, 100, 100), false, 0},
      {"empty data", Wav(1, 1, 8000, 16, 0, 0), false, 0},
      {"header only", std::string("RIFF\0\0\0\0WAVE", 12), false, 0},
      {"not RIFF", std::string("hello world, not a sound"), false, 0},
  };
  for (const ROW& r : rows) {
    OS_WAVINFO w;
    EXPECT_EQ(os_ParseWav(r.file.data(), r.file.size(), &w), r.ok) << r.name;
    // The results are looked at only after success, since w starts uninitialised.
    if (r.ok) {
      // The smaller of the claimed and the present length counts: 1000 claimed with 40 there gives
      // 40.
      EXPECT_EQ(w.bytes, r.bytes) << r.name;
      // 12 bytes of RIFF head, 24 of format chunk and 8 of data chunk head come before the
      // samples.
      EXPECT_EQ(w.offset, 44u) << r.name;
    }
  }
  // A chunk that claims more than the file holds is refused, not read past the end.
  std::string big = Wav(1, 1, 8000, 16, 100, 100);
  // Bytes 16 to 19 are the length of the format chunk. Lowest byte first they now read 0x7FFFFFFF,
  // a value that would overflow a signed 32-bit sum as soon as an offset is added.
  big[16] = '\xFF'; big[17] = '\xFF'; big[18] = '\xFF'; big[19] = '\x7F';
  OS_WAVINFO w;
  EXPECT_FALSE(os_ParseWav(big.data(), big.size(), &w));
}

TEST(GuiTemplates, MenuTemplateErrorsAreReportedAndSkipped) {
  std::vector<OS_MENUTEMPLATE> menus;
  std::vector<std::string> errors;
  os_ParseMenuTemplates(
      "menubar 1\n"
      "  submenu \"&A\"\n"
      "    item 10 \"Ten\"\n"
      "    item x \"bad id\"\n"
      "    item 11 \"Eleven\" check\n"
      "    separator 12\n"
      "    unknown 13\n"
      "  end\n"
      "end\n"
      "stray line\n"
      "popup 2\n"
      "  bar 1\n"
      "  item 20 \"unclosed\n",
      menus, errors);
  ASSERT_EQ(menus.size(), 1u); // the pop-up never ended
  ASSERT_EQ(menus[0].items.size(), 1u);
  const auto& a = menus[0].items[0].items;
  // Items 10 and 11 and the separator remain. The bad id and the unknown word cost their own lines
  // only, and the submenu goes on after them.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].id, 10u);
  EXPECT_TRUE(a[1].check);
  EXPECT_EQ(a[2].kind, OS_MENUNODE::SEPARATOR);
  // The bar line inside the pop-up is valid and adds no error, though the pop-up itself is dropped
  // for lack of an end.
  EXPECT_EQ(errors.size(), 5u); // bad id, unknown, stray, unclosed, no end
  // Nesting without end is stopped, not followed for ever.
  std::string deep = "popup 3\n";
  for (int i = 0; i < 100; i++) deep += "submenu \"x\"\n";
  menus.clear();
  errors.clear();
  os_ParseMenuTemplates(deep, menus, errors);
  // The whole menu is dropped rather than kept down to some depth.
  EXPECT_TRUE(menus.empty());
  EXPECT_FALSE(errors.empty());
}

// Shutdown with windows, a menu bar and a dialog owned by a frame still there: no crash, and
// the platform starts again afterwards.
TEST(GuiLife, ShutdownWithWindowsLeftOpenAndRestart) {
  // No fixture here: the platform is shut down in the middle of the test, and the fixture's own
  // window would not survive that.
  HWND f = os_CreateWindow(nullptr, 1, nullptr, OS_WS_FRAME | OS_WS_VISIBLE);
  ASSERT_NE(f, nullptr);
  os_CreateWindow(f, 2, nullptr, OS_WS_CHILD | OS_WS_VISIBLE);
  ASSERT_NE(os_LoadMenu(f, 12100, true), nullptr);
  ASSERT_NE(os_LoadDlg(f, 19990, nullptr, nullptr), nullptr);
  os_StartTimer(f, 1, 10);
  std::atomic<bool> stop{false};
  // Keeps posting while the platform goes down, so the shutdown meets a filled queue and new
  // messages from another thread at the same time.
  std::thread poster([&] {
    while (!stop) os_PostMsg(f, WM_USER, 0, 0);
  });
  // Long enough for the 10 ms timer to fall due and for posts to pile up, since the loop is not
  // run here.
  os_Sleep(20);
  ASSERT_EQ(os_Initialize(OS_SHUTDOWN), 0);
  // Only after the shutdown, so that some posts fall during it and after it.
  stop = true;
  poster.join();
  EXPECT_FALSE(os_IsWindow(f));
  // The old handle stays dead: a post is refused instead of reaching freed state.
  EXPECT_FALSE(os_PostMsg(f, WM_USER, 0, 0));
  // The toolkit's own options stay in the caller's argument list.
  char a0[] = "tev", a1[] = "-reverse", a2[] = "/U";
  // Writable arrays and a closing null, as in a real argv. Qt removes the options it knows, such
  // as -reverse, from the list it is given, so the caller's list has to be kept apart from it.
  char* args[] = {a0, a1, a2, nullptr};
  ASSERT_EQ(os_Initialize(nullptr, 3, args), 0);
  EXPECT_STREQ(args[1], "-reverse");
  EXPECT_STREQ(args[2], "/U");
  // A new window proves that the restart really works; it also leaves the platform running for
  // whatever follows, including the shutdown in main.
  HWND g = os_CreateWindow(nullptr, 1, nullptr, OS_WS_FRAME);
  EXPECT_TRUE(os_IsWindow(g));
  os_DestroyWindow(g);
}

int main(int argc, char** argv) {
  // Has to come before os_Initialize, because Qt reads the variable when the application object is
  // created. The 0 keeps a value that is already set, so the tests can also be run on a real
  // display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  // The code 2 tells a platform that did not start from failed tests, for which RUN_ALL_TESTS
  // gives 1.
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  return rc;
}
