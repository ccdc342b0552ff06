// TevMain: the start sequence, the message loop and the shutdown sequence. Each numbered step
// below is one step of the fixed order; the modules it calls own what the step does.
#include <algorithm>
#include <cstdint>
#include "core/tevmain.h"
#include "core/switches.h"
#include "core/connect.h"
#include "hostdir/ph.h"
#include <strings.h>
#include "core/term.h"
#include "display/emu.h"
#include "display/vio.h"
#include "hostdir/fee.h"
#include "settings/opts.h"
#include "settings/progopts.h"
#include "keyboard/key.h"
#include "keyboard/trans.h"
#include "comm/io.h"
#include "comm/subsys.h"
#include "comm/trace.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/misc.h"
#include "script/rx.h"
#include "script/dde.h"
#include "display/capture.h"
#include "display/scroll.h"
#include "display/chat.h"
#include "display/snip.h"
#include "shell/status.h"
#include "shell/status_elements.h"
#include "shell/tap.h"
#include "transfer/xfer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <ctime>

static const char* kIniSection = "Tev-A-Tel ";

// ---- start helpers -----------------------------------------------------------------------

static void SetupDirectories() {
  Main.homeDir = OSYS::HomeDir();
  Main.workDir = OSYS::GetCurrentDir();
}

// A size from outside (the command line, the INI store) is kept on the screen: the window's
// backing image grows with it, and a huge one costs gigabytes or cannot be made at all.
static void ClampToScreen(LONG* x, LONG* y, LONG* cx, LONG* cy, LONG scx, LONG scy) {
  *cx = std::clamp<LONG>(*cx, 1, std::max<LONG>(scx, 1));
  *cy = std::clamp<LONG>(*cy, 1, std::max<LONG>(scy, 1));
  *x = std::clamp<LONG>(*x, 0, std::max<LONG>(scx - *cx, 0));
  *y = std::clamp<LONG>(*y, 0, std::max<LONG>(scy - *cy, 0));
}

// Window placement, first match wins (start step 15).
static void PlaceMainWindow(bool* maximise) {
  HWND frame = Main.hwndMainWin;
  LONG scx = os_QuerySysValue(SV_CXSCREEN), scy = os_QuerySysValue(SV_CYSCREEN);
  *maximise = false;
  if (Main.pos[2] > 0 && Main.pos[3] > 0) { // /POS: y counts from the top
    LONG x = Main.pos[0], cx = Main.pos[2], cy = Main.pos[3];
    LONG y = (LONG)std::clamp<long long>((long long)scy - Main.pos[1] - cy, INT32_MIN, INT32_MAX);
    ClampToScreen(&x, &y, &cx, &cy, scx, scy);
    os_SetWindowPos(frame, nullptr, x, y, cx, cy, OS_SWP_MOVE | OS_SWP_SIZE);
    return;
  }
  OS_SWP swp;
  if (os_IniReadWindowPos(kIniSection, "MainWin", &swp)) {
    ClampToScreen(&swp.x, &swp.y, &swp.cx, &swp.cy, scx, scy);
    bool maxed = (swp.flags & OS_SWP_MAXIMIZE) != 0;
    if (!maxed && swp.x + swp.cx > scx + 10) swp.x = scx - swp.cx;
    if (Main.instance > 0) {
      LONG s = os_QuerySysValue(SV_CYTITLEBAR) + os_QuerySysValue(SV_CXBORDER);
      swp.x += (Main.instance % 60) * s;
      swp.y -= (Main.instance % 20) * s; // down: y counts from the bottom
    }
    os_SetWindowPos(frame, nullptr, swp.x, swp.y, swp.cx, swp.cy, OS_SWP_MOVE | OS_SWP_SIZE);
    *maximise = maxed;
    return;
  }
  LONG cx = scx * 3 / 4, cy = scy * 3 / 4;
  if (cx > 800) cx = 800;
  if (cy > 600) cy = 600;
  os_SetWindowPos(frame, nullptr, (scx - cx) / 2, (scy - cy) / 2, cx, cy, OS_SWP_MOVE | OS_SWP_SIZE);
}

