// Marking text, the paste forms and their quoting, link classification and the snippet list,
// over a small screen fixture (no windows needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "display/snip.h"
#include "display/winclip.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "tev/cmdids.h"

namespace {
std::vector<std::string> g_rows;

// Reads like the screen: rows padded with blanks to 80 columns.
LONG Reader(char* buffer, LONG* count, LONG x, LONG y, LONG) {
  if (y < 0 || y >= (LONG)g_rows.size() || x < 0 || x >= 80) return 0;
  std::string r = g_rows[(size_t)y];
  r.resize(80, ' ');
  LONG n = std::min<LONG>(*count, 80 - x);
  std::memcpy(buffer, r.data() + x, (size_t)n);
  return n;
}

std::string At(LONG col, const std::string& text) { return std::string((size_t)col, ' ') + text; }

class Clip : public ::testing::Test {
protected:
  void SetUp() override {
    std::memset(&ProgOpts, 0, sizeof ProgOpts);
    ProgOpts.QuoteWidth = 20;
    g_rows.assign(8, "");
  }
};
} // namespace

TEST_F(Clip, MarkingsCopyWhatTheRowsHold) {
  // row 3 ends with a letter in the last column, row 4 starts with one: a wrapped word
  g_rows[3] = At(70, "wrapped wo");
  g_rows[4] = "rd goes on";
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 70, 3, 5, 4, 80, Reader), "wrapped word goe");
  // ... the end cell given first makes no difference
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 5, 4, 70, 3, 80, Reader), "wrapped word goe");
  // row 4 starting with a blank: CR LF between, trailing blanks of row 3 removed; the last
  // row keeps its trailing blanks unless ClipTrimLast
  g_rows[3] = At(70, "end.");
  g_rows[4] = " next";
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 70, 3, 7, 4, 80, Reader), "end.\r\n next   ");
  ProgOpts.ClipTrimLast = 1;
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 70, 3, 7, 4, 80, Reader), "end.\r\n next");
  ProgOpts.ClipTrimLast = 0;
  // a last character of 128 or above does not join the rows
  g_rows[3] = At(79, "\xe9");
  g_rows[4] = "x";
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 79, 3, 0, 4, 80, Reader), "\xe9\r\nx");
  // block from (10, 2) to (5, 6): columns 5 to 10 of rows 2 to 6, trailing blanks cut
  for (int r = 2; r <= 6; r++) g_rows[(size_t)r] = "abcdefghijklmnop";
  g_rows[4] = "abcdefg";
  EXPECT_EQ(wc_MarkedText(WC_MODE_BLOCK, 10, 2, 5, 6, 80, Reader),
            "fghijk\r\nfghijk\r\nfg\r\nfghijk\r\nfghijk");
  // one row marked right to left; blanks at its end are cut
  g_rows[1] = "one two   ";
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 9, 1, 4, 1, 80, Reader), "two");
  // columns beyond the width are held at the last one (a view narrower than the marking)
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 4, 1, 500, 1, 80, Reader), "two");
  EXPECT_EQ(wc_MarkedText(WC_MODE_STREAM, 0, 1, 5, 1, 0, Reader), "");
}

TEST_F(Clip, PasteFormsAndQuotingRules) {
  struct ROW {
    ULONG command;
    int indent, noAddCR;
    const char* text;
    const char* sent;
  } rows[] = {
      {CMD_PASTE, 0, 0, "one\r\ntwo", "one\rtwo\r"},
      {CMD_PASTE, 0, 0, "one\r\ntwo\r\n", "one\rtwo\r"},
      {CMD_PASTE, 0, 1, "one\r\ntwo", "one\rtwo"},
      {CMD_PASTE, 0, 0, "lone\rcr", "lone\rcr\r"},
      {CMD_PASTENOBREAKS, 0, 0, "one\r\ntwo\r\n", "one two "},
      {CMD_PASTENOBREAKS, 0, 0, "a\rb", "a b"},
      {CMD_PASTEQUOTED, 0, 0, "one\r\ntwo", "> one\r> two\r\r"},
      {CMD_PASTEQUOTED, 1, 0, "one\r\ntwo\r\n", " > one\r > two\r\r"},
      {CMD_PASTEQUOTED, 0, 1, "one\r\ntwo", "> one\r> two"},
      {CMD_PASTECISQUOTED, 0, 0, "one\r\ntwo", ">> one\rtwo <<\r\r"},
      {CMD_PASTECISQUOTED, 1, 0, "x\r\n", ">> x\r <<\r"},
  };
  for (const ROW& r : rows) {
    ProgOpts.ClipIndent = r.indent;
    ProgOpts.ClipNoAddCR = r.noAddCR;
    EXPECT_EQ(wc_PasteBytes(r.command, r.text, false), r.sent) << r.command << " " << r.text;
  }
}

