// term_ProcessEvent: the handler of every event. Events of modules that are not part of the
// program yet are listed in term_EventMissing and do nothing but log that.
#include "comm/io.h"
#include "comm/trace.h"
#include "core/connect.h"
#include "hostdir/ph.h"
#include "core/hooks.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "dialogs/dlg.h"
#include "display/emu.h"
#include "hostdir/calllog.h"
#include "hostdir/fee.h"
#include "hostdir/ph_iemsi.h"
#include "display/capture.h"
#include "display/chat.h"
#include "display/snip.h"
#include "display/winclip.h"
#include "display/scroll.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "keyboard/key.h"
#include "keyboard/trans.h"
#include "script/rx.h"
#include "script/scr.h"
#include "script/scr_learn.h"
#include "script/dde.h"
#include "settings/opts.h"
#include "settings/progopts.h"
#include "shell/otwin.h"
#include "shell/status.h"
#include "shell/status_elements.h"
#include "transfer/xfer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Every event passes the same gates in term_ProcessEvent: typed keys are held while the dialer
// works, a running transfer refuses what is not on its list, and menu id ranges go to their
// modules before the switch picks a handler. Handlers raise further events either by calling the
// dispatcher again, when the effect is needed at once, or by posting, when it may come later. The
// run flags here, io.transfer, the standby record and the held keys are the state these steps
// share. A nonzero result travels back to main_Command, which then leaves the message loop.
TERMFLAGS term_Flags;

