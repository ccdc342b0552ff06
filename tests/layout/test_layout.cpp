// The main window's layout in the real program: TevMain runs on this test's main thread with
// the Local Shell device and the VT220 emulation, a driver thread drags the frame, maximises
// it, switches bars, reads where the windows landed, the log and the window's picture.
// Each test is one program run (ctest starts every test in its own process).
#include "core/layout.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/chat.h"
#include "display/emu.h"
#include "display/vio.h"
#include "platform/os_picture.h"
#include "shell/status.h"
#include "shell/userbar.h"
#include "tev/opts.h"
#include "tev/subsys_emu.h"
#include "session.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
std::string g_dir;

using tevtest::OnMain;
using tevtest::Type;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

OS_SWP Pos(HWND w) {
  OS_SWP s{};
  OnMain([&] {
    if (w) os_QueryWinPos(w, &s);
  });
  return s;
}

bool Visible(HWND w) {
  bool v = false;
  OnMain([&] { v = w && os_IsVisible(w); });
  return v;
}

struct SIZE2 {
  LONG cx, cy;
};
SIZE2 Client() {
  SIZE2 s{0, 0};
  OnMain([&] { os_QueryClientSize(Main.hwndClient, &s.cx, &s.cy); });
  return s;
}

// Waits until the frame, the client and the terminal keep their places for 250 ms.
void Settle() {
  auto snap = [] {
    OS_SWP f = Pos(Main.hwndMainWin), t = Pos(Main.hwndTerm);
    SIZE2 c = Client();
    return std::vector<LONG>{f.x, f.y, f.cx, f.cy, (LONG)f.flags, t.x, t.y, t.cx, t.cy, c.cx, c.cy};
  };
  auto last = snap();
  auto stableSince = std::chrono::steady_clock::now();
  auto end = stableSince + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    Sleep(25);
    auto now = snap();
    if (now != last) {
      last = now;
      stableSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - stableSince > std::chrono::milliseconds(250)) {
      return;
    }
  }
}

template <class F> bool WaitUntil(F done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

struct CELLS {
  LONG cw, ch, cols, rows;
};
CELLS Cells() {
  CELLS c{};
  OnMain([&] {
    vio_QueryCellSize(&c.cw, &c.ch);
    vio_QuerySize(&c.cols, &c.rows);
  });
  return c;
}

void SetDynamic(LONG mode) {
  OnMain([&] { Opts.Dynamic = mode; });
}

void Maximise() {
  OnMain([] { os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_MAXIMIZE); });
  WaitUntil([] { return (Pos(Main.hwndMainWin).flags & OS_SWP_MAXIMIZE) != 0; });
  Settle();
}

LONG Top(const OS_SWP& s) { return s.y + s.cy; } // y counts from the bottom

// The heights of the bars that show.
struct BARS {
  LONG toolbar, userbar, chat, status, scroll;
  LONG Sum() const { return toolbar + userbar + chat + status; }
};
BARS Bars() {
  BARS b{};
  auto h = [](HWND w) { return Visible(w) ? Pos(w).cy : 0; };
  b.toolbar = h(Main.hwndToolbar);
  b.userbar = h(Main.hwndUserbar);
  b.chat = h(Main.hwndChat);
  b.status = h(Main.hwndStatus);
  b.scroll = Visible(Main.hwndScroll) ? Pos(Main.hwndScroll).cx : 0;
  return b;
}

