// Capture: the stream capture buffer's byte rules and quarter drop, loading and saving, the log
// file with DC2/DC4, backspace, append or truncate, daily names and unwritable names, the
// printer log, the capture window and its search.
#include "scrollcap_fixture.h"

#include "core/caret.h"
#include "tev/cmdids.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as an empty string, so a missing log shows up as a content
// mismatch.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
void Put(const std::string& s) { capture_Write((const unsigned char*)s.data(), (LONG)s.size()); }
std::string Dir() { return std::string(Main.workDir.c_str()); }

// Two digits each of year, month and day, in that order. Tests change it to move the clock to
// another day.
std::string fakeDay = "010203";
// Stands in for msc_ExpandCarets with a date the test controls. With fakeDay "261222",
// "log^3^2^1.txt" becomes "log261222.txt". ^5 gives a constant "07", other caret pairs vanish, and
// a caret at the very end is kept. The result overwrites text, cut to size.
LONG FakeExpand(char* text, size_t size) {
  std::string s = text, out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '^' && i + 1 < s.size()) {
      char c = s[++i];
      if (c == '1') out += fakeDay.substr(4, 2);
      else if (c == '2') out += fakeDay.substr(2, 2);
      else if (c == '3') out += fakeDay.substr(0, 2);
      else if (c == '5') out += "07";
      continue;
    }
    out += s[i];
  }
  snprintf(text, size, "%s", out.c_str());
  return (LONG)strlen(text);
}
} // namespace

class CaptureTest : public ScrollCapTest {
protected:
  void SetUp() override {
    // The base set-up replaces the whole of Opts, so it has to run before the capture options are
    // set here. ProgOpts is not reset, which is why tests that change its directory put it back
    // themselves.
    ScrollCapTest::SetUp();
    capture_Init(64);
    capture_Clear();
    Opts.CaptStatus = 0;
    cp_CaptFile(0);
    capture_Expand = msc_ExpandCarets;
  }
  void TearDown() override {
    // The window goes first, while the screen module that the base class shuts down is still up.
    capture_CloseWindow();
    capture_Expand = msc_ExpandCarets;
    Opts.CaptStatus = 0;
    cp_CaptFile(0);
    ScrollCapTest::TearDown();
  }
  // Status 2 is set before the name so that logging is on when the file is opened. A failed ASSERT
  // here leaves only this helper; the calling test carries on.
  static void Log(const std::string& name) {
    Opts.CaptStatus = 2;
    ASSERT_EQ(capture_SetLogName(name.c_str(), 1), 1) << name;
  }
};

TEST_F(CaptureTest, StreamBufferKeepsTextAndHonoursBackspace) {
  struct Case {
    const char* name;
    std::string in, stored;
  } cases[] = {
      {"backspace removes the last byte", "abc\bd", "abd"},
      {"backspace after CR removes nothing", "ab\r\bc", "ab\rc"},
      {"bell and other controls are dropped", "a\a\x01\x7f", "a\x7f"},
      {"tab, escape and line ends are kept", "\t\x1b[1m\n\f\r", "\t\x1b[1m\n\f\r"},
      {"backspace counts printable columns only", "\x1b\b", "\x1b"},
  };
  // A backspace may only take back printable characters of the current line: after "ab\r" there
  // are none, so the b survives, and an escape does not count as one. Of the control bytes, BEL
  // and 0x01 are dropped, while 0x7f is stored.
  for (const Case& c : cases) {
    capture_Clear();
    capture_Append((const unsigned char*)c.in.data(), (int)c.in.size());
    EXPECT_EQ(capture_Text(), c.stored) << c.name;
  }
}

