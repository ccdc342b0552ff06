// Calling log lines and file, multi-line hosts, entry statistics over a table of rows, the
// monthly report and the statistics and summary texts.
#include <gtest/gtest.h>

#include "core/tevmain.h"
#include "hostdir/calllog.h"
#include "hostdir/fee.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts as UTC, so the value does not depend on the machine's time zone. struct tm counts years
// from 1900 and months from 0: December 2026 becomes 126 and 11.
time_t At(int y, int mo, int d, int h, int mi, int s) {
  struct tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
  return timegm(&t);
}

// Binary mode keeps line ends as written, which the exact comparisons need; a missing file reads
// as empty.
std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A host directory of a few entries, as the host directory will hand its rows over.
struct ENTRY {
  std::string name, plain;
  // Times are in seconds and money in hundredths, so 750 is 7.50.
  int32_t lastcall = 0, calls = 0, totaltime = 0, totalmoney = 0, monthmoney = 0;
};
// These stand at namespace scope because the callbacks in SetUp are lambdas without captures.
std::vector<ENTRY> gTable;
int gSaves = 0;
std::vector<std::string> gUnqueued;

// Hands out pointers into gTable, so the visitor updates the entries in place; the table must not
// grow or shrink during the walk. Returns how many rows the visitor accepted, not how many it saw.
int ForEach(bool (*visit)(PHSTATROW&, void*), void* context) {
  int n = 0;
  for (ENTRY& e : gTable) {
    // An entry without a name is an empty slot and is not shown to the visitor.
    if (e.name.empty()) continue;
    PHSTATROW r{e.name.c_str(), e.plain.c_str(), &e.lastcall, &e.calls, &e.totaltime, &e.totalmoney, &e.monthmoney};
    if (visit(r, context)) n++;
  }
  return n;
}

const char* kEnabled = "TEV4.15 // PHONEFEE\nDISABLED=0\nNOREPORT=0\n*\n";

