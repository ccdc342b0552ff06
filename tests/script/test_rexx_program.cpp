// Whole program: the real tev runs REXX scripts given with /RUN: against the Local Shell device
// and the Telnet peer; what the scripts learn they SAY, and SAY lines show in the log.
#include "session.h"
#include "tevprocess.h"

#include <fstream>
#include <iterator>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "core/term.h"
#include "core/tevmain.h"
#include "script/rx.h"

namespace {
using tevtest::PeerFile;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// The value a script said as "KEY[value]".
std::string Said(const std::string& log, const std::string& key) {
  size_t p = log.find("TERMINAL: " + key + "[");
  if (p == std::string::npos) return "<missing>";
  p += 11 + key.size();
  size_t e = log.find("]\r\n", p);
  return e == std::string::npos ? "<unterminated>" : log.substr(p, e - p);
}

struct Script : ::testing::Test {
  TevProcess tev;
  bool Run(const std::string& text, std::vector<std::string> extra = {"/DEV:Local Shell"}) {
    WriteFile(tev.workDir + "/t.trx", text);
    tev.env.push_back({"PS1", "tev$ "});
    std::vector<std::string> args{"/U", "/Q", "/LOGIT"};
    for (auto& e : extra) args.push_back(e);
    args.push_back("/RUN:t.trx");
    return tev.Start(args);
  }
};


TEST_F(Script, BadCommandsAreReportedAndTheScriptGoesOn) {
  ASSERT_TRUE(Run(R"(/* bad input */
'cls 1 2'  /* one text: a command without arguments takes the rest as one */
say 'RC6[' || rc || ']'
'nosuchcommand'
say 'RC5[' || rc || ']'
say 'FN[' || TevGetScreen(1) || ']'
big = copies('x', 16384)
say 'BIG[' || length(TevCtrlString(left(big, 16000))) || ']'
say 'NUL[' || c2x(TevCtrlString('a' || '00'x || 'b')) || ']'
say 'STR[' || TevString('PART', 'a,b,c', 2, ',') || ']'
call TevSendKey 21
call TevSetTimer '1:00:00'
say 'MSG3[' || TevMsgBox('three', 3) || ']'
say 'LIST[' || TevListFiles('nothing-here-*') || ']'
emu = TevGetOption('ActiveEmulation')
call TevSetEmu 4
say 'EMU[' || (TevGetOption('ActiveEmulation') = emu) || ']'
parse pull answer  /* asked through the entry box: none unattended */
say 'PULL[' || answer || ']'
'endtev 4'
)"));
  EXPECT_EQ(tev.Wait(30000), 4) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "RC6"), "6");
  EXPECT_NE(log.find("TEV: Illegal number of arguments (got 1 - expected min. 0, max. 0 args)\r\n"),
            std::string::npos) << log;
  EXPECT_EQ(Said(log, "RC5"), "5");
  EXPECT_NE(log.find("*** SCRIPT-ERROR: Unknown command: nosuchcommand"), std::string::npos) << log;
  EXPECT_EQ(Said(log, "FN"), "");
  EXPECT_EQ(Said(log, "BIG"), "4095"); // the result text holds 4096 bytes
  EXPECT_EQ(Said(log, "NUL"), "612062");
  EXPECT_EQ(Said(log, "STR"), "b");
  EXPECT_EQ(Said(log, "PULL"), "##CANCEL##");
  EXPECT_NE(log.find("*** SCRIPT-ERROR: Invalid F-Key-Number"), std::string::npos) << log;
  EXPECT_NE(log.find("*** SCRIPT-ERROR: Improper time-format"), std::string::npos) << log;
  EXPECT_EQ(Said(log, "MSG3"), "");
  EXPECT_EQ(Said(log, "LIST"), "0");
  EXPECT_EQ(Said(log, "EMU"), "1");
}

TEST_F(Script, SyntaxErrorShowsTheMessageAndEnds) {
  ASSERT_TRUE(Run("/* broken */\nsay 'BEFORE[1]'\nif then else\nsay 'AFTER[1]'\n"));
  ASSERT_TRUE(tev.WaitFor("REXX: t.trx ended", 20000)) << tev.Log();
  // The message reaches the terminal through the window thread, just after the script ended.
  EXPECT_TRUE(tev.WaitFor("TERMINAL: \r\nError 64 running \"t.trx\"", 10000)) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "BEFORE"), "<missing>"); // nothing of a program that does not parse runs
  EXPECT_EQ(Said(log, "AFTER"), "<missing>");
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0) << tev.Log();
}