namespace {
// Events allowed while a file transfer runs.
const ULONG kTransferAllowed[] = {CMD_SCROLLBACKWINDOW, EV_ONLINE, EV_STANDBY, EV_SESSIONTIMER,
                                  EV_OFFLINE, EV_OFFLINENOCALL, CMD_EDITOR, CMD_COMMANDSHELL,
                                  CMD_LOCKFKEYS, CMD_UNLOCKFKEYS, CMD_EDITCLIPBOARD,
                                  CMD_PRINTCLIPBOARD, CMD_CLEARSCREEN, CMD_LOGTOFILE,
                                  CMD_DEFAULTLOGFILENAME, CMD_LOADPROFILE, CMD_SNIPPETS,
                                  CMD_RECORDSCRIPT, CMD_STARTSCRIPT, CMD_SETLOGFILENAME,
                                  CMD_HOSTDIRECTORY};

// The timers must keep running during a transfer, and EV_ENDPROGRAM comes through because
// EndProgram does its own refusing after ending a dial. A pointer of -1 marks a request that is
// let through whatever its number, such as the disconnect InactivityGuard posts.
bool AllowedDuringTransfer(ULONG event, void* pointer) {
  if (event == EV_TIMER500 || event == EV_TIMER1000 || event == EV_ENDPROGRAM
      || pointer == (void*)(intptr_t)-1) return true;
  for (ULONG e : kTransferAllowed)
    if (e == event) return true;
  return false;
}

void WarningBeep() { os_Beep(1100, 80); }

bool Connected() { return io_QueryCarrier() > 0; }

bool Ask(ULONG text) { return os_MessageBox(Main.hwndMainWin, os_GetText(text), OS_MB_YESNO) == OS_MBID_YES; }

// ---- action strings ----------------------------------------------------------------------
bool StartsNoCase(const char* s, const char* p) { return strncasecmp(s, p, strlen(p)) == 0; }

// A known prefix, in upper or lower case, makes the text a command; anything else, an unknown
// caret word included, is fed to the emulation as typed text. Null does nothing. Some commands run
// before this returns and others are posted, which decides how long their text has to live.
void ActionString(const char* text) {
  if (!text) return;
  const char* rest;
  if (StartsNoCase(text, "^FKEY=")) {
    // Keys count from 1 in the text and from 0 in the options: "^FKEY=3" raises byte 2. Text
    // without a number gives -1 and is dropped by the range test.
    int n = atoi(text + 6) - 1;
    if (n >= 0 && n < OPTS_FKEYS) term_ProcessEvent(EV_FUNCTIONKEY, (UCHAR)n, nullptr);
    return;
  }
  if (StartsNoCase(text, "^EVENT=")) {
    // The form is event|byte|pointer text: "^EVENT=100|2|abc" raises event 100 with byte 2 and a
    // pointer to "abc". A missing byte is 0 and a missing third part gives a null pointer. The
    // byte is cut to 8 bits, so 257 arrives as 1.
    std::vector<std::string> part = os_SplitText(text + 7, '|');
    if (part.empty() || part[0].empty()) return;
    long ev = strtol(part[0].c_str(), nullptr, 10);
    long byte = part.size() > 1 ? strtol(part[1].c_str(), nullptr, 10) : 0;
    if (ev <= 0 || ev >= 32767) {
      os_AssertMsg(false, "(ULONG)event>0 && (ULONG)event<32767", __FILE__, __LINE__, 0);
      return;
    }
    // The pointer text lives in a buffer of the action's own for the time of the event.
    std::string ptr = part.size() > 2 ? part[2] : std::string();
    term_ProcessEvent((ULONG)ev, (UCHAR)byte, part.size() > 2 ? (void*)ptr.c_str() : nullptr);
    return;
  }
  if (StartsNoCase(text, "^RUN=")) {
    term_PostEvent(CMD_STARTSCRIPT, 0, strdup(text + 5)); // freed by the script start
    return;
  }
  if (StartsNoCase(text, "^SHELL=")) {
    std::string arg = std::string("/C ") + (text + 7);
    // Processed here and not posted, because arg is gone once this block is left.
    term_ProcessEvent(CMD_COMMANDSHELL, 0, (void*)arg.c_str());
    return;
  }
  if (StartsNoCase(text, "^EXEC=")) {
    ot_StartProgram(text + 6, nullptr, text + 6, 0);
    return;
  }
  if (StartsNoCase(text, "^CONNECT=")) {
    std::string s = text + 9;
    // Without an "@" the first colon is turned into "!", so "host:23" is dialled as "host!23"; a
    // text with an "@" keeps its colons.
    if (s.find('@') == std::string::npos) {
      size_t c = s.find(':');
      if (c != std::string::npos) s[c] = '!';
    }
    // The pointer comparison has to come first. Only the start action's buffer carries a byte
    // behind its terminator, and the short circuit keeps every other text from being read past its
    // end.
    ph_SetDirectCall(text == Main.startAction && text[strlen(text) + 1] == '*');
    ph_DialString(s.c_str());
    return;
  }
  if (StartsNoCase(text, "^CALL=")) {
    // The start action from the command line carries a "*" behind its end: a direct call.
    ph_SetDirectCall(text == Main.startAction && text[strlen(text) + 1] == '*');
    ph_CallByNames(text + 6);
    return;
  }
  if (StartsNoCase(text, "^XFER=")) {
    // The event runs after this function has returned, when the caller's text may be gone, so it
    // gets the text from xfer_OwnedText and not the pointer into it.
    term_PostEvent(CMD_EXTERNALXFER, 0, xfer_OwnedText(text + 6));
    return;
  }
  if (StartsNoCase(text, "^DOSXFER=")) {
    term_PostEvent(CMD_EXTERNALDOSXFER, 0, xfer_OwnedText(text + 9));
    return;
  }
  if (StartsNoCase(text, "^KEY=")) {
    rest = text + 5;
    term_SendKeyName(rest);
    return;
  }
  term_FeedTyped(text);
}

// The first three events carry an index that is checked against its table; one out of range gives
// null, which ActionString ignores. For other events the pointer itself is the text.
const char* ActionText(ULONG event, UCHAR n, void* pointer) {
  switch (event) {
  case EV_USERBUTTON: return n < OPTS_USERBUTTONS ? Opts.UserValue[n] : nullptr;
  case EV_FUNCTIONKEY: return n < OPTS_FKEYS ? Opts.FKey[n] : nullptr;
  case EV_AUTOREPLY: return n < OPTS_AUTOMACROS ? Opts.AutoReplyOut[n] : nullptr;
  default: return (const char*)pointer;
  }
}

// ---- the inactivity guard of the one-second timer ----------------------------------------
void InactivityGuard() {
  if (!Opts.TimeoutTime || io.transfer) return;
  if (io_QueryCarrier() == 0) return; // on, or the device cannot tell (-1)
  ULONG now = os_RelTime() / 1000;
  // Both sides are in seconds and the limit itself still passes: with TimeoutTime 60 the guard
  // acts once 61 seconds have gone by.
  if (now - io.lastActivity <= (ULONG)Opts.TimeoutTime) return;
  // Restarting the count before acting spaces the repeats by the time-out; otherwise each
  // one-second tick would act again.
  io.lastActivity = now;
  // Control 0 keeps the line busy: "^!" sends a break, an empty string a space, other text its
  // expanded form. Any other value hangs up, with -1 as the pointer so that Disconnect asks no
  // question.
  if (Opts.TimeoutControl == 0) {
    const char* t = Opts.TimeoutString;
    if (!strcmp(t, "^!")) io_SendBreak();
    else if (!*t) term_ProcessEvent(EV_SENDTYPED, ' ', nullptr);
    else term_SendExpanded(t);
  } else {
    term_PostEvent(CMD_DISCONNECT, 0, (void*)(intptr_t)-1);
  }
}

// Standby: while minimised with the carrier known to be off, the device is closed (answering
// remembered) and the title says so; restoring opens it again.
// The dispatcher's own state.
struct EVENTSTATE {
  bool standby = false;          // the device is closed for standby
  bool standbyAnswering = false; // answering was on before it
  // -2 equals neither 0 nor 1, so the first tick always counts as a change and sets the title.
  int lastCarrier = -2;          // carrier seen by the last one-second tick
};
EVENTSTATE Ev;

void WaitProcessing(ULONG ms) { // 1.5 s in 100 ms steps, the window kept alive
  for (ULONG t = 0; t < ms; t += 100) {
    os_CoreLoop();
    os_Sleep(100);
  }
}

void Standby(UCHAR on) {
  if (on) {
    // Only a carrier known to be off (0) lets the device close; -1, where the device cannot tell,
    // keeps it open just as a carrier does. No open device means there is nothing to put on
    // standby.
    if (!Opts.Standby || io.transfer || io_QueryCarrier() != 0 || io_CurrentDevice() < 0) return;
    HMENU m = term_PopupMenu();
    // Read before answering is switched off, since CMD_ACCEPTCALLS rewrites this very check mark.
    Ev.standbyAnswering = m && os_MenuIsChecked(m, CMD_ACCEPTCALLS);
    if (Ev.standbyAnswering) {
      term_ProcessEvent(CMD_ACCEPTCALLS, 0, nullptr);
      WaitProcessing(1500);
    }
    io_CloseDevice();
    Ev.standby = true;
    msc_SetTitleBar("Standby");
    return;
  }
  // Going on standby may have been declined, so a restore acts only if the device was really
  // closed here; otherwise it would open a device that is already open.
  if (!Ev.standby) return;
  Ev.standby = false;
  int id = Opts.ActiveDevice;
  if (id >= 0 && id < OPTS_MAXDEVICES) io_OpenDevice(id, Opts.DeviceOpts[id]);
  msc_ResetTitle();
  term_RefreshTitle();
  if (Ev.standbyAnswering) {
    WaitProcessing(1500);
    term_ProcessEvent(CMD_ACCEPTCALLS, 1, nullptr);
  }
}

// Saves under the current profile name (asked only when there is none yet).
int SaveProfile(const char* name) {
  // Declared outside the block below because name may point into it until opts_Save returns.
  char cur[OPTS_NAMEMAX] = "";
  if (!name) {
    opts_CurrentName(cur, sizeof cur);
    name = cur[0] ? cur : Main.optionsFile;
  }
  return opts_Save(name);
}

// Menu commands whose modules are not part of the program yet: each says so when chosen.
struct NOTBUILT {
  ULONG ids[12];
  const char* what;
};
const NOTBUILT kNotBuilt[] = {
    {{0}, nullptr}, // every menu command is built now: a module added later lists its commands here
};

// Zero marks an unused slot and is skipped, so an entry holding only zeros matches no event and
// may stand as a placeholder in the table.
const NOTBUILT* NotBuilt(ULONG event) {
  for (const NOTBUILT& n : kNotBuilt)
    for (ULONG id : n.ids)
      if (id && id == event) return &n;
  return nullptr;
}

// An event that is neither handled nor listed is ignored without a notice; the result is 0 either
// way, so the program goes on.
int NotBuiltYet(ULONG event) {
  if (const NOTBUILT* n = NotBuilt(event)) term_EventMissing(event, n->what);
  return 0;
}

// ---- End Program -------------------------------------------------------------------------
int EndProgram() {
  if (ph_Dialing()) ph_EndDial(0); // End Program ends the dialing, as its Cancel does
  // Tested after the dial was ended, so only what still holds the line, or a script, refuses the
  // end.
  if (io.transfer || term_Flags.scriptRunning) {
    os_LogStdErr("End Program refused: %s\n", io.transfer ? "a transfer or dialling holds the line" : "a script runs");
    WarningBeep();
    return 0;
  }
  if (term_Flags.programsRunning) {
    os_MessageBox(Main.hwndMainWin, os_GetText(10340), OS_MB_WARNING);
    return 0;
  }
  bool online = Connected();
  if (online && ProgOpts.NoQuitWhenOnline) {
    os_MessageBox(Main.hwndMainWin, os_GetText(10342), OS_MB_WARNING);
    return 0;
  }
  // Online, either option leads to one question made of both texts; offline only SafAskQuit asks.
  // The two boxes have different buttons, so each is compared with its own accepting answer.
  if (online && (ProgOpts.SafAskQuit || ProgOpts.SafAskHangup)) {
    STRING q;
    q.Printf("%s\r%s", os_GetText(10000), os_GetText(9602));
    if (os_MessageBox(Main.hwndMainWin, q, OS_MB_YESNO) != OS_MBID_YES) return 0;
  } else if (!online && ProgOpts.SafAskQuit) {
    if (os_MessageBox(Main.hwndMainWin, os_GetText(10000), OS_MB_OKCANCEL) != OS_MBID_OK) return 0;
  }
  // Saved only when no refusal can follow any more. The result is not looked at, so a failed save
  // does not keep the program from ending.
  if (ProgOpts.AutoOptsSave) SaveProfile(nullptr);
  return 1;
}
} // namespace

