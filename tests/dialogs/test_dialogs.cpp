// The settings dialogs in the real program. A driver thread opens the session profile and
// program settings notebooks through their events, changes one control of each kind through
// the controls' ids, presses OK, Cancel or Save and checks the record, the files written and
// what the running window shows. Each page is saved as a picture to look at.
#include "core/tevmain.h"
#include "dialogs/dlg.h"
#include "display/emu.h"
#include "display/vio.h"
#include "platform/os_gui.h"
#include "platform/os_gui_p.h"
#include "platform/os_picture.h"
#include "session.h"
#include "settings/opts.h"
#include "settings/progopts.h"
#include "tev/cmdids.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tevtest;

namespace {

const std::string kOut = DIALOGS_OUT;

// The innermost modal dialog after posting event (the notebook, or a box it shows).
HWND Open(ULONG event) {
  HWND before = os_QueryActiveDialog();
  term_PostEvent(event, 0, nullptr);
  HWND d = nullptr;
  WaitFor([&] {
    d = os_QueryActiveDialog();
    return d && d != before;
  });
  return d;
}

void WaitClosed(HWND d) {
  EXPECT_TRUE(WaitFor([&] { return os_QueryActiveDialog() != d; })) << "the dialog stayed open";
}

// A profile of our own, so that Save has a name to write to.
void WriteProfile(const SESSIONDIRS& d) {
  mkdir((d.work + "/Options").c_str(), 0700);
  std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\n\n[OPTS_DEVICE]\nActiveDevice=11\nTimeoutTime=99999\n";
}

// A session on our profile; its directories go when it ends.
void RunDialogs(const std::function<void()>& driver, SESSIONDIRS* dirs = nullptr) {
  SESSIONDIRS d;
  RunSession({"/U", "/Q"}, driver, dirs ? dirs : &d, WriteProfile);
  if (chdir("/") == 0) std::filesystem::remove_all((dirs ? dirs : &d)->work);
}

bool HasLine(const std::string& file, const std::string& line) {
  return ("\n" + file).find("\n" + line + "\n") != std::string::npos;
}

// The control ids that show a value row of the session table (the rows the table binds to no
// control are shown by the pages' own controls).
std::vector<ULONG> ControlsOf(const OPTENTRY& r) {
  static const std::map<std::string, ULONG> own = {
      {"ActiveDevice", 20701},     {"DeviceOpts", 20600},          {"ActiveTransfer", 20703},
      {"TransferOpts", 20600},     {"ExistActionOldDate", 20711},  {"ExistActionSameDate", 20712},
      {"ExistActionNewerDate", 20713}, {"ExistActionNoDate", 20714}, {"AsciiCRLF", 20715},
      {"ActiveEmulation", 20702},  {"EmulationOpts", 20600},       {"UserDesc", 721},
      {"UserValue", 722},          {"AutoMacShort", 701},          {"AutoMacLong", 702},
      {"AutoReplyIn", 711},        {"AutoReplyOut", 712},          {"WinFont", 20704},
      {"ColorBack", 20820},        {"ColorFore", 20800},           {"JumpScroll", 20290},
      {"ColorItalic", 20718},      {"ColorBlink", 20717},          {"ColorBold", 20716}};
  if (r.dlgid == 0) {
    auto it = own.find(r.name);
    return it == own.end() ? std::vector<ULONG>{} : std::vector<ULONG>{it->second};
  }
  ULONG id = (ULONG)r.dlgid;
  if (r.type == OPT_NUMBER && id >= 20200 && id < 20400) return {id - id % 10};
  if (r.type == OPT_ARRAY) {
    std::vector<ULONG> v;
    for (int j = 0; j < r.Max; j++) v.push_back(id + (ULONG)j);
    return v;
  }
  return {id};
}

TEST(SettingsDialogs, EveryValueRowHasItsControlAndCancelChangesNothing) {
  RunDialogs([] {
    OPTS before;
    OnMain([&] { memcpy(&before, &Opts, sizeof before); });
    HWND d = Open(CMD_EDITPROFILE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(os_DlgTabSelected(d, DLG_TABS), 0);
    int values = 0;
    for (int i = 0; i < OPTLIST_ROWS; i++) {
      const OPTENTRY& r = optlist[i];
      if (!r.var) continue;
      values++;
      std::vector<ULONG> ids = ControlsOf(r);
      EXPECT_FALSE(ids.empty()) << r.name << " has no control";
      for (ULONG id : ids) EXPECT_NE(os_SubWin(d, id), nullptr) << r.name << " control " << id;
    }
    EXPECT_GE(values, 85);
    // Every page as the user sees it.
    for (int p = 0; p < dlg_ProfilePageCount; p++) {
      os_DlgTabSelect(d, DLG_TABS, p);
      std::string png = kOut + "/profile_" + std::to_string(dlg_ProfilePages[p]) + ".png";
      OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(d, png.c_str())); });
    }
    // Changes on several pages, then Cancel.
    os_SetDlgItemCheck(d, 20411, 1);
    os_SetDlgItemText(d, 21030, "ATZ^M");
    os_DlgListSelect(d, 20702, 0);
    ULONG table[16];
    OnMain([&] { memcpy(table, SysColors, sizeof table); });
    os_SetDlgItemInt(d, 20913, 1);
    // A code page typed on the Window page: the font page follows when it is shown.
    os_SetDlgItemInt(d, 20906, 850);
    os_DlgTabSelect(d, DLG_TABS, 7);
    EXPECT_EQ(os_DlgListSelected(d, 20705), 0) << "ANSI/Windows";
    os_DlgClickItem(d, OS_DID_CANCEL);
    WaitClosed(d);
    OnMain([&] {
      EXPECT_EQ(memcmp(&before, &Opts, sizeof before), 0) << "Cancel changed the record";
      EXPECT_EQ(memcmp(table, SysColors, sizeof table), 0) << "Cancel changed the colour table";
    });
  });
}

