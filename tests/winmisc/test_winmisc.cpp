// Unit cases: national dates, the typing history, sounds by the Beep option, the printer
// word and failures, the program starter (real child processes), the shell and the editor.
#include "winmisc_test.h"

#include "comm/io.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/chat.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "platform/os_process.h"
#include "shell/otwin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Checks the helpers by their return values, by the log text they leave and by real child
// processes. The fixture brings the platform up and resets ProgOpts before each of its cases; the
// date and history cases run without it. A case that expects a log message usually notes the log's
// size, acts, and looks only at the text added since. Sound cases replace the output hooks with
// recorders, and editor cases post keys and then pump the core loop until they have taken effect.
// The wm_ functions also serve the session cases, which take the platform down before TevMain
// runs.
bool g_up = false;
std::string g_log;
}

// A second call does nothing, so SetUp can call this before each case. The log path is made once
// and kept in g_log for later starts.
void wm_PlatformUp() {
  if (g_up) return;
  if (g_log.empty()) {
    char t[] = "/tmp/tevwmlogXXXXXX";
    // mkstemp writes the final name into t, so t has to be a writable array. Only the name is
    // wanted: the descriptor is closed and the empty file stays.
    int fd = mkstemp(t);
    if (fd >= 0) close(fd);
    g_log = t;
    setenv("TEV_LOG", g_log.c_str(), 1);
  }
  // Laid out like main's arguments, writable strings with a null entry at the end; static, so the
  // pointers stay valid after the return.
  static char a0[] = "test_winmisc";
  static char* argv[] = {a0, nullptr};
  // On failure the macro returns from here, so g_up stays false and the next call tries again.
  ASSERT_EQ(os_Initialize(nullptr, 1, argv), 0);
  os_LogStdErr(nullptr);
  os_SetUnattended(true);
  g_up = true;
}

// Clears g_up, so a later wm_PlatformUp starts afresh. With nothing running it returns at once, so
// RunSession can call it in either state.
void wm_PlatformDown() {
  if (!g_up) return;
  os_LogClose();
  os_Initialize(OS_SHUTDOWN);
  g_up = false;
}

// Gives the bytes unchanged. A file that is missing or cannot be opened gives an empty string,
// which lets callers poll for a file that is still to be written.
std::string wm_ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Asks for TEV_LOG at each call, so it follows a session that has set its own log path.
std::string wm_Log() {
  const char* p = getenv("TEV_LOG");
  return p ? wm_ReadFile(p) : std::string();
}

// The stream is a temporary and is closed at the end of its statement, before chmod and before a
// script can be started; Linux can refuse to run a file that is still open for writing.
void wm_WriteFile(const std::string& path, const std::string& text, bool executable) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) chmod(path.c_str(), 0755);
}

// Each call makes a new directory and leaves it in place. mkdtemp returns t itself, which is
// copied into the result before the array goes away.
std::string wm_TempDir() {
  char t[] = "/tmp/tevwmXXXXXX";
  return mkdtemp(t);
}

namespace {
// Turns a callback with one void* into a std::function call. The pointer is the caller's object
// and not a copy, so that object must live until the call has run.
void CallFn(void* p) { (*(const std::function<void()>*)p)(); }
}

// Passes fn by address and so relies on the call having finished on return; callers also read
// locals that fn has set straight afterwards.
void wm_OnMain(const std::function<void()>& fn) { os_RunOnMainThread(CallFn, (void*)&fn); }

// The case itself occupies the main thread, so posted keys and program ends are handled only while
// this runs the core loop, in steps of about 5 ms.
bool wm_Pump(const std::function<bool()>& pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    os_CoreLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look after the deadline, so a condition met by the final pass still counts.
  return pred();
}

namespace {
class WinMisc : public ::testing::Test {
protected:
  void SetUp() override {
    wm_PlatformUp();
    opts_defaults();
  }
  // Zeroing empties the strings and numbers, then shell and editor get the word for the default
  // choice, so a path set by one case does not reach the next. Opts and the environment are not
  // reset: a case that depends on them sets them itself.
  static void opts_defaults() {
    memset(&ProgOpts, 0, sizeof ProgOpts);
    snprintf(ProgOpts.ShellExe, sizeof ProgOpts.ShellExe, "<DEFAULT>");
    snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "<DEFAULT>");
  }
};

