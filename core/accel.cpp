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
    {C, OS_VK_INSERT, 0, CMD_COPYWINDOW}, {S, OS_VK_INSERT, 0, CMD_PASTE},
    {C, OS_VK_END, 0, CMD_SENDBREAK}, {C | S, OS_VK_F8, 0, CMD_EDITPROFILE},
    {C | S, OS_VK_F10, 0, CMD_IOSTATUS}, {C | A | S, OS_VK_F12, 0, CMD_RESERVED},
    {A, 0, 'b', CMD_CAPTURESHOW}, {A, 0, 'd', CMD_HOSTDIRECTORY}, {A, 0, 'e', CMD_EDITOR},
    {A, 0, 'h', CMD_DISCONNECT}, {A, 0, 'l', CMD_LOGTOFILE}, {A, 0, 'm', CMD_QUICKCONNECT},
    {A, 0, 'n', CMD_NEWWINDOW}, {A, 0, 'p', CMD_LOGTOPRINTER}, {A, 0, 'q', CMD_PASTEQUOTED},
    {A, 0, 'Q', CMD_PASTECISQUOTED}, {A, 0, 'r', CMD_PRINTSCREEN}, {A, 0, 's', CMD_EDITPROFILE},
    {A, 0, 'x', EV_ENDPROGRAM}, {A, 0, 'y', CMD_SPLITCHAT}, {A, 0, 'z', CMD_CLEARSCREEN},
    {A, 0, '#', CMD_CLEARSCREEN}, {A, 0, '/', CMD_COMMANDSHELL}, {A, 0, ',', CMD_SNIPPETS},
    {A, 0, '-', CMD_STOPSCRIPT}, {A, 0, '+', CMD_STARTSCRIPT}, {A, 0, '*', CMD_PRINTCLIPBOARD},
    {A, 0, '.', CMD_EDITCLIPBOARD}, {A, 0, '1', CMD_SCROLLTOEDITOR},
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
