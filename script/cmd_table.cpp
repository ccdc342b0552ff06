// The command table and the two argument parsers.
#include <cctype>
#include <cstring>

#include "script/cmd.h"
#include "script/rx.h"
#include "platform/vplat.h"

// Maps command names to ids and turns argument text into a context the dispatcher can use. Lookup
// strips an optional prefix, folds the name and searches the table. Three entry points fill a
// context: from a subcommand line, from a function call, or from ready arguments with lengths. All
// of them copy into the context's own text buffer, point argv into it and finish by working out
// numbers and lengths. The arguments therefore last only until the same context is filled again.
const SCRIPTCMD cmd_Table[] = {
  {"autoconnect", 1, 1, 1, 1}, {"ask", 2, 0, 2, 1}, {"askp", 3, 0, 1, 1}, {"baud", 86, 1, 1, 1},
  {"beep", 4, 0, 1, 1}, {"cls", 9, 0, 0, 1}, {"command", 19, 1, 1, 1}, {"captclr", 7, 0, 0, 1},
  {"ctrlstring", 13, 1, 1, 1}, {"connect", 18, 0, 1, 1}, {"download", 21, 2, 2, 1},
  {"delay", 17, 0, 1, 1}, {"devicecontrol", 15, 1, 1, 1}, {"dostring", 22, 1, 1, 1},
  {"filedelete", 28, 1, 1, 1}, {"filerename", 29, 2, 2, 1}, {"getfilename", 32, 1, 2, 1},
  {"getfilenames", 33, 1, 3, 1}, {"getinfo", 119, 1, 1, 1}, {"getoption", 120, 1, 1, 1},
  {"getprogramoption", 121, 1, 1, 1}, {"gethostentry", 122, 2, 2, 1}, {"getline", 108, 0, 0, 1},
  {"disconnect", 36, 0, 0, 1}, {"keyboard", 49, 1, 2, 0}, {"loadopts", 65, 0, 1, 1},
  {"listfiles", 50, 1, 2, 1}, {"logging", 52, 1, 2, 1}, {"logname", 53, 1, 1, 1},
  {"loadkeyfile", 51, 0, 1, 1}, {"msgbox", 61, 1, 2, 1}, {"notify", 63, 1, 1, 1},
  {"playsound", 68, 1, 1, 1}, {"request", 71, 2, 5, 1}, {"requestlist", 72, 2, 9, 1},
  {"respond", 73, 1, 2, 1}, {"saveopts", 66, 0, 1, 1}, {"send", 77, 1, 1, 1},
  {"senddelayed", 78, 1, 1, 1}, {"sendraw", 79, 1, 1, 1}, {"sendbreak", 80, 0, 0, 1},
  {"sendkey", 81, 1, 1, 1}, {"sendemulationkey", 82, 1, 1, 1}, {"pid", 69, 0, 0, 1},
  {"cursor", 118, 0, 0, 1}, {"lockkeyboard", 54, 1, 1, 1}, {"clrcapt", 7, 0, 0, 1},
  {"setautoaccept", 84, 1, 1, 1}, {"setdevice", 85, 1, 2, 1}, {"setdevparm", 86, 1, 1, 1},
  {"setdlpath", 95, 1, 1, 1}, {"setoption", 89, 1, 1, 1}, {"setprogramoption", 90, 1, 1, 1},
  {"sethostentry", 91, 2, 2, 1}, {"settimer", 92, 1, 1, 1}, {"setunit", 93, 1, 1, 1},
  {"setunattended", 96, 1, 1, 1}, {"windowstate", 97, 1, 1, 1}, {"suppressoutput", 100, 1, 1, 1},
  {"shell", 25, 1, 2, 1}, {"exec", 24, 1, 2, 1}, {"synctime", 101, 1, 2, 1},
  {"terminate", 34, 0, 1, 1}, {"getscreen", 116, 3, 3, 1}, {"string", 99, 2, 4, 1},
  {"timeout", 102, 1, 1, 1}, {"upload", 103, 2, 2, 1}, {"write", 110, 1, 1, 1},
  {"writeln", 111, 0, 1, 1}, {"xfershell", 112, 1, 1, 1}, {"xferdosshell", 113, 1, 1, 1},
  {"wait", 106, 0, 1, 1}, {"waitmux", 107, 1, 16, 1}, {"waitforseq", 105, 1, 1, 1},
  {"setphonebk", 91, 2, 2, 1}, {"getphonebk", 122, 2, 2, 1}, {"reply", 73, 1, 2, 1},
  {"setemu", 87, 1, 1, 1}, {"sethost", 94, 1, 1, 1}, {"waitline", 108, 0, 0, 1},
  {"sendbrk", 80, 0, 0, 1}, {"autodial", 1, 1, 1, 1}, {"hangup", 36, 0, 0, 1},
  {"setautoanswer", 84, 1, 1, 1}, {"getglobaloption", 121, 1, 1, 1},
  {"setglobaloption", 90, 1, 1, 1}, {"dial", 18, 0, 1, 1}, {"screen", 116, 3, 3, 1},
  {"endtev", 34, 0, 1, 1}, {"hfc", 115, 0, 0, 1}, {"carrier", 117, 0, 0, 1}, {"os", 114, 0, 0, 1},
  {"restimer", 74, 0, 0, 1},
  // the older script language
  {"add", 0, 2, 2, 0}, {"call", 5, 1, 1, 0}, {"closefile", 8, 0, 0, 0}, {"compa", 10, 3, 3, 0},
  {"compn", 11, 3, 3, 0}, {"control", 12, 1, 1, 0}, {"debug", 14, 1, 1, 0}, {"dec", 16, 1, 1, 0},
  {"div", 20, 2, 2, 0}, {"endscript", 26, 0, 0, 0}, {"exact", 23, 1, 1, 0}, {"exit", 26, 0, 0, 0},
  {"extern", 27, 1, 2, 0}, {"getenv", 30, 1, 1, 0}, {"getfile", 31, 0, 0, 0}, {"goto", 35, 1, 1, 0},
  {"ifbrk", 37, 0, 99, 0}, {"ifequ", 38, 0, 99, 0}, {"ifhigh", 39, 0, 99, 0}, {"ifin", 40, 0, 99, 0},
  {"iflow", 41, 0, 99, 0}, {"ifnbrk", 42, 0, 99, 0}, {"ifnequ", 43, 0, 99, 0},
  {"ifnhigh", 44, 0, 99, 0}, {"ifnin", 45, 0, 99, 0}, {"ifnlow", 46, 0, 99, 0},
  {"inc", 47, 1, 1, 0}, {"kill", 48, 1, 1, 0}, {"loadprefs", 65, 0, 1, 0}, {"lower", 55, 1, 1, 0},
  {"ltrim", 56, 1, 1, 0}, {"maxscan", 57, 1, 1, 0}, {"meta", 58, 1, 1, 0}, {"mod", 59, 2, 2, 0},
  {"mul", 62, 2, 2, 0}, {"openfile", 64, 2, 2, 0}, {"putfile", 67, 1, 1, 0}, {"quote", 70, 1, 1, 0},
  {"return", 6, 0, 0, 0}, {"rtrim", 76, 1, 1, 0}, {"seta", 83, 2, 4, 0}, {"setn", 88, 2, 2, 0},
  {"setquote", 70, 1, 1, 0}, {"sub", 98, 2, 2, 0}, {"upper", 104, 1, 1, 0},
  {"waitcancel", 109, 0, 0, 0},
  {nullptr, 0, 0, 0, 0}};