// ---- dates -----------------------------------------------------------------------------------
TEST(WinMiscDate, NationalOrderAndSeparator) {
  // The arguments are day, month, year: 5, 3, 2004 gives 03/05/04 in MDY order. An unknown order
  // such as XYZ is treated as day first.
  struct ROW {
    const char* order;
    char sep;
    const char* want;
  } rows[] = {
      {"MDY", '/', "03/05/04"}, {"YMD", '-', "04-03-05"}, {"DMY", '.', "05.03.04"}, {"XYZ", '.', "05.03.04"},
  };
  for (const ROW& r : rows) {
    msc_SetNationalDate(r.order, r.sep);
    EXPECT_STREQ(msc_NationalDate(5, 3, 2004).c_str(), r.want) << r.order;
  }
  // a year past 2099 keeps two digits
  msc_SetNationalDate("MDY", '/');
  // 2105 gives 05, where taking 2000 off would give 105.
  EXPECT_STREQ(msc_NationalDate(31, 12, 2105).c_str(), "12/31/05");
}

TEST(WinMiscDate, UpdateSplitsNowAndFormatsTexts) {
  msc_SetNationalDate("YMD", '-');
  msc_UpdateDateTime(1);
  time_t now = time(nullptr);
  // The clock is read a second time here, so the two values may lie on either side of a tick; two
  // seconds are allowed.
  EXPECT_LE(llabs(msc_Date.now - (long long)now), 2);
  char iso[16];
  snprintf(iso, sizeof iso, "%04d-%02d-%02d", msc_Date.year, msc_Date.month, msc_Date.day);
  EXPECT_STREQ(msc_Date.isoDate, iso);
  EXPECT_EQ(strlen(msc_Date.timeText), 8u);
  EXPECT_EQ(std::string(Main.isoDate), iso);
  // With YMD and '-' the national text is the ISO date without its century: substr(2) makes
  // 04-03-05 of 2004-03-05.
  EXPECT_EQ(std::string(msc_Date.dateText), std::string(iso).substr(2));
}

// ---- typing history ------------------------------------------------------------------------
TEST(WinMiscHistory, UpTwiceAfterThreeLinesRecallsTheSecond) {
  // The history is shared by the whole process, so lines from another case would be recalled here.
  ch_HistoryClear();
  for (const char* l : {"first", "second", "third"}) ch_HistoryAdd(l);
  STRING s;
  ASSERT_TRUE(ch_HistoryUp(&s));
  EXPECT_STREQ(s.c_str(), "third");
  ASSERT_TRUE(ch_HistoryUp(&s));
  EXPECT_STREQ(s.c_str(), "second");
  // Up and Down move one position: from second back to third, then past the newest line, from
  // where Up starts again at third.
  EXPECT_STREQ(ch_HistoryDown().c_str(), "third");
  EXPECT_STREQ(ch_HistoryDown().c_str(), ""); // past the newest: empty
  ASSERT_TRUE(ch_HistoryUp(&s));
  ASSERT_TRUE(ch_HistoryUp(&s));
  ASSERT_TRUE(ch_HistoryUp(&s));
  EXPECT_STREQ(s.c_str(), "first");
  EXPECT_FALSE(ch_HistoryUp(&s)); // nothing older
}

TEST(WinMiscHistory, FullStoreDropsOldestLines) {
  ch_HistoryClear();
  // 20 lines of 255 characters need 5120 bytes: the oldest ones go
  for (int i = 0; i < 20; i++) ch_HistoryAdd(std::string(255, (char)('a' + i)).c_str());
  ch_HistoryAdd(std::string(400, 'z').c_str()); // cut at the entry's 255 characters
  std::vector<std::string> back;
  STRING s;
  while (ch_HistoryUp(&s)) back.push_back(s.c_str());
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0], std::string(255, 'z'));
  size_t bytes = 0;
  // One more byte for the end of each stored line: 16 lines of 255 characters take 16 x 256 = 4096
  // bytes.
  for (auto& l : back) bytes += l.size() + 1;
  EXPECT_LE(bytes, (size_t)CH_HISTORYSIZE);
  EXPECT_EQ(back.size(), 16u);                       // 16 lines of 256 bytes fit
  // 21 lines were added, a to t and then z. The newest 16 are z and the 15 from t back to f.
  EXPECT_EQ(back.back(), std::string(255, 'f'));     // a..e were dropped
}

