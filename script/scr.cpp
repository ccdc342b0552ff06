// The older script language: loading, statement reading with variable substitution, the
// statements of the language itself, and the stepping driven by the window's events.
//
// Arrangement: records and the chain; variables; loading and freeing; reading a statement;
// the statements; stepping and the timer.
#include "script/scr.h"

#include "core/term.h"
#include "core/tevmain.h"
#include "script/cmd.h"
#include "script/rx.h"
#include "script/wait.h"
#include "tev/cmdids.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Runs the older script language in short steps driven by events. scr_Start loads a file and calls
// scr_Step, which repeats ReadStatement and Execute until the chain ends, a wait or delay is
// pending or the step's budget is spent; a later event goes on from Scr.pos. Scr is the shared
// state: it owns the first script, each script owns its child, and Scr.cur points to the innermost
// one, whose text Scr.pos indexes. An extern adds a child, and EndCurrent returns to the parent.
const int kStmtMax = 199;     // characters of one statement as read
const int kWorkMax = 260;     // the substitution's work buffer
const int kVarNameMax = 34;
const int kVarTextMax = 255;
const int kCallDepth = 10;
const int kExternDepth = 16;  // scripts a chain may nest
// Stands for a literal meta character between substitution passes, so that a later pass does not
// take it for the start of a reference. ReadStatement turns it back at the end.
const char kPlaceholder = 127;

// Statement ids of the language (rows of the command table).
enum : int {
  // The values must equal the ids in the rows cmd_Find returns, since Execute switches on row->id.
  S_ADD = 0, S_CALL = 5, S_RETURN = 6, S_CLOSEFILE = 8, S_COMPA = 10, S_COMPN = 11, S_CONTROL = 12,
  S_DEBUG = 14, S_DEC = 16, S_DELAY = 17, S_DIV = 20, S_EXACT = 23, S_EXIT = 26, S_EXTERN = 27,
  S_GETENV = 30, S_GETFILE = 31, S_TERMINATE = 34, S_GOTO = 35, S_IFBRK = 37, S_IFEQU = 38,
  S_IFHIGH = 39, S_IFIN = 40, S_IFLOW = 41, S_IFNBRK = 42, S_IFNEQU = 43, S_IFNHIGH = 44, S_IFNIN = 45,
  S_IFNLOW = 46, S_INC = 47, S_KILL = 48, S_KEYBOARD = 49, S_LOWER = 55, S_LTRIM = 56, S_MAXSCAN = 57,
  S_META = 58, S_MOD = 59, S_MUL = 62, S_OPENFILE = 64, S_PUTFILE = 67, S_QUOTE = 70, S_RTRIM = 76,
  S_SETA = 83, S_SETN = 88, S_SUB = 98, S_STRING = 99, S_SYNCTIME = 101, S_UPPER = 104,
  S_WAIT = 106, S_WAITMUX = 107, S_WAITLINE = 108, S_WAITCANCEL = 109
};

// A system variable stores no value: its number selects the case in SystemText, which works the
// text out at each use.
struct VARENTRY {
  char type;                 // 's' system, 'a' text, 'n' number
  std::string name;
  long number;               // a number's value; a system variable's index
  std::string text;
};

struct SCRIPTFILE {
  SCRIPTFILE* parent = nullptr;
  std::unique_ptr<SCRIPTFILE> child;
  std::vector<VARENTRY> vars; // oldest first; looked up newest first
  FILE* file = nullptr;       // openfile
  // Lives as long as the script, so the quote character and time-out last from one statement to
  // the next, while each Execute parses new arguments into it.
  CMDCONTEXT ctx{};
  std::string text;           // the file's text and the appended "\nexit\n"
  // Positions in this script's own text, so each script of the chain has its own ten levels.
  size_t callStack[kCallDepth] = {};
  int callDepth = 0;
  size_t resume = 0;          // where this script goes on after its child ends
  char meta = '%';
  bool breakFlag = false;
  // Below, equal to or above zero after the last compa or compn. It starts at 0, so ifequ holds
  // before any comparison.
  long compare = 0;
  // Set by compa only; a compn leaves the earlier answer in place.
  bool contained = false;
  bool exact = true;
  // The limit on substitution passes. It stops a variable whose text refers to itself from being
  // replaced for ever.
  int passes = 10;
  long completion = 0;
  int depth = 0;              // place in the chain: 0 for the first script
};

