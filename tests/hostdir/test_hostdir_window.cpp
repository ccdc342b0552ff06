// The host directory window, driven as a user would: open it, add a Telnet, an SSH and a
// modem entry through the entry editor, edit, clone and delete, sort and find, connect by a
// double click, and see the entry's name in the title. Pictures of the window and the editor are saved for a look.
#include "core/title.h"
#include "hostdir/ph.h"
#include "tev/cmdids.h"
#include "tev/progopts.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {
using tevtest::OnMain;
using tevtest::PeerFile;
using tevtest::ReadFile;
using tevtest::RunSession;
using tevtest::WaitFor;

HWND ActiveDialog() {
  HWND d = nullptr;
  OnMain([&] { d = os_QueryActiveDialog(); });
  return d;
}

int ListIndex(HWND d, ULONG id, const std::string& text) {
  int found = -1;
  OnMain([&] {
    for (int i = 0; i < os_DlgListCount(d, id); i++)
      if (text == os_DlgListText(d, id, i).c_str()) found = i;
  });
  return found;
}

struct NEWENTRY {
  const char* name;
  const char* device;
  const char* connection;
  std::string port;
  const char* memo;
};

// New in the window, the editor filled in, OK.
void AddEntry(HWND window, const NEWENTRY& n, const char* picture) {
  os_PostMsg(window, WM_COMMAND, 104, 1); // "New": the editor runs modal from the window's handler
  HWND ed = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (ed = ActiveDialog()) != nullptr; }, 10000));
  int dev = ListIndex(ed, 107, n.device);
  ASSERT_GE(dev, 0) << n.device;
  OnMain([&] {
    os_SetDlgItemText(ed, 101, n.name);
    os_SetDlgItemText(ed, 103, n.connection);
    os_SetDlgItemText(ed, 105, n.port.c_str());
    os_DlgListSelect(ed, 107, dev);
    os_SetDlgItemText(ed, 116, n.memo);
    if (picture) os_WindowSnapshot(ed, picture);
  });
  os_PostMsg(ed, WM_COMMAND, 1, 1);
  ASSERT_TRUE(WaitFor([&] { return ActiveDialog() == nullptr; }, 10000));
}