// ---- sounds ----------------------------------------------------------------------------------
std::mutex g_soundLock;
// The recorders fill these lists under g_soundLock, since tones play while the caller goes on.
// Cases read them without the lock, but only after msc_WaitTones.
std::vector<std::pair<ULONG, ULONG>> g_tones;
std::vector<std::pair<std::string, int>> g_notices;
std::vector<std::chrono::steady_clock::time_point> g_toneTimes;

// Returns at once without a sound, so the time between two entries comes from the pauses and not
// from the tone lengths.
int RecordTone(ULONG hz, ULONG ms) {
  std::lock_guard<std::mutex> g(g_soundLock);
  g_tones.push_back({hz, ms});
  g_toneTimes.push_back(std::chrono::steady_clock::now());
  return 1;
}
void RecordNotice(const char* text, int code) {
  std::lock_guard<std::mutex> g(g_soundLock);
  g_notices.push_back({text, code});
}

class WinMiscSound : public WinMisc {
protected:
  void SetUp() override {
    WinMisc::SetUp();
    // The hooks belong to the process and are not put back here, so cases that run later record as
    // well.
    msc_ToneOut = RecordTone;
    msc_NoticeOut = RecordNotice;
    g_tones.clear();
    g_notices.clear();
    g_toneTimes.clear();
  }
};

// Beep 0 gives nothing and 1 plays tones. With 2, each beep of msc_Beeps becomes a notice, while
// msc_Tone stays silent.
TEST_F(WinMiscSound, BeepOptionSelectsToneNoticeOrSilence) {
  Opts.Beep = 0;
  msc_Beeps(3);
  msc_Tone(440, 100);
  // Waits in the silent case too, so a tone started in the background by mistake would be in the
  // list before the check.
  msc_WaitTones();
  EXPECT_TRUE(g_tones.empty());
  EXPECT_TRUE(g_notices.empty());

  Opts.Beep = 1;
  msc_Tone(440, 100); // count 0 still plays one tone
  msc_WaitTones();
  ASSERT_EQ(g_tones.size(), 1u);
  EXPECT_EQ(g_tones[0], (std::pair<ULONG, ULONG>(440, 100)));
  EXPECT_TRUE(g_notices.empty());

  Opts.Beep = 2;
  g_tones.clear();
  msc_Tone(440, 100); // a single tone shows no notice
  msc_Beeps(2);
  msc_WaitTones();
  EXPECT_TRUE(g_tones.empty());
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[0].first, "Beep!");
  EXPECT_EQ(g_notices[0].second, 600); // 3 x 200 ms in notice duration units
}

TEST_F(WinMiscSound, BeepsPlaysFourTonesWithThreePauses) {
  Opts.Beep = 1;
  auto start = std::chrono::steady_clock::now();
  msc_Beeps(4);
  // the caller does not wait for the tones
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  msc_WaitTones();
  ASSERT_EQ(g_tones.size(), 4u);
  for (auto& t : g_tones) EXPECT_EQ(t, (std::pair<ULONG, ULONG>(550, 200)));
  auto span = std::chrono::duration_cast<std::chrono::milliseconds>(g_toneTimes.back() - g_toneTimes.front());
  // Tone starts are measured and the recorder takes next to no time: 3 x 100 = 300 ms from first
  // to last, less 5 ms for rounding. The upper limit catches a fourth pause, which would give 400.
  EXPECT_GE(span.count(), 295); // three pauses of 100 ms, none after the last
  EXPECT_LT(span.count(), 395);
}

TEST_F(WinMiscSound, BellWithoutWavPlaysTone) {
  Opts.Beep = 1;
  // A file that does not exist makes the bell fall back to a tone; its 440 Hz tells it from the
  // 550 Hz of msc_Beeps.
  snprintf(ProgOpts.SoundBellWav, sizeof ProgOpts.SoundBellWav, "no-such-bell.wav");
  msc_Bell();
  msc_WaitTones();
  ASSERT_EQ(g_tones.size(), 1u);
  EXPECT_EQ(g_tones[0], (std::pair<ULONG, ULONG>(440, 200)));
}