struct SCRSTATE {
  std::unique_ptr<SCRIPTFILE> first;
  SCRIPTFILE* cur = nullptr;   // the innermost script of the chain
  size_t pos = 0;              // read position in cur->text
  int trace = 0;
  bool busy = false;
  bool waiting = false;        // a wait or delay is pending
  int waitStmt = -1;           // the statement that waits (delay, wait, waitline)
  time_t deadline = 0;         // a long delay's end in wall-clock seconds
  // Statements the present step may still carry out; wait and delay set it to 0 so that the step
  // ends with them.
  int budget = 0;
  std::string source, parsed;  // the statement as read and after substitution, for reports
};
SCRSTATE Scr;

// The order is tied to the case numbers in SystemText and the count to the loop in MakeScript, so
// a new name needs a change in all three.
const char* kSystemNames[] = {"meta", "lastline", "with", "lastcc", "callnest", "date", "time",
                              "day", "month", "year", "hour", "minute", "second"};

// ---- variables ------------------------------------------------------------------------------
enum FINDMODE { FIND_SUBST, FIND_CHECKED, FIND_SET };

std::string SystemText(const SCRIPTFILE* s, long index) {
  // The clock is read anew for each reference, so two time variables in one statement can fall on
  // different sides of a full second.
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char b[64];
  switch (index) {
  case 0: return std::string(1, s->meta);
  case 1: {
    std::vector<char> line(WAIT_LINE + 1, 0);
    int n = wait_GetLine(line.data(), WAIT_LINE);
    return std::string(line.data(), n > 0 ? (size_t)n : 0);
  }
  case 2: return "with";
  case 3: return std::to_string(s->completion);
  case 4: return std::to_string(s->callDepth);
  case 5: snprintf(b, sizeof b, "%s-%02d-%02d-%s", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900, days[tm.tm_wday]); return b;
  case 6: snprintf(b, sizeof b, "%02d.%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec); return b;
  case 7: snprintf(b, sizeof b, "%02d", tm.tm_mday); return b;
  case 8: snprintf(b, sizeof b, "%02d", tm.tm_mon + 1); return b;
  case 9: snprintf(b, sizeof b, "%02d", tm.tm_year + 1900); return b;
  case 10: snprintf(b, sizeof b, "%02d", tm.tm_hour); return b;
  case 11: snprintf(b, sizeof b, "%02d", tm.tm_min); return b;
  case 12: snprintf(b, sizeof b, "%02d", tm.tm_sec); return b;
  }
  return "";
}

std::string VarText(const SCRIPTFILE* s, const VARENTRY& v) {
  if (v.type == 's') return SystemText(s, v.number);
  if (v.type == 'n') return std::to_string(v.number);
  return v.text;
}

void ScriptError(const char* text) { cmd_ScriptError(text); }

void ScriptErrorName(ULONG id, const std::string& name) {
  std::string t = std::string(os_GetText(id)) + ": " + name;
  ScriptError(t.c_str());
}

// The run of letters and digits at the start of text.
size_t NameLength(const char* t) {
  size_t n = 0;
  while (isalnum((unsigned char)t[n])) n++;
  return n;
}

// Looks a name up; nullptr when not found (after the report of the checked mode).
VARENTRY* FindVar(SCRIPTFILE* s, const std::string& name, FINDMODE mode) {
  // System names match in any case, script variables only in the exact case. The returned pointer
  // goes into the vector and is good only until an entry is added or removed.
  for (size_t i = s->vars.size(); i-- > 0;) {
    VARENTRY& v = s->vars[i];
    if (v.type == 's' ? strcasecmp(v.name.c_str(), name.c_str()) == 0 : v.name == name) return &v;
  }
  if (mode == FIND_CHECKED) ScriptErrorName(9310, name);
  return nullptr;
}

VARENTRY* SetVar(SCRIPTFILE* s, const std::string& name, char type) {
  VARENTRY* v = FindVar(s, name, FIND_SET);
  if (v && v->type == 's') return nullptr; // system variables are not set
  if (!v) {
    // Adding an entry can move the vector, so v is taken again afterwards. An existing variable of
    // the other type is not replaced: it keeps its place and changes type.
    s->vars.push_back(VARENTRY{type, name.substr(0, kVarNameMax), 0, ""});
    v = &s->vars.back();
  }
  v->type = type;
  return v;
}

// ---- loading and freeing --------------------------------------------------------------------
void CloseFile(SCRIPTFILE* s) {
  // The record has no destructor that closes the file, so this has to run before a record is
  // freed.
  if (s->file) fclose(s->file);
  s->file = nullptr;
}

// Ends the chain: nothing runs afterwards.
void EndChain() {
  // The files are closed while the links still stand; resetting the first record then frees the
  // whole chain through the child pointers.
  for (SCRIPTFILE* s = Scr.first.get(); s; s = s->child.get()) CloseFile(s);
  Scr.first.reset();
  Scr.cur = nullptr;
  scr_SetTimer(0);
  Scr.waiting = false;
  Scr.waitStmt = -1;
  wait_End();
  reply_Set(nullptr, nullptr);
  wait_SetLine("");
  rx_ScriptKind = 0;
  term_Flags.scriptRunning = false;
  Scr.busy = false;
  term_UpdateMenus(0);
  os_LogStdErr("TEV-SCRIPT: ended\n");
}

// Ends the current script: its parent goes on behind the extern, or the chain ends.
void EndCurrent() {
  SCRIPTFILE* s = Scr.cur;
  if (!s) return;
  if (!s->parent) return EndChain();
  SCRIPTFILE* p = s->parent;
  CloseFile(s);
  Scr.cur = p;
  Scr.pos = p->resume;
  // This frees s, so it comes last, after Scr.cur and Scr.pos have moved to the parent. Execute
  // returns straight after EndCurrent for the same reason, as its own s and context may be gone.
  p->child.reset();
}
// A script record over a file's text, with its defaults and system variables.
std::unique_ptr<SCRIPTFILE> MakeScript(std::string data) {
  auto s = std::make_unique<SCRIPTFILE>();
  // A closing Ctrl-Z, the old DOS end-of-text mark, would otherwise become part of the last
  // statement.
  if (!data.empty() && data.back() == 26) data.pop_back();
  // The added exit lets a child that runs off its end return to its parent. ReadStatement finding
  // no more text would end the whole chain instead.
  s->text = data + "\nexit\n";
  // CR LF becomes a blank, any other CR a line feed
  for (size_t i = 0; i < s->text.size(); i++) {
    // The length stays the same: "a", CR, LF, "b" becomes "a", blank, LF, "b", and ReadStatement
    // drops the trailing blank.
    if (s->text[i] != '\r') continue;
    s->text[i] = (i + 1 < s->text.size() && s->text[i + 1] == '\n') ? ' ' : '\n';
  }
  s->ctx.quote = '\'';
  s->ctx.timeout = 30;
  for (long i = 0; i < 13; i++) s->vars.push_back(VARENTRY{'s', kSystemNames[i], i, ""});
  return s;
}
} // namespace

