// Key records: a toolkit key event becomes the program's OS_KEYEVENT (flags, character in the
// Windows and OEM sets, virtual key, scan code of the key map table, repeat, lock state).
#include "platform/os_gui_p.h"
#include "platform/os_picture.h"

#include <QKeyEvent>

namespace {
// Searched both ways: osw_KeyRecord looks up by qt, os_PostKey by vk. Where several entries share
// a vk, the first one is what os_PostKey sends, so order matters: OS_VK_TAB gives Key_Tab, not
// Key_Backtab.
struct VKMAP {
  int qt;
  USHORT vk;
};
// Keys of the cursor block and function row; the keypad is told apart by its modifier.
const VKMAP kVirtual[] = {
    {Qt::Key_Backspace, OS_VK_BACKSPACE}, {Qt::Key_Tab, OS_VK_TAB}, {Qt::Key_Backtab, OS_VK_TAB},
    {Qt::Key_Return, OS_VK_ENTER}, {Qt::Key_Enter, OS_VK_ENTER}, {Qt::Key_Shift, OS_VK_SHIFT},
    {Qt::Key_Control, OS_VK_CTRL}, {Qt::Key_Alt, OS_VK_ALT}, {Qt::Key_AltGr, OS_VK_ALT},
    {Qt::Key_Pause, OS_VK_PAUSE}, {Qt::Key_CapsLock, OS_VK_CAPSLOCK}, {Qt::Key_Escape, OS_VK_ESC},
    {Qt::Key_PageUp, OS_VK_PAGEUP}, {Qt::Key_PageDown, OS_VK_PAGEDOWN}, {Qt::Key_End, OS_VK_END},
    {Qt::Key_Home, OS_VK_HOME}, {Qt::Key_Left, OS_VK_LEFT}, {Qt::Key_Up, OS_VK_UP},
    {Qt::Key_Right, OS_VK_RIGHT}, {Qt::Key_Down, OS_VK_DOWN}, {Qt::Key_Print, OS_VK_PRINTSCRN},
    {Qt::Key_Insert, OS_VK_INSERT}, {Qt::Key_Delete, OS_VK_DELETE}, {Qt::Key_NumLock, OS_VK_NUMLOCK},
    {Qt::Key_ScrollLock, OS_VK_SCROLLLOCK}, {Qt::Key_F1, OS_VK_F1}, {Qt::Key_F2, OS_VK_F2},
    {Qt::Key_F3, OS_VK_F3}, {Qt::Key_F4, OS_VK_F4}, {Qt::Key_F5, OS_VK_F5}, {Qt::Key_F6, OS_VK_F6},
    {Qt::Key_F7, OS_VK_F7}, {Qt::Key_F8, OS_VK_F8}, {Qt::Key_F9, OS_VK_F9}, {Qt::Key_F10, OS_VK_F10},
    {Qt::Key_F11, OS_VK_F11}, {Qt::Key_F12, OS_VK_F12}};

// With Num Lock off the keypad sends cursor keys; with it on, digits: both map to NUMPADn.
const VKMAP kKeypad[] = {
    {Qt::Key_0, OS_VK_NUMPAD0}, {Qt::Key_1, OS_VK_NUMPAD1}, {Qt::Key_2, OS_VK_NUMPAD2},
    {Qt::Key_3, OS_VK_NUMPAD3}, {Qt::Key_4, OS_VK_NUMPAD4}, {Qt::Key_5, OS_VK_NUMPAD5},
    {Qt::Key_6, OS_VK_NUMPAD6}, {Qt::Key_7, OS_VK_NUMPAD7}, {Qt::Key_8, OS_VK_NUMPAD8},
    {Qt::Key_9, OS_VK_NUMPAD9}, {Qt::Key_Insert, OS_VK_NUMPAD0}, {Qt::Key_End, OS_VK_NUMPAD1},
    {Qt::Key_Down, OS_VK_NUMPAD2}, {Qt::Key_PageDown, OS_VK_NUMPAD3}, {Qt::Key_Left, OS_VK_NUMPAD4},
    {Qt::Key_Clear, OS_VK_NUMPAD5}, {Qt::Key_Right, OS_VK_NUMPAD6}, {Qt::Key_Home, OS_VK_NUMPAD7},
    {Qt::Key_Up, OS_VK_NUMPAD8}, {Qt::Key_PageUp, OS_VK_NUMPAD9}, {Qt::Key_Asterisk, OS_VK_MULTIPLY},
    {Qt::Key_Plus, OS_VK_ADD}, {Qt::Key_Minus, OS_VK_SUBTRACT}, {Qt::Key_Period, OS_VK_DECIMAL},
    {Qt::Key_Comma, OS_VK_DECIMAL}, {Qt::Key_Delete, OS_VK_DECIMAL}, {Qt::Key_Slash, OS_VK_DIVIDE},
    {Qt::Key_Enter, OS_VK_ENTER}};

// Scan codes of the typing keys on a US keyboard, by the unshifted and shifted character.
struct SCANCH {
  // Both characters of a key lead to the same code, so '1' and '!' both give 0x02 and the state of
  // Shift need not be known for the lookup.
  char plain, shifted;
  USHORT scan;
};
const SCANCH kTyping[] = {
    {'`', '~', 0x29}, {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05},
    {'5', '%', 0x06}, {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A},
    {'0', ')', 0x0B}, {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'q', 'Q', 0x10}, {'w', 'W', 0x11},
    {'e', 'E', 0x12}, {'r', 'R', 0x13}, {'t', 'T', 0x14}, {'y', 'Y', 0x15}, {'u', 'U', 0x16},
    {'i', 'I', 0x17}, {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A}, {']', '}', 0x1B},
    {'a', 'A', 0x1E}, {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22},
    {'h', 'H', 0x23}, {'j', 'J', 0x24}, {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27},
    {'\'', '"', 0x28}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30}, {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35}, {' ', ' ', 0x39}};

