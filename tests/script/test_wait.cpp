// Waits on received characters, the script reply table and the profile's automatic replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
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
  // A device opened, then dialled: what came between the two still counts.
  wait_End();
  wait_KeepReceived(true);
  Feed("$ ");
  wait_KeepReceived(true);
  Begin(106, {"$ "});
  EXPECT_EQ(wait_TakeKept(), 1);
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

// The block form leaves the line and the history exactly as the character hook does, for
// streams of line ends, backspaces, sequence characters and long lines cut into blocks.
TEST_F(WaitFixture, BlockFormFollowsTheCharacterHook) {
  g_running = false; // nothing can fire: the block form takes its short way
  unsigned r = 7;
  auto next = [&] { return (r = r * 1103515245 + 12345) >> 16; };
  const char alphabet[] = {'a', 'b', 13, 10, 8, 27, ' '};
  for (int round = 0; round < 200; round++) {
    std::vector<unsigned char> s, in;
    int len = (int)(next() % 9000);
    bool longLine = round % 5 == 0; // past the 4095 characters a line keeps
    for (int i = 0; i < len; i++) {
      s.push_back((unsigned char)(longLine && next() % 100 ? 'x' : alphabet[next() % sizeof alphabet]));
      in.push_back(next() % 7 == 0);
    }
    bool raw = round % 3 == 0;
    auto run = [&](bool blocks) {
      wait_End();
      Script.mode = raw ? (uint32_t)WAIT_RAW : 0u;
      Script.Lastline[0] = 0;
      Script.LastlineFill = 0;
      Script.historyFill = (int)(round % 200);
      memset(Script.history, 'h', sizeof Script.history);
      unsigned cut = 11 + round;
      for (size_t at = 0; at < s.size();) {
        size_t n = std::min<size_t>(s.size() - at, (at * cut + round) % 700 + 1);
        if (blocks) {
          wait_HookBlock(s.data() + at, round % 4 ? in.data() + at : nullptr, (int)n);
        } else {
          for (size_t i = at; i < at + n; i++) wait_Hook(s[i], round % 4 ? in[i] != 0 : false);
        }
        at += n;
      }
      return std::make_tuple(std::string(Script.Lastline, strnlen(Script.Lastline, WAIT_LINE)), Script.LastlineFill,
                             std::string(Script.history, (size_t)Script.historyFill));
    };
    auto one = run(false);
    auto block = run(true);
    ASSERT_EQ(std::get<0>(block), std::get<0>(one)) << "round " << round;
    ASSERT_EQ(std::get<1>(block), std::get<1>(one)) << "round " << round;
    ASSERT_EQ(std::get<2>(block), std::get<2>(one)) << "round " << round;
  }
}

// A wait whose text is split across two blocks still matches at its last character, and a
// wait set up between blocks sees the next block character by character.
TEST_F(WaitFixture, BlockFormMatchesAcrossBlocks) {
  auto block = [](const std::string& t) {
    return wait_HookBlock((const unsigned char*)t.data(), nullptr, (int)t.size());
  };
  Begin(106, {"password:"});
  EXPECT_EQ(block("login ok\r\npass"), 0);
  EXPECT_EQ(block("word: more"), 1);
  EXPECT_EQ(g_matches, std::vector<int>{1});
  wait_End();
  g_matches.clear();
  block("ab\r\n");
  Begin(108, {});
  EXPECT_EQ(block("\r\nline\r\nrest"), 1);
  char line[64];
  wait_GetLine(line, sizeof line);
  EXPECT_STREQ(line, "rest");
}

// Auto-reply history across blocks: a block with no text armed keeps the last characters (a
// CR after a CR left out), so a trigger completed in the next, armed block fires.
TEST_F(WaitFixture, AutoReplyTriggerSplitAcrossBatches) {
  g_running = false;
  int fired = -1;
  static int* firedAt;
  firedAt = &fired;
  wait_Owners.autoReply = [](int i) { *firedAt = i; };
  struct { const char* first; const char* second; const char* trigger; bool fires; } rows[] = {
    {"...Continu", "e?", "Continue?", true},
    {"x\r\r", "b", "x\rb", true},           // the second CR is not history
    {"x\r", "\rb", "x\rb", true},           // nor across the block border
    {"Conti", "nue?", "Continue!", false},
    {"\x1b[1mCont", "inue?", "Continue?", true}, // sequence characters are left out
    {"\x1b[1mx\r\r", "b", "x\rb", true},
  };
  for (auto& row : rows) {
    autoreply_Clear();
    fired = -1;
    std::string a = row.first, b = row.second;
    std::vector<unsigned char> in(a.size(), 0);
    for (size_t i = 0; i < a.size() && a[0] == 27; i++) in[i] = i < 4;
    memset(Opts.AutoReplyIn, 0, sizeof Opts.AutoReplyIn);
    autoreply_BeginBatch(); // nothing armed: the short way
    autoreply_HookBlock((const unsigned char*)a.data(), a[0] == 27 ? in.data() : nullptr, (int)a.size());
    autoreply_EndBatch();
    snprintf(Opts.AutoReplyIn[3], sizeof Opts.AutoReplyIn[3], "%s", row.trigger);
    autoreply_BeginBatch();
    autoreply_HookBlock((const unsigned char*)b.data(), nullptr, (int)b.size());
    autoreply_EndBatch();
    EXPECT_EQ(fired, row.fires ? 3 : -1) << row.first << "|" << row.second;
  }
  memset(Opts.AutoReplyIn, 0, sizeof Opts.AutoReplyIn);
}