// Every child where the layout puts it: status bar at the bottom (2 pixels up in a maximised
// frame), the typing bar above it, the toolbar at the top and the user buttons under it, all
// full width; the terminal shows whole cells, its scroll bar at its right; the client wraps
// the terminal's box exactly in a normal frame.
void ExpectLanded(bool maximised, const char* when) {
  SCOPED_TRACE(when);
  SIZE2 c = Client();
  BARS b = Bars();
  CELLS k = Cells();
  OS_SWP t = Pos(Main.hwndTerm);
  LONG raise = maximised ? 2 : 0;
  EXPECT_EQ(t.cx, k.cols * k.cw) << "whole cells across";
  EXPECT_EQ(t.cy, k.rows * k.ch) << "whole cells down";
  auto expect = [](HWND w, LONG x, LONG y, LONG cx, LONG cy, const char* name) {
    OS_SWP s = Pos(w);
    EXPECT_EQ(s.x, x) << name;
    EXPECT_EQ(s.y, y) << name;
    EXPECT_EQ(s.cx, cx) << name;
    EXPECT_EQ(s.cy, cy) << name;
  };
  if (b.status) expect(Main.hwndStatus, 0, raise, c.cx, b.status, "status bar");
  if (b.chat) expect(Main.hwndChat, 0, raise + b.status, c.cx, b.chat, "typing bar");
  if (b.toolbar) expect(Main.hwndToolbar, 0, c.cy - b.toolbar, c.cx, b.toolbar, "toolbar");
  if (b.userbar) expect(Main.hwndUserbar, 0, c.cy - b.toolbar - b.userbar, c.cx, b.userbar, "user buttons");
  if (b.scroll) expect(Main.hwndScroll, t.x + t.cx, t.y, b.scroll, t.cy, "scroll bar");
  if (!maximised) {
    expect(Main.hwndTerm, 1, b.status + b.chat + 1, t.cx, t.cy, "terminal");
    EXPECT_EQ(c.cx, t.cx + b.scroll + 2) << "the client wraps the terminal across";
    EXPECT_EQ(c.cy, t.cy + b.Sum() + 2) << "the client wraps the terminal down";
  }
}

// The terminal's box (frame line included) lies in the middle of the space the bars leave.
void ExpectCentred(const char* when) {
  SCOPED_TRACE(when);
  SIZE2 c = Client();
  BARS b = Bars();
  OS_SWP t = Pos(Main.hwndTerm);
  LONG left = t.x - 1, right = c.cx - (t.x + t.cx + b.scroll + 1);
  LONG below = (t.y - 1) - (2 + b.status + b.chat);
  LONG above = (c.cy - b.toolbar - b.userbar) - (t.y + t.cy + 1);
  EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
  EXPECT_LE(std::abs(below - above), 1) << below << " " << above;
}

std::string ScreenText() { return tevtest::Screen(); }

