// The phone cost tariff: file reading under bad input, slots and the cost of calls by zone,
// day, holiday, across midnight and across a tariff change; the timer and the status texts.
#include <gtest/gtest.h>

#include "core/tevmain.h"
#include "hostdir/fee.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "tev/progopts.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Weekday zone T1, night zone T2 across midnight, weekend and holiday zone T3, lunch zone T5,
// T6 overlapping T1.
const char* kTariff =
    "TEV4.15 // PHONEFEE\n"
    "TIME1=1|08:00:00-18:00:00\n"
    "TIME2=1|18:00:01-07:59:59\n"
    "TIME3=6|00:00:00-23:59:59\n"
    "TIME5=1|12:00:00-13:00:00\n"
    "TIME6=1|09:00:00-11:00:00\n"
    "FEE0=|Local |12/60@T1 |6/60@T2 |5/60@T3 | | | |\n"
    "FEE1=|Long |23/60+12/60@T1 | | | | | |\n"
    "FEE2=|Two |10/60@T3,T5 | | | | | |\n"
    "FEE3=|Overlap |7/60@T6 |12/60@T1 | | | | |\n"
    "WEEKTYPE=0\nMODEMCONNECT=0\nNOREPORT=0\nDISABLED=0\nBUTTONMODE=0\n*\n%\n"
    "# holidays\n9999-12-25 Xmas\n97-5-1 Labour day\n";

// Month and day are given as people write them, so tm_mon gets mo - 1 and tm_year gets y - 1900.
// timegm takes the fields as UTC, and the tests split times again with gmtime_r, so the expected
// days and hours do not move with the time zone of the machine.
time_t At(int y, int mo, int d, int h, int mi, int s) {
  struct tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
  return timegm(&t);
}

// Takes a tariff text the way a file would go: defaults first, so that keys absent from the text
// have a value, then the parser, then the preparation. The year serves the holiday lines: it
// completes two-digit years and stands in for 9999. Holiday lines that give no date are put in bad
// if the caller passes a list.
FEETABLE Load(const std::string& text, int year = 2026, std::vector<std::string>* bad = nullptr) {
  FEETABLE t;
  fee_TableDefaults(&t);
  fee_ParseText(text.data(), text.size(), &t);
  fee_TablePrepare(&t, year, bad);
  return t;
}