TEST_F(CaptureTest, FullBufferDropsTheOldestQuarterAndResizeKeepsTheNewest) {
  EXPECT_EQ(capture_Size(), 65536);
  std::string data;
  // 65535 bytes bring the 65536-byte buffer to its limit, so a quarter (16384 bytes) goes and
  // 49151 stay. 16384 is not a multiple of 26, so the repeating alphabet would reveal a wrong cut
  // point.
  for (int i = 0; i < 65535; i++) data += (char)('a' + i % 26);
  capture_Append((const unsigned char*)data.data(), (int)data.size());
  std::string t = capture_Text();
  EXPECT_EQ(t.size(), 65535u - 16384u);
  EXPECT_EQ(t, data.substr(16384));
  capture_Init(32); // below the least size: stays 64 KB, nothing changes
  EXPECT_EQ(capture_Text(), t);
  capture_Init(128);
  EXPECT_EQ(capture_Text(), t); // all fit
  capture_Init(64);
  std::string kept = capture_Text();
  EXPECT_LE(kept.size(), 65534u);
  // Whatever length survives the shrink, it must be the tail of the old text: the newest bytes are
  // kept.
  EXPECT_EQ(kept, t.substr(t.size() - kept.size()));
}

TEST_F(CaptureTest, SaveAndLoadRoundTripAndAnOversizedFileIsCut) {
  Put("hello\r\nworld\r\n");
  std::string file = Dir() + "/saved.cap";
  ASSERT_EQ(capture_Save(file.c_str()), 1);
  EXPECT_EQ(ReadAll(file), "hello\r\nworld\r\n");
  capture_Clear();
  EXPECT_FALSE(capture_HasData());
  capture_Load(file.c_str());
  EXPECT_EQ(capture_Text(), "hello\r\nworld\r\n");
  EXPECT_EQ(capture_Save("/nonexistent-dir/x.cap"), 0);

  std::string big(200000, 'z');
  std::string bigFile = Dir() + "/big.cap";
  { std::ofstream(bigFile, std::ios::binary) << big; }
  capture_Clear();
  capture_Load(bigFile.c_str());
  std::string t = capture_Text();
  // The bounds rule out a load that ends in a quarter drop, which would leave about 49000 bytes,
  // and one that fills the buffer to the point where the next drop is due.
  EXPECT_GT(t.size(), 60000u);
  EXPECT_LT(t.size(), 65536u - 1);
  Put("x"); // the buffer still works after the cut load
  EXPECT_EQ(capture_Text().back(), 'x');
  std::string before = capture_Text();
  capture_Load((Dir() + "/missing.cap").c_str()); // a message, nothing else
  capture_Load(Dir().c_str());                    // a directory: the same
  EXPECT_EQ(capture_Text(), before);
}

TEST_F(CaptureTest, LogFileHoldsWhatWasReceivedWithDc2Dc4AndBackspace) {
  std::string f = Dir() + "/dc.log";
  remove(f.c_str());
  // With the status still 0 this names the log without switching logging on, so DC2 alone decides
  // when bytes reach the file.
  capture_SetLogName(f.c_str(), 1);
  Opts.CaptDc2Dc4 = 1;
  Put("x\x12y\x14z"); // logging off: only what lies between DC2 and DC4
  EXPECT_EQ(Opts.CaptStatus, 0);
  // The log is still open here, so its bytes are flushed before the file is read back.
  capture_FlushLog();
  EXPECT_EQ(ReadAll(f), "y");
  EXPECT_EQ(capture_Text(), "xyz") << "the stream capture gets everything but the controls";

  Opts.CaptDc2Dc4 = 0; // controls not honoured: written as they come, backspace moves back
  Opts.CaptAppend = 1;
  Log(f);
  // The literal is split because a and b are hex digits and would otherwise be read as part of the
  // \x12 escape. In the file c overwrites b, and append mode keeps the y from before.
  Put("\x12" "ab\bc");
  capture_CloseLog();
  EXPECT_EQ(ReadAll(f), "y\x12" "ac");
}