std::string LogPath() { return g_dir + "/tev.log"; }
std::string ReadLog() {
  std::ifstream f(LogPath());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the program on the Local Shell with args while driver runs beside it, once the windows
// have settled; the log goes to LogPath().
int RunSession(std::vector<std::string> args, const std::function<void()>& driver) {
  std::vector<std::string> all{"/U", "/Q", "/LOGIT", "/DEV:Local Shell"};
  all.insert(all.end(), args.begin(), args.end());
  return tevtest::RunSession(all, [&] {
    WaitUntil([] { return Pos(Main.hwndTerm).cx > 1; });
    Settle();
    driver();
  }, nullptr, [](const tevtest::SESSIONDIRS& d) {
    g_dir = d.work;
    setenv("TEV_LOG", LogPath().c_str(), 1);
  });
}

// Event 8294 as the dispatcher gets it (a posted toggle would flip the menu's check mark).
void StatusBar(UCHAR on) {
  OnMain([&] { term_ProcessEvent(CMD_SHOWSTATUSLINE, on, nullptr); });
}

// The user drags the frame's lower right corner: the top edge stays where it is.
void Drag(LONG dw, LONG dh) {
  OnMain([&] {
    OS_SWP f{};
    os_QueryWinPos(Main.hwndMainWin, &f);
    os_SetWindowPos(Main.hwndMainWin, nullptr, f.x, f.y - dh, f.cx + dw, f.cy + dh, OS_SWP_MOVE | OS_SWP_SIZE);
  });
  Settle();
}

TEST(Layout, DraggedFrameSnapsToWholeCellsWithItsTopEdgeKept) {
  static const LONG kWrap = -99999;
  int rc = RunSession({}, [] {
    ExpectLanded(false, "after start");
    struct CASE {
      LONG dynamic, dw, dh;
    } cases[] = {
        {0, 37, 0}, {0, -23, 11}, // fixed columns, rows and font: the frame comes back
        {2, 37, 0}, {2, -45, 29}, // columns and rows follow the window
        {2, kWrap, 0},            // the user buttons wrap into another row
        {1, 61, 23},              // the font follows the window
    };
    for (const CASE& c : cases) {
      std::string what = "Dynamic " + std::to_string(c.dynamic) + " by " + std::to_string(c.dw) + ", " +
                         std::to_string(c.dh);
      SCOPED_TRACE(what);
      SetDynamic(c.dynamic);
      OS_SWP before = Pos(Main.hwndMainWin);
      SIZE2 client = Client();
      LONG dw = c.dw;
      if (dw == kWrap) { // a client narrower by 10 pixels than the last width with one row
        OnMain([&] {
          LONG one = ub_NeededHeight(client.cx);
          for (dw = -1; dw > -client.cx / 2 && ub_NeededHeight(client.cx + dw) == one; dw--) {}
          dw -= 10;
        });
      }
      CELLS cells = Cells();
      BARS b = Bars();
      Drag(dw, c.dh);
      OS_SWP after = Pos(Main.hwndMainWin);
      EXPECT_EQ(Top(after), Top(before)) << "the top edge stays";
      EXPECT_EQ(after.x, before.x);
      ExpectLanded(false, what.c_str());
      CELLS now = Cells();
      if (c.dynamic == 0) {
        EXPECT_EQ(after.cx, before.cx);
        EXPECT_EQ(after.cy, before.cy);
        EXPECT_EQ(now.cols, cells.cols);
        EXPECT_EQ(now.rows, cells.rows);
      } else if (c.dynamic == 2) {
        EXPECT_EQ(now.cw, cells.cw) << "the font stays";
        EXPECT_EQ(now.cols, (client.cx + dw - b.scroll - 2) / cells.cw);
        BARS nb = Bars();
        EXPECT_EQ(now.rows, (client.cy + c.dh - nb.Sum() - 2) / cells.ch);
        if (c.dw == kWrap) {
          EXPECT_GT(nb.userbar, b.userbar) << "the user buttons take two rows";
        }
      } else {
        EXPECT_EQ(now.cols, cells.cols) << "the screen keeps its size in cells";
        EXPECT_EQ(now.rows, cells.rows);
      }
    }
  });
  EXPECT_EQ(rc, 0);
}

// The clock as the program reads it; a test may fix the day (the greeting of the day).
time_t g_fixedNow = 0;

// A new user (no profile): rows and columns follow the window with the font kept, and the
// shell learns the new size; the greeting of the day is a notice, not text after the prompt.
TEST(Layout, NewUsersScreenFollowsTheWindowAndTheHostSeesTheSize) {
  struct tm day {};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 11;
  day.tm_mday = 24;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  g_fixedNow = mktime(&day);
  std::string screen;
  int rc = tevtest::RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell"}, [&] {
    WaitUntil([] { return Pos(Main.hwndTerm).cx > 1; });
    Settle();
    ASSERT_TRUE(tevtest::WaitText("tev$"));
    ASSERT_TRUE(WaitUntil([] {
      LONG d = 0;
      OnMain([&] { d = Opts.Dynamic; });
      return d == 2;
    }));
    CELLS before = Cells();
    Drag(11 * before.cw, 5 * before.ch);
    CELLS after = Cells();
    EXPECT_EQ(after.cw, before.cw) << "the font stays";
    EXPECT_EQ(after.cols, before.cols + 11);
    EXPECT_EQ(after.rows, before.rows + 5);
    Type("stty size\r");
    std::string want = "\n" + std::to_string(after.rows) + " " + std::to_string(after.cols) + "\n";
    EXPECT_TRUE(tevtest::WaitText(want)) << tevtest::Screen();
    screen = tevtest::Screen();
    OnMain([] { os_WindowSnapshot(Main.hwndMainWin, LAYOUT_OUT "/new_user_resized.png"); });
  }, nullptr, [](const tevtest::SESSIONDIRS& d) {
    g_dir = d.work;
    setenv("TEV_LOG", LogPath().c_str(), 1);
    // the greetings on (program settings only: no session profile yet)
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.cfg") << "TEV4.15\n\nNoEasterEggs=0\n";
  });
  g_fixedNow = 0;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(screen.find("Merry Christmas"), std::string::npos) << screen;
  EXPECT_NE(ReadLog().find("NOTICE: Merry Christmas!"), std::string::npos);
}

