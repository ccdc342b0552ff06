// The three bars as window elements: created with the main windows, shown by the session
// options at start, switched by the Window Elements commands and the Toolbar Setup command.
#include "shell/status.h"
#include "shell/status_elements.h"
#include "shell/toolbar.h"
#include "shell/userbar.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "settings/opts.h"
#include "tev/opts.h"

namespace {
// The profile is saved under its current name; without one there is nothing to save to
// (asking for a name on every toggle would be worse than keeping it for the next save).
void SaveProfile() {
  char name[1024] = "";
  opts_CurrentName(name, sizeof name);
  if (!name[0] || !OSYS::FileExists(name)) return;
  if (opts_Save(name) != 0) term_Notice(os_GetText(9215), 0);
}
} // namespace

int st_CreateBars(HWND client) {
  int r = 0;
  if (tb_Create(client) != 0) r = -1;
  if (ub_Init(client) != 0) r = -1;
  if (st_Create(client) != 0) r = -1;
  tb_Load();
  return r;
}

void st_DestroyBars() {
  st_Destroy();
  ub_Destroy();
  tb_Destroy();
}

LONG st_ShowBars() {
  LONG grow = tb_Show(Opts.ShowToolbar);
  LONG d = 0;
  if (ub_Show(Opts.ShowUserbar, &d)) grow += d;
  d = 0;
  if (st_Show(Opts.ShowStatusline, &d)) grow += d;
  return grow;
}

int st_WindowElement(ULONG event, UCHAR byte) {
  switch (event) {
  case CMD_SHOWTOOLBAR: Opts.ShowToolbar = byte ? 1 : 0; break;
  case CMD_SHOWUSERBAR: Opts.ShowUserbar = byte ? 1 : 0; break;
  case CMD_SHOWSTATUSLINE: Opts.ShowStatusline = byte ? 1 : 0; break;
  case CMD_TOOLBARSETUP:
    if (!tb_Save()) return 0;
    // A changed Large flag changes the bar's height; a new choice only needs a new layout.
    tb_Layout();
    break;
  default:
    return 0;
  }
  msc_TrackChanges(); // grows the frame by the height change
  if (event != CMD_TOOLBARSETUP) SaveProfile();
  return 1;
}