struct CallLog : ::testing::Test {
  std::filesystem::path dir;
  // Replaces the fee file on disk only; the tests call fee_Init afterwards to have the new text
  // take effect.
  void Write(const std::string& text) {
    std::filesystem::create_directories(dir / "Options");
    std::ofstream(dir / "Options" / "STANDARD.FEE", std::ios::binary) << text;
  }
  void SetUp() override {
    char templ[] = "/tmp/tev-calllog-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    std::filesystem::create_directories(dir / "Capture");
    os_SetUnattended(true);
    Main.workDir = dir.c_str();
    strcpy(ProgOpts.OptsPath, "Options");
    strcpy(ProgOpts.CapturePath, "Capture");
    // A name relative to CapturePath, so the log ends up as Capture/calls.log below the temporary
    // directory.
    strcpy(ProgOpts.CallingLogFile, "calls.log");
    ProgOpts.MultiLineSupport = 1;
    ProgOpts.MultiLineChars = 6;
    // Rows 0 and 3 share the six characters "BBSLin" once the & is dropped, so they count as two
    // lines of one host. Row 1 is an empty slot and row 2 a different host.
    gTable = {{"BBSLine1", "BBSLine1"}, {"", ""}, {"~Other", "Other"}, {"BBS&Line2", "BBSLine2"}};
    gSaves = 0;
    gUnqueued.clear();
    ph_StatSource = PHSTATSOURCE{ForEach, [] { gSaves++; }, [](const char* n) { gUnqueued.push_back(n); }};
  }
  void TearDown() override {
    // Takes the callbacks out again so that they do not stay installed after the test.
    ph_StatSource = PHSTATSOURCE{};
    ProgOpts.CallingLogFile[0] = 0;
    // The error_code form does not throw, so a failed clean-up cannot end the test run.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST_F(CallLog, LinesAndTheNewFilesHeader) {
  time_t t = At(2026, 12, 22, 9, 5, 7);
  EXPECT_EQ(ph_LogLineConnect(t, "BBSLine1"), "22.12.2026 09:05:07  C+: BBSLine1\n");
  EXPECT_EQ(ph_LogLineConnect(t, ""), "22.12.2026 09:05:07  C+: N/A\n");
  EXPECT_EQ(ph_LogLineNumber(t, "555-1234"), "22.12.2026 09:05:07  C#: 555-1234\n");
  EXPECT_EQ(ph_LogLineLost(t, 0, 1, 5, 0), "22.12.2026 09:05:07  C-: 00:01:05\n\n");
  // The whole part takes at least three places after a space and grows when needed: 250 gives "
  // 2.50", and 123456 below gives " 1234.56" uncut.
  EXPECT_EQ(ph_LogLineLost(t, 0, 1, 5, 250), "22.12.2026 09:05:07  C-: 00:01:05   2.50\n\n");
  EXPECT_EQ(ph_LogLineLost(t, 2, 0, 0, 123456), "22.12.2026 09:05:07  C-: 02:00:00 1234.56\n\n");

  ASSERT_EQ(ph_CallingLogWrite(ph_LogLineConnect(t, "BBSLine1").c_str()), 0);
  ASSERT_EQ(ph_CallingLogWrite(ph_LogLineLost(t + 65, 0, 1, 5, 0).c_str()), 0);
  std::string log = Read(dir / "Capture" / "calls.log");
  // Comparing the whole file shows that the header came with the first write and was not repeated
  // by the second. 65 seconds after 09:05:07 is 09:06:12.
  EXPECT_EQ(log, "// C+ = carrier detect (host name) \n// C# = called number\n"
                 "// UL = upload (name, size, duration, cps)\n// DL = download (name, size, duration, cps)\n"
                 "// C- = carrier lost\n// (N/A means 'not available')\n"
                 "22.12.2026 09:05:07  C+: BBSLine1\n22.12.2026 09:06:12  C-: 00:01:05\n\n");
  // No setting: no log. A directory that does not exist: the call goes on, -1.
  ProgOpts.CallingLogFile[0] = 0;
  EXPECT_EQ(ph_CallingLogWrite("x\n"), 0);
  strcpy(ProgOpts.CallingLogFile, "missing/dir/calls.log");
  EXPECT_EQ(ph_CallingLogWrite("x\n"), -1);
}

TEST_F(CallLog, MultiLineNames) {
  // In the table, ~ and & are skipped before comparing, "Short" and "Shorter" differ because the
  // sixth character exists in only one of them, and a length of 8 reaches the digit that tells the
  // two lines apart.
  struct Case {
    const char* a;
    const char* b;
    int support, chars;
    bool same;
  } cases[] = {
      {"BBSLine1", "BBSLine2", 1, 6, true},  {"BBSLine1", "BBSLine2", 0, 6, false},
      {"B~B&SLin", "BBSLin", 1, 6, true},    {"Short", "Short", 0, 6, true},
      {"Short", "Shorter", 1, 6, false},     {"BBSLine1", "BBSLine2", 1, 8, false},
      {"BBSLine1", "BBSLine2", 1, 500, true}, /* out of range: the default 6 */ {"", "", 1, 6, true},
  };
  for (const Case& c : cases) {
    ProgOpts.MultiLineSupport = c.support, ProgOpts.MultiLineChars = c.chars;
    EXPECT_EQ(ph_MultiLineCompare(c.a, c.b) == 0, c.same) << c.a << " / " << c.b;
  }
  ProgOpts.MultiLineSupport = 0;
  EXPECT_LT(ph_MultiLineCompare("A", "B"), 0);
  // 0xE4 is 228 unsigned and sorts after 'a' (97); as a signed char it would be -28 and sort
  // before it.
  EXPECT_GT(ph_MultiLineCompare("\xE4", "a"), 0) << "compared as unsigned bytes";
}

TEST_F(CallLog, StatisticsOfThreeCallsAndTheReport) {
  time_t t = At(2026, 12, 22, 10, 0, 0);
  for (int call = 0; call < 3; call++) {
    EXPECT_EQ(ph_UpdateStats("BBSLine1", 1, t, 0), 2) << "both lines of the host count";
    // The 0 reports the end of the call, 65 seconds after its start and at a cost of 2.50; these
    // add up to the 195 seconds and 750 checked below.
    EXPECT_EQ(ph_UpdateStats("BBSLine1", 0, t + 65, 250), 2);
    t += 3600;
  }
  // Two updates for each of three calls. Each update touches two rows, yet the table is saved six
  // times, not twelve.
  EXPECT_EQ(gSaves, 6);
  EXPECT_EQ(gUnqueued.size(), 6u);
  const ENTRY& e = gTable[0];
  EXPECT_EQ(e.calls, 3);
  EXPECT_EQ(e.totaltime, 195);
  EXPECT_EQ(e.totalmoney, 750);
  EXPECT_EQ(e.monthmoney, 750);
  // t has moved on an hour past the third call, so t - 3600 is that call's start: lastcall keeps
  // the start, not the end.
  EXPECT_EQ(e.lastcall, (int32_t)(t - 3600));
  EXPECT_EQ(gTable[2].calls, 0) << "another host";
  EXPECT_EQ(ph_UpdateStats("Nobody", 1, t, 0), 0);
  EXPECT_EQ(gSaves, 6) << "nothing matched: nothing saved";

  // The report: the second line of the host is marked and counted once.
  gTable[2].monthmoney = 125;
  Write(kEnabled);
  ASSERT_EQ(fee_Init(nullptr), 0);
  time_t january = At(2000, 1, 3, 12, 0, 0);
  // The report is named for the month before the given date, with a two-digit year, so January
  // 2000 steps back to December 1999.
  EXPECT_EQ(ph_ReportFileName(january), "CALLS_99-12.TXT");
  EXPECT_EQ(ph_ReportFileName(At(2026, 12, 22, 0, 0, 0)), "CALLS_26-11.TXT");
  ASSERT_EQ(ph_MonthlyReport(january), 1);
  char row1[128], row2[128], row3[128], total[128];
  snprintf(row1, sizeof row1, "\t%-40s %5d.%02d \n", "BBSLine1", 7, 50);
  snprintf(row2, sizeof row2, "\t%-40s %5d.%02d \n", "Other", 1, 25);
  snprintf(row3, sizeof row3, "\t%-40s %5d.%02d (*)\n", "BBSLine2", 7, 50);
  // 8.75 is 7.50 for BBSLine1 plus 1.25 for Other; the 7.50 marked (*) is left out, as it is the
  // same host's money again.
  snprintf(total, sizeof total, "\t%-40s %5d.%02d\n\n\n", "*** TOTAL", 8, 75);
  EXPECT_EQ(Read(dir / "CALLS_99-12.TXT"),
            std::string(row1) + row2 + row3 + total + "\t  (*) ignored--multi line bbs");
  // Reports switched off: no file.
  Write(std::string(kEnabled).replace(std::string(kEnabled).find("NOREPORT=0"), 10, "NOREPORT=1"));
  // The settings loaded earlier stay in force until fee_Init runs again, so without this call the
  // report would still be on.
  ASSERT_EQ(fee_Init(nullptr), 0);
  EXPECT_EQ(ph_MonthlyReport(At(2026, 12, 1, 0, 0, 0)), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "CALLS_26-11.TXT"));
  fee_Init((dir / "none").c_str());
}