bool term_CommandBuilt(ULONG id) { return NotBuilt(id) == nullptr; }

// Only saves the profile, under the same option as EndProgram; leaving the message loop is up to
// the caller.
void term_EndWithoutQuestions() {
  os_LogStdErr("End Program without questions\n");
  if (ProgOpts.AutoOptsSave) SaveProfile(nullptr);
}

namespace {

void Disconnect(void* pointer) {
  // A pointer of -1 hangs up without asking, which the inactivity guard relies on. Otherwise
  // SafAskHangup decides, and an answer other than OK leaves the line as it is.
  if (pointer != (void*)(intptr_t)-1 && ProgOpts.SafAskHangup &&
      os_MessageBox(Main.hwndMainWin, os_GetText(10003), OS_MB_OKCANCEL) != OS_MBID_OK)
    return;
  term_Notice(os_GetText(9295), 0);
  ph_IemsiReset();
  io_Hangup();
  if (io_CurrentDevice() == 1 && !Main.noEatModemEcho) io_purgeline(150, 0);
  // Called directly, so the online timer stops with the hang-up and does not run on until a later
  // event.
  term_ProcessEvent(EV_OFFLINE, 0, nullptr);
  // -1 stands in the place of a received byte and ends an auto-login, as CMD_STOPAUTOLOGIN does.
  ph_AutoLoginRx(-1);
  term_RefreshTitle();
}

// The online timer set from a text, or from the user's answer when none is given.
void SessionTimer(const char* text) {
  // Has to outlive the block below, because text points into it.
  std::string asked;
  bool ask = !text;
  if (ask) {
    if (!os_EntryBox(Main.hwndMainWin, os_GetText(9555), asked, false)) return;
    text = asked.c_str();
  }
  // The outcome is announced only to a user who was asked; a text handed in by an event succeeds
  // or fails without a notice.
  bool ok = fee_SetTimer(text) == 1;
  if (ask) term_Notice(os_GetText(ok ? 9485 : 9480), 0);
  st_Update(0);
}

// Keys typed while the dialer reads the line itself are kept, and sent once the call is
// connected: what the user typed at the host's first prompt is not lost.
std::string g_heldTyped;

void SendTyped(UCHAR byte, void* pointer);

void HoldTyped(UCHAR byte, void* pointer) {
  // The byte has two meanings: without a pointer it is the character, with one it is the number of
  // bytes there, at most 255. SendTyped reads its parameters the same way.
  const UCHAR* bytes = pointer ? (const UCHAR*)pointer : &byte;
  int count = pointer ? byte : 1;
  // Input that would take the store past 4096 bytes is refused whole, with a beep, and not cut: at
  // 4090 held bytes, 6 more fit and 7 do not.
  if (g_heldTyped.size() + (size_t)count <= 4096) g_heldTyped.append((const char*)bytes, (size_t)count);
  else WarningBeep();
}

// While a script locks the keyboard the whole input is dropped with a beep and not kept for later.
// Otherwise each byte goes through macro, learning, echo and chat before it is written, one at a
// time, so a macro can take a single byte out of the middle.
void SendTyped(UCHAR byte, void* pointer) {
  if (term_Flags.typingLocked) {
    os_Beep(4000, 50);
    return;
  }
  const UCHAR* bytes = pointer ? (const UCHAR*)pointer : &byte;
  int count = pointer ? byte : 1;
  for (int i = 0; i < count; i++) {
    UCHAR c = bytes[i];
    // A byte the macro handling takes goes no further here: it is not learnt, echoed or written by
    // this loop.
    if (key_AutoMacro(c)) continue;
    if (term_Flags.learning) scr_LearnSent(c);
    if (Opts.Echo) term_EchoLocal(c);
    if (ch_ChatOn()) ch_ChatOutBytes(&c, 1, false);
    io_Write(&c, 1);
  }
}
} // namespace

