// The older script language run by the real program (/RUN: with a file that is not REXX), and
// learn mode recording a real login and its script logging in again.
#include "session.h"
#include "tevprocess.h"

#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "platform/os_gui.h"
#include "script/rx.h"
#include "script/scr_learn.h"
#include "hostdir/ph.h"
#include "tev/cmdids.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
using namespace tevtest;

// Opens in binary mode and replaces an old file, so the bytes on disk are exactly those of the
// string, NULs and line ends included.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs the script; true when the chain ended (then the program is ended by a signal).
bool RunScript(TevProcess& tev, const std::string& text, std::vector<std::string> extra = {}) {
  // The script must be in the work folder before the start, since /RUN: names it without a path.
  Write(tev.workDir + "/t.scr", text);
  tev.env.push_back({"PS1", "tev$ "});
  std::vector<std::string> args{"/U", "/Q", "/LOGIT"};
  for (auto& e : extra) args.push_back(e);
  args.push_back("/RUN:t.scr");
  if (!tev.Start(args)) return false;
  // The result is kept until after the shutdown: a script that hangs still has its program stopped
  // and its exit code checked, and only then does the caller see false.
  bool ended = tev.WaitFor("TEV-SCRIPT: ended", 30000);
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(15000), 0) << tev.Log();
  return ended;
}

// The line must follow the "TERMINAL: " mark directly and run to its end, so an error report that
// merely quotes the text does not count. Either line end is accepted.
bool Said(TevProcess& tev, const std::string& line) {
  std::string log = tev.Log();
  return log.find("TERMINAL: " + line + "\r\n") != std::string::npos || log.find("TERMINAL: " + line + "\n") != std::string::npos;
}

struct Legacy : ::testing::Test {
  TevProcess tev;
  bool Run(const std::string& text, std::vector<std::string> extra = {}) { return RunScript(tev, text, extra); }
  // The :: is needed: inside the fixture the plain name finds this one-argument member, which
  // hides the function above.
  bool Said(const std::string& line) { return ::Said(tev, line); }
};

