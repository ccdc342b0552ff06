// The main window's accelerator table. Letter keys work in both cases, except Alt+q and
// Alt+Q, which are two commands.
#include "core/term.h"

#include <cctype>

namespace {
enum : uint16_t { S = OS_KEY_SHIFT, C = OS_KEY_CTRL, A = OS_KEY_ALT };
struct ACCEL {
  uint16_t mods;  // exactly these of Shift, Ctrl, Alt (Shift ignored for characters)
  uint16_t vkey;  // a virtual key, or 0 for a character
  char ch;        // the character (with Alt)
  ULONG command;
};
const ACCEL kAccels[] = {
    {C, OS_VK_INSERT, 0, 8352}, {S, OS_VK_INSERT, 0, 8355}, {C, OS_VK_END, 0, 8499},
    {C | S, OS_VK_F8, 0, 8230}, {C | S, OS_VK_F10, 0, 8095}, {C | A | S, OS_VK_F12, 0, 8498},
    {A, 0, 'b', 8395}, {A, 0, 'd', 8380}, {A, 0, 'e', 8155}, {A, 0, 'h', 8382}, {A, 0, 'l', 8030},
    {A, 0, 'm', 8381}, {A, 0, 'n', 8420}, {A, 0, 'p', 8455}, {A, 0, 'q', 8365}, {A, 0, 'Q', 8367},
    {A, 0, 'r', 8482}, {A, 0, 's', 8230}, {A, 0, 'x', 8425}, {A, 0, 'y', 8479}, {A, 0, 'z', 8410},
    {A, 0, '#', 8410}, {A, 0, '/', 8215}, {A, 0, ',', 8478}, {A, 0, '-', 8140}, {A, 0, '+', 8125},
    {A, 0, '*', 8375}, {A, 0, '.', 8370}, {A, 0, '1', 8486},
};
} // namespace

ULONG term_AcceleratorCommand(const KEYEVENT* k) {
  if (k->flags & OS_KEY_UP) return 0;
  uint16_t mods = k->flags & (S | C | A);
  for (const ACCEL& a : kAccels) {
    if (a.vkey) {
      if ((k->flags & OS_KEY_VIRTUAL) && k->vkey == a.vkey && mods == a.mods) return a.command;
      continue;
    }
    if (!(k->flags & OS_KEY_CHAR) || (mods & (C | A)) != a.mods) continue;
    char c = (char)k->character;
    if (a.ch == 'q' || a.ch == 'Q') {
      if (c == a.ch) return a.command;
    } else if (tolower((unsigned char)c) == a.ch) return a.command;
  }
  return 0;
}

int term_Accelerator(const KEYEVENT* k) {
  ULONG id = term_AcceleratorCommand(k);
  if (!id) return 0;
  term_PostCommand(id);
  return 1;
}