TEST(FeeCost, TableOfCalls) {
  FEETABLE t = Load(kTariff);
  // 2026-12-22 is a Tuesday; 12-24 Thursday; 12-25 (a holiday) Friday; 12-26 Saturday.
  struct Case {
    // Printed when a case fails, since the two numbers alone would not tell which rule broke.
    const char* what;
    int cls;
    time_t start;
    // Length of the call. A period that has begun is charged in full, so with 12/60 a call of 60
    // seconds costs 12 and one of 61 costs 24.
    long seconds;
    // The zone is looked up again where a period begins. From 17:59:00 for 180 seconds the periods
    // begin at 17:59:00 and 18:00:00, both still in T1, and at 18:01:00 in T2: 12 + 12 + 6 = 30.
    // With a first part, 61 seconds of 23/60+12/60 cost 23 for the first minute and 12 for the
    // period begun after it, 35.
    long cost;
  } cases[] = {
      {"weekday, one period", 0, At(2026, 12, 22, 10, 0, 0), 60, 12},
      {"weekday, a started second period", 0, At(2026, 12, 22, 10, 0, 0), 61, 24},
      {"no time, no cost", 0, At(2026, 12, 22, 10, 0, 0), 0, 0},
      {"first part only", 1, At(2026, 12, 22, 10, 0, 0), 30, 23},
      {"first part then a period", 1, At(2026, 12, 22, 10, 0, 0), 61, 35},
      {"night zone before midnight", 0, At(2026, 12, 22, 23, 0, 0), 60, 6},
      {"night zone after midnight", 0, At(2026, 12, 22, 7, 0, 0), 60, 6},
      {"Saturday", 0, At(2026, 12, 26, 12, 0, 0), 60, 5},
      {"holiday on a Friday", 0, At(2026, 12, 25, 12, 0, 0), 60, 5},
      {"tariff change at 18:00", 0, At(2026, 12, 22, 17, 59, 0), 180, 12 + 12 + 6},
      {"evening into day", 0, At(2026, 12, 22, 7, 59, 0), 120, 6 + 12},
      {"midnight into a holiday", 0, At(2026, 12, 24, 23, 59, 0), 120, 6 + 5},
      {"second zone of an expression", 2, At(2026, 12, 22, 12, 30, 0), 60, 10},
      {"first zone of the same expression", 2, At(2026, 12, 26, 10, 0, 0), 60, 10},
      {"no zone applies", 2, At(2026, 12, 22, 10, 0, 0), 600, 0},
      {"overlapping zones: the first slot wins", 3, At(2026, 12, 22, 10, 0, 0), 60, 7},
      {"leaving the overlap", 3, At(2026, 12, 22, 10, 59, 30), 90, 7 + 12},
      {"class out of range", 12, At(2026, 12, 22, 10, 0, 0), 60, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fee_CostOf(&t, c.cls, c.start, c.seconds), c.cost) << c.what;
}

TEST(FeeCost, SlotsAndDays) {
  FEETABLE t = Load(kTariff);
  // Slots follow the order of the expressions in the FEE line: T2 stands in the second one of
  // class 0, hence slot 1 at 23:00 and slot 0 at noon, when T1 applies.
  EXPECT_EQ(fee_SlotAt(&t, 0, At(2026, 12, 22, 23, 0, 0)), 1);
  EXPECT_EQ(fee_SlotAt(&t, 0, At(2026, 12, 22, 12, 0, 0)), 0);
  EXPECT_EQ(fee_SlotAt(&t, 2, At(2026, 12, 22, 12, 30, 0)), 6); // the second zone lives in slot k + 6
  struct tm d{};
  time_t labour = At(2097, 5, 1, 12, 0, 0); // "97-5-1": year 97 of the current century
  gmtime_r(&labour, &d);
  // 2097-05-01 is a Wednesday, so the Sunday kind can come from the holiday list alone.
  EXPECT_EQ(fee_DayKind(&t, d), FEE_SUN);
  time_t xmas = At(2031, 12, 25, 12, 0, 0); // year 9999: every year
  gmtime_r(&xmas, &d);
  EXPECT_EQ(fee_DayKind(&t, d), FEE_SUN);
  time_t friday = At(2026, 12, 18, 12, 0, 0), saturday = At(2026, 12, 19, 12, 0, 0);
  gmtime_r(&friday, &d);
  EXPECT_EQ(fee_DayKind(&t, d), FEE_MONFRI);
  t.weekType = 1; // Friday counts as Saturday, Saturday as Sunday
  EXPECT_EQ(fee_DayKind(&t, d), FEE_SAT);
  gmtime_r(&saturday, &d);
  EXPECT_EQ(fee_DayKind(&t, d), FEE_SUN);
  // The shifted day kind reaches the cost as well. Zone T1 has mask 1, Monday to Friday, and T3
  // has mask 6, Saturday and Sunday; a Friday that counts as Saturday therefore costs 5 at noon
  // instead of 12.
  EXPECT_EQ(fee_CostOf(&t, 0, friday, 60), 5);
}

TEST(FeeExpression, Forms) {
  struct Case {
    const char* text;
    bool ok;
    // a/b is the first part, charged once, and c/d the part that repeats. Without a "+" the first
    // part stays 0/0, and the numbers may have fractions, as 7.5 shows.
    double a = 0, b = 0, c = 0, d = 0;
    // Zones are counted from 0 here but from 1 in the text: T1 is 0 and T16 is 15. A value of -1
    // means that no zone is named.
    int z1 = -1, z2 = -1;
  } cases[] = {
      {"12/60@T1", true, 0, 0, 12, 60, 0, -1},
      {" 12 / 60 @ t3 , t5 ", true, 0, 0, 12, 60, 2, 4},
      {"23/60+12/60@T2", true, 23, 60, 12, 60, 1, -1},
      {"23/60+12/7.5@T2,T16", true, 23, 60, 12, 7.5, 1, 15},
      {"12/60@T17", true, 0, 0, 12, 60, -1, -1}, // reads, but names no zone
      {"12/60", false}, {"12/60@T", false}, {"abc", false}, {"", false},
      {"12/60@T1,T2,T3", false}, {"-5/60@T1", false}, {"INF/60@T1", false},
      {"1e400/60@T1", false}, {"12/60@@T1", false},
  };
  for (const Case& c : cases) {
    FEESLOT one, two;
    ASSERT_EQ(fee_ParseExpression(c.text, &one, &two), c.ok) << c.text;
    // After a refused text the slots are not looked at; the refusal itself is what the case tests.
    if (!c.ok) continue;
    EXPECT_EQ(one.a, c.a) << c.text;
    EXPECT_EQ(one.b, c.b) << c.text;
    EXPECT_EQ(one.c, c.c) << c.text;
    EXPECT_EQ(one.d, c.d) << c.text;
    EXPECT_EQ(one.zone, c.z1) << c.text;
    EXPECT_EQ(two.zone, c.z2) << c.text;
  }
  // The dialog's checks: the first zone must be one of the sixteen.
  EXPECT_TRUE(fee_CheckExpression("5/60@T16"));
  // fee_ParseExpression accepts the same form with T17 and gives zone -1, so a file with it still
  // loads. The check for the dialog is stricter and refuses it.
  EXPECT_FALSE(fee_CheckExpression("5/60@T17"));
  EXPECT_FALSE(fee_CheckExpression("5/60@T0"));
  EXPECT_TRUE(fee_CheckZoneText("18:00:00-08:00:00"));
  // Hours end at 23 and minutes at 59, and the seconds must be written out. An end earlier than
  // the start is accepted, as above, because a zone may run across midnight.
  EXPECT_FALSE(fee_CheckZoneText("24:00:00-08:00:00"));
  EXPECT_FALSE(fee_CheckZoneText("18:00-08:00"));
  EXPECT_FALSE(fee_CheckZoneText("18:00:00-08:60:00"));
  // The message shown to the user has to name the same range of zones that the check accepts.
  EXPECT_NE(std::string(os_GetText(10140)).find("T<1-16>"), std::string::npos);
}

TEST(FeeFile, BadLinesAreSkipped) {
  std::string longText(10000, 'X');
  std::string text = "TEV4.15 // PHONEFEE\n"
                     "TIME0=1|08:00:00-18:00:00\n"          // no zone 0
                     "TIME17=1|08:00:00-18:00:00\n"         // nor 17
                     "TIME2=1|" + longText + "\n"           // a zone text of 10,000 characters
                     "TIME3=x|08:00:00-18:00:00\n"          // no mask
                     "TIME1=7|00:00:00-23:59:59\n"
                     "FEE10=|Nowhere |1/1@T1 |\n"           // no class 10
                     "FEE1=|" + longText + " |" + longText + "|\n"
                     "FEE2=|Short\n"                        // the line ends early
                     "FEE3=|Late |4/60@T1 |\n"
                     "garbage " + longText + "\n"
                     "DISABLED=0\n"
                     "BUTTONMODE=1\n*\nTIME4=1|00:00:00-23:59:59\n";
  std::vector<std::string> bad;
  // TIME2 and FEE1 are numbers in the text but indexes differ: TIMEn fills zone[n - 1], while FEEn
  // fills cls[n].
  FEETABLE t = Load(text, 2026, &bad);
  EXPECT_TRUE(t.zone[0].valid);
  EXPECT_EQ(t.zone[0].mask, 7);
  // The text is cut to the size of its field and kept, but what is left is no time range, so the
  // zone is not valid and cannot apply to a call.
  EXPECT_EQ(strlen(t.zone[1].text), (size_t)FEE_ZONETEXT);
  EXPECT_FALSE(t.zone[1].valid);
  EXPECT_FALSE(t.zone[2].valid);
  EXPECT_FALSE(t.zone[3].valid); // after "*" nothing is read
  EXPECT_EQ(strlen(t.cls[1].name), (size_t)FEE_NAME);
  EXPECT_EQ(strlen(t.cls[1].expr[0]), (size_t)FEE_EXPR);
  // The cut expression names no zone. Its slot is therefore marked with -1 rather than left with a
  // zone number from elsewhere.
  EXPECT_EQ(t.cls[1].slot[0].zone, -1);
  EXPECT_STREQ(t.cls[2].name, "Short");
  EXPECT_STREQ(t.cls[2].expr[0], "");
  EXPECT_STREQ(t.cls[3].name, "Late"); // the short line did not swallow the next one
  EXPECT_STREQ(t.cls[3].expr[0], "4/60@T1");
  EXPECT_EQ(t.disabled, 0);
  // This value comes after the 10,000 characters of the garbage line, which shows that reading
  // goes on behind a line that is too long.
  EXPECT_EQ(t.buttonMode, 1);
  EXPECT_EQ(t.holidays, fee_DefaultHolidays); // no "%" line: the default holidays
  // The list is for holiday lines. Wrong TIME and FEE lines are passed over without an entry in
  // it.
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(t.dateCount, 4);
}

TEST(FeeFile, HolidaysAndRoundTrip) {
  // kTariff ends inside its holiday part, so the lines added here are read as holidays. Two of
  // them are no dates, two are comments, and the last is a date behind a tab and blanks.
  std::string text = std::string(kTariff) + "2026-13-01 bad month\nnot a date\n;comment\n/ also\n\t  2026-7-4\n";
  std::vector<std::string> bad;
  FEETABLE t = Load(text, 2026, &bad);
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0], "2026-13-01 bad month");
  EXPECT_EQ(bad[1], "not a date");
  ASSERT_EQ(t.dateCount, 3);
  // The 9999 of the file is replaced by the year given to Load, and everyYear keeps the fact that
  // the day recurs.
  EXPECT_EQ(t.dates[0].year, 2026);
  EXPECT_TRUE(t.dates[0].everyYear);
  EXPECT_EQ(t.dates[1].year, 2097);
  EXPECT_EQ(t.dates[2].month, 7);

  std::string written = fee_FormatText(&t);
  EXPECT_EQ(written.rfind("TEV4.15 // PHONEFEE\nTIME1=1|08:00:00-18:00:00\n", 0), 0u);
  EXPECT_NE(written.find("FEE0=|Local |12/60@T1 |6/60@T2 |5/60@T3 | | | |\n"), std::string::npos);
  // In memory the holiday lines end with CR LF, as the edit in the dialog test shows; the file
  // gets plain line feeds.
  EXPECT_EQ(written.find('\r'), std::string::npos);
  FEETABLE back = Load(written);
  // Writing, reading and writing again must give the same text, otherwise a tariff would change a
  // little with each save.
  EXPECT_EQ(fee_FormatText(&back), written);
  EXPECT_EQ(back.holidays, t.holidays);

  // More than 128 dates: the rest are dropped.
  std::string many = "TEV4.15\n*\n%\n";
  // i % 28 + 1 stays within 1 to 28, so the lines are valid dates and what limits the count is the
  // table, not the parser.
  for (int i = 0; i < 200; i++) many += "2026-1-" + std::to_string(i % 28 + 1) + "\n";
  FEETABLE m = Load(many);
  EXPECT_LE(m.dateCount, FEE_DATES);
  EXPECT_LE(m.holidays.size(), (size_t)FEE_HOLIDAYTEXT);
}