TEST(HostDirWindow, AddEditCloneDeleteSortFindAndConnectByDoubleClick) {
  std::string port = PeerFile("telnetd.port");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  tevtest::SESSIONDIRS dirs;
  std::string out = std::string(HOSTDIR_OUT);
  RunSession({"/U", "/Q", "/DEV:Local Shell"}, [&] {
    OnMain([] { term_ProcessEvent(CMD_HOSTDIRECTORY, 0, nullptr); });
    HWND w = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      OnMain([&] { w = ph_HostDirectoryWindow(); });
      return w != nullptr;
    }));
    AddEntry(w, {"Telnet Box", "Telnet", "127.0.0.1", port, "the test peer"}, (out + "/hostdir_editor.png").c_str());
    AddEntry(w, {"~Secure Box", "Secure Shell", "127.0.0.1", "22", ""}, nullptr);
    AddEntry(w, {"Modem BBS", "Serial/Modem", "5551000", "", "dial-up"}, nullptr);
    int rows = 0;
    std::string first, connectTo;
    OnMain([&] {
      rows = os_DlgListCount(w, 102);
      first = os_DlgListText(w, 102, 0).c_str();
    });
    EXPECT_EQ(rows, 3);
    EXPECT_NE(first.find("Modem BBS"), std::string::npos) << "sorted by plain name: " << first;
    // By number, descending: "5551000" comes before the "127.0.0.1" hosts; ascending after.
    OnMain([&] {
      os_DlgListSelect(w, 123, 1);
      os_DlgClickItem(w, 124);
      first = os_DlgListText(w, 102, 0).c_str();
    });
    EXPECT_NE(first.find("Modem BBS"), std::string::npos) << first;
    OnMain([&] {
      os_DlgClickItem(w, 124); // ascending by number
      first = os_DlgListText(w, 102, 0).c_str();
    });
    EXPECT_EQ(first.find("Modem BBS"), std::string::npos) << first;
    // Edit the modem entry's memo; Clone it and delete the clone.
    std::string row;
    auto rowOf = [&](const char* name) {
      int at = -1;
      OnMain([&] {
        for (int i = 0; i < os_DlgListCount(w, 102); i++)
          if (std::string(os_DlgListText(w, 102, i).c_str()).find(name) != std::string::npos) at = i;
      });
      return at;
    };
    int modem = rowOf("Modem BBS");
    ASSERT_GE(modem, 0);
    OnMain([&] { os_DlgListSelect(w, 102, modem); });
    os_PostMsg(w, WM_COMMAND, 105, 1);
    HWND ed = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (ed = ActiveDialog()) != nullptr; }, 10000));
    std::string number;
    std::string pos;
    OnMain([&] {
      number = os_QueryDlgItemText(ed, 103).c_str();
      os_SetDlgItemText(ed, 116, "night line");
      os_SetDlgItemText(ed, 149, "/tmp/dl");
      os_DlgListSelect(ed, 141, 2); // IBM/DOS/OEM
      os_DlgClickItem(ed, 154);     // Current: the main window's rectangle
      pos = os_QueryDlgItemText(ed, 153).c_str();
    });
    EXPECT_EQ(number, "5551000");
    int x, y, cx, cy;
    EXPECT_EQ(sscanf(pos.c_str(), "%d,%d,%d,%d", &x, &y, &cx, &cy), 4) << pos;
    os_PostMsg(ed, WM_COMMAND, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return ActiveDialog() == nullptr; }, 10000));
    OnMain([&] { row = os_DlgListText(w, 102, os_DlgListSelected(w, 102)).c_str(); });
    EXPECT_NE(row.find("night line"), std::string::npos) << row;
    os_PostMsg(w, WM_COMMAND, 107, 1); // Clone: the editor opens on the copy
    ASSERT_TRUE(WaitFor([&] { return (ed = ActiveDialog()) != nullptr; }, 10000));
    OnMain([&] { os_SetDlgItemText(ed, 101, "Modem Copy"); });
    os_PostMsg(ed, WM_COMMAND, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return ActiveDialog() == nullptr; }, 10000));
    OnMain([&] { rows = os_DlgListCount(w, 102); });
    EXPECT_EQ(rows, 4);
    int copy = rowOf("Modem Copy");
    ASSERT_GE(copy, 0);
    OnMain([&] {
      os_DlgListSelect(w, 102, copy);
      os_DlgClickItem(w, 106); // Delete (unattended: the question counts as yes)
      rows = os_DlgListCount(w, 102);
    });
    EXPECT_EQ(rows, 3);
    EXPECT_LT(rowOf("Modem Copy"), 0);
    // Finding by the first letters of a plain name selects it.
    int selected = -1;
    OnMain([&] {
      os_SetDlgItemText(w, 121, "tel");
      os_PostMsg(w, WM_CONTROL, (MPARAM)(121 | OS_CN_ENTER << 16), 0);
    });
    ASSERT_TRUE(WaitFor([&] {
      OnMain([&] {
        selected = os_DlgListSelected(w, 102);
        row = selected >= 0 ? os_DlgListText(w, 102, selected).c_str() : "";
      });
      return row.find("Telnet Box") != std::string::npos;
    })) << row;
    OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(w, (out + "/hostdir_window.png").c_str())); });
    OnMain([&] { EXPECT_TRUE(os_DlgListDoubleClick(w, 102, selected)); });
    ASSERT_TRUE(WaitFor([&] {
      std::string host;
      OnMain([&] { host = msc_QueryHostText().c_str(); });
      return host == "Telnet Box";
    }, 20000));
    // The title follows once the carrier is seen.
    std::string title;
    EXPECT_TRUE(WaitFor([&] {
      OnMain([&] { title = os_QueryWindowText(Main.hwndMainWin).c_str(); });
      return title.find("Telnet Box") != std::string::npos;
    }, 10000)) << title;
    OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(Main.hwndMainWin, (out + "/hostdir_connected.png").c_str())); });
    OnMain([&] { EXPECT_EQ(ph_HostDirectoryWindow(), nullptr); });
  }, &dirs);
  // The window's Connect saved the three entries.
  std::string saved = ReadFile(dirs.work + "/Options/TEVHOSTS.INI");
  EXPECT_NE(saved.find("name=\"~Secure Box\"\nnumber=\"127.0.0.1:22\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("number=\"5551000\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("memo=\"night line\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("dlpath=\"/tmp/dl\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("charset=437\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Modem Copy"), std::string::npos) << saved;
  EXPECT_NE(saved.find("deviceid=1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("deviceid=9\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("number=\"127.0.0.1:" + port + "\""), std::string::npos) << saved;
}

// Quick connection: a Telnet host and port typed in, OK; the call goes out through the scratch
// entry and the recent connections remember it.
TEST(HostDirWindow, QuickConnectionCallsAndIsRemembered) {
  std::string port = PeerFile("telnetd.port");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  tevtest::SESSIONDIRS dirs;
  std::string out = std::string(HOSTDIR_OUT);
  RunSession({"/U", "/Q", "/DEV:Local Shell"}, [&] {
    term_PostEvent(CMD_QUICKCONNECT, 0, nullptr);
    HWND d = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (d = ActiveDialog()) != nullptr; }, 10000));
    int dev = ListIndex(d, 103, "Telnet");
    ASSERT_GE(dev, 0);
    OnMain([&] {
      os_DlgListSelect(d, 103, dev);
      os_SetDlgItemText(d, 101, "127.0.0.1");
      os_SetDlgItemText(d, 105, port.c_str());
      os_WindowSnapshot(d, (out + "/hostdir_quick.png").c_str());
    });
    os_PostMsg(d, WM_COMMAND, 1, 1);
    ASSERT_TRUE(WaitFor([&] {
      std::string host;
      OnMain([&] { host = msc_QueryHostText().c_str(); });
      return host == "127.0.0.1:" + port;
    }, 20000));
  }, &dirs);
  std::string ini = ReadFile(dirs.config + "/tev/tev.ini");
  EXPECT_NE(ini.find("RecentConnections00=3|127.0.0.1|" + port + "|"), std::string::npos) << ini;
}