TEST_F(Script, EncryptedScriptRuns) {
  // Written as the menu command writes it: the header, then the shifted text.
  std::string src = "/* hidden */\nsay 'ENC[' || 6*7 || ']'\n'endtev 5'\n";
  std::string enc = "/+TEV+/ " + src;
  for (size_t i = 8; i < enc.size(); i++) {
    unsigned char b = (unsigned char)enc[i];
    if (b > 32) enc[i] = (char)(33 + (b - 33 + i % 7) % 223);
  }
  WriteFile(tev.workDir + "/e.trx", enc);
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:e.trx"}));
  EXPECT_EQ(tev.Wait(30000), 5) << tev.Log();
  EXPECT_EQ(Said(tev.Log(), "ENC"), "42");
}

TEST_F(Script, ArgumentsAfterTheFileName) {
  WriteFile(tev.workDir + "/a.trx", "/* args */\nparse arg x\nsay 'ARG[' || x || ']'\n'endtev 0'\n");
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:a.trx one two"}));
  EXPECT_EQ(tev.Wait(30000), 0) << tev.Log();
  EXPECT_EQ(Said(tev.Log(), "ARG"), "one two");
}

TEST_F(Script, TelnetLoginWithRepliesAndCapture) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"),
              pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  ASSERT_TRUE(Run("/* telnet */\ncall TevTimeout 20\n"
                  "call TevDoString '^CONNECT=TELNET:127.0.0.1:" + port + "'\n"
                  "say 'LOGIN[' || TevWait('login: ') || ']'\n"
                  "call TevReply 'Password: ', '" + pass + "^M'\n"
                  "call TevSend '" + user + "^M'\n"
                  "say 'SHELL[' || TevWaitMux('$ |# |> ') || ']'\n"
                  "call TevReceiveBuf 4000\n"
                  "call TevSend 'echo CAP$((6*7))^M'\n"
                  "call TevWait 'CAP42'\n"
                  "got = TevReceiveBuf(0)\n"
                  "say 'CAPTURED[' || (pos('CAP42', got) > 0) || ']'\n"
                  "call TevSend 'exit^M'\n'endtev 7'\n",
                  {}));
  EXPECT_EQ(tev.Wait(60000), 7) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "LOGIN"), "0");
  EXPECT_EQ(Said(log, "SHELL").size(), 1u) << log;
  EXPECT_NE(Said(log, "SHELL"), "6");
  EXPECT_EQ(Said(log, "CAPTURED"), "1");
  EXPECT_EQ(log.find(pass), std::string::npos) << "the password is never logged";
}

// The login prompt comes while the script dials through the device command, or while it
// sleeps after: its next wait still sees it. A send makes it stale: the wait after the send
// waits for new text.
TEST_F(Script, PromptThatCameDuringTheDialIsSeenByTheNextWaitOnly) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  ASSERT_TRUE(Run("/* dial */\ncall TevTimeout 20\n"
                  "call TevSetDevice 'Telnet'\n"
                  "say 'DIAL[' || TevDeviceControl('DIAL 127.0.0.1:" + port + "') || ']'\n"
                  "call TevDelay 2\n"
                  "say 'LOGIN[' || TevWait('login: ') || ']'\n"
                  "say 'LINE[' || right(TevLastLine(), 7) || ']'\n"
                  "call TevTimeout 2\n"
                  "call TevSend '" + user + "^M'\n"
                  "say 'STALE[' || TevWait('login: ') || ']'\n"
                  "call TevHangup\n'endtev 7'\n",
                  {}));
  EXPECT_EQ(tev.Wait(60000), 7) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "DIAL"), "OK") << log;
  EXPECT_EQ(Said(log, "LOGIN"), "0") << log;
  EXPECT_EQ(Said(log, "LINE"), "login: ") << log;
  EXPECT_EQ(Said(log, "STALE"), "640") << log;
}

// The start script: Startup.trx in the script folder when none is named, or the one /S: names.
TEST(ScriptStart, StartupScriptOrTheOneNamed) {
  struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{}, 6}, {{"/S:s.trx"}, 5}};
  for (auto& k : cases) {
    TevProcess tev;
    mkdir((tev.workDir + "/Script").c_str(), 0755);
    WriteFile(tev.workDir + "/Script/Startup.trx", "/* start */\n'endtev 6'\n");
    WriteFile(tev.workDir + "/s.trx", "/* named */\n'endtev 5'\n");
    std::vector<std::string> args{"/U", "/Q", "/LOGIT"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    ASSERT_TRUE(tev.Start(args));
    EXPECT_EQ(tev.Wait(30000), k.code) << tev.Log();
  }
}

