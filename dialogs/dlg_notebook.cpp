// What the two notebooks and all their pages share: the notebook's own buttons and the
// defaults of a page's procedure.
#include "dialogs/dlg.h"
#include "dialogs/dlg_pages.h"

MRESULT dlg_PageDefault(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    os_SetWindowUser(page, (void*)mp2);
    return 0;
  }
  if (msg == WM_COMMAND) { // buttons of a page belong to the notebook
    if (HWND d = os_ParentWin(page)) return os_SendMsg(d, msg, mp1, mp2);
    return 0;
  }
  return os_DefWindowProc(page, msg, mp1, mp2);
}

MRESULT dlg_NotebookProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DLGNOTEBOOK* nb = (DLGNOTEBOOK*)os_WindowUser(d);
  if (msg == WM_INITDLG) {
    os_SetWindowUser(d, (void*)mp2);
    return 0;
  }
  if (msg == WM_CLOSE) {
    os_DismissDlg(d, 0);
    return 0;
  }
  if (msg == WM_CONTROL && nb && dlg_ControlId(mp1) == DLG_TABS && dlg_ControlCode(mp1) == OS_CN_SELECT) {
    if (nb->pageShown) nb->pageShown(nb->state);
    return 0;
  }
  if (msg != WM_COMMAND || !nb) return os_DefWindowProc(d, msg, mp1, mp2);
  ULONG id = (ULONG)(uintptr_t)mp1;
  switch (id) {
  case OS_DID_OK:
    nb->read(nb->state);
    os_DismissDlg(d, 1);
    break;
  case OS_DID_CANCEL:
    os_DismissDlg(d, 0);
    break;
  case DLG_HELP: {
    int i = os_DlgTabSelected(d, DLG_TABS);
    os_HelpDisplayDefault(i >= 0 && i < nb->count ? nb->topics[i] : nb->own);
    break;
  }
  default:
    if (nb->command) nb->command(d, id, nb->state);
    break;
  }
  return 0;
}
