// The bars of the main window, headless: the toolbar (file, layout, enabling, pixels, clicks,
// definition dialog), the user button bar (wrapping, checksum, tooltips, clicks running their
// action strings) and the status bar (lamps, fields, narrow widths). The real main windows
// are made by term_CreateWindows, so clicks go through the real dispatcher.
#include "comm/io.h"
#include "comm/subsys.h"
#include "core/term.h"
#include "display/emu.h"
#include "hostdir/fee.h"
#include "core/tevmain.h"
#include "platform/os_picture.h"
#include "platform/vplat.h"
#include "settings/opts.h"
#include "shell/status.h"
#include "shell/toolbar.h"
#include "shell/userbar.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "tev/subsys_emu.h"

#include <gtest/gtest.h>

#include "tevprocess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Drives the three bars through their real windows and checks the shared state, the pixels and the
// files they leave. Each fixture first brings its bar to a known state, because the windows, Opts
// and the work directory live for the whole run and are shared by the tests. Input is posted as
// mouse messages, so a test must pump the event loop before it looks at the outcome. The dialog
// tests install tb_dialogHook, which operates the dialog from inside tb_Save. The last test starts
// the program as a process of its own, and main sets up and takes down everything around the run.
extern void (*tb_dialogHook)(HWND dialog);