// One change of each control kind, Save, and what the record and the file say.
struct CHANGE {
  const char* what;
  std::function<void(HWND)> act;
  std::function<bool()> inRecord;
  const char* line; // the line the saved profile holds
};

TEST(SettingsDialogs, EachControlKindReachesTheRecordAndTheSavedProfile) {
  SESSIONDIRS dirs;
  RunDialogs([&] {
    const CHANGE changes[] = {
        {"check box", [](HWND d) { os_DlgClickItem(d, 20411); }, [] { return Opts.Echo == 1; }, "Echo=yes"},
        {"number field", [](HWND d) { os_SetDlgItemInt(d, 20900, 100); }, [] { return Opts.WinWidth == 100; },
         "WinWidth=100"},
        {"radio button", [](HWND d) { os_DlgClickItem(d, 20321); }, [] { return Opts.TimeoutControl == 1; },
         "TimeoutControl=1"},
        {"entry field", [](HWND d) { os_SetDlgItemText(d, 21030, "ATZ^M"); },
         [] { return !strcmp(Opts.MdmIni, "ATZ^M"); }, "MdmIni=\"ATZ^M\""},
        {"array element", [](HWND d) { os_SetDlgItemText(d, 21065, "hello^M"); },
         [] { return !strcmp(Opts.FKey[5], "hello^M"); }, "FKey#05=\"hello^M\""},
        {"list", [](HWND d) { os_DlgListSelect(d, 20712, 3); }, [] { return Opts.ExistActionSameDate == 3; },
         "ExistActionSameDate=3"},
        {"colour well", [](HWND d) { os_DlgClickItem(d, 20822); }, [] { return Opts.ColorBack == 2; },
         "ColorBack=2"},
        {"pair list", [](HWND d) {
           os_DlgListSelect(d, 720, 2); // the user buttons: the third
           os_SetDlgItemText(d, 721, "Logs");
           os_SetDlgItemText(d, 722, "^RUN=logs.trx");
         }, [] { return !strcmp(Opts.UserDesc[2], "Logs") && !strcmp(Opts.UserValue[2], "^RUN=logs.trx"); },
         "UserDesc#02=\"Logs\""},
    };
    HWND d = Open(CMD_PAGETERMINAL);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(os_DlgTabSelected(d, DLG_TABS), 1); // the page of the event
    // Out of range in the file: the field shows the limit; the third state of a flag shows grey.
    EXPECT_EQ(os_QueryDlgItemText(d, 20907).Std(), "3600");
    EXPECT_EQ(os_QueryDlgItemCheck(d, 20405), 2);
    os_SetDlgItemInt(d, 20901, 500); // rows 10..80: the field takes the limit
    EXPECT_EQ(os_QueryDlgItemText(d, 20901).Std(), "80");
    for (const CHANGE& c : changes) c.act(d);
    // The device plug-in's own page: Telnet's host field.
    HWND devicePage = os_ParentWin(os_SubWin(d, 20701));
    int telnet = -1;
    for (int i = 0; i < os_DlgListCount(d, 20701); i++)
      if (os_DlgListText(d, 20701, i).Std() == "Telnet") telnet = i;
    ASSERT_GE(telnet, 0);
    os_DlgListSelect(d, 20701, telnet);
    HWND hostField = os_SubWin(devicePage, 200);
    ASSERT_NE(hostField, nullptr);
    os_SetDlgItemText(os_ParentWin(hostField), 200, "127.0.0.1:1");
    os_DlgTabSelect(d, DLG_TABS, 0);
    OnMain([&] { os_WindowSnapshot(d, (kOut + "/device_telnet.png").c_str()); });
    // The tallest protocol page, Kermit's, shown whole in its frame (for the picture only).
    int protocol = os_DlgListSelected(d, 20703);
    for (int i = 0; i < os_DlgListCount(d, 20703); i++)
      if (os_DlgListText(d, 20703, i).Std() == "Kermit") os_DlgListSelect(d, 20703, i);
    os_DlgTabSelect(d, DLG_TABS, 3);
    OnMain([&] { os_WindowSnapshot(d, (kOut + "/transfer_kermit.png").c_str()); });
    os_DlgListSelect(d, 20703, protocol);
    os_DlgTabSelect(d, DLG_TABS, 0);
    os_DlgClickItem(d, DLG_SAVE);
    WaitClosed(d);
    std::string file = ReadFile(dirs.work + "/Options/Standard.tev");
    OnMain([&] {
      for (const CHANGE& c : changes) EXPECT_TRUE(c.inRecord()) << c.what;
      EXPECT_EQ(Opts.WinHeight, 80);
      EXPECT_EQ(Opts.CaptStatus, 2); // left alone: stays "maybe"
      EXPECT_EQ(Opts.TimeoutTime, 3600);
    });
    for (const CHANGE& c : changes) EXPECT_TRUE(HasLine(file, c.line)) << c.what << ": " << c.line;
    EXPECT_TRUE(HasLine(file, "UserValue#02=\"^RUN=logs.trx\""));
    EXPECT_TRUE(HasLine(file, "CaptStatus=maybe"));
    EXPECT_NE(file.find("DeviceOpts#03=\"[3]127.0.0.1:1"), std::string::npos);
  }, &dirs);
}