TEST_F(CallLog, SessionStatisticsAndSummaries) {
  // Read and written counts alternate: 100 + 3000 are read and 20 + 400 written, giving the 3100
  // and 420 expected below.
  const long bytes[4] = {100, 20, 3000, 400};
  std::string s = ph_SessionStatistics(0, 1, 5, 0, bytes);
  EXPECT_NE(s.find("*** Online time: 00:01:05\r\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("Cost"), std::string::npos) << "no cost line for a call that cost nothing";
  EXPECT_NE(s.find("*** Total: read 3100, written 420\r\n"), std::string::npos) << s;
  s = ph_SessionStatistics(0, 1, 5, 250, bytes);
  EXPECT_NE(s.find("00:01:05\r\n *** Cost: 2.50\r\n"), std::string::npos) << s;

  std::string calls, totals, month;
  time_t now = At(2026, 12, 22, 0, 30, 0);
  // From 23:50 on the 20th to 00:30 on the 22nd only 24 hours 40 minutes pass, but two midnights,
  // hence "2 days ago". The 7500 seconds online show as 2:05 hours.
  ph_CallSummary((int32_t)At(2026, 12, 20, 23, 50, 0), 3, 2 * 3600 + 5 * 60, 1234, 5, now, &calls, &totals, &month);
  EXPECT_EQ(calls.substr(0, 19), "3 calls, last call ");
  EXPECT_NE(calls.find("(2 days ago)"), std::string::npos) << calls << ": counted on calendar days";
  EXPECT_EQ(totals, "total online time 2:05 hours, total cost  12.34");
  EXPECT_EQ(month, "cost this month  0.05");
  // Texts that are not wanted may be passed as null, and a last call of 0 shows as "-" instead of
  // a date in 1970.
  ph_CallSummary(0, 0, 0, 0, 0, now, &calls, nullptr, nullptr);
  EXPECT_EQ(calls, "0 calls, last call -  (0 days ago)");
}

// The carrier handler with the host directory's and the program's services filled by the test.
std::vector<std::string> gShown, gCaptured, gEvents;
std::vector<unsigned long> gCommands;
time_t gClock = 0;

TEST_F(CallLog, CarrierChangeWritesLogStatisticsAndActions) {
  gShown.clear(), gCaptured.clear(), gEvents.clear(), gCommands.clear();
  gClock = At(2026, 12, 22, 10, 0, 0);
  // Static so that the lambdas can use it without a capture. The initializer would run only once,
  // so the value is assigned separately for repeated runs.
  static bool callOpen;
  callOpen = true;
  ph_CarrierServices = PHCARRIERSERVICES{};
  ph_CarrierServices.currentCall = [](std::string* name, std::string* number) {
    if (!callOpen) return false;
    *name = "BBSLine1", *number = "555-1234";
    return true;
  };
  ph_CarrierServices.clearCurrentCall = [] { callOpen = false; };
  ph_CarrierServices.statusEvent = [](bool on) { gEvents.push_back(on ? "online" : "offline"); };
  ph_CarrierServices.showText = [](const char* t) { gShown.push_back(t); };
  ph_CarrierServices.captureText = [](const char* t) { gCaptured.push_back(t); };
  ph_CarrierServices.command = [](unsigned long id) { gCommands.push_back(id); };
  // The handler takes its time from gClock, so the test makes a call last 65 seconds without
  // waiting.
  ph_CarrierServices.now = [] { return gClock; };
  int noStats = Opts.NoStats, heading = Opts.CaptHeading;
  Opts.NoStats = 0, Opts.CaptHeading = 1;
  ProgOpts.DisconShowPhoneBook = 1;

  ph_CarrierChange(-1, 0); // unknown: nothing
  ph_CarrierChange(1, 0);
  ph_CarrierChange(1, 0); // the same state again: once
  gClock += 65;
  ph_CarrierChange(0, 0);
  ph_CarrierChange(0, 0);

  std::string log = Read(dir / "Capture" / "calls.log");
  // 17 is the length of the searched text with its newline, so body starts right after the file
  // header.
  std::string body = log.substr(log.find("'not available')\n") + 17);
  // The C- line shows 00:00:00 although gClock moved on 65 seconds: its duration does not follow
  // the now service, while totaltime below does.
  EXPECT_EQ(body, "22.12.2026 10:00:00  C+: BBSLine1\n22.12.2026 10:00:00  C#: 555-1234\n"
                  "22.12.2026 10:01:05  C-: 00:00:00\n\n");
  EXPECT_EQ(gTable[0].calls, 1);
  // The second line of the host is counted too, although the call was made under the name of the
  // first.
  EXPECT_EQ(gTable[3].calls, 1);
  EXPECT_EQ(gTable[0].totaltime, 65);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"online", "offline"}));
  ASSERT_EQ(gCaptured.size(), 2u);
  EXPECT_NE(gCaptured[0].find("*** CONNECT TO 555-1234\r\n"), std::string::npos) << gCaptured[0];
  EXPECT_NE(gCaptured[1].find("*** DISCONNECT\r\n"), std::string::npos) << gCaptured[1];
  // The carrier came and went, but only the loss shows a text; the repeated loss adds none.
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_NE(gShown[0].find("SESSION STATISTICS"), std::string::npos);
  EXPECT_EQ(gCommands, (std::vector<unsigned long>{CMD_HOSTDIRECTORY})) << "the queue is empty";
  EXPECT_FALSE(callOpen) << "the current call is cleared";

  // A quiet loss (the program closed the device) takes no disconnect actions; no current
  // call: the C+ line names none and no entry is counted.
  gCommands.clear();
  ph_CarrierChange(1, 0);
  ph_CarrierChange(0, 1);
  EXPECT_TRUE(gCommands.empty());
  EXPECT_NE(Read(dir / "Capture" / "calls.log").find("C+: N/A\n22.12.2026"), std::string::npos);
  EXPECT_EQ(gTable[0].calls, 1);

  ProgOpts.DisconShowPhoneBook = 0;
  // Opts is shared by the whole program and TearDown does not restore it, so the test puts back
  // what it changed.
  Opts.NoStats = noStats, Opts.CaptHeading = heading;
  ph_CarrierServices = PHCARRIERSERVICES{};
}

} // namespace
