// Test main of the emulation tests: the platform runs offscreen and unattended, files go to a
// temporary directory, the plug-ins are found in the build's home directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/tevmain.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char dir[] = "/tmp/tev-emul-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  setenv("XDG_CONFIG_HOME", dir, 1);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  Main.workDir = dir;
  Main.homeDir = EMUL_HOME;
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