// OK acts on the running window: the background repaints, a new font gives a new cell size,
// another emulation replaces the plug-in.
TEST(SettingsDialogs, OkRepaintsWithNewColoursFontAndEmulation) {
  SESSIONDIRS dirs;
  RunDialogs([&] {
    LONG cw0 = 0, ch0 = 0;
    OnMain([&] { em_QueryCellSize(&cw0, &ch0); });
    HWND d = Open(CMD_PAGECOLOURS);
    ASSERT_NE(d, nullptr);
    os_DlgClickItem(d, 20824); // background: blue
    os_DlgClickItem(d, 20815); // text: white
    HWND preview = os_SubWin(d, 20850);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(os_SurfacePixel(preview, 2, 2), SysColors[4]) << "the preview follows the wells";
    // The values of the chosen text colour: the wells follow, the table changes only on OK.
    EXPECT_EQ(os_QueryDlgItemText(d, 20913).Std(), "255");
    os_SetDlgItemInt(d, 20913, 10);
    os_SetDlgItemInt(d, 20914, 20);
    os_SetDlgItemInt(d, 20915, 30);
    EXPECT_EQ(os_QueryDlgItemColor(d, 20815), 0x0A141Eu);
    EXPECT_EQ(os_QueryDlgItemColor(d, 20835), 0x0A141Eu);
    OnMain([] { EXPECT_EQ(SysColors[15], 0xFFFFFFu); });
    // Fonts: the first listed font of another cell height.
    int rows = os_DlgListCount(d, 20704), pick = -1;
    for (int i = 0; i < rows && pick < 0; i++) {
      std::string t = os_DlgListText(d, 20704, i).Std();
      int w = 0, h = 0;
      if (sscanf(t.c_str() + t.rfind("  ") + 2, "%d x %d", &w, &h) == 2 && h != ch0 && h >= 10) pick = i;
    }
    ASSERT_GE(pick, 0) << "no second font size to choose";
    os_DlgListSelect(d, 20704, pick);
    os_DlgTabSelect(d, DLG_TABS, 7);
    OnMain([&] { os_WindowSnapshot(d, (kOut + "/fonts_chosen.png").c_str()); });
    int tty = -1;
    for (int i = 0; i < os_DlgListCount(d, 20702); i++)
      if (os_DlgListText(d, 20702, i).Std() == "TTY") tty = i;
    ASSERT_GE(tty, 0);
    os_DlgListSelect(d, 20702, tty);
    os_DlgClickItem(d, OS_DID_OK);
    WaitClosed(d);
    int emu = -2;
    EXPECT_TRUE(WaitFor([&] {
      OnMain([&] { emu = em_QueryId(); });
      return emu == 0;
    })) << "the emulation was not swapped: " << emu << " active " << Opts.ActiveEmulation;
    LONG cw1 = 0, ch1 = 0;
    OnMain([&] { em_QueryCellSize(&cw1, &ch1); });
    EXPECT_NE(ch1, ch0);
    OnMain([] {
      EXPECT_EQ(Opts.ColorBack, 4);
      EXPECT_EQ(Opts.ColorFore, 15);
      EXPECT_EQ(SysColors[15], 0x0A141Eu);
    });
    EXPECT_NE(ReadFile(dirs.work + "/Options/colortable.cfg").find("\n15=10,20,30\n"), std::string::npos);
    // The blank last cell is painted in the new background.
    EXPECT_TRUE(WaitFor([] {
      ULONG px = 0;
      OnMain([&] {
        LONG cw = 0, ch = 0, w = 0, h = 0;
        em_QueryCellSize(&cw, &ch);
        vio_QuerySize(&w, &h);
        px = os_SurfacePixel(Main.hwndTerm, (w - 1) * cw + 1, (h - 1) * ch + 1);
      });
      return px == SysColors[4];
    }));
    OnMain([] { os_WindowSnapshot(Main.hwndMainWin, (kOut + "/window_after_ok.png").c_str()); });
  }, &dirs);
}

