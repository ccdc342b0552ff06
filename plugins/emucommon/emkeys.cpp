// Key encoding: normal and application cursor keys, the editing keypad, function keys with
// xterm modifier parameters, the numeric keypad in application mode, the VT52 forms.
#include "emkeys.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Turns key events into the bytes a host expects, and key names into such events. emk_Encode picks
// a builder by virtual key, for letter, tilde or keypad sequences, and the builder weighs the mode
// flags and, for the first two, the modifier number computed here. That number is 1 plus 1 for
// Shift, 2 for Alt and 4 for Ctrl, so Ctrl+Shift gives 6. An event made by emk_FromName carries no
// modifiers and can go straight to emk_Encode.
static int Modifier(const KEYEVENT& k) {
  int m = 1;
  if (k.flags & OS_KEY_SHIFT) m += 1;
  if (k.flags & OS_KEY_ALT) m += 2;
  if (k.flags & OS_KEY_CTRL) m += 4;
  return m;
}

std::string emk_Encode(const KEYEVENT& k, const EMKEYMODE& mode) {
  // Only presses of virtual keys are encoded; character keys and releases give an empty string.
  if (!(k.flags & OS_KEY_VIRTUAL) || (k.flags & OS_KEY_UP)) return "";
  int mod = Modifier(k);
  char b[32];
  // The order of the tests decides: VT52 drops modifiers, a modifier forces the numbered form even
  // in ansiBbs mode, and only then does appCursor count. Ctrl+Up gives ESC[1;5A, plain Up ESC[A,
  // or ESC O A with appCursor.
  auto letter = [&](char c) -> std::string { // cursor keys and the PF keys
    if (mode.vt52) return std::string("\x1b") + c;
    if (mod > 1) {
      std::snprintf(b, sizeof b, "\x1b[1;%d%c", mod, c);
      return b;
    }
    if (mode.ansiBbs) return std::string("\x1b[") + c;
    bool ss3 = (c >= 'P' && c <= 'S') || mode.appCursor;
    return std::string(ss3 ? "\x1bO" : "\x1b[") + c;
  };
  // Shift+F5 gives ESC[15;2~, F5 alone ESC[15~.
  auto tilde = [&](int n) -> std::string {
    if (mode.vt52) return "";
    if (mod > 1) std::snprintf(b, sizeof b, "\x1b[%d;%d~", n, mod);
    else std::snprintf(b, sizeof b, "\x1b[%d~", n);
    return b;
  };
  auto keypad = [&](char c) -> std::string { // application keypad
    if (!mode.appKeypad || mode.ansiBbs) return "";
    return std::string(mode.vt52 ? "\x1b?" : "\x1bO") + c;
  };
  switch (k.vkey) {
    case OS_VK_UP: return letter('A');
    case OS_VK_DOWN: return letter('B');
    case OS_VK_RIGHT: return letter('C');
    case OS_VK_LEFT: return letter('D');
    case OS_VK_HOME: return mode.vt52 ? "" : letter('H');
    case OS_VK_END: return mode.vt52 ? "" : mode.ansiBbs ? "\x1b[K" : letter('F');
    case OS_VK_INSERT: return mode.ansiBbs ? "\x1b[@" : tilde(2);
    case OS_VK_DELETE: return mode.ansiBbs ? "\x7f" : tilde(3);
    case OS_VK_PAGEUP: return mode.ansiBbs ? "\x1b[V" : tilde(5);
    case OS_VK_PAGEDOWN: return mode.ansiBbs ? "\x1b[U" : tilde(6);
    case OS_VK_F1: return letter('P');
    case OS_VK_F2: return letter('Q');
    case OS_VK_F3: return letter('R');
    case OS_VK_F4: return letter('S');
    case OS_VK_F5: return tilde(15);
    case OS_VK_F6: return tilde(17);
    case OS_VK_F7: return tilde(18);
    case OS_VK_F8: return tilde(19);
    case OS_VK_F9: return tilde(20);
    case OS_VK_F10: return tilde(21);
    case OS_VK_F11: return tilde(23);
    case OS_VK_F12: return tilde(24);
    case OS_VK_NUMPAD0: case OS_VK_NUMPAD1: case OS_VK_NUMPAD2: case OS_VK_NUMPAD3:
    case OS_VK_NUMPAD4: case OS_VK_NUMPAD5: case OS_VK_NUMPAD6: case OS_VK_NUMPAD7:
    case OS_VK_NUMPAD8: case OS_VK_NUMPAD9:
      // Needs the ten numpad codes to be consecutive: numpad 5 gives 'u', sent as ESC O u, or ESC
      // ? u in VT52 mode.
      return keypad((char)('p' + (k.vkey - OS_VK_NUMPAD0)));
    case OS_VK_DECIMAL: return keypad('n');
    case OS_VK_SUBTRACT: return keypad('m');
    case OS_VK_ADD: return keypad('l');
    case OS_VK_MULTIPLY: return keypad('j');
    case OS_VK_DIVIDE: return keypad('o');
    case OS_VK_ENTER:
      // The keypad Enter is told from the main one by its scan code. This test must come before
      // the newLine case, which would otherwise send CR LF for it.
      if (k.scan == OS_SCAN_KEYPAD_ENTER && mode.appKeypad && !mode.ansiBbs) return keypad('M');
      if (mode.newLine && !(k.flags & (OS_KEY_CTRL | OS_KEY_ALT))) return "\r\n";
      return "";
  }
  return "";
}

