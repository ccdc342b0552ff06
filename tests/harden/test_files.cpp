// Bad local files against the real program: a settings file that is a FIFO, a huge window size,
// a runtime directory planted by another user.
#include "tevprocess.h"
#include "harden.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <algorithm>
#include <vector>

namespace {

// A launcher of its own (TEV.CFG is read beside it): a copy of the build's, the plug-ins linked.
std::string OwnLauncher(const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  std::string src = std::string(TEV_HOME_DIR);
  if (system(("cp '" + src + "/tev' '" + dir + "/tev'").c_str()) != 0) return "";
  DIR* d = opendir(src.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0)
      if (symlink((src + "/" + n).c_str(), (dir + "/" + n).c_str())) {
      }
  }
  if (d) closedir(d);
  return dir + "/tev";
}

// Each settings file read at start, in turn a FIFO that no writer ever opens: start-up goes on
// and reports the file; the program still ends on a termination signal.
TEST(BadFiles, AFifoInPlaceOfASettingsFileIsReportedNotWaitedFor) {
  struct ROW { const char* where; const char* name; };
  const ROW rows[] = {
      {"work/Options", "Standard.tev"}, {"work/Options", "Standard.tky"},
      {"work/Options", "colortable.cfg"}, {"work/Options", "STANDARD.TTB"},
      {"work/Options", "Standard.cfg"}, {"config/tev", "tev.ini"}, {"home", "TEV.CFG"},
  };
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.name);
    TevProcess tev;
    tev.exe = OwnLauncher(tev.Base() + "/home");
    ASSERT_FALSE(tev.exe.empty());
    mkdir((tev.workDir + "/Options").c_str(), 0755);
    mkdir((tev.configDir + "/tev").c_str(), 0700);
    std::string path = tev.Base() + "/" + r.where + "/" + r.name;
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT"}));
    EXPECT_TRUE(tev.WaitFor("Before Main Loop\n", 30000)) << tev.Log();
    EXPECT_NE(tev.Log().find("Error when accessing file " + path), std::string::npos) << tev.Log();
    tev.Signal(SIGTERM);
    EXPECT_EQ(tev.Wait(20000), 0);
    struct stat st;
    EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO was written over";
  }
}

// A translation profile full of bad lines is reported once, with the first one's line number.
TEST(BadFiles, BadTranslationLinesAreReportedOncePerFile) {
  TevProcess tev;
  mkdir((tev.workDir + "/Options").c_str(), 0755);
  {
    std::ofstream f(tev.workDir + "/Options/Standard.ttr");
    f << "TEV4.15 // TRANSLATE\n// table\nI|61|41\n";
    for (int i = 0; i < 2000; i++) f << "garbage " << i << "\n";
  }
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT"}));
  EXPECT_TRUE(tev.WaitFor("Before Main Loop\n", 30000)) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0);
  std::string log = tev.Log();
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("ASSERTION"), 0);
  EXPECT_EQ(count("2000 lines not understood and skipped, the first is line 4"), 1) << log.substr(0, 4000);
}

// A window size from the command line or the stored position is kept on the screen.
TEST(BadFiles, HugeWindowSizesAreClampedToTheScreen) {
  struct ROW { const char* pos; const char* ini; };
  const ROW rows[] = {
      {"/POS:0,0,20000,20000", nullptr},
      {"/POS:5,5,999999,999999", nullptr},
      {"/POS:-99999999,99999999,3000000000,7", nullptr},
      {nullptr, "MainWin=0 0 999999 999999 0"},
  };
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.pos ? r.pos : r.ini);
    TevProcess tev;
    if (r.ini) {
      mkdir((tev.configDir + "/tev").c_str(), 0700);
      std::ofstream(tev.configDir + "/tev/tev.ini") << "[Tev-A-Tel ]\n" << r.ini << "\n";
    }
    std::vector<std::string> args = {"/U", "/Q", "/LOGIT"};
    if (r.pos) args.push_back(r.pos);
    ASSERT_TRUE(tev.Start(args));
    EXPECT_TRUE(tev.WaitFor("Before Main Loop\n", 30000)) << tev.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the first paint
    EXPECT_LT(RssKiB(tev.Pid()), 400 * 1024);
    tev.Signal(SIGTERM);
    EXPECT_EQ(tev.Wait(20000), 0) << tev.Log().substr(0, 3000);
  }
}