// The module over files, with a clock of the test's own.
time_t gNow = 0;
// gNow stands still unless a test changes it, so online times and costs come out the same however
// long a test runs.
time_t TestClock() { return gNow; }

// Gives a test its own work directory with an Options folder and a fixed clock. The module keeps
// its table, class and timer between calls, so a test calls fee_Init and selects a class before it
// relies on them.
struct FeeModule : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/tev-fee-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    std::filesystem::create_directories(dir / "Options");
    os_SetUnattended(true);
    Main.workDir = dir.c_str();
    strcpy(ProgOpts.OptsPath, "Options");
    fee_SetClock(TestClock);
    // 10:01:01, which is 61 seconds after 10:00:00. A timer set to 0:01:01 thus belongs to a call
    // begun at 10:00:00 in zone T1.
    gNow = At(2026, 12, 22, 10, 0, 0) + 61; // a Tuesday
  }
  void TearDown() override {
    fee_SetClock(nullptr);
    // With an error code remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a following fee_Init(nullptr) reads it.
  void Write(const std::string& text) { std::ofstream(dir / "Options" / "STANDARD.FEE", std::ios::binary) << text; }
};

TEST_F(FeeModule, MissingFileLeavesItOff) {
  EXPECT_EQ(fee_Init(nullptr), -1);
  // The table can be used after a failed fee_Init; it is marked as disabled, and the status text
  // and the cost follow from that.
  EXPECT_EQ(fee_Table()->disabled, 1);
  char money[64], time[64];
  fee_StatusText(money, time);
  EXPECT_STREQ(money, "<OFF>");
  EXPECT_EQ(fee_CurrentCost(), 0);
  EXPECT_EQ(fee_Init((dir / "nothing.fee").c_str()), -1);
}

