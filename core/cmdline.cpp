// The command line: the argument list gArgs (arguments, then the lines of TEV.CFG), the
// switch queries TestArg/GetArgValue and the reading of every switch into Main.
#include "core/misc.h"
#include "core/tevmain.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

TEVMAIN Main;

static const char* ArgAt(int i) { return (i >= 0 && i < TEV_MAXARGS) ? Main.gArgs[i] : nullptr; }

static int ArgCount() {
  int n = 0;
  while (n < TEV_MAXARGS && Main.gArgs[n]) n++;
  return n;
}

void main_ResetArgs() {
  for (char*& a : Main.gArgs) {
    free(a);
    a = nullptr;
  }
}

// Appends a copy; the last slot always stays empty so the list is terminated.
static bool AddArg(const char* text) {
  int n = ArgCount();
  if (n >= TEV_MAXARGS - 1) return false;
  Main.gArgs[n] = strdup(text);
  return true;
}

int TestArg(const char* name) {
  int r = 0;
  for (int i = 0; ArgAt(i); i++) {
    const char* a = ArgAt(i);
    if (a[0] == '/' && strcasecmp(a + 1, name) == 0) {
      r = 1;
      break;
    }
  }
  os_LogStdErr("TestArg(\"%s\") returned %d\n", name, r);
  return r;
}

const char* GetArgValue(const char* name) {
  const char* v = nullptr;
  size_t n = strlen(name);
  for (int i = 0; ArgAt(i); i++) {
    const char* a = ArgAt(i);
    if (a[0] != '/' || strncasecmp(a + 1, name, n) != 0) continue;
    char sep = a[1 + n];
    if (sep != ':' && sep != '=') continue;
    if (a[2 + n]) v = a + 2 + n; // an empty value counts as none and ends the search
    break;
  }
  os_LogStdErr("GetArgValue(\"%s\") returned %s\n", name, v ? v : "<NULL>");
  return v;
}

int GetArgString(const char* name, char* buffer, size_t size) {
  const char* v = GetArgValue(name);
  if (!v) return 0;
  snprintf(buffer, size, "%s", v);
  return 1;
}

int GetArgInt(const char* name, LONG* value) {
  const char* v = GetArgValue(name);
  if (!v) return 0;
  *value = (LONG)strtol(v, nullptr, 10);
  return 1;
}

static bool StartsNoCase(const char* s, const char* prefix) {
  return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

void main_UpdateDateTime() { msc_UpdateDateTime(1); }

// Reads TEV.CFG from the home directory: each non-empty line is one more argument. A line
// longer than the limit is cut there; its rest is dropped, not taken as a further argument.
// A file that is there but cannot be read is reported once the switches (/U) are known.
static int tevCfgError = 0;
static void ReadTevCfg() {
  FILENAME cfg(Main.homeDir, "TEV.CFG");
  FILE* f = os_FopenRegular(cfg);
  if (!f) {
    if (errno != ENOENT) tevCfgError = errno;
    return;
  }
  char line[TEV_CFG_LINEMAX + 2];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    bool complete = n > 0 && line[n - 1] == '\n';
    if (!complete && n == sizeof line - 1) { // over-long: skip to the line's end
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {}
      os_LogStdErr("TEV.CFG: line longer than %d characters cut\n", TEV_CFG_LINEMAX);
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n > TEV_CFG_LINEMAX) line[n = TEV_CFG_LINEMAX] = 0;
    if (!n) continue;
    if (!AddArg(line)) {
      os_AssertMsg(false, "argc<ARRAYMAX(gArgs)-1", __FILE__, __LINE__, 0);
      break;
    }
  }
  fclose(f);
}

// Telnet addresses as arguments: TELNET://host[:port][/] or /TELNET: host [port].
static void ReadTelnetAddresses() {
  for (int i = 0; ArgAt(i); i++) {
    char* a = Main.gArgs[i];
    if (StartsNoCase(a, "TELNET://") || StartsNoCase(a, "TN3270://")) {
      std::string rest(a + 9);
      if (!rest.empty() && rest.back() == '/') rest.pop_back();
      std::string rewritten = "/TELNET:" + rest;
      free(Main.gArgs[i]);
      Main.gArgs[i] = strdup(rewritten.c_str());
      a = Main.gArgs[i];
    }
    if (!(StartsNoCase(a, "/TELNET:") || strncmp(a, "/TN3270:", 8) == 0)) continue;
    const char* host = a + 8;
    if (!*host) {
      if (!ArgAt(i + 1)) continue; // nothing to connect to
      host = ArgAt(++i);
    }
    if (host[0] == '/' && host[1] == '/') host += 2;
    std::string action = std::string("^CONNECT=TELNET:") + host;
    const char* next = ArgAt(i + 1);
    if (next && isdigit((unsigned char)next[0])) {
      action += ":";
      action += next;
      i++;
    }
    snprintf(Main.startAction, sizeof Main.startAction - 1, "%s", action.c_str());
  }
}