TEST(SettingsDialogs, ProgramSettingsWriteTheFileAndKeepRestrictions) {
  SESSIONDIRS dirs;
  RunDialogs([&] {
    OnMain([] {
      snprintf(ProgOpts.DialMacros[9], sizeof ProgOpts.DialMacros[9], "macro nine");
      snprintf(ProgOpts.BookSections[0], sizeof ProgOpts.BookSections[0], "First section");
      ProgAdmin.DisableToolbarSettings = 1;
    });
    HWND d = Open(CMD_PROGRAMSETTINGS);
    ASSERT_NE(d, nullptr);
    for (int p = 0; p < dlg_ProgramPageCount; p++) {
      os_DlgTabSelect(d, DLG_TABS, p);
      std::string png = kOut + "/program_" + std::to_string(dlg_ProgramPages[p]) + ".png";
      OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(d, png.c_str())); });
    }
    LONG open = 0;
    OnMain([&] { open = prog_IpcMessage(PROG_IPC_DIALOGOPEN); });
    EXPECT_EQ(open, 1) << "other instances must learn that the dialog is open";
    // Both arrays keep their own fields.
    EXPECT_EQ(os_QueryDlgItemText(d, 21042).Std(), "macro nine");
    EXPECT_EQ(os_QueryDlgItemText(d, 21050).Std(), "First section");
    // Restrictions show, and cannot be changed.
    EXPECT_EQ(os_QueryDlgItemCheck(d, 20482), 1);
    EXPECT_FALSE(os_DlgClickItem(d, 20482));
    EXPECT_FALSE(os_IsDlgItemEnabled(d, 20480));
    os_SetDlgItemInt(d, 20908, 100);            // QuoteWidth
    os_DlgClickItem(d, 20424);                  // ClipQuick
    os_SetDlgItemText(d, 21047, "%TEVORHOST%"); // WindowTitle
    os_DlgClickItem(d, 20262);                  // XferAutoStart: always
    os_SetDlgItemText(d, 21033, "ATX3");        // dial prefix
    os_SetDlgItemText(d, 21032, "pass1");       // the options password
    ASSERT_GT(os_DlgListCount(d, 20704), 1);    // the scrollback viewer's font: the second listed
    os_DlgListSelect(d, 20704, 1);
    std::string row = os_DlgListText(d, 20704, 1).Std();
    std::string face = row.substr(0, row.find_last_not_of(' ', row.rfind("  ")) + 1);
    os_DlgClickItem(d, OS_DID_OK);
    WaitClosed(d);
    OnMain([&] {
      EXPECT_EQ(ProgOpts.QuoteWidth, 100);
      EXPECT_EQ(ProgOpts.ClipQuick, 1);
      EXPECT_EQ(ProgOpts.XferAutoStart, 2);
      EXPECT_STREQ(ProgOpts.WindowTitle, "%TEVORHOST%");
      EXPECT_STREQ(ProgOpts.DialMacros[9], "macro nine");
      EXPECT_STREQ(ProgOpts.BookSections[0], "First section");
      EXPECT_EQ(ProgAdmin.DisableToolbarSettings, 1);
      EXPECT_EQ(prog_IpcMessage(PROG_IPC_DIALOGOPEN), 0);
      EXPECT_TRUE(prog_CheckPassword("pass1"));
      EXPECT_EQ(std::string(ProgOpts.BrWinFont).rfind(face + "  ", 0), 0u) << ProgOpts.BrWinFont << " / " << face;
    });
    std::string file = ReadFile(prog_SettingsFile());
    for (const char* l : {"QuoteWidth=100", "ClipQuick=yes", "XferAutoStart=2", "WindowTitle=\"%TEVORHOST%\"",
                          "DialMacros#00=\"ATX3\"", "DialMacros#09=\"macro nine\"", "BookSections#00=\"First section\""})
      EXPECT_TRUE(HasLine(file, l)) << l;
    EXPECT_EQ(file.find("pass1"), std::string::npos) << "the password is kept only as its hash";
    // The field never shows it again.
    d = Open(CMD_PROGRAMSETTINGS);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(os_QueryDlgItemText(d, 21032).Std().find("pass1"), std::string::npos);
    EXPECT_TRUE(os_IsDlgItemSecret(d, 21032));
    os_DlgClickItem(d, OS_DID_CANCEL);
    WaitClosed(d);
    // Cancel leaves the settings as they were.
    PROGOPTS before;
    OnMain([&] { memcpy(&before, &ProgOpts, sizeof before); });
    d = Open(CMD_PROGRAMSETTINGS);
    ASSERT_NE(d, nullptr);
    os_SetDlgItemInt(d, 20908, 20);
    os_DlgClickItem(d, OS_DID_CANCEL);
    WaitClosed(d);
    OnMain([&] { EXPECT_EQ(memcmp(&before, &ProgOpts, sizeof before), 0); });
  }, &dirs);
}