// A key is written only when its value changed: each write saves the file to the disk, and at
// every start but the first the values are the ones stored.
static void StoreWindowKey(const char* key, const char* value) {
  char stored[1100] = "";
  int n = os_IniMgr(OS_INI_READ, 0, kIniSection, key, stored, sizeof stored, 0);
  if (value && *value && n > 0 && (size_t)n < sizeof stored - 1 && strcmp(stored, value) == 0) return;
  if ((!value || !*value) && n <= 0) return;
  os_IniMgr(OS_INI_WRITE, 0, kIniSection, key, (char*)value, value ? -1 : 0, 0);
}

static void StoreWindowKeys() {
  char res[64];
  snprintf(res, sizeof res, "%dx%d(%s)", (int)os_QuerySysValue(SV_CXSCREEN), (int)os_QuerySysValue(SV_CYSCREEN), TEV_VERSION);
  char old[64];
  os_IniMgr(OS_INI_READ, 0, kIniSection, "VideoRes", old, sizeof old, 0);
  if (strcmp(old, res) != 0) {
    for (const char* k : {"TransferWindow", "DialWindow", "DialWindowSmall"}) StoreWindowKey(k, nullptr);
  }
  StoreWindowKey("VideoRes", res);
  StoreWindowKey("HomePath", Main.homeDir.c_str());
  StoreWindowKey("WorkPath", Main.workDir.c_str());
  StoreWindowKey("Language", os_GetText(9122));
  StoreWindowKey("Version", TEV_VERSION);
}

static void ShowGreeting() {
  if (ProgOpts.NoEasterEggs) return;
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  int d = tm.tm_mday, m = tm.tm_mon + 1;
  ULONG id = 0;
  if (m == 12 && (d == 24 || d == 25)) id = 10230;
  else if (m == 1 && d == 1) id = 10231;
  else if (m == 2 && d == 2) id = tm.tm_hour < 15 ? 10232 : 10233;
  else if (m == 7 && d == 4 && Main.language == 1) id = 10235;
  else if (m == 10 && d == 31) id = 10237;
  else if (tm.tm_year + 1900 == 1999 && m == 4 && (d == 4 || d == 5)) id = 10241;
  if (!id) return;
  // A notice over the window: written into the session it would land after the host's first
  // output (a shell's prompt) and leave the cursor on an empty line.
  std::string text = os_GetText(id);
  size_t b = text.find_first_not_of("\r\n"), e = text.find_last_not_of("\r\n");
  text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  os_LogStdErr("greeting: %s\n", text.c_str());
  term_Notice(text.c_str(), 4 * 16);
}

// Another instance saved the program settings and this one reloaded them: follow them.
static void ProgramSettingsReloaded() {
  term_UpdateMenus(1);
  term_RefreshTitle();
}