USHORT ScanOfVk(USHORT vk) {
#define OS_VKEY_SCAN_(name, value, scan) \
  case value: return scan;
  // OS_VKEY_TABLE expands to one case per virtual key, built from its value and scan columns. A
  // result of 0 means no code is known, and osw_KeyRecord then tries the character instead.
  switch (vk) { OS_VKEY_TABLE(OS_VKEY_SCAN_) default: return 0; }
#undef OS_VKEY_SCAN_
}

UCHAR g_locks = 0; // Num Lock and Scroll Lock as seen from their key presses
} // namespace

UCHAR os_QueryKeyLocks() { return g_locks; }

// Fills the record in stages that build on each other: modifiers and locks, then the virtual key
// with its scan code, then the character, and last a scan code from the character if the virtual
// key gave none. A key can end up with both a virtual key and a character.
void osw_KeyRecord(const QKeyEvent* e, bool up, OS_KEYEVENT* k) {
  *k = OS_KEYEVENT{};
  int key = e->key();
  Qt::KeyboardModifiers mods = e->modifiers();
  k->flags = osw_Modifiers(mods);
  if (up) k->flags |= OS_KEY_UP;
  k->repeat = 1;
  bool keypad = (mods & Qt::KeypadModifier) != 0;

  // Flipped on the press only, so a press and its release together make one change. The record is
  // filled afterwards and thus carries the new state.
  if (!up && key == Qt::Key_NumLock) g_locks ^= OS_LOCK_NUM;
  if (!up && key == Qt::Key_ScrollLock) g_locks ^= OS_LOCK_SCROLL;
  k->locks = g_locks;

  USHORT vk = 0;
  // The keypad table goes first because both tables hold the same toolkit keys: Key_Left with the
  // keypad modifier becomes OS_VK_NUMPAD4, without it OS_VK_LEFT. A keypad key missing from
  // kKeypad still gets its chance in kVirtual.
  if (keypad)
    for (const VKMAP& m : kKeypad)
      if (m.qt == key) vk = m.vk;
  if (!vk)
    for (const VKMAP& m : kVirtual)
      if (m.qt == key) vk = m.vk;
  if (vk) {
    k->vkey = vk;
    k->flags |= OS_KEY_VIRTUAL;
    // Both Enter keys share OS_VK_ENTER, so the scan code is what tells the keypad's one from the
    // main one.
    k->scan = (keypad && key == Qt::Key_Enter) ? OS_SCAN_KEYPAD_ENTER : ScanOfVk(vk);
  }

  QString t = e->text();
  char32_t u = 0;
  if (!t.isEmpty()) {
    auto ucs = t.toUcs4();
    u = ucs.isEmpty() ? 0 : ucs[0];
  }
  // Ctrl combinations carry the key's own character; key processing makes the control code.
  if ((mods & Qt::ControlModifier) && key >= 0x20 && key < 0x7F && (u < 32 || u == 127) && !vk) {
    // For Ctrl+C the toolkit's text is the control code 3 and key is 'C'; u becomes 'C' and,
    // without Shift, 'c'. Keys that already have a virtual key are left out, so Ctrl+Backspace
    // keeps its own text.
    u = (char32_t)key;
    if (u >= 'A' && u <= 'Z' && !(mods & Qt::ShiftModifier)) u = u - 'A' + 'a';
  }
  // Of the control codes only backspace, tab, return and escape count as characters; 127 does not,
  // so a Delete key whose text is that code stays a plain virtual key.
  if (u && (u >= 32 || u == 8 || u == 9 || u == 13 || u == 27) && u != 127) {
    int w = os_UnicodeToCodePage(850, u);
    int o = os_UnicodeToCodePage(437, u);
    k->unicode = u;
    if (w >= 0 || o >= 0) {
      // Each set stands in for the other when it lacks the character. If neither has it,
      // OS_KEY_CHAR stays off and only unicode tells what was typed.
      k->character = (UCHAR)(w >= 0 ? w : o);
      k->oemChar = (UCHAR)(o >= 0 ? o : w);
      k->flags |= OS_KEY_CHAR;
    }
    // size() counts UTF-16 units, so one character outside the basic plane also has size 2. The
    // length after conversion decides whether there really is a second character.
    if (t.size() > 1) {
      auto ucs = t.toUcs4();
      if (ucs.size() > 1) {
        int w2 = os_UnicodeToCodePage(850, ucs[1]);
        if (w2 > 0) k->secondChar = (UCHAR)w2;
      }
    }
  }
  if (!k->scan) {
    char32_t c = u;
    if (!c && key >= 0x20 && key < 0x7F) c = (char32_t)key; // Ctrl/Alt combinations carry no text
    if (c >= 'A' && c <= 'Z' && !(mods & Qt::ShiftModifier)) c = c - 'A' + 'a';
    for (const SCANCH& s : kTyping)
      if ((char32_t)(unsigned char)s.plain == c || (char32_t)(unsigned char)s.shifted == c) {
        k->scan = s.scan;
        break;
      }
    // Reached when the text is a letter that kTyping lacks, such as an accented one, while the
    // toolkit names a Latin key: Key_D gives 'a' + 3 = 'd' and so 0x20.
    if (!k->scan && key >= Qt::Key_A && key <= Qt::Key_Z) {
      char l = (char)('a' + (key - Qt::Key_A));
      for (const SCANCH& s : kTyping)
        if (s.plain == l) k->scan = s.scan;
    }
    if (!k->scan && (key == Qt::Key_Less || key == Qt::Key_Greater) && u == 0) k->scan = 0x56;
  }
  if (k->scan) k->flags |= OS_KEY_SCAN;
  if (e->isAutoRepeat()) k->repeat = 1; // the toolkit delivers each repeat as its own event
}