// A profile that exists keeps its own setting.
TEST(Layout, AnExistingProfileKeepsItsScreenSetting) {
  LONG dynamic = -1;
  int rc = tevtest::RunSession({"/U", "/Q", "/DEV:Local Shell"}, [&] {
    Settle();
    OnMain([&] { dynamic = Opts.Dynamic; });
  }, nullptr, [](const tevtest::SESSIONDIRS& d) {
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\nDynamic=0\n";
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(dynamic, 0);
}

TEST(Layout, StatusBarOffShrinksNormalFrameAndRecentresMaximised) {
  int rc = RunSession({}, [] {
    SetDynamic(0);
    ASSERT_TRUE(Visible(Main.hwndStatus));
    LONG sh = Pos(Main.hwndStatus).cy;
    ASSERT_GT(sh, 0);
    OS_SWP f0 = Pos(Main.hwndMainWin), t0 = Pos(Main.hwndTerm);
    StatusBar(0);
    ASSERT_TRUE(WaitUntil([] { return !Visible(Main.hwndStatus); }));
    Settle();
    OS_SWP f1 = Pos(Main.hwndMainWin), t1 = Pos(Main.hwndTerm);
    EXPECT_EQ(f1.cy, f0.cy - sh) << "the frame loses the status bar's height";
    EXPECT_EQ(f1.cx, f0.cx);
    EXPECT_EQ(Top(f1), Top(f0)) << "the top edge stays";
    EXPECT_EQ(t1.cx, t0.cx);
    EXPECT_EQ(t1.cy, t0.cy);
    ExpectLanded(false, "normal, status bar off");
    StatusBar(1);
    ASSERT_TRUE(WaitUntil([] { return Visible(Main.hwndStatus); }));
    Settle();
    OS_SWP f2 = Pos(Main.hwndMainWin);
    EXPECT_EQ(f2.cy, f0.cy) << "and gets it back";
    EXPECT_EQ(Top(f2), Top(f0));
    ExpectLanded(false, "normal, status bar on again");

    Maximise();
    ExpectLanded(true, "maximised");
    ExpectCentred("maximised");
    OS_SWP m0 = Pos(Main.hwndMainWin), tm0 = Pos(Main.hwndTerm);
    StatusBar(0);
    ASSERT_TRUE(WaitUntil([] { return !Visible(Main.hwndStatus); }));
    Settle();
    OS_SWP m1 = Pos(Main.hwndMainWin), tm1 = Pos(Main.hwndTerm);
    EXPECT_EQ(m1.cx, m0.cx) << "a maximised frame keeps its size";
    EXPECT_EQ(m1.cy, m0.cy);
    EXPECT_EQ(tm1.cx, tm0.cx);
    EXPECT_EQ(tm1.cy, tm0.cy);
    EXPECT_NE(tm1.y, tm0.y) << "the terminal moved";
    ExpectLanded(true, "maximised, status bar off");
    ExpectCentred("maximised, status bar off");
    StatusBar(1);
    Settle();
    ExpectCentred("maximised, status bar on again");
    std::string png = std::string(LAYOUT_OUT) + "/layout_maximised.png"; // for a look by eye
    OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(Main.hwndMainWin, png.c_str())); });
  });
  EXPECT_EQ(rc, 0);
}

// A maximised layout is asked (message 1035 with a size) to fit the terminal with margins of a
// chosen width: below 5 pixels in both directions the client is painted in system colour 23
// without a frame line, else in colour 15 with one; MaxBorderInBgColor always gives 23.
TEST(Layout, TightMaximisedMarginsArePaintedInWindowColour) {
  int rc = RunSession({}, [] {
    SetDynamic(0);
    Maximise();
    OS_SWP t = Pos(Main.hwndTerm);
    BARS b = Bars();
    ULONG face = 0, window = 0;
    OnMain([&] {
      face = os_QuerySysColor(SYSCLR_DIALOGFACE);
      window = os_QuerySysColor(SYSCLR_WINDOW);
    });
    ASSERT_NE(face, window) << "the two colours must differ for this test";
    struct CASE {
      LONG mx, my; // margin across and down: client less terminal, scroll bar and bars
      int maxBorderOpt;
      bool tight;
    } cases[] = {
        {4, 4, 0, true}, {2, 3, 0, true}, {5, 4, 0, false}, {4, 5, 0, false}, {40, 40, 0, false}, {40, 40, 1, true},
    };
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::to_string(c.mx) + " x " + std::to_string(c.my) + " opt " + std::to_string(c.maxBorderOpt));
      OnMain([&] { Opts.MaxBorderInBgColor = c.maxBorderOpt; });
      LONG cx = t.cx + b.scroll + c.mx, cy = t.cy + b.Sum() + 2 + c.my; // 2: the raised status bar
      OnMain([&] { os_SendMsg(Main.hwndClient, MSG_RELAYOUT, (MPARAM)cx, (MPARAM)cy); });
      ULONG margin = 0, line = 0;
      OnMain([&] {
        const LAYOUTAREAS* a = layout_Areas();
        LONG mid = cy - (a->term.y + a->term.cy / 2);        // a row through the terminal
        margin = os_SurfacePixel(Main.hwndClient, 0, mid);  // left of the box, or its line
        line = os_SurfacePixel(Main.hwndClient, a->term.x, mid);
      });
      ULONG want = c.tight ? window : face;
      if (c.mx >= 4) {
        EXPECT_EQ(margin, want) << std::hex << margin;
      }
      EXPECT_EQ(line, c.tight ? window : 0x808080u) << std::hex << line << (c.tight ? " no frame line" : " frame line");
    }
    OnMain([&] { Opts.MaxBorderInBgColor = 0; });
  });
  EXPECT_EQ(rc, 0);
}