TEST_F(Legacy, StatementsHaveTheirEffects) {
  // Results go to out.txt, one KEY=value line each, to be compared as a whole. Selectors count
  // from 1: of abcdef, +3 gives cdef, -2 gives ef and +2 3 gives bcd. Past the ends, -9 of abc
  // gives all of it and +9 gives nothing.
  ASSERT_TRUE(Run(R"(# variables, selectors, counters, arithmetic, comparisons, calls
openfile out.txt w
seta a name=Bob|age=5 |age=
putfile A=%a%
seta b abcdef +3
putfile B=%b%
seta b abcdef -2
putfile C=%b%
seta b abcdef +2 3
putfile D=%b%
seta b abc -9
putfile D2=%b%
seta b abc +9
putfile D3=[%b%]
seta c A9
inc c
putfile E=%c%
seta c AZ; inc c; putfile E2=%c%
seta c 0; dec c; putfile E3=%c%
setn n 7
add n 5; mul n 2
putfile F=%n%
setn m -2147483648
div m -1
putfile G=%m%
setn m -2147483648; mod m -1; putfile G2=%m%
setn z 5; div z 0
putfile H=%z%
putfile I=%%%13%x
setn Count 3
putfile J=%count%|%Count%|%DATE%
compa hello with ell
ifin putfile K=in
compa abc with abcdef
iflow putfile L=low
exact off
compa abc with abcdef
ifequ putfile M=equ
ifequ ifin putfile N=never
call sub
putfile P=back
meta #
putfile Q=#n#
meta %
goto end
:sub
putfile O=sub
return
:end
putfile R=%nosuch% 'semi;colon'; putfile S=second
closefile
)"));
  std::string out = ReadFile(tev.workDir + "/out.txt");
  // The marker "J=%count%|3|" is 12 characters long, so the date starts 12 after it. The date is
  // taken from the output and only its length is checked, 3+1+2+1+4+1+3 = 15, so the test does not
  // depend on the day it runs.
  std::string date = out.substr(out.find("J=%count%|3|") + 12);
  date = date.substr(0, date.find('\n'));
  EXPECT_EQ(date.size(), 15u) << date; // Mon-DD-YYYY-Www
  // F is (7+5)*2 = 24. Dividing the smallest 32-bit number by -1 leaves it unchanged, and its
  // remainder is 0; a division by zero gives 0. Variable names keep their case, so %count% stays
  // as text while %Count% becomes 3. N must be absent, because both conditions before it would
  // have to hold, and the quoted semicolon in R does not split the statement.
  std::string want = "A=5\nB=cdef\nC=ef\nD=bcd\nD2=abc\nD3=[]\nE=BA\nE2=A0\nE3=Z\nF=24\nG=-2147483648\nG2=0\nH=0\n"
                     "I=%\rx\nJ=%count%|3|" + date + "\nK=in\nL=low\nM=equ\nO=sub\nP=back\nQ=24\n"
                     "R=%nosuch% 'semi;colon'\nS=second\n";
  EXPECT_EQ(out, want);
}

TEST_F(Legacy, BadScriptsAreReportedAndNothingHangs) {
  std::string longLine(10000, 'x');
  std::string binary;
  // 7919 is odd, so each run of 256 steps yields every byte value once: a repeatable 4096 bytes
  // that hold NULs and line ends too.
  for (int i = 0; i < 4096; i++) binary += (char)((i * 7919) & 255);
  // An unknown command or a wrong argument count ends the script, so NOTREACHED must not show; a
  // missing label, a return without a call and a closefile without a file are reported and the
  // next line runs. The extern case names t.scr, the file it is itself written to, and so nests
  // until the limit stops it.
  struct { std::string text; std::vector<std::string> said; } cases[] = {
    {"bogus 1\nwriteln NOTREACHED\n", {"*** SCRIPT-ERROR: Unknown command: bogus", "*** Source:  bogus 1"}},
    {"setn\nwriteln NOTREACHED\n", {"Inappropriate number of arguments"}},
    {"goto nowhere\nwriteln AFTER\n", {"Label not found", "AFTER"}},
    {"extern t.scr\n", {"extern scripts nested too deep"}},
    {"writeln " + longLine + "\nwriteln NOTREACHED\n", {"Unknown command: xxxx"}}, // the rest of the line is the next statement
    {binary, {}},
    {"return\nclosefile\nwriteln AFTER\n", {"Sorry, no calls pending", "File not open", "AFTER"}},
  };
  for (auto& c : cases) {
    // A process of its own for each case, so that one log cannot satisfy the checks of another.
    TevProcess one;
    EXPECT_TRUE(RunScript(one, c.text)) << c.text.substr(0, 40) << "\n" << one.Log();
    for (auto& s : c.said) EXPECT_NE(one.Log().find(s), std::string::npos) << s;
    EXPECT_EQ(one.Log().find("NOTREACHED"), std::string::npos);
  }
}

TEST_F(Legacy, EndlessLoopEndsWithTheSignal) {
  Write(tev.workDir + "/t.scr", ":top\nsetn x 1\ngoto top\n");
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:t.scr"}));
  // The signal is sent only once the log names the script, so it meets the running loop and not
  // the program's start.
  ASSERT_TRUE(tev.WaitFor("TEV-SCRIPT: 't.scr'"));
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(15000), 0) << tev.Log();
  EXPECT_NE(tev.Log().find("TEV-SCRIPT: ended"), std::string::npos);
}

