// The data-available path: message 1030, batches for event 8010, the line-end conversion.
#include <chrono>
#include <thread>
#include <vector>

#include "comm_fixture.h"
#include "script/wait.h"

namespace {

class RecvTest : public CommTest {
protected:
  void SetUp() override {
    CommTest::SetUp();
    UseHome({"devnvt.so"});
    ASSERT_EQ(io_OpenDevice(3, "[3]loop"), 0);
    io_ClearLineEnd();
  }
  // Feeds bytes and collects batches until the pipe is empty and all was handled.
  std::string Receive(const std::string& bytes) {
    comm_Batches.clear();
    io_FeedData((const unsigned char*)bytes.data(), (int)bytes.size());
    size_t want = 1;
    EXPECT_TRUE(comm_PumpUntil([&] { return comm_Batches.size() >= want && io_NumWaiting() == 0; }));
    comm_PumpUntil([] { return false; }, 60); // anything still in flight
    return comm_AllText();
  }
};

TEST_F(RecvTest, LineEndConversion) {
  struct { int mode; const char* in; const char* out; } rows[] = {
    {0, "a\r\nb", "a\r\nb"},
    {1, "\r\n\n\r", "\r\n\r\n"},   // CR LF, LF CR: two line ends
    {1, "a\rb\nc", "a\r\nb\r\nc"},
    {2, "x\r\ny\n\rz", "x\ry\rz"},
    {3, "\r\n", "\n"},
    {3, "p\rq\n\rr", "p\nq\nr"},
    {4, "\r\n", "\r\n"},
  };
  Opts.JumpScroll = 3; // many lines per batch
  for (auto& r : rows) {
    Opts.InCR = r.mode;
    io_ClearLineEnd();
    EXPECT_EQ(Receive(r.in), r.out) << "mode " << r.mode << " input " << ::testing::PrintToString(std::string(r.in));
  }
}

TEST_F(RecvTest, SharedConverterDirectly) {
  BYTE out[2];
  io_ClearLineEnd();
  EXPECT_EQ(io_ConvertLineEnd(1, '\r', out), 2);
  EXPECT_EQ(io_ConvertLineEnd(1, '\n', out), 0); // the remembered byte swallows the pair
  EXPECT_EQ(io_ConvertLineEnd(1, '\n', out), 2);
  EXPECT_EQ(io_ConvertLineEnd(0, 'a', out), 1);
  EXPECT_EQ(out[0], 'a');
}

TEST_F(RecvTest, JumpScrollBoundsTheLinesOfABatch) {
  Opts.JumpScroll = 0; // one line per batch
  Receive("a\nb\nc\n");
  ASSERT_EQ(comm_Batches.size(), 3u);
  EXPECT_EQ(comm_Batches[0], "a\n");
  EXPECT_EQ(comm_Batches[2], "c\n");
  Opts.JumpScroll = 1; // 24 / 8 = 3 lines
  Receive("1\n2\n3\n4\n5\n6\n");
  ASSERT_EQ(comm_Batches.size(), 2u);
  EXPECT_EQ(comm_Batches[0], "1\n2\n3\n");
}

TEST_F(RecvTest, CrOnTheLastLineLooksAheadForItsLf) {
  Opts.JumpScroll = 0;
  Receive("a\r\nb\rc");
  ASSERT_GE(comm_Batches.size(), 2u);
  EXPECT_EQ(comm_Batches[0], "a\r\n"); // the LF was peeked, pushed back and taken with its CR
  EXPECT_EQ(comm_Batches[1], "b\r");   // a lone CR ends the batch
  EXPECT_EQ(comm_AllText(), "a\r\nb\rc");
}

TEST_F(RecvTest, BatchesHoldAtMost4094Cells) {
  Opts.JumpScroll = 3;
  std::string big(5000, 'x');
  Receive(big);
  ASSERT_EQ(comm_Batches.size(), 2u);
  EXPECT_EQ(comm_Batches[0].size(), (size_t)IO_BATCH_MAX);
  EXPECT_EQ(comm_AllText().size(), 5000u);
}

TEST_F(RecvTest, MarkerEndsTheBatchAndIsKeptWithoutEmulation) {
  Opts.JumpScroll = 3;
  io_FeedData((const unsigned char*)"ab", 2);
  io_FeedMarker(300);
  Receive("cd");
  ASSERT_GE(comm_Batches.size(), 2u);
  EXPECT_EQ(comm_Batches[0], "ab<m300>");
  EXPECT_EQ(comm_AllText(), "ab<m300>cd");
}

TEST_F(RecvTest, ControlCharactersShownAndHighBitStripped) {
  Opts.JumpScroll = 3;
  Opts.CtrlChars = 1;
  EXPECT_EQ(Receive(std::string("a\x01z\x1b", 4)), "a^Az^[");
  Opts.CtrlChars = 0;
  Opts.StripHiBit = 1;
  EXPECT_EQ(Receive("\xc1\xe2"), "Ab");
}

TEST_F(RecvTest, NothingIsShownDuringATransferUntilItEnds) {
  Opts.JumpScroll = 3;
  io_BeginTransfer(2);
  io_FeedData((const unsigned char*)"held", 4);
  comm_PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(comm_Batches.empty());
  io_EndTransfer(0);
  ASSERT_TRUE(comm_PumpUntil([] { return !comm_Batches.empty(); }));
  EXPECT_EQ(comm_AllText(), "held");
}

// A batch ends when nothing more is waiting: the window is not held for the next byte, so a
// host's question (or an echo) is handled at once, and what comes later is a batch of its own.
TEST_F(RecvTest, ABatchEndsWhenNothingMoreWaits) {
  Opts.JumpScroll = 3;
  io_FeedData((const unsigned char*)"ab", 2);
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    io_FeedData((const unsigned char*)"cd", 2);
  });
  int r = term_ReadBatch();
  std::string first(term_Recv.cells, term_Recv.cells + term_Recv.count);
  term_Recv.count = 0;
  later.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(first, "ab");
  comm_Batches.clear();
  ASSERT_TRUE(comm_PumpUntil([] { return comm_AllText() == "cd" && io_NumWaiting() == 0; }));
  EXPECT_EQ(comm_Batches.size(), 1u);
}

