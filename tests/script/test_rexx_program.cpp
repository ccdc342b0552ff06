// Whole program: the real tev runs REXX scripts given with /RUN: against the Local Shell device
// and the Telnet peer; what the scripts learn they SAY, and SAY lines show in the log.
#include "tevproc.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {
std::string PeerFile(const char* name) {
  std::ifstream f(std::string("/tmp/tev-peers/") + name);
  std::string s;
  std::getline(f, s);
  return s;
}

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

TEST_F(Script, LocalShellPromptCommandLineScreenTimeoutAndExitCode) {
  ASSERT_TRUE(Run(R"(/* drives the local shell */
call TevTimeout 10
call TevSend 'echo RE""ADY^M'
call TevWait 'READY'
say 'PROMPT[' || TevWaitMux('$ |# ') || ']'
call TevSend 'echo MARK$((40+2))^M'
do i = 1 to 5 until pos('MARK42', TevLastLine()) = 1
  call TevWaitLine
end
say 'LINE[' || TevLastLine() || ']'
call TevWaitMux '$ |# '
cur = TevCursor()
row = word(cur, 2) - 1
say 'SCREEN[' || strip(TevGetScreen(0, row, 20)) || ']'
call TevTimeout 1
say 'TIMEOUT[' || TevWait('never comes') || ']'
call TevTimeout 0
t = time('E')
call TevWait 'never either'
say 'SHORT[' || (time('E') - t < 1) || ']'
say 'INFO[' || TevGetInfo('version') (TevGetInfo('workdir') = TevGetInfo('exedir')) TevGetInfo('nokey') || ']'
'endtev 3'
)"));
  EXPECT_EQ(tev.Wait(30000), 3) << tev.Log();
  std::string log = tev.Log();
  EXPECT_TRUE(Said(log, "PROMPT") == "0" || Said(log, "PROMPT") == "1") << log;
  EXPECT_EQ(Said(log, "LINE"), "MARK42");
  EXPECT_EQ(Said(log, "SCREEN"), "MARK42");
  EXPECT_EQ(Said(log, "TIMEOUT"), "640");
  EXPECT_EQ(Said(log, "SHORT"), "1");
  EXPECT_EQ(Said(log, "INFO"), "4.15 1 ##ERROR##");
}

TEST_F(Script, BadCommandsAreReportedAndTheScriptGoesOn) {
  ASSERT_TRUE(Run(R"(/* bad input */
'cls 1 2'
say 'RC6[' || rc || ']'
'nosuchcommand'
say 'RC5[' || rc || ']'
say 'FN[' || TevGetScreen(1) || ']'
big = copies('x', 16384)
say 'BIG[' || length(TevCtrlString(left(big, 16000))) || ']'
say 'NUL[' || c2x(TevCtrlString('a' || '00'x || 'b')) || ']'
say 'STR[' || TevString('PART', 'a,b,c', 2, ',') || ']'
'endtev 4'
)"));
  EXPECT_EQ(tev.Wait(30000), 4) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "RC6"), "6");
  EXPECT_NE(log.find("TEV: Illegal number of arguments (got 2 - expected min. 0, max. 0 args)\r\n"),
            std::string::npos) << log;
  EXPECT_EQ(Said(log, "RC5"), "5");
  EXPECT_NE(log.find("*** SCRIPT-ERROR: Unknown command: nosuchcommand"), std::string::npos) << log;
  EXPECT_EQ(Said(log, "FN"), "");
  EXPECT_EQ(Said(log, "BIG"), "4095"); // the result text holds 4096 bytes
  EXPECT_EQ(Said(log, "NUL"), "612062");
  EXPECT_EQ(Said(log, "STR"), "b");
}

TEST_F(Script, SyntaxErrorShowsTheMessageAndEnds) {
  ASSERT_TRUE(Run("/* broken */\nsay 'BEFORE[1]'\nif then else\nsay 'AFTER[1]'\n"));
  ASSERT_TRUE(tev.WaitFor("REXX: t.trx ended", 20000)) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "BEFORE"), "<missing>"); // nothing of a program that does not parse runs
  EXPECT_EQ(Said(log, "AFTER"), "<missing>");
  EXPECT_NE(log.find("TERMINAL: \r\nError 64 running \"t.trx\""), std::string::npos) << log;
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0) << tev.Log();
}

TEST_F(Script, EndlessLoopIsHaltedAtShutdown) {
  ASSERT_TRUE(Run("/* loops */\nsay 'LOOPING[1]'\ndo forever\n  nop\nend\n"));
  ASSERT_TRUE(tev.WaitFor("LOOPING[1]", 20000)) << tev.Log();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0) << tev.Log();
  EXPECT_NE(tev.Log().find("REXX: t.trx ended"), std::string::npos) << tev.Log();
}

TEST_F(Script, DelayEndsEarlyWhenCancelled) {
  ASSERT_TRUE(Run("/* sleeps */\nsay 'SLEEPING[1]'\ncall TevDelay 60\nsay 'WOKE[1]'\n"));
  ASSERT_TRUE(tev.WaitFor("SLEEPING[1]", 20000)) << tev.Log();
  auto t0 = std::chrono::steady_clock::now();
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0) << tev.Log();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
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
                  {"/TELNET:127.0.0.1", port}));
  EXPECT_EQ(tev.Wait(60000), 7) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "LOGIN"), "0");
  EXPECT_EQ(Said(log, "SHELL").size(), 1u) << log;
  EXPECT_NE(Said(log, "SHELL"), "6");
  EXPECT_EQ(Said(log, "CAPTURED"), "1");
  EXPECT_EQ(log.find(pass), std::string::npos) << "the password is never logged";
}
} // namespace
