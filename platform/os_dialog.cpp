// Dialogs: templates under resources/dialogs/<id>.dlg built into widgets, the modal run and
// its result, and the item services that settings pages use.
#include "platform/os_gui_p.h"

#include <QEventLoop>

void os_DismissDlg(HWND dialog, int result) {
  if (!osw_Alive(dialog) && !(dialog && dialog->dlgLoop)) return;
  if (!osw_IsMain()) {
    osw_OnMain([dialog, result] { os_DismissDlg(dialog, result); });
    return;
  }
  dialog->dlgResult = result;
  dialog->dlgDismissed = true;
  if (dialog->dlgLoop) dialog->dlgLoop->exit(result);
}
