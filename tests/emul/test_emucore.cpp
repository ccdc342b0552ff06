// Emulation core tests driven by data files: each case feeds bytes to one emulation over an
// in-memory screen and checks rows, cells, cursor and replies. Every case runs twice, once
// in one batch and once split into one-byte batches, and must give the same screen.
//
// File syntax (data/*.txt), one command a line:
//   !name              starts a case (state reset)
//   emu vt220|vt52|ansi [COLSxROWS]   emulation and size of the case (default vt220 80x24)
//   opt key=value ...  utf8 c1 winops clip cp answerback wrapcol
//   push "bytes"       C escapes: \e \r \n \t \b \a \xHH \\ \"
//   row N "text"       row N, right-trimmed, equals text
//   text N "utf-8"     row N as characters (UTF-8, right halves of wide characters left out)
//   cell X,Y key=value ...   ch=c|0xHH fg bg attr(bold,underline,blink,reverse,invisible,protected,dim,right,none) cp
//                      u=0xHHHH (the character the cell holds) right=0|1 (right half of a wide one)
//   cursor X,Y         cursor cell
//   reply "bytes"      replies since the last check equal bytes (then cleared)
//   printed "bytes"    printer output equals bytes
//   clip "text"        clipboard text
//   state key=value    appcursor appkeypad vt52 bracketed mouse reverse cursoron
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "emansi.h"
#include "emcharset.h"
#include "emvt.h"
#include "memscreen.h"

namespace {

// A backslash takes the next character as an escape, and one that ends the string stays as it is.
// A character without a case of its own, such as a backslash or a quote, stands for itself.
std::string Unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      o += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'e': o += '\x1b'; break;
      case 'r': o += '\r'; break;
      case 'n': o += '\n'; break;
      case 't': o += '\t'; break;
      case 'b': o += '\b'; break;
      case 'a': o += '\a'; break;
      // i stands on the x here. For \x41B the two digits 41 are read, i moves to the 1, and the
      // loop's own step goes on to B.
      case 'x': o += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16); i += 2; break;
      default: o += c;
    }
  }
  return o;
}

// Takes the text from the first quote at or after from up to the last quote of the line, so
// escaped quotes inside reach Unescape intact. A line with fewer than two quotes gives an empty
// string.
std::string Quoted(const std::string& line, size_t from) {
  size_t a = line.find('"', from), b = line.rfind('"');
  if (a == std::string::npos || b <= a) return "";
  return Unescape(line.substr(a + 1, b - a - 1));
}

// Makes control and high bytes printable for failure messages: ESC becomes \e, the bell \x07.
// Comparisons pass both sides through it.
std::string Visible(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == 0x1b) o += "\\e";
    else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      snprintf(b, sizeof(b), "\\x%02X", c);
      o += b;
    } else o += (char)c;
  }
  return o;
}

// The state of one case. After Start exactly one of vt and ansi is set, and Push relies on that.
// scr is declared before them so that it is destroyed after them, since they draw through its
// plain pointer.
struct RUN {
  std::unique_ptr<MEMSCREEN> scr;
  std::unique_ptr<EMVT> vt;
  std::unique_ptr<EMANSI> ansi;
  EMVT_OPTS vo;
  EMANSI_OPTS ao;
  std::string kind = "vt220";
  int cols = 80, rows = 24;
  // Builds a new screen and a new emulation from kind, size and options, dropping whatever was
  // drawn before. vo and ao survive, so several opt lines in one case add up.
  void Start() {
    scr = std::make_unique<MEMSCREEN>(cols, rows);
    vt.reset();
    ansi.reset();
    if (kind == "ansi") ansi = std::make_unique<EMANSI>(scr.get(), cols, rows, ao);
    else {
      // The VT52 flag goes into a copy: it follows from kind, and vo must not carry it into a
      // later emu line that picks vt220.
      EMVT_OPTS o = vo;
      o.vt52Only = kind == "vt52";
      vt = std::make_unique<EMVT>(scr.get(), cols, rows, o);
    }
  }
  void Push(const std::string& b, bool split) {
    if (!split) {
      if (vt) vt->FeedBytes(b.data(), (int)b.size());
      else ansi->FeedBytes(b.data(), (int)b.size());
      return;
    }
    // With one byte a call, the emulation has to keep a half-read sequence between calls. A case
    // that passes whole and fails here points at state lost at a batch boundary.
    for (char c : b) {
      if (vt) vt->FeedBytes(&c, 1);
      else ansi->FeedBytes(&c, 1);
    }
  }
};

