// The device, emulation and transfer pages: a list of the subsystems of the kind and the chosen
// one's own settings page, which the subsystem host makes from the plug-in. Each subsystem's
// option string is edited in a copy; choosing another subsystem keeps what its page had.
#include "dialogs/dlg_internal.h"

#include <cstring>

#include "comm/subsys.h"
#include "settings/opts.h"

namespace {
const ULONG kFrame = 20600; // the plug-in page fills this frame

void HidePlugin(DLGSUBPAGE* s) {
  if (!s->plugin) return;
  // The page stores its fields into its buffer on OK (as in the host's own frame dialog).
  os_SendMsg(s->plugin, WM_COMMAND, (MPARAM)OS_DID_OK, 0);
  // A page left as it was given keeps the string as it was (an empty one stays empty).
  if (s->shown >= 0 && (size_t)s->shown < s->work.size() && s->given != s->buffer) s->work[(size_t)s->shown] = s->buffer;
  os_DestroyWindow(s->plugin);
  s->plugin = nullptr;
  s->shown = -1;
}

void ShowPlugin(DLGSUBPAGE* s, int id) {
  HidePlugin(s);
  if (id < 0 || id >= s->count) return;
  snprintf(s->buffer, sizeof s->buffer, "%s", s->work[(size_t)id].c_str());
  // An empty string is shown as the subsystem's own defaults, which its page can check.
  SUBSYS* sub = s->buffer[0] ? nullptr : ss_GetSubsystem(id, s->kind);
  if (sub) {
    char std_[DLG_SUBOPTS * 2] = "";
    sub->dev_QueryStdOpts(std_);
    snprintf(s->buffer, sizeof s->buffer, "%s", std_);
  }
  s->given = s->buffer;
  s->plugin = ss_CreateSettingsPage(id, s->kind, s->page, s->buffer);
  s->shown = id;
  OS_SWP f;
  if (s->plugin && os_QueryWinPos(os_SubWin(s->page, kFrame), &f))
    os_SetWindowPos(s->plugin, nullptr, f.x + 8, f.y + 24, f.cx - 16, f.cy - 32,
                    OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
}

MRESULT SubPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DLGSUBPAGE* s = (DLGSUBPAGE*)os_WindowUser(page);
  if (msg == WM_CONTROL && s) {
    ULONG id = dlg_ControlId(mp1), code = dlg_ControlCode(mp1);
    if (id == s->list && code == OS_CN_SELECT) {
      int row = os_DlgListSelected(page, s->list);
      int sub = row >= 0 && (size_t)row < s->ids.size() ? s->ids[(size_t)row] : -1;
      if (sub != s->shown) ShowPlugin(s, sub);
      return 0;
    }
  }
  return dlg_PageDefault(page, msg, mp1, mp2);
}
} // namespace

HWND dlg_SubPageAdd(HWND dialog, DLGSUBPAGE* s, ULONG templateId) {
  s->page = os_DlgTabAddPage(dialog, DLG_TABS, templateId, nullptr, SubPageProc, s);
  return s->page;
}

void dlg_SubPageFill(DLGSUBPAGE* s) {
  if (!s->page) return;
  s->work.assign((size_t)s->count, std::string());
  for (int i = 0; i < s->count; i++) {
    const char* e = s->opts + (size_t)i * (size_t)s->size;
    s->work[(size_t)i].assign(e, strnlen(e, (size_t)s->size));
  }
  ss_LoadAll(s->kind);
  const char* names[SS_MAXSUBS + 1];
  int ids[SS_MAXSUBS + 1];
  int n = ss_QueryList(names, ids, SS_MAXSUBS, s->kind);
  s->ids.clear();
  os_DlgListClear(s->page, s->list);
  int select = -1;
  for (int i = 0; i < n; i++) {
    if (ids[i] < 0 || ids[i] >= s->count) continue; // no room for its options in the profile
    if (ids[i] == *s->active) select = (int)s->ids.size();
    s->ids.push_back(ids[i]);
    os_DlgListAdd(s->page, s->list, names[i]);
  }
  s->shown = -1;
  os_DlgListSelect(s->page, s->list, select);
  if (s->shown < 0 && select >= 0) ShowPlugin(s, s->ids[(size_t)select]);
}

void dlg_SubPageRead(DLGSUBPAGE* s) {
  if (!s->page) return;
  int keep = s->shown;
  HidePlugin(s); // takes the page's fields into the copy
  int row = os_DlgListSelected(s->page, s->list);
  if (row >= 0 && (size_t)row < s->ids.size()) *s->active = s->ids[(size_t)row];
  for (int i = 0; i < s->count; i++) {
    char* e = s->opts + (size_t)i * (size_t)s->size;
    const std::string& w = s->work[(size_t)i];
    if (strnlen(e, (size_t)s->size) == w.size() && memcmp(e, w.data(), w.size()) == 0) continue;
    memset(e, 0, (size_t)s->size);
    memcpy(e, w.data(), std::min(w.size(), (size_t)s->size - 1));
  }
  if (keep >= 0) ShowPlugin(s, keep); // the page stays usable (Save keeps the dialog open)
}

// ---- the transfer page's lists -----------------------------------------------------------
namespace {
struct LISTROW {
  ULONG control;
  int32_t* value;
  ULONG names;  // text of the list's names
};
const LISTROW kTransferLists[] = {
    {20711, &Opts.ExistActionOldDate, 10291}, {20712, &Opts.ExistActionSameDate, 10291},
    {20713, &Opts.ExistActionNewerDate, 10291}, {20714, &Opts.ExistActionNoDate, 10291},
    {20715, &Opts.AsciiCRLF, 10290}};
} // namespace

void dlg_TransferListsFill(HWND page) {
  for (const LISTROW& l : kTransferLists) {
    os_DlgListClear(page, l.control);
    std::vector<std::string> names = os_SplitText(os_GetText(l.names));
    for (const std::string& n : names) os_DlgListAdd(page, l.control, n.c_str());
    int v = *l.value;
    os_DlgListSelect(page, l.control, v >= 0 && (size_t)v < names.size() ? v : -1);
  }
}

void dlg_TransferListsRead(HWND page) {
  for (const LISTROW& l : kTransferLists) {
    int sel = os_DlgListSelected(page, l.control);
    if (sel >= 0) *l.value = sel; // a value the list does not name stays as it was
  }
}