TEST_F(CaptureTest, AppendOrTruncateOnSwitchingLoggingOn) {
  std::string f = Dir() + "/ap.log";
  { std::ofstream(f, std::ios::binary) << "old"; }
  Opts.CaptAppend = 1;
  Log(f);
  Put("new");
  capture_CloseLog();
  EXPECT_EQ(ReadAll(f), "oldnew");
  Opts.CaptAppend = 0;
  // The command carries no name, so the log opens again under the one set by Log. With append off,
  // "oldnew" is cut away before "fresh" is written.
  capture_Command(CMD_LOGTOFILE, 0x81, nullptr); // on, quietly
  EXPECT_EQ(Opts.CaptStatus, 2);
  Put("fresh");
  capture_Command(CMD_LOGTOFILE, 0x80, nullptr);
  EXPECT_EQ(Opts.CaptStatus, 0);
  EXPECT_EQ(ReadAll(f), "fresh");
  char name[300];
  capture_QueryLogName(name);
  // The query gives the name without its directory.
  EXPECT_STREQ(name, "ap.log");
}

TEST_F(CaptureTest, UnwritableNamesFailClearly) {
  // The first path lacks two directory levels. The second runs through /proc/version, which is a
  // file, so no user can create a directory there.
  const char* bad[] = {"/nonexistent-dir/sub/x.log", "/proc/version/x.log"};
  for (const char* b : bad) {
    Opts.CaptStatus = 2;
    EXPECT_EQ(capture_SetLogName(b, 1), 0) << b;
    EXPECT_EQ(Opts.CaptStatus, 0) << b;
    char name[300];
    capture_QueryLogName(name);
    EXPECT_STREQ(name, "<ERROR>") << b;
    // A log that failed to open must not stop the stream capture.
    Put("still captured\r");
    EXPECT_NE(capture_Text().find("still captured"), std::string::npos);
  }
  capture_Command(CMD_LOGTOFILE, 0x81, nullptr); // switching on again fails and stays off
  EXPECT_EQ(Opts.CaptStatus, 0);
}

TEST_F(CaptureTest, PlainNamesGoToTheCaptureDirectoryWhichIsMadeWhenMissing) {
  // A relative capture path is taken from the working directory, as the path read back below
  // shows.
  snprintf(ProgOpts.CapturePath, sizeof ProgOpts.CapturePath, "caplogs");
  Log("plain.log");
  Put("p");
  capture_CloseLog();
  EXPECT_EQ(ReadAll(Dir() + "/caplogs/plain.log"), "p");
  ProgOpts.CapturePath[0] = 0;
}

TEST_F(CaptureTest, DailyNamesSwitchAfterMidnightButMinuteNamesNever) {
  capture_Expand = FakeExpand;
  fakeDay = "261222";
  std::string templ = Dir() + "/log^3^2^1.txt";
  Log(templ);
  Put("before");
  fakeDay = "261223";
  // The name is compared with the date in this call, so "before" stays in the file of the 22nd and
  // "after" opens that of the 23rd.
  capture_CheckLogName();
  Put("after");
  capture_CloseLog();
  EXPECT_EQ(ReadAll(Dir() + "/log261222.txt"), "before");
  EXPECT_EQ(ReadAll(Dir() + "/log261223.txt"), "after");

  // Expands to min0723.txt on this day and would become min0724.txt on the next.
  Log(Dir() + "/min^5^1.txt");
  STRING before = capture_LogPath();
  fakeDay = "261224";
  capture_CheckLogName();
  EXPECT_STREQ(capture_LogPath(), before);
}

TEST_F(CaptureTest, PrinterLogGetsTheSameBytes) {
  std::string f = Dir() + "/printer.out";
  // The FILE: prefix sends printer output to a file, which lets the test read it back.
  snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "FILE:%s", f.c_str());
  capture_PrinterLog(1);
  ASSERT_TRUE(capture_PrinterLogOn());
  Put("to paper\r\n");
  capture_PrinterLog(0);
  EXPECT_FALSE(capture_PrinterLogOn());
  // Searches for the text instead of comparing the whole file, so other bytes around it do not
  // matter.
  EXPECT_NE(ReadAll(f).find("to paper\r\n"), std::string::npos);
}