// Joins the bits of a comma-separated list. A word not listed here adds nothing, which is how none
// gives 0. The caller compares the complete attribute word, so a cell line has to name each bit
// that is set.
uint16_t AttrBits(const std::string& v) {
  uint16_t a = 0;
  std::stringstream ss(v);
  std::string w;
  while (std::getline(ss, w, ',')) {
    if (w == "bold") a |= EMA_BOLD;
    else if (w == "underline") a |= EMA_UNDERLINE;
    else if (w == "blink") a |= EMA_BLINK;
    else if (w == "reverse") a |= EMA_REVERSE;
    else if (w == "invisible") a |= EMA_INVISIBLE;
    else if (w == "protected") a |= EMA_PROTECTED;
    else if (w == "dim") a |= EMA_DIM;
    else if (w == "right") a |= EMA_WIDERIGHT;
  }
  return a;
}

// Runs the file; every failure is reported with file and line. split feeds byte by byte.
void RunFile(const std::filesystem::path& path, bool split) {
  std::ifstream in(path);
  // A failed ASSERT returns from RunFile, so the rest of the file is not run; a failed EXPECT lets
  // the next lines go on.
  ASSERT_TRUE(in) << "cannot read " << path;
  RUN r;
  std::string line, name;
  int lineNo = 0;
  bool started = false;
  // Captures by reference, so each message shows the line number and case name at the time of the
  // call.
  auto where = [&]() { return path.filename().string() + ":" + std::to_string(lineNo) + " [" + name + "]" + (split ? " (split)" : ""); };
  while (std::getline(in, line)) {
    lineNo++;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string cmd;
    ls >> cmd;
    if (cmd[0] == '!') {
      // Kind, size and both option sets go back to their defaults here, so a case does not depend
      // on the ones before it.
      name = line.substr(1);
      r.kind = "vt220";
      r.cols = 80;
      r.rows = 24;
      r.vo = EMVT_OPTS();
      r.ao = EMANSI_OPTS();
      r.Start();
      started = true;
      continue;
    }
    ASSERT_TRUE(started) << where() << ": command before the first case";
    if (cmd == "emu") {
      std::string size;
      ls >> r.kind >> size;
      // Without a size the current one stays: 80x24, or that of an earlier emu line in the same
      // case.
      if (!size.empty()) sscanf(size.c_str(), "%dx%d", &r.cols, &r.rows);
      r.Start();
    } else if (cmd == "opt") {
      std::string kv;
      while (ls >> kv) {
        auto eq = kv.find('=');
        std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
        // Flags and numbers use n, the answer-back uses the text v. Values end at white space and
        // are not unescaped.
        int n = atoi(v.c_str());
        if (k == "utf8") r.vo.utf8 = n;
        else if (k == "c1") r.vo.c1 = n;
        else if (k == "winops") r.vo.winOps = n;
        else if (k == "clip") r.vo.clipWrite = n;
        else if (k == "cp") r.vo.screenCp = n;
        else if (k == "answerback") r.vo.answerback = v;
        else if (k == "wrapcol") r.ao.wrapCol = n;
        else ADD_FAILURE() << where() << ": unknown option " << k;
      }
      // Options reach the emulation only when it is constructed, so it is rebuilt. An opt line
      // after a push therefore starts again with an empty screen.
      r.Start();
    } else if (cmd == "push") {
      r.Push(Quoted(line, 4), split);
      // badCalls counts from the last Start, so after one bad call the later pushes of the case
      // report it too.
      EXPECT_EQ(r.scr->badCalls, 0) << where() << ": screen operation out of range";
    } else if (cmd == "row") {
      int y;
      ls >> y;
      EXPECT_EQ(Visible(r.scr->Row(y)), Visible(Quoted(line, 4))) << where();
    } else if (cmd == "text") {
      int y;
      ls >> y;
      std::string t;
      for (int x = 0; x < r.scr->cols_; x++) {
        const EMCELL& c = r.scr->At(x, y);
        // A wide character fills two cells; skipping the right half puts it into the text once.
        if (c.attr & EMA_WIDERIGHT) continue;
        // A zero byte means an empty cell only outside Unicode cells. U+1F600 is held with ch
        // 0x00, and its page tells that it is a character.
        char32_t u = c.ch || vio_IsUnicodeCp(c.cp) ? emc_ToUnicode(EMGLYPH{c.ch, c.cp}, r.vo.screenCp) : U' ';
        // Room for the longest UTF-8 form, four bytes, and the zero that ends it for the append
        // below.
        char b[5] = {};
        // Shifts bind tighter than the or: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (u < 0x80) b[0] = (char)u;
        else if (u < 0x800) { b[0] = (char)(0xC0 | u >> 6); b[1] = (char)(0x80 | (u & 63)); }
        else if (u < 0x10000) { b[0] = (char)(0xE0 | u >> 12); b[1] = (char)(0x80 | ((u >> 6) & 63)); b[2] = (char)(0x80 | (u & 63)); }
        else { b[0] = (char)(0xF0 | u >> 18); b[1] = (char)(0x80 | ((u >> 12) & 63)); b[2] = (char)(0x80 | ((u >> 6) & 63)); b[3] = (char)(0x80 | (u & 63)); }
        t += b;
      }
      while (!t.empty() && t.back() == ' ') t.pop_back();
      EXPECT_EQ(t, Quoted(line, 4)) << where();
    } else if (cmd == "cursor") {
      int x, y;
      char comma;
      // Reading a char between the numbers swallows the comma of 12,3.
      ls >> x >> comma >> y;
      EXPECT_EQ(r.scr->cx, x) << where() << " cursor x";
      EXPECT_EQ(r.scr->cy, y) << where() << " cursor y";
    } else if (cmd == "cell") {
      int x, y;
      char comma;
      ls >> x >> comma >> y;
      EMCELL c = r.scr->At(x, y);
      std::string kv;
      while (ls >> kv) {
        auto eq = kv.find('=');
        std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
        if (k == "ch") {
          // Only 0x with digits is read as a number; otherwise the first character itself is
          // meant, so ch=0 expects the digit zero, 0x30.
          int want = v.size() > 2 && v[0] == '0' && v[1] == 'x' ? std::stoi(v.substr(2), nullptr, 16) : (uint8_t)v[0];
          EXPECT_EQ((int)c.ch, want) << where() << " ch at " << x << "," << y;
        } else if (k == "fg") EXPECT_EQ((int)c.fore, atoi(v.c_str())) << where() << " fg at " << x << "," << y;
        else if (k == "bg") EXPECT_EQ((int)c.back, atoi(v.c_str())) << where() << " bg at " << x << "," << y;
        else if (k == "attr") EXPECT_EQ(c.attr, AttrBits(v)) << where() << " attr at " << x << "," << y;
        else if (k == "cp") EXPECT_EQ((int)c.cp, atoi(v.c_str())) << where() << " cp at " << x << "," << y;
        else if (k == "u")
          EXPECT_EQ((unsigned)emc_ToUnicode(EMGLYPH{c.ch, c.cp}, r.vo.screenCp), (unsigned)std::stoul(v, nullptr, 16))
              << where() << " character at " << x << "," << y;
        else if (k == "right") EXPECT_EQ((c.attr & EMA_WIDERIGHT) != 0, v == "1") << where() << " right half at " << x << "," << y;
        else ADD_FAILURE() << where() << ": unknown cell key " << k;
      }
    } else if (cmd == "reply") {
      EXPECT_EQ(Visible(r.scr->replies), Visible(Quoted(line, 5))) << where();
      // Cleared so that the next reply line sees only what came after this one. Printer output is
      // not cleared and has to be given in full since the last Start.
      r.scr->replies.clear();
    } else if (cmd == "printed") {
      EXPECT_EQ(Visible(r.scr->printed), Visible(Quoted(line, 7))) << where();
    } else if (cmd == "clip") {
      EXPECT_EQ(r.scr->clip, Quoted(line, 4)) << where();
    } else if (cmd == "state") {
      std::string kv;
      while (ls >> kv) {
        auto eq = kv.find('=');
        std::string k = kv.substr(0, eq);
        int v = atoi(kv.substr(eq + 1).c_str());
        // The mode queries belong to the VT core, so a state line in an ansi case ends the file,
        // even for keys read from the screen.
        ASSERT_TRUE(r.vt) << where();
        if (k == "appcursor") EXPECT_EQ(r.vt->AppCursor(), v != 0) << where();
        else if (k == "appkeypad") EXPECT_EQ(r.vt->AppKeypad(), v != 0) << where();
        else if (k == "vt52") EXPECT_EQ(r.vt->Vt52(), v != 0) << where();
        else if (k == "bracketed") EXPECT_EQ(r.vt->BracketedPaste(), v != 0) << where();
        else if (k == "mouse") EXPECT_EQ(r.vt->MouseMode(), v) << where();
        else if (k == "reverse") EXPECT_EQ(r.scr->reverse, v != 0) << where();
        else if (k == "cursoron") EXPECT_EQ(r.scr->cursorOn, v != 0) << where();
        else if (k == "cols") EXPECT_EQ(r.vt->Cols(), v) << where();
        else if (k == "bells") EXPECT_EQ(r.scr->bells, v) << where();
        else ADD_FAILURE() << where() << ": unknown state " << k;
      }
    } else {
      ADD_FAILURE() << where() << ": unknown command " << cmd;
    }
  }
}

