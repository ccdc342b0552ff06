// The switch table and the first look at the arguments (help, version, long forms, unknown
// switches). Runs before the platform starts, so that --help answers without a display.
#include "core/switches.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Brings the process's arguments into one form, "/NAME:value", before the rest of the start-up
// reads them. main_PreParseArgs goes through them once from left to right, looks names up in this
// table through FindSwitch and FindLong, and stops at the first help request, version request or
// error. The two text builders walk the same rows in table order. Each of these loops ends at the
// row whose name is nullptr, so that row must stay last.
const MAINSWITCH main_Switches[] = {
  {"U", nullptr, "--unattended", "unattended: no message boxes, a question counts as OK"},
  {"Q", nullptr, "--quiet", "quiet: no intro window"},
  {"LOGIT", nullptr, "--log", "diagnostics to standard error (and to the file named by TEV_LOG)"},
  {"LOGITHARD", nullptr, nullptr, "diagnostics, more of them"},
  {"D", "N", nullptr, "log level bits ORed in (1 keys, 4 transfer bytes, 128 received bytes, ...)"},
  {"LOG", "N", nullptr, "the same as /D:"},
  {"O", "FILE", "--profile", "session profile to load (default Standard.tev in the options directory)"},
  {"PROGCFG", "FILE", "--settings", "program settings file (default Standard.cfg)"},
  {"KEY", "FILE", "--keymap", "key map profile to load (default Standard.tky)"},
  {"TT", "FILE", "--translation", "translation profile to load (default Standard.ttr)"},
  {"WD", "DIR", "--workdir", "work directory (profiles, scripts and logs live below it)"},
  {"WORKDIR", "DIR", nullptr, "the same as /WD: (when /WD: is absent)"},
  {"PF", "FILE", "--hosts", "host directory file to open (default TEVHOSTS.INI)"},
  {"TITLE", "TEXT", "--title", "custom window title text"},
  {"DEV", "NAME[@OPTIONS]", "--device", "device to open, by name or unambiguous prefix, with its options"},
  {"CONNECT", "DEVICE:ADDRESS", "--connect", "connect through a device to an address after start"},
  {"TELNET", "HOST [PORT]", "--telnet", "connect by Telnet after start (also telnet://host[:port])"},
  {"TN3270", "HOST [PORT]", nullptr, "the same as /TELNET: (also tn3270://host[:port])"},
  {"SSH", "USER@HOST", "--ssh", "connect by Secure Shell after start"},
  {"RLOGIN", "HOST", "--rlogin", "connect by rlogin after start"},
  {"CALL", "ENTRY", "--call", "call host directory entries after start (several joined with |)"},
  {"P", "ENTRY", nullptr, "the same as /CALL: (when /CALL: is absent)"},
  {"AUTOSTRING", "TEXT", nullptr, "an action string to run after start (^RUN=, ^CONNECT=, ...)"},
  {"RUN", "SCRIPT", "--run", "REXX or older-language script to start in place of Startup.trx"},
  {"S", "SCRIPT", nullptr, "the same as /RUN:"},
  {"POS", "X,Y,CX,CY", "--geometry", "main window position and size (y from the top)"},
  {"MIN", nullptr, "--minimized", "start minimised"},
  {"MAX", nullptr, "--maximized", "start maximised"},
  {"NUMLOCK", "N", nullptr, "Num Lock on (N not 0) or off at start"},
  {"FI", "FACE", nullptr, "offer this font face (repeatable)"},
  {"FX", "FACE", nullptr, "do not offer this font face (repeatable)"},
  {"RESTRICT", "N", nullptr, "restriction bits: 1 settings dialogs, 2 host directory, 4 right-button menu"},
  {"ADMIN", nullptr, nullptr, "administrator mode (no restrictions unless /RESTRICT: follows)"},
  {"C", nullptr, nullptr, "a flag passed on to the plug-ins"},
  {"NOEATMODEMECHO", nullptr, nullptr, "keep the modem's echo after dialling"},
  {"FEELX", nullptr, nullptr, "keep the focused cursor look when the window loses the focus"},
  {"FBOLD", nullptr, nullptr, "offer bold font faces"},
  {"NOPRINTNOTIFY", nullptr, nullptr, "no notice naming the printer"},
  {nullptr, nullptr, nullptr, nullptr},
};

// Printed by both the help text and Refuse; it has no line end of its own, so its users add one.
static const char* kUsageLine =
  "usage: tev [SWITCH]... [SCRIPT.trx | PROFILE.tev | telnet://HOST[:PORT]]";