int main_ReadCommandLine(int argc, char** argv) {
  int rc = 0;
  // 1. Arguments into gArgs; the log and its level are switched while copying.
  os_AssertMsg(argc < (int)ARRAYMAX(Main.gArgs) - 1, "argc<ARRAYMAX(gArgs)-1", __FILE__, __LINE__, 0);
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!a || !*a) continue;
    if (!AddArg(a)) {
      rc = -1;
      break;
    }
    if (strcasecmp(a, "/LOGIT") == 0) os_LogStdErr(nullptr);
    else if (strcasecmp(a, "/LOGITHARD") == 0) {
      os_LogStdErr(nullptr);
      os_LogStdErr(nullptr);
    } else if (StartsNoCase(a, "/D:")) Main.logLevel |= (ULONG)strtoul(a + 3, nullptr, 10);
    else if (StartsNoCase(a, "/LOG:")) Main.logLevel |= (ULONG)strtoul(a + 5, nullptr, 10);
  }
  // 2. Level and the opening lines.
  os_LogStdErr("Debug Level= %d\n", (int)Main.logLevel);
  os_LogSetLevel(Main.logLevel);
  main_UpdateDateTime();
  os_LogStdErr("%s %s compiled %s ", TEV_PRODUCT, TEV_VERSION, __DATE__);
  os_LogStdErr("running %s %s\n", Main.dateText.c_str(), Main.timeText.c_str());
  os_LogStdErr("OSYS=%d, VERSION=%d\n\n", 2, 415);
  os_LogStdErr("TEV-INSTANCE-COUNT %d\n", Main.instance);
  // 3. TEV.CFG.
  if (rc == 0) ReadTevCfg();
  // 4. Switches.
  Main.quiet = TestArg("Q");
  Main.cFlag = TestArg("C");
  Main.noEatModemEcho = TestArg("NOEATMODEMECHO");
  if (TestArg("ADMIN")) Main.restrictBits = RESTRICT_ADMIN;
  Main.feel = TestArg("FEELX");
  Main.unattended = TestArg("U");
  if (tevCfgError) {
    os_SetUnattended(Main.unattended != 0);
    os_ShowFileError(FILENAME(Main.homeDir, "TEV.CFG"), tevCfgError);
    tevCfgError = 0;
  }
  Main.boldFonts = TestArg("FBOLD");
  Main.noPrintNotify = TestArg("NOPRINTNOTIFY");
  GetArgString("O", Main.optionsFile, sizeof Main.optionsFile);
  GetArgString("TITLE", Main.title, sizeof Main.title);
  LONG r;
  if (GetArgInt("RESTRICT", &r)) Main.restrictBits = (ULONG)r;
  char wd[4096];
  if (GetArgString("WD", wd, sizeof wd) || GetArgString("WORKDIR", wd, sizeof wd)) Main.workDir = wd;
  // 5. Start action: the last one present wins.
  const char* v;
  auto setAction = [](const std::string& text) {
    snprintf(Main.startAction, sizeof Main.startAction - 1, "%s", text.c_str());
  };
  if ((v = GetArgValue("AUTOSTRING"))) setAction(v);
  if ((v = GetArgValue("CONNECT"))) setAction(std::string("^CONNECT=") + v);
  if ((v = GetArgValue("CALL")) || (v = GetArgValue("P"))) setAction(std::string("^CALL=") + v);
  if ((v = GetArgValue("RLOGIN"))) setAction(std::string("^CONNECT=RLOGIN:") + v);
  if ((v = GetArgValue("SSH"))) setAction(std::string("^CONNECT=SSH:") + v);
  GetArgString("PROGCFG", Main.progCfg, sizeof Main.progCfg);
  if ((v = GetArgValue("POS"))) {
    LONG p[4] = {-1, -1, -1, -1};
    sscanf(v, "%d , %d , %d , %d", &p[0], &p[1], &p[2], &p[3]);
    for (int i = 0; i < 4; i++) Main.pos[i] = p[i];
  }
  LONG nl;
  if (GetArgInt("NUMLOCK", &nl)) Main.numLock = nl != 0;
  // 6. Font filters.
  for (int i = 0; ArgAt(i); i++) {
    const char* a = ArgAt(i);
    char* list = nullptr;
    if (StartsNoCase(a, "/FI:")) list = Main.fontInclude;
    else if (StartsNoCase(a, "/FX:")) list = Main.fontExclude;
    if (!list || !a[4]) continue;
    size_t len = strlen(list);
    snprintf(list + len, sizeof Main.fontInclude - len, "%s%s", len ? "|" : "", a + 4);
  }
  // 7. Telnet addresses win over the other start actions.
  ReadTelnetAddresses();
  return rc;
}
