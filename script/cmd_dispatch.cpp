// The dispatcher: every command that is carried out on the window thread, and getinfo.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "comm/io.h"
#include "comm/subsys.h"
#include "core/caret.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/vio.h"
#include "keyboard/key.h"
#include "script/cmd.h"
#include "script/rx.h"
#include "script/scr.h"
#include "script/wait.h"
#include "settings/opts.h"
#include "settings/progopts.h"
#include "shell/otwin.h"
#include "tev/opts.h"
#include "tev/progopts.h"

// Carries out script commands by number and answers with a text and a return code. cmd_Dispatch
// takes a context whose arguments are already parsed, first settles whether received host text is
// kept for the next wait, then runs the case for the id. The helpers write their answer through a
// small bounded buffer wrapper, and their return value ends up in the context as well. Work that
// belongs to other modules goes through the service pointers declared here; where one is null, the
// command falls back to a built-in way or reports it.
CMDSERVICES cmd_Services;


namespace {
// Wraps the caller's result buffer without owning it. Both writers cut at size and close with a
// NUL; a null text gives an empty result.
struct OUT {
  char* buf;
  int size;
  void Set(const char* s) { snprintf(buf, (size_t)size, "%s", s ? s : ""); }
  void Printf(const char* f, ...) OS_PRINTF(2, 3) {
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, (size_t)size, f, ap);
    va_end(ap);
  }
};

// Gives an empty text for a missing argument, so callers need no null check. It relies on c->argc,
// which cmd_Dispatch sets before the first use.
const char* Arg(CMDCONTEXT* c, int i) { return i < c->argc && c->argv[i] ? c->argv[i] : ""; }

std::string Expanded(const char* text) {
  std::string s = text ? text : "";
  msc_ExpandCarets(s);
  return s;
}

// Reports twice on purpose: the user sees a script error, and the script can test the ##ERROR##
// result. The return code is left to the caller.
void Missing(OUT& out, const char* service) {
  STRING msg;
  msg.Printf("%s is not available", service);
  cmd_ScriptError(msg);
  out.Set(CMD_ERROR);
}

void OsName(OUT& out) { out.Printf("WINNT %d", 4); }

std::string UnderWork(const char* dir) {
  return std::string(FILENAME(Main.workDir, dir).c_str());
}

