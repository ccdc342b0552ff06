// Menu command states: enabling acts on the main menu, the pop-up menu (and the toolbar button
// bound to the command); check marks on both menus. Also the re-application of options.
#include "comm/io.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/scroll.h"
#include "display/snip.h"
#include "include/tev/opts.h"
#include "include/tev/progopts.h"
#include "shell/status.h"
#include "shell/toolbar.h"

#include <string>

namespace {
struct MENUSTATE {
  int lastCarrier = -2;
  bool lastScript = false, lastLearning = false, lastAutoLogin = false, lastClip = false;
  bool lastLocked = false;
  int lastDevice = -2;
  bool first = true;
  bool lastCapData = false, lastCapView = false, lastCapLog = false;
};
MENUSTATE Menus;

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

void term_UpdateMenus(int force) {
  bool script = term_Flags.scriptRunning, learning = term_Flags.learning, autoLogin = term_Flags.autoLogin;
  int carrier = io_QueryCarrier();
  int device = io_CurrentDevice();
  bool locked = ProgOpts.FKeysLocked != 0;
  std::string clip;
  bool clipText = os_ClipRead(clip) && !clip.empty();
  bool all = force || Menus.first;
  if (all || script != Menus.lastScript) {
    term_EnableCommand(8125, !script);
    term_EnableCommand(8425, !script);
    term_EnableCommand(8140, script);
  }
  if (all || learning != Menus.lastLearning) {
    term_EnableCommand(8470, !learning);
    term_EnableCommand(8471, learning);
  }
  if (all || autoLogin != Menus.lastAutoLogin) term_EnableCommand(8475, autoLogin);
  if (all || clipText != Menus.lastClip)
    for (ULONG id : {8355u, 8360u, 8365u, 8367u, 8370u, 8375u}) term_EnableCommand(id, clipText);
  if (all || carrier != Menus.lastCarrier) {
    bool on = carrier != 0; // on, or the device cannot tell
    bool off = carrier <= 0;
    for (ULONG id : {8382u, 8500u, 8501u, 8502u, 8503u}) term_EnableCommand(id, on);
    term_EnableCommand(8381, off);
    term_EnableCommand(8200, false); // the dial queue is empty until the host directory queues calls
  }
  if (all || locked != Menus.lastLocked) {
    term_EnableCommand(8190, !locked);
    term_EnableCommand(8195, locked);
  }
  if (all || device != Menus.lastDevice) {
    term_EnableCommand(8225, device == 1);
    term_EnableCommand(8228, device == 1);
  }
  bool capData = capture_HasData() != 0, capView = capture_Window() || sb_View();
  if (all || capData != Menus.lastCapData || capView != Menus.lastCapView) {
    for (ULONG id : {8390u, 8392u, 8393u, 8394u}) term_EnableCommand(id, capData);
    term_EnableCommand(8395, capData && !capView);
  }
  bool capLog = Opts.CaptStatus != 0;
  if (all || capLog != Menus.lastCapLog) Check(8030, capLog);
  Menus.lastCapData = capData;
  Menus.lastCapView = capView;
  Menus.lastCapLog = capLog;
  if (all) {
    Check(8290, Opts.ShowMenu != 0);
    Check(8291, Opts.ShowToolbar != 0);
    Check(8292, Opts.ShowUserbar != 0);
    Check(8293, Opts.ShowChat != 0);
    Check(8294, Opts.ShowStatusline != 0);
    Check(8295, Opts.ShowScrollbar != 0);
    Check(8478, Opts.ShowSnippets == 1);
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

void term_ApplyOptions() {
  int id = Opts.ActiveDevice;
  if (id >= 0 && id < OPTS_MAXDEVICES) {
    if (io_CurrentDevice() != id) {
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
