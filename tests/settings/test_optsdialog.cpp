// Binding option rows to the controls of a settings page built from a template.
#include <cstring>

#include "platform/os_gui.h"
#include "platform/vplat.h"
#include "settings/opts.h"
#include "settings/progopts.h"
#include "settings_fixture.h"

namespace {

// The ids tie the controls to the option rows. The spin ranges, up to 99999 and 999, are wider
// than the rows' limits, so a clamped value shows the work of the option code, not of the control.
const char* kPage =
    "dialog 700 \"Page\" 400 300\n"
    "check 20411 10 10 100 20 \"Echo\"\n"
    "check 20405 10 30 100 20 \"Capture\"\n"
    "spin 20907 120 10 60 20 0 99999\n"
    "spin 20900 120 40 60 20 0 999\n"
    "radio 20280 10 60 100 20 \"Keep\" group 1\n"
    "radio 20281 10 80 100 20 \"Font\" group 1\n"
    "radio 20282 10 100 100 20 \"Cells\" group 1\n"
    "entry 21030 10 130 300 20\n"
    "entry 21061 10 160 300 20\n"
    "entry 21062 10 190 300 20\n";
// WinHeight (20901) has no control on this page: it must be left alone.

TEST(OptsDialog, ValuesGoIntoControlsAndBack) {
  HWND page = os_LoadDlgTemplate(nullptr, kPage, nullptr, nullptr, false);
  ASSERT_NE(page, nullptr);
  opts_SetDefaults(&Opts);
  Opts.Echo = 1;
  Opts.TimeoutTime = 99999;  // loaded unchecked; the page shows the limit
  Opts.Dynamic = 2;
  strcpy(Opts.FKey[1], "F2 text");
  // Bindings are kept outside the page, so those of an earlier test must be cleared before new
  // ones are added.
  opts_BindReset();
  opts_BindDialog(nullptr, 0);
  opts_DialogFill(page);
  EXPECT_EQ(os_QueryDlgItemCheck(page, 20411), 1);
  LONG v = 0;
  ASSERT_TRUE(os_QueryDlgItemInt(page, 20907, &v));
  EXPECT_EQ(v, 3600);
  // The radio value is the offset from the first button, 20280: Dynamic 2 checks 20282, and
  // checking 20281 later reads back as 1.
  EXPECT_EQ(os_QueryDlgItemCheck(page, 20282), 1);
  EXPECT_STREQ(os_QueryDlgItemText(page, 21030).c_str(), "AT&F^M");
  EXPECT_STREQ(os_QueryDlgItemText(page, 21061).c_str(), "F2 text");

  os_SetDlgItemCheck(page, 20411, 0);
  os_SetDlgItemInt(page, 20900, 500);  // beyond WinWidth's 250
  os_SetDlgItemCheck(page, 20281, 1);
  os_SetDlgItemText(page, 21030, "ATZ^M \t ");
  os_SetDlgItemText(page, 21062, std::string(300, 'q').c_str());
  // Changed after the fill: a row without a control must keep the record's value, not one
  // remembered from the fill.
  Opts.WinHeight = 33;
  opts_DialogRead(page);
  EXPECT_EQ(Opts.Echo, 0);
  EXPECT_EQ(Opts.CaptStatus, 2);  // the grey third state, untouched, stays
  EXPECT_EQ(Opts.TimeoutTime, 3600);
  EXPECT_EQ(Opts.WinWidth, 250);
  EXPECT_EQ(Opts.WinHeight, 33);
  EXPECT_EQ(Opts.Dynamic, 1);
  EXPECT_STREQ(Opts.MdmIni, "ATZ^M");
  // An FKey element has 196 bytes, so 195 of the 300 characters fit beside the terminator and the
  // next element stays empty.
  EXPECT_EQ(strlen(Opts.FKey[2]), 195u);
  EXPECT_STREQ(Opts.FKey[3], "");
  os_DestroyWindow(page);
}

TEST(OptsDialog, BindingsBeyondTheTablesAreRefused) {
  int32_t flag = 1, number = 5;
  char text[8] = "abc";
  OPTENTRY bad[] = {
    {"F", &flag, OPT_FLAG, 4, 0, 0, 20499},
    {"N", &number, OPT_NUMBER, 4, 0, 9, 20750},
    {"S", text, OPT_STRING, 8, 0, 0, 21250},
    {"A", text, OPT_ARRAY, 4, 0, 2, 21249},  // element 1 would be slot 250
  };
  // flag is 1, so a box left unchecked shows that id 20499 was not bound. The array is not refused
  // as a whole: its first element is bound although its second is not.
  opts_BindReset();
  opts_BindDialog(bad, 4);
  HWND page = os_LoadDlgTemplate(nullptr,
      "dialog 701 \"P\" 100 100\ncheck 20499 1 1 10 10 \"x\"\nentry 21249 1 20 10 10\n",
      nullptr, nullptr, false);
  ASSERT_NE(page, nullptr);
  opts_DialogFill(page);
  EXPECT_EQ(os_QueryDlgItemCheck(page, 20499), 0);
  EXPECT_STREQ(os_QueryDlgItemText(page, 21249).c_str(), "abc");  // element 0 is bound
  os_DestroyWindow(page);
}

TEST(OptsDialog, DependencyRules) {
  HWND page = os_LoadDlgTemplate(nullptr,
      "dialog 702 \"P\" 100 100\ncheck 20430 1 1 10 10 \"x\"\nentry 21030 1 20 10 10\n"
      "spin 20908 1 40 10 10 0 10\nentry 21036 1 60 10 10\n",
      nullptr, nullptr, false);
  ASSERT_NE(page, nullptr);
  opts_BindReset();
  // The first id is the control to enable, the second the one it depends on: 21030 follows the
  // check box, and 21036 is enabled only while the spin control reads 3.
  ASSERT_TRUE(opts_AddDependency(21030, 20430, OPTS_DEP_CHECKED, 0, false));
  ASSERT_TRUE(opts_AddDependency(21036, 20908, OPTS_DEP_EQUAL, 3, false));
  os_SetDlgItemCheck(page, 20430, 0);
  os_SetDlgItemInt(page, 20908, 3);
  opts_DialogUpdateDependencies(page);
  EXPECT_FALSE(os_IsDlgItemEnabled(page, 21030));
  EXPECT_TRUE(os_IsDlgItemEnabled(page, 21036));
  os_SetDlgItemCheck(page, 20430, 1);
  os_SetDlgItemInt(page, 20908, 4);
  opts_DialogUpdateDependencies(page);
  EXPECT_TRUE(os_IsDlgItemEnabled(page, 21030));
  EXPECT_FALSE(os_IsDlgItemEnabled(page, 21036));
  os_DestroyWindow(page);
}

} // namespace

