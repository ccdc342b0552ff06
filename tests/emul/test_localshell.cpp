// Real programs on a pseudo-terminal, shown through the emulation host and the VT220 plug-in
// on the real screen: a coloured directory listing and a full-screen editor. The backing
// image is saved as a PNG next to the test (emul_ls.png, emul_vi.png) for a look by eye.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "comm/subsys.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "termwin.h"
#include "display/vio.h"
#include "tev/opts.h"

namespace {

HWND Term() {
  static HWND term = MakeTermWindow(12100, 8 * 80, 16 * 24);
  return term;
}

class LocalShell : public ::testing::Test {
protected:
  void SetUp() override {
    ResetTermOpts();
    Opts.ActiveEmulation = 1;
    Main.hwndTerm = Term();
    ss_Init();
    em_Init();
    ASSERT_EQ(em_SetEmulation(1, 0), 1);
    dir_ = std::filesystem::temp_directory_path() / ("tev-emul-ls-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "subdir");
    std::ofstream(dir_ / "notes.txt") << "hello from the editor\n";
    std::ofstream(dir_ / "run.sh") << "#!/bin/sh\n";
    std::filesystem::permissions(dir_ / "run.sh", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    em_SetEmulation(-1, 1);
    em_Cleanup();
    vio_Cleanup();
    ss_Cleanup();
    std::filesystem::remove_all(dir_);
  }
  // Runs argv on an 80 x 24 pty; its output goes to the emulation host. keys are sent
  // after the program has been quiet for a moment; returns when it ended or after maxMs.
  void Run(std::vector<std::string> argv, const std::vector<std::string>& keys, int maxMs) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int fd = -1;
    pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      setenv("LS_COLORS", "di=01;34:ex=01;32:ln=01;36", 1);
      setenv("HOME", dir_.c_str(), 1);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      std::vector<char*> v;
      for (auto& a : argv) v.push_back(a.data());
      v.push_back(nullptr);
      execvp(v[0], v.data());
      _exit(127);
    }
    size_t next = 0;
    auto start = std::chrono::steady_clock::now(), last = start;
    char buf[4096];
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
      if (ms(now - start) > maxMs) break;
      if (next < keys.size() && ms(now - last) > 600) {
        (void)!write(fd, keys[next].data(), keys[next].size());
        next++;
        last = now;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        em_StringOutA(buf, (int)n);
        last = std::chrono::steady_clock::now();
      }
    }
    kill(pid, SIGKILL);
    int st;
    waitpid(pid, &st, 0);
    close(fd);
  }
  static std::string Row(LONG y) {
    std::string s;
    for (LONG x = 0; x < vio.scrwidth; x++) s += (char)(vio.screen[y * vio.scrwidth + x].ch ? vio.screen[y * vio.scrwidth + x].ch : ' ');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static const VIOCELL& At(LONG x, LONG y) { return vio.screen[y * vio.scrwidth + x]; }
  std::filesystem::path dir_;
};

TEST_F(LocalShell, ColouredListingShowsTypesInTheirColours) {
  Run({"ls", "--color=always", "-1"}, {}, 3000);
  std::string png = std::string(EMUL_OUT) + "/emul_ls.png";
  EXPECT_TRUE(os_SurfaceSave(Main.hwndTerm, png.c_str()));
  LONG dirRow = -1, exeRow = -1;
  for (LONG y = 0; y < 24; y++) {
    if (Row(y) == "subdir") dirRow = y;
    if (Row(y) == "run.sh") exeRow = y;
  }
  ASSERT_GE(dirRow, 0) << "no subdir line";
  ASSERT_GE(exeRow, 0) << "no run.sh line";
  EXPECT_EQ(At(0, dirRow).fore, 4);
  EXPECT_TRUE(At(0, dirRow).attr & VIO_BOLD);
  EXPECT_EQ(At(0, exeRow).fore, 2);
  // painted: bold blue is the bright blue of the colour table somewhere in the name's cells
  LONG cw = 8, ch = 16;
  vio_QueryCellSize(&cw, &ch);
  bool blue = false;
  for (LONG px = 0; px < 6 * cw && !blue; px++)
    for (LONG py = dirRow * ch; py < (dirRow + 1) * ch && !blue; py++)
      blue = os_SurfacePixel(Main.hwndTerm, px, py) == 0x0000FF;
  EXPECT_TRUE(blue) << "directory name not painted in light blue";
}

TEST_F(LocalShell, FullScreenEditorDrawsAndRestoresTheScreen) {
  em_StringOutA("before the editor\r\n", -1);
  Run({"vi", "-u", "NONE", "-N", "-n", "notes.txt"}, {"", "\x1b:q!\r"}, 5000);
  // after quitting, the alternate screen is gone and the shell's screen is back
  EXPECT_EQ(Row(0), "before the editor");
}

TEST_F(LocalShell, FullScreenEditorScreen) {
  // the editor is left running while its screen is checked
  Run({"vi", "-u", "NONE", "-N", "-n", "notes.txt"}, {}, 2500);
  std::string png = std::string(EMUL_OUT) + "/emul_vi.png";
  EXPECT_TRUE(os_SurfaceSave(Main.hwndTerm, png.c_str()));
  EXPECT_EQ(Row(0), "hello from the editor");
  int tildes = 0;
  for (LONG y = 1; y < 23; y++) tildes += Row(y) == "~";
  EXPECT_EQ(tildes, 22);
  EXPECT_NE(Row(23).find("notes.txt"), std::string::npos) << Row(23);
}

} // namespace