// Command-line steps 8 and 9: the file names, admin.ini, the program settings, the restriction
// bits and the session defaults.
static void ReadSettings() {
  prog_Init(); // takes the work directory and /PROGCFG: from Main
  static const PROGHOOKS hooks = {ProgramSettingsReloaded};
  prog_SetHooks(&hooks);
  prog_LoadAdmin();
  prog_Load();
  // The options directory may be named by the settings just read.
  if (!Main.optionsFile[0]) {
    FILENAME std(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options", "Standard.tev");
    snprintf(Main.optionsFile, sizeof Main.optionsFile, "%s", std.c_str());
  }
  if (Main.restrictBits) prog_ApplyRestrictions(Main.restrictBits);
  opts_SetDefaults(&Opts);
}

static bool gNewUserScreen; // no profile: the screen follows the window after the first sizing

static void CellsFollowWindow(void*) {
  Opts.Dynamic = 2;
  os_LogStdErr("new user's screen: rows and columns follow the window\n");
}

// Start step 9: the session profile; a profile naming no device gets Telnet when its module
// loads, else the serial/modem device, and is written back.
static void LoadSessionProfile() {
  gNewUserScreen = false;
  if (opts_Load(Main.optionsFile) == 0) {
    if (Opts.ActiveDevice < 0) {
      Opts.ActiveDevice = ss_GetSubsystem(3, 0) ? 3 : 1;
      opts_Save(Main.optionsFile);
    }
    return;
  }
  opts_SetDefaults(&Opts);
  // Without a profile the session is what a new user can use at once: the Local Shell, on a
  // screen whose rows and columns follow the window (once the first sizing chose the font).
  if (ss_GetSubsystem(11, 0)) Opts.ActiveDevice = 11;
  gNewUserScreen = true;
  // The warning comes once: with the options directory missing (made now, for the first save)
  // or a profile that exists and cannot be read, or one named by /O:.
  STRING dir = FILENAME(Main.optionsFile).Directory();
  bool firstStart = !dir.IsEmpty() && !OSYS::DirExists(dir);
  if (firstStart && !OSYS::MakeDir(dir))
    os_LogStdErr("cannot create the options directory %s: %s\n", dir.c_str(), OSYS::ErrorText(errno).c_str());
  if (firstStart || OSYS::FileExists(Main.optionsFile) || GetArgValue("O"))
    os_MessageBox(Main.hwndMainWin, os_GetText(9611), OS_MB_WARNING); // none shown when unattended
  else
    os_LogStdErr("no session profile %s yet: the defaults of a new user\n", Main.optionsFile);
}

// Start step 10: /DEV:<name>[@options] picks the device; the active one opens with its options.
static void OpenStartDevice() {
  std::string given; // the options as given, which may not fit the profile's field
  if (const char* dev = GetArgValue("DEV")) {
    std::string name(dev), options;
    size_t at = name.find('@');
    if (at != std::string::npos) {
      options = name.substr(at + 1);
      name.resize(at);
    }
    int id = io_DeviceIdFromName(name.c_str());
    if (id >= 0 && id < OPTS_MAXDEVICES) {
      Opts.ActiveDevice = id;
      if (!options.empty()) {
        given = options[0] == '[' ? options : "[" + std::to_string(id) + "]" + options;
        if (given.size() < OPTS_DEVOPTSLEN) snprintf(Opts.DeviceOpts[id], OPTS_DEVOPTSLEN, "%s", given.c_str());
      }
    } else {
      // Another device than the one asked for would be a surprise: none is opened.
      os_LogStdErr("/DEV:%s: no such device\n", name.c_str());
      term_UnknownDeviceBox(name.c_str());
      return;
    }
  }
  int id = Opts.ActiveDevice;
  if (id >= 0 && id < OPTS_MAXDEVICES) io_OpenDevice(id, given.empty() ? Opts.DeviceOpts[id] : given.c_str());
}

static MRESULT IntroProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) { return os_DefWindowProc(w, msg, mp1, mp2); }