namespace {

TEST(ProgDialog, PasswordIsNeverShown) {
  HWND page = os_LoadDlgTemplate(nullptr,
      "dialog 703 \"P\" 200 100\nentry 21032 1 1 100 20 secret\nspin 20908 1 30 60 20 10 200\n",
      nullptr, nullptr, false);
  ASSERT_NE(page, nullptr);
  prog_SetDefaults(&ProgOpts);
  ASSERT_EQ(prog_SetPassword("pass1"), 0);
  prog_BindDialog();
  prog_DialogFill(page);
  // Eight asterisks for a five-character password: the page shows neither the text nor its length.
  EXPECT_STREQ(os_QueryDlgItemText(page, 21032).c_str(), "********");
  EXPECT_STREQ(os_QueryDlgItemText(page, 20908).c_str(), "77");
  // Asterisks left as they are mean no change and must not be stored as the password; other text
  // replaces it and an empty field removes it.
  prog_DialogRead(page);
  EXPECT_TRUE(prog_CheckPassword("pass1"));
  os_SetDlgItemText(page, 21032, "other");
  prog_DialogRead(page);
  EXPECT_TRUE(prog_CheckPassword("other"));
  os_SetDlgItemText(page, 21032, "");
  prog_DialogRead(page);
  EXPECT_FALSE(prog_HasPassword());
  os_DestroyWindow(page);
}

} // namespace
