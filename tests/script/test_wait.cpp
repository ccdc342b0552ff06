// Waits on received characters, the script reply table and the profile's automatic replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/io.h"
#include "script/wait.h"
#include "tev/opts.h"

namespace {
bool g_running = true;
std::vector<int> g_matches;

struct WaitFixture : ::testing::Test {
  bool (*savedRunning)() = nullptr;
  WAITOWNERS savedOwners{};
  void SetUp() override {
    savedRunning = wait_ScriptRunning;
    savedOwners = wait_Owners;
    g_running = true;
    g_matches.clear();
    wait_ScriptRunning = [] { return g_running; };
    wait_Owners.scriptMatch = [](int m) { g_matches.push_back(m); };
    reply_Set(nullptr, nullptr);
  }
  void TearDown() override {
    wait_End();
    wait_ScriptRunning = savedRunning;
    wait_Owners = savedOwners;
  }
  // Feeds text; characters between ESC and a letter count as a control sequence.
  static void Feed(const std::string& s) {
    bool inSeq = false;
    for (unsigned char c : s) {
      if (c == 27) inSeq = true;
      wait_Hook(c, inSeq);
      if (inSeq && isalpha(c)) inSeq = false;
    }
  }
  static int Begin(int id, std::vector<std::string> args, int raw = 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return wait_Begin(id, (int)argv.size(), argv.data(), 0, raw);
  }
};

TEST_F(WaitFixture, TextWaitMatchesMidLineAndSeesSequencesOnlyWhenRaw) {
  Begin(106, {"login:"});
  Feed("xx log");
  EXPECT_TRUE(g_matches.empty());
  Feed("in: ");
  EXPECT_EQ(g_matches, std::vector<int>{1});
  // Characters of a control sequence are not received text: they neither match nor separate.
  g_matches.clear();
  Begin(106, {"[1m"});
  Feed("a\x1b[1mb");
  EXPECT_TRUE(g_matches.empty());
  Begin(106, {"ab"});
  Feed("a\x1b[1mb");
  EXPECT_EQ(g_matches, std::vector<int>{1});
  // A raw wait sees them.
  g_matches.clear();
  Begin(106, {"[1m"}, 1);
  Feed("\x1b[1m");
  EXPECT_EQ(g_matches, std::vector<int>{1});
  g_matches.clear();
  Begin(106, {"ab"}, 1);
  Feed("a\x1b[1mb");
  EXPECT_TRUE(g_matches.empty());
}

TEST_F(WaitFixture, TextWaitWithoutArgumentWaitsForCarriageReturnAndCarets) {
  Begin(106, {});
  Feed("abc");
  EXPECT_TRUE(g_matches.empty());
  Feed("\r");
  EXPECT_EQ(g_matches.size(), 1u);
  g_matches.clear();
  Begin(106, {"ok^M"});
  Feed("ok\r");
  EXPECT_EQ(g_matches.size(), 1u);
}

TEST_F(WaitFixture, LineWaitIgnoresEmptyLinesAndKeepsTheLine) {
  Begin(108, {});
  Feed("abc\r\n\r\n");
  EXPECT_EQ(g_matches, std::vector<int>{1});
  char line[64];
  wait_GetLine(line, sizeof line);
  EXPECT_STREQ(line, "abc"); // readable until the next character arrives
  EXPECT_EQ(Script.LastlineFill, 0);
}

TEST_F(WaitFixture, MuxGivesThePositionOfTheText) {
  Begin(107, {"BUSY|CONNECT"});
  Feed("RING\r\nCONNECT");
  EXPECT_EQ(g_matches, std::vector<int>{2});
  g_matches.clear();
  Begin(107, {"NO CARRIER", "BUSY", "OK"});
  Feed("xxBUSY");
  EXPECT_EQ(g_matches, std::vector<int>{2});
  // Texts that do not fit are refused.
  EXPECT_EQ(Begin(107, {std::string(1200, 'a'), std::string(1200, 'b')}), -1);
  EXPECT_EQ(Script.mode, 0u);
  // A text longer than the history never matches.
  g_matches.clear();
  Begin(106, {std::string(200, 'z')});
  Feed(std::string(300, 'z'));
  EXPECT_TRUE(g_matches.empty());
}

TEST_F(WaitFixture, NoMatchWithoutARunningScript) {
  g_running = false;
  Begin(106, {"x"});
  Feed("x");
  EXPECT_TRUE(g_matches.empty());
}

TEST_F(WaitFixture, LongLineKeepsItsLastCharactersAndBackspaceErases) {
  Begin(108, {});
  std::string s;
  for (int i = 0; i < 5000; i++) s += (char)('a' + i % 26);
  Feed(s);
  EXPECT_EQ(Script.LastlineFill, WAIT_LINE - 1);
  EXPECT_EQ(std::string(Script.Lastline), s.substr(5000 - (WAIT_LINE - 1)));
  Feed("\r");
  Feed("ab\bc");
  EXPECT_STREQ(Script.Lastline, "ac");
}

TEST_F(WaitFixture, ReplyTable) {
  // The real device write has no device here; the reply goes nowhere but must not crash.
  EXPECT_EQ(reply_Set("Password:", "secret^M"), 0);
  EXPECT_EQ(reply_Table[0].length, 9);
  EXPECT_STREQ(reply_Table[0].reply, "secret\r");
  EXPECT_EQ(reply_Set("Password:", nullptr), 0);   // removed
  EXPECT_EQ(reply_Table[0].length, 0);
  EXPECT_EQ(reply_Set("Password:", nullptr), 1);   // not there: "Failed to cancel REPLY"
  EXPECT_EQ(reply_Set(std::string(80, 'x').c_str(), "y"), 1);
  for (int i = 0; i < REPLY_ENTRIES; i++) EXPECT_EQ(reply_Set(("t" + std::to_string(i)).c_str(), "r"), 0);
  EXPECT_EQ(reply_Set("one more", "r"), 1);        // table full
  reply_Set(nullptr, nullptr);
  for (auto& e : reply_Table) EXPECT_EQ(e.length, 0);
}

TEST_F(WaitFixture, AutoReplyOnlyWithoutScript) {
  static std::vector<int> fired;
  fired.clear();
  wait_Owners.autoReply = [](int i) { fired.push_back(i); };
  memset(Opts.AutoReplyIn, 0, sizeof Opts.AutoReplyIn);
  strcpy(Opts.AutoReplyIn[3], "More?^Mz");
  auto feed = [](const std::string& s) { for (char c : s) autoreply_Hook((unsigned char)c); };
  autoreply_Clear();
  feed("More?\r\rz");
  EXPECT_TRUE(fired.empty()); // a script runs
  g_running = false;
  autoreply_Clear();
  feed("More?\r\rz"); // the second CR is ignored
  EXPECT_EQ(fired, (std::vector<int>{3}));
  fired.clear();
  strcpy(Opts.AutoReplyIn[5], "zz");
  feed("z"); // the history was cleared by the reply: one z is not two
  EXPECT_TRUE(fired.empty());
  feed("z");
  EXPECT_EQ(fired, (std::vector<int>{5}));
  wait_Owners.autoReply = nullptr;
}
} // namespace

