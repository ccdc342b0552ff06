/*
 * Gives each settings test its own directory tree and default options. SetUp points the program's
 * global paths at the tree before it initialises the options, and TearDown deletes the tree. The
 * main function starts the platform once and shuts it down after the last test.
 */
#include "settings_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/tevmain.h"
#include "settings/opts.h"
#include "settings/progopts.h"

void SettingsDir::SetUp() {
  char templ[] = "/tmp/tev-settings-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir = templ;
  std::filesystem::create_directories(dir / "Options");
  os_SetUnattended(true);
  Main.workDir = dir.c_str();
  Main.homeDir = dir.c_str();
  Main.progCfg[0] = 0;
  prog_Init();
  opts_SetDefaults(&Opts);
  opts_SetCurrentName("");
}

void SettingsDir::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void SettingsDir::Write(const std::string& rel, const std::string& text) const {
  std::ofstream f(dir / rel, std::ios::binary);
  f << text;
}

std::string SettingsDir::Read(const std::string& rel) const {
  std::ifstream f(dir / rel, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The dialog tests need the toolkit: the platform is set up once for the whole run.
int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  return rc;
}