// The null row that ends the table is not counted.
int cmd_TableRows() { return (int)(sizeof cmd_Table / sizeof cmd_Table[0]) - 1; }

// Reads as far as the digits go: " -12abc" gives -12, and text without digits gives 0.
long cmd_Value(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') text++;
  bool neg = false;
  // Either sign is stepped over, but only a minus sets neg.
  if (*text == '-' || *text == '+') neg = *text++ == '-';
  long v = 0;
  for (; isdigit((unsigned char)*text); text++) {
    // The digits read so far are kept: 1234567890123 gives 123456789012.
    if (v > 100000000000L) break; // further digits would overflow; the value is absurd anyway
    v = v * 10 + (*text - '0');
  }
  return neg ? -v : v;
}

const SCRIPTCMD* cmd_Lookup(const char* text) {
  if (!text) return nullptr;
  // The prefix is optional in any case, so "TevBeep(3)" and "beep" find the same row.
  if (strncasecmp(text, "TEV", 3) == 0) text += 3;
  char name[64];
  size_t n = 0;
  while (isalnum((unsigned char)text[n]) && n < sizeof name - 1) {
    name[n] = (char)tolower((unsigned char)text[n]);
    n++;
  }
  if (isalnum((unsigned char)text[n])) return nullptr; // longer than any name
  name[n] = 0;
  if (!n) return nullptr;
  // The whole folded name must match, abbreviations do not. Comparing the first letter spares most
  // calls of strcmp.
  for (const SCRIPTCMD* r = cmd_Table; r->name; r++)
    if (r->name[0] == name[0] && strcmp(r->name, name) == 0) return r;
  return nullptr;
}

const SCRIPTCMD* cmd_Find(const char* text) {
  const SCRIPTCMD* row = cmd_Lookup(text);
  if (!row) {
    cmd_WriteTerminal("\a\a\a");
    char name[64];
    const char* t = text ? text : "";
    // The report repeats the name as typed, without the prefix and cut to 63 characters. A null
    // text gives an empty name.
    if (strncasecmp(t, "TEV", 3) == 0) t += 3;
    size_t n = 0;
    while (isalnum((unsigned char)t[n]) && n < sizeof name - 1) { name[n] = t[n]; n++; }
    name[n] = 0;
    STRING msg;
    msg.Printf("%s: %s", os_GetText(9315), name);
    cmd_ScriptError(msg);
  }
  return row;
}