// With MultiSel on, several entries are selected at once: Edit changes them together, Delete
// removes them all, Save keeps what is left.
TEST(HostDirWindow, SeveralSelectedEntriesAreChangedAndDeletedTogether) {
  tevtest::SESSIONDIRS dirs;
  auto setup = [](const tevtest::SESSIONDIRS& d) {
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream f(d.work + "/Options/TEVHOSTS.INI");
    f << "TEV 4.15 // PHONEBOOK\n\n";
    for (const char* n : {"One", "T&wo", "Three"})
      f << "\n[ENTRY]\nname=\"" << n << "\"\nnumber=\"h\"\nqaccess=yes\n[ENDENTRY]\n";
  };
  RunSession({"/U", "/Q", "/DEV:Local Shell"}, [&] {
    // The File menu has an item for each entry with quick access, before "New Window".
    OnMain([] {
      HMENU m = term_MenuBar();
      EXPECT_STREQ(os_MenuQueryItemText(m, CMD_HOSTDIRMENU_FIRST).c_str(), "Call One");
      EXPECT_STREQ(os_MenuQueryItemText(m, CMD_HOSTDIRMENU_FIRST + 1).c_str(), "Call T&wo"); // slot (file) order
      HMENU file = os_MenuSubMenu(m, 0);
      EXPECT_LT(os_MenuPosInMenu(file, CMD_HOSTDIRMENU_FIRST + 2), os_MenuPosInMenu(file, CMD_NEWWINDOW));
      EXPECT_GT(os_MenuPosInMenu(file, EV_HOSTDIRITEM), 0);
    });
    OnMain([] {
      ProgOpts.MultiSel = 1;
      term_ProcessEvent(CMD_HOSTDIRECTORY, 0, nullptr);
    });
    HWND w = nullptr;
    OnMain([&] { w = ph_HostDirectoryWindow(); });
    ASSERT_NE(w, nullptr);
    // Sorted: One, Three, Two. One and Two get a download path together.
    OnMain([&] {
      EXPECT_EQ(os_DlgListCount(w, 102), 3);
      os_DlgListSelect(w, 102, 0);
      os_DlgListSelectAlso(w, 102, 2);
      EXPECT_EQ(os_DlgListSelectedRows(w, 102).size(), 2u);
    });
    os_PostMsg(w, WM_COMMAND, 105, 1);
    HWND d = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (d = ActiveDialog()) != nullptr; }, 10000));
    OnMain([&] {
      os_SetDlgItemCheck(d, 111, 1);
      os_SetDlgItemText(d, 112, "/dl");
    });
    os_PostMsg(d, WM_COMMAND, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return ActiveDialog() == nullptr; }, 10000));
    int rows = 0;
    std::string left;
    OnMain([&] {
      os_DlgListSelect(w, 102, 0);     // One
      os_DlgListSelectAlso(w, 102, 1); // Three
      os_DlgClickItem(w, 106);
      rows = os_DlgListCount(w, 102);
      left = rows ? os_DlgListText(w, 102, 0).c_str() : "";
    });
    EXPECT_EQ(rows, 1);
    EXPECT_NE(left.find("Two"), std::string::npos) << left;
    OnMain([&] { os_DlgClickItem(w, 109); }); // Save: the menu is built again
    OnMain([] {
      HMENU m = term_MenuBar();
      EXPECT_STREQ(os_MenuQueryItemText(m, CMD_HOSTDIRMENU_FIRST).c_str(), "Call T&wo");
      EXPECT_FALSE(os_MenuHasItem(m, CMD_HOSTDIRMENU_FIRST + 1));
    });
  }, &dirs, setup);
  std::string saved = ReadFile(dirs.work + "/Options/TEVHOSTS.INI");
  EXPECT_EQ(saved.find("\"One\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\"Three\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("name=\"T&wo\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("dlpath=\"/dl\""), std::string::npos) << saved;
}

} // namespace