// Dragging the frame makes the layout resize the frame, which sends the client a size message
// while the layout runs: that request is logged as ignored and starts no second layout; and
// the layout settles (an emulation applying its size inside it asks for no endless re-layouts).
TEST(Layout, ResizeDuringRelayoutDoesNotStartAnother) {
  int rc = RunSession({}, [] {
    SetDynamic(0);
    size_t from = ReadLog().size();
    Drag(29, 0);
    Sleep(300);
    std::string log = ReadLog().substr(from);
    size_t in = log.find("DoSizing In ");
    ASSERT_NE(in, std::string::npos) << log;
    size_t out = log.find("DoSizing Out", in);
    ASSERT_NE(out, std::string::npos) << log;
    std::string inside = log.substr(in + 1, out - in - 1);
    EXPECT_NE(inside.find("ignored: a re-layout runs"), std::string::npos) << inside;
    EXPECT_EQ(inside.find("DoSizing In "), std::string::npos) << "a second layout started inside the first";
    size_t runs = 0;
    for (size_t p = log.find("DoSizing In "); p != std::string::npos; p = log.find("DoSizing In ", p + 1)) runs++;
    EXPECT_LE(runs, 2u) << log;
    size_t settled = ReadLog().size();
    Sleep(400);
    EXPECT_EQ(ReadLog().substr(settled).find("DoSizing In "), std::string::npos) << "layouts go on and on";
  });
  EXPECT_EQ(rc, 0);
}

// Before a message box the main window comes back: a minimised one restored (maximised again
// when it was maximised before), a hidden one shown.
TEST(Layout, RestoreMainWindowBringsTheFrameBack) {
  int rc = RunSession({}, [] {
    OS_SWP normal = Pos(Main.hwndMainWin);
    OnMain([] { os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_MINIMIZE); });
    ASSERT_TRUE(WaitUntil([] { return (Pos(Main.hwndMainWin).flags & OS_SWP_MINIMIZE) != 0; }));
    OnMain([] { msc_RestoreMainWindow(); });
    ASSERT_TRUE(WaitUntil([] { return (Pos(Main.hwndMainWin).flags & OS_SWP_MINIMIZE) == 0; }));
    Settle();
    OS_SWP back = Pos(Main.hwndMainWin);
    EXPECT_EQ(back.flags & OS_SWP_MAXIMIZE, 0u);
    EXPECT_EQ(back.cx, normal.cx);
    EXPECT_EQ(back.cy, normal.cy);
    EXPECT_EQ(Top(back), Top(normal));

    OnMain([] { os_ShowWindow(Main.hwndMainWin, false); });
    ASSERT_TRUE(WaitUntil([] { return !Visible(Main.hwndMainWin); }));
    OnMain([] { msc_RestoreMainWindow(); });
    EXPECT_TRUE(WaitUntil([] { return Visible(Main.hwndMainWin); }));

    Maximise();
    OnMain([] { os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_MINIMIZE); });
    ASSERT_TRUE(WaitUntil([] { return (Pos(Main.hwndMainWin).flags & OS_SWP_MINIMIZE) != 0; }));
    OnMain([] { msc_RestoreMainWindow(); });
    ASSERT_TRUE(WaitUntil([] { return (Pos(Main.hwndMainWin).flags & OS_SWP_MINIMIZE) == 0; }));
    EXPECT_NE(Pos(Main.hwndMainWin).flags & OS_SWP_MAXIMIZE, 0u) << "maximised as before";
    Settle();
    ExpectLanded(true, "maximised again");
  });
  EXPECT_EQ(rc, 0);
}