// The parameter is the name of one data file, without its directory; each file becomes a test of
// its own in both ways of feeding.
class EmuData : public ::testing::TestWithParam<std::string> {};

TEST_P(EmuData, WholeBatch) { RunFile(std::filesystem::path(EMUL_DATA_DIR) / GetParam(), false); }
TEST_P(EmuData, ByteBatches) { RunFile(std::filesystem::path(EMUL_DATA_DIR) / GetParam(), true); }

std::vector<std::string> DataFiles() {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::directory_iterator(EMUL_DATA_DIR))
    if (e.path().extension() == ".txt") v.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(v.begin(), v.end());
  return v;
}

INSTANTIATE_TEST_SUITE_P(Files, EmuData, ::testing::ValuesIn(DataFiles()),
                         [](const auto& info) {
                           // Drops the four characters of .txt. Test names may hold only letters,
                           // digits and underscores, so vt-wrap.txt becomes vt_wrap. Names must
                           // also be unique: two files must not differ in punctuation alone.
                           std::string s = info.param.substr(0, info.param.size() - 4);
                           for (auto& c : s) if (!isalnum((unsigned char)c)) c = '_';
                           return s;
                         });

// Hostile input: none of it may leave the screen in a bad state or call it out of range.
TEST(EmuRobust, HostileInputLeavesTheScreenSound) {
  // Each case aims at a limit: parameter size, number of parameters, repeat counts, the length of
  // title and DCS strings, and column or screen switches repeated without their counterpart.
  const std::string cases[] = {
    std::string("\x1b[") + std::string(100000, '9') + "H",              // huge parameter
    std::string("\x1b[") + std::string(50000, ';') + "m",               // endless list
    "\x1b[99999999b",                                                   // huge repeat count
    "\x1b[65535;65535r\x1b[65535L\x1b[65535M\x1b[65535@\x1b[65535P",
    std::string("\x1b]0;") + std::string(10000, 'T') + "\a",            // 10,000-character title
    std::string("\x1bP$q") + std::string(10000, 'm') + "\x1b\\",
    "\x1b[?3h\x1b[?3l\x1b[?1049h\x1b[?1049h\x1b[?1049l\x1b[?1049l",
  };
  for (const char* kind : {"vt220", "vt52", "ansi"}) {
    for (const auto& c : cases) {
      RUN r;
      r.kind = kind;
      r.Start();
      r.Push(c, false);
      // Plain text after the case shows that the core still draws within the screen, whatever
      // state the sequence left it in.
      r.Push("ok", false);
      // Only the first 20 bytes go into the message, as a case can be 100,000 bytes long.
      EXPECT_EQ(r.scr->badCalls, 0) << kind << " " << Visible(c.substr(0, 20));
    }
    // random bytes
    RUN r;
    r.kind = kind;
    r.Start();
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    unsigned seed = 12345;
    std::string junk;
    for (int i = 0; i < 200000; i++) {
      seed = seed * 1103515245 + 12345;
      // Takes bits 16 to 23, because the low bits of such a generator repeat after a short period.
      junk += (char)(seed >> 16);
    }
    r.Push(junk, false);
    EXPECT_EQ(r.scr->badCalls, 0) << kind << " random bytes";
  }
}