bool scr_Load(bool asChild, const char* file) {
  // The first script has depth 0 and a child at depth 15 is still accepted, which makes sixteen
  // scripts in a chain at most.
  if (asChild && Scr.cur && Scr.cur->depth + 1 >= kExternDepth) {
    ScriptError("extern scripts nested too deep");
    return false;
  }
  std::string data;
  if (!file || !os_ReadFile(file, data)) {
    os_MessageBox(Main.hwndMainWin, os_GetText(9305), OS_MB_ERROR);
    os_LogStdErr("TEV-SCRIPT: cannot read %s\n", file ? file : "");
    return false;
  }
  auto s = MakeScript(data);
  SCRIPTFILE* raw = s.get();
  // A child load with no script running simply becomes the first script.
  if (asChild && Scr.cur) {
    raw->parent = Scr.cur;
    raw->depth = Scr.cur->depth + 1;
    Scr.cur->child = std::move(s);
  } else {
    Scr.first = std::move(s);
  }
  // Scr.pos still belongs to the former script here. The caller sets it to 0: extern after saving
  // the place to resume, scr_Start through scr_Step(0).
  Scr.cur = raw;
  return true;
}

namespace {
// ---- reading a statement --------------------------------------------------------------------
// One substitution pass; true when something was replaced.
bool Substitute(SCRIPTFILE* s, std::string& stmt) {
  std::string out;
  bool replaced = false;
  const char m = s->meta;
  for (size_t i = 0; i < stmt.size();) {
    char c = stmt[i];
    if (c != m) {
      out += c;
      i++;
      continue;
    }
    // Even when the meta character is the last one, this points to the terminating zero, so
    // NameLength gives 0 and nothing is read past the end.
    const char* name = stmt.c_str() + i + 1;
    size_t n = NameLength(name);
    if (n > 0 && name[n] == m) {
      std::string key(name, n);
      VARENTRY* v = FindVar(s, key, FIND_SUBST);
      // A variable comes before a character code: %65% gives "A" only if no variable is named 65.
      // Codes outside 1 to 255 are treated like unknown names, which come out as written, meta
      // characters included.
      long code = strtol(key.c_str(), nullptr, 10);
      bool digits = key.find_first_not_of("0123456789") == std::string::npos;
      if (v) out += VarText(s, *v);
      else if (digits && code >= 1 && code <= 255) out += (char)code;
      else out += std::string(1, kPlaceholder) + key + std::string(1, kPlaceholder);
      replaced = true;
      // Skips the name and both meta characters: for "%ab%" n is 2 and i moves on by 4.
      i += n + 2;
    } else { // no reference: one literal meta character ("%%" gives one)
      out += kPlaceholder;
      i++;
      if (i < stmt.size() && stmt[i] == m) i++;
    }
    // One long value can overshoot the limit before this test, so the text is cut to 259
    // characters below; whatever of the statement was not yet scanned is dropped.
    if (out.size() >= (size_t)kWorkMax - 1) break;
  }
  if (out.size() > (size_t)kWorkMax - 1) out.resize(kWorkMax - 1);
  stmt = out;
  return replaced;
}

bool Skippable(const std::string& t) {
  return t.empty() || t[0] == '#' || t[0] == ':' || t.compare(0, 2, "//") == 0;
}

void TrimLeft(std::string& t) {
  size_t b = t.find_first_not_of(" \t");
  t.erase(0, b == std::string::npos ? t.size() : b);
}

// The next statement to carry out, substituted; false at the end of the text.
bool ReadStatement(std::string& stmt) {
  SCRIPTFILE* s = Scr.cur;
  for (;;) {
    const std::string& t = s->text;
    if (Scr.pos >= t.size()) return false;
    std::string raw;
    bool single = false, dbl = false;
    size_t p = Scr.pos;
    while (p < t.size() && (int)raw.size() < kStmtMax) {
      char c = t[p];
      // A semicolon inside quotes is text, but a line end stops the statement even when a quote is
      // still open. So send "a;b"; exit gives two statements.
      if (c == '\n' || c == 0 || (c == ';' && !single && !dbl)) break;
      // Each kind of quote is plain text inside the other. The single one can be changed by the
      // quote statement, the double one is fixed.
      if (c == s->ctx.quote && !dbl) single = !single;
      else if (c == '"' && !single) dbl = !dbl;
      raw += c == '\t' ? ' ' : c;
      p++;
    }
    Scr.pos = p + 1; // past the stop (at the length limit the next character is lost)
    TrimLeft(raw);
    if (Skippable(raw)) continue;
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    Scr.source = raw.substr(0, 511);
    // Values may hold references themselves: with a = "%b%" and b = "x", "%a%" becomes "%b%", then
    // "x", and the third pass finds nothing and stops. With maxscan 0 the statement stays as read.
    for (int i = 0; i < s->passes; i++)
      if (!Substitute(s, raw)) break;
    for (char& c : raw) if (c == kPlaceholder) c = s->meta;
    TrimLeft(raw);
    // Tested again because substitution can produce an empty text, a comment or a label. A "//"
    // that appears only now is not skipped.
    if (raw.empty() || raw[0] == '#' || raw[0] == ':') continue;
    Scr.parsed = raw;
    stmt = raw;
    return true;
  }
}

// Finds ":label" at the start of a line; the position of the line after it, or npos.
size_t FindLabel(const SCRIPTFILE* s, const std::string& label) {
  const std::string& t = s->text;
  // The search starts at the top of the text, so the first of two equal labels wins and jumps
  // backwards work.
  size_t line = 0;
  while (line < t.size()) {
    size_t end = t.find('\n', line);
    if (end == std::string::npos) end = t.size();
    size_t p = line;
    while (p < end && (t[p] == ' ' || t[p] == '\t')) p++;
    if (p < end && t[p] == ':') { // only a colon in label position makes a label
      p++;
      while (p < end && (t[p] == ' ' || t[p] == '\t')) p++;
      size_t n = NameLength(t.c_str() + p);
      // The lengths must agree, so "ab" does not find ":abc". Anything behind the name on the
      // label's line is passed over, since reading goes on at the next line.
      if (n && n == label.size() && t.compare(p, n, label) == 0) return end + 1;
    }
    line = end + 1;
  }
  return std::string::npos;
}

// ---- the statements -------------------------------------------------------------------------
std::string Arg(const CMDCONTEXT& c, int i) { return i < c.argc && c.argv[i] ? std::string(c.argv[i]) : ""; }

// Integer arithmetic that never traps: the smallest integer divided by -1 wraps to itself.
long Arith(int id, long a, long b) {
  // 64 bits hold the sum, difference or product of any two 32-bit numbers, so nothing overflows
  // before the result is cut down.
  int64_t x = a, y = b, r = 0;
  switch (id) {
  case S_ADD: r = x + y; break;
  case S_SUB: r = x - y; break;
  case S_MUL: r = x * y; break;
  // Division by zero gives 0 instead of a trap, and so does the remainder below; a remainder by -1
  // is 0 for every number.
  case S_DIV: r = y == 0 ? 0 : (y == -1 ? -x : x / y); break;
  case S_MOD: r = y == 0 || y == -1 ? 0 : x % y; break;
  }
  // Keeps the low 32 bits as a signed number: 2147483647 + 1 gives -2147483648.
  return (long)(int32_t)(uint32_t)(uint64_t)r;
}

void CounterStep(std::string& t, bool up) {
  // Steps the rightmost character through 0-9 and then A-Z, moving left only while there is a
  // carry. "9" to "A" carries, so "19" becomes "2A" and a step down gives "19" again; "AZ" becomes
  // "A0". The text never grows: a carry out of the first character is lost.
  for (size_t i = t.size(); i-- > 0;) {
    char& c = t[i];
    if (up) {
      c = (char)(c + 1);
      if (c > 'Z') { c = '0'; return; }     // "Z" to "0" does not carry
      if (c == ':') c = 'A';
      if (c != 'A') return;
    } else {
      c = (char)(c - 1);
      if (c < '0') { c = 'Z'; return; }     // "0" to "Z" does not borrow
      if (c == 'A' - 1) c = '9';
      if (c != '9') return;
    }
  }
}

std::string Seta(const CMDCONTEXT& c) {
  std::string src = Arg(c, 1), r = src;
  if (c.argc >= 3) {
    std::string sel = Arg(c, 2);
    long k = c.value[2];
    // Picks the text behind a key up to the next bar: from "a=1|b=2|" the selector "|b=" finds the
    // key at 4, starts at 6, stops at 7 and gives "2". A key that is not found gives an empty
    // text.
    if (!sel.empty() && sel[0] == '|') {
      size_t at = src.find(sel.substr(1));
      if (at == std::string::npos) r.clear();
      else {
        size_t from = at + sel.size() - 1, to = src.find('|', from);
        r = src.substr(from, to == std::string::npos ? std::string::npos : to - from);
      }
    } else if (!sel.empty() && sel[0] == '+' && k > 0) {
      r = (size_t)k > src.size() ? "" : src.substr((size_t)k - 1);
    } else if (!sel.empty() && sel[0] == '-' && k < 0) {
      r = (size_t)-k >= src.size() ? src : src.substr(src.size() - (size_t)-k);
    }
  }
  // The fourth argument limits the length; a negative one is ignored.
  if (c.argc >= 4 && c.value[3] >= 0 && r.size() > (size_t)c.value[3]) r.resize((size_t)c.value[3]);
  return r.substr(0, kVarTextMax);
}

void StartWaitTimer(long seconds) {
  if (seconds < 0) return; // no time-out: the text or a cancel ends the wait
  // A time-out of 0 becomes 200 ms, because scr_SetTimer(0) would only stop the timer and the wait
  // would have no time-out at all.
  scr_SetTimer(seconds > 0 ? seconds * 1000 : 200);
}

// Carries out one statement (already substituted); a conditional's rest is carried out the same way.
void Execute(const std::string& stmt) {
  SCRIPTFILE* s = Scr.cur;
  if (Scr.trace > 0) cmd_WriteTerminal(("\r\n\x1b[7m" + stmt + "\x1b[0m\r\n").c_str());
  const SCRIPTCMD* row = cmd_Find(stmt.c_str());
  // A statement whose command word is not found ends the script just as exit does.
  if (!row || row->id == S_EXIT) return EndCurrent();
  // The command word as written, a "TEV" before the name included (a conditional's rest
  // starts behind the word it really matched).
  std::string rest = stmt.substr(NameLength(stmt.c_str()));
  CMDCONTEXT& c = s->ctx;
  int argc = cmd_ParseArgs(&c, row, rest.c_str());
  if (argc < row->min || argc > row->max) {
    ScriptError(os_GetText(9370));
    return EndCurrent();
  }
  c.argc = argc;
  // Copied, because a conditional's rest runs through Execute again and parses its own arguments
  // into the same context.
  std::string a0 = Arg(c, 0);
  // Conditionals can be nested in one statement, and all of it counts once against the budget. The
  // inner Execute may free this script, so nothing may touch s or c after cond.
  auto cond = [&](bool holds) {
    if (!holds) return;
    std::string r = rest;
    TrimLeft(r);
    if (!r.empty()) Execute(r);
  };
  switch (row->id) {
  case S_ADD: case S_SUB: case S_MUL: case S_DIV: case S_MOD: {
    VARENTRY* v = FindVar(s, a0, FIND_CHECKED);
    if (!v) break;
    // Only add works on a text variable, where it appends: "ab" and "cd" give "abcd". The other
    // four leave a text unchanged.
    if (v->type == 'n') v->number = Arith(row->id, v->number, c.value[1]);
    else if (v->type == 'a' && row->id == S_ADD) v->text = (v->text + Arg(c, 1)).substr(0, kVarTextMax);
    break;
  }
  case S_INC: case S_DEC: {
    VARENTRY* v = FindVar(s, a0, FIND_CHECKED);
    if (!v) break;
    if (v->type == 'n') v->number = Arith(S_ADD, v->number, row->id == S_INC ? 1 : -1);
    else if (v->type == 'a') CounterStep(v->text, row->id == S_INC);
    break;
  }
  case S_SETA: case S_SETN: {
    VARENTRY* v = SetVar(s, a0, row->id == S_SETA ? 'a' : 'n');
    // SetVar refuses only the names of system variables; trying to set one ends the script.
    if (!v) {
      ScriptError(os_GetText(9325));
      return EndCurrent();
    }
    if (row->id == S_SETA) v->text = Seta(c);
    else v->number = c.value[1];
    break;
  }
  case S_KILL:
    for (size_t i = s->vars.size(); i-- > 0;)
      if (s->vars[i].type != 's' && s->vars[i].name == a0) {
        s->vars.erase(s->vars.begin() + (long)i);
        break;
      }
    break;
  case S_LOWER: case S_UPPER: case S_LTRIM: case S_RTRIM: {
    VARENTRY* v = FindVar(s, a0, FIND_CHECKED);
    if (!v || v->type != 'a') break;
    std::string& t = v->text;
    if (row->id == S_LOWER) for (char& ch : t) ch = (char)tolower((unsigned char)ch);
    else if (row->id == S_UPPER) for (char& ch : t) ch = (char)toupper((unsigned char)ch);
    else if (row->id == S_LTRIM) TrimLeft(t);
    else while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    break;
  }
  case S_COMPA: {
    std::string x = a0, y = Arg(c, 2);
    // When not exact, only the length of the shorter text is compared: "abc" equals "abcdef", and
    // an empty text equals everything.
    int r = s->exact ? strcmp(x.c_str(), y.c_str()) : strncmp(x.c_str(), y.c_str(), std::min(x.size(), y.size()));
    s->compare = r < 0 ? -1 : r > 0;
    // Asks whether the first text holds the second, with case and regardless of exact; an empty
    // second text is always held.
    s->contained = x.find(y) != std::string::npos;
    break;
  }
  case S_COMPN: s->compare = c.value[0] < c.value[2] ? -1 : c.value[0] > c.value[2]; break;
  case S_EXACT:
    if (a0[0] == '1' || strcasecmp(a0.c_str(), "on") == 0) s->exact = true;
    else if (a0[0] == '0' || strcasecmp(a0.c_str(), "off") == 0) s->exact = false;
    else ScriptError("Not 0/off or 1/on");
    break;
  case S_IFBRK: cond(s->breakFlag); break;
  case S_IFNBRK: cond(!s->breakFlag); break;
  case S_IFEQU: cond(s->compare == 0); break;
  case S_IFNEQU: cond(s->compare != 0); break;
  case S_IFLOW: cond(s->compare < 0); break;
  case S_IFNLOW: cond(s->compare >= 0); break;
  case S_IFHIGH: cond(s->compare > 0); break;
  case S_IFNHIGH: cond(s->compare <= 0); break;
  case S_IFIN: cond(s->contained); break;
  case S_IFNIN: cond(!s->contained); break;
  case S_GOTO: case S_CALL: {
    size_t at = FindLabel(s, a0);
    // An unknown label leaves Scr.pos alone, so the script goes on with the next statement.
    if (at == std::string::npos) {
      ScriptError(os_GetText(9320));
      break;
    }
    if (row->id == S_CALL) {
      if (s->callDepth >= kCallDepth) {
        ScriptError(os_GetText(9350));
        break;
      }
      // ReadStatement has already moved Scr.pos past this statement, so return goes on right
      // behind the call.
      s->callStack[s->callDepth++] = Scr.pos;
    }
    Scr.pos = at;
    break;
  }
  case S_RETURN:
    if (s->callDepth == 0) ScriptError(os_GetText(9355));
    else Scr.pos = s->callStack[--s->callDepth];
    break;
  case S_EXTERN: {
    // Saved before scr_Load makes the child current; s still means the parent afterwards and takes
    // the position for EndCurrent. If loading fails, the parent goes on with its next statement.
    size_t resume = Scr.pos;
    std::string line = c.argc > 1 ? Arg(c, 1) : "NULL";
    if (!scr_Load(true, a0.c_str())) {
      ScriptError(os_GetText(9380));
      break;
    }
    s->resume = resume;
    Scr.pos = 0;
    wait_SetLine(line.c_str());
    break;
  }
  case S_DEBUG: Scr.trace = (int)c.value[0]; break;
  case S_MAXSCAN: s->passes = (int)c.value[0]; break;
  // Works from the next statement on, since this one has already been substituted.
  case S_META: if (!a0.empty()) s->meta = a0[0]; break;
  case S_QUOTE: if (!a0.empty()) s->ctx.quote = a0[0]; break;
  case S_OPENFILE: {
    // A script has one open file at most, so a new openfile first closes the old one, even if the
    // new one then fails to open.
    CloseFile(s);
    std::string mode = Arg(c, 1);
    // Only these six modes reach fopen; any other text, "rb" for example, gives CMD_ERROR as the
    // last line.
    const char* m = mode == "r" || mode == "w" || mode == "a" || mode == "r+" || mode == "w+" || mode == "a+" ? mode.c_str() : nullptr;
    s->file = m ? fopen(a0.c_str(), m) : nullptr;
    wait_SetLine(s->file ? CMD_OK : CMD_ERROR);
    break;
  }
  case S_GETFILE: {
    if (!s->file) { ScriptError(os_GetText(9385)); break; }
    char line[512];
    // Takes at most 511 characters, so a longer line arrives in pieces over several getfile
    // statements.
    if (!fgets(line, sizeof line, s->file)) { wait_SetLine("##EOF##"); break; }
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[n - 1] = 0;
    wait_SetLine(line);
    break;
  }
  case S_PUTFILE:
    if (!s->file) ScriptError(os_GetText(9385));
    else fprintf(s->file, "%s\n", a0.c_str());
    break;
  case S_CLOSEFILE:
    if (!s->file) ScriptError(os_GetText(9385));
    else CloseFile(s);
    break;
  case S_GETENV: {
    const char* v = getenv(a0.c_str());
    wait_SetLine(v ? v : CMD_ERROR);
    break;
  }
  case S_DELAY:
    // The argument is in seconds; without one, or below 1, the delay is half a second.
    scr_SetTimer(c.argc > 0 && c.value[0] >= 1 ? c.value[0] * 1000 : 500);
    Scr.waiting = true;
    Scr.waitStmt = S_DELAY;
    Scr.budget = 0;
    break;
  case S_WAIT: case S_WAITLINE: {
    // Cleared first, so that a later ifbrk tells about this wait and not an earlier one.
    s->breakFlag = false;
    if (wait_Begin(row->id, argc, c.argv, 0, c.rawWait) != 0) {
      ScriptError("wait texts too long");
      break;
    }
    Scr.waitStmt = row->id;
    // Ends the step after this statement even when the text was already there and nothing is
    // waited for; the next step event then goes on.
    Scr.budget = 0;
    if (wait_TakeKept()) { // the text came during a connecting command
      wait_End();
      break;
    }
    Scr.waiting = true;
    StartWaitTimer(c.timeout);
    break;
  }
  case S_TERMINATE:
    // Frees s and its context, so only the post may follow.
    EndChain();
    term_PostEvent(EV_ENDPROGRAM, 0, nullptr);
    break;
  case S_CONTROL: case S_WAITCANCEL: case S_KEYBOARD: case S_STRING: case S_SYNCTIME: case S_WAITMUX:
    break; // the REXX host's: counted, nothing else
  default:
    cmd_Dispatch(row->id, argc, &c, nullptr, 0);
    break;
  }
}

// Posts an event instead of stepping at once, so the script does not go on inside the code that
// reports the match.
void ScriptMatched(int) { term_PostEvent(EV_WAITMATCHED, 0, nullptr); }
} // namespace

