// Starting outside programs. A program is always started as an argument vector, never through
// a shell of ours: only the command shell itself interprets a command, and only when the user
// or an action asked for the shell. Waiting happens on a thread; the main thread either goes on
// at once (a done function runs when the program ends) or, for a caller that needs the exit
// code, keeps handling its messages until the program has ended.
#include "shell/otwin.h"

#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "tev/progopts.h"
#include "platform/os_process.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {
struct OTSTATE {
  std::atomic<int> running{0};
};
OTSTATE Ot;

void Running(int delta) {
  Ot.running += delta;
  term_Flags.programsRunning = Ot.running.load() > 0;
}

void CannotStart(const char* program) {
  STRING t;
  t.Printf(os_GetText(10339), program);
  os_MessageBox(Main.hwndMainWin, t, OS_MB_ERROR);
}

// The argument vector and working directory of a program text, or false when it is empty
// or badly quoted.
bool Prepare(const char* program, const char* arguments, std::vector<std::string>& argv, std::string& dir,
             std::string& shown) {
  std::string p = program ? program : "";
  bool inDir = !p.empty() && p[0] == '!';
  if (inDir) p.erase(0, 1);
  shown = p;
  argv.clear();
  if (!em_SplitCommandLine(p.c_str(), argv) || argv.empty()) return false;
  if (arguments) argv.push_back(arguments);
  dir.clear();
  if (inDir) {
    size_t cut = argv[0].find_last_of('/');
    if (cut != std::string::npos) {
      std::string d = cut == 0 ? std::string(1, '/') : argv[0].substr(0, cut);
      if (OSYS::DirExists(d.c_str())) dir = d; // a missing directory is ignored
    }
  }
  return true;
}

// A program with the forms it may be started in, tried in turn. For a program in a terminal the
// forms are the terminal programs: one that ends at once with an error refused its arguments
// (not every terminal takes a title), and the next is tried.
struct LAUNCH {
  std::vector<std::vector<std::string>> forms;
  bool terminal = false;
  size_t next = 0;
  ULONG started = 0;
  bool refused = false; // every terminal refused: nothing ran
};

const ULONG kRefusalMs = 2000;

LAUNCH Plain(const std::vector<std::string>& argv) {
  LAUNCH l;
  l.forms.push_back(argv);
  return l;
}

// command in a terminal: $TERMINAL and the system's choice with only "-e", xterm with a title.
LAUNCH InTerminal(const std::vector<std::string>& command, const char* title) {
  LAUNCH l;
  l.terminal = true;
  std::string full;
  std::vector<std::vector<std::string>> heads;
  const char* t = getenv("TERMINAL");
  if (t && *t && os_FindProgram(t, &full)) heads.push_back({full, "-e"});
  if (os_FindProgram("x-terminal-emulator", &full)) heads.push_back({full, "-e"});
  if (os_FindProgram("xterm", &full)) heads.push_back({full, "-T", title ? title : "TEV", "-e"});
  for (auto& h : heads) {
    h.insert(h.end(), command.begin(), command.end());
    l.forms.push_back(h);
  }
  return l;
}

HCHILD LaunchNext(LAUNCH& l, const std::string& dir) {
  while (l.next < l.forms.size()) {
    const auto& argv = l.forms[l.next++];
    if (argv.empty()) continue;
    int err = 0;
    HCHILD c = os_ChildStart(argv, dir.empty() ? nullptr : dir.c_str(), &err);
    if (c) {
      l.started = os_RelTime();
      return c;
    }
    os_LogStdErr("ot: cannot start %s: %s\n", argv[0].c_str(), OSYS::ErrorText(err).c_str());
  }
  return nullptr;
}

// After the program ended with code: the next form when a terminal refused its arguments.
HCHILD LaunchAgain(LAUNCH& l, int code, const std::string& dir) {
  if (!l.terminal || code == 0 || os_RelTime() - l.started > kRefusalMs) return nullptr;
  os_LogStdErr("ot: %s ended at once with exit code %d\n", l.forms[l.next - 1][0].c_str(), code);
  HCHILD c = LaunchNext(l, dir);
  if (!c) l.refused = true;
  return c;
}

HCHILD Start(LAUNCH& l, const std::string& dir, const char* title, ULONG flags, const std::string& shown) {
  os_LogStdErr("ot_StartProgram %s title= %s state= %u\n", shown.c_str(), title ? title : "",
               (unsigned)((flags >> 8) & 0xFF));
  HCHILD c = LaunchNext(l, dir);
  if (!c) CannotStart(shown.c_str());
  return c;
}