TEST_F(FeeModule, TimerCostAndStatus) {
  Write(kTariff);
  ASSERT_EQ(fee_Init(nullptr), 0);
  fee_SelectClass(0);
  EXPECT_EQ(fee_SetTimer("0:01:01"), 1);
  int h, m, s;
  EXPECT_EQ(fee_OnlineTime(&h, &m, &s), 1);
  EXPECT_EQ(h * 3600 + m * 60 + s, 61);
  // 61 seconds in T1 are two periods of 12.
  EXPECT_EQ(fee_CurrentCost(), 24);
  char money[64], time[64];
  fee_StatusText(money, time);
  EXPECT_STREQ(time, "00:01:01");
  EXPECT_EQ(std::string(money).substr(0, 4), "A1: ");
  EXPECT_NE(std::string(money).find(" 0"), std::string::npos) << money;
  EXPECT_EQ(std::string(money).substr(std::string(money).size() - 2), "24") << money;
  fee_RunTimer(0);
  fee_StatusText(money, time);
  EXPECT_EQ(money[0], 'a'); // lower case while stopped
  EXPECT_EQ(fee_CurrentCost(), 24); // still readable after the call
  // Mode 2 shows the online time in place of the money, so both texts are equal.
  fee_Table()->buttonMode = 2;
  fee_StatusText(money, time);
  EXPECT_STREQ(money, time);
  fee_Table()->buttonMode = 7;
  fee_StatusText(money, time);
  EXPECT_STREQ(money, "ERROR");
  // An unknown mode is reported once as ERROR and then replaced by 2, so the next status text is a
  // normal one.
  EXPECT_EQ(fee_Table()->buttonMode, 2);

  // Timer texts: minutes and seconds below 60, nothing negative.
  for (const char* bad : {"1:60:00", "1:00:60", "-1:00:00", "1:00", "a:b:c", ""}) EXPECT_EQ(fee_SetTimer(bad), 0) << bad;
  // Hours have no upper limit of 24; a long connection simply counts on.
  EXPECT_EQ(fee_SetTimer("100:00:00"), 1);
  fee_OnlineTime(&h, &m, &s);
  EXPECT_EQ(h, 100);
  fee_StartTimer(0);
  fee_RunTimer(0);
  EXPECT_EQ(fee_ElapsedMs(), 0);
}

