// Menu command states: enabling acts on the main menu, the pop-up menu (and the toolbar button
// bound to the command); check marks on both menus. Also the re-application of options.
#include "comm/io.h"
#include "core/misc.h"
#include "core/term.h"
#include "hostdir/ph.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/scroll.h"
#include "display/snip.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "shell/status.h"
#include "shell/toolbar.h"

#include <string>

namespace {
// Holds the values the last term_UpdateMenus call applied, so that the next call touches only the
// commands whose condition changed.
struct MENUSTATE {
  int lastCarrier = -2;
  bool lastScript = false, lastLearning = false, lastAutoLogin = false, lastClip = false;
  bool lastLocked = false;
  int lastDevice = -2;
  // Makes the first call set every state, since the start values here need not match what the
  // menus show.
  bool first = true;
  bool lastCapData = false, lastCapView = false, lastCapLog = false;
};
MENUSTATE Menus;

// Either menu may be absent; its handle is then null and that menu is skipped.
void Check(ULONG id, bool on) {
  if (HMENU m = term_PopupMenu()) os_MenuCheck(m, id, on);
  if (HMENU m = term_MenuBar()) os_MenuCheck(m, id, on);
}
} // namespace

void term_EnableCommand(ULONG id, bool enable) {
  if (HMENU m = term_PopupMenu()) os_MenuEnable(m, id, enable);
  if (HMENU m = term_MenuBar()) os_MenuEnable(m, id, enable);
  tb_Enable(id, enable);
}

// Reads the present states first, compares each with the stored one and stores them all at the
// end. A nonzero force skips the comparison, which is needed when the menus may no longer match
// the stored values.
void term_UpdateMenus(int force) {
  bool script = term_Flags.scriptRunning, learning = term_Flags.learning, autoLogin = term_Flags.autoLogin;
  int carrier = io_QueryCarrier();
  int device = io_CurrentDevice();
  bool locked = ProgOpts.FKeysLocked != 0;
  std::string clip;
  // Empty clipboard text counts as none, so the paste commands are disabled for it.
  bool clipText = os_ClipRead(clip) && !clip.empty();
  bool all = force || Menus.first;
  if (all || script != Menus.lastScript) {
    term_EnableCommand(CMD_STARTSCRIPT, !script);
    term_EnableCommand(EV_ENDPROGRAM, !script);
    term_EnableCommand(CMD_STOPSCRIPT, script);
  }
  if (all || learning != Menus.lastLearning) {
    term_EnableCommand(CMD_RECORDSCRIPT, !learning);
    term_EnableCommand(CMD_STOPRECORDING, learning);
  }
  if (all || autoLogin != Menus.lastAutoLogin) term_EnableCommand(CMD_STOPAUTOLOGIN, autoLogin);
  if (all || clipText != Menus.lastClip)
    for (ULONG id : {CMD_PASTE, CMD_PASTENOBREAKS, CMD_PASTEQUOTED, CMD_PASTECISQUOTED,
                     CMD_EDITCLIPBOARD, CMD_PRINTCLIPBOARD})
      term_EnableCommand(id, clipText);
  if (all || carrier != Menus.lastCarrier) {
    // A negative carrier makes both on and off true: with -1, disconnecting and quick connect are
    // both enabled. With 1 only on is true, with 0 only off.
    bool on = carrier != 0; // on, or the device cannot tell
    bool off = carrier <= 0;
    term_EnableCommand(CMD_DISCONNECT, on);
    for (ULONG id = CMD_DEVMENU_FIRST; id <= CMD_DEVMENU_FIRST + 3; id++) term_EnableCommand(id, on);
    term_EnableCommand(CMD_QUICKCONNECT, off);
    // The queue and dialing state are not tracked in Menus, so a change in them alone reaches this
    // command only through a forced call.
    term_EnableCommand(CMD_CALLNEXT, ph_QueueCount() > 0 && !ph_Dialing());
  }
  if (all || locked != Menus.lastLocked) {
    term_EnableCommand(CMD_LOCKFKEYS, !locked);
    term_EnableCommand(CMD_UNLOCKFKEYS, locked);
  }
  if (all || device != Menus.lastDevice) {
    term_EnableCommand(CMD_EXTERNALXFER, device == 1);
    term_EnableCommand(CMD_EXTERNALDOSXFER, device == 1);
  }
  bool capData = capture_HasData() != 0, capView = capture_Window() || sb_View();
  if (all || capData != Menus.lastCapData || capView != Menus.lastCapView) {
    for (ULONG id : {CMD_CAPTURECLEAR, CMD_CAPTURESAVE, CMD_CAPTUREEDIT,
         CMD_CAPTUREPRINT}) term_EnableCommand(id, capData);
    // Needs data and no open view, so a change in either one must run this block.
    term_EnableCommand(CMD_CAPTURESHOW, capData && !capView);
  }
  bool capLog = Opts.CaptStatus != 0;
  if (all || capLog != Menus.lastCapLog) Check(CMD_LOGTOFILE, capLog);
  Menus.lastCapData = capData;
  Menus.lastCapView = capView;
  Menus.lastCapLog = capLog;
  // These options have no stored copy; after changing one, call with force to bring its check mark
  // up to date.
  if (all) {
    Check(CMD_SHOWMENU, Opts.ShowMenu != 0);
    Check(CMD_SHOWTOOLBAR, Opts.ShowToolbar != 0);
    Check(CMD_SHOWUSERBAR, Opts.ShowUserbar != 0);
    Check(CMD_SHOWCHAT, Opts.ShowChat != 0);
    Check(CMD_SHOWSTATUSLINE, Opts.ShowStatusline != 0);
    Check(CMD_SHOWSCROLLBAR, Opts.ShowScrollbar != 0);
    Check(CMD_SNIPPETS, Opts.ShowSnippets == 1);
  }
  Menus.first = false;
  Menus.lastScript = script;
  Menus.lastLearning = learning;
  Menus.lastAutoLogin = autoLogin;
  Menus.lastClip = clipText;
  Menus.lastCarrier = carrier;
  Menus.lastLocked = locked;
  Menus.lastDevice = device;
}

// Makes the session follow Opts: the device first, then the display, and last the menus, title and
// status bar, which report the result.
void term_ApplyOptions() {
  int id = Opts.ActiveDevice;
  // The range check protects the DeviceOpts index; an id outside it leaves the current device as
  // it is.
  if (id >= 0 && id < OPTS_MAXDEVICES) {
    if (io_CurrentDevice() != id) {
      // A different device means closing the old one before opening the new; the same device stays
      // open and only takes the new options.
      io_CloseDevice();
      io_OpenDevice(id, Opts.DeviceOpts[id]);
    } else {
      io_SetOptions(Opts.DeviceOpts[id]);
    }
  }
  msc_TrackChanges();
  snip_Sync();
  term_UpdateMenus(1);
  term_RefreshTitle();
  st_Update(1);
}
