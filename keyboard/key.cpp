// key_ProcessChar: the order in which a key is offered, the F-key macros, the built-in
// assignments, and the typed abbreviations (AutoMacros).
#include "keyboard/key.h"
#include "comm/io.h"
#include "core/term.h"
#include "display/emu.h"
#include "core/tevmain.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Stand-ins until the core binds the program's services (core/wiring.cpp).
static void NoByte(UCHAR) {}
static void NoText(const char*) {}
static void NoEvent(ULONG, UCHAR, void*) {}
static void NoCommand(ULONG) {}
static bool NoFileError(const char*, int) { return false; }

KEYSERVICES key_Services = {
    NoByte, NoText, NoEvent, NoCommand, nullptr, nullptr, nullptr, nullptr, NoText, NoFileError, nullptr, nullptr,
};

void key_Init(const char* file) {
  key_Clear();
  key_Load(file);
  Key.altKeysFlag = OSYS::FileExists("altkeys.flg");
}

static bool IsAlnum(UCHAR c) { return isalnum(c) != 0; }

// Opens the first menu of the main window, as Alt and its letter would.
static void OpenFirstMenu() {
  if (!Main.hwndMainWin) return;
  KEYEVENT m{};
  m.flags = OS_KEY_CHAR | OS_KEY_ALT;
  m.character = m.oemChar = (Main.language == 1) ? 'f' : 'a';
  m.repeat = 1;
  os_SendMsg(Main.hwndMainWin, WM_CHAR, (MPARAM)&m, 0);
}

// Alt with a printable character and without Ctrl: what Linux terminals send as ESC and the
// character (Meta).
static bool AltChar(const KEYEVENT* k, UCHAR c) {
  return (k->flags & OS_KEY_CHAR) && (k->flags & OS_KEY_ALT) && !(k->flags & OS_KEY_CTRL) && c > 32 && c < 127;
}

static void SendMeta(UCHAR c) {
  key_Services.sendByte(27);
  key_Services.sendByte(c);
}

// Keys the program itself acts on: the accelerators and the built-in scrollback, paste,
// transfer and menu keys. The device and the emulation never encode them for the host (a key
// map still may).
static bool ProgramKey(const KEYEVENT* k) {
  bool shift = k->flags & OS_KEY_SHIFT, ctrl = k->flags & OS_KEY_CTRL, alt = k->flags & OS_KEY_ALT;
  USHORT vk = (k->flags & OS_KEY_VIRTUAL) ? k->vkey : 0;
  if (key_Services.acceleratorCommand && (!ProgAdmin.DisableAcceleratorKeys || vk == OS_VK_INSERT) &&
      key_Services.acceleratorCommand(k))
    return true;
  switch (vk) {
  case OS_VK_PAGEUP: return shift || ctrl || alt;
  case OS_VK_PAGEDOWN: return (shift || ctrl) && !alt;
  case OS_VK_UP: return shift && !ctrl && !alt;
  case OS_VK_INSERT: return alt && !ctrl;
  case OS_VK_F10: return !shift && !ctrl && !alt && Opts.ShowMenu; // without a menu bar: the host's
  }
  return false;
}