// The lookup ignores case, and several names can lead to one key, as DEL and REMOVE do. On an
// unknown or null name key is left untouched.
bool emk_FromName(const char* name, KEYEVENT* key) {
  static const struct { const char* name; uint16_t vkey; uint16_t scan; } names[] = {
    {"UP", OS_VK_UP, 0}, {"DOWN", OS_VK_DOWN, 0}, {"LEFT", OS_VK_LEFT, 0}, {"RIGHT", OS_VK_RIGHT, 0},
    {"HOME", OS_VK_HOME, 0}, {"END", OS_VK_END, 0}, {"INSERT", OS_VK_INSERT, 0}, {"INS", OS_VK_INSERT, 0},
    {"DELETE", OS_VK_DELETE, 0}, {"DEL", OS_VK_DELETE, 0}, {"REMOVE", OS_VK_DELETE, 0},
    {"PGUP", OS_VK_PAGEUP, 0}, {"PRIOR", OS_VK_PAGEUP, 0}, {"PGDN", OS_VK_PAGEDOWN, 0}, {"NEXT", OS_VK_PAGEDOWN, 0},
    {"PF1", OS_VK_F1, 0}, {"PF2", OS_VK_F2, 0}, {"PF3", OS_VK_F3, 0}, {"PF4", OS_VK_F4, 0},
    {"F1", OS_VK_F1, 0}, {"F2", OS_VK_F2, 0}, {"F3", OS_VK_F3, 0}, {"F4", OS_VK_F4, 0},
    {"F5", OS_VK_F5, 0}, {"F6", OS_VK_F6, 0}, {"F7", OS_VK_F7, 0}, {"F8", OS_VK_F8, 0},
    {"F9", OS_VK_F9, 0}, {"F10", OS_VK_F10, 0}, {"F11", OS_VK_F11, 0}, {"F12", OS_VK_F12, 0},
    {"KP0", OS_VK_NUMPAD0, 0}, {"KP1", OS_VK_NUMPAD1, 0}, {"KP2", OS_VK_NUMPAD2, 0}, {"KP3", OS_VK_NUMPAD3, 0},
    {"KP4", OS_VK_NUMPAD4, 0}, {"KP5", OS_VK_NUMPAD5, 0}, {"KP6", OS_VK_NUMPAD6, 0}, {"KP7", OS_VK_NUMPAD7, 0},
    {"KP8", OS_VK_NUMPAD8, 0}, {"KP9", OS_VK_NUMPAD9, 0}, {"KPDOT", OS_VK_DECIMAL, 0},
    {"KPMINUS", OS_VK_SUBTRACT, 0}, {"KPCOMMA", OS_VK_ADD, 0}, {"KPENTER", OS_VK_ENTER, OS_SCAN_KEYPAD_ENTER},
  };
  if (!name) return false;
  for (const auto& n : names) {
    if (strcasecmp(n.name, name) == 0) {
      // Clearing first leaves the fields not set below at zero. Without OS_KEY_VIRTUAL, emk_Encode
      // would return an empty string for the event.
      std::memset(key, 0, sizeof *key);
      key->flags = OS_KEY_VIRTUAL;
      key->vkey = n.vkey;
      key->scan = n.scan;
      key->repeat = 1;
      return true;
    }
  }
  return false;
}