TEST_F(CaptureTest, WindowOpensOnlyWithDataAndFindMarksMatches) {
  // The buffer is empty, so the request opens nothing.
  capture_ShowWindow();
  EXPECT_EQ(capture_Window(), nullptr);
  Put("first Line\r\nsecond line\r\nthird LINE\r\n");
  capture_ShowWindow();
  ASSERT_NE(capture_Window(), nullptr);
  Pump();
  LONG from, to;
  ASSERT_TRUE(capture_Search("line", true, false));
  ASSERT_TRUE(capture_QueryMark(&from, &to));
  // Offsets count bytes from the start of the buffer, line ends included: "Line" starts at 6 and
  // matches despite its capital. The first line takes 12 bytes and "second " 7 more, which puts
  // the next match at 19.
  EXPECT_EQ(from, 6);
  ASSERT_TRUE(capture_Search("line", true, true));
  capture_QueryMark(&from, &to);
  EXPECT_EQ(from, 19);
  // Each "line" is followed by CR, so the trailing space leaves nothing to find.
  EXPECT_FALSE(capture_Search("LINE ", true, true));
  // This text lies before the mark at 19, so it is reached only by going back.
  ASSERT_TRUE(capture_Search("first", false, false));
  capture_QueryMark(&from, &to);
  EXPECT_EQ(from, 0);
  // the window follows the buffer
  std::string lots;
  // 3000 lines of 26 bytes make 78000, more than the buffer holds, so old text is dropped while
  // the window is showing it.
  for (int i = 0; i < 3000; i++) lots += "more text for the window\r\n";
  Put(lots);
  Pump();
  EXPECT_NE(capture_Window(), nullptr);
  capture_Clear();
  // Clearing closes the window at once, without messages having to be pumped.
  EXPECT_EQ(capture_Window(), nullptr);
}

TEST_F(CaptureTest, HeadingsAreWrittenWhenAsked) {
  Opts.CaptHeading = 0;
  capture_Heading(true, "host");
  EXPECT_FALSE(capture_HasData());
  Opts.CaptHeading = 1;
  capture_Heading(true, "example");
  capture_Heading(false, nullptr);
  std::string t = capture_Text();
  // rfind with position 0 tests for a prefix. The comparison stops before the date itself, which
  // differs from run to run.
  EXPECT_EQ(t.rfind("\r\n***\r\n*** CONNECT TO example\r\n*** date ", 0), 0u) << t;
  EXPECT_NE(t.find("*** DISCONNECT\r\n*** time "), std::string::npos) << t;
}

TEST_F(CaptureTest, DirectorySizeWarningAtTheLimit) {
  snprintf(ProgOpts.CapturePath, sizeof ProgOpts.CapturePath, "sizecheck");
  std::string d = Dir() + "/sizecheck";
  OSYS::MakeDir(d.c_str());
  { std::ofstream(d + "/a.log", std::ios::binary) << std::string(1 << 20, 'a'); }
  // 0 switches the check off. The directory holds exactly 1 MB, so a limit of 2 is not reached,
  // while a limit of 1 is: equality already counts.
  ProgOpts.MaxCaptureSize = 0;
  EXPECT_EQ(capture_CheckDirSize(), 0);
  ProgOpts.MaxCaptureSize = 2;
  EXPECT_EQ(capture_CheckDirSize(), 0);
  ProgOpts.MaxCaptureSize = 1;
  EXPECT_EQ(capture_CheckDirSize(), 1);
  ProgOpts.MaxCaptureSize = 0;
  ProgOpts.CapturePath[0] = 0;
}

TEST_F(CaptureTest, EditedTextReplacesTheCapture) {
  // The editor command gets the name of a file holding the capture; sed changes that file in place
  // and exits, as a user would after saving.
  snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "/bin/sed -i s/old/new/");
  Put("old text\r\n");
  capture_Edit();
  // The editor runs as a separate process, so its result arrives through the message loop. Up to
  // 500 rounds of 10 ms allow it about five seconds, and the loop ends as soon as the new text is
  // there.
  for (int i = 0; i < 500 && capture_Text() != "new text\r\n"; i++) {
    Pump(1);
    usleep(10 * 1000);
  }
  EXPECT_EQ(capture_Text(), "new text\r\n");
  snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "<DEFAULT>");
}