// Colour changes cut anywhere between two reads (inside 38;5 and 38;2 lists, between ESC and
// [, before the final byte) give the cells one read gives.
TEST(EmuVt, ColourChangesSplitAnywhereGiveTheSameCells) {
  // Mixes semicolon and colon colour lists, empty parameters, a private-marked m and a carriage
  // return inside a sequence, so the cuts fall into each of these forms.
  const std::string data =
      "\x1b[38;5;196;48;5;21mA\x1b[38;2;0;128;255mB\x1b[31;42mC\x1b[38:2::255:255:0;1mD\x1b[;4mE"
      "\x1b[1;2;4;5;7;8;22;24;25;27;28;39;49;31;32;33;34;35mF\x1b[?1mG\x1b[3\r2mH\x1b[48:5:99mI\x1b[0m\r\n"
      "\x1b[38;5;17;48;2;9;9;9mJ\x1b[m";
  // Feeds the data in two parts cut at the given byte and hands back the screen. A cut of 0 or of
  // the full size leaves one part empty, so the second serves as the unsplit reference.
  auto run = [&](size_t cut) {
    auto s = std::make_unique<MEMSCREEN>(20, 4);
    EMVT vt(s.get(), 20, 4);
    vt.FeedBytes(data.data(), (int)cut);
    vt.FeedBytes(data.data() + cut, (int)(data.size() - cut));
    return s;
  };
  auto whole = run(data.size());
  for (size_t cut = 0; cut < data.size(); cut++) {
    auto part = run(cut);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 20; x++) {
        const EMCELL &a = whole->At(x, y), &b = part->At(x, y);
        // Stops at the first cell that differs; after one wrong colour the cells behind it would
        // mostly fail as well.
        ASSERT_TRUE(a.ch == b.ch && a.fore == b.fore && a.back == b.back && a.attr == b.attr)
            << "cut at " << cut << ": cell " << x << "," << y;
      }
  }
  EXPECT_EQ(whole->Row(0), "HICDEFG"); // H after the CR inside a sequence, then I
  EXPECT_EQ((int)whole->At(1, 0).back, 99);
  // C was written after 31;42, and palette colour 1 is the red of 31.
  EXPECT_EQ((int)whole->At(2, 0).fore, 1);
  // Direct colour 9,9,9 is held as a palette index: 232 is 8,8,8, the start of the grey ramp.
  EXPECT_EQ((int)whole->At(0, 1).back, 232);
}

