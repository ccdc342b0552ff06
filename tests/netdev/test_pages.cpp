// Settings pages of the device plug-ins, built by the real platform (offscreen): the module's
// template makes the page, the fields show the options and OK writes edited fields back.
#include "devhost.h"
#include "devpage.h"
#include "platform_once.h"
#include "platform/os_gui.h"
#include "platform/os_template.h"

namespace {
// The type of the module's exported dev_DialogTemplate, which returns the page as template text.
typedef const char* (*TEMPLATEFN)(int);

class Pages : public ::testing::Test {
protected:
  static void SetUpTestSuite() { netdev_Platform(); } // bad fields are logged, no modal box
  // Opens the page for options, sets the given entries, presses OK; the buffer afterwards.
  std::string Edit(const char* module, int id, const char* options,
                   const std::vector<std::pair<int, std::string>>& edits, std::vector<std::string>* shown) {
    // Loads the module and makes its device; the page below is built from that same module and
    // works on buf. Returns an empty string if a step needed for the page fails.
    DEVHOST h(module, id);
    if (!h.dev)
      return "";
    // RTLD_NOLOAD gives a handle only to a module that is already loaded, here by DEVHOST, so the
    // template comes from the copy the device runs in.
    void* mod = dlopen((std::string(TEV_HOME) + "/" + module).c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto tf = (TEMPLATEFN)dlsym(mod, "dev_DialogTemplate");
    EXPECT_TRUE(tf);
    if (!tf)
      return "";
    // Parsed here just to learn the order, ids and kinds of the fields; the window itself is made
    // from the text by os_LoadDlgTemplate.
    OS_DLGTEMPLATE t;
    std::vector<std::string> errors;
    EXPECT_TRUE(os_ParseDlgTemplate(tf(0), &t, errors));
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(t.id, 2000u);
    // Holds the options the page starts from and receives the new ones on OK, so it has to live as
    // long as the page.
    char buf[SS_DEVOPTS_MAX];
    snprintf(buf, sizeof buf, "%s", options);
    SS_DLGPROC proc = h.dev->dev_SettingsDlg(buf);
    EXPECT_TRUE(proc);
    HWND page = os_LoadDlgTemplate(nullptr, tf(0), (OS_WINPROC)proc, (SUBSYS*)h.dev, false);
    EXPECT_TRUE(page);
    if (!page)
      return "";
    // Fields in order: entries show their text, check boxes (yes/no options) "1" or "0".
    auto IsCheck = [&](ULONG id) {
      for (auto& it : t.items)
        if (it.id == id)
          return it.kind == "check";
      return false;
    };
    // The index in shown is the field's place in the template, while an edit is addressed by its
    // offset from DV_PAGE_ENTRY. Items with lower ids are not option fields and are skipped.
    for (auto& it : t.items)
      if (it.id >= DV_PAGE_ENTRY && (it.kind == "entry" || it.kind == "check"))
        shown->push_back(it.kind == "check" ? std::to_string(os_QueryDlgItemCheck(page, it.id))
                                            : std::string(os_QueryDlgItemText(page, it.id).c_str()));
    for (auto& e : edits) {
      if (IsCheck(DV_PAGE_ENTRY + e.first))
        os_SetDlgItemCheck(page, DV_PAGE_ENTRY + e.first, e.second == "1");
      else
        os_SetDlgItemText(page, DV_PAGE_ENTRY + e.first, e.second.c_str());
    }
    // Command 1 is OK. The result must be in buf when this returns, as the page is destroyed next.
    os_SendMsg(page, WM_COMMAND, 1, 0);
    os_DestroyWindow(page);
    return buf;
  }
};
} // namespace

TEST_F(Pages, TelnetPageShowsAndStoresFields) {
  std::vector<std::string> shown;
  // Edit 0 replaces the address and edit 2 ticks crlf, which adds "crlf=1". The untouched term
  // stays, and binary, shown as "1" without being in the string, is not written out.
  std::string r = Edit("devnvt.so", 3, "[3]bbs.example:2323|term=ansi", {{0, "other.example:23"}, {2, "1"}}, &shown);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], "bbs.example:2323");
  EXPECT_EQ(shown[1], "ansi");
  EXPECT_EQ(shown[2], "0"); // crlf: a check box
  EXPECT_EQ(shown[3], "1"); // binary
  EXPECT_EQ(r, "[3]other.example:23|term=ansi|crlf=1");
  OS_DLGTEMPLATE t;
  std::vector<std::string> errors;
  void* mod = dlopen((std::string(TEV_HOME) + "/devnvt.so").c_str(), RTLD_NOW);
  auto tf = (TEMPLATEFN)dlsym(mod, "dev_DialogTemplate");
  ASSERT_TRUE(tf && os_ParseDlgTemplate(tf(0), &t, errors));
  int checks = 0;
  for (auto& it : t.items)
    checks += it.kind == "check";
  EXPECT_EQ(checks, 2); // crlf and binary; the port to answer on stays a number
}