// The inward table applies to received text (not to sequence bytes) while it changes
// anything; an identity table leaves the text as it came.
TEST_F(RecvTest, InwardTableTranslatesTextWhileItChangesAnything) {
  static BYTE table[256];
  for (int i = 0; i < 256; i++) table[i] = (BYTE)i;
  auto savedTranslate = io_Host.translate;
  auto savedTable = io_Host.translateTable;
  io_Host.translate = [](char d, int c) { return d == '?' ? -1 : (int)table[c & 255]; };
  io_Host.translateTable = [](char) { return table; };
  Opts.JumpScroll = 3;
  Opts.DoTrans = 1;
  EXPECT_EQ(Receive("abc"), "abc");
  table[(BYTE)'a'] = 'x';
  table[(BYTE)'c'] = 'y';
  EXPECT_EQ(Receive("abcab"), "xbyxb");
  table[(BYTE)'a'] = 'a';
  table[(BYTE)'c'] = 'c';
  EXPECT_EQ(Receive("abc"), "abc");
  Opts.DoTrans = 0;
  io_Host.translate = savedTranslate;
  io_Host.translateTable = savedTable;
}

TEST_F(RecvTest, ManyMergedSignalsStrandNothing) {
  Opts.JumpScroll = 0;
  std::string all;
  for (int i = 0; i < 200; i++) {
    std::string line = "line " + std::to_string(i) + "\n";
    all += line;
    io_FeedData((const unsigned char*)line.data(), (int)line.size());
  }
  ASSERT_TRUE(comm_PumpUntil([&] { return comm_AllText().size() == all.size(); }));
  EXPECT_EQ(comm_AllText(), all);
  EXPECT_EQ(comm_Batches.size(), 200u);
}