// tests/peers/planted.sh made tev-<uid> under a base everybody may write, owned by another user
// and open to all, with a link planted in it where the instance lock goes.
TEST(BadFiles, APlantedRuntimeDirectoryIsRefused) {
  std::string base = PeerFile("planted.base");
  if (base.empty()) GTEST_SKIP() << "no planted runtime directory (tests/peers/planted.sh)";
  std::string planted = base + "/tev-" + std::to_string(getuid());
  struct stat st;
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  ASSERT_NE(st.st_uid, getuid()) << "the planted directory is ours";
  TevProcess tev;
  std::string victim = tev.Base() + "/victim";
  std::string link = planted + "/instance-000.lock";
  unlink(link.c_str());
  if (symlink(victim.c_str(), link.c_str()) != 0 && getuid() != 0) GTEST_SKIP() << "cannot plant a link";
  tev.runtimeDir = base;
  auto entries = [&] {
    std::vector<std::string> names;
    DIR* d = opendir(planted.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> before = entries();
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT"}));
  EXPECT_TRUE(tev.WaitFor("Before Main Loop\n", 30000)) << tev.Log();
  std::string log = tev.Log();
  size_t at = log.find("runtime directory " + planted + " is not ours");
  EXPECT_NE(at, std::string::npos) << log.substr(0, 3000);
  // The fresh private directory it uses instead.
  std::string fresh;
  size_t u = log.find("using ", at);
  if (at != std::string::npos && u != std::string::npos) fresh = log.substr(u + 6, log.find(';', u) - u - 6);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(fresh.rfind(planted + "-", 0), 0u) << fresh;
  ASSERT_EQ(lstat(fresh.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700);
  EXPECT_EQ(access((fresh + "/instance-000.lock").c_str(), F_OK), 0);
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0);
  EXPECT_NE(lstat(victim.c_str(), &st), 0) << "a file was made through the planted link";
  EXPECT_EQ(entries(), before) << "something of ours went into the planted directory";
  unlink(link.c_str());
  if (system(("rm -rf '" + fresh + "'").c_str())) {
  }
}

// Files replaced by rename reach the disk before the rename, and the directory after it: the
// profile saved by a script, the toolbar file made at the first start, the INI store at the end.
TEST(BadFiles, FilesWrittenByRenameAreFlushedFirst) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  TevProcess tev;
  mkdir((tev.workDir + "/Options").c_str(), 0755);
  std::ofstream(tev.workDir + "/t.trx") << "/* save */\ncall TevSaveOpts '" << tev.workDir
                                        << "/saved.tev'\n'endtev 7'\n";
  std::string trace = tev.Base() + "/trace";
  tev.exe = "/usr/bin/strace";
  ASSERT_TRUE(tev.Start({"-f", "-y", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                         std::string(TEV_HOME_DIR) + "/tev", "/U", "/Q", "/LOGIT", "/RUN:t.trx"}));
  EXPECT_EQ(tev.Wait(60000), 7) << tev.Log().substr(0, 3000);
  std::ifstream f(trace);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  struct ROW { std::string target, dir; };
  const ROW rows[] = {{tev.workDir + "/saved.tev", tev.workDir},
                      {tev.workDir + "/Options/STANDARD.TTB", tev.workDir + "/Options"},
                      {tev.configDir + "/tev/tev.ini", tev.configDir + "/tev"}};
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.target);
    // rename("<temp>", "<target>"), the temp file's fsync before it, the directory's after it.
    size_t at = lines.size();
    std::string temp;
    for (size_t i = 0; i < lines.size(); i++) {
      size_t q = lines[i].find("\", \"" + r.target + "\")");
      if (lines[i].find("rename") == std::string::npos || q == std::string::npos) continue;
      size_t open = lines[i].rfind('"', q - 1);
      temp = lines[i].substr(open + 1, q - open - 1);
      at = i;
      break;
    }
    ASSERT_LT(at, lines.size()) << "no rename onto the file";
    bool before = false, after = false;
    for (size_t i = 0; i < at; i++)
      if (lines[i].find("sync(") != std::string::npos && lines[i].find("<" + temp + ">") != std::string::npos) before = true;
    for (size_t i = at + 1; i < lines.size(); i++)
      if (lines[i].find("fsync(") != std::string::npos && lines[i].find("<" + r.dir + ">") != std::string::npos) after = true;
    EXPECT_TRUE(before) << temp << " not flushed before the rename";
    EXPECT_TRUE(after) << r.dir << " not flushed after the rename";
  }
}

} // namespace
