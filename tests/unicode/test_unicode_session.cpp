// A whole session in this process: the Local Shell on a UTF-8 locale runs ls, vim, git log
// --graph, htop and mc; their screens must show their characters (scripts, CJK, emoji, box
// drawing) and colours in the cells, and each screen is saved as a PNG of the real window
// (unicode_<program>.png next to the test) for a look by eye.
#include "session.h"

#include "platform/os_picture.h"
#include "tev/cmdids.h"
#include "tev/viounicode.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace tevtest;

namespace {

// The screen's rows as UTF-8, trailing blanks removed.
std::vector<std::string> Utf8Rows() {
  std::vector<std::string> rows;
  OnMain([&] {
    LONG w = 0, h = 0;
    vio_QuerySize(&w, &h);
    for (LONG y = 0; y < h; y++) {
      std::vector<char> line((size_t)w * 4 + 1, 0);
      LONG n = w;
      LONG got = vio_ReadChars(line.data(), &n, 0, y, OS_CP_UTF8);
      std::string r(line.data(), (size_t)(got > 0 ? got : 0));
      while (!r.empty() && r.back() == ' ') r.pop_back();
      rows.push_back(r);
    }
  });
  return rows;
}

std::string Utf8Screen() {
  std::string s;
  for (auto& r : Utf8Rows()) s += r + "\n";
  return s;
}

bool WaitUtf8(const std::string& text, int ms = 15000) {
  return WaitFor([&] { return Utf8Screen().find(text) != std::string::npos; }, ms);
}

void Snapshot(const char* name) {
  OnMain([&] {
    for (int i = 0; i < 5; i++) os_CoreLoop();
    std::string png = std::string(UNICODE_OUT) + "/unicode_" + name + ".png";
    EXPECT_TRUE(os_WindowSnapshot(Main.hwndMainWin, png.c_str())) << png;
  });
}

// Counts the screen's cells that pass test.
int CountCells(const std::function<bool(const VIOCELL&)>& test) {
  int n = 0;
  OnMain([&] {
    for (LONG i = 0; i < vio.scrwidth * vio.scrheight; i++) n += test(vio.screen[i]);
  });
  return n;
}

char32_t CellChar(const VIOCELL& c) { return vio_CellUnicode(c.cp, c.ch); }

// Types text as the keyboard gives it: one key a character ("\r" the Enter key).
void TypeUtf8(const std::string& text) {
  for (char32_t u : os_Utf8ToUtf32(text.data(), text.size())) {
    if (u == U'\r') os_PostKey(Main.hwndTerm, OS_VK_ENTER, U'\r', 0, false);
    else os_PostKey(Main.hwndTerm, 0, u, 0, false);
  }
}

const char* kText =
    "Grüße aus Köln — naïve café, œuvre, Łódź\n"
    "Ελληνικά: αβγδε ΑΒΓΔΕ άέήίό\n"
    "Русский: Съешь же ещё этих мягких булок\n"
    "日本語の文章と漢字、ひらがな。中文：你好，世界！한국어\n"
    "Emoji: 😀 🎉 👍 🚀 ✅ — e\xcc\x81 a\xcc\x8a\n"
    "Box: ┌─┬─┐ ╔═╦═╗ ╭──╮ ┏━┓ ░▒▓█\n";

void MakeFiles(const SESSIONDIRS& d) {
  std::ofstream(d.work + "/multilingual.txt") << kText;
  for (const char* n : {"Übersicht.txt", "données", "日本語.md", "Ελληνικά", "😀.png"})
    std::ofstream(d.work + "/" + n) << "x\n";
  std::filesystem::create_directory(d.work + "/répertoire");
  std::string repo = d.work + "/repo";
  std::string git = "git -C '" + repo + "' ";
  std::string env = "GIT_AUTHOR_NAME='Jürgen Ωmega' GIT_AUTHOR_EMAIL=j@example.org GIT_COMMITTER_NAME='Jürgen Ωmega' "
                    "GIT_COMMITTER_EMAIL=j@example.org ";
  std::string cmd = "mkdir -p '" + repo + "' && " + git + "init -q -b main && " +
                    "echo 1 > '" + repo + "/a' && " + git + "add . && " + env + git + "commit -q -m 'Erste Änderung' && " +
                    "echo 2 > '" + repo + "/b' && " + git + "add . && " + env + git + "commit -q -m '修正: 漢字の表示' && " +
                    git + "checkout -q -b zweig HEAD~1 && echo 3 > '" + repo + "/c' && " + git + "add . && " + env + git +
                    "commit -q -m 'Ζήτω ο κλάδος 😀' && " + git + "checkout -q main && " + env + git +
                    "merge -q --no-edit zweig";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

} // namespace

TEST(UnicodeSession, ProgramsOnAUtf8LocalShellShowTheirCharactersAndColours) {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("GIT_PAGER", "cat", 1);
  setenv("PAGER", "cat", 1);
  unsetenv("LS_COLORS");
  auto driver = [&] {
    ASSERT_TRUE(WaitText("tev$", 20000)) << Utf8Screen();

    Type("ls --color=always -1\r");
    ASSERT_TRUE(WaitUtf8("日本語.md")) << Utf8Screen();
    std::string s = Utf8Screen();
    for (const char* n : {"Übersicht.txt", "données", "Ελληνικά", "😀.png", "répertoire"})
      EXPECT_NE(s.find(n), std::string::npos) << n << "\n" << s;
    // the directory in bold blue, the emoji over two cells
    EXPECT_GT(CountCells([](const VIOCELL& c) { return CellChar(c) == U'é' && c.fore == 4 && (c.attr & VIO_BOLD); }), 0);
    EXPECT_GT(CountCells([](const VIOCELL& c) { return c.attr & VIO_WIDERIGHT; }), 3);
    Snapshot("ls");

    Type("clear; vim -u NONE -N -n -c 'syntax on' -c 'set nowrap ruler' multilingual.txt\r");
    ASSERT_TRUE(WaitUtf8("日本語の文章と漢字")) << Utf8Screen();
    s = Utf8Screen();
    for (const char* t : {"Grüße aus Köln", "αβγδε ΑΒΓΔΕ άέήίό", "Съешь же ещё", "😀 🎉 👍 🚀 ✅", "é å", "┌─┬─┐ ╔═╦═╗ ╭──╮ ┏━┓ ░▒▓█"})
      EXPECT_NE(s.find(t), std::string::npos) << t << "\n" << s;
    Snapshot("vim");
    Type(":q!\r");
    ASSERT_TRUE(WaitFor([] { return Utf8Screen().find("日本語の文章") == std::string::npos; }));

    TypeUtf8("clear; git -C repo log --graph --all --color=always --format='%C(auto)%h%d %s — %an'\r");
    ASSERT_TRUE(WaitUtf8("Ζήτω ο κλάδος 😀")) << Utf8Screen();
    s = Utf8Screen();
    EXPECT_NE(s.find("修正: 漢字の表示 — Jürgen Ωmega"), std::string::npos) << s;
    EXPECT_NE(s.find("|\\"), std::string::npos) << s;
    // the graph's lines and the hashes in their colours
    EXPECT_GT(CountCells([](const VIOCELL& c) { return c.ch == '|' && c.fore == 1; }), 0);
    EXPECT_GT(CountCells([](const VIOCELL& c) { return c.fore == 3 && c.ch >= '0' && c.ch <= 'f'; }), 6);
    Snapshot("gitlog");

    Type("clear; htop\r");
    ASSERT_TRUE(WaitUtf8("Mem[", 20000)) << Utf8Screen();
    WaitFor([] { return Utf8Screen().find("htop") != std::string::npos; }, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // meters in colour, and the 256-colour palette where the theme asks for it
    EXPECT_GT(CountCells([](const VIOCELL& c) { return c.fore != 7 && c.ch != ' '; }), 20);
    Snapshot("htop");
    Type("q");
    ASSERT_TRUE(WaitFor([] { return Utf8Screen().find("Mem[") == std::string::npos; }));

    Type("clear; mc --nosubshell\r");
    ASSERT_TRUE(WaitUtf8("multilingual.txt", 20000)) << Utf8Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s = Utf8Screen();
    EXPECT_NE(s.find("日本語.md"), std::string::npos) << s;
    // its frames are line drawing, painted as rectangles
    EXPECT_GT(CountCells([](const VIOCELL& c) { char32_t u = CellChar(c); return u >= 0x2500 && u < 0x2580; }), 100) << s;
    Snapshot("mc");
  };
  EXPECT_EQ(RunSession({"/U", "/Q", "/DEV:Local Shell"}, driver, nullptr, MakeFiles), 0);
}
