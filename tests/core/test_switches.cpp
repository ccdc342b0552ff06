// The command line's first look: long forms, bare arguments, unknown switches, and the real
// launcher's --help, --version and refusal.
#include "core/switches.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// rc is -1 when the arguments are accepted and 2 when they are refused, which are the two results
// the tests below expect.
struct Parsed {
  int rc;
  std::vector<std::string> args; // after argument 0
};

// Takes the list by value, so adding argument 0 leaves the caller's table row as it was and
// c.in[0] still names the case in a failure message.
Parsed Parse(std::vector<std::string> in) {
  in.insert(in.begin(), "tev");
  std::vector<char*> argv;
  // The pointers lead into the strings' own buffers, so argument 0 must be inserted before this
  // loop; a later insert could move the strings and leave the pointers dangling.
  for (auto& a : in) argv.push_back(a.data());
  // Ends the array with a null pointer, as argv does in main; the count passed below leaves it
  // out.
  argv.push_back(nullptr);
  std::vector<std::string> out;
  // the usage text goes to stderr/stdout; tests look only at the result
  int rc = main_PreParseArgs((int)in.size(), argv.data(), out);
  // Drops argument 0 from the result. The check matters because erasing at begin() of an empty
  // vector is undefined.
  if (!out.empty()) out.erase(out.begin());
  return {rc, out};
}

struct Launched {
  int status;
  std::string out;
};

// Runs the launcher through the shell, with args pasted in unquoted, and merges stderr into out so
// that refusals can be checked too. Status stays -1 if the pipe can't be opened or the program
// doesn't exit normally.
Launched Launch(const std::string& args) {
  std::string cmd = std::string(TEV_HOME_DIR) + "/tev " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  Launched r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Switches, LongFormsAndBareArgumentsBecomeTheProgramsSwitches) {
  struct Case { std::vector<std::string> in; std::vector<std::string> out; } cases[] = {
    {{"--unattended", "--quiet", "--log"}, {"/U", "/Q", "/LOGIT"}},
    {{"--profile", "my.tev"}, {"/O:my.tev"}},
    {{"--profile=my.tev"}, {"/O:my.tev"}},
    {{"--ssh", "me@host"}, {"/SSH:me@host"}},
    {{"--telnet", "bbs:2323"}, {"/TELNET:bbs:2323"}},
    {{"--call", "Home|Work"}, {"/CALL:Home|Work"}},
    {{"--run", "login.trx"}, {"/RUN:login.trx"}},
    {{"login.trx"}, {"/RUN:login.trx"}},
    {{"/tmp/a/Mine.TEV"}, {"/O:/tmp/a/Mine.TEV"}},
    {{"/TELNET:", "myhost", "2323"}, {"/TELNET:", "myhost", "2323"}},
    {{"/TELNET:", "myhost", "/Q"}, {"/TELNET:", "myhost", "/Q"}},
    {{"telnet://myhost:23/"}, {"telnet://myhost:23/"}},
    {{"/o=x.tev", "/logit", "/D:4", "/FI:Terminus", "/DEV:Serial@/dev/ttyS1:9600-8N1"},
     {"/o=x.tev", "/logit", "/D:4", "/FI:Terminus", "/DEV:Serial@/dev/ttyS1:9600-8N1"}},
    {{"-platform", "offscreen", "/U"}, {"-platform", "offscreen", "/U"}},
  };
  for (auto& c : cases) {
    Parsed p = Parse(c.in);
    EXPECT_EQ(p.rc, -1) << c.in[0];
    EXPECT_EQ(p.args, c.out) << c.in[0];
  }
}

TEST(Switches, UnknownOrMalformedArgumentsAreRefused) {
  const std::vector<std::string> bad[] = {
    {"/BOGUS"}, {"/X125"}, {"--bogus"}, {"--quiet=1"}, {"--profile"}, {"-x"}, {"hostname"},
    {"/U", "stray"},
  };
  for (auto& b : bad) EXPECT_EQ(Parse(b).rc, 2) << b.back();
}

TEST(Switches, HelpListsEverySwitchOfTheTableAndExitsZero) {
  Launched r = Launch("--help");
  EXPECT_EQ(r.status, 0) << r.out;
  // With a start position of 0, rfind can match only at the very beginning, so nothing may be
  // printed ahead of the usage line.
  EXPECT_EQ(r.out.rfind("usage: tev ", 0), 0u) << r.out;
  // The table ends at the entry whose name is null.
  for (const MAINSWITCH* s = main_Switches; s->name; s++) {
    std::string form = std::string("  /") + s->name + (s->value ? ":" : "");
    EXPECT_NE(r.out.find(form), std::string::npos) << s->name;
    if (s->longName) {
      EXPECT_NE(r.out.find(s->longName), std::string::npos) << s->longName;
    }
  }
  EXPECT_EQ(Launch("-h").out, r.out);
  Launched v = Launch("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "tev 4.15\n");
}

TEST(Switches, UnknownSwitchEndsWithTheUsageLineBeforeAnythingStarts) {
  Launched r = Launch("/NOSUCHSWITCH");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("unknown switch: /NOSUCHSWITCH"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("usage: tev "), std::string::npos) << r.out;
}

TEST(Switches, ManPageOptionsComeFromTheTable) {
  std::string man = main_ManOptions();
  // The pattern leaves the quote after the name open, so a value part may follow it.
  for (const MAINSWITCH* s = main_Switches; s->name; s++)
    EXPECT_NE(man.find(std::string(".BR \"/") + s->name), std::string::npos) << s->name;
}

} // namespace