TEST_F(FeeModule, ClassesAndSave) {
  Write(kTariff);
  ASSERT_EQ(fee_Init(nullptr), 0);
  fee_SelectClass('c');
  EXPECT_EQ(fee_CurrentClass(), 2);
  // A number or letter outside the ten classes leaves the selection as it was: 12 keeps class 2,
  // and 'k', one past 'J', keeps class 9.
  fee_SelectClass(12);
  EXPECT_EQ(fee_CurrentClass(), 2);
  fee_SelectClass('J');
  EXPECT_EQ(fee_CurrentClass(), 9);
  fee_SelectClass('k');
  EXPECT_EQ(fee_CurrentClass(), 9);
  fee_SelectClass(0);
  EXPECT_EQ(fee_ClassList(), "A:Local|B:Long|C:Two|D:Overlap|E:|F:|G:|H:|I:|J:");
  // fee_Table gives the live table, so a change made through it is what fee_Save writes.
  strcpy(fee_Table()->cls[4].name, "Saved");
  ASSERT_EQ(fee_Save(nullptr), 0);
  ASSERT_EQ(fee_Init(nullptr), 0);
  EXPECT_STREQ(fee_Table()->cls[4].name, "Saved");
  // Missing directories are not created; the save fails with -1.
  EXPECT_EQ(fee_Save((dir / "no" / "such" / "dir.fee").c_str()), -1);
}