// Built-in processing of a key nobody else took.
static int BuiltIn(const KEYEVENT* k) {
  bool shift = k->flags & OS_KEY_SHIFT, ctrl = k->flags & OS_KEY_CTRL, alt = k->flags & OS_KEY_ALT;
  bool hasChar = (k->flags & OS_KEY_CHAR) != 0;
  UCHAR c = Opts.CodePage == 437 ? k->oemChar : k->character;
  USHORT vk = (k->flags & OS_KEY_VIRTUAL) ? k->vkey : 0;
  if (hasChar && c == 13) { // a CR is the Enter key
    hasChar = false;
    vk = OS_VK_ENTER;
  }
  if (alt && !ctrl && hasChar && (c == 'v' || c == 'V')) {
    OpenFirstMenu();
    return 1;
  }
  if (hasChar && !ctrl && !alt && k->unicode >= 0x80 && key_Services.hostUtf8 && key_Services.hostUtf8()) {
    // a UTF-8 host gets the character as UTF-8, whatever the 8-bit sets hold of it
    std::string u;
    os_AppendUtf8(u, k->unicode);
    for (char b : u) key_Services.sendByte((UCHAR)b);
    return 1;
  }
  if (hasChar && !ctrl && !alt) {
    key_Services.sendByte(c);
    if (k->secondChar) key_Services.sendByte(k->secondChar);
    return 1;
  }
  if (vk >= OS_VK_F1 && vk <= OS_VK_F12 && ctrl && !shift && !alt) {
    term_CallByCtrlFKey(vk - OS_VK_F1 + 1);
    return 1;
  }
  if (vk && !alt) {
    switch (vk) {
    case OS_VK_BACKSPACE:
      if (!shift) { key_Services.sendByte(ctrl ? 127 : 8); return 1; }
      break;
    case OS_VK_PAUSE:
      Key.paused = !Key.paused;
      if (Key.paused) key_Services.notice(os_GetText(10341));
      term_SetPaused(Key.paused);
      return 1;
    case OS_VK_ESC:
      if (!shift && !ctrl) { key_Services.sendByte(27); return 1; }
      break;
    case OS_VK_PAGEUP:
      if (shift && !ctrl) { key_Services.postEvent(CMD_SCROLLBACK, 20, nullptr); return 1; }
      if (ctrl && !shift) { key_Services.postCommand(CMD_UPLOAD); return 1; }
      if (ctrl && shift) { key_Services.postCommand(CMD_SENDTEXT); return 1; }
      break;
    case OS_VK_PAGEDOWN:
      if (ctrl && !shift) { key_Services.postCommand(CMD_DOWNLOAD); return 1; }
      break;
    case OS_VK_UP:
      if (shift && !ctrl) { key_Services.postEvent(CMD_SCROLLBACK, 1, nullptr); return 1; }
      break;
    case OS_VK_DELETE:
      if (!shift && !ctrl) { key_Services.sendByte(127); return 1; }
      break;
    case OS_VK_SCROLLLOCK:
      if (Opts.ScrlLock == 1) {
        key_Services.postEvent(CMD_SHOWCHAT, (k->locks & OS_LOCK_SCROLL) ? 1 : 0, nullptr);
        return 1;
      }
      break;
    case OS_VK_ENTER:
      if (!ctrl) { key_Services.sendByte(13); return 1; }
      break;
    case OS_VK_F10: // the menu bar, as in other Linux terminals
      if (!shift && !ctrl && Opts.ShowMenu) { OpenFirstMenu(); return 1; }
      break;
    }
  }
  if (hasChar && ctrl && !alt && ((c >= 64 && c <= 122) || c < 33)) {
    key_Services.sendByte(c & 31);
    return 1;
  }
  if (AltChar(k, c)) {
    if (c == 'c' && !ProgAdmin.DisableAcceleratorKeys) {
      key_Services.postEvent(CMD_SHOWCHAT, 1, nullptr);
      return 1;
    }
    SendMeta(c); // no accelerator uses it: the host's, as Meta
    return 1;
  }
  if (vk == OS_VK_INSERT && alt && !ctrl && (k->scan == 0x68 || !(k->locks & OS_LOCK_NUM))) {
    key_Services.postEvent(CMD_PASTENOBREAKS, 0, nullptr);
    return 1;
  }
  if (vk == OS_VK_PAGEUP && ctrl && alt) {
    key_Services.postCommand(CMD_SENDBINARY);
    return 1;
  }
  if (vk == OS_VK_PAGEUP && alt && !shift && !ctrl) {
    key_Services.postEvent(CMD_SCROLLBACKWINDOW, 0, nullptr);
    return 1;
  }
  return -1;
}

