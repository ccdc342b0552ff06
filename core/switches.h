// The table of command-line switches: one row per switch the program reads, with its long form
// and a line of help. The usage text (--help), the man page's option list and the check that
// refuses unknown switches are all made from it, so a new switch is documented where it is added.
#pragma once

#include <string>
#include <vector>

struct MAINSWITCH {
  const char* name;     // the program's form, without the "/": "O", "LOGIT", "TELNET"
  const char* value;    // the value's meta name ("FILE"), nullptr for a plain switch
  const char* longName; // "--profile", nullptr when there is none
  const char* help;     // one line
};

// Every switch, in the order the usage text lists them; ends with a row whose name is nullptr.
extern const MAINSWITCH main_Switches[];

// Takes the process's arguments before anything else starts. Answers --help, -h and --version
// on standard output, rewrites the long forms and bare .trx/.tev arguments into the program's
// own switches (into out, argument 0 first), and refuses an unknown switch on standard error
// with the usage line. Returns -1 to go on with out, else the exit code to end with.
int main_PreParseArgs(int argc, char** argv, std::vector<std::string>& out);

// The usage text of --help.
std::string main_UsageText();
// The option list of the man page, as roff lines (--help-man).
std::string main_ManOptions();