// Options the toolkit takes out of the argument list itself; 1 when a value follows.
static const struct { const char* name; int takesValue; } kToolkitOptions[] = {
  {"-platform", 1}, {"-display", 1}, {"-style", 1}, {"-stylesheet", 1}, {"-geometry", 1},
  {"-qwindowgeometry", 1}, {"-qwindowtitle", 1}, {"-qwindowicon", 1}, {"-session", 1},
  {"-name", 1}, {"-title", 1}, {"-plugin", 1}, {"-reverse", 0}, {"-sync", 0}, {"-widgetcount", 0},
};

// The name is not terminated at len, so the lengths must agree before the characters are compared.
// For "/LOG:4" len is 3: LOGIT, which stands earlier in the table, is passed over for its length
// of 5, and LOG is found.
static const MAINSWITCH* FindSwitch(const char* name, size_t len) {
  for (const MAINSWITCH* s = main_Switches; s->name; s++)
    if (strlen(s->name) == len && strncasecmp(s->name, name, len) == 0) return s;
  return nullptr;
}

// Here case counts, unlike in FindSwitch. The table's long names include the two dashes, so the
// caller passes them too.
static const MAINSWITCH* FindLong(const char* name, size_t len) {
  for (const MAINSWITCH* s = main_Switches; s->name; s++)
    if (s->longName && strlen(s->longName) == len && strncmp(s->longName, name, len) == 0) return s;
  return nullptr;
}

static bool EndsNoCase(const char* s, const char* tail) {
  size_t n = strlen(s), t = strlen(tail);
  // The strict comparison demands at least one character before the ending: ".trx" alone does not
  // count as a script name.
  return n > t && strcasecmp(s + n - t, tail) == 0;
}

static std::string Left(const char* s, int width) {
  std::string r(s);
  // A text that fills or exceeds the column still gets two blanks, so the help never touches it.
  // With width 36, "/U, --unattended" has 16 characters and gets 20 blanks, while the 44
  // characters of the DEV row get two.
  if ((int)r.size() < width) r.append(width - r.size(), ' ');
  else r += "  ";
  return r;
}

static std::string SwitchForm(const MAINSWITCH& s) {
  std::string f = std::string("/") + s.name;
  if (s.value) f += std::string(":") + s.value;
  return f;
}

std::string main_UsageText() {
  std::string t = std::string(kUsageLine) + "\n\n"
    "A terminal program for serial modems and network connections.\n\n"
    "Switches (a switch is not case-sensitive; \":\" and \"=\" both end its name):\n";
  for (const MAINSWITCH* s = main_Switches; s->name; s++) {
    std::string f = SwitchForm(*s);
    // A value's meta name appears after both forms, as in "/O:FILE, --profile FILE".
    if (s->longName) f += std::string(", ") + s->longName + (s->value ? " " + std::string(s->value) : "");
    t += "  " + Left(f.c_str(), 36) + s->help + "\n";
  }
  t += "  " + Left("-h, --help", 36) + "this text\n";
  t += "  " + Left("--version", 36) + "the program's version\n";
  t += "\nA bare argument ending in .trx runs that script (/RUN:), one ending in .tev loads that\n"
       "session profile (/O:). Lines of TEV.CFG beside the program are read as further switches.\n";
  return t;
}

// Roff needs its own escapes for backslashes and leading dots; hyphens stay minus signs.
static std::string Roff(const char* s) {
  std::string r;
  for (const char* p = s; *p; p++) {
    // Each input character is looked at once, so the backslashes added here are not escaped again:
    // "--log" becomes "\-\-log".
    if (*p == '\\') r += "\\e";
    else if (*p == '-') r += "\\-";
    else r += *p;
  }
  return r;
}

std::string main_ManOptions() {
  std::string t;
  for (const MAINSWITCH* s = main_Switches; s->name; s++) {
    // The .BR macro sets its arguments in bold and roman by turns, which leaves the comma between
    // the two forms in roman. The quotes hold a form with a blank, such as "/TELNET:HOST [PORT]",
    // together as one argument.
    t += ".TP\n.BR \"" + Roff(SwitchForm(*s).c_str()) + "\"";
    if (s->longName) t += " \", \" \"" + Roff(s->longName) + (s->value ? " " + Roff(s->value) : "") + "\"";
    t += "\n" + Roff(s->help) + "\n";
  }
  t += ".TP\n.BR \\-h \", \" \\-\\-help\nthe usage text\n.TP\n.B \\-\\-version\nthe program's version\n";
  return t;
}