bool scr_Start(const char* file) {
  // If loading fails, a chain that is already running stays as it was.
  if (!scr_Load(false, file)) return false;
  wait_Owners.scriptMatch = ScriptMatched;
  Script.length = 0;
  term_UpdateMenus(0);
  os_LogStdErr("TEV-SCRIPT: '%s'\n", file);
  scr_Step(0);
  return true;
}

void scr_Step(long event) {
  if (!Scr.cur && event != -1) {
    cmd_WriteTerminal("Internal Error: SCRIPTSTEP (2)\r\n");
    return;
  }
  // A command may let events in while it runs; a step event arriving then must not start a second
  // statement inside the first.
  if (event == EV_SCRIPTSTEP && Scr.busy) return;
  switch (event) {
  case 0:
    Scr.pos = 0;
    Scr.trace = 0;
    Scr.waiting = false;
    reply_Set(nullptr, nullptr);
    rx_ScriptKind = 1;
    term_Flags.scriptRunning = true;
    break;
  case -1:
    if (Scr.cur) EndChain();
    return;
  case EV_WAITMATCHED:
    if (!Scr.waiting || Scr.waitStmt == S_DELAY) return; // a late match of an ended wait
    wait_End();
    scr_SetTimer(0);
    Scr.waiting = false;
    break;
  case EV_SCRIPTTIMER:
    if (!Scr.waiting) return;
    wait_End();
    // Only a wait that ran out sets the break flag; the end of a delay is its normal course.
    if (Scr.waitStmt != S_DELAY) Scr.cur->breakFlag = true;
    Scr.waiting = false;
    break;
  case EV_SCRIPTSTEP:
    if (Scr.waiting) return;
    break;
  default:
    return;
  }
  Scr.busy = true;
  // The budget is tested after each statement and then lowered, so a step event carries out up to
  // 34 statements and the other events up to 101. The limit lets the window handle its messages
  // between steps of a long loop.
  Scr.budget = event == EV_SCRIPTSTEP ? 33 : 100;
  Scr.waitStmt = -1;
  while (Scr.cur && !Scr.waiting) {
    std::string stmt;
    if (!ReadStatement(stmt)) {
      EndChain();
      break;
    }
    Execute(stmt);
    // Execute may have ended the chain or started a wait, so both are checked before anything
    // else.
    if (!Scr.cur || Scr.waiting) break;
    if (Scr.budget <= 0) break;
    Scr.budget--;
  }
  Scr.busy = false;
}

