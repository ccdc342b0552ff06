// Program settings: the table, the settings file round trip and its load rules, admin.ini
// and restrictions, the hashed password, and the take-over of the previous version's files.
#include <cstring>
#include <string>

#include "core/tevmain.h"
#include "settings/progopts.h"
#include "settings_fixture.h"

namespace {

// Drives the settings module through its globals. proglist gives each setting's name, type,
// address and length, ProgOpts holds the values and ProgAdmin the restrictions. Most tests write a
// file into a scratch directory, load it and look at the globals, or change the globals, save and
// look at the text. The globals outlive a load, so a test calls prog_Init before a second load
// when the values must come from the file alone. The last tests cover the hashed password and the
// import of older files.
TEST(ProgTable, RowsAndStorage) {
  int obsolete = 0, smallDialWin = 0;
  const char* base = (const char*)&ProgOpts;
  // One slot per byte of ProgOpts: -1 while free, then the index of the row that claimed it, so an
  // overlap can name both rows.
  std::vector<int> owner(PROGOPTS_SIZE, -1);
  for (int i = 0; i < PROGLIST_ROWS; i++) {
    const OPTENTRY& r = proglist[i];
    obsolete += r.type == OPT_OBSOLETE;
    // This setting is listed twice, so its bytes would be claimed twice. It is counted here and
    // kept out of the overlap check.
    if (strcmp(r.name, "SmallDialWin") == 0) {
      smallDialWin++;
      continue;
    }
    // Restrictions are stored in ProgAdmin, so an offset from ProgOpts would mean nothing for
    // them. Only the name is checked.
    if (i < PROG_ADMIN_ROWS) {
      EXPECT_EQ(strncmp(r.name, "Disable", 7), 0) << r.name;
      continue;
    }
    if (r.type == OPT_OBSOLETE || strcmp(r.name, "Password") == 0) continue;
    long off = (const char*)r.var - base;
    // For an array, len is the size of one element and Max the number of elements: 10 elements of
    // 80 bytes claim 800 bytes.
    long size = r.type == OPT_ARRAY ? (long)r.len * r.Max : r.len;
    // The first four bytes of ProgOpts belong to no row.
    ASSERT_GE(off, 4) << r.name;
    ASSERT_LE(off + size, PROGOPTS_SIZE) << r.name;
    for (long b = off; b < off + size; b++) {
      // The message is built only on failure, when owner[b] is a real row. With -1 it would index
      // before the table.
      ASSERT_EQ(owner[b], -1) << r.name << " overlaps " << proglist[owner[b]].name;
      owner[b] = i;
    }
  }
  EXPECT_EQ(obsolete, 3);
  EXPECT_EQ(smallDialWin, 2);
  EXPECT_STREQ(proglist[PROG_FILE_FIRST].name, "DownloadPath");
  EXPECT_STREQ(proglist[56].name, "SmallDialWin");
  EXPECT_STREQ(proglist[61].name, "SmallDialWin");
}

using ProgFile = SettingsDir;

TEST_F(ProgFile, NoFilesMeansDefaultsAndNothingWritten) {
  // 1 means that no settings were taken from a file, 0 that they were.
  EXPECT_EQ(prog_Load(), 1);
  EXPECT_STREQ(ProgOpts.OptsPath, "Options");
  EXPECT_STREQ(ProgOpts.WindowTitle, "%TEVORHOST% %OPTIONS%");
  EXPECT_STREQ(ProgOpts.BrWinFont, "Courier  8 X 14");
  EXPECT_STREQ(ProgOpts.Printer, "Default Printer|STD|*");
  EXPECT_STREQ(ProgOpts.BookSections[0], "Default");
  EXPECT_STREQ(ProgOpts.BookSections[5], "Section 5");
  EXPECT_EQ(ProgOpts.QuoteWidth, 77);
  EXPECT_EQ(ProgOpts.DisableRxTxLeds, 2);
  EXPECT_FALSE(std::filesystem::exists(prog_SettingsFile()));
}

TEST_F(ProgFile, SaveAndLoadRoundTrip) {
  prog_Load();
  // A bare line end inside a value would break the file's one line per setting, so this value
  // tests its replacement.
  snprintf(ProgOpts.DownloadPath, sizeof ProgOpts.DownloadPath, "dl\r\ndir");
  snprintf(ProgOpts.DialMacros[3], sizeof ProgOpts.DialMacros[3], "ATDT0,");
  ProgOpts.QuoteWidth = 120;
  ProgOpts.SmallDialWin = 1;
  ProgOpts.AutoShow = 0;
  ProgOpts.FKeysLocked = 1;
  ProgOpts.EscProgramStart = 2;
  // Compared byte for byte after the reload, so a changed setting that is not written or not read
  // back is noticed.
  PROGOPTS saved = ProgOpts;
  ASSERT_EQ(prog_Save(), 0);
  std::string text = Read("Options/Standard.cfg");
  // CR is stored as \xfe and LF as \xfb. The literal is split because the d of "dir" is a hex
  // digit and would be read as part of the escape. rfind with position 0 matches at the start
  // only.
  EXPECT_EQ(text.rfind("TEV4.15\n\nDownloadPath=\"dl\xfe\xfb" "dir\"\n", 0), 0u);
  // Both rows of the setting are written and must agree, or the later line would undo the earlier
  // one on loading.
  size_t first = text.find("SmallDialWin=yes\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("SmallDialWin=yes\n", first + 1), std::string::npos);
  EXPECT_EQ(text.find("DisableProgramSettings"), std::string::npos);  // admin.ini only
  EXPECT_EQ(text.find("PasswordSecret"), std::string::npos);
  prog_Init();
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_EQ(0, memcmp(&saved, &ProgOpts, sizeof ProgOpts));
}

TEST_F(ProgFile, LoadRules) {
  // The size 3 ends up as 10 and the empty title as the default title, while the valid width
  // beside them is taken as it is.
  Write("Options/Standard.cfg", "TEV4.15\n\nPrinterFontsize=3\nWindowTitle=\"\"\nQuoteWidth=55\n");
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_EQ(ProgOpts.PrinterFontsize, 10);
  EXPECT_STREQ(ProgOpts.WindowTitle, "%TEVORHOST% %OPTIONS%");
  EXPECT_EQ(ProgOpts.QuoteWidth, 55);
  // Another header or a too old version: ignored, the values in memory stay.
  Write("Options/Standard.cfg", "TEV2.50\nQuoteWidth=11\n");
  EXPECT_EQ(prog_Load(), 1);
  Write("Options/Standard.cfg", "XYZ4.15\nQuoteWidth=11\n");
  EXPECT_EQ(prog_Load(), 1);
  EXPECT_EQ(ProgOpts.QuoteWidth, 55);
  // Keys of the administrator file are unknown here.
  Write("Options/Standard.cfg", "TEV4.15\nDisableHostDirectory=yes\n");
  prog_Load();
  EXPECT_EQ(ProgAdmin.DisableHostDirectory, 0);
}

TEST_F(ProgFile, OtherSettingsFileName) {
  // The name in Main replaces Standard.cfg inside the Options directory.
  snprintf(Main.progCfg, sizeof Main.progCfg, "Other.cfg");
  prog_Init();
  ASSERT_EQ(prog_Save(), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("Options/Other.cfg")));
  // Main outlives this test, so later tests would otherwise use Other.cfg too.
  Main.progCfg[0] = 0;
}

TEST_F(ProgFile, UnwritableSettingsFileFails) {
  // Opening a directory for writing fails for every user, even one whom file permissions would not
  // stop.
  std::filesystem::create_directories(Path("Options/Standard.cfg"));  // a directory in its place
  EXPECT_EQ(prog_Save(), 1);
}

TEST_F(ProgFile, AdminFileAndRestrictions) {
  EXPECT_EQ(prog_LoadAdmin(), 1);
  // Keys match in either case, and both yes and 1 switch a restriction on. A key that is no
  // restriction and a line without an equals sign are passed over without failing the load.
  Write("admin.ini", "[Admin]\nDisableToolbarSettings=yes\ndisableacceleratorkeys=1\n"
                     "DownloadPath=\"x\"\nNoEquals\n");
  EXPECT_EQ(prog_LoadAdmin(), 0);
  EXPECT_EQ(ProgAdmin.DisableToolbarSettings, 1);
  EXPECT_EQ(ProgAdmin.DisableAcceleratorKeys, 1);
  EXPECT_STREQ(ProgOpts.DownloadPath, "Download");
  // 5 is the bits 1 and 4, which switch on the three restrictions checked next and leave
  // DisableHostDirectory alone.
  prog_ApplyRestrictions(5);
  EXPECT_EQ(ProgAdmin.DisableProgramSettings, 1);
  EXPECT_EQ(ProgAdmin.DisableSessionProfile, 1);
  EXPECT_EQ(ProgAdmin.DisableRightButtonMenu, 1);
  EXPECT_EQ(ProgAdmin.DisableHostDirectory, 0);
  prog_ApplyRestrictions(0);
  EXPECT_EQ(ProgAdmin.DisableProgramSettings, 1);  // never removed
}

TEST_F(ProgFile, SetAndQueryOption) {
  EXPECT_EQ(prog_SetOption("quotewidth=150"), 0);
  EXPECT_EQ(ProgOpts.QuoteWidth, 150);
  EXPECT_EQ(prog_SetOption("DisableProgramSettings=yes"), 1);  // not a settings-file key
  EXPECT_EQ(ProgAdmin.DisableProgramSettings, 0);
  // An unknown key leaves the buffer untouched, so the caller puts its error text there first.
  char buf[OPTS_FORMATMAX] = "##ERROR##";
  prog_QueryOption("NoSuchKey", buf, sizeof buf);
  EXPECT_STREQ(buf, "##ERROR##");
  // The answer uses the spelling of the table, not that of the question.
  prog_QueryOption("QUOTEWIDTH", buf, sizeof buf);
  EXPECT_STREQ(buf, "QuoteWidth=150");
  prog_QueryOption("DialMacros#01", buf, sizeof buf);  // keys match whole row names only
  EXPECT_STREQ(buf, "QuoteWidth=150");
  EXPECT_EQ(prog_SetOption("Password=\"abc\""), 0);
  // The query shows an empty password although one is set, as the check after it proves.
  prog_QueryOption("password", buf, sizeof buf);
  EXPECT_STREQ(buf, "Password=\"\"");
  EXPECT_TRUE(prog_CheckPassword("abc"));
}

TEST_F(ProgFile, IpcMessages) {
  // Message 7 asks whether the settings dialog is open; message 1 reloads the settings file.
  EXPECT_EQ(prog_IpcMessage(7), 0);
  prog_SetDialogOpen(true);
  EXPECT_EQ(prog_IpcMessage(7), 1);
  prog_SetDialogOpen(false);
  Write("Options/Standard.cfg", "TEV4.15\nQuoteWidth=42\n");
  prog_IpcMessage(1);
  EXPECT_EQ(ProgOpts.QuoteWidth, 42);
}

// ---- password ------------------------------------------------------------------------------
TEST_F(ProgFile, PasswordIsStoredOnlyAsAHash) {
  EXPECT_EQ(prog_AskPassword(), 1);  // no password: no question
  ASSERT_EQ(prog_SetPassword("Secret12xyz"), 0);  // at most 8 characters count
  ASSERT_EQ(prog_Save(), 0);
  std::string text = Read("Options/Standard.cfg");
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_NE(text.find("Password=\"{pwhash}$argon2"), std::string::npos);
  // Clears the password in memory, so the checks below work with the hash read from the file.
  prog_Init();
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_TRUE(prog_HasPassword());
  EXPECT_TRUE(prog_CheckPassword("Secret12"));
  EXPECT_TRUE(prog_CheckPassword("Secret12other"));
  EXPECT_FALSE(prog_CheckPassword("secret12"));
  EXPECT_FALSE(prog_CheckPassword(""));
  // Unattended, no entry box can be shown: the protected function does not go on.
  EXPECT_EQ(prog_AskPassword(), 0);
  ASSERT_EQ(prog_SetPassword(""), 0);
  EXPECT_FALSE(prog_HasPassword());
  EXPECT_EQ(prog_AskPassword(), 1);
}

TEST_F(ProgFile, OldClearTextPasswordIsRestoredHashed) {
  Write("Options/Standard.cfg", "TEV4.00\n\nPassword=\"hunter2\"\nQuoteWidth=60\n");
  // Loading a clear-text password hashes it and rewrites the file at once, with the other settings
  // kept.
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_TRUE(prog_CheckPassword("hunter2"));
  EXPECT_FALSE(prog_CheckPassword("hunter"));
  std::string text = Read("Options/Standard.cfg");
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_NE(text.find("{pwhash}"), std::string::npos);
  EXPECT_NE(text.find("QuoteWidth=60"), std::string::npos);
  // The second load finds the hash. Hashing that again as if it were clear text would make the
  // check fail.
  prog_Init();
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_TRUE(prog_CheckPassword("hunter2"));
}

// ---- earlier versions ------------------------------------------------------------------------
TEST_F(ProgFile, OldProfileCarriesSettingsUntilSavedByThisVersion) {
  Write("Options/Standard.cfg", "TEV4.15\n\nQuoteWidth=60\nSafAskQuit=no\n");
  // Both files exist. While the profile's header is older, its 99 wins over the 60 in
  // Standard.cfg; with the header 4.15 below, its 98 is ignored and 60 counts.
  Write("Options/standard.tev", "TEV 3.92\nQuoteWidth=99\nSafAskQuit=yes\nWinWidth=100\n"
                                "Password=\"old\"\n");
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_EQ(ProgOpts.QuoteWidth, 99);
  EXPECT_EQ(ProgOpts.SafAskQuit, 1);
  EXPECT_TRUE(prog_CheckPassword("old"));
  Write("Options/standard.tev", "TEV 4.15\nQuoteWidth=98\n");
  prog_Init();
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_EQ(ProgOpts.QuoteWidth, 60);
}

TEST_F(ProgFile, FirstStartImportsTheOldFiles) {
  Write("Options/standard.tpa", "TEV3.50\nDownloadPath=\"OldDl\"\nMaxCaptureSize=7\n"
                                "WinWidth=5\nShellExe=\"sh\"\n");
  // The numbers are taken by position: 3 is DialMaxRetry, 45 DialRetryWait, and so on. Then come
  // the user name, the font, and lines marked $ for macros, # for book sections and ! for modem
  // texts.
  Write("Options/TEVPHONE.OPT",
        "TEV3.050\n"
        "3 45 1 0 1 99 31 2 1 8 1 1 90 1 12 1 99 1 1\n"
        "guest\n"
        "F 8.Courier\n"
        "$00ATX\n$01first\n$02second\n"
        "#1 Work\n#3 Friends\n"
        "!B BUSY|LINE\n!C CONNECT\n!X ignored\n");
  Write("Options/STANDARD.TEV", "TEV 3.20\nNoClickSend=no\n");
  // Answers 0 although Standard.cfg does not exist yet: the imported values count as loaded, and
  // are saved under the new name.
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_STREQ(ProgOpts.DownloadPath, "OldDl");
  EXPECT_STREQ(ProgOpts.ShellExe, "sh");
  EXPECT_EQ(ProgOpts.MaxCaptureSize, 7);
  EXPECT_EQ(ProgOpts.DialMaxRetry, 3);
  EXPECT_EQ(ProgOpts.DialRetryWait, 45);
  EXPECT_EQ(ProgOpts.DisconReloadStdOpts, 1);
  EXPECT_EQ(ProgOpts.AutoShow, 0);
  EXPECT_EQ(ProgOpts.MultiSel, 1);
  EXPECT_EQ(ProgOpts.IemsiDefault, 31);
  EXPECT_EQ(ProgOpts.DialTimeout, 90);
  EXPECT_EQ(ProgOpts.MultiLineChars, 12);
  EXPECT_EQ(ProgOpts.SmallDialWin, 1);
  EXPECT_EQ(ProgOpts.DisconEndProg, 1);
  EXPECT_STREQ(ProgOpts.IemsiUsername, "guest");
  EXPECT_STREQ(ProgOpts.PhoneBookFont, "8.Courier");
  // Before 3.062 the macros move up by one.
  EXPECT_STREQ(ProgOpts.DialMacros[0], "ATX");
  // Number 00 stays in place, 01 goes to index 2 and 02 to index 3, which leaves index 1 empty.
  EXPECT_STREQ(ProgOpts.DialMacros[1], "");
  EXPECT_STREQ(ProgOpts.DialMacros[2], "first");
  EXPECT_STREQ(ProgOpts.DialMacros[3], "second");
  EXPECT_STREQ(ProgOpts.BookSections[0], "Work");
  // Sections count from 1 in the file and from 0 here. Section 2 had no line and gets its number
  // as its name.
  EXPECT_STREQ(ProgOpts.BookSections[1], "#2");
  EXPECT_STREQ(ProgOpts.BookSections[2], "Friends");
  EXPECT_STREQ(ProgOpts.MdmBusyStr, "BUSY|LINE");
  EXPECT_STREQ(ProgOpts.MdmConnectStr, "CONNECT");
  EXPECT_STREQ(ProgOpts.MdmDropStr, "NO ANSWER|FAIL:");
  EXPECT_EQ(ProgOpts.NoClickSend, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("Options/standard.tpa")));
  EXPECT_FALSE(std::filesystem::exists(Path("Options/TEVPHONE.OPT")));
  EXPECT_FALSE(std::filesystem::exists(Path("Options/STANDARD.TPH")));
  std::string text = Read("Options/Standard.cfg");
  EXPECT_NE(text.find("DownloadPath=\"OldDl\""), std::string::npos);
}

TEST_F(ProgFile, NewerPhoneSettingsKeepTheirMacroNumbers) {
  Write("Options/standard.tpa", "TEV3.50\n");
  // 3.062 is the first version whose macro numbers are used unchanged, so $01 lands at index 1.
  Write("Options/STANDARD.TPH", "TEV3.062\n1 2\n\n$01first\n$04fourth\n");
  ASSERT_EQ(prog_Load(), 0);
  EXPECT_STREQ(ProgOpts.DialMacros[1], "first");
  EXPECT_STREQ(ProgOpts.DialMacros[4], "fourth");
  EXPECT_EQ(ProgOpts.DialMaxRetry, 1);
  EXPECT_EQ(ProgOpts.DialRetryWait, 2);
  EXPECT_EQ(ProgOpts.DisconReloadStdOpts, 0);  // a short line keeps the rest
}

} // namespace