// ---- printer -------------------------------------------------------------------------------
TEST_F(WinMisc, PrinterOptionsWord) {
  // The low half of the word is the code page and the upper half the font size, with the top bit
  // for landscape: 437 is 0x01B5 and 10 is 0x000A, so 0x000A01B5, or 0x800A01B5 in landscape.
  struct ROW {
    int cp, size, landscape;
    ULONG want;
  } rows[] = {{437, 10, 0, 0x000A01B5}, {437, 10, 1, 0x800A01B5}, {850, 24, 0, 0x00180352}};
  for (const ROW& r : rows) {
    Opts.CodePage = r.cp;
    ProgOpts.PrinterFontsize = r.size;
    ProgOpts.PrinterOrientation = r.landscape;
    EXPECT_EQ(msc_PrinterOptions(), r.want) << r.cp << " " << r.size << " " << r.landscape;
  }
}

TEST_F(WinMisc, PrinterThatCannotOpenNamesSettingUpToBar) {
  for (const char* p : {"LPT1|x", "FILE:/nonexistent-dir/tev/p.txt|more|fields"}) {
    snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "%s", p);
    // The log also holds the text of earlier cases, so only what follows this position belongs to
    // this call.
    size_t before = wm_Log().size();
    EXPECT_EQ(msc_PrinterOpen("t"), nullptr) << p;
    std::string log = wm_Log().substr(before);
    // LPT1|x gives LPT1. The fields after the first bar must not appear in the message, which the
    // last check makes sure of.
    std::string port = std::string(p).substr(0, std::string(p).find('|'));
    EXPECT_NE(log.find("Failed to open printer port " + port + " (please check"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(p) + " (please"), std::string::npos) << log;
  }
}

TEST_F(WinMisc, PrinterFileTargetGetsJob) {
  std::string d = wm_TempDir(), f = d + "/print.txt";
  snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "FILE:%s", f.c_str());
  HPRINTER p = msc_PrinterOpen("job");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(os_PrinterWrite(p, "abc\n", 4), 0);
  // Closing comes before reading, since written bytes may be held back until the job ends.
  EXPECT_EQ(os_PrinterClose(p), 0);
  EXPECT_EQ(wm_ReadFile(f), "abc\n");
  // The whole log can be searched here: the path contains a directory made for this case, so no
  // earlier line matches.
  EXPECT_NE(wm_Log().find("Printing to FILE:" + f), std::string::npos);
}

TEST_F(WinMisc, StripTrailing) {
  struct ROW {
    const char *in, *out;
  } rows[] = {{"ab \t ", "ab"}, {"  ", ""}, {"a b", "a b"}, {"", ""}, {"x\t", "x"}};
  for (const ROW& r : rows) {
    // The text is changed in place, so each row is copied to a writable buffer. Blanks inside the
    // text stay, and a text of blanks alone becomes empty.
    char b[16];
    snprintf(b, sizeof b, "%s", r.in);
    msc_StripTrailing(b);
    EXPECT_STREQ(b, r.out);
  }
}

// ---- program starter -----------------------------------------------------------------------
TEST_F(WinMisc, ProgramRunsFailsAndIsWaitedFor) {
  // The result packs two values: 1 in the low half for a program that started, its exit code in
  // the upper half. 0 means it did not start; without OT_WAIT there is no exit code yet.
  EXPECT_EQ(ot_StartProgram("/bin/true", nullptr, "t", 0), 1);
  EXPECT_FALSE(term_Flags.programsRunning); // no wait: cleared at once

  size_t before = wm_Log().size();
  // The "!" is taken off before the name goes into the message.
  EXPECT_EQ(ot_StartProgram("!/nonexistent/tev-prog", nullptr, "t", OT_WAIT), 0);
  EXPECT_NE(wm_Log().substr(before).find("Could not start program /nonexistent/tev-prog!"), std::string::npos);

  // The program text is split into words, while the argument stays whole as the command after -c.
  // Exit code 69 is 0x45, so the result is 0x00450001.
  EXPECT_EQ(ot_StartProgram("/bin/sh -c", "exit 69", "t", OT_WAIT), 1 | (69 << 16));
  // $$ is the shell itself, so it dies by signal 9. That is reported as 128 plus the signal, 137,
  // the way shells do it.
  EXPECT_EQ(ot_StartProgram("/bin/sh -c", "kill -9 $$", "t", OT_WAIT), 1 | ((128 + 9) << 16));
  EXPECT_FALSE(term_Flags.programsRunning);
  EXPECT_EQ(ot_RunningCount(), 0);
  // Only the low 16 bits of a code are kept: 0x12345 becomes 0x2345, and the result is 0x23450001.
  EXPECT_EQ(ot_Result(0x12345), 1 + (0x2345 << 16));
}