static void ShowIntro() {
  if (Main.quiet || !hook_IsLoaded()) return;
  HWND d = os_LoadDlg(nullptr, 19255, IntroProc, nullptr);
  if (!d) return;
  LONG scx = os_QuerySysValue(SV_CXSCREEN), scy = os_QuerySysValue(SV_CYSCREEN);
  os_SetWindowPos(d, nullptr, (scx - 500) / 2, (scy - 275) / 2, 500, 275, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  os_CoreLoop();
  hook_Call(HOOK_INTRO, nullptr, 1, (intptr_t)d);
  Main.hwndIntro = d;
  Main.introShownAt = os_RelTime();
}

static void CloseIntro() {
  if (!Main.hwndIntro) return;
  os_DestroyWindow(Main.hwndIntro);
  Main.hwndIntro = nullptr;
}

// ---- TevMain -----------------------------------------------------------------------------

static int InitAll(int argc, char** argv) {
  // 2. Directories.
  SetupDirectories();
  os_LogStdErr("Current Directory= %s\n", Main.workDir.c_str());
  // 3. Session options cleared, program defaults, key map name, instance number, command line.
  memset(&Opts, 0, sizeof Opts);
  prog_Init();
  snprintf(Key.startFile, sizeof Key.startFile, "Standard.tky");
  Main.instance = os_QueryNumTEVs();
  for (LONG& p : Main.pos) p = -1;
  Main.numLock = -1;
  snprintf(Main.progCfg, sizeof Main.progCfg, "Standard.cfg");
  if (main_ReadCommandLine(argc, argv) != 0)
    os_AssertMsg(false, "argc<ARRAYMAX(gArgs)-1", __FILE__, __LINE__, 0);
  if (Main.workDir.Length() && !OSYS::SetCurrentDir(Main.workDir))
    os_LogStdErr("work directory %s not usable\n", Main.workDir.c_str());
  os_SetUnattended(Main.unattended != 0);
  ReadSettings();
  // 4. The local time must be convertible.
  time_t now = time(nullptr);
  struct tm tm;
  os_AssertMsg(localtime_r(&now, &tm) != nullptr, "please_check_your_system_date", __FILE__, __LINE__, 0);
  // 5. Hook library; without restriction bits given, hook 5 may set them.
  hook_Load();
  if (Main.restrictBits == 0 && hook_Call(HOOK_RESTRICT, (int32_t*)&Main.restrictBits, 0) && Main.restrictBits)
    prog_ApplyRestrictions(Main.restrictBits);
  // 6. Time zone.
  if (getenv("TZ")) tzset();
  // 7. Intro window: with the hook library and without /Q.
  os_LogStdErr("Intro-Win\n");
  ShowIntro();
  os_LogStdErr("After Intro Win\n");
  // 8.
  main_UpdateDateTime();
  os_LogStdErr("Init-1.9\n");
  ss_Init();
  term_WireTransfer();
  os_LogStdErr("Init-1.10\n");
  rx_RunSync(ProgOpts.RexxEvent, "OPEN");
  // 9. Session profile.
  os_LogStdErr("Init-2\n");
  LoadSessionProfile();
  // The font catalogue the first fitting of the window needs, built while the rest starts.
  vio_PrebuildFonts(Opts.CodePage >= 100 && Opts.CodePage <= 9999 ? Opts.CodePage : 437,
                    Opts.BoldFont != 0 || Main.boldFonts);
  // 10. Device I/O.
  {
    // The translation profile, before the device opens so that its first bytes are translated
    // too: /TT: must load (its failure is reported); the default only when the user made one.
    char ttFile[1024];
    bool named = GetArgString("TT", ttFile, sizeof ttFile);
    FILENAME deflt(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options", TRANS_DEFAULTFILE);
    if (named) trans_Init(ttFile);
    else if (OSYS::FileExists(deflt)) trans_Init(deflt);
    else trans_Reset();
  }
  os_LogStdErr("Init-2.5\n");
  io_Init();
  OpenStartDevice();
  // 11.
  os_LogStdErr("Init-4\n");
  term_SetTitleBase(TEV_PRODUCT " " TEV_VERSION);
  // 12. Windows.
  os_LogStdErr("Init-5\n");
  if (term_CreateWindows() != 0) return -1;
  em_Init();
  em_SetEmulation(Opts.ActiveEmulation, 1);
  main_WireHostDirectory();
  // The tariff before the host directory: a new month's report at its load needs it.
  fee_Init(nullptr);
  term_WireCallLog();
  ph_Init(GetArgValue("PF"));
  // 13.
  os_LogStdErr("Init-6\n");
  st_ShowBars();
  {
    LONG grow = 0;
    ch_ShowBar(Opts.ShowChat != 0, &grow);
  }
  snip_Sync();
  os_LogStdErr("Init-6.1\n");
  os_LogStdErr("Init-7\n");
  os_LogStdErr("Init-13\n");
  // 14. The start action came from the command line.
  size_t n = strlen(Main.startAction);
  Main.startAction[n + 1] = '*';
  // 15. Placement; an entry called at start may name its own.
  if (Main.pos[2] <= 0 && strncasecmp(Main.startAction, "^CALL=", 6) == 0) {
    std::string pos = ph_NewWinPos(Main.startAction + 6);
    LONG p[4];
    if (!pos.empty() && sscanf(pos.c_str(), "%d , %d , %d , %d", &p[0], &p[1], &p[2], &p[3]) == 4)
      for (int i = 0; i < 4; i++) Main.pos[i] = p[i];
  }
  bool maximise = false;
  PlaceMainWindow(&maximise);
  // 16.
  os_LogStdErr("Init-14\n");
  os_LogStdErr("Init-15\n");
  term_RefreshTitle();
  io_FillDeviceMenu(nullptr); // the device opened before the menu existed
  xfer_Select(Opts.ActiveTransfer); // the active protocol's own Transfer menu items
  msc_ResetTracking(); // new windows: the first run
  msc_TrackChanges();
  st_Update(1);
  // 17. The intro stays at least 900 ms.
  while (Main.hwndIntro && os_RelTime() - Main.introShownAt < 900) {
    os_CoreLoop();
    os_Sleep(100);
  }
  CloseIntro();
  // 18. Inter-instance messages.
  ipc_Init();
  dde_Init(Main.instance);
  // 19. Showing.
  if (TestArg("MIN")) os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_SHOW | OS_SWP_MINIMIZE);
  else if (maximise || TestArg("MAX")) os_SetWindowPos(Main.hwndMainWin, nullptr, 0, 0, 0, 0, OS_SWP_SHOW | OS_SWP_MAXIMIZE);
  else os_ShowWindow(Main.hwndMainWin, true);
  if (!TestArg("MIN") && Main.hwndTerm) os_SetFocus(Main.hwndTerm);
  os_InvalidateWindow(Main.hwndMainWin);
  os_CoreLoop();
  // 20. Stored window keys.
  StoreWindowKeys();
  // 21. Help and sound.
  os_LogStdErr("Init-14.2\n");
  // The help pages delivered with the program (beside the launcher, or share/tev/help).
  FILENAME help(OSYS::DataDir(), "help");
  term_SetHelp(os_HelpInit(help, nullptr));
  os_LogStdErr("Init-14.3\n");
  {
    // The start sound only when the user asked for sounds; else the silent one prepares the output.
    bool sounds = ProgOpts.SoundConnectWav[0] || ProgOpts.SoundBellWav[0] || ProgOpts.SoundDisconnectWav[0] ||
                  ProgOpts.SoundEotWav[0];
    FILENAME start(Main.homeDir, "TEVSTART.WAV");
    Main.soundWorks = os_PlayWav(sounds ? start.c_str() : "NUL.WAV", 0) != 0;
  }
  os_LogStdErr("After TEVWAV\n");
  os_LogStdErr("Init-15\n");
  os_LogStdErr("Init-16\n");
  // 22. Key map; translation tables.
  {
    char keyFile[1024];
    bool named = GetArgString("KEY", keyFile, sizeof keyFile);
    if (named) snprintf(Key.startFile, sizeof Key.startFile, "%s", keyFile);
    FILENAME deflt(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options", Key.startFile);
    FILENAME oldKey(Main.homeDir, "Options", "tev.key");
    if (named || OSYS::FileExists(deflt) || OSYS::FileExists(oldKey)) key_Init(nullptr);
    else { // no key map yet: an empty table, no error for a file the user never made
      key_Clear();
      Key.altKeysFlag = OSYS::FileExists("altkeys.flg");
      os_LogStdErr("key map %s not present: empty table\n", deflt.c_str());
    }
  }
  // 23. Greetings.
  ShowGreeting();
  // 24. Initial events: online bookkeeping starts from "offline", answering off, printer
  // logging can be switched on.
  os_LogStdErr("Init-17\n");
  term_ProcessEvent(EV_ONLINE, 0, nullptr);
  term_ProcessEvent(EV_OFFLINE, 0, nullptr);
  term_ProcessEvent(CMD_ANSWEROFF, 0, nullptr);
  term_EnableCommand(CMD_PRINTERLOGON, true);
  term_EnableCommand(CMD_PRINTERLOGOFF, false);
  // 25. Start action.
  if (Main.startAction[0]) {
    os_LogStdErr("POST EVENT: DOSTRING\n");
    term_PostEvent(EV_ACTIONTEXT, 0, Main.startAction);
  } else if (!rx_PostStartScript() && !GetArgValue("RUN") && !GetArgValue("S")) {
    // No start script of the user's: the host directory or the quick connection instead.
    os_LogStdErr("AUTO-BOOK\n");
    // (not while their module is missing: its notice at every start would only be in the way)
    ULONG show = ProgOpts.AutoShow == 1 ? CMD_HOSTDIRECTORY : ProgOpts.AutoShow == 2 ? CMD_QUICKCONNECT : 0u;
    if (!Main.unattended && show && term_CommandBuilt(show) && !os_QuitPending()) term_PostEvent(show, 0, nullptr);
  }
  // 26. The first start's help, once.
  Main.startingUp = false;
  term_StartedUp();
  if (!ProgOpts.NoInitialHelp && !Main.unattended && !os_QuitPending() && !os_IniFlag(kIniSection, 100, 1))
    term_PostCommand(10220);
  return 0;
}

static void CleanupAll() {
  // 1.
  if (Main.hwndClient) {
    os_StopTimer(Main.hwndClient, 3);
    os_StopTimer(Main.hwndClient, 2);
  }
  OS_SWP placement{};
  bool havePlacement = Main.hwndMainWin && os_QueryWinPos(Main.hwndMainWin, &placement);
  Main.shuttingDown = true;
  // 2. Inter-instance messages; window services and help.
  rx_Shutdown(5000);
  dde_Cleanup();
  ipc_Cleanup();
  term_CloseHelp();
  // 3. What was received and not yet shown still reaches the screen, capture and log, for a
  // second at most; then the capture file is closed and the capture directory's size checked.
  term_DrainReceived(1000);
  capture_CloseLog();
  capture_CloseWindow();
  sb_Close(); // the separate window keeps its place
  capture_CheckDirSize();
  // 4.
  os_LogStdErr("CleanupAll .1\n");
  PhCleanup();
  io_CloseDevice();
  os_LogStdErr("CleanupAll .2\n");
  io_Cleanup();
  os_LogStdErr("CleanupAll .3\n");
  trace_Shutdown();
  os_LogStdErr("CleanupAll .4\n");
  os_LogStdErr("CleanupAll .5\n");
  rx_RunSync(ProgOpts.RexxEvent, "CLOSE");
  // 5. The emulation, the hook library, the windows; the placement is kept unless minimised.
  em_Cleanup();
  hook_Unload();
  if (Main.hwndMainWin) os_ShowWindow(Main.hwndMainWin, false);
  if (havePlacement && !(placement.flags & OS_SWP_MINIMIZE))
    os_IniWriteWindowPos(kIniSection, "MainWin", &placement);
  snip_Destroy();
  term_DestroyWindows();
  // 6. Subsystems; the preview module goes first.
  xfer_Cleanup();
  tap_Unload();
  ss_Cleanup();
  // 7. Obsolete stored keys and sections.
  for (const char* k : {"DialWin", "XferWin", "TransferWin", "SnippetsWin", "BrowsePos", "WindowPos"})
    os_IniMgr(OS_INI_WRITE, 0, kIniSection, k, nullptr, 0, 0);
  for (const char* s : {"Tev-A-Tel PIPs", "Tev-A-Tel TAPs", "PM_ShareHandle:042"})
    os_IniMgr(OS_INI_WRITE, 0, s, nullptr, nullptr, 0, 0);
  os_LogStdErr("_CleanupAll::ss_Cleanup done\n");
}

extern "C" int TevMain(int argc, char** argv, int /*reserved*/, void* module) {
  // Help, version, long forms and unknown switches are settled before anything starts.
  std::vector<std::string> args;
  int early = main_PreParseArgs(argc, argv, args);
  if (early >= 0) return early;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  argc = (int)args.size();
  argv = argp.data();
  // 1. Platform, language, clock; the start-up flag. A fresh record: a process may run the
  // program more than once (tests do).
  main_ResetArgs();
  Main = TEVMAIN{};
  Main.startingUp = true;
  Main.exitCode = 0;
  Main.shuttingDown = false; // a second TevMain in one process starts afresh
  if (os_Initialize((HMODULE)module, argc, argv) != 0) return 99;
  Main.language = atoi(os_GetText(9122));
  os_SetLanguage(Main.language);
  os_RelTime();
  int rc = InitAll(argc, argv);
  os_LogStdErr("_InitAllRC= %d\n", rc);
  os_LogStdErr("WorkPath= %s\n", Main.workDir.c_str());
  os_LogStdErr("HomePath= %s\n", Main.homeDir.c_str());
  os_LogStdErr("Before Main Loop\n");
  if (rc == 0) {
    os_AssertMsg(term_HelpMenuHas(CMD_PRODUCTINFO), "pos!=-1", __FILE__, __LINE__, 0);
    os_PostMsg(Main.hwndClient, 1035, 0, 0);
    if (gNewUserScreen) term_CallOnMain(CellsFollowWindow, nullptr);
    os_PostMsg(Main.hwndClient, 1030, 0, 0);
    os_ThreadWinLoop2(nullptr, Main.hwndMainWin);
  }
  vio_PrebuildFontsWait(); // never asked for when the start failed early
  CleanupAll();
  os_LogStdErr("TevMain::_CleanupAll done\n");
  os_LogStdErr("TevMain::_CleanupWinThread done\n");
  main_ResetArgs();
  os_ReleaseInstance();
  int code = Main.exitCode;
  os_LogStdErr("TevMain::os_Init(-1) done, TevReturnCode=%d\n", code);
  os_LogClose();
  os_Initialize(OS_SHUTDOWN);
  return code;
}