// Waits with the window alive: the thread of the platform waits for the program; here the
// messages keep being handled in short slices.
int WaitFor(HCHILD c) {
  int code = 0;
  if (!os_IsMainThread()) {
    os_ChildWait(c, -1, &code);
  } else {
    while (!os_ChildWait(c, 20, &code)) os_CoreLoop();
  }
  os_ChildFree(c);
  return code;
}

// Names the terminals when every one refused to run the program.
void ReportRefusal(const LAUNCH& l) {
  if (!l.refused) return;
  std::string names;
  for (const auto& f : l.forms) names += (names.empty() ? "" : ", ") + f[0];
  CannotStart(names.c_str());
}

// Waits for a launched program, starting the next form while terminals refuse theirs.
int WaitLaunch(LAUNCH& l, HCHILD c, const std::string& dir) {
  int code = WaitFor(c);
  while ((c = LaunchAgain(l, code, dir)) != nullptr) code = WaitFor(c);
  return code;
}

// A started program: without a wait flag it runs on alone (1), else its result once it ended;
// not started: 0.
int Finish(HCHILD c, ULONG flags) {
  if (!c) return 0;
  if (!(flags & 0xFF)) {
    os_ChildFree(c);
    return 1;
  }
  Running(1);
  int code = WaitFor(c);
  Running(-1);
  return ot_Result(code);
}

struct ASYNCJOB {
  HCHILD child;
  OT_DONEFN done;
  void* arg;
  int result;
  STRING name;
  LAUNCH launch;
};

void AsyncDone(void* a) {
  ASYNCJOB* j = (ASYNCJOB*)a;
  Running(-1);
  ReportRefusal(j->launch);
  if (j->done) j->done(j->result, j->arg);
  delete j;
}

void Watch(void* a) {
  ASYNCJOB* j = (ASYNCJOB*)a;
  int code = WaitLaunch(j->launch, j->child, "");
  j->result = ot_Result(code);
  os_LogStdErr("ot: %s ended, exit code %d\n", j->name.c_str(), code);
  // the done function and the flag belong to the main thread
  if (Main.hwndClient) term_CallOnMain(AsyncDone, j);
  else os_RunOnMainThread(AsyncDone, j);
}

int StartAsync(LAUNCH l, const std::string& dir, const char* title, const std::string& shown, OT_DONEFN done,
               void* arg) {
  HCHILD c = Start(l, dir, title, 0, shown);
  if (!c) return 0;
  Running(1);
  ASYNCJOB* j = new ASYNCJOB{c, done, arg, 0, STRING(shown), std::move(l)};
  if (!os_CreateThread(Watch, j, "ot-wait")) {
    j->result = ot_Result(WaitLaunch(j->launch, c, ""));
    AsyncDone(j);
  }
  return 1;
}

bool IsDefault(const char* v) { return strcasecmp(v, "<DEFAULT>") == 0; }

void ReportExit(int result, const char* what) {
  int code = (result >> 16) & 0x7FFF;
  if (code) {
    STRING t;
    t.Printf("%s: exit code %d", what, code);
    term_Notice(t, 0);
  }
}

// ---- the shell -----------------------------------------------------------------------------
// "/C command" and "-c command" run the command; anything else are the shell's arguments.
bool ShellArgv(const char* text, std::vector<std::string>& argv, bool* interactive) {
  std::string shell = msc_QueryShell().c_str();
  std::string t = text ? text : "";
  size_t b = t.find_first_not_of(' ');
  t = b == std::string::npos ? "" : t.substr(b);
  argv.clear();
  *interactive = t.empty();
  if (!em_SplitCommandLine(shell.c_str(), argv) || argv.empty()) return false;
  if (t.empty()) return true; // the interactive shell, run in a terminal
  if (t.size() >= 2 && (t[0] == '/' || t[0] == '-') && (t[1] == 'C' || t[1] == 'c') && (t.size() == 2 || t[2] == ' ')) {
    std::string cmd = t.size() > 3 ? t.substr(3) : "";
    // one pair of quotes around the command is the old way of passing it
    if (cmd.size() >= 2 && cmd.front() == '"' && cmd.back() == '"') cmd = cmd.substr(1, cmd.size() - 2);
    argv.push_back("-c");
    argv.push_back(cmd);
    return true;
  }
  std::vector<std::string> more;
  if (!em_SplitCommandLine(t.c_str(), more)) return false;
  argv.insert(argv.end(), more.begin(), more.end());
  return true;
}