// The printer is picked from the spooler's list or typed (a printer file); the host directory's
// sort column from its list. Printing then goes where the dialog said.
TEST(SettingsDialogs, PrinterAndSortColumnLists) {
  SESSIONDIRS dirs;
  RunDialogs([&] {
    std::string first = "FILE:" + dirs.work + "/first.txt", second = dirs.work + "/second.txt";
    OnMain([&] {
      snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "%s", first.c_str());
      ProgOpts.PhoneBookSortField = 2;
    });
    HWND d = Open(CMD_PROGRAMSETTINGS);
    ASSERT_NE(d, nullptr);
    os_DlgTabSelect(d, DLG_TABS, 1);
    // A value the spooler does not offer comes first, the spooler's default after it.
    ASSERT_GE(os_DlgListCount(d, 20710), 2);
    EXPECT_EQ(os_DlgListText(d, 20710, 0).Std(), first);
    EXPECT_EQ(os_DlgListText(d, 20710, 1).Std(), "Default Printer");
    EXPECT_EQ(os_DlgListSelected(d, 20710), 0);
    EXPECT_EQ(os_QueryDlgItemText(d, 21049).Std(), first);
    os_DlgListSelect(d, 20710, 1);
    EXPECT_EQ(os_QueryDlgItemText(d, 21049).Std(), "Default Printer|STD|*");
    os_SetDlgItemText(d, 21049, ("FILE:" + second).c_str());
    OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(d, (kOut + "/program_printer.png").c_str())); });
    os_DlgTabSelect(d, DLG_TABS, 6);
    std::vector<std::string> columns;
    for (int i = 0; i < os_DlgListCount(d, 20707); i++) columns.push_back(os_DlgListText(d, 20707, i).Std());
    EXPECT_EQ(columns, (std::vector<std::string>{"Name", "Number", "Last Call", "Number of Calls", "Total Online Time",
                                                 "Memo"}));
    EXPECT_EQ(os_DlgListSelected(d, 20707), 2);
    os_DlgListSelect(d, 20707, 4);
    OnMain([&] { EXPECT_TRUE(os_WindowSnapshot(d, (kOut + "/program_sortcolumn.png").c_str())); });
    os_DlgClickItem(d, OS_DID_OK);
    WaitClosed(d);
    OnMain([&] {
      EXPECT_EQ(std::string(ProgOpts.Printer), "FILE:" + second);
      EXPECT_EQ(ProgOpts.PhoneBookSortField, 4);
    });
    std::string file = ReadFile(prog_SettingsFile());
    EXPECT_TRUE(HasLine(file, "PhoneBookSortField=4")) << file;
    EXPECT_TRUE(HasLine(file, "Printer=\"FILE:" + second + "\"")) << file;
    // Print Screen writes into the printer file the dialog set.
    Type("echo printed-$((6*7))\r");
    WaitText("printed-42");
    term_PostEvent(CMD_PRINTSCREEN, 0, nullptr);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(second).find("printed-42") != std::string::npos; }));
    EXPECT_EQ(access((dirs.work + "/first.txt").c_str(), F_OK), -1);
  }, &dirs);
}