// A start while a script runs: after the question (yes, unattended) the running script stops
// for the new one; with NoRexxAbortsRexx the new one is refused and the first goes on.
TEST(ScriptStart, SecondStartStopsTheRunningScriptOrIsRefused) {
  struct {
    const char* arg;
    int code;
    const char* first;
    const char* second;
  } cases[] = {{"ask", 9, "<missing>", "ran"}, {"refuse", 8, "end", "<missing>"}};
  for (auto& k : cases) {
    TevProcess tev;
    WriteFile(tev.workDir + "/a.trx", "/* first */\n"
                                      "if arg(1) = 'refuse' then call TevSetProgramOption 'NoRexxAbortsRexx=yes'\n"
                                      "call TevDoString '^RUN=b.trx'\n"
                                      "do 30\n  call TevDelay 0.1\nend\n"
                                      "say 'FIRST[end]'\n'endtev 8'\n");
    WriteFile(tev.workDir + "/b.trx", "/* second */\nsay 'SECOND[ran]'\n'endtev 9'\n");
    ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", std::string("/RUN:a.trx ") + k.arg}));
    EXPECT_EQ(tev.Wait(30000), k.code) << k.arg << "\n" << tev.Log();
    std::string log = tev.Log();
    EXPECT_EQ(Said(log, "FIRST"), k.first) << k.arg;
    EXPECT_EQ(Said(log, "SECOND"), k.second) << k.arg;
    EXPECT_EQ(log.find("cancel the \rcurrently running REXX script?") != std::string::npos, k.code == 9) << k.arg;
  }
}

// The event script runs around every device open and close and at the end of the program,
// also while a script runs.
TEST_F(Script, EventScriptSeesDeviceOpenCloseAndTheEnd) {
  WriteFile(tev.workDir + "/ev.trx", "/* events */\nparse arg what\n"
                                     "call lineout 'events.txt', word(what, 1) word(what, 2)\n"
                                     "call stream 'events.txt', 'c', 'close'\n");
  ASSERT_TRUE(Run("/* devices */\ncall TevSetProgramOption 'RexxEvent=\"ev.trx\"'\n"
                  "call TevSetDevice 'Telnet'\ncall TevSetDevice 'Telnet'\n'endtev 4'\n",
                  {}));
  EXPECT_EQ(tev.Wait(30000), 4) << tev.Log();
  std::ifstream f(tev.workDir + "/events.txt");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The device the program started with closes first; the end comes last.
  EXPECT_NE(text.find("\nDEVOPEN 'TELNET'\nDEVCLOSE 'TELNET'\nDEVOPEN 'TELNET'\nDEVCLOSE 'TELNET'\n"),
            std::string::npos) << text;
  EXPECT_EQ(text.size() - text.rfind("\nCLOSE \n"), 8u) << text;
}

// In this process: TevMain runs on the test's main thread, the driver beside it once the
// script t.trx runs.
int RunHere(const std::string& script, const std::function<void()>& driver,
            std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"/U", "/Q", "/LOGIT"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("/RUN:t.trx");
  return tevtest::RunSession(args, [&] {
    tevtest::WaitFor([] { return rx_Running(); }, 20000);
    driver();
  }, nullptr, [&](const tevtest::SESSIONDIRS& d) { WriteFile(d.work + "/t.trx", script); });
}

// The Local Shell runs in this process: its shell needs the test's own standard input.
TEST(ScriptLocalShell, PromptCommandLineScreenTimeoutAndExitCode) {
  std::string dir;
  int rc = RunHere(R"(/* drives the local shell */
t = time('E')
call TevWait 'never comes'
call note 'SHORT[' || (time('E') - t < 1) || ']'
call TevTimeout 10
call TevSyncTime 2000   /* a loaded machine: the window thread holds on longer for the script */
call TevSend 'echo RE""ADY^M'
call note 'PROMPT[' || TevWait('READY') || ']'
call TevSend 'echo MARK$((40+2))^M'
do i = 1 to 5 until pos('MARK42', TevLastLine()) = 1
  call TevWaitLine
end
call note 'LINE[' || TevLastLine() || ']'
call TevDelay 1
found = -1
do r = 0 to 40 while found < 0
  if TevGetScreen(0, r, 7) = 'MARK42 ' then found = r
end
call note 'SCREEN[' || (found >= 0) || ']'
call TevTimeout 1
call note 'TIMEOUT[' || TevWait('never comes') || ']'
call note 'INFO[' || TevGetInfo('version') (TevGetInfo('workdir') = TevGetInfo('exedir')) TevGetInfo('nokey') || ']'
'endtev 3'
exit
note: call lineout 'out.txt', arg(1); return
)", [&] {
    dir = OSYS::GetCurrentDir().Std();
    tevtest::WaitFor([] { return !rx_Running(); }, 60000);
  }, {"/DEV:Local Shell"});
  EXPECT_EQ(rc, 3);
  std::ifstream f(dir + "/out.txt");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto said = [&](const std::string& key) {
    size_t p = text.find(key + "[");
    if (p == std::string::npos) return std::string("<missing>");
    p += key.size() + 1;
    return text.substr(p, text.find("]\n", p) - p);
  };
  EXPECT_EQ(said("SHORT"), "1") << text;  // a timeout left at 0 waits 200 ms
  EXPECT_EQ(said("PROMPT"), "0") << text;
  EXPECT_EQ(said("LINE"), "MARK42") << text;
  EXPECT_EQ(said("SCREEN"), "1") << text;
  EXPECT_EQ(said("TIMEOUT"), "640") << text;
  EXPECT_EQ(said("INFO"), "4.15 1 ##ERROR##") << text;
}