TEST_F(Legacy, WaitsDelaysAndConditionsAgainstTheLocalShell) {
  // The typed command shows up as HELLO$((1+1)), so only the shell's own output can match HELLO2.
  // The break condition set by the second wait must still hold after the delay. The :target inside
  // the decoy line is no label; the jump goes to the one that starts a line.
  ASSERT_TRUE(Run(R"(send 'echo HELLO$((1+1))^M'
wait HELLO2
ifbrk writeln TIMEDOUT
ifnbrk writeln MATCHED
timeout 1
wait NEVER-SENT
ifbrk writeln BROKE
delay 1
ifnbrk writeln DELAYNOBREAK
compn 1 with 1
TEVifequ writeln PREFIXED
goto target
writeln decoy :target
writeln WRONG
:target
writeln RIGHT
)", {"/DEV:Local Shell"}));
  for (const char* s : {"MATCHED", "BROKE", "PREFIXED", "RIGHT"}) EXPECT_TRUE(Said(s)) << s << tev.Log();
  for (const char* s : {"TIMEDOUT", "WRONG", "DELAYNOBREAK"}) EXPECT_FALSE(Said(s)) << s;
}

TEST(Learn, ConversionIntoSteps) {
  auto raw = [](std::initializer_list<std::pair<char, std::string>> parts) {
    std::string r;
    for (auto& p : parts)
      for (char c : p.second) { r += p.first; r += c; }
    return r;
  };
  std::string longSend(100, 'a');
  // A wait step takes the last word of the prompt without trailing blanks, at most 10 characters
  // of it. A sent ^ is written as its hex code, ^(5E), because a bare ^ introduces control keys
  // such as ^M. The password's characters never appear; the P step stands for them.
  struct { std::string raw, steps; } cases[] = {
    {raw({{'I', "Welcome\r\nlogin: "}, {'O', "bob\r"}}), "W=login:|S=bob^M|"},
    {raw({{'I', "Please enter your account: "}, {'O', "x\r"}}), "W=account:|S=x^M|"},
    {raw({{'I', "verylongprompt: "}, {'O', "x\r"}}), "W=ongprompt:|S=x^M|"},          // its last 10 characters
    {raw({{'I', "> "}, {'O', "^"}}), "W=>|S=^(5E)|"},
    {raw({{'I', "$ "}, {'O', "ls"}, {'I', "ls"}, {'O', "\r"}}), "W=$|S=ls^M|"},        // a short echo stays in the send
    {raw({{'I', "$ "}, {'O', longSend}}), "W=$|S=" + longSend + "|"},                  // kept whole
    {raw({{'I', "Password: "}, {'P', std::string(1, '\0')}, {'O', "\r"}}), "W=Password:|P=^M|"},
  };
  for (auto& c : cases) EXPECT_EQ(scr_LearnSteps(c.raw), c.steps);
  std::string script = scr_LearnScript("W=login:|S=say \"hi\"^M|W=Password:|P=^M|");
  // rfind with position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(script.rfind("/* REXX (CREATED BY TEV LEARN MODE) */\n\nCALL TevTimeout 60\n\n", 0), 0u);
  // REXX writes a quote inside a quoted string as two, hence say "hi" becomes say ""hi"".
  EXPECT_NE(script.find("\nCALL TevWait \"login:\"\nCALL TevSend \"say \"\"hi\"\"^M\"\n"), std::string::npos) << script;
  EXPECT_NE(script.find("secret = TevAskP("), std::string::npos);
}

// Records a real login (the password typed without echo) and logs in again with the script.
TEST(Learn, RecordsALoginWithoutItsPasswordAndTheScriptLogsInAgain) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"), pass = PeerFile("tevtest.password");
  ASSERT_FALSE(pass.empty());
  std::string script, rawDuring, log;
  mode_t rawMode = 0;
  SESSIONDIRS dirs;
  // Used for both sessions. TEV_LOG is set anew each time, as each session has its own work
  // folder, and is removed afterwards so that later tests do not log there.
  auto setup = [&](const SESSIONDIRS& d) {
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\nActiveDevice=3\n";
    setenv("TEV_LOG", (d.work + "/tev.log").c_str(), 1);
  };
  int rc = RunSession({"/Q", "/LOGIT"}, [&] {
    // Recording starts before the connection is opened, so the first login prompt is part of it.
    OnMain([] { term_ProcessEvent(CMD_RECORDSCRIPT, 0, nullptr); });
    std::string connect = "^CONNECT=TELNET:127.0.0.1:" + port;
    // The pointer into connect stays valid because OnMain returns only after the call has run; a
    // posted event would need a copy.
    OnMain([&] { term_ProcessEvent(EV_ACTIONTEXT, 0, (void*)connect.c_str()); });
    // A failed ASSERT leaves only this lambda; the session still ends and the checks after it
    // still run.
    ASSERT_TRUE(WaitText("login:", 20000));
    Type(user + "\r");
    ASSERT_TRUE(WaitText("assword:", 20000));
    Type(pass + "\r");
    WaitFor([&] { return Screen().find("$ ") != std::string::npos; }, 20000);
    // Name, mode and content are taken while recording is on, since stopping it removes the raw
    // file.
    std::string raw = scr_LearnFile();
    struct stat st{};
    if (stat(raw.c_str(), &st) == 0) rawMode = st.st_mode & 0777;
    rawDuring = ReadFile(raw);
    std::string out = dirs.work + "/learned.trx";
    OnMain([&] { term_ProcessEvent(CMD_STOPRECORDING, 0, (void*)out.c_str()); });
    script = ReadFile(out);
    EXPECT_NE(stat(raw.c_str(), &st), 0) << "the raw recording is removed";
    OnMain([] { io_Hangup(); });
    // The session should end offline; with the line still open the program would ask whether to
    // hang up.
    WaitFor([] { int c = 1; OnMain([&] { c = io_QueryCarrier(); }); return c <= 0; }, 15000);
  }, &dirs, setup);
  unsetenv("TEV_LOG");
  log = ReadFile(dirs.work + "/tev.log");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(rawMode, 0600u);
  EXPECT_FALSE(rawDuring.empty());
  for (const std::string* f : {&rawDuring, &script, &log}) {
    std::string plain;
    // In the raw recording the data bytes sit at the odd positions, between the kind bytes, so a
    // plain search would miss a password there. The kinds are dropped first; script and log are
    // searched as they are.
    for (size_t i = 1; i < f->size(); i += (f == &rawDuring ? 2 : 1)) plain += (*f)[i];
    EXPECT_EQ((f == &rawDuring ? plain : *f).find(pass), std::string::npos) << "the password is written somewhere";
  }
  EXPECT_NE(script.find("CALL TevWait \"login:\""), std::string::npos) << script;
  EXPECT_NE(script.find("CALL TevSend \"" + user + "^M\""), std::string::npos) << script;
  EXPECT_NE(script.find("TevAskP("), std::string::npos) << script;

  // The script runs unchanged in the REXX host, after the line is opened: the password is asked.
  size_t firstLine = script.find('\n') + 1;
  // The connect command goes in after the first line, so that the REXX comment stays at the top of
  // the file.
  std::string replay = script.substr(0, firstLine) + "CALL TevDoString '^CONNECT=TELNET:127.0.0.1:" + port + "'\n" +
                       script.substr(firstLine);
  bool asked = false, loggedIn = false;
  SESSIONDIRS dirs2;
  rc = RunSession({"/Q", "/LOGIT", "/RUN:replay.trx"}, [&] {
    HWND box = nullptr;
    asked = WaitFor([&] { return (box = os_QueryActiveDialog()) != nullptr; }, 30000);
    if (!asked) return;
    os_SetDlgItemText(box, 101, pass.c_str());
    os_PostMsg(box, WM_COMMAND, 1, 1);
    // Typing waits for the script's end, so the keys reach the shell and do not mix with the
    // login.
    WaitFor([] { return !rx_Running(); }, 30000);
    // The echo of the typed line holds REPLAY$((6*7)); REPLAY42 can come only from a shell that is
    // logged in.
    Type("echo REPLAY$((6*7))\r");
    loggedIn = WaitText("REPLAY42", 20000);
    OnMain([] { io_Hangup(); });
    WaitFor([] { int c = 1; OnMain([&] { c = io_QueryCarrier(); }); return c <= 0; }, 15000);
  }, &dirs2, [&](const SESSIONDIRS& d) {
    setup(d);
    Write(d.work + "/replay.trx", replay);
  });
  unsetenv("TEV_LOG");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(asked) << "the script asks for the password";
  EXPECT_TRUE(loggedIn) << Screen();
}

} // namespace