static int ProcessOne(const KEYEVENT* in) {
  KEYEVENT ev = *in;
  const KEYEVENT* k = &ev;
  // 1. Alt release characters (keypad entry with Alt held).
  if (Key.altKeysFlag && (ev.flags & OS_KEY_UP) && ev.scan == 0x38 && (ev.flags & OS_KEY_CHAR) &&
      !(ev.flags & OS_KEY_VIRTUAL)) {
    UCHAR ch = ev.character;
    ev.flags = (USHORT)(ev.flags & ~(OS_KEY_UP | OS_KEY_ALT));
    if (ch == 13) {
      ev.flags = (USHORT)((ev.flags & ~OS_KEY_CHAR) | OS_KEY_VIRTUAL);
      ev.vkey = OS_VK_ENTER;
    } else {
      char one = (char)ch;
      os_AnsiToOem(&one, 1);
      ev.oemChar = (UCHAR)one;
    }
  }
  // Alt pressed and released with no other key between opens the menu bar; a press that went
  // with a key the window never saw (Alt+Tab to another window) is long over when Alt comes up.
  bool altKey = (ev.flags & OS_KEY_VIRTUAL) && ev.vkey == OS_VK_ALT;
  if (altKey && !(ev.flags & OS_KEY_UP)) {
    if (!Key.altAlone) Key.altAt = os_RelTime();
    Key.altAlone = true;
  } else if (altKey) {
    bool alone = Key.altAlone && os_RelTime() - Key.altAt < 1000;
    Key.altAlone = false;
    if (alone) {
      OpenFirstMenu();
      return 1;
    }
  } else if (!(ev.flags & OS_KEY_UP)) {
    Key.altAlone = false;
  }
  // 2. A script waiting for a key.
  bool modifierOnly = (ev.flags & OS_KEY_VIRTUAL) &&
                      (ev.vkey == OS_VK_SHIFT || ev.vkey == OS_VK_CTRL || ev.vkey == OS_VK_ALT);
  if (!modifierOnly && key_Services.scriptWantsKey && key_Services.scriptWantsKey(k)) return 1;
  // 3., 4. Key map, doorway.
  int rc = key_ProcessKeymap(1, k);
  os_LogStdErr("CHAR: key_ProcessKeymap rc=%d\n", rc);
  if (!rc) {
    rc = ProcessDoorKey(k);
    os_LogStdErr("CHAR: ProcessDoorKey rc=%d\n", rc);
  }
  // 5. F-key macros.
  if (!rc && (ev.flags & OS_KEY_VIRTUAL) && ev.vkey >= OS_VK_F1 && ev.vkey <= OS_VK_F12 &&
      !(ev.flags & (OS_KEY_CTRL | OS_KEY_ALT | OS_KEY_UP))) {
    int n = ev.vkey - OS_VK_F1 + ((ev.flags & OS_KEY_SHIFT) ? 12 : 0);
    if (Opts.FKey[n][0]) {
      if (!ProgOpts.FKeysLocked) key_Services.postEvent(EV_FUNCTIONKEY, (UCHAR)n, nullptr);
      else key_Services.notice(os_GetText(9335));
      rc = 1;
    }
  }
  // 6. A virtual key 0 is done.
  if (!rc && (ev.flags & OS_KEY_VIRTUAL) && ev.vkey == 0) {
    rc = 1;
    os_LogStdErr("CHAR: Marking KEY_NULL as done rc=%d\n", rc);
  }
  if (rc) return rc;
  // 7. Key-up ends here.
  if (ev.flags & OS_KEY_UP) return -1;
  // With the program setting, every Alt+character is the host's, before any accelerator.
  UCHAR ch = Opts.CodePage == 437 ? ev.oemChar : ev.character;
  if (ProgOpts.AltKeysToHost && AltChar(k, ch)) {
    SendMeta(ch);
    return 1;
  }
  // 8. Device, then emulation, unless the program owns the key.
  bool own = ProgramKey(k);
  if (key_Services.deviceKey && !own) rc = key_Services.deviceKey(k);
  if (!rc && !own && !((ev.flags & OS_KEY_CHAR) && ev.character == 13) && key_Services.emulationKey) {
    rc = key_Services.emulationKey(k);
    os_LogStdErr("CHAR: em_ProcessKey rc=%d\n", rc);
  }
  if (rc) return rc;
  // 9. Accelerators; Insert even when they are off, so copy and paste keep working.
  if (key_Services.accelerator &&
      (!ProgAdmin.DisableAcceleratorKeys || ((ev.flags & OS_KEY_VIRTUAL) && ev.vkey == OS_VK_INSERT)))
    if (key_Services.accelerator(k)) return 1;
  // 10.
  os_LogStdErr("CHAR: normal processing\n");
  return BuiltIn(k);
}

