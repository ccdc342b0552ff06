// Settings pages of the transfer protocols and Kermit's menu items, built by the real platform
// (offscreen): the module's template makes the page, the controls show the options, OK writes
// the edited controls back, and a bad number leaves the options as they were. Each page is
// saved as PNG (xfr_page_<name>.png beside the test binary) for a look by eye.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os_gui.h"
#include "platform/os_template.h"
#include "platform/vplat.h"
#include "tev/sshost.h"
#include "tev/subsys_xfr.h"
#include "xpage.h"

bool os_WindowSnapshot(HWND h, const char* pngPath);

namespace {
typedef const char* (*TEMPLATEFN)(int);
typedef int (*INTROFN)(int, char*, int*);
typedef SUBSYS_XFR* (*INITFN)(SSHOST**, int);

void Platform() {
  static bool done = false;
  if (done) return;
  static char arg0[] = "test_xfr_pages";
  static char* argv[] = {arg0, nullptr};
  ASSERT_EQ(os_Initialize(nullptr, 1, argv), 0);
  os_SetUnattended(true); // a refused page is logged, no modal box
  done = true;
}

struct Module {
  void* h = nullptr;
  SSHOST host{};
  SSHOST* hp = &host;
  explicit Module(const char* so) { h = dlopen((std::string(TEV_HOME) + "/" + so).c_str(), RTLD_NOW); }
  SUBSYS_XFR* Init(int index) { return h ? ((INITFN)dlsym(h, "xfr_Initialize"))(&hp, index) : nullptr; }
  const char* Template(int index) { return h ? ((TEMPLATEFN)dlsym(h, "xfr_DialogTemplate"))(index) : nullptr; }
};

struct Row {
  const char* so;
  int index;
  const char* name;
  const char* options;
  std::vector<std::string> shown;                // the controls as the page opens ("1"/"0" for boxes)
  std::vector<std::pair<int, std::string>> edits; // control index, new value
  const char* stored;                            // the options after OK
};

// Opens the page on options, records what it shows, applies the edits, presses OK.
std::string Edit(const Row& r, std::vector<std::string>* shown, const char* png) {
  Module m(r.so);
  SUBSYS_XFR* x = m.Init(r.index);
  EXPECT_TRUE(x) << r.so;
  if (!x) return "";
  const char* text = m.Template(r.index);
  EXPECT_TRUE(text);
  OS_DLGTEMPLATE t;
  std::vector<std::string> errors;
  EXPECT_TRUE(os_ParseDlgTemplate(text, &t, errors));
  EXPECT_TRUE(errors.empty()) << errors[0];
  char buf[128];
  snprintf(buf, sizeof buf, "%s", r.options);
  SS_DLGPROC proc = x->dev_SettingsDlg(buf);
  EXPECT_TRUE(proc);
  HWND page = os_LoadDlgTemplate(nullptr, text, (OS_WINPROC)proc, (SUBSYS*)x, false);
  EXPECT_TRUE(page);
  if (!page) return "";
  for (const OS_DLGITEM& it : t.items) {
    if (it.kind == "check") shown->push_back(os_QueryDlgItemCheck(page, it.id) ? "1" : "0");
    else if (it.kind == "entry") shown->push_back(os_QueryDlgItemText(page, it.id).c_str());
  }
  for (auto& e : r.edits) {
    ULONG id = XP_PAGE_CONTROL + ULONG(e.first);
    bool box = false;
    for (const OS_DLGITEM& it : t.items) box |= it.id == id && it.kind == "check";
    if (box) os_SetDlgItemCheck(page, id, e.second == "1");
    else os_SetDlgItemText(page, id, e.second.c_str());
  }
  if (png) {
    os_ShowWindow(page, true);
    EXPECT_TRUE(os_WindowSnapshot(page, png));
  }
  os_SendMsg(page, WM_COMMAND, 1, 0);
  os_DestroyWindow(page);
  delete x;
  return buf;
}

TEST(XfrPages, EachProtocolShowsAndStoresItsOptions) {
  Platform();
  const Row rows[] = {
      {"xfrmdm.so", 0, "xmodem", "[0]1K", {"1", "0"}, {{0, "0"}, {1, "1"}}, "[0]SUM"},
      {"xfrmdm.so", 1, "ymodem", "[1]", {"0"}, {{0, "1"}}, "[1]G"},
      {"xfrmdm.so", 2, "zmodem", "[2]B=1024 ESC", {"1024", "", "", "0", "1", "0"},
       {{0, "8192"}, {1, "65536"}, {4, "0"}, {5, "1"}}, "[2]B=8192 W=65536 R"},
      {"xfrpkt.so", 0, "kermit", "[4]L=4096 W=16", {"4096", "16", "", "", "0", "0", "0", "0"},
       {{0, "9024"}, {1, "30"}, {5, "1"}, {7, "1"}}, "[4]L=9024 W=30 MIN STREAM"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> shown;
    std::string png = std::string(TEV_HOME) + "/xfr_page_" + r.name + ".png";
    EXPECT_EQ(Edit(r, &shown, png.c_str()), r.stored) << r.name;
    EXPECT_EQ(shown, r.shown) << r.name;
  }
}

TEST(XfrPages, BadNumbersAndUnknownWordsLeaveOrKeepTheOptions) {
  Platform();
  std::vector<std::string> shown;
  // Out of range and not a number: the options stay as they were.
  EXPECT_EQ(Edit({"xfrmdm.so", 2, "z", "[2]B=1024", {}, {{0, "16"}}, ""}, &shown, nullptr), "[2]B=1024");
  EXPECT_EQ(Edit({"xfrpkt.so", 0, "k", "[4]W=16", {}, {{1, "many"}}, ""}, &shown, nullptr), "[4]W=16");
  // A word the page does not show is kept; an emptied number is left out.
  EXPECT_EQ(Edit({"xfrpkt.so", 0, "k", "[4]L=4096 W=16 X=1", {}, {{0, ""}}, ""}, &shown, nullptr), "[4]W=16 X=1");
  // Longer than an options string holds: refused.
  std::string err, out;
  std::vector<XPFIELD> f = {{"a", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false, 0, 9}};
  EXPECT_FALSE(xpage_Compose(4, "", f, {"1"}, out, err));
  EXPECT_NE(err.find("longer"), std::string::npos);
}

TEST(XfrPages, KermitMenuItemsAskTheManagerForATransfer) {
  Platform();
  HWND owner = os_CreateWindow(nullptr, 77, nullptr, OS_WS_FRAME);
  ASSERT_TRUE(owner);
  HMENU menu = os_LoadMenu(owner, 12100, false);
  ASSERT_TRUE(menu);
  int before = os_MenuItemCount(menu);
  Module m("xfrpkt.so");
  static std::string answer;
  m.host.EntryDlg = [](const char*, char* b, int size, int) -> char* {
    if (answer.empty()) return nullptr;
    snprintf(b, size_t(size), "%s", answer.c_str());
    return b;
  };
  SUBSYS_XFR* k = m.Init(0);
  ASSERT_TRUE(k);
  k->xfr_FillMenu(menu, 0);
  EXPECT_EQ(os_MenuItemCount(menu), before + 4);
  EXPECT_STREQ(os_MenuQueryItemText(menu, XFR_MENUCMD_FIRST).c_str(), "Kermit &Get from Server...");
  EXPECT_NE(k->xfr_MenuCommand(0, 0), 0);
  answer = "";
  EXPECT_EQ(k->xfr_MenuCommand(XFR_MENUCMD_FIRST, 0), 0); // no name: nothing to run
  answer = "*.txt";
  EXPECT_EQ(k->xfr_MenuCommand(XFR_MENUCMD_FIRST, 0), XFR_RUN_DOWNLOAD);
  EXPECT_EQ(k->xfr_MenuCommand(XFR_MENUCMD_FIRST + 1, 0), XFR_RUN_UPLOAD);
  EXPECT_EQ(k->xfr_MenuCommand(XFR_MENUCMD_FIRST + 2, 0), XFR_RUN_DOWNLOAD);
  EXPECT_EQ(k->xfr_MenuCommand(XFR_MENUCMD_FIRST + 7, 0), 0);
  delete k;
  os_DestroyMenu(menu);
  os_DestroyWindow(owner);
}
} // namespace
