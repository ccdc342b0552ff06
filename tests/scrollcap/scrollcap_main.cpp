/*
 * Runs the scrollback and capture tests with real windows on an offscreen display. main points
 * settings and temporary files at a fresh directory, starts the windowing layer, runs the tests
 * and deletes the directory again. sc_Windows builds the frame, client and terminal on its first
 * call and keeps them for the tests that follow.
 */
#include "scrollcap_fixture.h"

#include "core/term.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

static HWND frame;

// The client area runs what other threads hand to the main thread, as the program's does.
static MRESULT ClientProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == MSG_CALLFN && mp1) {
    ((void (*)(void*))mp1)((void*)mp2);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

void sc_Windows() {
  if (frame) return;
  frame = os_CreateWindow(nullptr, 12000, nullptr, OS_WS_FRAME);
  Main.hwndMainWin = frame;
  Main.hwndClient = os_CreateWindow(frame, 12105, ClientProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FILL);
  Main.hwndTerm = os_CreateWindow(Main.hwndClient, 12101, vio_WindowProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE);
  os_SetWindowPos(frame, nullptr, 0, 0, 8 * 80 + 40, 16 * 24 + 60, OS_SWP_SIZE | OS_SWP_MOVE | OS_SWP_SHOW);
  os_SetWindowPos(Main.hwndTerm, nullptr, 0, 0, 8 * 80, 16 * 24, OS_SWP_SIZE | OS_SWP_MOVE);
  os_SurfaceResize(Main.hwndTerm, 8 * 80, 16 * 24);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A platform already named in the environment wins (last argument 0), while the two directories
  // below are forced. Qt reads its platform at start-up, so this comes before os_Initialize.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char dir[] = "/tmp/tev-scrollcap-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  setenv("XDG_CONFIG_HOME", dir, 1);
  setenv("TMPDIR", dir, 1);
  Main.workDir = dir;
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