TEST(EmuVt, PasteInsideBracketsLosesEscAndC1) {
  MEMSCREEN s(80, 24);
  EMVT vt(&s, 80, 24);
  EXPECT_EQ(vt.PasteText("a\x1b[201~b", 8), "a\x1b[201~b"); // not bracketed: as it is
  vt.FeedBytes("\x1b[?2004h", 8);
  // ESC and the C1 control U+009B, sent as C2 9B, are dropped while the harmless rest [201~ stays,
  // so pasted text cannot end the bracket early. The literal is split before c because a hex
  // escape would take the c as another digit.
  EXPECT_EQ(vt.PasteText("a\x1b[201~b\xc2\x9b" "c", 11), "\x1b[200~a[201~bc\x1b[201~");
}

TEST(EmuVt, MouseReports) {
  MEMSCREEN s(80, 24);
  EMVT vt(&s, 80, 24);
  EXPECT_FALSE(vt.MouseReport(0, 1, 1, true, false)); // not asked for
  vt.FeedBytes("\x1b[?1000h", 8);
  EXPECT_TRUE(vt.MouseReport(0, 4, 2, true, false));
  EXPECT_TRUE(vt.MouseReport(0, 4, 2, false, false));
  // Mode 1000 reports presses and releases but no movement, so the call returns false and adds
  // nothing to the replies.
  EXPECT_FALSE(vt.MouseReport(0, 5, 2, true, true)); // motion not asked for
  // Each value is sent as a character. Cells count from 0, so column 4 is 33 + 4 = 37, a percent
  // sign, and row 2 is 35, a hash. The button is 32 + 0, a space, for the press and 32 + 3, a
  // hash, for any release.
  EXPECT_EQ(s.replies, "\x1b[M %#\x1b[M#%#");
  s.replies.clear();
  vt.FeedBytes("\x1b[?1006h", 8);
  EXPECT_TRUE(vt.MouseReport(2, 300, 2, true, false));
  EXPECT_TRUE(vt.MouseReport(2, 300, 2, false, false));
  // The 1006 form writes decimal numbers counted from 1. Column 300 is limited to the last one,
  // 80, and row 2 becomes 3. The button number stays in the release, which ends in a small m.
  EXPECT_EQ(s.replies, "\x1b[<2;80;3M\x1b[<2;80;3m");
}

} // namespace