TEST_F(FeeModule, EditorDialogShowsChecksAndSaves) {
  Write(kTariff);
  ASSERT_EQ(fee_Init(nullptr), 0);
  fee_SelectClass(1);
  // The hook is a lambda without captures and can reach the output directory because the string is
  // static.
  static std::string out;
  out = FEE_OUT;
  // The hook runs while fee_Dialog has the dialog open and plays the user. It has to end with a
  // click that closes the dialog.
  fee_dialogHook = [](HWND d) {
    EXPECT_EQ(os_QueryDlgItemText(d, 304).Std(), "08:00:00-18:00:00"); // T1
    EXPECT_EQ(os_QueryDlgItemCheck(d, 305), 1);                        // T1 on Mo-Fr
    EXPECT_EQ(os_QueryDlgItemCheck(d, 306), 0);
    EXPECT_EQ(os_QueryDlgItemText(d, 400).Std(), "Local");
    EXPECT_EQ(os_QueryDlgItemText(d, 401).Std(), "12/60@T1");
    EXPECT_EQ(os_DlgListSelected(d, 500), 1);
    EXPECT_EQ(os_DlgListText(d, 500, 0).Std(), "A:Local");
    // Row 0 is the comment line "# holidays": the list shows the holiday text line by line, not
    // just the dates.
    EXPECT_EQ(os_DlgListText(d, 601, 1).Std(), "9999-12-25 Xmas");
    EXPECT_EQ(os_QueryDlgItemCheck(d, 201), 0);
    for (int page : {0, 1, 3, 6}) {
      os_DlgTabSelect(d, 100, page);
      EXPECT_TRUE(os_WindowSnapshot(d, (out + "/fee_dialog_" + std::to_string(page) + ".png").c_str()));
    }
    // A wrong zone text or expression keeps the dialog open on its page.
    os_SetDlgItemText(d, 308, "25:00:00-08:00:00");
    os_DlgClickItem(d, OS_DID_OK);
    // The refused OK brings up the page with the wrong field, here the zones on page 1 and below
    // the expressions on page 3.
    EXPECT_EQ(os_DlgTabSelected(d, 100), 1);
    os_SetDlgItemText(d, 308, "18:00:00-08:00:00");
    os_SetDlgItemText(d, 412, "5/60@T17");
    os_DlgClickItem(d, OS_DID_OK);
    EXPECT_EQ(os_DlgTabSelected(d, 100), 3);
    // T16 has no TIME line in this tariff and is still accepted; the check looks at the number,
    // not at whether the zone is defined.
    os_SetDlgItemText(d, 412, "5/60@T16");
    os_SetDlgItemText(d, 410, "Night");
    os_SetDlgItemCheck(d, 207, 1);        // show the online time
    os_SetDlgItemText(d, 602, "2027-1-6");
    os_DlgClickItem(d, 603);              // add a holiday
    os_DlgListSelect(d, 500, 2);
    os_DlgClickItem(d, OS_DID_OK);
  };
  EXPECT_EQ(fee_Dialog(), 1);
  fee_dialogHook = nullptr;
  EXPECT_EQ(fee_CurrentClass(), 2);
  ASSERT_EQ(fee_Init(nullptr), 0); // what was saved reads back
  const FEETABLE* t = fee_Table();
  EXPECT_STREQ(t->zone[1].text, "18:00:00-08:00:00");
  EXPECT_STREQ(t->cls[1].name, "Night");
  EXPECT_STREQ(t->cls[1].expr[1], "5/60@T16");
  EXPECT_EQ(t->buttonMode, 2);
  EXPECT_NE(t->holidays.find("2027-1-6\r\n"), std::string::npos);
  // Cancel changes nothing.
  fee_dialogHook = [](HWND d) {
    os_SetDlgItemText(d, 400, "Changed");
    os_DlgClickItem(d, OS_DID_CANCEL);
  };
  EXPECT_EQ(fee_Dialog(), 0);
  fee_dialogHook = nullptr;
  // The text typed before Cancel stayed in the dialog and did not reach the table.
  EXPECT_STREQ(fee_Table()->cls[0].name, "Local");
}

} // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform that is already set in the environment, so the dialogs
  // can be watched on a real screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  // The dialog test needs the window layer, so it is started before the tests and shut down after
  // them. The 2 tells a failed start from failed tests, for which RUN_ALL_TESTS returns 1.
  if (os_Initialize(nullptr, argc, argv) != 0) return 2;
  int rc = RUN_ALL_TESTS();
  os_Initialize(OS_SHUTDOWN);
  return rc;
}