// ---- the window's picture -------------------------------------------------------------------
struct PICTURE {
  int cx = 0, cy = 0;
  std::vector<unsigned char> rgb;
  ULONG At(LONG x, LONG y) const {
    const unsigned char* p = &rgb[((size_t)y * (size_t)cx + (size_t)x) * 3];
    return ((ULONG)p[0] << 16) | ((ULONG)p[1] << 8) | p[2];
  }
};

bool LoadPng(const std::string& path, PICTURE* pic) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  pic->cx = (int)img.width;
  pic->cy = (int)img.height;
  pic->rgb.resize(PNG_IMAGE_SIZE(img));
  bool ok = png_image_finish_read(&img, nullptr, pic->rgb.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

int Luma(ULONG rgb) { return (int)((rgb >> 16) * 3 + ((rgb >> 8) & 0xFF) * 6 + (rgb & 0xFF)) / 10; }

// A child window as the picture shows it: its pixels are those of its own backing image, and
// it holds more than one colour (something is drawn there).
void ExpectShown(const PICTURE& pic, LONG originY, HWND w, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_TRUE(Visible(w));
  SIZE2 c = Client();
  OS_SWP s = Pos(w);
  LONG top = originY + c.cy - (s.y + s.cy);
  ASSERT_GE(top, 0);
  ASSERT_LE(top + s.cy, pic.cy);
  ASSERT_LE(s.x + s.cx, pic.cx);
  size_t samples = 0, same = 0;
  std::set<ULONG> colours;
  OnMain([&] {
    for (LONG y = 0; y < s.cy; y += 2)
      for (LONG x = 0; x < s.cx; x += 3) {
        ULONG p = pic.At(s.x + x, top + y);
        samples++;
        if (p == os_SurfacePixel(w, x, y)) same++;
        colours.insert(p);
      }
  });
  EXPECT_EQ(same, samples) << "the picture shows the window's own pixels at its place";
  EXPECT_GE(colours.size(), 3u) << "something is drawn";
}

TEST(Layout, WindowPictureShowsEveryPart) {
  int rc = RunSession({}, [] {
    // Wide enough for every status field, columns following the window.
    SetDynamic(2);
    OnMain([] {
      std::snprintf(Opts.UserDesc[1], sizeof Opts.UserDesc[1], "Login");
      std::snprintf(Opts.UserValue[1], sizeof Opts.UserValue[1], "^RUN=LOGIN.TRX");
      std::snprintf(Opts.UserDesc[2], sizeof Opts.UserDesc[2], "Capture");
      std::snprintf(Opts.UserValue[2], sizeof Opts.UserValue[2], "^EVENT=8030");
      ch_LocalTyping(1);
      OS_SWP f{};
      os_QueryWinPos(Main.hwndMainWin, &f);
      os_SetWindowPos(Main.hwndMainWin, nullptr, 0, f.y + f.cy - 560, 790, 560, OS_SWP_MOVE | OS_SWP_SIZE);
    });
    Settle();
    ASSERT_TRUE(WaitUntil([] { return ScreenText().find("tev$") != std::string::npos; }, 15000));
    Type("printf '\\033[1;33mTEV\\033[0m \\033[32mlayout\\033[0m picture\\n'\r");
    ASSERT_TRUE(WaitUntil([] { return ScreenText().find("TEV layout picture") != std::string::npos; }, 15000))
        << ScreenText();
    OnMain([] {
      ch_SetBarText("typed in the bar");
      term_ProcessEvent(CMD_SHOWSTATUSLINE, 1, nullptr); // status bar on (it is by default)
    });
    Settle();
    Sleep(1200); // the clock field and the lamps catch up
    ExpectLanded(false, "picture");

    std::string png = std::string(LAYOUT_OUT) + "/layout_window.png";
    bool saved = false;
    OnMain([&] { saved = os_WindowSnapshot(Main.hwndMainWin, png.c_str()); });
    ASSERT_TRUE(saved);
    PICTURE pic;
    ASSERT_TRUE(LoadPng(png, &pic));
    SIZE2 c = Client();
    ASSERT_EQ(pic.cx, c.cx);
    LONG menuH = pic.cy - c.cy; // the menu bar above the client area
    ASSERT_GT(menuH, 10) << "a menu bar";
    int dark = 0;
    for (LONG y = 0; y < menuH; y++)
      for (LONG x = 0; x < 200; x++)
        if (Luma(pic.At(x, y)) < 100) dark++;
    EXPECT_GT(dark, 30) << "menu labels";

    ExpectShown(pic, menuH, Main.hwndToolbar, "toolbar");
    ExpectShown(pic, menuH, Main.hwndUserbar, "user buttons");
    ExpectShown(pic, menuH, Main.hwndTerm, "terminal");
    ExpectShown(pic, menuH, Main.hwndChat, "typing bar");
    ExpectShown(pic, menuH, Main.hwndStatus, "status bar");

    // The frame line around the terminal.
    OS_SWP t = Pos(Main.hwndTerm);
    BARS b = Bars();
    LONG boxTop = menuH + c.cy - (t.y + t.cy + 1), boxBottom = menuH + c.cy - t.y;
    LONG boxRight = t.x + t.cx + b.scroll;
    for (LONG x = 0; x <= boxRight; x += 7) {
      EXPECT_EQ(pic.At(x, boxTop), 0x808080u) << "top line at " << x;
      EXPECT_EQ(pic.At(x, boxBottom), 0x808080u) << "bottom line at " << x;
    }
    for (LONG y = boxTop; y <= boxBottom; y += 5) {
      EXPECT_EQ(pic.At(0, y), 0x808080u) << "left line at " << y;
      EXPECT_EQ(pic.At(boxRight, y), 0x808080u) << "right line at " << y;
    }

    // What the parts say: the command's answer in the cells, the typed text in the bar, and in
    // the status bar the device, the emulation, four lamps and the time.
    EXPECT_NE(ScreenText().find("TEV layout picture"), std::string::npos);
    std::string bar;
    OnMain([&] { bar = ch_BarText().c_str(); });
    EXPECT_EQ(bar, "typed in the bar");
    OnMain([&] {
      const STFIELD* dev = st_Field(CMD_PAGEDEVICE);
      const STFIELD* emu = st_Field(CMD_PAGEEMULATION);
      const STFIELD* time = st_Field(20682);
      ASSERT_TRUE(dev && emu && time);
      EXPECT_TRUE(dev->visible && emu->visible && time->visible);
      EXPECT_NE(std::string(dev->text).find("Local Shell"), std::string::npos) << dev->text;
      char info[512] = "";
      if (SUBSYS_EMU* e = em_Current()) ((SUBSYS*)e)->dev_QueryInfo(info);
      EXPECT_EQ(em_QueryId(), 1) << "VT220";
      EXPECT_TRUE(info[0]) << "the emulation's status text";
      EXPECT_STREQ(emu->text, info);
      int hh = -1, mm = -1, ss = -1;
      EXPECT_EQ(std::sscanf(time->text, "%d:%d:%d", &hh, &mm, &ss), 3) << time->text;
      for (int n = 0; n < 4; n++) {
        EXPECT_TRUE(st.fields[3 + n].visible) << "lamp " << n;
        EXPECT_GE(st.lampPicture[n], 0) << "lamp " << n;
      }
    });
    // The lamps are pictures in the picture: more than the bar's face colour inside each.
    OS_SWP s = Pos(Main.hwndStatus);
    LONG statusTop = menuH + c.cy - (s.y + s.cy);
    for (int n = 0; n < 4; n++) {
      STFIELD f{};
      OnMain([&] { f = st.fields[3 + n]; });
      std::set<ULONG> colours;
      for (LONG y = 0; y < f.cy; y++)
        for (LONG x = 0; x < f.cx; x++) colours.insert(pic.At(f.x + x, statusTop + f.y + y));
      EXPECT_GE(colours.size(), 3u) << "lamp " << n;
    }
  });
  EXPECT_EQ(rc, 0);
}
} // namespace

// Interposes the C library's clock for the whole test program (the program's code included).
extern "C" time_t time(time_t* t) {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = g_fixedNow ? g_fixedNow : ts.tv_sec;
  if (t) *t = now;
  return now;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