// The yes/no options of the plug-ins' own pages are check boxes: the Telnet device's and the
// VT220 emulation's; a key the string lacks shows grey and is left to the emulation.
TEST(SettingsDialogs, PluginPagesShowYesNoOptionsAsCheckBoxes) {
  SESSIONDIRS dirs;
  RunDialogs([&] {
    HWND d = Open(CMD_PAGEDEVICE);
    ASSERT_NE(d, nullptr);
    HWND devicePage = os_ParentWin(os_SubWin(d, 20701));
    for (int i = 0; i < os_DlgListCount(d, 20701); i++)
      if (os_DlgListText(d, 20701, i).Std() == "Telnet") os_DlgListSelect(d, 20701, i);
    HWND field = os_SubWin(devicePage, 200);
    ASSERT_NE(field, nullptr);
    HWND telnet = os_ParentWin(field);
    os_SetDlgItemText(telnet, 200, "127.0.0.1:2");
    // Fields: target, term, crlf, binary, ...
    EXPECT_EQ(os_QueryDlgItemCheck(telnet, 202), 0) << "crlf";
    EXPECT_EQ(os_QueryDlgItemCheck(telnet, 203), 1) << "binary";
    EXPECT_TRUE(os_DlgClickItem(telnet, 202));
    EXPECT_TRUE(os_DlgClickItem(telnet, 203));
    OnMain([&] { os_WindowSnapshot(d, (kOut + "/device_telnet_checks.png").c_str()); });
    // The emulation page: VT220, with a string that names only some of its keys.
    int vt220 = -1;
    for (int i = 0; i < os_DlgListCount(d, 20702); i++)
      if (os_DlgListText(d, 20702, i).Std() == "VT220") vt220 = i;
    ASSERT_GE(vt220, 0);
    os_DlgClickItem(d, OS_DID_CANCEL);
    WaitClosed(d);
    d = Open(CMD_PAGEEMULATION);
    ASSERT_NE(d, nullptr);
    os_DlgListSelect(d, 20702, vt220);
    HWND emuPage = os_ParentWin(os_SubWin(d, 20702));
    HWND first = os_SubWin(emuPage, 200);
    ASSERT_NE(first, nullptr);
    HWND vt = os_ParentWin(first);
    // The plug-in's standard options name every key: utf8 and the others show as set there.
    EXPECT_NE(os_QueryDlgItemCheck(vt, 200), 2);
    EXPECT_EQ(os_QueryDlgItemCheck(vt, 201), 0) << "c1";
    EXPECT_TRUE(os_DlgClickItem(vt, 201));
    os_SetDlgItemText(vt, 204, "tev-ab");
    OnMain([&] { os_WindowSnapshot(d, (kOut + "/emulation_vt220_checks.png").c_str()); });
    os_DlgClickItem(d, OS_DID_OK);
    WaitClosed(d);
    std::string emuOpts, telnetOpts;
    OnMain([&] {
      emuOpts = Opts.EmulationOpts[Opts.ActiveEmulation];
      telnetOpts = Opts.DeviceOpts[3];
    });
    EXPECT_NE(emuOpts.find("c1=1"), std::string::npos) << emuOpts;
    EXPECT_NE(emuOpts.find("ab=tev-ab"), std::string::npos) << emuOpts;
    EXPECT_EQ(telnetOpts.find("127.0.0.1:2"), std::string::npos) << "Cancel left the device string: " << telnetOpts;
    // A string without some keys: they show grey and stay out when left alone.
    OnMain([&] {
      snprintf(Opts.EmulationOpts[Opts.ActiveEmulation], sizeof Opts.EmulationOpts[0], "[%d]utf8=1;ab=x",
               (int)Opts.ActiveEmulation);
    });
    d = Open(CMD_PAGEEMULATION);
    ASSERT_NE(d, nullptr);
    emuPage = os_ParentWin(os_SubWin(d, 20702));
    vt = os_ParentWin(os_SubWin(emuPage, 200));
    EXPECT_EQ(os_QueryDlgItemCheck(vt, 200), 1);
    EXPECT_EQ(os_QueryDlgItemCheck(vt, 201), 2) << "c1 is not in the string";
    EXPECT_EQ(os_QueryDlgItemCheck(vt, 202), 2);
    os_DlgClickItem(vt, 200); // utf8 off
    os_DlgClickItem(d, OS_DID_OK);
    WaitClosed(d);
    OnMain([&] { emuOpts = Opts.EmulationOpts[Opts.ActiveEmulation]; });
    // The emulation took the grey keys at its own defaults (and names them again).
    EXPECT_NE(emuOpts.find("utf8=0"), std::string::npos) << emuOpts;
    EXPECT_NE(emuOpts.find("c1=0"), std::string::npos) << emuOpts;
    EXPECT_NE(emuOpts.find("ab=x"), std::string::npos) << emuOpts;
    // The device page again: the check boxes reach the string.
    d = Open(CMD_PAGEDEVICE);
    ASSERT_NE(d, nullptr);
    devicePage = os_ParentWin(os_SubWin(d, 20701));
    for (int i = 0; i < os_DlgListCount(d, 20701); i++)
      if (os_DlgListText(d, 20701, i).Std() == "Telnet") os_DlgListSelect(d, 20701, i);
    telnet = os_ParentWin(os_SubWin(devicePage, 200));
    os_SetDlgItemText(telnet, 200, "127.0.0.1:2");
    os_DlgClickItem(telnet, 202);
    os_DlgClickItem(telnet, 203);
    os_DlgClickItem(d, DLG_SAVE);
    WaitClosed(d);
    OnMain([&] { telnetOpts = Opts.DeviceOpts[3]; });
    EXPECT_NE(telnetOpts.find("crlf=1"), std::string::npos) << telnetOpts;
    EXPECT_NE(telnetOpts.find("binary=0"), std::string::npos) << telnetOpts;
    EXPECT_NE(ReadFile(dirs.work + "/Options/Standard.tev").find("crlf=1"), std::string::npos);
  }, &dirs);
}

