// The program settings page: the generic row binding, with the password kept out of it.
#include <algorithm>
#include <string>

#include <sodium.h>

#include "platform/os_gui.h"
#include "platform/vplat.h"
#include "settings/prog_internal.h"

// Binds the program option rows to the settings page, all but the password hash, which is handled
// apart. An existing password shows as eight asterisks, and prog_DialogRead leaves it alone while
// the field still holds them.
#define PROG_PASSWORD_CTL 21032
#define PROG_PASSWORD_SHOWN "********"

void prog_BindDialog() {
  opts_BindReset();
  for (int i = PROG_FILE_FIRST; i < PROGLIST_ROWS; i++)
    if (proglist[i].var != prog.passwordHash) opts_BindDialog(&proglist[i], 1);
}

static bool HasPasswordField(HWND page) {
  std::vector<ULONG> ids = os_DlgItemIds(page);
  return std::find(ids.begin(), ids.end(), (ULONG)PROG_PASSWORD_CTL) != ids.end();
}

void prog_DialogFill(HWND page) {
  opts_DialogFill(page);
  if (HasPasswordField(page))
    os_SetDlgItemText(page, PROG_PASSWORD_CTL, prog_HasPassword() ? PROG_PASSWORD_SHOWN : "");
}

void prog_DialogRead(HWND page) {
  opts_DialogRead(page);
  if (!HasPasswordField(page)) return;
  std::string text = os_QueryDlgItemText(page, PROG_PASSWORD_CTL).Std();
  // Without a password even eight asterisks count as a new one.
  if (!(prog_HasPassword() && text == PROG_PASSWORD_SHOWN)) prog_SetPassword(text.c_str());
  // Wipes the clear text before the string's memory is released.
  sodium_memzero(text.data(), text.size());
}
