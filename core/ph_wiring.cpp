// The host directory's services from above (PHHOST), the script commands that reach it and
// its instance-message receiver: filled once at start-up, before ph_Init.
#include "comm/io.h"
#include "core/caret.h"
#include "core/connect.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "display/capture.h"
#include "display/emu.h"
#include "hostdir/ph.h"
#include "tev/cmdids.h"
#include "hostdir/ph_iemsi.h"
#include "tev/progopts.h"
#include "keyboard/key.h"
#include "keyboard/trans.h"
#include "script/cmd.h"
#include "script/scr_learn.h"
#include "shell/otwin.h"

#include <cstring>
#include <string>

namespace {
// These small functions fit the program's own calls to the plain function pointers that PHHOST
// holds. They read Main at the time of each call, so a window or directory set after the wiring is
// still seen.
HWND MainWindow() { return Main.hwndMainWin; }
const char* WorkDir() { return Main.workDir.c_str(); }
const char* HomeDir() { return Main.homeDir.c_str(); }
void Status(const char* text) { term_Notice(text, 0); }

// A bare profile name is found in the options directory; a file the user never made is not
// an error for an entry that names the default.
bool ProfileExists(const char* file) {
  if (OSYS::FileExists(file)) return true;
  // An empty OptsPath stands for the directory "Options". ReloadStandard builds its path by the
  // same rule, so change both together.
  FILENAME f(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options", file);
  return f.Exists();
}
void LoadKeyMap(const char* file) {
  if (strcasecmp(file, Key.startFile) == 0 && !ProfileExists(file)) return;
  // A name that ProfileExists cannot find leaves the current key map as it is, without a message.
  if (ProfileExists(file)) key_Load(file);
}
void LoadTranslation(const char* file) {
  if (ProfileExists(file)) trans_Load(file);
}
void SetEmulation(int emu) { em_SetEmulation(emu, 0); }
void SetLogName(const char* name) { capture_SetLogName(name, 1); }
void NewInstance(const char* entryName, const char* pos) {
  char cur[260] = "";
  snprintf(cur, sizeof cur, "%s", Main.optionsFile);
  // An empty pos is turned into nullptr, so both ways of giving no position look the same to
  // ot_NewInstance.
  ot_NewInstance(cur, entryName, pos && *pos ? pos : nullptr);
}
bool TransferActive() { return io.transfer != 0; }
LONG Broadcast(ULONG code, ULONG value) {
  // The first parameter packs the receiver's number with the code. It is the same IPC_RECV_HOSTDIR
  // under which ph_IpcMessage is registered below, so the two must stay equal.
  return ipc_SendMessage(IPC_MSG_USER, IPC_MP1(IPC_RECV_HOSTDIR, code), value);
}
void SetTitleHost(const char* name, const char* called) { msc_SetTitleHost(name, called); }
bool ShuttingDown() { return Main.shuttingDown; }

// Script commands: gethostentry/getphonebk and sethostentry/setphonebk.
int HostEntry(bool set, const char* entry, const char* key, char* result, int size) {
  if (!set) {
    // Reading reports 0 even when nothing was copied because result is null or size is not
    // positive. Only the setting branch returns a code from the host directory.
    if (result && size > 0) ph_GetHostEntry(entry, key, result, (size_t)size);
    return 0;
  }
  return ph_SetHostEntry(entry, key);
}
// Keeps the text alive after ConnectedTo returns its pointer. The next call overwrites it, so a
// caller must use or copy the text before then.
std::string g_connected;
const char* ConnectedTo() {
  g_connected = ph_ConnectedTo();
  return g_connected.c_str();
}
void Dial(const char* number) { ph_DialString(number); }
void ShowText(const char* text) { term_ShowLocalText(text); }
// After a call that loaded an entry's profile: the standard profile, key map and translation.
void ReloadStandard() {
  FILENAME std(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options", "Standard.tev");
  // The pointer leads into the local std, so the event has to be handled before this call returns;
  // posting it for later would leave a dangling pointer.
  term_ProcessEvent(CMD_LOADPROFILE, 0, (void*)std.c_str());
  LoadKeyMap("Standard.tky");
  LoadTranslation("Standard.ttr");
}
void DialHook(char* dial, int size) { hook_Call(HOOK_DIAL, nullptr, 2, (intptr_t)dial, (intptr_t)size); }
bool NoEatModemEcho() { return Main.noEatModemEcho; }
void AutoLoginState(bool running) { term_Flags.autoLogin = running; }
std::string ExpandCaret(const char* text) {
  // The carets are expanded in a copy, so the caller's text stays unchanged; a null text gives an
  // empty string.
  std::string s = text ? text : "";
  msc_ExpandCarets(s);
  return s;
}
void QuickConnect() { ph_QuickConnect(); }
} // namespace

void main_WireHostDirectory() {
  scr_StoreLearned = [](const char* entry, const std::string& steps) { ph_StoreLearned(entry, steps); };
  // The entries are matched to PHHOST's members by position. Neighbours such as SetLogName and
  // LoadKeyMap have the same signature, so swapping them would compile and call the wrong one; the
  // nullptr keeps the later entries in place. Both tables are static because ph_SetHost and
  // ph_IemsiSetHost are given only their addresses.
  static const PHHOST host = {
      MainWindow,      term_ProcessEvent, term_CallOnMain, SetTitleHost,    term_RefreshTitle, Status,
      msc_SetConnectionLogin, term_MenuBar, NewInstance,   nullptr,         SetLogName,        LoadKeyMap,
      LoadTranslation, SetEmulation,      WorkDir,         HomeDir,         TransferActive,    term_MonthlyReport,
      Broadcast,       term_UnknownDeviceBox, ShuttingDown,      ShowText,        ReloadStandard,    DialHook,
      NoEatModemEcho,  AutoLoginState,    ExpandCaret,     term_DialEnded,
  };
  ph_SetHost(&host);
  static const PHIEMSIHOST iemsi = {em_StringOutA, em_QueryId, em_QueryScreenSize};
  ph_IemsiSetHost(&iemsi);
  cmd_Services.hostEntry = HostEntry;
  cmd_Services.connectedTo = ConnectedTo;
  cmd_Services.dial = Dial;
  cmd_Services.quickConnect = QuickConnect;
  ipc_SetReceiver(IPC_RECV_HOSTDIR, ph_IpcMessage);
}
