// Translation profiles: load, save, bad lines, the DoTrans switch.
#include "screen_fixture.h"

#include "keyboard/trans.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "tev/progopts.h"

#include <string>

class TransTest : public ::testing::Test {
protected:
  void SetUp() override {
    Opts = OPTS{};
    Opts.DoTrans = 1;
    dir = std::string(Main.workDir.c_str()) + "/trans";
    OSYS::MakeDir(dir.c_str());
  }
  std::string Write(const char* name, const std::string& text) {
    std::string p = dir + "/" + name;
    EXPECT_TRUE(os_WriteFile(p.c_str(), text.data(), text.size()));
    return p;
  }
  std::string dir;
};

static const char kHead[] = "TEV4.15 // TRANSLATE\n// CHARACTER TRANSLATION TABLE (CHANGED ENTRIES ONLY)\n";

TEST_F(TransTest, OutwardOnlyEntry) {
  std::string p = Write("out.ttr", std::string(kHead) + "O|84|7B\n");
  ASSERT_EQ(trans_Init(p.c_str()), 0);
  EXPECT_EQ(trans_Translate('O', 0x84), '{');
  EXPECT_EQ(trans_Translate('I', 0x84), 0x84);
  EXPECT_EQ(trans_Translate('O', 'a'), 'a');
  EXPECT_EQ(trans_Translate('X', 'a'), -1);
  Opts.DoTrans = 0; // off: nothing is translated
  EXPECT_EQ(trans_Translate('O', 0x84), 0x84);
  EXPECT_EQ(trans_Translate('X', 'a'), 'a');
}

TEST_F(TransTest, BadLinesAreReportedAndSkipped) {
  std::string text = std::string(kHead) +
                     "// format: x|Old|New \n"
                     "X|41|42\n"      // wrong letter
                     "I|41|61\n"      // still counts after the bad line
                     "I|zz|01\n"      // not hex
                     "O\n"
                     "\n"
                     "I|4142|01\n"    // two digits, then the bar must follow
                     "O|FF|00\r\n";
  std::string p = Write("bad.ttr", text);
  ULONG asserts = os_AssertCount();
  ASSERT_EQ(trans_Init(p.c_str()), 0);
  EXPECT_EQ(os_AssertCount(), asserts); // outside data: reported once by the loader, no assertion
  EXPECT_EQ(trans_Translate('I', 'A'), 'a');
  EXPECT_EQ(trans_Translate('O', 0xFF), 0);
  EXPECT_EQ(trans_Translate('I', 0x42), 0x42);
}

TEST_F(TransTest, FirstTwoLinesAreNeverEntries) {
  std::string p = Write("head.ttr", "I|41|42\nI|43|44\nI|45|46\n");
  ASSERT_EQ(trans_Init(p.c_str()), 0);
  EXPECT_EQ(trans_Translate('I', 'A'), 'A');
  EXPECT_EQ(trans_Translate('I', 'C'), 'C');
  EXPECT_EQ(trans_Translate('I', 'E'), 'F');
}

TEST_F(TransTest, SaveWritesChangedEntriesInOrder) {
  ASSERT_EQ(trans_Init(Write("empty.ttr", kHead).c_str()), 0);
  trans_Table('I')[132] = 123; // as the dialog does on yes: both directions
  trans_Table('O')[123] = 132;
  trans_Table('I')[10] = 13;
  std::string p = dir + "/saved.ttr";
  ASSERT_EQ(trans_Save(p.c_str()), 0);
  std::string text;
  ASSERT_TRUE(os_ReadFile(p.c_str(), text));
  EXPECT_EQ(text, "TEV4.15 // TRANSLATE\n"
                  "// CHARACTER TRANSLATION TABLE (CHANGED ENTRIES ONLY)\n"
                  "// format: x|Old|New \n"
                  "//         x= I (inward) or O (outward), Old/New in hex\n"
                  "I|0A|0D\n"
                  "I|84|7B\n"
                  "O|7B|84\n");
  EXPECT_EQ(std::string(trans_FileName()), p);
  // read back into fresh tables
  ASSERT_EQ(trans_Init(Write("empty2.ttr", kHead).c_str()), 0);
  EXPECT_EQ(trans_Translate('I', 132), 132);
  ASSERT_EQ(trans_Load(p.c_str()), 0);
  EXPECT_EQ(trans_Translate('I', 132), 123);
  EXPECT_EQ(trans_Translate('O', 123), 132);
  EXPECT_EQ(trans_Translate('I', 10), 13);
  // saving without a name goes to the remembered file
  trans_Table('O')[1] = 2;
  ASSERT_EQ(trans_Save(nullptr), 0);
  ASSERT_TRUE(os_ReadFile(p.c_str(), text));
  EXPECT_NE(text.find("O|01|02\n"), std::string::npos);
}

TEST_F(TransTest, UnreadableProfileKeepsTheTables) {
  ASSERT_EQ(trans_Init(Write("one.ttr", std::string(kHead) + "I|41|5A\n").c_str()), 0);
  EXPECT_EQ(trans_Load((dir + "/missing.ttr").c_str()), -1);
  EXPECT_EQ(trans_Translate('I', 'A'), 'Z');
  EXPECT_EQ(trans_Save("/nonexistent-dir/x.ttr"), -1);
}

