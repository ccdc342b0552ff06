// Help: every topic the program can open has its page, every menu item and script command has
// its sentence, and the help window's contents, index, search and F1 in dialogs work.
#include "platform/os_gui.h"
#include "platform/os_gui_p.h"
#include "script/cmd.h"
#include "tev/cmdids.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, not an error, so callers need their own
// check that something was found.
std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Lists one directory without descending, in readdir's order. A missing directory gives an empty
// list, and a name that is nothing but the extension is left out.
std::vector<std::string> Files(const std::string& dir, const std::string& ext) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) v.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  return v;
}

// Every id the program may show help for: the menu bar's commands (8301 shows the contents,
// 10000..10999 are topics), the dialog templates (F1), the first-start topic, and every help id
// written as a number in the sources.
std::set<ULONG> TopicIds() {
  // A set, because the same id can turn up in a menu, a dialog and the sources.
  std::set<ULONG> ids{0, 10220, CMD_PRODUCTINFO};
  std::string menus = Read(std::string(TEV_SOURCE_DIR) + "/resources/menus.txt");
  // With multiline, ^ matches at each line start, so a line beginning "item 8301 " yields 8301
  // whatever its indent.
  std::regex item(R"(^\s*item (\d+) )", std::regex::multiline);
  for (auto m = std::sregex_iterator(menus.begin(), menus.end(), item); m != std::sregex_iterator(); ++m)
    ids.insert(std::stoul((*m)[1]));
  for (const std::string& f : Files(std::string(TEV_SOURCE_DIR) + "/resources/dialogs", ".dlg")) {
    std::smatch m;
    std::string t = Read(f);
    // regex_search stops at the first match, so a template file adds one id at most.
    if (std::regex_search(t, m, std::regex(R"(^dialog (\d+))", std::regex::multiline))) ids.insert(std::stoul(m[1]));
  }
  // Finds only literal five-digit numbers starting with 1, as in os_HelpDisplay(h, 10220) or
  // term_PostCommand(10220). An id passed as a constant or variable is not seen and must come from
  // one of the other sources.
  std::regex call(R"((?:os_HelpDisplay\([^,]+,|term_PostCommand\()\s*(1\d{4})\))");
  for (const char* dir : {"core", "shell", "display", "keyboard", "settings", "script", "comm", "hostdir", "transfer", "dialogs"})
    for (const std::string& f : Files(std::string(TEV_SOURCE_DIR) + "/" + dir, ".cpp")) {
      std::string t = Read(f);
      for (auto m = std::sregex_iterator(t.begin(), t.end(), call); m != std::sregex_iterator(); ++m)
        ids.insert(std::stoul((*m)[1]));
    }
  ids.erase(CMD_HELPCONTENTS); // the contents page, topic 0
  return ids;
}

const std::string kHelpDir = std::string(TEV_HOME_DIR) + "/help";

TEST(Help, EveryTopicTheProgramOpensHasItsPage) {
  HHELP h = os_HelpInit(kHelpDir.c_str(), nullptr);
  std::set<ULONG> ids = TopicIds();
  // Guards against a scan that silently found nothing, for instance after a directory was renamed;
  // the loop below would then pass with hardly any ids.
  EXPECT_GT(ids.size(), 90u);
  for (ULONG id : ids) EXPECT_TRUE(os_HelpHasTopic(h, id)) << "help topic " << id;
  // The counter-check: a lookup that said yes to every id would pass the loop above.
  EXPECT_FALSE(os_HelpHasTopic(h, 10999));
  os_HelpTerm(h);
}

TEST(Help, EveryMenuItemAndScriptCommandHasItsSentence) {
  char tmpl[] = "/tmp/tevhelpXXXXXX";
  std::string out = mkdtemp(tmpl);
  // Joins stderr to stdout, so a complaint on either stream ends up in said and fails the test.
  std::string cmd = std::string(TEV_HOME_DIR) + "/tevhelpgen " + TEV_SOURCE_DIR + "/resources " + out + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) said += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(said, "") << "write the missing sentences into resources/help/";
  std::string commands = Read(out + "/commands.html");
  // The table ends at an entry with a null name. The closing quote in the searched text keeps a
  // command from matching a longer one that starts with the same letters.
  for (const SCRIPTCMD* c = cmd_Table; c->name; c++)
    EXPECT_NE(commands.find(std::string("name=\"c-") + c->name + "\""), std::string::npos) << c->name;
  std::system(("rm -rf " + out).c_str());
}

TEST(Help, WindowShowsTopicsContentsIndexAndSearch) {
  HHELP h = os_HelpInit(kHelpDir.c_str(), nullptr);
  os_HelpDisplay(h, 0);
  EXPECT_NE(std::string(os_HelpQueryText(h).c_str()).find("Script commands"), std::string::npos);
  os_HelpDisplay(h, CMD_HOSTDIRECTORY); // a menu command: its place on the menu page
  std::string menu = os_HelpQueryText(h).c_str();
  EXPECT_NE(menu.find("Opens the host directory"), std::string::npos) << menu.substr(0, 300);
  std::vector<std::string> found;
  os_HelpSearch(h, "dial queue", found);
  EXPECT_NE(std::find(found.begin(), found.end(), "Menu commands"), found.end());
  os_HelpSearch(h, "waitmux", found);
  EXPECT_NE(std::find(found.begin(), found.end(), "Script commands"), found.end());
  // found still holds the hits of the previous search, so this also checks that a search without
  // hits empties it.
  os_HelpSearch(h, "nosuchwordanywhere", found);
  EXPECT_TRUE(found.empty());
  std::string png = std::string(TEV_TEST_OUT) + "/help_window.png";
  EXPECT_TRUE(os_HelpSavePng(h, png.c_str()));
  os_HelpTerm(h);
}

TEST(Help, F1InADialogOpensItsTopic) {
  HHELP h = os_HelpInit(kHelpDir.c_str(), nullptr);
  HWND d = os_LoadDlg(nullptr, 19301, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  d->outer->show();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  // sendEvent delivers before it returns and does not take ownership, so the event can live on the
  // stack and the help text can be read at once without an event loop.
  QApplication::sendEvent(d->outer, &f1);
  EXPECT_NE(std::string(os_HelpQueryText(h).c_str()).find("Key remapping"), std::string::npos);
  os_DestroyWindow(d);
  os_HelpTerm(h);
}

} // namespace

int main(int argc, char** argv) {
  // The 0 keeps a platform the caller has already set. Qt reads the variable when its application
  // object is created, so it has to be set before the start-up below.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  // 2 tells a failed start apart from failed tests, for which RUN_ALL_TESTS returns 1.
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  return rc;
}
