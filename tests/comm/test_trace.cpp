// Data traces: the readable and binary formats, switching, and records of two threads.
#include <fstream>
#include <sstream>
#include <thread>

#include "comm_fixture.h"

namespace {

// Binary mode keeps CR, LF and NUL bytes just as they stand in the file. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class TraceTest : public CommTest {
protected:
  void SetUp() override {
    CommTest::SetUp();
    dir_ = comm_TempDir("trace");
    // The trace calls take no path and the tests read from dir_, so the current directory has to
    // change before the first traced byte.
    ASSERT_TRUE(OSYS::SetCurrentDir(dir_.c_str()));
    trace_Reset();
  }
  void TearDown() override {
    trace_Reset();
    CommTest::TearDown();
  }
  // The record lines of the readable trace (timestamps cut off).
  std::vector<std::string> Records() {
    // Lines of 8 characters or fewer are kept whole, so the empty separator lines stay in the
    // result and can be checked by position.
    std::vector<std::string> out;
    std::istringstream in(ReadAll(dir_ + "/tevtrace.asc"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line.size() > 8 ? line.substr(8) : line);
    return out;
  }
  std::string dir_;
};

TEST_F(TraceTest, Tokens) {
  Opts.AscTrace = 1;
  // A blank is shown as ".", so a real dot needs {dot}; braces in the data become {7b} and {7d}
  // and cannot be taken for a token's own. CR and LF turn into tokens too, which keeps the record
  // on one line.
  const unsigned char in[] = {'A', '.', ' ', 'b', '{', 233, 0, 13, 10, 27, 127, 255, '}'};
  trace_Ascii('I', in, sizeof(in));
  std::string all = ReadAll(dir_ + "/tevtrace.asc");
  EXPECT_NE(all.find("<RECV    A{dot}.b{7b}{e9/\xe9}{nul}{cr}{lf}{esc}{7f}{ff}{7d}\n"), std::string::npos) << all;
}

TEST_F(TraceTest, DirectionChangesGetAnEmptyLine) {
  Opts.AscTrace = 1;
  const unsigned char r[] = "r", s[] = "s";
  trace_Ascii('I', r, 1);
  trace_Ascii('i', r, 1); // direction compared without regard to case
  trace_Ascii('O', s, 1);
  trace_Ascii('x', s, 1); // anything but I is sent
  std::vector<std::string> rec = Records();
  std::vector<std::string> body;
  bool begun = false;
  for (const std::string& l : rec) {
    // Everything up to the "begin" line is dropped, so body[0] is the first line after it.
    if (l.find("begin") != std::string::npos) { begun = true; continue; }
    if (begun) body.push_back(l);
  }
  // The expected rows have an empty line between two records of the same direction (rows 1 and 3,
  // rows 4 and 6) and none between rows 3 and 4, where receiving turns to sending.
  ASSERT_GE(body.size(), 7u);
  // "", then: recv, "", recv, send, "", send
  EXPECT_EQ(body[0], "");
  EXPECT_EQ(body[1], "  <RECV    r");
  EXPECT_EQ(body[2], "");
  EXPECT_EQ(body[3], "  <RECV    r");
  EXPECT_EQ(body[4], "   SEND>   s");
  EXPECT_EQ(body[5], "");
  EXPECT_EQ(body[6], "   SEND>   s");
}

TEST_F(TraceTest, LongRecordsWrapAndSwitchingOffEndsAtTheNextChunk) {
  Opts.AscTrace = 1;
  // 60 characters do not fit on one line: 51 stay beside the direction mark and the other 9 follow
  // on an indented line.
  std::string x(60, 'x');
  trace_Ascii('O', (const unsigned char*)x.data(), 60);
  // Clearing the option writes nothing by itself. The end line comes with the next trace call,
  // whose own byte is left out.
  Opts.AscTrace = 0;
  std::string before = ReadAll(dir_ + "/tevtrace.asc");
  EXPECT_EQ(before.find("------ end"), std::string::npos);
  EXPECT_NE(before.find(std::string(51, 'x') + "\n             " + std::string(9, 'x') + "\n"), std::string::npos);
  trace_Ascii('O', (const unsigned char*)"y", 1);
  std::string after = ReadAll(dir_ + "/tevtrace.asc");
  EXPECT_NE(after.find(" ------ end ---"), std::string::npos);
  EXPECT_EQ(after.find("y"), std::string::npos);
}

TEST_F(TraceTest, BinaryTracesAndShutdown) {
  Opts.BinTrace = 1;
  // The length is passed separately, so the NUL in the middle counts as data and all 4 bytes reach
  // the file.
  trace_Binary('I', (const unsigned char*)"in\0x", 4);
  trace_Binary('O', (const unsigned char*)"out", 3);
  EXPECT_EQ(ReadAll(dir_ + "/tevtrcin.bin"), std::string("in\0x", 4));
  EXPECT_EQ(ReadAll(dir_ + "/tevtrcout.bin"), "out");
  trace_Shutdown();
  // BinTrace is still 1 here, so it is the shutdown alone that keeps this chunk out.
  trace_Binary('I', (const unsigned char*)"more", 4);
  EXPECT_EQ(ReadAll(dir_ + "/tevtrcin.bin").size(), 4u);
}

TEST_F(TraceTest, TwoThreadsNeverInterleaveRecords) {
  Opts.AscTrace = 1;
  // Each record is 120 equal letters, long enough to wrap, so a line slipped in from the other
  // thread would show as a wrong letter inside a record.
  std::string in(120, 'i'), out(120, 'o');
  std::thread t([&] {
    for (int i = 0; i < 300; i++) trace_Ascii('I', (const unsigned char*)in.data(), (int)in.size());
  });
  for (int i = 0; i < 300; i++) trace_Ascii('O', (const unsigned char*)out.data(), (int)out.size());
  t.join();
  int recv = 0, sent = 0;
  // Holds the letter of the record begun last. Wrapped lines carry no direction mark and are
  // checked against it; empty lines have nothing to check.
  char cur = 0;
  for (const std::string& l : Records()) {
    if (l.find("begin") != std::string::npos) continue;
    std::string tokens;
    if (l.find("<RECV") != std::string::npos) { cur = 'i'; recv++; tokens = l.substr(11); }
    else if (l.find("SEND>") != std::string::npos) { cur = 'o'; sent++; tokens = l.substr(11); }
    else tokens = l;
    // Every token belongs to the record it stands in.
    for (char c : tokens) {
      if (c != ' ') { ASSERT_EQ(c, cur) << l; }
    }
  }
  EXPECT_EQ(recv, 300);
  EXPECT_EQ(sent, 300);
}

TEST_F(TraceTest, DeviceIoTracesBothDirections) {
  UseHome({"devnvt.so"});
  ASSERT_EQ(io_OpenDevice(3, "[3]loop"), 0);
  // Tracing starts only after the device is open, so the files hold just the two chunks below: fed
  // data as received, written data as sent.
  Opts.BinTrace = 1;
  io_FeedData((const unsigned char*)"got", 3);
  io_Write((const unsigned char*)"put", 3);
  EXPECT_EQ(ReadAll(dir_ + "/tevtrcin.bin"), "got");
  EXPECT_EQ(ReadAll(dir_ + "/tevtrcout.bin"), "put");
}

} // namespace