// Empties the store on every path, so keys held for one call cannot turn up in the next. After a
// failed call they are dropped with a beep.
void term_DialEnded(bool connected) {
  std::string held;
  held.swap(g_heldTyped);
  if (held.empty()) return;
  if (!connected) {
    WarningBeep();
    return;
  }
  // The count travels in a UCHAR, so one call carries at most 255 bytes: 600 held bytes go out as
  // 255, 255 and 90.
  for (size_t at = 0; at < held.size(); at += 255) {
    size_t n = std::min((size_t)255, held.size() - at);
    // Calls SendTyped and not the dispatcher, which would put the bytes back into the store if the
    // dialer still counted as dialing.
    SendTyped((UCHAR)n, (void*)(held.data() + at));
  }
}


void term_EventMissing(ULONG event, const char* what) {
  os_LogStdErr("EVENT %d: %s is not available in this build\n", (int)event, what);
  STRING t;
  t.Printf(os_GetText(9618), what);
  term_Notice(t, 0);
}

void term_Notice(const char* text, int code) {
  if (!code) code = 37;
  // Traced for code 40: 40 / 16 = 2 gives 2000 ms, 40 % 16 = 8 gives 800 ms, so the notice gets
  // 2800 ms.
  ULONG ms = (ULONG)(code / 16) * 1000 + (ULONG)(code % 16) * 100;
  os_ShowNotice(Main.hwndMainWin, text, ms);
}

