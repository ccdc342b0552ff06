// The command line and TEV.CFG: start actions, switches, log level, restriction bits.
#include "core/tevmain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
class CmdLine : public ::testing::Test {
protected:
  std::string home;
  void SetUp() override {
    char tmpl[] = "/tmp/tevcmdXXXXXX";
    home = mkdtemp(tmpl);
    // Main is global, so each test starts from a fresh value instead of the switches of the one
    // before.
    Main = TEVMAIN{};
    Main.homeDir = home.c_str();
    for (LONG& p : Main.pos) p = -1;
  }
  void TearDown() override {
    main_ResetArgs();
    // rmdir removes only an empty directory, so the file has to go first.
    std::string cfg = home + "/TEV.CFG";
    unlink(cfg.c_str());
    rmdir(home.c_str());
  }
  // The strings behind argv live only until Run returns, while the tests read Main and the
  // arguments afterwards; what they read must not depend on argv.
  int Run(std::vector<std::string> args) {
    std::vector<char*> argv{(char*)"tev"};
    for (auto& a : args) argv.push_back(a.data());
    return main_ReadCommandLine((int)argv.size(), argv.data());
  }
  void WriteCfg(const std::string& text) {
    std::string cfg = home + "/TEV.CFG";
    FILE* f = fopen(cfg.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
};

// An empty action means that the arguments start nothing.
struct ActionCase {
  std::vector<std::string> args;
  const char* action;
};

TEST_F(CmdLine, StartActions) {
  // The later of two start switches wins, as with /CONNECT:a and /CALL:b. A following argument is
  // joined on as the port only if it is a number, so "notaport" is dropped. A trailing slash of an
  // address is cut.
  const ActionCase cases[] = {
      {{"telnet://myhost:23/"}, "^CONNECT=TELNET:myhost:23"},
      {{"/TELNET:", "myhost", "2323"}, "^CONNECT=TELNET:myhost:2323"},
      {{"/telnet://myhost"}, "^CONNECT=TELNET:myhost"},
      {{"/tn3270:myhost"}, ""},
      {{"TN3270://myhost"}, "^CONNECT=TELNET:myhost"},
      {{"/TN3270:myhost", "99"}, "^CONNECT=TELNET:myhost:99"},
      {{"/CONNECT:a", "/CALL:b"}, "^CALL=b"},
      {{"/P:entry"}, "^CALL=entry"},
      {{"/SSH:me@host", "/AUTOSTRING:hello"}, "^CONNECT=SSH:me@host"},
      {{"/RLOGIN:h"}, "^CONNECT=RLOGIN:h"},
      {{"/CONNECT:x", "telnet://y"}, "^CONNECT=TELNET:y"},
      {{"/TELNET:"}, ""},
      {{"/TELNET:h", "notaport"}, "^CONNECT=TELNET:h"},
  };
  for (const auto& c : cases) {
    // Called by hand for each case, so that an action left by one case cannot pass for the result
    // of the next.
    SetUp();
    Run(c.args);
    EXPECT_STREQ(Main.startAction, c.action) << c.args[0];
    TearDown();
  }
}

TEST_F(CmdLine, SwitchValues) {
  Run({"/D:4", "/LOG:128", "/O=my.tev", "/TITLE:", "/RESTRICT:5", "/ADMIN", "/POS:10, 20 ,300,400",
       "/FI:Alpha", "/FX:Beta", "/FI:Gamma", "/u", "/Q"});
  // 132 is 4 from /D and 128 from /LOG combined; neither replaces the other. Repeated /FI values
  // are likewise joined, with "|" between them.
  EXPECT_EQ(Main.logLevel, 132u);
  EXPECT_STREQ(Main.optionsFile, "my.tev");
  EXPECT_STREQ(Main.title, ""); // an empty value counts as absent
  EXPECT_EQ(Main.restrictBits, 5u);
  EXPECT_EQ(Main.pos[0], 10);
  EXPECT_EQ(Main.pos[1], 20);
  EXPECT_EQ(Main.pos[2], 300);
  EXPECT_EQ(Main.pos[3], 400);
  EXPECT_STREQ(Main.fontInclude, "Alpha|Gamma");
  EXPECT_STREQ(Main.fontExclude, "Beta");
  EXPECT_TRUE(Main.unattended);
  EXPECT_TRUE(Main.quiet);
  EXPECT_EQ(GetArgValue("O"), std::string("my.tev"));
  EXPECT_EQ(GetArgValue("TITLE"), nullptr);
}

TEST_F(CmdLine, AdminAloneSetsOnlyBit31) {
  Run({"/ADMIN"});
  // With /RESTRICT:5 given as well, as in SwitchValues, the result is 5 without this bit.
  EXPECT_EQ(Main.restrictBits, 0x80000000u);
}

TEST_F(CmdLine, EmptyValueEndsTheSearch) {
  // The first /O matches with nothing after the colon, and the second is not tried. GetArgString
  // then returns 0 and leaves the buffer as it was.
  Run({"/O:", "/O:second.tev"});
  EXPECT_EQ(GetArgValue("O"), nullptr);
  char buf[16] = "keep";
  EXPECT_EQ(GetArgString("O", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "keep");
}

TEST_F(CmdLine, PrefixOfALongerSwitchIsNotAValue) {
  // A name must match up to its separator or the end: /POSITION does not answer for POS, nor
  // /Pentry for P.
  Run({"/POSITION:1", "/Pentry"});
  EXPECT_EQ(GetArgValue("P"), nullptr);
  EXPECT_EQ(GetArgValue("POS"), nullptr);
  EXPECT_EQ(TestArg("POS"), 0);
}

TEST_F(CmdLine, TevCfgLines) {
  // /MAX from the file counts as given; the last line keeps all its characters without a line end;
  // an over-long line is cut at 79 characters and its rest is not a further argument.
  std::string longLine = "/TITLE:" + std::string(100, 'x') + "/Q";
  WriteCfg("/MAX\r\n\n" + longLine + "\n/O:last.tev");
  Run({});
  EXPECT_EQ(TestArg("MAX"), 1);
  EXPECT_STREQ(Main.optionsFile, "last.tev");
  // The 79 characters kept include the 7 of "/TITLE:", which leaves 72 of the 100 x. The /Q at the
  // end falls into the dropped rest.
  EXPECT_EQ(strlen(Main.title), 79u - 7u);
  EXPECT_EQ(TestArg("Q"), 0);
}

TEST_F(CmdLine, OverflowIsReportedNotACrash) {
  std::vector<std::string> args;
  for (int i = 0; i < 126; i++) args.push_back("/X" + std::to_string(i));
  std::string cfg;
  for (int i = 0; i < 10; i++) cfg += "/Y" + std::to_string(i) + "\n";
  WriteCfg(cfg);
  // The count runs on through the process, so only its growth is compared.
  ULONG before = os_AssertCount();
  Run(args);
  EXPECT_GT(os_AssertCount(), before);
  EXPECT_EQ(Main.gArgs[TEV_MAXARGS - 1], nullptr); // the list stays terminated
  // X125 is the last of the 126 switches and is still found, while Y1 from the file is not: the
  // command line fills the list before TEV.CFG does.
  EXPECT_EQ(TestArg("X125"), 1);
  EXPECT_EQ(TestArg("Y1"), 0);

  // A new home directory has no TEV.CFG, so here the command line alone overfills the list, and
  // Run reports that with -1.
  SetUp();
  args.clear();
  for (int i = 0; i < 200; i++) args.push_back("/Z" + std::to_string(i));
  before = os_AssertCount();
  EXPECT_EQ(Run(args), -1);
  EXPECT_GT(os_AssertCount(), before);
  EXPECT_EQ(Main.gArgs[TEV_MAXARGS - 1], nullptr);
}

TEST_F(CmdLine, UnreadableCfgIsSkipped) {
  std::string cfg = home + "/TEV.CFG";
  // On Linux a directory can be opened for reading and fails only when read, so a successful open
  // does not prove there are lines to get.
  ASSERT_EQ(mkdir(cfg.c_str(), 0700), 0); // a directory where the file should be
  Run({"/Q"});
  EXPECT_EQ(TestArg("Q"), 1);
  // The unlink in TearDown cannot remove a directory, and home could not be removed with this one
  // still in it.
  rmdir(cfg.c_str());
}
} // namespace