// Pieces fed one after the other (each handled before the next arrives): what a batch border
// splits must come out as one stream would.
TEST_F(RecvTest, StreamsSplitAcrossBatchesComeOutWhole) {
  struct {
    int inCR, jump, ctrl, strip;
    std::vector<std::string> pieces;
    const char* out;
  } rows[] = {
    {1, 0, 0, 0, {"a\r", "\nb"}, "a\r\nb"},              // the CR's LF comes in the next batch
    {1, 3, 0, 0, {"a\r", "\nb\n", "\r"}, "a\r\nb\r\n"},  // LF CR split as well
    {3, 3, 0, 0, {"x\r", "\ny"}, "x\ny"},
    {0, 3, 1, 0, {"ab\x1b[1m", "cd\t\r\n"}, "ab^[[1mcd^I\r\n"},
    {0, 3, 0, 1, {"\xc1\xe2\r", "\n\xb1"}, "Ab\r\n1"},
    {0, 0, 0, 0, {"l1\r\nl2\r", "\nl3\r\n"}, "l1\r\nl2\r\nl3\r\n"},
  };
  for (auto& r : rows) {
    Opts.InCR = r.inCR;
    Opts.JumpScroll = r.jump;
    Opts.CtrlChars = r.ctrl;
    Opts.StripHiBit = r.strip;
    io_ClearLineEnd();
    std::string all;
    for (auto& p : r.pieces) all += Receive(p);
    EXPECT_EQ(all, r.out) << ::testing::PrintToString(r.pieces);
  }
  Opts.CtrlChars = Opts.StripHiBit = Opts.InCR = 0;
}

// Every received byte and marker is counted once, also the ones a CR looked ahead at, and a
// batch limit inside a cached block leaves the rest for the next batch.
TEST_F(RecvTest, EachValueCountedOnceAndLimitsCutInsideBlocks) {
  Opts.JumpScroll = 0; // a look-ahead at every CR on the last line of the budget
  std::string lines;
  for (int i = 0; i < 300; i++) lines += "line " + std::to_string(i) + "\r\n";
  ULONG before = io.rxBytes;
  comm_Batches.clear();
  io_FeedData((const unsigned char*)lines.data(), (int)lines.size());
  io_FeedMarker(300);
  io_FeedData((const unsigned char*)"tail", 4);
  ASSERT_TRUE(comm_PumpUntil([&] { return comm_AllText().size() >= lines.size() + 10 && io_NumWaiting() == 0; }));
  EXPECT_EQ(io.rxBytes - before, lines.size() + 5);
  ASSERT_EQ(comm_Batches.size(), 302u); // one line each, the marker ends its own, then the tail
  EXPECT_EQ(comm_Batches[299], "line 299\r\n");
  EXPECT_EQ(comm_Batches[300], "<m300>");
  EXPECT_EQ(comm_Batches[301], "tail");
}

// The runs taken straight from the read cache give the batches the byte-by-byte path gives
// (the link detector makes every byte take that path without changing what is shown): the
// same cells, the same batch borders, the same count, for line ends, control characters,
// markers, bytes with the high bit and long lines at every position of a block, with the
// line-end conversions, the control-character display and the stripped high bit.
TEST_F(RecvTest, CachedRunsMatchTheBytePath) {
  struct MODE {
    int inCR, ctrlChars, strip;
  } const modes[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 1}, {0, 0, 1}, {4, 1, 1}};
  unsigned r = 99;
  auto next = [&] { return (r = r * 1103515245 + 12345) >> 16; };
  for (int round = 0; round < 12; round++) {
    const MODE& mode = modes[round % 6];
    Opts.InCR = mode.inCR;
    Opts.CtrlChars = mode.ctrlChars;
    Opts.StripHiBit = mode.strip;
    std::string text;
    std::vector<size_t> markers;
    while (text.size() < 12000) {
      unsigned k = next() % 40;
      if (k == 0) text += "\r\n";
      else if (k == 1) text += '\n';
      else if (k == 2) text += '\r';
      else if (k == 3) text += "\x1b[1m";
      else if (k == 4) text += '\t';
      else if (k == 5 && round % 2) markers.push_back(text.size());
      else if (k == 6) text += std::string(next() % 300, 'w');
      else if (k == 7) text += (char)(0x80 + next() % 128); // with the high bit stripped: 0x8A is LF
      else if (k == 8) text += "\x8d\x8a";
      else text += (char)('a' + next() % 26);
    }
    auto run = [&](int snippets) {
      Opts.ShowSnippets = snippets;
      Opts.JumpScroll = round % 4;
      io_ClearLineEnd();
      comm_Batches.clear();
      ULONG before = io.rxBytes;
      size_t at = 0;
      for (size_t m : markers) {
        io_FeedData((const unsigned char*)text.data() + at, (int)(m - at));
        io_FeedMarker(300);
        at = m;
      }
      io_FeedData((const unsigned char*)text.data() + at, (int)(text.size() - at));
      // every byte and marker read once (the conversions change how many cells are shown)
      ULONG want = (ULONG)(text.size() + markers.size());
      EXPECT_TRUE(comm_PumpUntil([&] { return io.rxBytes - before >= want && io_NumWaiting() == 0; }));
      comm_PumpUntil([] { return false; }, 30); // anything still in flight
      return std::make_pair(comm_Batches, io.rxBytes - before);
    };
    auto bytePath = run(1);
    auto runs = run(0);
    EXPECT_EQ(runs.second, bytePath.second) << "round " << round;
    ASSERT_EQ(runs.first.size(), bytePath.first.size()) << "round " << round;
    for (size_t i = 0; i < runs.first.size(); i++)
      ASSERT_EQ(runs.first[i], bytePath.first[i]) << "round " << round << " batch " << i;
  }
  Opts.ShowSnippets = 0;
  Opts.InCR = 0;
  Opts.CtrlChars = 0;
  Opts.StripHiBit = 0;
}