TEST_F(TransTest, BareNameIsFoundInTheOptionsDirectory) {
  std::snprintf(ProgOpts.OptsPath, sizeof ProgOpts.OptsPath, "%s", "trans");
  Write("Standard.ttr", std::string(kHead) + "I|61|41\n");
  ASSERT_EQ(trans_Init(nullptr), 0);
  EXPECT_EQ(trans_Translate('I', 'a'), 'A');
  EXPECT_EQ(std::string(trans_FileName()), dir + "/Standard.ttr");
}

TEST_F(TransTest, ParserNeverWritesOutsideTheTables) {
  BYTE in[256], out[256];
  std::string text = std::string(kHead) + std::string(500, 'I') + "\nO|FF|FF\nI|-1|-1\n";
  trans_Parse(text.data(), text.size(), in, out);
  EXPECT_EQ(out[255], 255);
}

// A new user has no profile: the dialog lists every character as itself, and a change saved
// there translates from then on.
TEST_F(TransTest, DialogWithoutAProfileShowsTheIdentity) {
  Opts.CodePage = 850;
  HWND dlg = os_LoadDlg(nullptr, 19302, trans_DialogProc, nullptr);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(std::string(os_DlgListText(dlg, 101, 'A').c_str()), "065 'A'");
  EXPECT_EQ(std::string(os_DlgListText(dlg, 102, 0xE9).c_str()), "233 '\xC3\xA9'");
  EXPECT_EQ(std::string(os_DlgListText(dlg, 101, 0).c_str()), "000 ' '");
  os_ShowWindow(dlg, true);
  std::string png = std::string(SCREEN_OUT) + "/translation_dialog.png"; // for a look by eye
  EXPECT_TRUE(os_WindowSnapshot(dlg, png.c_str()));
  trans_Table('O')['a'] = 'b';
  std::string p = dir + "/fresh.ttr";
  trans_SetFileName(p.c_str());
  ASSERT_TRUE(os_DlgClickItem(dlg, 1)); // OK saves
  os_DestroyWindow(dlg);
  EXPECT_EQ(trans_Translate('O', 'a'), 'b');
  EXPECT_EQ(trans_Translate('O', 'c'), 'c');
}

// The profile dialog, driven as a user would: its lists, Reset, Cancel and Save.
TEST_F(TransTest, DialogListsResetCancelAndSave) {
  Opts.CodePage = 850;
  std::string p = Write("dlg.ttr", std::string(kHead) + "I|41|61\nO|84|7B\n");
  ASSERT_EQ(trans_Init(p.c_str()), 0);
  EXPECT_EQ(trans_ListLine(trans_Table('I'), 'A'), "065 'A'  ->  097 'a'");
  EXPECT_EQ(trans_ListLine(trans_Table('I'), 0), "000 ' '");
  EXPECT_EQ(trans_MappingText(123, 132), "123 '{'  ->  132 '\xE2\x80\x9E'");

  HWND dlg = os_LoadDlg(nullptr, 19302, trans_DialogProc, nullptr);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(os_DlgListCount(dlg, 101), 256);
  EXPECT_EQ(os_DlgListCount(dlg, 102), 256);
  EXPECT_EQ(std::string(os_DlgListText(dlg, 101, 'A').c_str()), "065 'A'  ->  097 'a'");
  EXPECT_NE(std::string(os_QueryWindowText(dlg).c_str()).find("[" + p + "]"), std::string::npos);
  ASSERT_TRUE(os_DlgClickItem(dlg, 103)); // Reset of the Receive list
  EXPECT_EQ(trans_Translate('I', 'A'), 'A');
  EXPECT_EQ(trans_Translate('O', 0x84), '{'); // the Send table is untouched
  EXPECT_EQ(std::string(os_DlgListText(dlg, 101, 'A').c_str()), "065 'A'");
  ASSERT_TRUE(os_DlgClickItem(dlg, 2)); // Cancel restores the copies
  EXPECT_EQ(trans_Translate('I', 'A'), 'a');
  os_DestroyWindow(dlg);

  dlg = os_LoadDlg(nullptr, 19302, trans_DialogProc, nullptr);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(os_DlgClickItem(dlg, 104)); // Reset of the Send list, then Save
  ASSERT_TRUE(os_DlgClickItem(dlg, 1));
  os_DestroyWindow(dlg);
  std::string text;
  ASSERT_TRUE(os_ReadFile(p.c_str(), text));
  EXPECT_NE(text.find("I|41|61\n"), std::string::npos);
  EXPECT_EQ(text.find("O|"), std::string::npos);
}

// Bad lines are skipped and counted; the first one's number is that of the file's line (a line
// longer than the parser's buffer still counts once).
TEST_F(TransTest, BadLinesAreCountedWithTheFirstOnesLineNumber) {
  struct ROW { std::string body; int bad, first; };
  const ROW rows[] = {
      {"I|61|41\nO|41|61\n", 0, 0},
      {"I|61|41\nX|41|61\nO|zz\n", 2, 4},
      {"// note\n" + std::string(300, 'a') + "\nI|61|41\nbad\n", 4, 4}, // the long line is cut in three
      {"I|61|41\n\n\nQ\n", 1, 6},
  };
  for (const ROW& r : rows) {
    BYTE in[256], out[256];
    std::string text = std::string(kHead) + r.body;
    int first = -1;
    EXPECT_EQ(trans_Parse(text.data(), text.size(), in, out, &first), r.bad) << r.body;
    EXPECT_EQ(first, r.first) << r.body;
  }
}