TEST_F(Pages, BadFieldsLeaveTheOptions) {
  std::vector<std::string> shown;
  g_unattended = 1;
  EXPECT_EQ(Edit("devnvt.so", 3, "[3]:23", {{6, "soon"}}, &shown), "[3]:23");          // time-out not a number
  // Edit appends to shown, so it is emptied between calls.
  shown.clear();
  // One bad field rejects the page as a whole: "9Q1" leaves the speed and the numbers as they
  // were.
  EXPECT_EQ(Edit("devserl.so", 1, "[1]:38400-8N1|9|250", {{2, "9Q1"}}, &shown), "[1]:38400-8N1|9|250");
}

TEST_F(Pages, SerialAndSshPages) {
  std::vector<std::string> shown;
  // The three edits land in one string: port, then ":115200", then "-7E1". The last two fields
  // keep 9 and 250.
  std::string r = Edit("devserl.so", 1, "[1]:38400-8N1|9|250", {{0, "/dev/ttyUSB0"}, {1, "115200"}, {2, "7E1"}}, &shown);
  EXPECT_EQ(shown, (std::vector<std::string>{"", "38400", "8N1", "9", "250"}));
  EXPECT_EQ(r, "[1]/dev/ttyUSB0:115200-7E1|9|250");
  shown.clear();
  r = Edit("devsec.so", 9, "[9]:22", {{1, "ann"}, {4, "accept"}}, &shown);
  EXPECT_EQ(r, "[9]:22|user=ann|newkey=accept");
  shown.clear();
  // Host and port share one field, so typing a bare host name also removes ":513".
  r = Edit("devrsh.so", 8, "[8]:513", {{0, "host.example"}}, &shown);
  EXPECT_EQ(r, "[8]host.example");
}

TEST_F(Pages, DeviceMenuItems) {
  HWND owner = os_CreateWindow(nullptr, 77, nullptr, OS_WS_FRAME);
  ASSERT_TRUE(owner);
  struct ROW { const char* module; int id; const char* first; int count; };
  // Each row gives the text of the module's first menu item and how many items it adds; a null
  // text goes with a module that adds none.
  const ROW rows[] = {{"devnvt.so", 3, "Send &Interrupt Process", 2}, {"devsec.so", 9, "Show the Host &Key", 1},
                      {"devserl.so", 1, "&Drop DTR (hang up)", 3}, {"devrsh.so", 8, nullptr, 0}};
  for (const ROW& r : rows) {
    HMENU menu = os_LoadMenu(owner, 12100, false);
    ASSERT_TRUE(menu);
    // The loaded menu has items of its own, so only the growth is compared.
    int before = os_MenuItemCount(menu);
    DEVHOST h(r.module, r.id);
    h.dev->dev_FillMenu(menu, 0);
    EXPECT_EQ(os_MenuItemCount(menu), before + r.count) << r.module;
    if (r.first) {
      EXPECT_STREQ(os_MenuQueryItemText(menu, DEV_MENUCMD_FIRST).c_str(), r.first);
      EXPECT_EQ(os_MenuPosInMenu(menu, DEV_MENUCMD_FIRST), 1);
    }
    h.dev->dev_MenuCommand(DEV_MENUCMD_FIRST); // closed device: harmless
    os_DestroyMenu(menu);
  }
  os_DestroyWindow(owner);
}