#include "emkeys.h"

namespace {
// One key press with the modes in force and the bytes expected for it; an empty string means that
// the encoder gives no sequence.
struct KEYCASE {
  const char* name;
  uint16_t vkey, flags, scan;
  EMKEYMODE mode;
  const char* bytes;
};

// The order is cursor keys, keypad, VT52, then BBS keys and new-line mode, which most rows leave
// off.
EMKEYMODE Mode(bool appCursor, bool appKeypad, bool vt52, bool bbs = false, bool nl = false) {
  EMKEYMODE m;
  m.appCursor = appCursor;
  m.appKeypad = appKeypad;
  m.vt52 = vt52;
  m.ansiBbs = bbs;
  m.newLine = nl;
  return m;
}

TEST(EmuKeys, EncodingTable) {
  // Keypad enter and return share a virtual key and differ in the scan code. The application
  // cursor mode is set in the VT52 and BBS rows for the up key to show that those modes win over
  // it.
  const KEYCASE cases[] = {
    {"up normal", OS_VK_UP, 0, 0, Mode(0, 0, 0), "\x1b[A"},
    {"up application", OS_VK_UP, 0, 0, Mode(1, 0, 0), "\x1bOA"},
    {"up vt52", OS_VK_UP, 0, 0, Mode(1, 0, 1), "\x1b" "A"},
    {"ctrl right", OS_VK_RIGHT, OS_KEY_CTRL, 0, Mode(1, 0, 0), "\x1b[1;5C"},
    {"shift f5", OS_VK_F5, OS_KEY_SHIFT, 0, Mode(0, 0, 0), "\x1b[15;2~"},
    {"f1", OS_VK_F1, 0, 0, Mode(0, 0, 0), "\x1bOP"},
    {"delete", OS_VK_DELETE, 0, 0, Mode(0, 0, 0), "\x1b[3~"},
    {"page down", OS_VK_PAGEDOWN, 0, 0, Mode(0, 0, 0), "\x1b[6~"},
    {"home application", OS_VK_HOME, 0, 0, Mode(1, 0, 0), "\x1bOH"},
    {"keypad 5 numeric", OS_VK_NUMPAD5, 0, 0, Mode(0, 0, 0), ""},
    {"keypad 5 application", OS_VK_NUMPAD5, 0, 0, Mode(0, 1, 0), "\x1bOu"},
    {"keypad 5 vt52", OS_VK_NUMPAD5, 0, 0, Mode(0, 1, 1), "\x1b?u"},
    {"keypad enter", OS_VK_ENTER, 0, OS_SCAN_KEYPAD_ENTER, Mode(0, 1, 0), "\x1bOM"},
    {"return", OS_VK_ENTER, 0, 0x1C, Mode(0, 0, 0), ""},
    {"return new-line mode", OS_VK_ENTER, 0, 0x1C, Mode(0, 0, 0, 0, 1), "\r\n"},
    {"bbs end", OS_VK_END, 0, 0, Mode(0, 0, 0, 1), "\x1b[K"},
    {"bbs up", OS_VK_UP, 0, 0, Mode(1, 0, 0, 1), "\x1b[A"},
    {"key up ignored", OS_VK_UP, OS_KEY_UP, 0, Mode(0, 0, 0), ""},
  };
  for (const auto& c : cases) {
    KEYEVENT k{};
    // The virtual flag is added here for each row, so the table lists only the modifiers and the
    // key-up flag.
    k.flags = (uint16_t)(OS_KEY_VIRTUAL | c.flags);
    k.vkey = c.vkey;
    k.scan = c.scan;
    k.repeat = 1;
    EXPECT_EQ(emk_Encode(k, c.mode), c.bytes) << c.name;
  }
  KEYEVENT k;
  // A key looked up by name goes through the same encoder; pf1 gives the bytes of F1 in the table.
  EXPECT_TRUE(emk_FromName("pf1", &k));
  EXPECT_EQ(emk_Encode(k, Mode(0, 0, 0)), "\x1bOP");
  EXPECT_FALSE(emk_FromName("NOSUCHKEY", &k));
}
} // namespace

