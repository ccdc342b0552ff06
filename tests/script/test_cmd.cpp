// The command table, the two argument parsers, the string function and the encrypted form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "script/cmd.h"
#include "script/rx.h"
#include "tev/opts.h"

namespace {
// The fixed indexes pin the order of the rows, and the row after the last has a null name as the
// end mark. Aliases must share an id because cmd_Dispatch chooses the command by id, not by name.
TEST(CmdTable, HoldsEveryRowInOrderWithSharedIds) {
  EXPECT_EQ(cmd_TableRows(), 139);
  EXPECT_STREQ(cmd_Table[0].name, "autoconnect");
  EXPECT_STREQ(cmd_Table[46].name, "clrcapt");
  EXPECT_STREQ(cmd_Table[92].name, "restimer");
  EXPECT_STREQ(cmd_Table[93].name, "add");
  EXPECT_STREQ(cmd_Table[138].name, "waitcancel");
  EXPECT_EQ(cmd_Table[139].name, nullptr);
  struct { const char* a; const char* b; } same[] = {{"send", "TevSend"}, {"waitline", "getline"},
    {"endtev", "terminate"}, {"getscreen", "screen"}, {"hangup", "disconnect"}, {"baud", "setdevparm"},
    {"loadprefs", "loadopts"}, {"reply", "respond"}, {"sethostentry", "setphonebk"}};
  for (auto& s : same) {
    ASSERT_NE(cmd_Lookup(s.a), nullptr) << s.a;
    ASSERT_NE(cmd_Lookup(s.b), nullptr) << s.b;
    EXPECT_EQ(cmd_Lookup(s.a)->id, cmd_Lookup(s.b)->id) << s.a;
  }
  EXPECT_EQ(cmd_Lookup("keyboard")->flag, 0);
  EXPECT_EQ(cmd_Lookup("waitmux")->max, 16);
  EXPECT_EQ(cmd_Lookup("ifequ")->max, 99);
}

// These checks compare row pointers, which is stricter than comparing ids: "tevsend" has to end at
// the very row of "send". A name ends at a blank or a parenthesis and must then match in full, so
// neither "sends" nor the bare "TEV" finds anything.
TEST(CmdTable, FindsNamesWithoutRegardToCaseAndStopsAtPunctuation) {
  EXPECT_EQ(cmd_Lookup("TEVSEND"), cmd_Lookup("send"));
  EXPECT_EQ(cmd_Lookup("tevsend"), cmd_Lookup("send"));
  EXPECT_EQ(cmd_Lookup("send(\"x\")"), cmd_Lookup("send"));
  EXPECT_EQ(cmd_Lookup("send \"x\""), cmd_Lookup("send"));
  EXPECT_EQ(cmd_Lookup("sends"), nullptr);
  EXPECT_EQ(cmd_Lookup(""), nullptr);
  EXPECT_EQ(cmd_Lookup("TEV"), nullptr);
  // A name far longer than those in the table is simply not found.
  EXPECT_EQ(cmd_Lookup(std::string(5000, 'a').c_str()), nullptr);
}

std::vector<std::string> Args(const CMDCONTEXT& c) {
  std::vector<std::string> v;
  for (int i = 0; i < c.argc; i++) v.push_back(c.argv[i]);
  return v;
}

// With a quote of 0 both ' and " delimit arguments; another character given there takes that role.
// An unterminated quote runs to the end of the text. Parsing stops at ten arguments, even though
// the table allows waitmux 16.
TEST(CmdParse, SubcommandForm) {
  static CMDCONTEXT c;
  struct { const char* cmd; const char* text; char quote; std::vector<std::string> want; } cases[] = {
    {"send", "  hello world ", 0, {"hello world "}},        // one argument: the whole text
    {"send", "\"hello\" world", 0, {"hello", "world"}},      // quoted: split (the count is checked later)
    {"waitmux", "BUSY 'NO CARRIER' \"CONNECT 9600\"", 0, {"BUSY", "NO CARRIER", "CONNECT 9600"}},
    {"waitmux", "\ta\t\tb ", 0, {"a", "b"}},
    {"waitmux", "#x y# z", '#', {"x y", "z"}},
    {"waitmux", "'unterminated rest", 0, {"unterminated rest"}},
    {"waitmux", "1 2 3 4 5 6 7 8 9 10 11 12", 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    {"cls", "", 0, {}},
  };
  for (auto& k : cases) {
    // A fresh context per case keeps arguments of the case before from showing through. The quote
    // character is part of the context, so it is set after the reset.
    c = CMDCONTEXT{};
    c.quote = k.quote;
    int n = cmd_ParseArgs(&c, cmd_Lookup(k.cmd), k.text);
    EXPECT_EQ(n, (int)k.want.size()) << k.text;
    EXPECT_EQ(Args(c), k.want) << k.text;
    // The argument list ends with a null pointer right after the last argument, also when there
    // are none.
    EXPECT_EQ(c.argv[n], nullptr);
  }
  c = CMDCONTEXT{};
  // Each argument is also read as a number. "x7" has no leading digits and gives 0, while its
  // length of 2 still tells it from an empty argument.
  cmd_ParseArgs(&c, cmd_Lookup("getscreen"), " 12 -3 x7");
  EXPECT_EQ(c.value[0], 12);
  EXPECT_EQ(c.value[1], -3);
  EXPECT_EQ(c.value[2], 0);
  EXPECT_EQ(c.length[2], 2);
}

// Here the command name is part of the text, arguments are separated by commas, and the
// parentheses may be left out. Quotes protect a comma, as in 'c,d', and blanks around an unquoted
// argument are dropped. A missing closing quote or parenthesis is accepted.
TEST(CmdParse, FunctionForm) {
  static CMDCONTEXT c;
  struct { const char* text; std::vector<std::string> want; } cases[] = {
    {"TevSend(\"a b\", 'c,d')", {"a b", "c,d"}},
    {"getscreen 1,2 ,3", {"1", "2", "3"}},
    {"pid()", {}},
    {"pid", {}},
    {"msgbox(hello)", {"hello"}},
    {"send('open", {"open"}},
  };
  for (auto& k : cases) {
    c = CMDCONTEXT{};
    EXPECT_EQ(cmd_ParseCall(k.text, &c), (int)k.want.size()) << k.text;
    EXPECT_EQ(Args(c), k.want) << k.text;
  }
}

TEST(CmdParse, LongAndNulArguments) {
  static CMDCONTEXT c;
  std::string big(16 * 1024, 'x');
  cmd_ParseArgs(&c, cmd_Lookup("send"), big.c_str());
  EXPECT_EQ(c.argc, 1);
  EXPECT_EQ(strlen(c.argv[0]), (size_t)CMD_ARGTEXT - 1); // cut, never past the context
  const char nul[] = {'a', 0, 'b'};
  const char* argv[] = {nul};
  size_t len[] = {3};
  // Lengths are passed separately because an argument may hold a NUL. The NUL becomes a blank, so
  // the text reads "a b" as a C string and keeps its length of 3.
  ASSERT_EQ(cmd_SetArgs(&c, 1, argv, len), 1);
  EXPECT_STREQ(c.argv[0], "a b");
  EXPECT_EQ(c.length[0], 3);
  const char* bigv[] = {big.c_str()};
  size_t bigl[] = {big.size()};
  // Unlike cmd_ParseArgs, which cuts a text that is too long, cmd_SetArgs refuses the whole call
  // with -1.
  EXPECT_EQ(cmd_SetArgs(&c, 1, bigv, bigl), -1); // all arguments together stay below 16383
}

// Parts count from 1, and a part outside the text gives the marker ##NULL##. An empty text still
// counts as one part. REPLACE does not search its own output again: with "-" replaced by "+-", a
// second look would find the new "-" without end.
TEST(RxString, Functions) {
  struct { std::vector<const char*> args; bool ok; const char* want; } cases[] = {
    {{"PART", "a,b,c", "2", ","}, true, "b"},
    {{"PART", "a b", "3"}, true, "##NULL##"},
    {{"PART", "a b", "0"}, true, "##NULL##"},
    {{"PARTCOUNT", "a,b,c", ","}, true, "3"},
    {{"PARTCOUNT", ""}, true, "1"},
    {{"REPLACE", "a-b-c", "-", "+-"}, true, "a+-b+-c"},
    {{"REMOVE", "banana", "an"}, true, "ba"},
    {{"REMOVECHARS", "hello world", "lo"}, true, "he wrd"},
    {{"REPLACE", "x", "y"}, false, ""},           // wrong count falls through to the commands
    {{"UPPER", "x"}, false, ""},
  };
  for (auto& k : cases) {
    std::string out;
    EXPECT_EQ(rx_StringFunction((int)k.args.size(), k.args.data(), out), k.ok) << k.args[0];
    // After false the output means nothing, since the call was not a string function.
    if (k.ok) {
      EXPECT_EQ(out, k.want) << k.args[0] << " " << k.args[1];
    }
  }
}

// The encoded form is an 8-character header followed by one byte per source byte. Bytes up to 32
// keep their value and place, so blanks and line ends survive; the comparison by i - 8 relies on
// this. Decoding puts a REXX comment of the same length where the header was.
TEST(RxEncrypted, RoundTripKeepsBlanksAndMarksTheHeader) {
  std::string src = "/* x */\r\nsay 'hello'  \x7f\xfe\n";
  std::string enc = rx_Encode(src);
  EXPECT_EQ(enc.compare(0, 8, "/+TEV+/ "), 0);
  EXPECT_NE(enc.substr(8), src);
  for (size_t i = 8; i < enc.size(); i++)
    if ((unsigned char)src[i - 8] <= 32) {
      EXPECT_EQ(enc[i], src[i - 8]) << i;
    }
  std::string dec = rx_Decode(enc);
  EXPECT_EQ(dec, "/*TEV*/ " + src);
  EXPECT_EQ(rx_Decode(src), src); // a plain script stays as it is
}

// The protocol argument of download and upload: a single letter (or one before a colon) names
// a protocol, options follow the colon; upload with binary or ascii sends the file itself with
// a line-end mode and a character delay. The transfer service stands in for the one to come.
TEST(CmdDispatch, TransferProtocolArgument) {
  // Static, so that the lambdas below can write to it without capturing anything.
  static std::string got;
  // The service table is shared by the whole process; this copy is put back at the end so that
  // later tests find the usual services.
  CMDSERVICES saved = cmd_Services;
  cmd_Services.transfer = [](bool up, const char* p, const char* o, const char* f) {
    got = std::string(up ? "up " : "down ") + p + "|" + o + "|" + f;
    return 0;
  };
  cmd_Services.sendFile = [](const char* f, int mode, int delay) {
    got = std::string("send ") + f + " " + std::to_string(mode) + " " + std::to_string(delay);
    return 0;
  };
  // These two stand in for whatever the argument leaves out. "ascii:+50" keeps mode 2 and sets
  // delay 50, "a:0" sets mode 0 and keeps delay 7, and "ascii:1+3" replaces both. Binary sends
  // with mode 4 and still takes the delay from here.
  Opts.AsciiCRLF = 2;
  Opts.AsciiDelay = 7;
  const struct {
    int id;
    const char* protocol;
    const char* want;
  } cases[] = {
      {21, "z:-e", "down zmodem|-e|f.bin"},
      {21, "a", "down ascii||f.bin"},
      {21, "X", "down xmodem||f.bin"},
      {21, "Kermit:-b", "down kermit|-b|f.bin"},
      {21, "as", "down as||f.bin"},          // two letters: a name of its own
      {103, "y:", "up ymodem||f.bin"},
      {103, "binary", "send f.bin 4 7"},
      {103, "ascii:+50", "send f.bin 2 50"},
      {103, "a:0", "send f.bin 0 7"},
      {103, "ascii:1+3", "send f.bin 1 3"},
  };
  for (const auto& k : cases) {
    static CMDCONTEXT c;
    const char* argv[] = {k.protocol, "f.bin"};
    size_t lengths[] = {strlen(k.protocol), 5};
    ASSERT_EQ(cmd_SetArgs(&c, 2, argv, lengths), 2);
    char result[CMD_RESULT];
    // Cleared so that a dispatch which reaches no service fails the check instead of passing on
    // the text of the case before.
    got.clear();
    cmd_Dispatch(k.id, 2, &c, result, sizeof result);
    EXPECT_EQ(got, k.want) << k.protocol;
    EXPECT_STREQ(result, CMD_OK) << k.protocol;
  }
  // A transfer that fails reports it.
  cmd_Services.transfer = [](bool, const char*, const char*, const char*) { return 1; };
  static CMDCONTEXT c;
  const char* argv[] = {"z", "f.bin"};
  size_t lengths[] = {1, 5};
  cmd_SetArgs(&c, 2, argv, lengths);
  char result[CMD_RESULT];
  cmd_Dispatch(21, 2, &c, result, sizeof result);
  // Any service result of 1 must reach the script as the error text, where 0 gave CMD_OK above.
  EXPECT_STREQ(result, CMD_ERROR);
  cmd_Services = saved;
}

// Which interpreter a file gets: the .trx name in any case, or a first line that is a comment
// or names REXX; anything else belongs to the older language.
TEST(RxFileKind, NameOrFirstLineMakesAScriptRexx) {
  // mkdtemp writes the generated name into its argument, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/tevkindXXXXXX";
  std::string dir = mkdtemp(tmpl);
  const struct {
    const char* name;
    const char* first;
    bool rexx;
  } cases[] = {
      {"a.txt", "/* logs in */", true},
      {"b.trx", "send hello", true},
      {"MINIHOST.TRX", "send hello", true},
      {"c.scr", "send hello", false},
      {"d.cmd", "#!/usr/bin/rexx", true},
      {"e.scr", "", false},
  };
  for (const auto& k : cases) {
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before rx_IsRexxFile opens it.
    std::ofstream(dir + "/" + k.name) << k.first << "\nsay 1\n";
    EXPECT_EQ(rx_IsRexxFile((dir + "/" + k.name).c_str()), k.rexx) << k.name;
  }
  // A file that cannot be opened counts as not REXX, as its name alone does not decide.
  EXPECT_FALSE(rx_IsRexxFile((dir + "/missing.scr").c_str()));
}
} // namespace