TEST_F(WinMisc, ArgumentsArriveAsOneArgumentUnescaped) {
  std::string d = wm_TempDir();
  // $# is the number of arguments and $1 the first; the script writes its answer next to itself.
  wm_WriteFile(d + "/args.sh", "#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > \"$0.out\"\n", true);
  // A shell would split this text at the semicolon and run the $( ) part. The count of 1 and the
  // unchanged text show that none came between.
  ASSERT_EQ(ot_StartProgram((d + "/args.sh").c_str(), "say \"hi\" there; $(false)", "", OT_WAIT), 1);
  EXPECT_EQ(wm_ReadFile(d + "/args.sh.out"), "1:say \"hi\" there; $(false)");
}

TEST_F(WinMisc, BangRunsInProgramDirectory) {
  std::string d = wm_TempDir();
  wm_WriteFile(d + "/pwd.sh", "#!/bin/sh\npwd > \"$1\"\n", true);
  std::string out = d + "/pwd.out";
  ASSERT_EQ(ot_StartProgram(("!" + d + "/pwd.sh").c_str(), out.c_str(), "", OT_WAIT), 1);
  EXPECT_EQ(wm_ReadFile(out), d + "\n");
  // without "!" the directory is inherited
  ASSERT_EQ(ot_StartProgram((d + "/pwd.sh").c_str(), out.c_str(), "", OT_WAIT), 1);
  // Asked for at this point, because a session case run earlier changes the directory of the whole
  // process.
  EXPECT_EQ(wm_ReadFile(out), OSYS::GetCurrentDir().Std() + "\n");
}

TEST_F(WinMisc, ShellAndEditorChoice) {
  setenv("SHELL", "/bin/bash", 1);
  // The word for the default counts in lower case too; the fixture writes it in capitals.
  snprintf(ProgOpts.ShellExe, sizeof ProgOpts.ShellExe, "<default>");
  EXPECT_STREQ(msc_QueryShell().c_str(), "/bin/bash");
  unsetenv("SHELL");
  EXPECT_STREQ(msc_QueryShell().c_str(), "/bin/sh");
  snprintf(ProgOpts.ShellExe, sizeof ProgOpts.ShellExe, "/usr/bin/zsh");
  EXPECT_STREQ(msc_QueryShell().c_str(), "/usr/bin/zsh");

  // VISUAL goes before EDITOR. The variables are removed one by one to reach each next choice.
  setenv("VISUAL", "vi", 1);
  setenv("EDITOR", "nano", 1);
  EXPECT_STREQ(msc_QueryEditor().c_str(), "vi");
  unsetenv("VISUAL");
  EXPECT_STREQ(msc_QueryEditor().c_str(), "nano");
  unsetenv("EDITOR");
  EXPECT_STREQ(msc_QueryEditor().c_str(), ""); // the built-in window
}

TEST_F(WinMisc, ShellCommandRunsByDashCAndRestoresState) {
  setenv("SHELL", "/bin/sh", 1);
  std::string d = wm_TempDir();
  // The leading /C is dropped and the rest goes to the shell as one command, semicolon and
  // redirection included.
  std::string cmd = "/C echo shell-ran > " + d + "/o.txt; exit 5";
  EXPECT_EQ(ot_ShellWait(cmd.c_str()), 1 | (5 << 16));
  EXPECT_EQ(wm_ReadFile(d + "/o.txt"), "shell-ran\n");
  EXPECT_FALSE(io.transfer);
  EXPECT_FALSE(term_Flags.programsRunning);
  // a command of a script: the reader is not paused
  EXPECT_EQ(ot_ShellCommand(("printf '%s' \"a b\" > " + d + "/s.txt; exit 2").c_str(), OT_WAIT), 1 | (2 << 16));
  EXPECT_EQ(wm_ReadFile(d + "/s.txt"), "a b");
  // a shell that cannot start restores the state as well
  snprintf(ProgOpts.ShellExe, sizeof ProgOpts.ShellExe, "/nonexistent/shell");
  // 0 as for any program that did not start; the flag has to be cleared on this path too.
  EXPECT_EQ(ot_ShellWait("/C true"), 0);
  EXPECT_FALSE(io.transfer);
}