// A stand-in for an emulation's scanner: ESC and CSI sequences and strings as the emulations
// scan them, plus bytes from 32 on that start a two-byte sequence (scanExtra), and, when
// scanCounting, a state word that counts the bytes of a sequence (more states than any table).
std::string scanExtra;
bool scanCounting = false;
int StandInScan(uint32_t* state, int ch, int) {
  uint32_t s = *state & 0xFF, count = (*state >> 8) & 0xFF;
  int inside = s != 0;
  switch (s) {
    case 0:
      if (ch == 0x1B) s = 1;
      else if (ch == 0x9B) s = 3;
      else if (ch >= 32 && scanExtra.find((char)ch) != std::string::npos) s = 6;
      inside = s != 0;
      break;
    case 1: s = ch == '[' ? 3 : ch == ']' ? 4 : 0; break;
    case 3: if (ch >= 0x40 && ch <= 0x7E) s = 0; break;
    case 4: if (ch == 7) s = 0; break;
    default: s = 0;
  }
  count = s == 0 || !scanCounting ? 0 : std::min<uint32_t>(count + 1, 200);
  *state = s | count << 8;
  return inside;
}
int StandInConstant(const uint32_t*, int) { return -1; }
int standInId = 7;
int StandInId() { return standInId; } // another scanner, another emulation
std::string hookBytes, hookInside;
int RecordHooks(const unsigned char* c, const unsigned char* inside, int n) {
  hookBytes.append((const char*)c, (size_t)n);
  for (int i = 0; i < n; i++) hookInside += inside && inside[i] ? '1' : '0';
  return 0;
}

// With an emulation's scanner to follow, the runs stop where a sequence starts: the hooks see
// every byte with the inside flag a byte-by-byte scan gives, and the batches are those of the
// byte path, for one, two and three starters from 32 on and a scanner with many states.
TEST_F(RecvTest, ScannedRunsGiveTheInsideFlagsOfAByteScan) {
  auto saved = io_Host;
  io_Host.scanSequence = StandInScan;
  io_Host.scanConstant = StandInConstant;
  io_Host.emulationId = StandInId;
  io_Host.receiveBlock = RecordHooks;
  unsigned r = 7;
  auto next = [&] { return (r = r * 1103515245 + 12345) >> 16; };
  struct CASE {
    const char* extra;
    bool counting;
  } const cases[] = {{"", false}, {"~", false}, {"~|", false}, {"", true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.extra);
    scanExtra = c.extra;
    scanCounting = c.counting;
    standInId++;
    std::string text;
    while (text.size() < 20000) {
      unsigned k = next() % 30;
      if (k == 0) text += "\x1b[1;31m";
      else if (k == 1) text += "\x1b]0;title\x07";
      else if (k == 2) text += "\x9b" "2J";
      else if (k == 3) text += "\r\n";
      else if (k == 4) text += "~x|y";
      else if (k == 5) text += std::string(next() % 100, 'w');
      else if (k == 6) text += "\x1b" "7";
      else if (k == 7) text += "\x1b[" + std::string(next() % 40, '5') + "m";
      else text += (char)('a' + next() % 26);
    }
    std::string want;
    uint32_t st = 0;
    for (unsigned char b : text) want += StandInScan(&st, b, 0) ? '1' : '0';
    std::vector<std::string> batches[2];
    for (int snippets : {1, 0}) {
      Opts.ShowSnippets = snippets;
      Opts.JumpScroll = 2;
      hookBytes.clear();
      hookInside.clear();
      std::string got = Receive(text);
      batches[snippets] = comm_Batches;
      EXPECT_EQ(got, text) << "snippets " << snippets;
      EXPECT_EQ(hookBytes, text) << "snippets " << snippets;
      ASSERT_EQ(hookInside.size(), want.size());
      size_t first = 0;
      while (first < want.size() && hookInside[first] == want[first]) first++;
      EXPECT_EQ(first, want.size()) << "snippets " << snippets << ": first wrong flag at byte " << first;
    }
    EXPECT_EQ(batches[0], batches[1]);
  }
  Opts.ShowSnippets = 0;
  io_Host = saved;
}
} // namespace

