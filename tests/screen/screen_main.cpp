#include "screen_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

static HWND frame, term;

HWND screen_Window() {
  if (!term) {
    frame = os_CreateWindow(nullptr, 12000, nullptr, OS_WS_FRAME);
    term = os_CreateWindow(frame, 12001, vio_WindowProc, OS_WS_CHILD | OS_WS_VISIBLE);
    os_SurfaceResize(term, 8 * 200, 16 * 60);
  }
  return term;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0); // headless unless told otherwise
  // files the tests write live in a temporary work directory, never the user's
  char dir[] = "/tmp/tev-screen-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  setenv("XDG_CONFIG_HOME", dir, 1);
  Main.workDir = dir;
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