bool CaseIs(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void GetInfo(const char* key, OUT& out) {
  LONG x = 0, y = 0;
  if (CaseIs(key, "EXEDIR") || CaseIs(key, "WORKDIR")) out.Set(Main.homeDir);
  else if (CaseIs(key, "UPLOADDIR")) out.Set(UnderWork(ProgOpts.UploadPath).c_str());
  else if (CaseIs(key, "DOWNLOADDIR")) out.Set(UnderWork(ProgOpts.DownloadPath).c_str());
  else if (CaseIs(key, "CONNECTEDTO")) out.Set(cmd_Services.connectedTo ? cmd_Services.connectedTo() : "");
  else if (CaseIs(key, "COMHANDLE")) out.Set(getenv("TEVHFC") ? getenv("TEVHFC") : CMD_NULL);
  else if (CaseIs(key, "PROCESSID")) out.Printf("%d", (int)getpid());
  else if (CaseIs(key, "CURSOR-X")) { vio_QueryCursorPos(&x, &y); out.Printf("%03d", (int)x); }
  else if (CaseIs(key, "CURSOR-Y")) { vio_QueryCursorPos(&x, &y); out.Printf("%03d", (int)y); }
  else if (CaseIs(key, "ONLINE"))
    out.Set(io_CurrentDevice() < 0 ? CMD_UNKNOWN : io_QueryCarrier() ? CMD_YES : CMD_NO);
  else if (CaseIs(key, "OSYS")) OsName(out);
  else if (CaseIs(key, "SCRIPTNAME")) out.Set(rx_ScriptName());
  else if (CaseIs(key, "TRANSFER")) out.Set(io.transfer ? CMD_YES : CMD_NO);
  else if (CaseIs(key, "USERID")) {
    // getpwuid returns null when the user id has no account entry, hence the fallback text.
    struct passwd* pw = getpwuid(getuid());
    out.Set(pw && pw->pw_name ? pw->pw_name : CMD_UNKNOWN);
  } else if (CaseIs(key, "VERSION")) out.Set(TEV_VERSION);
  else out.Set(CMD_ERROR);
}

// download/upload: the protocol argument is folded and short forms expanded.
int Transfer(bool upload, CMDCONTEXT* c, OUT& out) {
  std::string p = Arg(c, 0);
  // The options behind the colon are folded too, so "Z:ABC" goes on as "z:abc".
  for (auto& ch : p) ch = (char)tolower((unsigned char)ch);
  // A short form is one letter alone or before a colon; "zmodem" itself passes unchanged. The
  // empty test must come first, since strchr would find the closing NUL of "axyz" and give index
  // 4, past the table.
  if (!p.empty() && strchr("axyz", p[0]) && (p.size() == 1 || p[1] == ':') ) {
    static const char* const full[] = {"ascii", "xmodem", "ymodem", "zmodem"};
    const char* f = full[strchr("axyz", p[0]) - "axyz"];
    // substr(2) drops the letter and its colon: "z:abc" becomes "zmodem:abc", which is split again
    // below into name and options.
    p = p.size() > 1 ? std::string(f) + ":" + p.substr(2) : std::string(f);
  }
  std::string name = p, options;
  size_t colon = p.find(':');
  if (colon != std::string::npos) {
    name = p.substr(0, colon);
    options = p.substr(colon + 1);
  }
  // Only uploads take this path. An ascii download goes to the transfer service like the other
  // protocols.
  if (upload && (name == "binary" || name == "ascii")) {
    int mode = name == "binary" ? 4 : Opts.AsciiCRLF;
    int delay = Opts.AsciiDelay;
    // Reads 0 or 1 as the line-end mode and + as the start of a delay: "1+20" gives mode 1 and
    // delay 20. Other characters are ignored.
    for (size_t i = 0; i < options.size(); i++) {
      if (options[i] == '+') delay = (int)cmd_Value(options.c_str() + i + 1);
      else if (options[i] == '0') mode = 0;
      else if (options[i] == '1') mode = 1;
      // Steps over the delay's digits. Otherwise the 1 and 0 of "+10" would also be taken as
      // modes.
      if (options[i] == '+') while (i + 1 < options.size() && isdigit((unsigned char)options[i + 1])) i++;
    }
    if (!cmd_Services.sendFile) { Missing(out, "Text and binary file send"); return 0; }
    out.Set(cmd_Services.sendFile(Arg(c, 1), mode, delay) == 0 ? CMD_OK : CMD_ERROR);
    return 0;
  }
  if (!cmd_Services.transfer) { Missing(out, "File transfer"); return 0; }
  // Success or failure is told by the text alone; the return code stays 0 either way.
  out.Set(cmd_Services.transfer(upload, name.c_str(), options.c_str(), Arg(c, 1)) == 0 ? CMD_OK : CMD_ERROR);
  return 0;
}

int MsgBox(CMDCONTEXT* c, OUT& out) {
  char text[256];
  snprintf(text, sizeof text, "%s", Arg(c, 0));
  int type = c->argc > 1 ? (int)c->value[1] : 0;
  // Types 10 to 12 act like 0 to 2. Only the question type gives a return code other than 0,
  // namely 1 for yes.
  switch (type) {
  case 0: case 10: os_MessageBox(Main.hwndMainWin, text, OS_MB_INFO); out.Set(CMD_OK); return 0;
  case 1: case 11: os_MessageBox(Main.hwndMainWin, text, OS_MB_ERROR); out.Set(CMD_OK); return 0;
  case 2: case 12: {
    int r = os_MessageBox(Main.hwndMainWin, text, OS_MB_YESNO);
    bool yes = r == OS_MBID_YES || r == OS_MBID_OK;
    out.Set(yes ? CMD_YES : CMD_NO);
    return yes ? 1 : 0;
  }
  // An unknown type shows no box, and the result stays empty as cmd_Dispatch left it.
  default: return 0;
  }
}

// Answers with the count, a blank, then the names joined by the separator: three files with ","
// give "3 a,b,c", and no match gives "0". The count is also the return code.
int ListFiles(CMDCONTEXT* c, OUT& out) {
  const char* sep = c->argc > 1 ? Arg(c, 1) : " ";
  OS_FINDBUF fb;
  snprintf(fb.name, sizeof fb.name, "%s", Arg(c, 0));
  std::vector<std::string> names;
  // Call 0 starts the search and 1 continues it. The list stops at 256 names.
  for (int r = os_FileFindMgr(0, &fb); r == 0 && names.size() < 256; r = os_FileFindMgr(1, &fb))
    names.push_back(fb.name);
  // Ends the search after a full list as well as after the last match.
  os_FileFindMgr(2, &fb);
  std::string s = std::to_string(names.size());
  for (auto& n : names) {
    // While s is still as long as the bare count, no name has been added, so a blank follows the
    // count instead of the separator.
    std::string next = s + (s.size() == std::to_string(names.size()).size() ? " " : sep) + n;
    // A name that does not fit with its NUL ends the list, so no name is cut in half. The leading
    // count still covers all the names found.
    if (next.size() >= (size_t)out.size) break;
    s = next;
  }
  out.Set(s.c_str());
  return (int)names.size();
}

int Option(bool program, const char* line) {
  if (program) return prog_SetOption(line);
  // Settings take effect in the terminal only when the line was parsed without error (0).
  int r = opts_ParseLine(line, nullptr, 0, true);
  if (r == 0) term_ApplyOptions();
  return r;
}

int SetDevice(CMDCONTEXT* c) {
  const char* name = Arg(c, 0);
  if (CaseIs(name, "ISDN")) name = "ISDN Capi 1.1";
  // Looked up before anything is closed, so an unknown name leaves the present device and its
  // connection untouched.
  int id = io_DeviceIdFromName(name);
  if (id < 0) {
    STRING msg;
    msg.Printf("Unknown device: %s", name);
    cmd_ScriptError(msg);
    return 1;
  }
  std::string options;
  if (c->argc > 1) {
    options = Arg(c, 1);
    // Options given without a device tag get one: "abc" for device 3 becomes "[3]abc".
    if (options[0] != '[') options = "[" + std::to_string(id) + "]" + options;
  } else if (id < OPTS_MAXDEVICES) {
    // With no options given, those stored for this device are used again.
    options = Opts.DeviceOpts[id];
  }
  io_CloseDevice();
  Opts.ActiveDevice = id;
  // Only options given by the script are stored, and this happens before the open, so they remain
  // even if opening fails.
  if (id < OPTS_MAXDEVICES && c->argc > 1) snprintf(Opts.DeviceOpts[id], sizeof Opts.DeviceOpts[id], "%s", options.c_str());
  return io_OpenDevice(id, options.c_str()) == 0 ? 0 : 1;
}

// Changes the window if the word asks for it, then reports the state found afterwards. Any other
// word is thus a plain query.
void WindowState(const char* word, OUT& out) {
  HWND w = Main.hwndMainWin;
  if (w) {
    if (CaseIs(word, "MINIMIZE")) os_SetWindowPos(w, 0, 0, 0, 0, 0, OS_SWP_MINIMIZE);
    else if (CaseIs(word, "MAXIMIZE")) os_SetWindowPos(w, 0, 0, 0, 0, 0, OS_SWP_MAXIMIZE);
    else if (CaseIs(word, "RESTORE")) os_SetWindowPos(w, 0, 0, 0, 0, 0, OS_SWP_RESTORE);
    else if (CaseIs(word, "ACTIVATE")) {
      os_SetWindowPos(w, 0, 0, 0, 0, 0, OS_SWP_SHOW | OS_SWP_ACTIVATE);
      // Activating the frame is followed by giving the terminal child the focus, when there is
      // one.
      if (Main.hwndTerm) os_SetFocus(Main.hwndTerm);
    }
  }
  OS_SWP swp{};
  if (!w || !os_QueryWinPos(w, &swp)) out.Set("UNKNOWN");
  else if (swp.flags & OS_SWP_MINIMIZE) out.Set("MINIMIZED");
  else if (swp.flags & OS_SWP_MAXIMIZE) out.Set("MAXIMIZED");
  else out.Set("RESTORED");
}

int Command(const char* word) {
  if (CaseIs(word, "CLS")) term_ClearScreen();
  else if (CaseIs(word, "CANCELCONNECT")) io_CancelConnect();
  else if (CaseIs(word, "DISCONNECT")) io_Hangup();
  else if (CaseIs(word, "CLEARSCROLLBACK")) term_ProcessEvent(CMD_SCROLLCLEAR, 0, nullptr);
  else if (CaseIs(word, "SENDBREAK")) io_SendBreak();
  else cmd_WriteTerminal("ERROR: TevCommand\n");
  return 0;
}

int Exec(bool shell, CMDCONTEXT* c, OUT& out) {
  std::string line;
  if (shell) {
    const char* sh = ProgOpts.ShellExe;
    // An empty setting and "<DEFAULT>" both mean /bin/sh.
    std::string s = (!sh[0] || CaseIs(sh, "<DEFAULT>")) ? "/bin/sh" : sh;
    // The command interpreter here takes -c where others took /C.
    line = s + " -c";
    // The script's text follows -c in the argument string. The optional second argument is passed
    // on as a number, 0 if absent.
    int status = ot_StartProgram(s.c_str(), (std::string("-c ") + Arg(c, 0)).c_str(), nullptr,
                                 c->argc > 1 ? (ULONG)c->value[1] : 0);
    // The status is the result text, while the return code stays 0.
    out.Printf("%d", status);
    return 0;
  }
  line = std::string("!") + Arg(c, 0);
  int status = ot_StartProgram(line.c_str(), nullptr, nullptr, c->argc > 1 ? (ULONG)c->value[1] : 0);
  out.Printf("%d", status);
  return 0;
}
} // namespace