TEST_F(WinMisc, NewInstanceCommandLine) {
  Main.homeDir = "/opt/tev";
  // The quotes enclose the whole option with its /O: or /P:, so a path with blanks stays one
  // argument. Extra switches are added without quotes, since they may be several, and a null part
  // is left out.
  EXPECT_STREQ(ot_NewInstanceLine("/w/Options/My.tev", nullptr, nullptr).c_str(), "\"/opt/tev/tev\" /Q \"/O:/w/Options/My.tev\"");
  EXPECT_STREQ(ot_NewInstanceLine("a.tev", "p 1", "/U /MIN").c_str(), "\"/opt/tev/tev\" /Q \"/O:a.tev\" \"/P:p 1\" /U /MIN");
  EXPECT_STREQ(ot_NewInstanceLine(nullptr, nullptr, nullptr).c_str(), "\"/opt/tev/tev\" /Q");
}

// ---- editor --------------------------------------------------------------------------------
TEST_F(WinMisc, EditorThatFailsOrExitsBadly) {
  std::string d = wm_TempDir(), f = d + "/e.txt";
  snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "/nonexistent/editor -x");
  size_t before = wm_Log().size();
  EXPECT_EQ(ot_EditorWait(f.c_str(), "Editor"), 0);
  EXPECT_NE(wm_Log().substr(before).find("Could not start program /nonexistent/editor -x!"), std::string::npos);
  // an explicit editor gets the file as its last argument; its exit code comes back
  snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "/bin/sh -c \"echo edited > $0; exit 4\"");
  // After sh -c the first further argument becomes $0, so the file name added by ot_EditorWait is
  // the one that echo writes to.
  EXPECT_EQ(ot_EditorWait(f.c_str(), "Editor"), 1 | (4 << 16));
  EXPECT_EQ(wm_ReadFile(f), "edited\n");
}

// $VISUAL runs in the terminal program, which gets the title and the editor's command.
TEST_F(WinMisc, TerminalEditorGetsTitleAndFile) {
  std::string d = wm_TempDir(), f = d + "/t.txt";
  // stands in for a terminal program, which cannot run without a display
  // ($TERMINAL is given only -e: not every terminal takes a title)
  wm_WriteFile(d + "/term.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" + d + "/term.args\"\nexit 0\n", true);
  setenv("TERMINAL", (d + "/term.sh").c_str(), 1);
  setenv("VISUAL", "vi -n", 1);
  EXPECT_EQ(ot_EditorWait(f.c_str(), "Scroll Buffer"), 1);
  // Brackets around each argument show where the text was split: the editor's command gave two
  // words and the file one.
  EXPECT_EQ(wm_ReadFile(d + "/term.args"), "[-e][vi][-n][" + f + "]");
  // Left set, these would steer the editor choice in later cases.
  unsetenv("TERMINAL");
  unsetenv("VISUAL");
}

// -1 is a result that no case expects, so a callback that never came is told from one that gave 0.
struct DONE {
  bool called = false;
  int result = -1;
};
// The pointer is the case's own DONE on its stack, so the editor must have ended before the case
// returns.
void EditorDone(int result, void* a) {
  ((DONE*)a)->called = true;
  ((DONE*)a)->result = result;
}

// One key for each byte, so this suits ASCII text. The cast keeps a byte over 127 from becoming a
// huge character where char is signed.
void TypeKeys(HWND w, const std::string& s) {
  for (char c : s) os_PostKey(w, 0, (char32_t)(unsigned char)c, 0, false);
}