namespace {
using namespace tevtest;

TEST(Learn, LearnedStepsFitTheEntrysSequenceWhole) {
  // The closing bar is dropped, as bars only separate the steps here.
  EXPECT_EQ(ph_JoinLearned("W=login:|S=bob^M|W=Password:|P=^M|", 250), "W=login:|S=bob^M|W=Password:|P=^M");
  std::string many;
  for (int i = 0; i < 40; i++) many += "S=abcdefgh|"; // 11 characters each
  std::string joined = ph_JoinLearned(many, 250);
  EXPECT_LE(joined.size() + 5, 250u);
  // Whole steps give 11n - 1 characters, which leaves 10 when divided by 11; a cut step or an
  // empty result would not. With 5 characters kept spare, 22 steps fit: 241 + 5 = 246, while 23
  // would need 257.
  EXPECT_EQ(joined.size() % 11, 10u) << "whole steps only";
  EXPECT_EQ(ph_JoinLearned("", 250), "");
}

// An entry marked for learning records its login at its next connection; the steps become
// its AutoLogin sequence (the password as a marker only) and the mark is cleared.
TEST(Learn, AnEntryMarkedForLearningGetsItsLoginRecorded) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"), pass = PeerFile("tevtest.password");
  ASSERT_FALSE(pass.empty());
  SESSIONDIRS dirs;
  std::string hosts;
  int rc = RunSession({"/Q", "/LOGIT", "/CALL:Learn Me"}, [&] {
    ASSERT_TRUE(WaitText("login:", 20000));
    // Typing before learning is on would leave the user name out of the recorded steps.
    ASSERT_TRUE(WaitFor([] { return term_Flags.learning; }, 10000)) << "learning did not start";
    Type(user + "\r");
    ASSERT_TRUE(WaitText("assword:", 20000));
    Type(pass + "\r");
    WaitFor([&] { return Screen().find("$ ") != std::string::npos; }, 20000);
    // No file name is given here, unlike in the test above: the steps go into the entry.
    OnMain([] { term_ProcessEvent(CMD_STOPRECORDING, 0, nullptr); });
    OnMain([] { io_Hangup(); });
    WaitFor([] { int c = 1; OnMain([&] { c = io_QueryCarrier(); }); return c <= 0; }, 15000);
  }, &dirs, [&](const SESSIONDIRS& d) {
    mkdir((d.work + "/Options").c_str(), 0755);
    std::ofstream(d.work + "/Options/Standard.tev") << "TEV 4.15\nActiveDevice=3\n";
    // The phone book must exist before the start, because /CALL: looks the entry up by its name.
    std::ofstream(d.work + "/Options/TEVHOSTS.INI") << "TEV 4.15 // PHONEBOOK\n\n\n[ENTRY]\nname=\"Learn Me\"\ndeviceid=3\n"
                                                       "number=\"127.0.0.1:" << port << "\"\nlearn=1\n[ENDENTRY]\n";
  });
  EXPECT_EQ(rc, 0);
  // Read after the session has ended, when the program has written the entry back; the mark set as
  // learn=1 comes back as learn=no.
  hosts = ReadFile(dirs.work + "/Options/TEVHOSTS.INI");
  EXPECT_NE(hosts.find("waitsend=\"W=login:|S=" + user + "^M|W=Password:|P=^M\""), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("learn=no"), std::string::npos) << hosts;
  EXPECT_EQ(hosts.find(pass), std::string::npos) << "the password is written in the clear";
}
} // namespace