#include "emcharset.h"

// Unicode text into cells: line drawing to page 437, Latin-1 to the Windows page, a page's own
// character only where it is that character; anything else a Unicode cell.
TEST(EmuCharset, UnicodeToCells) {
  // A cp of 0 means the screen's own page. U+2500 is 0xC4 on a 437 screen with cp 0, but on 850
  // the same byte needs cp 437. A Unicode cell keeps the low byte of the character in ch: U+256D
  // gives 0x6D.
  struct Case {
    char32_t u;
    int screenCp;
    uint8_t ch;
    int16_t cp;
  } cases[] = {
      {U'A', 437, 'A', 0},          {0x2500, 437, 0xC4, 0},      {0x2500, 850, 0xC4, 437},
      {0x00E9, 437, 0x82, 0},       {0x00E9, 850, 0xE9, 0},      {0x00A0, 437, 0xFF, 0},
      {0x00AE, 437, 0xAE, EMCP_WINDOWS}, {0x20AC, 437, 0x80, EMCP_WINDOWS},
      {0x25A0, 437, 0xFE, 0},       {0x00E9, 1251, 0xE9, EMCP_WINDOWS},
      {0x256D, 437, 0x6D, vio_UnicodeCp(0x256D)}, {0x2603, 437, 0x03, vio_UnicodeCp(0x2603)},
      {0x1F600, 850, 0x00, vio_UnicodeCp(0x1F600)}, {0x0401, 437, 0x01, vio_UnicodeCp(0x0401)},
  };
  for (const Case& c : cases) {
    EMGLYPH g = emc_FromUnicode(c.u, c.screenCp);
    // The stream manipulators print the character in hex and the page in decimal, the way both are
    // written in the table.
    EXPECT_EQ(g.ch, c.ch) << std::hex << (unsigned)c.u << " on " << std::dec << c.screenCp;
    EXPECT_EQ(g.cp, c.cp) << std::hex << (unsigned)c.u << " on " << std::dec << c.screenCp;
  }
}