// A negative length means the text ends at its NUL; a given length allows NULs inside. The text is
// logged even when there is no window to show it.
void cmd_WriteTerminal(const char* text, int length) {
  if (!text) return;
  if (length < 0) length = (int)strlen(text);
  os_LogStdErr("TERMINAL: %.*s\n", length, text);
  if (Main.hwndClient) em_StringOutA(text, length);
}

void cmd_ScriptError(const char* text) {
  STRING s;
  s.Printf("\r\n*** SCRIPT-ERROR: %s\r\n", text ? text : "");
  // The added context depends on which script language runs: 2 adds the last REXX command, 1 the
  // other interpreter's own error context.
  if (rx_ScriptKind == 2) s.AppendPrintf("*** last REXX cmd:  %s\r\n", rx_LastCommand());
  if (rx_ScriptKind == 1) s.AppendPrintf("%s", scr_ErrorContext().c_str());
  if (!Main.hwndClient) os_LogStdErr("%s", s.c_str()); // no window (yet): the log keeps it
  else if (os_IsMainThread()) cmd_WriteTerminal(s);
  else rx_WriteFromScript(s);
}

// Runs one command and returns its code, also left in c->rc. The context must come from one of the
// parsers, since c->value and c->length are used as they stand.
int cmd_Dispatch(int id, int argc, CMDCONTEXT* c, char* result, int size) {
  if (!result) {
    result = Script.Lastline;
    size = WAIT_LINE;
  }
  OUT out{result, size};
  // Cleared up front, so a command that sets no answer leaves an empty text and not the previous
  // command's.
  if (size > 0) result[0] = 0;
  // Must precede the first Arg() call, which checks its index against this count.
  c->argc = argc;
  const char* a0 = Arg(c, 0);
  long v0 = argc > 0 ? c->value[0] : 0;
  int rc = 0;
  // What the host answers while a connection is made is kept for the script's next wait;
  // sending to the host drops it (the host answers the new text, the wait waits for that).
  switch (id) {
  case 1: case 15: case 18: case 85: wait_KeepReceived(true); break;
  // An action text keeps received text only if it starts a connection by one of these two
  // prefixes. Any other action leaves the present setting as it is.
  case 22: wait_KeepReceived(strncasecmp(a0, "^CONNECT=", 9) == 0 || strncasecmp(a0, "^CALL=", 6) == 0); break;
  case 21: case 77: case 78: case 79: case 80: case 81: case 82: case 103: wait_KeepReceived(false); break;
  default: break;
  }
  // Ids come from the command table, where several names may share one: disconnect and hangup both
  // arrive as 36.
  switch (id) {
  case 1: {
    std::string s = std::string("^CALL=") + a0;
    term_ProcessEvent(EV_ACTIONTEXT, 0, (void*)s.c_str());
    break;
  }
  case 2: case 3: {
    std::string text = argc > 1 ? Arg(c, 1) : "";
    // The second argument is the preset answer. Cancelling gives ##CANCEL## and return code 1, as
    // in the file and list dialogs below.
    if (os_EntryBox(Main.hwndMainWin, argc > 0 && *a0 ? a0 : " ", text, id == 3)) out.Set(text.c_str());
    else { out.Set(CMD_CANCEL); rc = 1; }
    break;
  }
  case 4: {
    // No argument, zero or a negative number means one beep.
    long n = v0 > 0 ? v0 : 1;
    if (n > 20) n = 20; // a script asking for thousands would hold the window
    for (long i = 0; i < n; i++) os_Beep(1000, 100);
    break;
  }
  case 7: term_ProcessEvent(CMD_SCROLLCLEAR, 0, nullptr); break;
  case 9: term_ClearScreen(); break;
  case 13: {
    std::string s = Expanded(a0);
    snprintf(result, (size_t)size, "%.*s", (int)s.size(), s.data());
    break;
  }
  case 15: {
    char answer[128] = "";
    io_Control(a0, answer, sizeof answer);
    out.Set(answer[0] ? answer : CMD_NULL);
    break;
  }
  case 18:
    if (argc == 0) {
      if (cmd_Services.quickConnect) cmd_Services.quickConnect();
      else term_ProcessEvent(CMD_QUICKCONNECT, 0, nullptr);
    } else {
      std::string s = Expanded(a0);
      // A target with @ is sent as a connect action; anything else is treated as a number to dial.
      if (s.find('@') != std::string::npos) {
        std::string action = "^CONNECT=" + s;
        term_ProcessEvent(EV_ACTIONTEXT, 0, (void*)action.c_str());
      } else if (cmd_Services.dial) cmd_Services.dial(s.c_str());
      else Missing(out, "Dialing");
    }
    break;
  case 19: rc = Command(a0); break;
  case 21: case 103: rc = Transfer(id == 103, c, out); break;
  case 22: term_ProcessEvent(EV_ACTIONTEXT, 0, (void*)a0); break;
  case 24: case 25: rc = Exec(id == 25, c, out); break;
  case 28: out.Set(unlink(a0) == 0 ? CMD_OK : CMD_ERROR); break;
  case 29: out.Set(rename(a0, Arg(c, 1)) == 0 ? CMD_OK : CMD_ERROR); break;
  case 32: case 33: {
    std::string path = argc > 1 ? Arg(c, 1) : "";
    std::string dir = path.empty() ? std::string(Main.workDir) : path;
    if (os_FileDialog(Main.hwndMainWin, a0, dir.c_str(), "*", false, path)) {
      out.Set(path.c_str());
    } else { out.Set(CMD_CANCEL); rc = 1; }
    break;
  }
  case 36:
    if (cmd_Services.hangup) cmd_Services.hangup();
    else io_Hangup();
    break;
  case 50: rc = ListFiles(c, out); break;
  case 51: key_Load(argc ? a0 : nullptr); break;
  case 52: {
    // Bit 0 switches logging on and 128 is added for a second argument that is not zero, so "1 1"
    // gives 129.
    int state = v0 ? 1 : 0;
    if (argc > 1 && c->value[1]) state += 128;
    term_ProcessEvent(CMD_LOGTOFILE, (UCHAR)state, nullptr);
    break;
  }
  case 53: term_ProcessEvent(CMD_SETLOGFILENAME, 0, (void*)a0); break;
  case 54: term_Flags.typingLocked = v0 != 0; break;
  case 61: rc = MsgBox(c, out); break;
  case 63: term_Notice(a0, 0); break;
  case 65: term_ProcessEvent(CMD_LOADPROFILE, 0, argc ? (void*)a0 : nullptr); break;
  case 66: term_ProcessEvent(CMD_SAVEPROFILEAS, 0, argc ? (void*)a0 : nullptr); break;
  case 68: os_PlayWav(a0, 0); break;
  case 69: out.Printf("%d", (int)getpid()); break;
  case 71: case 72: {
    // Without a list dialog of its own, the choice is asked as text.
    std::vector<std::string> items;
    // The list form with exactly two arguments takes its items from splitting the second. In all
    // other cases each further argument is one item.
    if (id == 72 && argc == 2) items = os_SplitText(Arg(c, 1));
    else for (int i = 1; i < argc; i++) items.push_back(Arg(c, i));
    std::string prompt = a0;
    for (size_t i = 0; i < items.size(); i++) prompt += "\r" + std::to_string(i + 1) + ": " + items[i];
    std::string answer;
    if (!os_EntryBox(Main.hwndMainWin, prompt.c_str(), answer, false)) { out.Set(CMD_CANCEL); rc = 1; break; }
    // The prompt numbers items from 1, but index counts from 0: "2" selects index 1. A number in
    // range wins; otherwise the answer is compared with the item texts, ignoring case.
    long k = cmd_Value(answer.c_str());
    int index = -1;
    if (k >= 1 && k <= (long)items.size()) index = (int)k - 1;
    else for (size_t i = 0; i < items.size(); i++) if (CaseIs(items[i].c_str(), answer.c_str())) index = (int)i;
    if (index < 0) { out.Set(CMD_CANCEL); rc = 1; break; }
    // One form answers with the item's text, the other with its index counted from 0, which is
    // also the return code.
    if (id == 71) out.Set(items[(size_t)index].c_str());
    else { out.Printf("%d", index); rc = index; }
    break;
  }
  case 73: rc = reply_Set(a0, argc > 1 ? Arg(c, 1) : nullptr); break;
  case 74: term_ProcessEvent(EV_ONLINE, 0, nullptr); break;
  case 77: {
    // A script may type while the user's keyboard is locked. The lock is lifted for this one call
    // and then put back as it was.
    bool locked = term_Flags.typingLocked;
    term_Flags.typingLocked = false;
    term_FeedTyped(a0);
    term_Flags.typingLocked = locked;
    break;
  }
  case 78:
    // Without the service the text goes out at once, with no line-end conversion or delay.
    if (cmd_Services.sendBuffer) cmd_Services.sendBuffer(a0, argc ? c->length[0] : 0, Opts.AsciiCRLF, Opts.AsciiDelay);
    else io_Write((const unsigned char*)a0, argc ? c->length[0] : 0);
    break;
  case 79: io_Write((const unsigned char*)a0, argc ? c->length[0] : 0); break;
  case 80: io_SendBreak(); break;
  case 81:
    if (v0 < 1 || v0 > 20) cmd_ScriptError("Invalid F-Key-Number");
    else if (ProgOpts.FKeysLocked) cmd_ScriptError(os_GetText(9335));
    else {
      // Keys are numbered from 1 and stored from 0, so key 1 is entry 0. Carets are expanded just
      // before sending.
      std::string s = Expanded(Opts.FKey[v0 - 1]);
      io_Write((const unsigned char*)s.data(), (int)s.size());
    }
    break;
  case 82: em_SendKeyName(a0); break;
  case 84: term_ProcessEvent(CMD_ACCEPTCALLS, v0 ? 1 : 0, nullptr); break;
  case 85: rc = SetDevice(c); break;
  case 86: {
    std::string o = a0;
    if (o.empty() || o[0] != '[') o = "[" + std::to_string(Opts.ActiveDevice) + "]" + o;
    io_SetOptions(o.c_str());
    break;
  }
  case 87:
    // Scripts count emulations from 1, the settings from 0. Numbers outside 1 to 3 change nothing.
    if (v0 >= 1 && v0 <= 3) {
      Opts.ActiveEmulation = (int32_t)(v0 - 1);
      em_SetEmulation(Opts.ActiveEmulation, 0);
    }
    break;
  case 89: case 90: rc = Option(id == 90, a0); break;
  case 91: case 122:
    if (!cmd_Services.hostEntry) Missing(out, "Host directory");
    else if (id == 122) {
      // Set beforehand, so the script reads ##ERROR## if the service writes no answer into the
      // buffer.
      out.Set(CMD_ERROR);
      rc = cmd_Services.hostEntry(false, a0, Arg(c, 1), result, size);
    } else rc = cmd_Services.hostEntry(true, a0, Arg(c, 1), nullptr, 0);
    break;
  case 92:
    // Expects the form 01:30:00: eight characters with colons in third and sixth place.
    if (strlen(a0) == 8 && a0[2] == ':' && a0[5] == ':')
      term_ProcessEvent(EV_SESSIONTIMER, 0, (void*)a0);
    else cmd_ScriptError(os_GetText(9375));
    break;
  case 93:
    if (strlen(a0) == 1 && cmd_Services.setUnit) cmd_Services.setUnit((char)tolower((unsigned char)a0[0]));
    else if (strlen(a0) == 1) Missing(out, "Phone cost");
    else os_Beep(1000, 100);
    break;
  case 94: Opts.Host = v0 != 0; break;
  case 95: snprintf(ProgOpts.DownloadPath, sizeof ProgOpts.DownloadPath, "%s", a0); break;
  case 96:
    Main.unattended = v0 != 0;
    os_SetUnattended(v0 != 0);
    term_RefreshTitle();
    break;
  case 97: WindowState(a0, out); break;
  case 100: em_SuppressOutput(v0 ? 1 : 0); break;
  case 102:
    // Answers with the timeout in force before the change. An argument of 0 changes nothing and so
    // serves as a query.
    out.Printf("%ld", c->timeout);
    if (v0) c->timeout = v0;
    break;
  case 105: c->rawWait = (int)v0; break;
  case 110: case 111: {
    std::string s = Expanded(a0);
    // Added after caret expansion, so the line end is sent as it stands.
    if (id == 111) s += "\r\n";
    cmd_WriteTerminal(s.data(), (int)s.size());
    break;
  }
  case 112: case 113:
    if (cmd_Services.externalTransfer) cmd_Services.externalTransfer(id == 113, a0);
    else Missing(out, "External transfer program");
    break;
  case 114: OsName(out); break;
  case 115: out.Set(getenv("TEVHFC") ? getenv("TEVHFC") : "N/A"); break;
  case 116: {
    long n = c->argc > 2 ? c->value[2] : 0;
    if (n > 255) n = 255;
    if (n < 0) n = 0;
    // Room for 255 characters of up to four UTF-8 bytes each, with the NUL.
    char buf[256 * 4 + 1] = "";
    LONG count = (LONG)n;
    LONG w = 0, h = 0;
    vio_QuerySize(&w, &h);
    long x = v0, y = c->argc > 1 ? c->value[1] : 0;
    // cells as stored; a line holding Unicode cells reads as UTF-8
    VIOCELL cells[256];
    // vio_ReadCells gets its own copy of the count, so that count still holds the requested length
    // for the character read below.
    LONG k = count;
    // The position is checked before any cell is read; columns and rows count from 0. UTF-8 is
    // used only if the cells hold Unicode.
    bool utf8 = x >= 0 && y >= 0 && x < w && y < h && vio_ReadCells(cells, &k, (LONG)x, (LONG)y) > 0 &&
                vio_AnyUnicode(cells, k);
    LONG bytes = 0;
    if (x < 0 || y < 0 || x >= w || y >= h) count = 0;
    else bytes = vio_ReadChars(buf, &count, (LONG)x, (LONG)y, utf8 ? OS_CP_UTF8 : -1);
    if (count < 0) count = 0;
    // Without UTF-8 each cell is one byte, so the count of cells is the length.
    if (!utf8) bytes = count;
    if (bytes < 0) bytes = 0;
    // Empty cells may read as NUL, which would end the result early; blanks keep the columns in
    // place.
    for (LONG i = 0; i < bytes; i++) if (!buf[i]) buf[i] = ' ';
    buf[bytes] = 0;
    out.Set(buf);
    break;
  }
  case 117:
    out.Set(io_CurrentDevice() < 0 ? "N/A" : io_QueryCarrier() ? "CARRIER" : "NO CARRIER");
    break;
  case 118: {
    LONG x = 0, y = 0;
    vio_QueryCursorPos(&x, &y);
    out.Printf("%03d %03d", (int)x, (int)y);
    break;
  }
  case 119: GetInfo(a0, out); break;
  case 120:
    // The query writes over this if it has an answer; otherwise the error text remains.
    out.Set(CMD_ERROR);
    opts_QueryOption(a0, result, (size_t)size);
    break;
  case 121:
    out.Set(CMD_ERROR);
    prog_QueryOption(a0, result, (size_t)size);
    break;
  default: break; // carried out by the front ends or the older language
  }
  c->rc = rc;
  return rc;
}