int term_ProcessEvent(ULONG event, UCHAR byte, void* pointer) {
  // These three come too often to be logged.
  if (event != EV_SHOWRECEIVED && event != EV_TIMER500 && event != EV_TIMER1000) {
    os_LogStdErr("PROCESS EVENT: %d ", (int)event);
    os_LogStdErr("(PARM %04X %08X)\n", (unsigned)byte, (unsigned)(uintptr_t)pointer);
  }
  // Has to precede the transfer test: EV_SENDTYPED is not on the transfer's list, so with
  // io.transfer set the keys would be lost to a beep and not held.
  if (event == EV_SENDTYPED && ph_Dialing()) {
    HoldTyped(byte, pointer);
    return 0;
  }
  if (io.transfer && !AllowedDuringTransfer(event, pointer)) {
    WarningBeep();
    return 0;
  }
  if (event >= CMD_XFRMENU_FIRST && event <= CMD_XFRMENU_LAST) { // the protocol's own items
    xfer_Command(event, byte, pointer);
    return 0;
  }
  // The whole range of directory items becomes one event, with the chosen id in the pointer; a
  // pointer passed in is replaced. The transfer test above has already judged the id itself.
  if (event >= CMD_HOSTDIRMENU_FIRST && event <= CMD_HOSTDIRMENU_LAST) {
    pointer = (void*)(uintptr_t)event;
    event = EV_HOSTDIRITEM;
  }
  if (event >= CMD_DEVMENU_FIRST && event <= CMD_DEVMENU_LAST) {
    io_MenuCommand((int)event);
    return 0;
  }
  switch (event) {
  case EV_SHOWRECEIVED: {
    int32_t count = term_Recv.count;
    // The hook gets the address of the count as well as the cells, so it can change both before
    // anyone else sees the batch.
    hook_Call(HOOK_RECEIVED, nullptr, 2, (intptr_t)term_Recv.cells, (intptr_t)&count);
    // The count may come back from the hook with any value, and the loops below index the cells by
    // it, so it is forced into 0 to IO_BATCH_MAX + 4.
    if (count < 0) count = 0;
    if (count > IO_BATCH_MAX + 4) count = IO_BATCH_MAX + 4;
    // Learning and the auto-login come after the hook and see what it left. Both take only cells
    // below 256, those that hold a byte.
    if (term_Flags.learning)
      for (int32_t i = 0; i < count; i++)
        if (term_Recv.cells[i] < 256) scr_LearnReceived((unsigned char)term_Recv.cells[i]);
    if (ph_AutoLoginRunning())
      for (int32_t i = 0; i < count; i++)
        if (term_Recv.cells[i] < 256) ph_AutoLoginRx(term_Recv.cells[i]);
    // The dump view wins over chat; with neither on, the cells go to the emulation.
    if (!Opts.DumpMode && ch_ChatOn()) ch_ChatOut(term_Recv.cells, count, true);
    else term_ShowCells(term_Recv.cells, count);
    // In host mode each received byte is written back to the line, which gives the other side its
    // echo.
    if (Opts.Host)
      for (int32_t i = 0; i < count; i++)
        if (term_Recv.cells[i] < 256) {
          UCHAR c = (UCHAR)term_Recv.cells[i];
          io_Write(&c, 1);
        }
    // Marks the batch as used up, after everything above has read it.
    term_Recv.count = 0;
    return 0;
  }
  case EV_SENDTYPED:
    SendTyped(byte, pointer);
    return 0;
  case EV_TIMER500:
    term_UpdateMenus(0);
    em_PrinterControl(3, 0); // a printer-controller job that went quiet is closed
    if (!io.transfer && ProgOpts.DisableRxTxLeds != 1) st_SetLamp(3, 0, 0);
    // The half-second tick also drives scripts of kind 1. Without the transfer test the dispatcher
    // would refuse the step with a beep at every tick, as EV_SCRIPTSTEP is not on the transfer's
    // list.
    if (rx_ScriptKind == 1 && !io.transfer) term_ProcessEvent(EV_SCRIPTSTEP, 0, nullptr);
    st_ShowLamps(0);
    return 0;
  case CMD_RECORDSCRIPT:
    scr_LearnStart(byte != 0, (const char*)pointer);
    st_SetLamp(2, 1, 0);
    return 0;
  case CMD_STOPRECORDING:
    scr_LearnStop((const char*)pointer);
    st_SetLamp(2, 0, 0);
    return 0;
  case EV_WAITMATCHED: case EV_SCRIPTTIMER: case EV_SCRIPTSTEP:
    // With no script of kind 1 the event is dropped, so a timer that fires late does no harm.
    if (rx_ScriptKind == 1) scr_Step((long)event);
    return 0;
  case EV_TIMER1000: {
    if (rx_ScriptKind == 1 && scr_SetTimer(-1)) term_ProcessEvent(EV_SCRIPTTIMER, 0, nullptr);
    dde_Tick();
    // The title follows the carrier (connect and disconnect).
    int carrier = io_QueryCarrier() > 0;
    // Asked every second, not only on a change seen here: a carrier the dialer reported may
    // have gone before this poll saw it. Repeats are ignored there; the dialer reports its own.
    if (!ph_Dialing()) ph_CarrierChange(carrier, 0); // a lost carrier also clears the current call
    if (carrier != Ev.lastCarrier) {
      Ev.lastCarrier = carrier;
      term_RefreshTitle();
    }
  }
    term_ClearDataPending();
    main_UpdateDateTime();
    capture_CheckLogName();
    capture_FlushLog();
    st_Update(0);
    InactivityGuard();
    return 0;
  case CMD_SAVEPROFILE:
    if (SaveProfile(nullptr) != 0) term_Notice(os_GetText(9215), 0);
    term_RefreshTitle();
    return 0;
  case CMD_SAVEPROFILEAS: // Save As: the pointer's name, else asked
    if (opts_Save(pointer ? (const char*)pointer : nullptr) != 0) term_Notice(os_GetText(9215), 0);
    term_RefreshTitle();
    return 0;
  case CMD_LOADPROFILE: {
    if (io.transfer) { // a reload could reopen the device under the running transfer
      WarningBeep();
      return 0;
    }
    // Noted before the load, because applying the new options can change the device. The init
    // below is sent only if device 1 was in use both before and after; a change from another
    // device to 1 does not send it here.
    int wasDevice = io_CurrentDevice();
    if (opts_Load((const char*)pointer) == 0) {
      term_ApplyOptions();
      if (wasDevice == 1 && io_CurrentDevice() == 1 && Opts.ModemLoadInit) io_InitDevice(0);
      term_RefreshTitle();
    }
    return 0;
  }
  case CMD_RESETPROFILE:
    if (Ask(9190)) {
      opts_SetDefaults(&Opts);
      // A later save without a name takes the current name, so setting it back keeps the defaults
      // from overwriting the profile that was loaded before.
      opts_SetCurrentName(Main.optionsFile);
      term_ApplyOptions();
    }
    return 0;
  case CMD_IOSTATUS:
    io_ShowStatus();
    return 0;
  // A dialled call goes through this three times: byte 1 arms the timer, the connect runs it, and
  // going offline stops it. A connection without a dial finds the timer not armed and starts it in
  // the second step.
  case EV_ONLINE: case EV_OFFLINE: case EV_OFFLINENOCALL:
    if (event == EV_ONLINE && byte == 1) { // connecting: a dial began
      fee_ArmTimer(io_CurrentDevice() == 1);
    } else if (event == EV_ONLINE) {
      // serial/modem: the modems' connect time counts; a dial set the timer already
      if (!fee_TimerArmed()) fee_StartTimer(io_CurrentDevice() == 1);
      fee_RunTimer(1);
    } else fee_RunTimer(0);
    term_RefreshTitle();
    st_Update(0);
    return 0;
  case CMD_EDITPROFILE: case CMD_PAGEDEVICE: case CMD_PAGETERMINAL: case CMD_PAGEMODEM: case CMD_PAGETRANSFER:
  case CMD_PAGEEMULATION: case CMD_PAGEFKEYS: case CMD_PAGECOLOURS: case CMD_PAGEFONTS: case CMD_PAGELOGGING:
  case CMD_PAGEAUTOMACROS: case CMD_PAGEBUTTONS:
    if (dlg_SessionProfile(event)) term_ApplyOptions();
    return 0;
  case CMD_PROGRAMSETTINGS:
    if (dlg_ProgramSettings()) {
      msc_TrackChanges();
      term_UpdateMenus(1);
      term_RefreshTitle();
      st_Update(1);
    }
    return 0;
  case CMD_PRODUCTINFO:
    dlg_ProductInfo();
    return 0;
  case CMD_EDITPHONECOST:
    fee_Dialog();
    st_Update(1);
    return 0;
  case EV_SESSIONTIMER:
    SessionTimer((const char*)pointer);
    return 0;
  case CMD_LOCKFKEYS:
    ProgOpts.FKeysLocked = 1;
    term_Notice(os_GetText(9335), 0);
    return 0;
  case CMD_UNLOCKFKEYS:
    // With protection on, only a result of 1 from the password question unlocks; any other leaves
    // the keys locked without a notice.
    if (ProgOpts.ProtectUnlockFKeys) {
      if (prog_AskPassword() == 1) {
        ProgOpts.FKeysLocked = 0;
        term_Notice(os_GetText(9340), 0);
      }
    } else ProgOpts.FKeysLocked = 0;
    return 0;
  case CMD_DISCONNECT:
    Disconnect(pointer);
    return 0;
  case CMD_STOPAUTOLOGIN:
    ph_AutoLoginRx(-1);
    return 0;
  case CMD_HOSTDIRECTORY: case CMD_QUICKCONNECT: case EV_HOSTDIRITEM: case CMD_CALLNEXT:
    // The result is passed on, so a nonzero one ends the program just as EV_ENDPROGRAM can.
    return ph_Command(event, byte, pointer);
  case CMD_IEMSISETTINGS: // byte 1: the login the request detector asks for
    return ph_IemsiCommand(byte, pointer);
  case CMD_CLEARSCREEN:
    term_ClearScreen();
    if (ch_ChatOn()) ch_SplitChat(1);
    return 0;
  case CMD_EDITOR:
    ot_Editor((const char*)pointer);
    return 0;
  case CMD_COMMANDSHELL:
    ot_Shell((const char*)pointer);
    return 0;
  case CMD_NEWWINDOW: {
    char cur[OPTS_NAMEMAX] = "";
    opts_CurrentName(cur, sizeof cur);
    ot_NewInstance(cur[0] ? cur : Main.optionsFile, nullptr, nullptr);
    return 0;
  }
  case CMD_SHOWMENU: case CMD_SHOWSCROLLBAR:
    if (event == CMD_SHOWMENU) Opts.ShowMenu = byte ? 1 : 0;
    else Opts.ShowScrollbar = byte ? 1 : 0;
    msc_TrackChanges();
    // Posted, so the profile is saved by a later event, once this one is done.
    term_PostEvent(CMD_SAVEPROFILE, 0, nullptr);
    return 0;
  case CMD_SHOWCHAT:
    ch_LocalTyping(byte);
    return 0;
  case CMD_SPLITCHAT:
    ch_SplitChat(byte);
    return 0;
  case CMD_PRINTSCREEN:
    msc_SaveScreen("$PRINTER");
    return 0;
  case CMD_SAVESCREEN:
    msc_SaveScreen("$FILE");
    return 0;
  // The tests run left to right: device 1 or a live connection is initialised straight away, and
  // for the rest term_Reconnect is tried first, with the init only if it returns false.
  case CMD_INITDEVICE:
    // After a disconnect the device comes back; a modem's init string is its own business.
    if (io_CurrentDevice() == 1 || Connected() || !term_Reconnect()) io_InitDevice(1);
    return 0;
  case EV_ENDPROGRAM:
    return EndProgram();
  case CMD_KEYMAP:
    key_Dialog(Main.hwndMainWin);
    return 0;
  case CMD_EDITTRANSLATION:
    trans_Dialog();
    return 0;
  case CMD_MARK:
    term_Notice(os_GetText(9507), 0);
    return 0;
  case EV_STANDBY:
    Standby(byte);
    return 0;
  case CMD_LOADKEYMAP:
    key_Load((const char*)pointer);
    return 0;
  case CMD_ACCEPTCALLS:
    // A refused change turns the byte back: asked for 1 and refused, it becomes 0. The marks below
    // are then set from it in both menus, which also corrects the one main_Command flipped before
    // the event ran.
    if (!io_AcceptCalls(byte)) byte = !byte;
    if (HMENU m = term_PopupMenu()) os_MenuCheck(m, CMD_ACCEPTCALLS, byte != 0);
    if (HMENU m = term_MenuBar()) os_MenuCheck(m, CMD_ACCEPTCALLS, byte != 0);
    // The two separate commands exclude each other: with answering on, only the one that turns it
    // off can be chosen.
    term_EnableCommand(CMD_ANSWERON, !byte);
    term_EnableCommand(CMD_ANSWEROFF, byte != 0);
    return 0;
  case CMD_SHOWTOOLBAR: case CMD_SHOWUSERBAR: case CMD_SHOWSTATUSLINE: case CMD_TOOLBARSETUP:
    st_WindowElement(event, byte);
    return 0;
  case CMD_ANSWERON: return term_ProcessEvent(CMD_ACCEPTCALLS, 1, nullptr);
  case CMD_ANSWEROFF: return term_ProcessEvent(CMD_ACCEPTCALLS, 0, nullptr);
  case EV_USERBUTTON: case EV_FUNCTIONKEY: case EV_AUTOREPLY: case EV_ACTIONTEXT:
    // The text is looked up and carried out within the event, so a pointer given with
    // EV_ACTIONTEXT has to stay valid only until this returns.
    ActionString(ActionText(event, byte, pointer));
    return 0;
  case CMD_STARTSCRIPT: case CMD_STOPSCRIPT: case CMD_EDITSCRIPT: case CMD_ENCRYPTSCRIPT:
    rx_Event(event, (char*)pointer);
    return 0;
  case CMD_LOGTOFILE: case CMD_SETLOGFILENAME: case CMD_DEFAULTLOGFILENAME:
  case CMD_DELETELOGFILES: case CMD_CAPTURECLEAR: case CMD_CAPTURELOAD: case CMD_CAPTURESAVE:
  case CMD_CAPTUREEDIT: case CMD_CAPTUREPRINT:
  case CMD_CAPTURESHOW: case CMD_LOGTOPRINTER: case CMD_PRINTERLOGON: case CMD_PRINTERLOGOFF:
    capture_Command(event, byte, pointer);
    return 0;
  case CMD_SCROLLTOEDITOR: case CMD_SCROLLFIND: case CMD_SCROLLBACK: case CMD_SCROLLCLEAR:
  case CMD_SCROLLBACKWINDOW:
    sb_Command(event, byte);
    return 0;
  case CMD_RESERVED:
    return 0;
  case CMD_SENDBREAK:
    io_SendBreak();
    return 0;
  case CMD_COPYWINDOW: case CMD_PASTE: case CMD_PASTENOBREAKS: case CMD_PASTEQUOTED:
  case CMD_PASTECISQUOTED: case CMD_EDITCLIPBOARD: case CMD_PRINTCLIPBOARD:
    wc_Command(event);
    return 0;
  case CMD_SNIPPETS:
    snip_Command(byte);
    return 0;
  case CMD_EXTERNALXFER: case CMD_EXTERNALDOSXFER: case CMD_SENDBINARY: case CMD_SENDTEXT: case CMD_UPLOAD:
  case CMD_DOWNLOAD:
    xfer_Command(event, byte, pointer);
    return 0;
  }
  // Reached only by events without a case above.
  return NotBuiltYet(event);
}