int key_ProcessChar(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  os_LogStdErr("key_ProcessChar(%08x, %04x, %08x, %08x)\n", (unsigned)(uintptr_t)window, (unsigned)message,
               (unsigned)mp1, (unsigned)mp2);
  const KEYEVENT* k = (const KEYEVENT*)mp1;
  if (!k) return -1;
  if (os_LogCheckLevel(1 | 16)) {
    char line[200];
    auto f = [&](USHORT bit) { return (k->flags & bit) ? '+' : '-'; };
    snprintf(line, sizeof line,
             "is(Up%c Sh%c Ctrl%c Alt%c Ch%c Vrt%c Sc%c), R=%d, C1=%02Xh, C2=%02Xh, VRT=%02Xh, SC=%02Xh\n",
             f(OS_KEY_UP), f(OS_KEY_SHIFT), f(OS_KEY_CTRL), f(OS_KEY_ALT), f(OS_KEY_CHAR), f(OS_KEY_VIRTUAL),
             f(OS_KEY_SCAN), k->repeat, k->character, k->secondChar, k->vkey, k->scan);
    os_LogStdErr("%s", line);
    if (os_LogCheckLevel(16)) term_ShowLocalText(line);
  }
  int repeat = k->repeat ? k->repeat : 1;
  int rc = -1;
  for (int i = 0; i < repeat; i++) rc = ProcessOne(k);
  return rc;
}

// ---- typed abbreviations -----------------------------------------------------------------

bool key_AutoMacro(UCHAR c) {
  if (Key.macroRunning || term_AutoMacroBlocked()) return false;
  // The window of the last 34 typed characters.
  if (Key.typedLen == 34) {
    memmove(Key.typed, Key.typed + 1, 33);
    Key.typedLen = 33;
  }
  Key.typed[Key.typedLen++] = (char)c;
  Key.typed[Key.typedLen] = 0;
  if (IsAlnum(c)) return false;
  for (int i = 0; i < OPTS_AUTOMACROS; i++) {
    const char* abbr = Opts.AutoMacShort[i];
    size_t an = strnlen(abbr, OPTS_SHORTLEN);
    if (!an) continue;
    bool inclEnd = !IsAlnum((UCHAR)abbr[an - 1]);
    // Where the abbreviation must end in the window: at the word end, or just before it.
    int end = inclEnd ? Key.typedLen : Key.typedLen - 1;
    int start = end - (int)an;
    if (start < 0 || memcmp(Key.typed + start, abbr, an) != 0) continue;
    if (start > 0 && IsAlnum((UCHAR)Key.typed[start - 1])) continue;
    const char* repl = Opts.AutoMacLong[i];
    // The already-sent characters: all of the abbreviation but the word end just typed.
    size_t sent = inclEnd ? an - 1 : an;
    size_t k = 0;
    while (k < sent && repl[k] && repl[k] == abbr[k]) k++;
    Key.macroRunning = true;
    UCHAR erase = term_EmulationWantsDel() ? 127 : 8;
    for (size_t j = k; j < sent; j++) key_Services.sendByte(erase);
    key_Services.macroText(repl + k);
    Key.macroRunning = false;
    Key.typedLen = 0;
    Key.typed[0] = 0;
    if (!inclEnd) key_Services.sendByte(c);
    return true;
  }
  return false;
}