// Save As asks for a name in the file requester and writes the profile under it; the program
// goes on with that profile, the one loaded before stays as it was.
TEST(SettingsDialogs, SaveAsAsksForANameAndWritesTheProfileThere) {
  SESSIONDIRS dirs;
  RunSession({"/Q"}, [&] {
    // Not unattended (the requester would not open): End Program must not ask either.
    OnMain([] { ProgOpts.SafAskQuit = ProgOpts.SafAskHangup = ProgOpts.NoQuitWhenOnline = 0; });
    HWND d = Open(CMD_PAGETERMINAL);
    ASSERT_NE(d, nullptr);
    os_DlgClickItem(d, 20411); // local echo
    // The button opens the requester; its name field takes the typed name and Return.
    OnMain([&] { QMetaObject::invokeMethod(qApp, [d] { os_DlgClickItem(d, DLG_SAVEAS); }, Qt::QueuedConnection); });
    QWidget* requester = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      OnMain([&] {
        QWidget* m = QApplication::activeModalWidget();
        requester = m && m->inherits("QFileDialog") ? m : nullptr;
      });
      return requester != nullptr;
    })) << "no file requester";
    OnMain([&] {
      QWidget* edit = QApplication::focusWidget();
      ASSERT_NE(edit, nullptr);
      for (char c : std::string("Other"))
        QApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c))));
      QApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    });
    WaitClosed(d);
    std::string saved = dirs.work + "/Options/Other.tev";
    EXPECT_TRUE(WaitFor([&] { return ReadFile(saved).find("\nEcho=yes\n") != std::string::npos; })) << ReadFile(saved);
    EXPECT_EQ(ReadFile(dirs.work + "/Options/Standard.tev").find("Echo=yes"), std::string::npos);
    OnMain([&] {
      char cur[OPTS_NAMEMAX] = "";
      opts_CurrentName(cur, sizeof cur);
      EXPECT_NE(std::string(cur).find("Other.tev"), std::string::npos) << cur;
      EXPECT_EQ(Opts.Echo, 1);
    });
  }, &dirs, WriteProfile);
  if (chdir("/") == 0) std::filesystem::remove_all(dirs.work);
}

