// Session profiles: the table's layout, defaults, the line parser's edge cases, file round
// trips and the load rules for foreign and old files.
#include <cstring>
#include <set>
#include <string>

#include "tev/progopts.h"
#include "settings/opts.h"
#include "settings_fixture.h"

namespace {

int CountType(int32_t type) {
  int n = 0;
  for (const OPTENTRY& r : optlist) n += r.type == type;
  return n;
}

// Every row's storage lies inside Opts and no two rows share a byte.
TEST(OptsTable, RowsCoverDisjointStorageInsideTheRecord) {
  EXPECT_EQ(CountType(OPT_OBSOLETE), 36);
  EXPECT_EQ(CountType(OPT_SECTION), 10);
  std::vector<int> owner(OPTS_SIZE, -1);
  std::set<std::string> names;
  const char* base = (const char*)&Opts;
  for (int i = 0; i < OPTLIST_ROWS; i++) {
    const OPTENTRY& r = optlist[i];
    std::string lower(r.name);
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    EXPECT_TRUE(names.insert(lower).second) << r.name;
    if (r.type == OPT_SECTION || r.type == OPT_OBSOLETE) {
      EXPECT_EQ(r.var, nullptr) << r.name;
      EXPECT_EQ(r.dlgid, -1) << r.name;
      continue;
    }
    long off = (const char*)r.var - base;
    // For an array, len is the size of one element and Max the number of elements; for other rows
    // len is the whole size.
    long size = r.type == OPT_ARRAY ? (long)r.len * r.Max : r.len;
    // Both bounds must hold before the loop below, since they keep its index inside owner; ASSERT
    // ends the test at the first failure.
    ASSERT_GE(off, 32) << r.name;
    ASSERT_LE(off + size, OPTS_SIZE) << r.name;
    for (long b = off; b < off + size; b++) {
      ASSERT_EQ(owner[b], -1) << r.name << " overlaps " << optlist[owner[b]].name;
      owner[b] = i;
    }
  }
  EXPECT_EQ(optlist[0].type, OPT_SECTION);
  EXPECT_STREQ(optlist[1].name, "ActiveDevice");
  EXPECT_STREQ(optlist[OPTLIST_ROWS - 1].name, "InitialHelp");
}

TEST(OptsDefaults, RuleDefaults) {
  OPTS o;
  // Filling the record with 0x55 first exposes a checked byte that opts_SetDefaults leaves unset,
  // since the gaps below must read as zero.
  memset(&o, 0x55, sizeof o);
  opts_SetDefaults(&o);
  // The stamp has a zero byte after its eight characters, so a string compare would stop before
  // the 0x1A; 8 + 3 gives the 11 bytes.
  EXPECT_EQ(0, memcmp(o.Version, "TEV 4.15\0\x1a\0", 11));
  EXPECT_EQ(o.Size, 39400);
  EXPECT_STREQ(o.DeviceOpts[1], "[1]:38400-8N1|9|250");
  EXPECT_STREQ(o.DeviceOpts[0], "");
  EXPECT_STREQ(o.MdmDial[0], "ATDT ^#^M");
  EXPECT_STREQ(o.MdmDial[1], "ATDT ^#^M");
  EXPECT_STREQ(o.MdmDial[2], "ATZ0^M~~~~ATDT ^#^M");
  EXPECT_STREQ(o.MdmDial[3], "ATZ1^M~~~~ATDT ^#^M");
  EXPECT_STREQ(o.UserDesc[0], "Minihost");
  EXPECT_STREQ(o.UserDesc[9], "9");
  EXPECT_STREQ(o.UserDesc[10], "");
  EXPECT_STREQ(o.UserValue[0], "^RUN=MINIHOST.TRX");
  EXPECT_STREQ(o.WinFont, "System VIO  8 X 14");
  EXPECT_STREQ(o.TransAltDir, "QW?|MO?|TU?|WE?|TH?|FR?|SA?|SU?");
  EXPECT_EQ(o.CaptStatus, 2);
  EXPECT_EQ(o.AsciiCRLF, 2);
  EXPECT_EQ(o.CodePage, 437);
  // Fields no row names stay zero, reserved gaps included.
  for (size_t b = 7984; b < 8368; b++) ASSERT_EQ(((unsigned char*)&o)[b], 0) << b;
  for (size_t b = 39360; b < 39400; b++) ASSERT_EQ(((unsigned char*)&o)[b], 0) << b;
}

// rc is 0 for an accepted line and 1 for a refused one. The query may name another key than the
// line: after FKey#24 is refused, FKey#23 is read to show it untouched.
struct ParseCase {
  const char* line;
  int rc;
  const char* query;   // key whose formatted value is checked afterwards
  const char* expect;  // opts_QueryOption result
};

// One line at a time on a fresh default record.
TEST(OptsParseLine, EdgeCases) {
  // Numbers are not held to the row's limits here: 99999 stays, text without digits gives 0 and a
  // number too large for 32 bits becomes 2147483647. Strings need both quotes, and the value runs
  // to the last one, so inner quotes are kept. A bad index or a missing quote leaves the default.
  static const ParseCase cases[] = {
    {"CaptStatus=maybe", 0, "CaptStatus", "CaptStatus=maybe"},
    {"AsciiCRLF=3", 0, "AsciiCRLF", "AsciiCRLF=3"},
    {"Beep=YES", 0, "Beep", "Beep=yes"},
    {"Beep=7", 0, "Beep", "Beep=7"},
    {"Beep=no", 0, "Beep", "Beep=no"},
    {"Beep=yes ", 0, "Beep", "Beep=no"},   // the value's end is not trimmed
    {"TimeoutTime=99999", 0, "TimeoutTime", "TimeoutTime=99999"},
    {"TimeoutTime=-5", 0, "TimeoutTime", "TimeoutTime=-5"},
    {"TimeoutTime=abc", 0, "TimeoutTime", "TimeoutTime=0"},
    {"TimeoutTime=123456789012", 0, "TimeoutTime", "TimeoutTime=2147483647"},
    {"WINWIDTH=132", 0, "WinWidth", "WinWidth=132"},
    {"  winwidth \t=   100", 0, "WinWidth", "WinWidth=100"},
    {"WinWidth 100", 1, "WinWidth", "WinWidth=80"},
    {"=5", 1, "WinWidth", "WinWidth=80"},
    {"FKey#05=\"dir^M\"", 0, "FKey#05", "FKey#05=\"dir^M\"\n"},
    {"fkey#5=\"x\"", 0, "FKey#05", "FKey#05=\"x\"\n"},
    {"FKey#24=\"x\"", 1, "FKey#23", "FKey#23=\"\"\n"},
    {"FKey#99999999999999999999=\"x\"", 1, "FKey#00", "FKey#00=\"\"\n"},
    {"FKey=\"x\"", 1, "FKey#00", "FKey#00=\"\"\n"},
    {"FKey#x=\"x\"", 1, "FKey#00", "FKey#00=\"\"\n"},
    {"FKey#01=x", 1, "FKey#01", "FKey#01=\"\"\n"},
    {"MdmIni=ATZ", 1, "MdmIni", "MdmIni=\"AT&F^M\""},
    {"MdmIni=\"ATZ", 1, "MdmIni", "MdmIni=\"AT&F^M\""},
    {"MdmIni=\"", 1, "MdmIni", "MdmIni=\"AT&F^M\""},
    {"MdmIni=\"\"", 0, "MdmIni", "MdmIni=\"\""},
    {"MdmIni=\"a\"b\"", 0, "MdmIni", "MdmIni=\"a\"b\""},
    {"Password=\"secret\"", 1, "Password", "Password=x''"},
    {"NoSuchKey=1", 1, "NoSuchKey", "NoSuchKey=<NOT FOUND>"},
    {"OPTS_DEVICE=1", 1, "OPTS_DEVICE", "OPTS_DEVICE=<NOT FOUND>"},
    // 32-byte field: 31 characters kept.
    {"MdmHangup=\"0123456789012345678901234567890123456789\"", 0, "MdmHangup",
     "MdmHangup=\"0123456789012345678901234567890\""},
  };
  for (const ParseCase& c : cases) {
    opts_SetDefaults(&Opts);
    EXPECT_EQ(opts_ParseLine(c.line, nullptr, 0, false), c.rc) << c.line;
    char out[OPTS_FORMATMAX];
    opts_QueryOption(c.query, out, sizeof out);
    EXPECT_STREQ(out, c.expect) << c.line;
  }
}

TEST(OptsParseLine, StoredLineBreaksAndLongValuesStayInTheField) {
  opts_SetDefaults(&Opts);
  // In a scalar string the byte FE is read as CR and FB as LF. The literal is split because a b
  // directly after \xfb would be taken as another hex digit.
  EXPECT_EQ(opts_ParseLine("MdmIni=\"a\xfe\xfb" "b\"", nullptr, 0, false), 0);
  EXPECT_STREQ(Opts.MdmIni, "a\r\nb");
  // An array element takes its bytes as they are.
  EXPECT_EQ(opts_ParseLine("UserDesc#02=\"a\xfe" "b\"", nullptr, 0, false), 0);
  EXPECT_STREQ(Opts.UserDesc[2], "a\xfe" "b");
  // A value far longer than the 32-byte element leaves its neighbour alone.
  std::string line = "UserDesc#03=\"" + std::string(900, 'z') + "\"";
  EXPECT_EQ(opts_ParseLine(line.c_str(), nullptr, 0, false), 0);
  EXPECT_EQ(strlen(Opts.UserDesc[3]), 31u);
  EXPECT_STREQ(Opts.UserDesc[4], "4");
}

// The row owns four of the six bytes; the two 0xAA bytes behind it stand guard. Of the nine pairs
// given, 0a ff 10 20 are stored and the rest dropped. The result is still 1, so a 1 does not mean
// that the field is unchanged.
TEST(OptsParseLine, HexValuesNeverOverrunTheField) {
  unsigned char field[6] = {0, 0, 0, 0, 0xAA, 0xAA};
  OPTENTRY table[] = {{"Bytes", field, OPT_HEX, 4, 0, 0, 0}};
  EXPECT_EQ(opts_ParseLine("bytes=x'0aFF10203040506070'", table, 1, false), 1);
  EXPECT_EQ(field[0], 0x0a);
  EXPECT_EQ(field[1], 0xff);
  EXPECT_EQ(field[3], 0x20);
  EXPECT_EQ(field[4], 0xAA);
  char out[OPTS_FORMATMAX];
  opts_FormatOption(0, out, table);
  EXPECT_STREQ(out, "Bytes=x'0aff1020'");
  EXPECT_EQ(opts_ParseLine("Bytes=0102", table, 1, false), 1);
  EXPECT_EQ(field[0], 0x0a);
  EXPECT_EQ(opts_ParseLine("Bytes=x'5", table, 1, false), 1);  // half a pair: nothing stored
  EXPECT_EQ(field[0], 0x0a);
}

// An array is found only by element: the bare name and an index past the end are both reported as
// not found. An obsolete key is still known but has no storage, so it shows as an empty x''.
TEST(OptsQuery, ArraysAndObsoleteKeys) {
  opts_SetDefaults(&Opts);
  char out[OPTS_FORMATMAX];
  opts_QueryOption("userdesc#00", out, sizeof out);
  EXPECT_STREQ(out, "UserDesc#00=\"Minihost\"\n");
  opts_QueryOption("UserDesc", out, sizeof out);
  EXPECT_STREQ(out, "UserDesc=<NOT FOUND>");
  opts_QueryOption("UserDesc#50", out, sizeof out);
  EXPECT_STREQ(out, "UserDesc#50=<NOT FOUND>");
  opts_QueryOption("scrollbacklines", out, sizeof out);
  EXPECT_STREQ(out, "ScrollbackLines=x''");
  // Seven characters and the terminator fit, so the answer is cut just before the equals sign.
  char small[8];
  opts_QueryOption("WinFont", small, sizeof small);
  EXPECT_STREQ(small, "WinFont");
}

struct FontCase {
  const char* desc;
  const char* name;
  int w, h;
};

// Two spaces separate the name from the size, so a name may hold single spaces, as in Courier New.
// With one space before the size, name and size both fall back, the size to 8 by 12. Fixed
// followed by garbage keeps its name and loses only the size.
TEST(OptsFont, Descriptions) {
  static const FontCase cases[] = {
    {"System VIO  8 X 14", "System VIO", 8, 14},
    {"Courier New  10 X 20", "Courier New", 10, 20},
    {"Courier 8 X 14", "<UNKNOWN>", 8, 12},
    {"", "<UNKNOWN>", 8, 12},
    {"Fixed  garbage", "Fixed", 8, 12},
  };
  for (const FontCase& c : cases) {
    char name[64];
    int32_t w, h;
    opts_FontName(c.desc, name, sizeof name);
    opts_FontSize(c.desc, &w, &h);
    EXPECT_STREQ(name, c.name) << c.desc;
    EXPECT_EQ(w, c.w) << c.desc;
    EXPECT_EQ(h, c.h) << c.desc;
  }
  char desc[64];
  opts_MakeFont(desc, sizeof desc, "Terminus", 12, 24);
  EXPECT_STREQ(desc, "Terminus  12 X 24");
}

// Pairs in slots 0, 2 and 5 must end in 0, 1 and 2, with both halves moved together and slot 5
// emptied; otherwise a reply would be paired with the wrong text. The macro pair goes from slot 31
// to slot 0.
TEST(OptsCompact, FilledPairsMoveToTheFrontInOrder) {
  opts_SetDefaults(&Opts);
  strcpy(Opts.AutoReplyIn[0], "a");
  strcpy(Opts.AutoReplyOut[0], "A");
  strcpy(Opts.AutoReplyIn[2], "c");
  strcpy(Opts.AutoReplyOut[2], "C");
  strcpy(Opts.AutoReplyIn[5], "f");
  strcpy(Opts.AutoReplyOut[5], "F");
  strcpy(Opts.AutoMacShort[31], "z");
  strcpy(Opts.AutoMacLong[31], "Z");
  opts_CompactMacros(&Opts);
  EXPECT_STREQ(Opts.AutoReplyIn[1], "c");
  EXPECT_STREQ(Opts.AutoReplyOut[1], "C");
  EXPECT_STREQ(Opts.AutoReplyIn[2], "f");
  EXPECT_STREQ(Opts.AutoReplyOut[2], "F");
  EXPECT_STREQ(Opts.AutoReplyIn[5], "");
  EXPECT_STREQ(Opts.AutoReplyOut[5], "");
  EXPECT_STREQ(Opts.AutoMacShort[0], "z");
  EXPECT_STREQ(Opts.AutoMacLong[0], "Z");
  EXPECT_STREQ(Opts.AutoMacLong[31], "");
}

// ---- files -------------------------------------------------------------------------------
using OptsFile = SettingsDir;

// Fills every row with a value of its own so that a lost or swapped key shows.
static void FillEveryRow() {
  // Starting from the defaults gives the bytes that no row covers the same values as in the record
  // that is loaded later, which the byte compare relies on.
  opts_SetDefaults(&Opts);
  int k = 0;
  for (const OPTENTRY& r : optlist) {
    k++;
    switch (r.type) {
    // The values differ per row and ignore its limits: ActiveDevice, the second row, gets 2 * 37 -
    // 1000 = -926.
    case OPT_FLAG:
    case OPT_NUMBER:
      *(int32_t*)r.var = k * 37 - 1000;
      break;
    case OPT_STRING: {
      std::string s = "s" + std::to_string(k) + "\r\nline two\r \"q\" " + std::string(200, 'x');
      snprintf((char*)r.var, (size_t)r.len, "%s", s.c_str());
      break;
    }
    case OPT_ARRAY:
      for (int j = 0; j < r.Max; j++) {
        // No raw line breaks here: in an array element the save turns them into FB and FE and the
        // load does not turn them back, so the bytes would differ.
        std::string s = std::to_string(k) + "/" + std::to_string(j) + " \xe4\"" + std::string(300, 'y');
        snprintf((char*)r.var + (size_t)j * (size_t)r.len, (size_t)r.len, "%s", s.c_str());
      }
      break;
    default:
      break;
    }
  }
}

TEST_F(OptsFile, SavedProfileReadsBackToTheSameBytes) {
  FillEveryRow();
  OPTS filled = Opts;
  ASSERT_EQ(opts_Save(Path("a.tev").c_str()), 0);
  opts_SetDefaults(&Opts);
  ASSERT_EQ(opts_Load(Path("a.tev").c_str()), 0);
  EXPECT_STREQ(Opts.Version, "4.15");
  OPTS first = Opts;
  // A load leaves 4.15 in Version where the defaults hold TEV 4.15, so the field is made equal
  // before the rest is compared.
  memcpy(filled.Version, first.Version, sizeof filled.Version);
  for (size_t b = 0; b < sizeof(OPTS); b++)
    ASSERT_EQ(((unsigned char*)&filled)[b], ((unsigned char*)&first)[b]) << "byte " << b;
  ASSERT_EQ(opts_Save(Path("b.tev").c_str()), 0);
  ASSERT_EQ(opts_Load(Path("b.tev").c_str()), 0);
  EXPECT_EQ(0, memcmp(&first, &Opts, sizeof(OPTS)));
  EXPECT_EQ(Read("a.tev"), Read("b.tev"));
  char name[OPTS_NAMEMAX];
  opts_CurrentName(name, sizeof name);
  EXPECT_EQ(std::string(name), Path("b.tev"));
}

TEST_F(OptsFile, SavedFileLayout) {
  ASSERT_EQ(opts_Save(Path("c.tev").c_str()), 0);
  std::string text = Read("c.tev");
  EXPECT_EQ(text.rfind("TEV 4.15\n\n[OPTS_DEVICE]\nActiveDevice=1\nDeviceOpts#00=\"\"\n"
                       "DeviceOpts#01=\"[1]:38400-8N1|9|250\"\n", 0), 0u);
  EXPECT_NE(text.find("DeviceOpts#23=\"\"\nTimeoutString=\"^!\"\n"), std::string::npos);
  EXPECT_EQ(text.find("Password"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
  EXPECT_FALSE(std::filesystem::exists(Path("c.tev.tev-new")));
}

// A raw line break in an array element must not split its line and become a key of its own.
TEST_F(OptsFile, LineBreakInArrayElementCannotInjectAKey) {
  strcpy(Opts.FKey[0], "x\nWinWidth=33\r");
  ASSERT_EQ(opts_Save(Path("d.tev").c_str()), 0);
  ASSERT_EQ(opts_Load(Path("d.tev").c_str()), 0);
  EXPECT_EQ(Opts.WinWidth, 80);
  // The save wrote LF as FB and CR as FE, which keeps the element on one line; the load stores
  // these bytes as they stand.
  EXPECT_STREQ(Opts.FKey[0], "x\xfbWinWidth=33\xfe");
}

TEST_F(OptsFile, ReaderHandlesLongLinesLineEndsAndATruncatedLastLine) {
  std::string longValue(600, 'a');
  // Past character 511 this line reads like a key line of its own: it must not be applied.
  std::string overlong = "MdmIni=\"" + std::string(503, 'a') + "WinHeight=50\"";
  // The key, equals sign and opening quote are 8 characters and the 503 letters bring them to 511,
  // so WinHeight=50 starts right after a 511-character piece. The last line has no line end and
  // must still count.
  Write("Options/e.tev", "TEV 4.15\r\n// a comment\r\n[OPTS_WINDOW]\r\nWinWidth=100\r\n" +
        overlong + "\n" + "MdmHangup=\"" + longValue + "\"\n" + "CodePage=850");
  ASSERT_EQ(opts_Load("e.tev"), 0);  // a bare name is found in the options directory
  EXPECT_EQ(Opts.WinWidth, 100);
  EXPECT_EQ(Opts.WinHeight, 24);
  // Both overlong lines are dropped whole, not cut, so these two keep their defaults.
  EXPECT_STREQ(Opts.MdmIni, "AT&F^M");
  EXPECT_STREQ(Opts.MdmHangup, "+++~~~~ATH^M");
  EXPECT_EQ(Opts.CodePage, 850);
  char name[OPTS_NAMEMAX];
  opts_CurrentName(name, sizeof name);
  EXPECT_EQ(std::string(name), Path("Options/e.tev"));
}

// Without the TEV line at its head a file is refused with Opts and the current name as they were.
// An empty file, a missing one and an empty name end the same way.
TEST_F(OptsFile, ForeignFileChangesNothing) {
  Opts.WinWidth = 99;
  opts_SetCurrentName("/somewhere/x.tev");
  Write("f.tev", "[OPTS_DEVICE]\nWinWidth=10\n");
  EXPECT_EQ(opts_Load(Path("f.tev").c_str()), 1);
  Write("empty.tev", "");
  EXPECT_EQ(opts_Load(Path("empty.tev").c_str()), 1);
  EXPECT_EQ(opts_Load(Path("missing.tev").c_str()), 1);
  EXPECT_EQ(opts_Load(""), 1);
  EXPECT_EQ(Opts.WinWidth, 99);
  char name[OPTS_NAMEMAX];
  opts_CurrentName(name, sizeof name);
  EXPECT_STREQ(name, "/somewhere/x.tev");
}

// An old file is treated unlike a foreign one: the refusal of 2.50 still leaves the record reset
// and Version filled, so WinWidth goes from 99 to 80 and not to 10. Version 2.60 is accepted.
TEST_F(OptsFile, TooOldVersionLeavesDefaults) {
  Opts.WinWidth = 99;
  Write("g.tev", "TEV 2.50\nWinWidth=10\n");
  EXPECT_EQ(opts_Load(Path("g.tev").c_str()), 1);
  EXPECT_EQ(Opts.WinWidth, 80);
  EXPECT_STREQ(Opts.Version, "2.50");
  Write("h.tev", "TEV 2.60\nWinWidth=10\n");
  EXPECT_EQ(opts_Load(Path("h.tev").c_str()), 0);
  EXPECT_EQ(Opts.WinWidth, 10);
}

// A 3.11 file is changed on load: ShowScrollbar is forced on, text is converted from OEM to ANSI,
// and the reply pair in slot 2 moves to slot 0. A 4.15 file keeps its scrollbar setting and its
// bytes.
TEST_F(OptsFile, UpgradesOfOlderVersions) {
  // 0x84 is a-umlaut in the OEM set, 0xE4 in the ANSI set.
  Write("i.tev", "TEV 3.11\nShowScrollbar=no\nUserDesc#00=\"\x84\"\nAutoReplyIn#02=\"in\"\n"
                 "AutoReplyOut#02=\"out\"\n");
  ASSERT_EQ(opts_Load(Path("i.tev").c_str()), 0);
  EXPECT_EQ(Opts.ShowScrollbar, 1);
  EXPECT_STREQ(Opts.UserDesc[0], "\xe4");
  EXPECT_STREQ(Opts.UserDesc[1], "");  // labels are not the defaults after a load
  EXPECT_STREQ(Opts.AutoReplyIn[0], "in");
  EXPECT_STREQ(Opts.AutoReplyOut[0], "out");
  Write("j.tev", "TEV 4.15\nShowScrollbar=no\nUserDesc#00=\"\x84\"\n");
  ASSERT_EQ(opts_Load(Path("j.tev").c_str()), 0);
  EXPECT_EQ(Opts.ShowScrollbar, 0);
  EXPECT_STREQ(Opts.UserDesc[0], "\x84");
}

// A new user's options directory is made by the first save; no other missing directory is.
TEST_F(OptsFile, SaveMakesTheMissingOptionsDirectoryOnly) {
  std::filesystem::remove_all(dir / "Options");
  // The path is relative and stands for the directory just removed, which the save may create
  // again; the missing directory named elsewhere makes it return 1.
  snprintf(ProgOpts.OptsPath, sizeof ProgOpts.OptsPath, "%s", "Options");
  EXPECT_EQ(opts_Save(Path("Options/Standard.tev").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Options" / "Standard.tev"));
  EXPECT_EQ(opts_Save(Path("elsewhere/k.tev").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST_F(OptsFile, SaveFailureReportsAndKeepsTheName) {
  opts_SetCurrentName(Path("k.tev").c_str());
  EXPECT_EQ(opts_Save(Path("no/such/dir/k.tev").c_str()), 1);
  char name[OPTS_NAMEMAX];
  opts_CurrentName(name, sizeof name);
  EXPECT_EQ(std::string(name), Path("k.tev"));
  EXPECT_EQ(opts_Save(""), 1);
  // Unattended, the file requester cannot ask: loading fails, saving counts as cancelled.
  EXPECT_EQ(opts_Load(nullptr), 1);
  EXPECT_EQ(opts_Save(nullptr), 0);
}

} // namespace