// The shell's launch: a command runs as it is, the interactive shell in a terminal.
bool ShellLaunch(const char* text, LAUNCH& l) {
  std::vector<std::string> argv;
  bool interactive = false;
  if (!ShellArgv(text, argv, &interactive)) {
    CannotStart(msc_QueryShell().c_str());
    return false;
  }
  if (!interactive) {
    l = Plain(argv);
    return true;
  }
  l = InTerminal(argv, os_GetText(9290));
  if (l.forms.empty()) {
    CannotStart("x-terminal-emulator");
    return false;
  }
  return true;
}

void ShellBegin() {
  io_BeginTransfer(2); // only transfer-safe events while the shell runs
  io_SuspendReader(1);
}

void ShellEnd() {
  io_SuspendReader(0);
  io_EndTransfer(0);
}

void ShellDone(int result, void*) {
  ShellEnd();
  ReportExit(result, msc_QueryShell().c_str());
}

// ---- the editor ----------------------------------------------------------------------------
struct EDITORWAIT {
  bool done = false;
  int result = 0;
};

void EditorWindowDone(int result, void* a) {
  EDITORWAIT* w = (EDITORWAIT*)a;
  w->result = result == 0 ? ot_Result(0) : ot_Result(1);
  w->done = true;
}

void EditorAsyncDone(int result, void*) { ReportExit(result, os_GetText(9285)); }

struct BUILTINJOB {
  OT_DONEFN done;
  void* arg;
};

void BuiltinClosed(int result, void* a) {
  BUILTINJOB* j = (BUILTINJOB*)a;
  Running(-1);
  if (j->done) j->done(ot_Result(result ? 1 : 0), j->arg);
  delete j;
}

// The editor's argument vector; empty for the built-in window. *terminal: it runs in one.
bool EditorArgv(const char* file, const char* title, std::vector<std::string>& argv, std::string& shown,
                bool* terminal) {
  (void)title;
  *terminal = false;
  argv.clear();
  std::string ed = msc_QueryEditor().c_str();
  shown = ed;
  if (ed.empty()) return true;
  if (!em_SplitCommandLine(ed.c_str(), argv) || argv.empty()) return false;
  if (file && *file) argv.push_back(file);
  if (IsDefault(ProgOpts.EditorExe)) {
    // $VISUAL and $EDITOR are terminal programs
    if (ot_QueryTerminal().IsEmpty()) {
      argv.clear(); // no terminal: the built-in window
      shown.clear();
      return true;
    }
    *terminal = true;
  }
  return true;
}
} // namespace

int ot_RunningCount() { return Ot.running.load(); }

int ot_StartProgram(const char* program, const char* arguments, const char* title, ULONG flags) {
  std::vector<std::string> argv;
  std::string dir, shown;
  if (!Prepare(program, arguments, argv, dir, shown)) {
    CannotStart(shown.c_str());
    return 0;
  }
  LAUNCH l = Plain(argv);
  HCHILD c = Start(l, dir, title, flags, shown);
  return Finish(c, flags);
}

int ot_StartProgramAsync(const char* program, const char* arguments, const char* title, OT_DONEFN done, void* arg) {
  std::vector<std::string> argv;
  std::string dir, shown;
  if (!Prepare(program, arguments, argv, dir, shown)) {
    CannotStart(shown.c_str());
    return 0;
  }
  return StartAsync(Plain(argv), dir, title, shown, done, arg);
}

STRING ot_NewInstanceLine(const char* optionsFile, const char* parameter, const char* extra) {
  // Installed, the home directory is <prefix>/lib/tev and the launcher <prefix>/bin/tev.
  STRING exe = FILENAME(Main.homeDir, "tev").c_str();
  STRING home = Main.homeDir;
  size_t n = strlen(home.c_str());
  if (n > 8 && strcmp(home.c_str() + n - 8, "/lib/tev") == 0) {
    STRING installed;
    installed.Printf("%.*s/bin/tev", (int)(n - 8), home.c_str());
    if (OSYS::FileExists(installed)) exe = installed;
  }
  STRING s;
  s.Printf("\"%s\" /Q", exe.c_str());
  if (optionsFile && *optionsFile) s.AppendPrintf(" \"/O:%s\"", optionsFile);
  if (parameter && *parameter) s.AppendPrintf(" \"/P:%s\"", parameter);
  if (extra && *extra) s.AppendPrintf(" %s", extra);
  return s;
}