namespace {
std::string g_dir; // work directory of the run

// The condition is tested before the time limit, so one that already holds succeeds without
// running the loop. Returns false once ms have passed.
template <class F> bool PumpUntil(F done, ULONG ms = 3000) {
  ULONG end = os_RelTime() + ms;
  while (!done()) {
    if (os_RelTime() > end) return false;
    os_CoreLoop();
    os_Sleep(1);
  }
  return true;
}
// Runs the loop for the full time. Tests that expect nothing to happen need this, as there is no
// condition to wait for.
void Pump(ULONG ms = 50) {
  ULONG end = os_RelTime() + ms;
  while (os_RelTime() < end) {
    os_CoreLoop();
    os_Sleep(1);
  }
}

std::string Path(const char* name) { return g_dir + "/Options/" + name; }
void Write(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  // A failed assertion here leaves only this helper; the calling test goes on and fails at its own
  // checks.
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}
std::string Read(const std::string& path) {
  std::string s;
  os_ReadFile(path.c_str(), s);
  return s;
}

void Click(HWND w, LONG x, LONG y, ULONG down = WM_BUTTON1DOWN, ULONG up = WM_BUTTON1UP) {
  os_PostMouse(w, down, x, y, 0);
  // Passing 0 for up sends the press alone, which lets a test release the button somewhere else.
  if (up) os_PostMouse(w, up, x, y, 0);
  Pump(30);
}

void R(ULONG rgb, int* r, int* g, int* b) {
  *r = (rgb >> 16) & 0xFF;
  *g = (rgb >> 8) & 0xFF;
  *b = rgb & 0xFF;
}

// The index is used unchecked, so command must be one that the table holds.
TBROW& Row(ULONG command) { return tb.rows[tb_FindRow(command)]; }

void SetBarWidth(HWND w, LONG cx, LONG cy) {
  OS_SWP s{};
  os_QueryWinPos(w, &s);
  os_SetWindowPos(w, nullptr, s.x, s.y, cx, cy, OS_SWP_SIZE);
  // The size message is handled in the loop, so positions and visibility are current only after
  // this pause.
  Pump(20);
}

class Toolbar : public ::testing::Test {
protected:
  void SetUp() override {
    tb_InitRows();
    tb.large = tb.tight = tb.flat = 0;
    tb_Load(); // labels, and the file of the run
    // The file read by tb_Load may have hidden buttons or set flags; both are put back so that
    // each test starts with every button chosen and all flags off.
    for (TBROW& r : tb.rows) r.chosen = true;
    tb.large = tb.tight = tb.flat = 0;
    tb_Show(1);
    SetBarWidth(tb.hwnd, 1200, tb_Height());
    tb_Layout();
  }
};

// ---- toolbar file --------------------------------------------------------------------------
TEST_F(Toolbar, FileRoundTrip) {
  Row(CMD_HOSTDIRECTORY).chosen = false;
  Row(CMD_DOWNLOAD).chosen = false;
  Row(EV_ENDPROGRAM).chosen = false;
  tb.large = 1, tb.flat = 1, tb.tight = 0;
  ASSERT_EQ(tb_WriteFile(Path("rt.ttb").c_str()), 0);
  // The flags stand in the order large, tight, flat, and each hidden command is written with five
  // digits.
  EXPECT_EQ(Read(Path("rt.ttb")), "TEV 4.15\n1 0 1\n08380\n08519\n08425\n");
  // Wipes the choice just saved, so the checks below can only pass through what the file brings
  // back.
  tb_InitRows();
  tb.large = tb.flat = 0;
  ASSERT_EQ(tb_ReadFile(Path("rt.ttb").c_str()), 0);
  EXPECT_EQ(tb.large, 1);
  EXPECT_EQ(tb.tight, 0);
  EXPECT_EQ(tb.flat, 1);
  for (const TBROW& r : tb.rows)
    EXPECT_EQ(r.chosen,
        r.command != CMD_HOSTDIRECTORY && r.command != CMD_DOWNLOAD
        && r.command != EV_ENDPROGRAM) << r.command;
}

// The cases follow tb_ParseText: the first line is skipped whatever it says, the flags must all be
// on the second, and the command list ends at the first thing that is no integer. With the flag
// line "1 1" only two are found, so every flag stays 0 and 8200 is never read. 00000 hides
// nothing, since rows with command 0 are left out of the comparison.
TEST_F(Toolbar, FilesOfOtherFormsAndVersions) {
  struct CASE {
    const char* name;
    const char* text;
    int large, tight, flat;
    std::vector<ULONG> hidden;
  } cases[] = {
      {"other version tag", "TEV 3.10\n0 1 0\n8200\n", 0, 1, 0, {CMD_CALLNEXT}},
      {"no tag word at all", "garbage line\n1 1 1\n", 1, 1, 1, {}},
      {"flags made 0 or 1", "TEV 4.15\n7 -3 0\n", 1, 1, 0, {}},
      {"second line missing", "TEV 4.15\n", 0, 0, 0, {}},
      {"short flag line", "TEV 4.15\n1 1\n8200\n", 0, 0, 0, {}},
      {"unknown ids ignored", "TEV 4.15\n0 0 0\n99999\n00000\n12345\n8355\n", 0, 0, 0, {CMD_PASTE}},
      {"reading stops at a bad number", "TEV 4.15\n0 0 0\n8355\nxyz\n8360\n", 0, 0, 0, {CMD_PASTE}},
      {"CR LF lines", "TEV 4.15\r\n1 0 0\r\n08499\r\n", 1, 0, 0, {CMD_SENDBREAK}},
      {"empty file", "", 0, 0, 0, {}},
  };
  for (const CASE& c : cases) {
    Write(Path("case.ttb"), c.text);
    tb_InitRows();
    // Starting from 1 shows that a file without usable flags sets them to 0 and does not merely
    // leave them alone.
    tb.large = tb.tight = tb.flat = 1;
    ASSERT_EQ(tb_ReadFile(Path("case.ttb").c_str()), 0) << c.name;
    EXPECT_EQ(tb.large, c.large) << c.name;
    EXPECT_EQ(tb.tight, c.tight) << c.name;
    EXPECT_EQ(tb.flat, c.flat) << c.name;
    // Every row is compared, so a case also fails when it hides a button it should not.
    for (const TBROW& r : tb.rows) {
      bool hidden = std::find(c.hidden.begin(), c.hidden.end(), r.command) != c.hidden.end();
      EXPECT_EQ(r.chosen, !hidden) << c.name << " " << r.command;
    }
  }
}

TEST_F(Toolbar, UnreadableAndUnwritableFilesChangeNothing) {
  tb.large = 1;
  Row(CMD_CALLNEXT).chosen = false;
  std::string dir = Path("adir.ttb");
  // A directory exists under that name but cannot be read as a file, which gives a read error even
  // to a user with full rights.
  mkdir(dir.c_str(), 0700);
  EXPECT_NE(tb_ReadFile(dir.c_str()), 0);
  EXPECT_EQ(tb.large, 1);
  EXPECT_FALSE(Row(CMD_CALLNEXT).chosen);
  EXPECT_NE(tb_WriteFile((g_dir + "/no/such/dir/x.ttb").c_str()), 0);
  EXPECT_FALSE(Row(CMD_CALLNEXT).chosen);
}

TEST_F(Toolbar, OldFileIsMovedToTheNewName) {
  // With the new name absent at the start, the file found there later can only come from tb_Load.
  unlink(Path(TB_FILE).c_str());
  Write(Path(TB_OLDFILE), "TEV 4.00\n0 1 0\n8410\n");
  tb_Load();
  EXPECT_FALSE(OSYS::FileExists(Path(TB_OLDFILE).c_str()));
  EXPECT_TRUE(OSYS::FileExists(Path(TB_FILE).c_str()));
  EXPECT_EQ(tb.tight, 1);
  EXPECT_FALSE(Row(CMD_CLEARSCREEN).chosen);
  // Otherwise the next SetUp would load this file through tb_Load.
  unlink(Path(TB_FILE).c_str());
}

// ---- labels ---------------------------------------------------------------------------------
TEST_F(Toolbar, LabelsComeFromTheMenus) {
  EXPECT_STREQ(Row(CMD_HOSTDIRECTORY).label, "Host Directory");   // "Host &Directory...\tAlt+D"
  EXPECT_STREQ(Row(EV_ENDPROGRAM).label, "End");              // text 9287
  EXPECT_STREQ(Row(CMD_ANSWERON).label, Row(CMD_ANSWEROFF).label);     // both from 8450
  EXPECT_STREQ(Row(CMD_PRINTERLOGON).label, Row(CMD_PRINTERLOGOFF).label);     // both from 8455
  for (const TBROW& r : tb.rows) {
    // A null result means that no menu mark, dot or tab is left in the label.
    EXPECT_EQ(strpbrk(r.label, "&~.\t"), nullptr) << r.command;
    EXPECT_LE(strlen(r.label), 40u);
  }
}

// ---- layout ---------------------------------------------------------------------------------
TEST_F(Toolbar, LayoutPositionsByFlags) {
  struct CASE {
    int large, tight, flat;
    LONG x8381, x8200, x8210;
  } cases[] = {
      {0, 0, 0, 36, 64, 188},  // gap 24/4 + 2 + 4 between groups
      {0, 1, 1, 33, 58, 164},  // flat and tight: 25 a button, gap 6
      {1, 0, 0, 38, 68, 200},  // large: 26 + 4 a button
      {1, 1, 1, 35, 62, 177},  // large flat tight: 27 a button, gap 6 + 1
  };
  // Traced for the first case: a button takes 28, so the places are 8, 36 and 64. Four more places
  // and a gap of 12 lead to 64 + 112 + 12 = 188. For large, flat and tight it is 27 a button and a
  // gap of 7: 62 + 108 + 7 = 177.
  for (const CASE& c : cases) {
    tb.large = c.large, tb.tight = c.tight, tb.flat = c.flat;
    tb_Show(1);
    // The bar is sized after tb_Show because tb_Height depends on the flags of the case.
    SetBarWidth(tb.hwnd, 1400, tb_Height());
    tb_Layout();
    EXPECT_EQ(Row(CMD_HOSTDIRECTORY).x, 8);
    EXPECT_EQ(Row(CMD_QUICKCONNECT).x, c.x8381) << c.large << c.tight << c.flat;
    EXPECT_EQ(Row(CMD_DISCONNECT).x, c.x8381) << "a pair shares one place";
    EXPECT_EQ(Row(CMD_CALLNEXT).x, c.x8200);
    EXPECT_EQ(Row(CMD_SCROLLBACKWINDOW).x, c.x8210);
    EXPECT_TRUE(Row(CMD_SCROLLBACKWINDOW).groupStart);
    EXPECT_FALSE(Row(CMD_SCROLLCLEAR).groupStart);
  }
  EXPECT_TRUE(Row(CMD_PRINTSCREEN).groupStart) << "subgroups start visual groups";
  EXPECT_TRUE(Row(CMD_SPLITCHAT).groupStart);
}

TEST_F(Toolbar, PairsAndNarrowBars) {
  // Only the first of a pair hidden: both come back.
  Row(CMD_QUICKCONNECT).chosen = false;
  // The layout repairs a half hidden pair, so chosen may change here although no one set it.
  tb_Layout();
  EXPECT_TRUE(Row(CMD_QUICKCONNECT).chosen);
  EXPECT_TRUE(Row(CMD_DISCONNECT).chosen);
  EXPECT_TRUE(Row(CMD_QUICKCONNECT).fits);
  EXPECT_FALSE(Row(CMD_DISCONNECT).fits) << "only the enabled one of a pair is shown";
  // Enabling one half of a pair must disable the other and change which of the two is shown,
  // without another tb_Layout call from the test.
  tb_Enable(CMD_DISCONNECT, true);
  EXPECT_FALSE(Row(CMD_QUICKCONNECT).fits);
  EXPECT_TRUE(Row(CMD_DISCONNECT).fits);
  EXPECT_FALSE(Row(CMD_QUICKCONNECT).enabled);
  // A hidden pair takes no place.
  Row(CMD_QUICKCONNECT).chosen = Row(CMD_DISCONNECT).chosen = false;
  tb_Layout();
  // The pair shared one place of 28, so hiding both moves this button from 64 to 36.
  EXPECT_EQ(Row(CMD_CALLNEXT).x, 36);
  // Narrower than 8 + one button: nothing shows; one pixel more shows the first.
  SetBarWidth(tb.hwnd, 32, tb_Height());
  for (const TBROW& r : tb.rows) EXPECT_FALSE(r.fits) << r.command;
  // A small button is 24 wide and starts at 8, so it ends at 32; the bar must be wider than that,
  // and 33 is the first width that is.
  SetBarWidth(tb.hwnd, 33, tb_Height());
  EXPECT_TRUE(Row(CMD_HOSTDIRECTORY).fits);
  EXPECT_FALSE(Row(CMD_CALLNEXT).fits);
}

TEST_F(Toolbar, ShowReportsHeightChanges) {
  // Hides the bar first, whatever state it was in, so that the next call is known to be no change.
  tb_Show(0);
  EXPECT_EQ(tb_Show(0), 0);
  EXPECT_EQ(tb_Show(1), 32);
  EXPECT_EQ(tb_Show(1), 0) << "acts only on a change";
  tb.large = 1;
  // The result is the difference in height, not the new height: the large bar has 38 and the small
  // one 32.
  EXPECT_EQ(tb_Show(1), 6);
  // Hiding gives back the whole height of the large bar, hence -38.
  EXPECT_EQ(tb_Show(0), -38);
  tb.large = 0;
  EXPECT_EQ(tb_Show(1), 32);
}

// ---- pixels and clicks ----------------------------------------------------------------------
TEST_F(Toolbar, DisabledButtonIsGreyed) {
  int r, g, b;
  // The picture starts 3 pixels down, and 4 more in each direction reach its tile.
  LONG x = Row(CMD_HOSTDIRECTORY).x + 4, y = 3 + 4; // inside the picture, on its coloured tile
  tb_Enable(CMD_HOSTDIRECTORY, true);
  R(os_SurfacePixel(tb.hwnd, x, y), &r, &g, &b);
  EXPECT_GT(g, r + 40) << "the connection group's tile is green";
  tb_Enable(CMD_HOSTDIRECTORY, false);
  R(os_SurfacePixel(tb.hwnd, x, y), &r, &g, &b);
  // Equal red, green and blue mean that no colour is left at all.
  EXPECT_EQ(r, g);
  EXPECT_EQ(g, b);
  EXPECT_GT(r, 150) << "greyed pictures are light";
  tb_Enable(CMD_HOSTDIRECTORY, true);
  // The separator before the second group.
  LONG sx = Row(CMD_SCROLLBACKWINDOW).x - 12 / 2 - 1;
  // The gap between groups is 12 pixels and the line is drawn near its middle, at 188 - 6 - 1 =
  // 181 in this layout.
  EXPECT_EQ(os_SurfacePixel(tb.hwnd, sx, 10), 0x808080u);
}

TEST_F(Toolbar, ClickPostsTheCommandAndDisabledDoesNot) {
  HMENU pop = term_PopupMenu();
  ASSERT_NE(pop, nullptr);
  // The check mark in the popup menu is the visible effect of the command, so it shows whether the
  // click really went through the dispatcher.
  bool before = os_MenuIsChecked(pop, CMD_SPLITCHAT);
  LONG x = Row(CMD_SPLITCHAT).x + 10, y = 12;
  EXPECT_EQ(tb_HitTest(x, y), tb_FindRow(CMD_SPLITCHAT));
  Click(tb.hwnd, x, y);
  EXPECT_TRUE(PumpUntil([&] { return os_MenuIsChecked(pop, CMD_SPLITCHAT) != before; }));
  // The second click puts the split chat state back and also proves that the button toggles both
  // ways.
  Click(tb.hwnd, x, y);
  EXPECT_TRUE(PumpUntil([&] { return os_MenuIsChecked(pop, CMD_SPLITCHAT) == before; }));
  tb_Enable(CMD_SPLITCHAT, false);
  Click(tb.hwnd, x, y);
  // Nothing is expected here, so the whole time has to pass before the state is compared.
  Pump(100);
  EXPECT_EQ(os_MenuIsChecked(pop, CMD_SPLITCHAT), before);
  tb_Enable(CMD_SPLITCHAT, true);
  // Pressed on one button and released on another: nothing.
  Click(tb.hwnd, x, y, WM_BUTTON1DOWN, 0);
  // The release lands on another button than the press, so neither command may be posted.
  os_PostMouse(tb.hwnd, WM_BUTTON1UP, Row(CMD_EDITOR).x + 10, y, 0);
  Pump(100);
  EXPECT_EQ(os_MenuIsChecked(pop, CMD_SPLITCHAT), before);
  // The tooltip follows the mouse.
  os_PostMouse(tb.hwnd, WM_MOUSEMOVE, Row(CMD_HOSTDIRECTORY).x + 5, y, 0);
  Pump(30);
  EXPECT_STREQ(os_QueryToolTip(tb.hwnd).c_str(), "Host Directory");
}

// Toolbar Setup lists each button once; a toggle pair is one entry, named by both buttons.
TEST_F(Toolbar, SetupListsEachEntryOnce) {
  // The hook is a plain function pointer, so its lambda cannot capture; a static list is how it
  // hands the texts out.
  static std::vector<std::string> texts;
  texts.clear();
  tb_dialogHook = [](HWND d) {
    // The first four characters are the mark, as in "[x] ", and are cut off so that only names are
    // compared. A shorter entry would make substr throw.
    for (int i = 0; i < os_DlgListCount(d, 101); i++) texts.push_back(os_DlgListText(d, 101, i).Std().substr(4));
    os_WindowSnapshot(d, (std::string(OSYS::TempDir().c_str()) + "/tev-toolbar-setup.png").c_str()); // for a look by eye
    // Closes the dialog; until then tb_Save does not return to the test.
    os_DlgClickItem(d, OS_DID_CANCEL);
  };
  tb_Save();
  tb_dialogHook = nullptr;
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  // Sorting brings equal names together, so looking at neighbours is enough to find any duplicate.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an entry is listed twice";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Quick Connection / Disconnect"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), Row(CMD_ANSWERON).label), texts.end());
}

TEST_F(Toolbar, DefinitionDialogChangesChoiceAndFile) {
  // Removes an earlier file, so the text compared below must have been written by this dialog.
  unlink(Path(TB_FILE).c_str());
  tb_dialogHook = [](HWND d) {
    int pairs = 0;
    // Rows with pair 2 are second halves, which have no entry of their own, so the list is shorter
    // by their number.
    for (const TBROW& r : tb.rows) pairs += r.pair == 2;
    EXPECT_EQ(os_DlgListCount(d, 101), TB_ROWS - pairs);
    os_DlgListSelect(d, 101, 0);
    os_DlgClickItem(d, 102);      // hide Host Directory
    os_DlgListSelect(d, 101, 1);
    os_DlgClickItem(d, 102);      // hide the Quick Connection / Disconnect pair
    EXPECT_EQ(os_DlgListText(d, 101, 1).Std().substr(0, 3), "[ ]");
    // The entry after the pair keeps its mark, which shows that one click changed only the
    // selected entry.
    EXPECT_EQ(os_DlgListText(d, 101, 2).Std().substr(0, 3), "[x]");
    os_DlgClickItem(d, 104);      // Large
    os_DlgClickItem(d, OS_DID_OK);
  };
  EXPECT_EQ(tb_Save(), 1);
  tb_dialogHook = nullptr;
  EXPECT_FALSE(Row(CMD_HOSTDIRECTORY).chosen);
  EXPECT_FALSE(Row(CMD_QUICKCONNECT).chosen);
  EXPECT_FALSE(Row(CMD_DISCONNECT).chosen);
  EXPECT_EQ(tb.large, 1);
  // One click on the pair's entry hides both of its buttons, so 8381 and 8382 are both in the file
  // next to 8380.
  EXPECT_EQ(Read(Path(TB_FILE)), "TEV 4.15\n1 0 0\n08380\n08381\n08382\n");
  // Cancel keeps everything.
  tb_dialogHook = [](HWND d) {
    // Something is operated before the cancel, so that there is a change for it to discard.
    os_DlgClickItem(d, 103);
    os_DlgClickItem(d, OS_DID_CANCEL);
  };
  EXPECT_EQ(tb_Save(), 0);
  tb_dialogHook = nullptr;
  EXPECT_FALSE(Row(CMD_HOSTDIRECTORY).chosen);
  // Switched off by the administrator: no dialog at all.
  ProgAdmin.DisableToolbarSettings = 1;
  // This hook runs only if a dialog opens, and then it fails the test.
  tb_dialogHook = [](HWND) { ADD_FAILURE() << "dialog opened"; };
  EXPECT_EQ(tb_Save(), 0);
  tb_dialogHook = nullptr;
  // ProgAdmin is shared by the run, so the switch must be put back or later dialogs would stay
  // shut.
  ProgAdmin.DisableToolbarSettings = 0;
  unlink(Path(TB_FILE).c_str());
}

// ---- user buttons ---------------------------------------------------------------------------
class Userbar : public ::testing::Test {
protected:
  void SetUp() override {
    memset(Opts.UserDesc, 0, sizeof Opts.UserDesc);
    memset(Opts.UserValue, 0, sizeof Opts.UserValue);
  }
  void TearDown() override {
    LONG d;
    // Leaves the bar hidden with height 0, so the next test measures its height changes from
    // there.
    ub_Show(0, &d);
    memset(Opts.UserDesc, 0, sizeof Opts.UserDesc);
    memset(Opts.UserValue, 0, sizeof Opts.UserValue);
  }
  static void Set(int n, const char* label, const char* action) {
    // snprintf cuts text that is too long and always ends it with a zero, so a completely full
    // field has to be made with memset.
    snprintf(Opts.UserDesc[n], OPTS_USERDESCLEN, "%s", label);
    snprintf(Opts.UserValue[n], OPTS_MACROLEN, "%s", action);
  }
};

TEST_F(Userbar, ButtonsExistForLabelOrAction) {
  Set(0, "Login", "");
  Set(3, "", "^EVENT=8410");
  Set(7, "Both", "text^M");
  LONG d = 0;
  ub_Show(1, &d);
  for (int n = 0; n < UB_SLOTS; n++) EXPECT_EQ(ub.buttons[n].exists, n == 0 || n == 3 || n == 7) << n;
  EXPECT_GE(ub.buttons[3].width, 1) << "an empty label still gets a narrow button";
  // An empty label measures as 1, so its button is only padding and narrower than the one for
  // "Login".
  EXPECT_LT(ub.buttons[3].cx, ub.buttons[0].cx);
  // Fields filled to their last byte, without a terminating zero: read within the field.
  memset(Opts.UserDesc[5], 'W', OPTS_USERDESCLEN);
  memset(Opts.UserValue[5], 'x', OPTS_MACROLEN);
  // The bar is already visible; it is the changed checksum that makes this call rebuild the slots
  // and find slot 5.
  ub_Show(1, &d);
  EXPECT_TRUE(ub.buttons[5].exists);
  EXPECT_EQ(ub_Tooltip(5).Length(), (size_t)OPTS_MACROLEN);
  // Slots run from 0 to 49, so 50 and -1 are the nearest values outside and give an empty text.
  EXPECT_EQ(ub_Tooltip(50).Length(), 0u);
  EXPECT_EQ(ub_Tooltip(-1).Length(), 0u);
}

TEST_F(Userbar, WrapsAtNarrowWidths) {
  const char* labels[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
  // Only even slots are used, so the layout must skip the empty ones without leaving holes.
  for (int n = 0; n < 6; n++) Set(n * 2, labels[n], "x");
  LONG d = 0;
  ub_Show(1, &d);
  LONG fh = ub.fontHeight;
  EXPECT_EQ(ub_NeededHeight(4000), fh + 15) << "one row";
  // No button fits at width 1, yet none is dropped: six buttons make six rows, the first in the
  // base height and five more of fh + 8.
  EXPECT_EQ(ub_NeededHeight(1), fh + 15 + 5 * (fh + 8)) << "narrower than one button: one per row";
  for (LONG width : {1L, 120L, 200L, 330L, 4000L}) {
    ub_Layout(width);
    int rows = 0;
    LONG lastY = -1;
    for (int n = 0; n < UB_SLOTS; n++) {
      const UBBUTTON& b = ub.buttons[n];
      if (!b.exists) continue;
      // Slots are placed in order, so a new y value marks the start of a new row.
      if (b.y != lastY) rows++, lastY = b.y;
      EXPECT_GE(b.x, 7);
      EXPECT_EQ(b.cy, fh + 7);
      EXPECT_EQ(b.y, 5 + (rows - 1) * (fh + 8));
      // The first button of a row starts at 7 and may be wider than the bar, so only those after
      // it are held to the width.
      bool alone = b.x == 7;
      if (!alone) {
        EXPECT_LT(b.x + b.cx, width) << "wrapped buttons stay inside the bar";
      }
    }
    // Placing and measuring are separate calls that share one walk; this catches any difference
    // between their row counts.
    EXPECT_EQ(ub_NeededHeight(width), fh + 15 + (rows - 1) * (fh + 8)) << width;
  }
}

TEST_F(Userbar, ChecksumAndShowDeltas) {
  Set(0, "A", "");
  Set(1, "B", "");
  ULONG a = ub_Checksum();
  // 65 x 1 + 66 x 2 = 197; after the swap below it is 66 + 130 = 196.
  EXPECT_EQ(a, (ULONG)('A' * 1 + 'B' * 2));
  Set(0, "B", "");
  Set(1, "A", "");
  EXPECT_NE(ub_Checksum(), a) << "swapping labels changes the checksum";
  LONG d = 0;
  ub_Show(0, &d);
  // The bar is hidden by the call before, so a repeated hide must report that no new layout is
  // needed.
  EXPECT_EQ(ub_Show(0, &d), 0);
  EXPECT_NE(ub_Show(1, &d), 0);
  LONG h = ub.fontHeight + 15;
  // From hidden to shown the change is the full height of one row.
  EXPECT_EQ(d, h);
  EXPECT_EQ(ub_Show(1, &d), 0) << "nothing changed";
  // A profile change noticed through the checksum: more buttons, narrow bar, taller.
  for (int n = 2; n < UB_SLOTS; n++) Set(n, "Button", "x"); // more than one row at any width here
  // The visible state is the same as before, so only the new checksum and the greater height can
  // make this call report a change.
  EXPECT_NE(ub_Show(1, &d), 0);
  EXPECT_GT(d, 0);
  EXPECT_NE(ub_Show(0, &d), 0);
  EXPECT_LT(d, 0);
}

TEST_F(Userbar, TooltipsHideConnectCredentials) {
  struct CASE {
    const char* action;
    const char* tip;
  } cases[] = {
      {"^CONNECT=SSH:joe:secret@host", "^CONNECT=***"},
      {"^connect=telnet:u@h", "^connect=***"},
      {"^CONNECT=TELNET:host:23", "^CONNECT=TELNET:host:23"},
      {"mail joe@example^M", "mail joe@example^M"},
      {"^CONNECT=", "^CONNECT="},
  };
  // Only a text that both begins with the connect prefix and contains @ is shortened. The mail
  // line has an @ but another beginning, and the plain host address has no @, so both are shown
  // whole.
  for (const CASE& c : cases) {
    Set(0, "x", c.action);
    EXPECT_STREQ(ub_Tooltip(0).c_str(), c.tip) << c.action;
  }
}

TEST_F(Userbar, ClicksRunTheirActionStrings) {
  Set(0, "Status off", "^EVENT=8294|0");
  Set(1, "Empty event", "^EVENT=");
  Set(2, "Bad event", "^EVENT=99999|1|x");
  Set(3, "Bad key", "^FKEY=0");
  Set(4, "Lonely caret", "^");
  LONG d = 0;
  ub_Show(1, &d);
  // The bar is made wide before any positions are read, because a resize places the buttons anew.
  SetBarWidth(ub.hwnd, 1200, ub_NeededHeight(1200));
  ub_Show(1, &d);
  Opts.ShowStatusline = 1;
  LONG sd;
  st_Show(1, &sd);
  // The status bar is the indicator: slot 0 hides it, so it must be visible before the clicks
  // begin.
  ASSERT_TRUE(os_IsVisible(Main.hwndStatus));
  // Bad action strings first: taken without harm.
  for (int n = 1; n <= 4; n++) {
    const UBBUTTON& b = ub.buttons[n];
    Click(ub.hwnd, b.x + b.cx / 2, b.y + b.cy / 2);
  }
  // The action strings run from posted events, so the loop must get time before their lack of
  // effect can be judged.
  Pump(100);
  EXPECT_TRUE(os_IsVisible(Main.hwndStatus));
  const UBBUTTON& b = ub.buttons[0];
  EXPECT_EQ(ub_HitTest(b.x + 2, b.y + 2), 0);
  // Slot 0 is the first button and starts at x 7, so this asks for x 4, where no button lies.
  EXPECT_EQ(ub_HitTest(b.x - 3, b.y), -1) << "the gap between buttons";
  Click(ub.hwnd, b.x + b.cx / 2, b.y + b.cy / 2);
  // The action carries 0 as its argument, which switches the status line off and also clears the
  // option.
  EXPECT_TRUE(PumpUntil([] { return !os_IsVisible(Main.hwndStatus); }));
  EXPECT_EQ(Opts.ShowStatusline, 0);
  // Calls the same command with 1 directly, which restores the status bar and shows that the
  // argument decides the state.
  term_ProcessEvent(CMD_SHOWSTATUSLINE, 1, nullptr);
  EXPECT_TRUE(os_IsVisible(Main.hwndStatus));
  EXPECT_EQ(Opts.ShowStatusline, 1);
}

// ---- status bar -----------------------------------------------------------------------------
class Status : public ::testing::Test {
protected:
  void SetUp() override {
    LONG d;
    st_Show(1, &d);
    SetBarWidth(st.hwnd, 1000, st.height);
  }
  static ULONG LampPixel(int n) {
    // The lamps are the fields from index 3 on, and 7 pixels in from the corner is inside the lamp
    // picture.
    const STFIELD& f = st.fields[3 + n];
    return os_SurfacePixel(st.hwnd, f.x + 7, f.y + 7);
  }
};

TEST_F(Status, LampOnAndOff) {
  int r, g, b;
  st_SetLamp(2, 1, 0);
  // st_SetLamp only notes the state; the picture is read after st_ShowLamps has brought it up to
  // date.
  st_ShowLamps(0);
  R(LampPixel(2), &r, &g, &b);
  EXPECT_GT(r, 200);
  EXPECT_LT(g, 90);
  st_SetLamp(2, 0, 0);
  st_ShowLamps(0);
  R(LampPixel(2), &r, &g, &b);
  EXPECT_LT(r, 140);
  EXPECT_GT(r, g + 40) << "off is dark red, not gone";
  // Override: only forced calls change the lamps, pictures 2/3 (green) are used.
  st_Override(1);
  st_SetLamp(3, 1, 0);
  st_ShowLamps(0);
  // The unforced request to light the lamp is ignored under the override, so it shows 2, the off
  // picture of the green pair.
  EXPECT_EQ(st.lampPicture[3], 2);
  st_SetLamp(3, 1, 1);
  st_ShowLamps(0);
  EXPECT_EQ(st.lampPicture[3], 3);
  R(LampPixel(3), &r, &g, &b);
  EXPECT_GT(g, 180);
  // Ending the override brings back the ordinary pictures 0 and 1, which the last check confirms.
  st_Override(0);
  st_SetLamp(3, 0, 0);
  st_ShowLamps(0);
  EXPECT_EQ(st.lampPicture[3], 0);
}

TEST_F(Status, DeviceTrafficDrivesTheReceiveAndTransmitLamps) {
  ss_Init();
  io_Init();
  std::string in = g_dir + "/replay.in", out = g_dir + "/replay.out";
  Write(in, "ab");
  ASSERT_EQ(io_OpenDevice(5, ("[5]" + in + "|" + out + "|0").c_str()), 0) << "the File device beside the test";
  // Puts the receive lamp out first, so that its later lighting can only come from the byte read.
  st_SetLamp(2, 0, 0);
  st_ShowLamps(0);
  // The reader thread fills the pipe; the bytes are taken here before the loop would.
  ULONG end = os_RelTime() + 3000;
  while (io_NumWaiting() < 2 && os_RelTime() < end) os_Sleep(2);
  EXPECT_EQ(io_GetChar(0), 'a');
  EXPECT_EQ(st.lampPicture[2], 1) << "a received byte lights the receive lamp";
  EXPECT_EQ(io_GetChar(0), 'b');
  // 256 lies outside the range of a byte and means that none was waiting; that empty read is what
  // puts the lamp out.
  EXPECT_EQ(io_GetChar(0), 256);
  EXPECT_EQ(st.lampPicture[2], 0) << "and it goes off when nothing more came";
  io_Write((const unsigned char*)"x", 1);
  EXPECT_EQ(st.lampPicture[3], 1) << "a write lights the transmit lamp";
  term_ProcessEvent(EV_TIMER500, 0, nullptr); // the half-second tick puts it out
  EXPECT_EQ(st.lampPicture[3], 0);
  // The device is closed before the layers it runs on are taken down, in the reverse order of
  // their start.
  io_CloseDevice();
  io_Cleanup();
  ss_Cleanup();
}

TEST_F(Status, ScriptLampColourTellsTheKind) {
  struct CASE {
    bool script, learning, autoLogin;
    int picture;
  } cases[] = {
      {false, false, false, 0}, // off
      {true, false, false, 1},  // bright red: a script
      {false, false, true, 7},  // pink: AutoLogin
      {true, true, false, 3},   // green: recording
  };
  // The last case sets script and learning together and expects the recording picture, so
  // recording takes precedence over a running script.
  for (const CASE& c : cases) {
    term_Flags.scriptRunning = c.script;
    term_Flags.learning = c.learning;
    term_Flags.autoLogin = c.autoLogin;
    st_Update(0);
    EXPECT_EQ(st.lampPicture[1], c.picture) << c.script << c.learning << c.autoLogin;
  }
  // term_Flags is shared with the following tests, so all three flags are cleared and the lamp is
  // redrawn.
  term_Flags.scriptRunning = term_Flags.learning = term_Flags.autoLogin = false;
  st_Update(0);
}

TEST_F(Status, LampsFromOtherThreadsAreDrawnOnTheMainThread) {
  st_SetLamp(3, 0, 0);
  st_ShowLamps(0);
  bool done = false;
  os_CreateThread([](void* p) {
    // The last pass has i = 999 and so leaves the lamp on; the call after the loop sets it on
    // again, which makes picture 1 the only right end state.
    for (int i = 0; i < 1000; i++) {
      st_SetLamp(3, i & 1, 0);
      st_ShowLamps(0);
    }
    st_SetLamp(3, 1, 0);
    st_ShowLamps(0);
    *(bool*)p = true;
  }, &done);
  // Waits for the picture as well as for the thread, because the drawing is done later by the loop
  // that runs here on the main thread.
  EXPECT_TRUE(PumpUntil([&] { return done && st.lampPicture[3] == 1; }));
}

TEST_F(Status, FieldTextsWithoutDeviceOrEmulation) {
  Opts.DumpMode = Opts.CtrlChars = 0;
  Opts.CaptStatus = 0;
  st_Update(1);
  EXPECT_STREQ(st_Field(CMD_PAGEDEVICE)->text, "No Device");
  EXPECT_STREQ(st_Field(CMD_PAGETRANSFER)->text, "ERROR");
  EXPECT_EQ(st.lampPicture[0], 0) << "no carrier: online lamp off";
  struct CASE {
    int dump, ctrl;
    const char* text;
  } cases[] = {{1, 1, "Hex/Ctrl"}, {1, 0, "Hex"}, {0, 1, "Ctrl"}};
  // The field names whichever modes are on, both joined by a slash; with neither on it goes back
  // to showing the time.
  for (const CASE& c : cases) {
    Opts.DumpMode = c.dump, Opts.CtrlChars = c.ctrl;
    st_Update(0);
    EXPECT_STREQ(st_Field(20682)->text, c.text);
  }
  Opts.DumpMode = Opts.CtrlChars = 0;
  st_Update(0);
  EXPECT_STREQ(st_Field(20682)->text, Main.timeText.c_str());
  // The logging check box: CaptStatus 0 off, 2 checked, 1 grey (paused).
  for (int cs : {2, 1, 0}) {
    Opts.CaptStatus = cs;
    st_Update(0);
    // The numbers differ from CaptStatus: 2 gives check 1, 1 gives check 2, and 0 stays 0.
    EXPECT_EQ(st.check, cs == 0 ? 0 : cs == 2 ? 1 : 2);
  }
}

TEST_F(Status, NarrowBarsHideTheRightmostFieldsFirst) {
  struct CASE {
    LONG width;
    ULONG lastShown; // fields up to this id visible, the rest hidden
  } cases[] = {{1000, 20683}, {700, 20682}, {600, CMD_PAGECOLOURS}, {540, CMD_PAGEFONTS}, {460, 20603},
               {350, CMD_PAGETRANSFER}};
  // Fields are given up from the end of this list. At width 700 only 20683 is lost; at 460 the
  // lamps up to 20603 remain and everything from the logging box on is gone.
  const ULONG order[] = {CMD_PAGEDEVICE, CMD_PAGEEMULATION, CMD_PAGETRANSFER, 20600, 20601, 20602,
                         20603, CMD_LOGTOFILE, 20684, CMD_PAGEFONTS, CMD_PAGECOLOURS, 20682, 20683};
  for (const CASE& c : cases) {
    SetBarWidth(st.hwnd, c.width, st.height);
    bool shown = true;
    for (ULONG id : order) {
      EXPECT_EQ(st_Field(id)->visible, shown) << c.width << " " << id;
      // Switched after the comparison, so the last shown field itself is still expected to be
      // visible.
      if (id == c.lastShown) shown = false;
    }
    // Some neighbours appear and vanish together: the logging box with 20684, and the four lamps
    // as one group.
    EXPECT_EQ(st_Field(CMD_LOGTOFILE)->visible, st_Field(20684)->visible);
    for (ULONG id : {20600u, 20601u, 20602u}) EXPECT_EQ(st_Field(id)->visible, st_Field(20603)->visible);
    EXPECT_FALSE(st_Field(CMD_EDITPHONECOST)->visible) << "phone cost off: field 9 left out";
  }
  // Without the phone cost field, the online time takes its place.
  SetBarWidth(st.hwnd, 1000, st.height);
  // The font field moves to the place kept in tx of the hidden cost field, and the colour field
  // follows it at its width plus the gap.
  EXPECT_EQ(st_Field(CMD_PAGEFONTS)->x, st_Field(CMD_EDITPHONECOST)->tx);
  EXPECT_EQ(st_Field(CMD_PAGECOLOURS)->x,
      st_Field(CMD_PAGEFONTS)->x + st_Field(CMD_PAGEFONTS)->cx + st.gap);
  // Too narrow for a single field; updating must cope with a bar on which nothing is visible.
  SetBarWidth(st.hwnd, 5, st.height);
  st_Update(1);
  for (const STFIELD& f : st.fields) EXPECT_FALSE(f.visible);
}

TEST_F(Status, ClicksPostTheFieldsCommands) {
  // Hit test and click commands (clicking here would open settings dialogs).
  const STFIELD* f = st_Field(20682);
  // The hit test returns an index into the fields, not the field's id, so the id is converted
  // before comparing.
  EXPECT_EQ(st_HitTest(f->x + 2, f->y + 2), st_FieldIndex(20682));
  EXPECT_EQ(f->click, CMD_PAGELOGGING);
  EXPECT_EQ(st_Field(20683)->click, CMD_PAGETERMINAL);
  EXPECT_EQ(st_Field(CMD_PAGEDEVICE)->click, CMD_PAGEDEVICE);
  EXPECT_EQ(st_HitTest(-1, -1), -1);
  // The logging check box is a click on 8030, the Log to File toggle.
  HMENU pop = term_PopupMenu();
  bool before = os_MenuIsChecked(pop, CMD_LOGTOFILE);
  const STFIELD* c = st_Field(CMD_LOGTOFILE);
  Click(st.hwnd, c->x + c->cx / 2, c->y + c->cy / 2);
  // The menu mark changes only after the posted command has been handled, hence the wait.
  EXPECT_TRUE(PumpUntil([&] { return os_MenuIsChecked(pop, CMD_LOGTOFILE) != before; }));
}
TEST_F(Status, EmulationFieldShowsThePlugInsText) {
  ss_Init();
  em_Init();
  em_SetEmulation(1, 1);
  ASSERT_NE(em_Current(), nullptr) << "the VT220 plug-in beside the test";
  char info[256] = "";
  ((SUBSYS*)em_Current())->dev_QueryInfo(info);
  // An empty text would make the comparison below pass without proving anything, so it is ruled
  // out first.
  ASSERT_NE(info[0], 0);
  st_Update(0);
  EXPECT_STREQ(st_Field(CMD_PAGEEMULATION)->text, info);
  LONG c = 0, r = 0;
  em_QueryScreenSize(&c, &r);
  // The colour field shows the screen size as columns x rows, for example 80x24.
  EXPECT_EQ(std::string(st_Field(CMD_PAGECOLOURS)->text), std::to_string(c) + "x" + std::to_string(r));
  // The emulation is dropped before the layers below it are cleaned up; after that the field must
  // fall back to its error text.
  em_SetEmulation(-1, 1);
  em_Cleanup();
  ss_Cleanup();
  st_Update(0);
  EXPECT_STREQ(st_Field(CMD_PAGEEMULATION)->text, "ERROR");
}

TEST_F(Status, PhoneCostAndOnlineTimeFields) {
  // Off: the cost field is left out of the bar.
  fee_Init((g_dir + "/none.fee").c_str());
  st_Update(1);
  // With no tariff file found the cost counts as off, which is also what the tests for narrow bars
  // rely on.
  EXPECT_STREQ(st_Field(CMD_EDITPHONECOST)->text, "<OFF>");
  EXPECT_FALSE(st_Field(CMD_EDITPHONECOST)->visible);
  // A tariff for every hour of every day: 12 hundredths per started minute in class A.
  Write(g_dir + "/Options/STANDARD.FEE", "TEV4.15 // PHONEFEE\nTIME1=7|00:00:00-23:59:59\n"
                                         "FEE0=|Local |12/60@T1 | | | | | |\nDISABLED=0\n*\n%\n");
  // The null name selects the standard tariff, which was written just before.
  ASSERT_EQ(fee_Init(nullptr), 0);
  fee_SelectClass(0);
  term_ProcessEvent(EV_ONLINE, 0, nullptr);
  // Supplies the elapsed time as text, so the test need not wait for a real minute to pass.
  term_ProcessEvent(EV_SESSIONTIMER, 0, (void*)"00:01:01");
  st_Update(0);
  EXPECT_TRUE(st_Field(CMD_EDITPHONECOST)->visible);
  EXPECT_STREQ(st_Field(CMD_PAGEFONTS)->text, "00:01:01");
  std::string money = st_Field(CMD_EDITPHONECOST)->text;
  EXPECT_EQ(money.substr(0, 4), "A1: ") << money;
  // 61 seconds are two started minutes, and 2 x 12 hundredths make 0.24.
  EXPECT_EQ(money.substr(money.size() - 4), "0.24") << money;
  std::string png = std::string(BARS_OUT) + "/status_cost.png";
  EXPECT_TRUE(os_SurfaceSave(st.hwnd, png.c_str()));
  // Carrier gone: the timer stops, the class letter turns small, the time stays readable.
  term_ProcessEvent(EV_OFFLINE, 0, nullptr);
  EXPECT_EQ(st_Field(CMD_EDITPHONECOST)->text[0], 'a');
  EXPECT_EQ(fee_OnlineTime(nullptr, nullptr, nullptr), 0);
  // The cost survives the end of the call and is counted in hundredths, so 24 is the 0.24 shown
  // before.
  EXPECT_EQ(fee_CurrentCost(), 24);
  // Loading a missing tariff switches the cost off again for whatever runs next.
  fee_Init((g_dir + "/none.fee").c_str());
  st_Update(0);
}

// ---- the real program ---------------------------------------------------------------------
TEST(BarsProgram, StartsWithAToolbarFileOfAnotherVersion) {
  TevProcess tev;
  std::string opts = tev.workDir + "/Options";
  mkdir(opts.c_str(), 0755);
  // The second flag is no number, so tb_ParseText finds only one, keeps all flags off and never
  // reaches the third line; 8380 therefore hides nothing.
  const std::string text = "TEV 9.99 from elsewhere\n1 x 0\n99999 8380 -5\n";
  Write(opts + "/STANDARD.TTB", text);
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT"}));
  // The program must be in its main loop before the signal, or the test would not show an orderly
  // end.
  ASSERT_TRUE(tev.WaitFor("Before Main Loop\n")) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(), 0) << tev.Log();
  // Compared byte by byte: the odd tag line and the broken flags must still be there after the
  // run.
  EXPECT_EQ(Read(opts + "/STANDARD.TTB"), text) << "reading never rewrites the file";
  EXPECT_EQ(tev.Log().find("Error when accessing file"), std::string::npos);
}
} // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set by the caller, so the tests can also be
  // watched on a real display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // mkdtemp writes the chosen name into this buffer, so it must be an array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/tevbarsXXXXXX";
  g_dir = mkdtemp(tmpl);
  // These replace the caller's values, so the run neither reads nor changes the user's own
  // settings; they must be set before os_Initialize.
  setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_dir + "/run").c_str(), 1);
  mkdir((g_dir + "/config").c_str(), 0700);
  mkdir((g_dir + "/run").c_str(), 0700);
  mkdir((g_dir + "/Options").c_str(), 0700);
  ::testing::InitGoogleTest(&argc, argv);
  // Set-up failures end with 2 or 3, which tells a missing platform from windows that could not be
  // made.
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  os_SetUnattended(true);
  Main.workDir = g_dir.c_str();
  // Together with workDir this names the directory that Path builds its file names from; the two
  // must agree.
  snprintf(ProgOpts.OptsPath, sizeof ProgOpts.OptsPath, "Options");
  opts_SetDefaults(&Opts);
  // The work directory and the default options are set before the windows are made, and no test
  // can run without those windows.
  if (term_CreateWindows() != 0) return 3;
  em_Init(); // the terminal window paints the screen's cells
  os_ShowWindow(Main.hwndMainWin, true);
  LONG cx = 0, cy = 0;
  os_QueryClientSize(Main.hwndClient, &cx, &cy);
  // The result is kept until the windows and the work directory are gone, so that a failed test
  // still cleans up.
  int rc = RUN_ALL_TESTS();
  em_Cleanup();
  term_DestroyWindows();
  os_Initialize(OS_SHUTDOWN);
  std::string rm = "rm -rf '" + g_dir + "'";
  if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  return rc;
}