// Run first by each parser, so an early return leaves a valid empty list and not the previous
// arguments.
static void cmd_ClearArgs(CMDCONTEXT* c) {
  c->argc = 0;
  c->argv[0] = nullptr;
}

// Call it once every argument has its NUL, since value and length are read from the finished
// texts. argc may be CMD_MAXARGS at most; argv has one slot more for the closing null.
static void cmd_Finish(CMDCONTEXT* c, int argc) {
  c->argc = argc;
  c->argv[argc] = nullptr;
  for (int i = 0; i < argc; i++) {
    c->value[i] = cmd_Value(c->argv[i]);
    c->length[i] = (int)strlen(c->argv[i]);
  }
}

int cmd_ParseArgs(CMDCONTEXT* c, const SCRIPTCMD* row, const char* text) {
  cmd_ClearArgs(c);
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  snprintf(c->text, sizeof c->text, "%s", text);
  char quote = c->quote ? c->quote : '\'';
  char* p = c->text;
  if (!*p) return 0;
  // A command with at most one argument takes the rest of the line as it is, so "hello world"
  // needs no quotes. A leading quote, or a null row, leads to normal splitting.
  if (row && row->max <= 1 && *p != '"' && *p != quote) {
    c->argv[0] = p;
    cmd_Finish(c, 1);
    return 1;
  }
  int n = 0;
  // Text after the tenth argument is ignored.
  while (*p && n < CMD_SUBARGS) {
    if (*p == '"' || *p == quote) {
      // The mark that opened the argument must close it, so the other kind may stand inside: 'my
      // file' new gives "my file" and "new".
      char q = *p++;
      c->argv[n++] = p;
      char* e = strchr(p, q);
      // With no closing quote the argument runs to the end of the text.
      if (!e) { p += strlen(p); break; }
      *e = 0;
      p = e + 1;
    } else {
      c->argv[n++] = p;
      while (*p && *p != ' ' && *p != '\t') p++;
      if (*p) *p++ = 0;
    }
    while (*p == ' ' || *p == '\t') p++;
  }
  cmd_Finish(c, n);
  return n;
}

int cmd_ParseCall(const char* text, CMDCONTEXT* c) {
  cmd_ClearArgs(c);
  if (!text) text = "";
  snprintf(c->text, sizeof c->text, "%s", text);
  char* p = c->text;
  while (*p == ' ' || *p == '\t') p++;
  while (isalpha((unsigned char)*p) || *p == '_') p++;
  while (*p == ' ') p++;
  // The bracket is optional; without it the arguments may follow the name after blanks.
  if (*p == '(') p++;
  int n = 0;
  for (;;) {
    while (*p == ' ' || *p == ',') p++;
    // Runs of blanks and commas were skipped just before, so empty arguments vanish: (a,,b) gives
    // two.
    if (!*p || *p == ')' || n >= CMD_MAXARGS) break;
    // Both quote marks work here whatever c->quote says. Commas and brackets between them belong
    // to the argument.
    if (*p == '"' || *p == '\'') {
      char q = *p++;
      c->argv[n++] = p;
      char* e = strchr(p, q);
      if (!e) { p += strlen(p); break; }
      *e = 0;
      p = e + 1;
    } else {
      c->argv[n++] = p;
      while (*p && *p != ' ' && *p != ',' && *p != ')') p++;
      // The bracket is overwritten by the NUL that ends this last argument, so the loop must stop
      // here.
      if (*p == ')') { *p = 0; break; }
      if (*p) *p++ = 0;
    }
  }
  cmd_Finish(c, n);
  return n;
}

int cmd_SetArgs(CMDCONTEXT* c, int argc, const char* const* argv, const size_t* lengths) {
  cmd_ClearArgs(c);
  if (argc > CMD_MAXARGS) return -1;
  size_t total = 0;
  // Each argument needs one byte more for its NUL. The sum is checked before copying, so a refusal
  // leaves the list empty.
  for (int i = 0; i < argc; i++) total += lengths[i] + 1;
  if (total >= CMD_ARGTEXT - 1) return -1;
  char* p = c->text;
  for (int i = 0; i < argc; i++) {
    c->argv[i] = p;
    // A null pointer counts as blanks of the given length. With NULs replaced too, each stored
    // text is as long as its length says.
    for (size_t k = 0; k < lengths[i]; k++) *p++ = argv[i] && argv[i][k] ? argv[i][k] : ' ';
    *p++ = 0;
  }
  cmd_Finish(c, argc);
  for (int i = 0; i < argc; i++) c->length[i] = (int)lengths[i];
  return argc;
}