// One data-available message reads the queued batches one after the other, each its own 8010,
// and yields between two batches whenever something must run first: a message for the window,
// a wait that matched, a pause, a transfer; and after a few milliseconds in any case.
TEST_F(RecvTest, QueuedBatchesYieldToWhatMustRunBetweenThem) {
  Opts.JumpScroll = 0; // one line a batch
  std::string all;
  std::vector<std::string> lines;
  for (int i = 0; i < 40; i++) {
    lines.push_back("line " + std::to_string(i) + "\n");
    all += lines.back();
  }
  auto savedRunning = wait_ScriptRunning;
  enum { NONE, MESSAGE, MATCH, PAUSE, TRANSFER, SLOW };
  for (int kind : {NONE, MESSAGE, MATCH, PAUSE, TRANSFER, SLOW}) {
    SCOPED_TRACE(kind);
    comm_Batches.clear();
    comm_BatchCall.clear();
    comm_Notes.clear();
    int calls0 = comm_DataAvailCalls;
    bool held = false; // paused or transferring: nothing may come until it is undone
    comm_OnBatch = [&] {
      size_t n = comm_Batches.size();
      if (kind == SLOW) os_Sleep(3);
      if (n != 3) return;
      if (kind == MESSAGE) os_PostMsg(Main.hwndClient, COMM_MSG_NOTE, 0, 0);
      if (kind == PAUSE) term_SetPaused(true), held = true;
      if (kind == TRANSFER) io_BeginTransfer(2), held = true;
    };
    if (kind == MATCH) {
      wait_ScriptRunning = [] { return true; };
      char text[] = "line 4";
      char* argv[] = {text};
      ASSERT_EQ(wait_Begin(106, 1, argv, 0, 0), 0);
    }
    unsigned matches = wait_MatchCount;
    io_FeedData((const unsigned char*)all.data(), (int)all.size());
    ASSERT_TRUE(comm_PumpUntil([&] { return held || comm_Batches.size() == lines.size(); }));
    if (held) {
      comm_PumpUntil([] { return false; }, 100);
      EXPECT_EQ(comm_Batches.size(), 3u) << "nothing is read while held";
      if (kind == PAUSE) term_SetPaused(false);
      else io_EndTransfer(0);
      ASSERT_TRUE(comm_PumpUntil([&] { return comm_Batches.size() == lines.size(); }));
    }
    comm_OnBatch = nullptr;
    wait_End();
    wait_ScriptRunning = savedRunning;
    EXPECT_EQ(comm_Batches, lines) << "batch borders as one batch a message";
    // How many batches each message took.
    std::vector<int> per;
    for (size_t i = 0; i < comm_BatchCall.size(); i++) {
      if (i == 0 || comm_BatchCall[i] != comm_BatchCall[i - 1]) per.push_back(0);
      per.back()++;
    }
    switch (kind) {
      case NONE:
        EXPECT_EQ(per, std::vector<int>{40});
        EXPECT_EQ(comm_DataAvailCalls - calls0, 1);
        break;
      case MESSAGE: {
        std::vector<std::string> want(40, "b");
        want.insert(want.begin() + 3, "m"); // before the fourth batch
        EXPECT_EQ(comm_Notes, want);
        break;
      }
      case MATCH:
        EXPECT_EQ(wait_MatchCount - matches, 1u);
        ASSERT_FALSE(per.empty());
        EXPECT_EQ(per[0], 5) << "the batch that matched is the message's last";
        break;
      case PAUSE:
      case TRANSFER:
        ASSERT_FALSE(per.empty());
        EXPECT_EQ(per[0], 3);
        break;
      case SLOW:
        ASSERT_GE(per.size(), 5u);
        for (int k : per) EXPECT_LE(k, 4) << "a message holds the window for a few ms at most";
        break;
    }
  }
}