#include "display/vio.h"

namespace {

TEST(DumpView, CharactersAndSeparatorsStandAtTheirColumns) {
  comm_ResetOpts();
  ASSERT_EQ(vio_Init(80, 24), 0);
  Opts.WinWidth = 80;
  dump_Show(nullptr, -2);
  const unsigned char bytes[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x01, 'I', 'J', 'K', 'L', 'M', 'N', 0x90};
  dump_Show(bytes, sizeof(bytes));
  // The row to check is found through the cursor, so this relies on the dump leaving it on the row
  // just written.
  LONG x = 0, y = 0;
  vio_QueryCursorPos(&x, &y);
  VIOCELL row[80];
  LONG n = 80;
  vio_ReadCells(row, &n, 0, y);
  ASSERT_EQ(n, 80);
  std::string line;
  // Empty cells become blanks, so an index into line is also the screen column.
  for (const VIOCELL& c : row) line += c.ch ? (char)c.ch : ' ';
  // The text part lies between bars at columns 54 and 76: bytes 0 to 7 at columns 57 to 64, a gap
  // at 65, bytes 8 to 15 at 66 to 73.
  EXPECT_EQ(line[54], '|');
  EXPECT_EQ(line[76], '|');
  EXPECT_EQ(line.substr(57, 8), "ABCDEFGH");
  EXPECT_EQ(line.substr(66, 8), ".IJKLMN."); // control and 128..159 shown as "."
  vio_Cleanup();
}

} // namespace