// The Local Shell opened by the script: its first prompt, written while the device opens or
// while the script sleeps after, still answers the script's first wait.
TEST(ScriptLocalShell, FirstPromptAfterTheDeviceCommand) {
  std::string dir;
  int rc = RunHere("/* shell */\ncall TevTimeout 10\n"
                   "call TevSetDevice 'Local Shell'\n"
                   "call TevDelay 1\n"
                   "call lineout 'out.txt', TevWait('tev$ ') TevLastLine()\n"
                   "call stream 'out.txt', 'c', 'close'\n"
                   "call TevSend 'exit^M'\n'endtev 2'\n", [&] {
    dir = OSYS::GetCurrentDir().Std();
    tevtest::WaitFor([] { return !rx_Running(); }, 30000);
  });
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(tevtest::ReadFile(dir + "/out.txt"), "0 tev$ \n");
}

// A script takes the next key the user types, before the terminal sees it; without a key
// it times out.
TEST(ScriptKeyboard, GetNextKeyTakesTheTypedKeyOrTimesOut) {
  std::string dir;
  int rc = RunHere("/* keys */\n"
                   "call lineout 'ready.txt', TevKeyboard('GETNEXTKEY', 1)\n"
                   "call stream 'ready.txt', 'c', 'close'\n"
                   "call lineout 'out.txt', TevKeyboard('GETNEXTKEY', 20)\n"
                   "call stream 'out.txt', 'c', 'close'\n'endtev 2'\n", [&] {
    dir = OSYS::GetCurrentDir().Std();
    // Keys go in until the script has one; those before it asks go to the terminal.
    tevtest::WaitFor([&] { return OSYS::FileExists((dir + "/ready.txt").c_str()); }, 20000);
    tevtest::WaitFor([&] {
      tevtest::Type("q");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return OSYS::FileExists((dir + "/out.txt").c_str());
    }, 20000);
    tevtest::WaitFor([] { return !rx_Running(); }, 10000);
  });
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(tevtest::ReadFile(dir + "/ready.txt"), "##TIMEOUT##\n");
  std::string key = tevtest::ReadFile(dir + "/out.txt");
  EXPECT_EQ(key.substr(0, 3), "71|") << key;     // the character q
  EXPECT_EQ(key.substr(key.size() - 7), "|0|0|0\n") << key; // no shift, control or alt
}

TEST(ScriptCancel, StopsAnEndlessLoopAndADelayAndAllowsTheNextStart) {
  bool ran = false, stopped = false, quick = false, again = false;
  RunHere("/* loops */\ndo forever\n  nop\nend\n", [&] {
    ran = rx_Running();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    term_PostEvent(CMD_STOPSCRIPT, 0, nullptr);
    stopped = tevtest::WaitFor([] { return !rx_Running(); }, 5000);
    // A script asleep in a long delay ends at once when cancelled.
    WriteFile(OSYS::GetCurrentDir().Std() + "/d.trx", "/* sleeps */\ncall TevDelay 60\n");
    term_PostEvent(CMD_STARTSCRIPT, 0, strdup("d.trx"));
    again = tevtest::WaitFor([] { return rx_Running(); }, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = std::chrono::steady_clock::now();
    term_PostEvent(CMD_STOPSCRIPT, 0, nullptr);
    quick = tevtest::WaitFor([] { return !rx_Running(); }, 5000) &&
            std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3);
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(again);
  EXPECT_TRUE(quick);
}
} // namespace