// Help shows the topic of the page on display; every page of both notebooks has its topic.
TEST(SettingsDialogs, HelpShowsThePageOnDisplay) {
  RunDialogs([] {
    HHELP h = nullptr;
    OnMain([&] { h = os_HelpInit(TEV_HOME_DIR "/help", nullptr); }); // F1 and Help now show here
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < dlg_ProfilePageCount; i++) EXPECT_TRUE(os_HelpHasTopic(h, dlg_ProfilePages[i])) << dlg_ProfilePages[i];
    for (int i = 0; i < dlg_ProgramPageCount; i++) EXPECT_TRUE(os_HelpHasTopic(h, dlg_ProgramPages[i])) << dlg_ProgramPages[i];
    HWND d = Open(CMD_PAGEFONTS);
    ASSERT_NE(d, nullptr);
    os_DlgClickItem(d, DLG_HELP);
    std::string text;
    OnMain([&] { text = os_HelpQueryText(h).Std(); });
    EXPECT_NE(text.find("draw every character in the same width"), std::string::npos) << text.substr(0, 200);
    // F1 in a device plug-in's page shows the Device page's topic.
    os_DlgTabSelect(d, DLG_TABS, 0);
    HWND devicePage = os_ParentWin(os_SubWin(d, 20701));
    for (int i = 0; i < os_DlgListCount(d, 20701); i++)
      if (os_DlgListText(d, 20701, i).Std() == "Telnet") os_DlgListSelect(d, 20701, i);
    HWND field = os_SubWin(devicePage, 200);
    ASSERT_NE(field, nullptr);
    os_DlgFocusItem(os_ParentWin(field), 200);
    OnMain([&] {
      QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
      QApplication::sendEvent(d->outer, &f1);
      text = os_HelpQueryText(h).Std();
    });
    EXPECT_NE(text.find("Choose the device in the list"), std::string::npos) << text.substr(0, 200);
    os_DlgClickItem(d, OS_DID_CANCEL);
    WaitClosed(d);
    d = Open(CMD_PROGRAMSETTINGS);
    ASSERT_NE(d, nullptr);
    os_DlgTabSelect(d, DLG_TABS, 5);
    os_DlgClickItem(d, DLG_HELP);
    OnMain([&] { text = os_HelpQueryText(h).Std(); });
    EXPECT_NE(text.find("dial macros"), std::string::npos) << text.substr(0, 200);
    os_DlgClickItem(d, OS_DID_CANCEL);
    WaitClosed(d);
    OnMain([&] { os_HelpTerm(h); });
  });
}

TEST(SettingsDialogs, ProductInformationShowsTheVersion) {
  RunDialogs([] {
    HWND d = Open(CMD_PRODUCTINFO);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(os_QueryDlgItemText(d, 103).Std().find("4.15"), std::string::npos);
    OnMain([&] { os_WindowSnapshot(d, (kOut + "/product_info.png").c_str()); });
    os_DlgClickItem(d, OS_DID_OK);
    WaitClosed(d);
  });
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