// Callers return the 2 straight away as the exit code, so the first bad argument ends the parsing.
static int Refuse(const char* what, const char* arg) {
  fprintf(stderr, "tev: %s: %s\n%s\nTry 'tev --help' for more information.\n", what, arg, kUsageLine);
  return 2;
}

int main_PreParseArgs(int argc, char** argv, std::vector<std::string>& out) {
  out.clear();
  out.push_back(argc > 0 && argv[0] ? argv[0] : "tev");
  bool telnetHost = false; // the next bare arguments are a Telnet host and its port
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // Empty arguments are dropped before the Telnet test, so one of them cannot be taken for the
    // host name.
    if (!a || !*a) continue;
    if (telnetHost) { // "/TELNET: host [port]"
      out.push_back(a);
      telnetHost = false;
      // Only an argument starting with a digit counts as the port. "/TELNET:" "host" "23" "x.trx"
      // therefore passes on the first three as separate entries and then handles x.trx as a
      // script.
      if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') out.push_back(argv[++i]);
      continue;
    }
    // The help and version options have no row in the table, so they must be matched before the
    // general dash branches, which would refuse them as unknown.
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(main_UsageText().c_str(), stdout);
      return 0;
    }
    if (!strcmp(a, "--version")) {
      printf("tev 4.15\n");
      return 0;
    }
    if (!strcmp(a, "--help-man")) {
      fputs(main_ManOptions().c_str(), stdout);
      return 0;
    }
    if (a[0] == '-' && a[1] == '-') {
      const char* eq = strchr(a, '=');
      // The name ends at the first "=", so the value may contain more of them. "--profile=a.tev"
      // gives len 9, finds the row O and becomes "/O:a.tev".
      size_t len = eq ? (size_t)(eq - a) : strlen(a);
      const MAINSWITCH* s = FindLong(a, len);
      if (!s) return Refuse("unknown option", a);
      std::string v;
      if (s->value) {
        // After "=" even an empty value is accepted. Without "=" the next argument is consumed as
        // the value, whatever it starts with.
        if (eq) v = eq + 1;
        else if (i + 1 < argc && argv[i + 1]) v = argv[++i];
        else return Refuse("option needs a value", a);
        out.push_back(std::string("/") + s->name + ":" + v);
      } else {
        if (eq) return Refuse("option takes no value", a);
        out.push_back(std::string("/") + s->name);
      }
      continue;
    }
    if (a[0] == '-') {
      bool known = false;
      for (const auto& o : kToolkitOptions) {
        if (strcmp(a, o.name) != 0) continue;
        known = true;
        out.push_back(a);
        // The value goes along unchecked, because on its own a word such as the one after
        // "-platform" would be refused as an unknown argument.
        if (o.takesValue && i + 1 < argc) out.push_back(argv[++i]);
      }
      if (!known) return Refuse("unknown option", a);
      continue;
    }
    if (a[0] == '/') {
      // For "/O:file" len is 1; without a separator it covers all the rest of the argument.
      size_t len = strcspn(a + 1, ":=");
      const MAINSWITCH* s = FindSwitch(a + 1, len);
      // The table is asked first, and only a name it does not know can be a path: "/home/x.trx"
      // becomes "/RUN:/home/x.trx".
      if (!s && EndsNoCase(a, ".trx")) out.push_back(std::string("/RUN:") + a); // an absolute path
      else if (!s && EndsNoCase(a, ".tev")) out.push_back(std::string("/O:") + a);
      if (!s && (EndsNoCase(a, ".trx") || EndsNoCase(a, ".tev"))) continue;
      if (!s) return Refuse("unknown switch", a);
      out.push_back(a);
      // True for both "/TELNET" and "/TELNET:". The order matters: the second character is read
      // only when the first is a separator, since otherwise it would lie beyond the end of the
      // string.
      bool empty = a[1 + len] == 0 || a[2 + len] == 0;
      if (empty && (strcasecmp(s->name, "TELNET") == 0 || strcmp(s->name, "TN3270") == 0)) telnetHost = true;
      continue;
    }
    // Tested before the endings, so that an address whose host name ends in ".tev" is not taken
    // for a profile.
    if (strncasecmp(a, "telnet://", 9) == 0 || strncasecmp(a, "tn3270://", 9) == 0) {
      out.push_back(a);
      continue;
    }
    if (EndsNoCase(a, ".trx")) out.push_back(std::string("/RUN:") + a);
    else if (EndsNoCase(a, ".tev")) out.push_back(std::string("/O:") + a);
    else return Refuse("unknown argument", a);
  }
  // Each argument was accepted; -1 cannot be mistaken for the exit codes 0 and 2.
  return -1;
}