int scr_SetTimer(long ms) {
  // The sign selects the work: negative asks whether a long delay is over, 0 stops the timer,
  // positive starts it. The end of a long delay is reported once, as the deadline is cleared with
  // it.
  if (ms < 0) {
    if (Scr.deadline && Scr.deadline <= time(nullptr)) {
      Scr.deadline = 0;
      return 1;
    }
    return 0;
  }
  // The old timer and deadline go first, so that at most one of them is pending.
  if (Main.hwndClient) os_StopTimer(Main.hwndClient, 4);
  Scr.deadline = 0;
  if (ms == 0) return 0;
  // Up to 60000 ms the window's timer is used. 90000 ms sets a deadline 90 seconds ahead, which
  // raises no event itself: it is noticed only when this function is called with a negative value.
  if (ms <= 60000) {
    if (Main.hwndClient) os_StartTimer(Main.hwndClient, 4, (ULONG)ms);
  } else {
    Scr.deadline = time(nullptr) + ms / 1000;
  }
  return 0;
}

bool scr_Running() { return Scr.cur != nullptr; }

std::string scr_ErrorContext() {
  // For a conditional both texts show the whole statement, not just the part carried out.
  if (!Scr.cur) return "";
  return "*** Source:  " + Scr.source + "\r\n*** Parsed:  " + Scr.parsed + "\r\n\n\a\a\a";
}

std::vector<std::string> scr_Statements(const std::string& text) {
  std::vector<std::string> out;
  // The reading below borrows Scr.cur and Scr.pos, which would lose the place of a running chain.
  if (Scr.cur) return out; // not while a chain runs
  auto s = MakeScript(text);
  Scr.cur = s.get();
  Scr.pos = 0;
  std::string stmt;
  while (out.size() < 100000 && ReadStatement(stmt)) out.push_back(stmt);
  // Must be cleared before s is freed on return. The list also holds the exit added by MakeScript:
  // two lines "a" and "b" give "a", "b" and "exit".
  Scr.cur = nullptr;
  return out;
}

std::string scr_VarForTest(const char* name) {
  if (!Scr.cur) return "";
  // FIND_SET looks up without reporting, so a missing name just gives an empty text.
  VARENTRY* v = FindVar(Scr.cur, name, FIND_SET);
  return v ? VarText(Scr.cur, *v) : "";
}