// ---- input simulation --------------------------------------------------------------------
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {
Qt::KeyboardModifiers QtMods(USHORT mods) {
  Qt::KeyboardModifiers m;
  if (mods & OS_KEY_SHIFT) m |= Qt::ShiftModifier;
  if (mods & OS_KEY_CTRL) m |= Qt::ControlModifier;
  if (mods & OS_KEY_ALT) m |= Qt::AltModifier;
  return m;
}
} // namespace

// Builds the toolkit event that osw_KeyRecord would turn back into the wanted key. vkey takes
// precedence over ch for choosing the key, while ch, if given, supplies the text. Returns false
// for a window without a canvas, for a vkey in neither table, or when both are 0.
bool os_PostKey(HWND h, USHORT vkey, char32_t ch, USHORT mods, bool up) {
  if (!osw_Alive(h) || !h->canvas) return false;
  int key = 0;
  Qt::KeyboardModifiers m = QtMods(mods);
  if (vkey) {
    // The keypad modifier is added so that the way back finds kKeypad again. OS_VK_ENTER is
    // excluded and falls through to kVirtual, where its first entry is the main Return key.
    for (const VKMAP& k : kKeypad)
      if (k.vk == vkey && vkey != OS_VK_ENTER) {
        key = k.qt;
        m |= Qt::KeypadModifier;
        break;
      }
    if (!key)
      for (const VKMAP& k : kVirtual)
        if (k.vk == vkey) {
          key = k.qt;
          break;
        }
    if (!key) return false;
  } else if (ch) {
    char32_t u = ch;
    if (u >= 'a' && u <= 'z') u = u - 'a' + 'A'; // the toolkit names letter keys in upper case
    key = (int)u;
  } else {
    return false;
  }
  QString text;
  if (ch) text = QString::fromUcs4(&ch, 1);
  else if (vkey == OS_VK_ENTER) text = "\r";
  else if (vkey == OS_VK_BACKSPACE) text = "\b";
  else if (vkey == OS_VK_TAB) text = "\t";
  else if (vkey == OS_VK_ESC) text = QString(QChar(27));
  else if (vkey == OS_VK_SPACE) text = " ";
  QKeyEvent* e = new QKeyEvent(up ? QEvent::KeyRelease : QEvent::KeyPress, key, m, text);
  // postEvent takes ownership of the event and deletes it after delivery, so it must be on the
  // heap. True therefore means queued, not yet handled.
  QCoreApplication::postEvent(h->canvas, e);
  return true;
}

