// The string table: texts read from the compiled-in table, their escapes and lists, unknown
// numbers, languages, and a first use from several threads at once.
#include "platform/vplat.h"
#include "platform/os_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(StringTable, TextsWithEscapesAndFormatsComeBackDecoded) {
  struct ROW { ULONG id; const char* text; } rows[] = {
    {9408, "Error when accessing file %s\rReason: %s (%d)"},
    {9445, "Host directory not found:\r\n%s"},
    {10305, "Invalid Date Format for Phone Cost (should be YYYY-MM-DD):\r\r%s"},
    {9596, " connected to %s"},            // leading blank kept
    {9454, "Call "},                       // trailing blank kept
    {9985, "File Transfer: %d%%"},
    {10100, "Failed to delete \xC2\xAF%s\xC2\xAE!"},
    {9122, "001"},
  };
  for (const ROW& r : rows) EXPECT_STREQ(os_GetText(r.id), r.text) << r.id;
  EXPECT_EQ(atoi(os_GetText(9122)), 1); // the language number of this build
}

TEST(StringTable, ListsSplitIntoTheirItems) {
  auto colours = os_SplitText(os_GetText(9610));
  ASSERT_EQ(colours.size(), 16u); // the list ends in "|", which adds no empty name
  EXPECT_EQ(colours[0], "Black");
  EXPECT_EQ(colours[8], "Dark Gray");
  EXPECT_EQ(colours[15], "White");
  auto ends = os_SplitText(os_GetText(10290));
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(ends[3], "LF only");
  auto keys = os_SplitText(os_GetText(10195));
  EXPECT_EQ(keys, (std::vector<std::string>{"Num", "Scroll", "*", "Shift", "Ctrl", "Alt"}));
  EXPECT_EQ(os_SplitText(os_GetText(10285)).size(), 14u); // one tooltip per status field
}

TEST(StringTable, SplitKeepsPositionsOfEmptyItems) {
  struct ROW { const char* text; char sep; std::vector<std::string> items; } rows[] = {
    {"a||b", '|', {"a", "", "b"}},
    {"|a", '|', {"", "a"}},
    {"a|", '|', {"a"}},
    {"a||", '|', {"a", ""}},
    {"one", '|', {"one"}},
    {"", '|', {}},
    {"x,y", ',', {"x", "y"}},
  };
  for (const ROW& r : rows) EXPECT_EQ(os_SplitText(r.text, r.sep), r.items) << r.text;
  EXPECT_TRUE(os_SplitText(nullptr).empty());
}

TEST(StringTable, UnknownNumbersGiveEmptyText) {
  for (ULONG id : {0u, 1u, 9123u, 12100u, 99999u, 0xFFFFFFFFu}) {
    const char* t = os_GetText(id);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "") << id;
  }
}

TEST(StringTable, EveryTableLineIsWellFormed) {
  // The compiled-in table is this file; a bad line would silently lose a text.
  std::string data;
  ASSERT_TRUE(os_ReadFile(TEV_STRINGS_FILE, data));
  OS_TEXTPARSE parsed;
  os_TextParse(data.data(), data.size(), parsed);
  EXPECT_TRUE(parsed.badLines.empty()) << "first bad line " << parsed.badLines[0];
  EXPECT_GT(parsed.texts.size(), 100u);
  // And the build carries this very file.
  for (const auto& [key, text] : parsed.texts) {
    if (key >> 32 == 0) {
      EXPECT_EQ(os_GetText((ULONG)key), text) << (ULONG)key;
    }
  }
}

TEST(StringTableFormat, ParsesCommentsEscapesLanguagesAndBadLines) {
  const char table[] =
      "# comment\n"
      "\n"
      "10\tplain\n"
      "11\ttab\\there\\\\back\\qslash\\\n"   // unknown escape and a final backslash stay
      "12\t\n"                               // an empty text is a text
      "13\tcrlf line\r\n"
      "13.49\tfor language 49\n"
      "nonum\tx\n"                           // line 8
      "14 no tab\n"                          // line 9
      "10\tduplicate\n"                      // line 10
      "99999999999\ttoo big\n"               // line 11
      "15.\tno language\n"                   // line 12
      "16\tlast line without line end";
  OS_TEXTPARSE p;
  os_TextParse(table, sizeof table - 1, p);
  EXPECT_EQ(p.texts[os_TextKey(10, 0)], "plain");
  EXPECT_EQ(p.texts[os_TextKey(11, 0)], "tab\there\\back\\qslash\\");
  ASSERT_TRUE(p.texts.count(os_TextKey(12, 0)));
  EXPECT_EQ(p.texts[os_TextKey(12, 0)], "");
  EXPECT_EQ(p.texts[os_TextKey(13, 0)], "crlf line");
  EXPECT_EQ(p.texts[os_TextKey(13, 49)], "for language 49");
  EXPECT_EQ(p.texts[os_TextKey(16, 0)], "last line without line end");
  EXPECT_EQ(p.badLines, (std::vector<int>{8, 9, 10, 11, 12}));
  EXPECT_FALSE(p.texts.count(os_TextKey(14, 0)));
}

TEST(StringTable, LanguageFallsBackToTheCommonText) {
  os_SetLanguage(49); // no text of the table is marked for it
  EXPECT_STREQ(os_GetText(9190), "Are you sure?");
  os_SetLanguage(1);
  EXPECT_STREQ(os_GetText(9190), "Are you sure?");
}

// Loads the table from many threads at once; exit code 0 when all saw the same texts.
[[noreturn]] void LoadFromManyThreads() {
  constexpr int kThreads = 16;
  std::atomic<int> ready{0}, wrong{0};
  const char* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      seen[i] = os_GetText(9408);
      if (strcmp(os_GetText(10290), "As Is|CR/LF|CR only|LF only") != 0) wrong.fetch_add(1);
    });
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i)
    if (seen[i] != seen[0]) wrong.fetch_add(1); // one table, loaded once
  if (strncmp(seen[0], "Error when accessing file", 25) != 0) wrong.fetch_add(1);
  exit(wrong.load() == 0 ? 0 : 1);
}

TEST(StringTable, FirstUseFromManyThreadsIsSafe) {
  // A re-started process runs only this test, so this really is the table's first use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadFromManyThreads(), ::testing::ExitedWithCode(0), "");
}

} // namespace