TEST_F(WinMisc, BuiltinEditorEditsAndSavesFile) {
  unsetenv("VISUAL");
  unsetenv("EDITOR");
  std::string d = wm_TempDir(), f = d + "/notes.txt";
  wm_WriteFile(f, "line1\nline2\n");
  DONE done;
  HWND ed = ot_TextEditor(f.c_str(), "Editor", EditorDone, &done);
  ASSERT_NE(ed, nullptr);
  // Child 1 of the editor window is the text view; the keys go there and not to the frame.
  HWND view = os_SubWin(ed, 1);
  ASSERT_NE(view, nullptr);
  // Keys wait in the queue until wm_Pump runs the loop, so the sequence can be posted in one go.
  // End and X make line1X; Down, End and Enter open a line below line2.
  ASSERT_TRUE(os_PostKey(view, OS_VK_END, 0, 0, false));
  TypeKeys(view, "X");
  os_PostKey(view, OS_VK_DOWN, 0, 0, false);
  os_PostKey(view, OS_VK_END, 0, 0, false);
  os_PostKey(view, OS_VK_ENTER, U'\r', 0, false);
  TypeKeys(view, "new");
  ASSERT_TRUE(wm_Pump([&] { return ot_TextEditorText(ed).Std() == "line1X\nline2\nnew\n"; }, 3000))
      << ot_TextEditorText(ed).c_str();
  os_PostKey(view, OS_VK_BACKSPACE, 0, 0, false);
  ASSERT_TRUE(wm_Pump([&] { return ot_TextEditorText(ed).Std() == "line1X\nline2\nne\n"; }, 3000));
  ot_TextEditorClose(ed, true);
  // Nothing is pumped in between: the callback has run by the time the close returns.
  EXPECT_TRUE(done.called);
  EXPECT_EQ(done.result, 0);
  EXPECT_EQ(wm_ReadFile(f), "line1X\nline2\nne\n");
}

TEST_F(WinMisc, EditorNotWaitedReportsItsEnd) {
  unsetenv("VISUAL");
  unsetenv("EDITOR");
  std::string d = wm_TempDir(), f = d + "/a.txt";
  // The sleep keeps the program alive while the checks after the start look at the quick return
  // and the running flag.
  snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "/bin/sh -c \"sleep 0.2; exit 3\"");
  DONE done;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ot_EditorAsync(f.c_str(), "Editor", EditorDone, &done), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)); // not waited here
  EXPECT_TRUE(term_Flags.programsRunning);
  // The end of the program is noticed in the core loop, so the callback and the clearing of the
  // flag both need this pump.
  ASSERT_TRUE(wm_Pump([&] { return done.called; }, 5000));
  EXPECT_EQ(done.result, 1 | (3 << 16));
  EXPECT_FALSE(term_Flags.programsRunning);
}

// Every file error is message 9408 built by one function: the name, the system's text and the
// number, logged; unattended, no box waits for a click.
TEST_F(WinMisc, FileErrorNamesFileReasonAndNumber) {
  size_t before = wm_Log().size();
  os_FileError("/nonexistent-dir/x.cfg", ENOENT);
  os_FileError("/etc/shadow", EACCES);
  std::string log = wm_Log().substr(before);
  // The line break inside the message is a single \r, also in the log.
  EXPECT_NE(log.find("Error when accessing file /nonexistent-dir/x.cfg\rReason: " +
                     std::string(strerror(ENOENT)) + " (" + std::to_string(ENOENT) + ")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error when accessing file /etc/shadow\rReason: " + std::string(strerror(EACCES))),
            std::string::npos)
      << log;
}

TEST_F(WinMisc, BuiltinEditorOnUnreadableFileReports) {
  std::string d = wm_TempDir();
  size_t before = wm_Log().size();
  // Reading a directory fails for root as well, where a file without read permission would still
  // open.
  EXPECT_EQ(ot_TextEditor(d.c_str(), "Editor", nullptr, nullptr), nullptr); // a directory
  EXPECT_NE(wm_Log().substr(before).find("Error when accessing file " + d), std::string::npos);
  // a new file is created on saving
  DONE done;
  std::string f = d + "/new.txt";
  HWND ed = ot_TextEditor(f.c_str(), "Editor", EditorDone, &done);
  ASSERT_NE(ed, nullptr);
  HWND view = os_SubWin(ed, 1);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(os_PostKey(view, OS_VK_HOME, 0, 0, false));
  TypeKeys(view, "hello");
  // Five letters were typed, yet the text ends with a newline: the editor closes the last line
  // itself.
  ASSERT_TRUE(wm_Pump([&] { return ot_TextEditorText(ed).Std() == "hello\n"; }, 3000)) << ot_TextEditorText(ed).c_str();
  ot_TextEditorClose(ed, true);
  EXPECT_EQ(wm_ReadFile(f), "hello\n");
}
} // namespace

// The platform is not started here: the fixture does that when a case needs it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