namespace {
// The match window is the last 128 characters however much was received before; a text split
// over the point where the history moves up still matches, a longer one never does.
TEST_F(WaitFixture, HistoryKeepsItsLastCharactersAcrossLongOutput) {
  std::string text(WAIT_HISTORY, 'k');
  text[0] = 'A';
  for (int shift = 0; shift < 3 * WAIT_HISTORY; shift += 37) {
    g_matches.clear();
    Begin(106, {text});
    Feed(std::string((size_t)shift, '.') + text);
    EXPECT_EQ(g_matches, std::vector<int>{1}) << "after " << shift << " characters";
  }
  g_matches.clear();
  Begin(106, {"B" + text});
  Feed(std::string(500, '.') + "B" + text);
  EXPECT_TRUE(g_matches.empty());
  // Automatic replies see the same tail after long output inside a batch.
  static std::vector<int> fired;
  fired.clear();
  g_running = false;
  wait_Owners.autoReply = [](int i) { fired.push_back(i); };
  memset(Opts.AutoReplyIn, 0, sizeof Opts.AutoReplyIn);
  strcpy(Opts.AutoReplyIn[7], "Continue?");
  autoreply_Clear();
  autoreply_BeginBatch();
  for (char c : std::string(1000, '-') + "Continue?") autoreply_Hook((unsigned char)c);
  autoreply_EndBatch();
  EXPECT_EQ(fired, std::vector<int>{7});
  memset(Opts.AutoReplyIn, 0, sizeof Opts.AutoReplyIn);
  wait_Owners.autoReply = nullptr;
}
} // namespace

namespace {
// Text received from the start of a connect command is seen by the next wait (as if the wait
// had run while it arrived), text from before the command never is, and neither is anything
// once the script has sent to the host.
TEST_F(WaitFixture, TextKeptFromAConnectCommandAnswersTheNextWaitOnly) {
  struct Case {
    const char* name;
    int id;
    std::vector<std::string> args;
    std::string received;
    int match;
    const char* line;
  };
  const Case cases[] = {
      {"prompt", 106, {"login: "}, "\r\nhost login: ", 1, "host login: "},
      {"the first text to end", 107, {"$ |login:"}, "login: x $ ", 2, "login:"},
      {"a line", 108, {}, "\r\n\r\nWelcome\r\nlogin: ", 1, "Welcome"},
      {"only before the command", 106, {"$ "}, "login: ", 0, ""},
      {"after long output", 106, {"login: "}, std::string(1000, '.') + "\r\nlogin: ", 1, "login: "},
  };
  for (const Case& k : cases) {
    wait_End();
    Feed("stale $ \r\nold line\r\n");
    wait_KeepReceived(true);
    Feed(k.received);
    Begin(k.id, k.args);
    EXPECT_EQ(wait_TakeKept(), k.match) << k.name;
    EXPECT_STREQ(Script.Lastline, k.line) << k.name;
    EXPECT_EQ(wait_TakeKept(), 0) << k.name; // asked once
    Begin(k.id, k.args);
    EXPECT_EQ(wait_TakeKept(), 0) << k.name << ": the wait after it sees new text only";
  }
  EXPECT_TRUE(g_matches.empty());
  // A send between the command and the wait: the prompt it had is stale.
  wait_End();
  wait_KeepReceived(true);
  Feed("login: ");
  wait_KeepReceived(false);
  Begin(106, {"login: "});
  EXPECT_EQ(wait_TakeKept(), 0);
  // A kept match leaves the hook working on for the next wait.
  wait_End();
  wait_KeepReceived(true);
  Feed("login: ");
  Begin(106, {"login: "});
  EXPECT_EQ(wait_TakeKept(), 1);
  Begin(106, {"Password: "});
  Feed("Password: ");
  EXPECT_EQ(g_matches, std::vector<int>{1});
}
} // namespace