long ot_NewInstance(const char* optionsFile, const char* parameter, const char* extra) {
  STRING line = ot_NewInstanceLine(optionsFile, parameter, extra);
  os_LogStdErr("ot_NewInstance %s\n", line.c_str());
  std::vector<std::string> argv;
  if (!em_SplitCommandLine(line.c_str(), argv)) return -1;
  return os_StartProcess(argv, "TEV");
}

STRING msc_QueryShell() {
  if (!IsDefault(ProgOpts.ShellExe)) return STRING(ProgOpts.ShellExe);
  const char* s = getenv("SHELL");
  return STRING(s && *s ? s : "/bin/sh");
}

STRING msc_QueryEditor() {
  if (!IsDefault(ProgOpts.EditorExe)) return STRING(ProgOpts.EditorExe);
  for (const char* v : {"VISUAL", "EDITOR"}) {
    const char* e = getenv(v);
    if (e && *e) return STRING(e);
  }
  return STRING();
}

STRING ot_QueryTerminal() {
  std::string full;
  const char* t = getenv("TERMINAL");
  if (t && *t && os_FindProgram(t, &full)) return STRING(full);
  for (const char* n : {"x-terminal-emulator", "xterm"})
    if (os_FindProgram(n, &full)) return STRING(full);
  return STRING();
}

void ot_Shell(const char* text) {
  STRING shell = msc_QueryShell();
  LAUNCH l;
  if (!ShellLaunch(text, l)) return;
  ShellBegin();
  if (!StartAsync(std::move(l), "", os_GetText(9290), shell.c_str(), ShellDone, nullptr)) ShellEnd();
}

int ot_ShellWait(const char* text) {
  STRING shell = msc_QueryShell();
  LAUNCH l;
  if (!ShellLaunch(text, l)) return 0;
  ShellBegin();
  HCHILD c = Start(l, "", os_GetText(9290), OT_WAIT, shell.c_str());
  int r = 0;
  if (c) {
    Running(1);
    r = ot_Result(WaitLaunch(l, c, ""));
    Running(-1);
    ReportRefusal(l);
  }
  ShellEnd(); // restored whether or not the shell could start
  return r;
}

int ot_ShellCommand(const char* command, ULONG flags) {
  std::vector<std::string> argv;
  STRING shell = msc_QueryShell();
  if (!em_SplitCommandLine(shell.c_str(), argv) || argv.empty()) {
    CannotStart(shell.c_str());
    return 0;
  }
  argv.push_back("-c");
  argv.push_back(command ? command : "");
  LAUNCH l = Plain(argv);
  HCHILD c = Start(l, "", os_GetText(9290), flags, shell.c_str());
  return Finish(c, flags);
}

void ot_Editor(const char* file) { ot_EditorAsync(file, os_GetText(9285), EditorAsyncDone, nullptr); }

int ot_EditorAsync(const char* file, const char* title, OT_DONEFN done, void* arg) {
  std::vector<std::string> argv;
  std::string shown;
  bool terminal = false;
  if (!EditorArgv(file, title, argv, shown, &terminal)) {
    CannotStart(shown.c_str());
    return 0;
  }
  if (argv.empty()) {
    Running(1);
    BUILTINJOB* j = new BUILTINJOB{done, arg};
    if (!ot_TextEditor(file, title, BuiltinClosed, j)) {
      Running(-1);
      delete j;
      return 0;
    }
    return 1;
  }
  return StartAsync(terminal ? InTerminal(argv, title) : Plain(argv), "", title, shown, done, arg);
}

int ot_EditorWait(const char* file, const char* title) {
  std::vector<std::string> argv;
  std::string shown;
  bool terminal = false;
  if (!EditorArgv(file, title, argv, shown, &terminal)) {
    CannotStart(shown.c_str());
    return 0;
  }
  if (!argv.empty()) {
    LAUNCH l = terminal ? InTerminal(argv, title) : Plain(argv);
    HCHILD c = Start(l, "", title, OT_WAIT, shown);
    if (!c) return 0;
    Running(1);
    int code = WaitLaunch(l, c, "");
    Running(-1);
    ReportRefusal(l);
    return ot_Result(code);
  }
  EDITORWAIT w;
  if (!ot_TextEditor(file, title, EditorWindowDone, &w)) return 0;
  Running(1);
  while (!w.done) {
    os_CoreLoop();
    os_Sleep(10);
  }
  Running(-1);
  return w.result;
}
