// KEYEVENT: one key message as key processing, the devices and the emulations see it. Plain
// C++ with fixed-width integers: plug-ins include this header. The platform delivers it with
// WM_CHAR (mp1 = the record); OS_KEYEVENT is the platform's name for the same record.
#pragma once

#include <cstdint>

// A key press or release reaches the focused window as WM_CHAR with mp1 = (OS_KEYEVENT*).
enum : uint16_t {
  OS_KEY_CHAR = 0x01,    // character (and oemChar) present
  OS_KEY_VIRTUAL = 0x02, // virtual key present
  OS_KEY_SCAN = 0x04,    // scan code present
  OS_KEY_SHIFT = 0x08, OS_KEY_CTRL = 0x10, OS_KEY_ALT = 0x20,
  OS_KEY_UP = 0x40       // key released
};
enum : uint8_t { OS_LOCK_NUM = 0x01, OS_LOCK_SCROLL = 0x02 }; // KEYEVENT::locks
struct KEYEVENT {
  uint16_t flags;      // OS_KEY_*
  uint8_t character;   // the character in the Windows set (1252), 0 when none
  uint8_t oemChar;     // the same character in the OEM set (437)
  uint8_t secondChar;  // a further character of the same keystroke, or 0
  uint8_t locks;       // OS_LOCK_* as far as the platform knows them
  uint16_t vkey;       // OS_VK_* or 0
  uint16_t scan;       // scan code of the key map table (Esc 01, F1 3B, Home 60 ...), 0 when unknown
  uint16_t repeat;     // at least 1
  char32_t unicode;  // the character as Unicode, 0 when none
};
// Virtual keys: name, value, scan code the key normally has.
#define OS_VKEY_TABLE(X) \
  X(OS_VK_BACKSPACE, 0x08, 0x0E) X(OS_VK_TAB, 0x09, 0x0F) X(OS_VK_ENTER, 0x0D, 0x1C) \
  X(OS_VK_SHIFT, 0x10, 0x2A) X(OS_VK_CTRL, 0x11, 0x1D) X(OS_VK_ALT, 0x12, 0x38) \
  X(OS_VK_PAUSE, 0x13, 0x45) X(OS_VK_CAPSLOCK, 0x14, 0x3A) X(OS_VK_ESC, 0x1B, 0x01) \
  X(OS_VK_SPACE, 0x20, 0x39) X(OS_VK_PAGEUP, 0x21, 0x62) X(OS_VK_PAGEDOWN, 0x22, 0x67) \
  X(OS_VK_END, 0x23, 0x65) X(OS_VK_HOME, 0x24, 0x60) X(OS_VK_LEFT, 0x25, 0x63) \
  X(OS_VK_UP, 0x26, 0x61) X(OS_VK_RIGHT, 0x27, 0x64) X(OS_VK_DOWN, 0x28, 0x66) \
  X(OS_VK_PRINTSCRN, 0x2C, 0x00) X(OS_VK_INSERT, 0x2D, 0x68) X(OS_VK_DELETE, 0x2E, 0x69) \
  X(OS_VK_NUMPAD0, 0x60, 0x52) X(OS_VK_NUMPAD1, 0x61, 0x4F) X(OS_VK_NUMPAD2, 0x62, 0x50) \
  X(OS_VK_NUMPAD3, 0x63, 0x51) X(OS_VK_NUMPAD4, 0x64, 0x4B) X(OS_VK_NUMPAD5, 0x65, 0x4C) \
  X(OS_VK_NUMPAD6, 0x66, 0x4D) X(OS_VK_NUMPAD7, 0x67, 0x47) X(OS_VK_NUMPAD8, 0x68, 0x48) \
  X(OS_VK_NUMPAD9, 0x69, 0x49) X(OS_VK_MULTIPLY, 0x6A, 0x37) X(OS_VK_ADD, 0x6B, 0x4E) \
  X(OS_VK_SUBTRACT, 0x6D, 0x4A) X(OS_VK_DECIMAL, 0x6E, 0x53) X(OS_VK_DIVIDE, 0x6F, 0x5C) \
  X(OS_VK_F1, 0x70, 0x3B) X(OS_VK_F2, 0x71, 0x3C) X(OS_VK_F3, 0x72, 0x3D) X(OS_VK_F4, 0x73, 0x3E) \
  X(OS_VK_F5, 0x74, 0x3F) X(OS_VK_F6, 0x75, 0x40) X(OS_VK_F7, 0x76, 0x41) X(OS_VK_F8, 0x77, 0x42) \
  X(OS_VK_F9, 0x78, 0x43) X(OS_VK_F10, 0x79, 0x44) X(OS_VK_F11, 0x7A, 0x57) X(OS_VK_F12, 0x7B, 0x58) \
  X(OS_VK_NUMLOCK, 0x90, 0x45) X(OS_VK_SCROLLLOCK, 0x91, 0x46)
#define OS_VKEY_ENUM_(name, value, scan) name = value,
enum : uint16_t { OS_VKEY_TABLE(OS_VKEY_ENUM_) };
#undef OS_VKEY_ENUM_
// The keypad Enter key comes as OS_VK_ENTER with this scan code.
#define OS_SCAN_KEYPAD_ENTER 0x5A
typedef KEYEVENT OS_KEYEVENT;