bool os_PostMouse(HWND h, ULONG msg, LONG x, LONG y, USHORT mods) {
  if (!osw_Alive(h) || !h->canvas) return false;
  QEvent::Type t;
  Qt::MouseButton b = Qt::NoButton;
  switch (msg) {
  case WM_BUTTON1DOWN: t = QEvent::MouseButtonPress; b = Qt::LeftButton; break;
  case WM_BUTTON1UP: t = QEvent::MouseButtonRelease; b = Qt::LeftButton; break;
  case WM_BUTTON1DBLCLK: t = QEvent::MouseButtonDblClick; b = Qt::LeftButton; break;
  case WM_BUTTON2DOWN: t = QEvent::MouseButtonPress; b = Qt::RightButton; break;
  case WM_BUTTON2UP: t = QEvent::MouseButtonRelease; b = Qt::RightButton; break;
  case WM_BUTTON3DOWN: t = QEvent::MouseButtonPress; b = Qt::MiddleButton; break;
  case WM_BUTTON3UP: t = QEvent::MouseButtonRelease; b = Qt::MiddleButton; break;
  case WM_MOUSEMOVE: t = QEvent::MouseMove; break;
  default: return false;
  }
  QPointF p((double)x, (double)y);
  // The toolkit wants the buttons held after the event: a left press reports the left button, its
  // release none. A move has b at NoButton and so counts as a move without a drag.
  Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
  QMouseEvent* e = new QMouseEvent(t, p, p, b, held, QtMods(mods));
  QCoreApplication::postEvent(h->canvas, e);
  return true;
}

bool os_PostWheel(HWND h, LONG delta, LONG x, LONG y) {
  if (!osw_Alive(h) || !h->canvas) return false;
  QPointF p((double)x, (double)y);
  // The delta goes in as the vertical angle, with no pixel distance. x and y serve as both local
  // and global position, as in os_PostMouse.
  QWheelEvent* e = new QWheelEvent(p, p, QPoint(), QPoint(0, (int)delta), Qt::NoButton, Qt::NoModifier,
                                   Qt::NoScrollPhase, false);
  QCoreApplication::postEvent(h->canvas, e);
  return true;
}