TEST_F(Clip, SmartQuotingReflowsToTheWidth) {
  const std::string para =
      "The quick brown fox jumps over the lazy dog and keeps running\r\n   across the wide "
      "green field until evening.";
  for (int shift : {1, 0}) {
    ProgOpts.QuoteSmart = !shift;
    std::string s = wc_PasteBytes(CMD_PASTEQUOTED, para, shift != 0);
    std::vector<std::string> lines;
    std::stringstream in(s);
    for (std::string l; std::getline(in, l, '\r');) lines.push_back(l);
    ASSERT_GE(lines.size(), 5u) << s;
    std::string words;
    for (const auto& l : lines) {
      if (l.empty()) continue;
      EXPECT_EQ(l.substr(0, 2), "> ") << s;
      std::string t = l;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      EXPECT_LE(t.size(), 20u) << "[" << l << "]";
      words += t.substr(2) + " ";
    }
    // the line break joined the lines: no word lost, no blank run from the indent
    EXPECT_NE(words.find("running across"), std::string::npos) << words;
    EXPECT_NE(words.find("evening."), std::string::npos) << words;
    EXPECT_EQ(s.substr(s.size() - 2), "\r\r");
  }
  // a word longer than the line is cut at the width
  ProgOpts.QuoteSmart = 1;
  std::string s = wc_PasteBytes(CMD_PASTEQUOTED, std::string(45, 'x'), false);
  EXPECT_EQ(s, "> " + std::string(18, 'x') + "\r> " + std::string(18, 'x') + "\r> " + std::string(9, 'x') + "\r\r");
  // CIS style: ">> " first, " <<" last, continuation lines without prefix
  s = wc_PasteBytes(CMD_PASTECISQUOTED, "aaaa bbbb cccc dddd eeee", false);
  EXPECT_EQ(s, ">> aaaa bbbb cccc \rdddd eeee <<\r\r");
}

TEST(Snip, EveryLinkKindAndItsNearMisses) {
  struct ROW {
    const char* word;
    SNIPKIND kind;
  } rows[] = {
      {"12345,678", SNIP_CIS},       {"1234,5678", SNIP_NONE},     {"12345,6", SNIP_NONE},
      {"1234567,89", SNIP_NONE},     {"2:240/1234", SNIP_FIDO},    {"2:240/1234.5", SNIP_FIDO},
      {"2:24", SNIP_NONE},           {"2:240-1/12", SNIP_NONE},    {"readme.txt", SNIP_FILE},
      {"read.me", SNIP_NONE},        {"readme.text", SNIP_NONE},   {"1eadme.txt", SNIP_NONE},
      {"readme.1xt", SNIP_NONE},     {"mail.example.com", SNIP_HOST}, {"ftp.my-host.org", SNIP_HOST},
      {"user@example.com", SNIP_EMAIL}, {"us@example.com", SNIP_NONE},
      {"john@ex.com", SNIP_NONE},    {"john@example.c", SNIP_NONE}, {"john@1xample.com", SNIP_NONE},
      {"abcdefghijklmnopq@example.com", SNIP_NONE},
      {"http://example.com/x", SNIP_WEB}, {"HTTP://x", SNIP_WEB}, {"www.x", SNIP_WEB},
      {"ftp://example.com", SNIP_NONE}, {"hello", SNIP_NONE},    {"", SNIP_NONE},
      // UTF-8 text of UTF-8 hosts
      {"übersicht.txt", SNIP_FILE}, {"http://de.example.org/wiki/Köln", SNIP_WEB}, {"jürgen@example.com", SNIP_EMAIL},
  };
  for (const ROW& r : rows) EXPECT_EQ(snip_Classify(r.word, std::string(r.word) + " "), r.kind) << r.word;
  // a host name whose text from the word on holds ".." is not one
  EXPECT_EQ(snip_Classify("host.example.com", "host.example.com.. "), SNIP_NONE);
}

TEST(Snip, ReceivedWordsReachTheListWhileSnippetsAreOn) {
  snip_ClearList();
  snip_Reset();
  auto feed = [](const std::string& s) {
    for (unsigned char c : s) EXPECT_EQ(snip_Detect(c), 0);
  };
  Opts.ShowSnippets = 0;
  feed("see readme.txt ");
  EXPECT_TRUE(snip_List().empty());
  Opts.ShowSnippets = 1;
  feed("mail to: mike@example.com\rid [12345,678] file read.me or readme.txt\t(www.Example.org)\r");
  std::vector<std::string> want = {"mike@example.com", "12345,678", "readme.txt"};
  EXPECT_EQ(snip_List(), want);
  EXPECT_STREQ(snip_LastFile(), "readme.txt");
  // a word longer than the detection window: only its last characters are looked at
  feed(std::string(60, 'a') + ".example.com ");
  EXPECT_EQ(snip_List().back(), std::string(SNIP_WINDOW - 1 - 12, 'a') + ".example.com");
  // a word at the very start of the window, and control bytes, do not upset it
  snip_Reset();
  feed(std::string("\0\x01\xff", 3) + "www.start.net ");
  EXPECT_EQ(snip_List().back(), "www.start.net");
  Opts.ShowSnippets = 0;
}

TEST(Snip, ListKeepsThirtyTwoNewestWithoutDuplicates) {
  snip_ClearList();
  for (int i = 0; i < 33; i++) snip_Post("entry" + std::to_string(i));
  ASSERT_EQ(snip_List().size(), 32u);
  EXPECT_EQ(snip_List().front(), "entry1");
  EXPECT_EQ(snip_List().back(), "entry32");
  snip_Post("entry5"); // moves to the end, nothing removed
  EXPECT_EQ(snip_List().size(), 32u);
  EXPECT_EQ(snip_List().back(), "entry5");
  EXPECT_EQ(std::count(snip_List().begin(), snip_List().end(), "entry5"), 1);
  snip_ClearList();
}
