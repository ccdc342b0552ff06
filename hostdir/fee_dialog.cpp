// The phone cost editor: the tariff's seven pages in a notebook, filled from a copy of the
// tariff and written back on Save. Zone texts and cost expressions are checked before the
// tariff is saved; the first wrong one is shown and gets the focus.
#include "hostdir/fee.h"
#include "core/tevmain.h"
#include "platform/os_gui.h"
#include "tev/progopts.h"

#include <cstdio>
#include <cstring>
#include <string>

// A loop in fee_Dialog copies the current tariff into a DLGSTATE and runs the notebook on that
// copy. Proc adds the pages and lets Fill put the copy into their controls; on OK, Collect checks
// the fields and brings them back. Control ids are computed from zone and class numbers, so Fill
// and Collect must use the same arithmetic as the dialog resources. An import bypasses the copy:
// it replaces the current tariff and makes the loop start again.
void (*fee_dialogHook)(HWND dialog) = nullptr;

namespace {
enum : ULONG {
  ID_TABS = 100, ID_IMPORT = 102,
  ID_DISABLED = 201, ID_MODEM = 202, ID_NOREPORT = 203, ID_WEEK = 204, ID_MONEY = 205,
  ID_CLASS = 500, ID_DAYS = 601, ID_DAY = 602, ID_ADD = 603, ID_REMOVE = 604,
};
const ULONG kPages[] = {19305, 19306, 19307, 19308, 19309, 19310, 19311};

// Zones take four ids each: T1 has 304 to 307 and T16 has 364 to 367, which stays below the class
// ids.
ULONG ZoneId(int n) { return 300 + (ULONG)(n + 1) * 4; } // text; +1 Mo-Fr, +2 Sa, +3 Su
// Classes are spaced ten ids apart and use seven of them: A has 400 to 406, J has 490 to 496, just
// below ID_CLASS.
ULONG ClassId(int c) { return 400 + (ULONG)c * 10; }     // name; +1..+6 the expressions

struct DLGSTATE {
  FEETABLE t;
  int cls;
  bool import; // Import chosen: the dialog is shown again with the file read
};

void Fill(HWND d, DLGSTATE* s) {
  const FEETABLE& t = s->t;
  os_SetDlgItemCheck(d, ID_DISABLED, t.disabled ? 1 : 0);
  os_SetDlgItemInt(d, ID_MODEM, t.modemConnect);
  os_SetDlgItemCheck(d, ID_NOREPORT, t.noReport ? 1 : 0);
  os_SetDlgItemCheck(d, ID_WEEK, t.weekType ? 1 : 0);
  // A mode outside 0 to 2 is shown as online time, so that one of the three buttons is checked.
  int mode = t.buttonMode >= 0 && t.buttonMode <= 2 ? t.buttonMode : 2;
  for (int m = 0; m < 3; m++) os_SetDlgItemCheck(d, ID_MONEY + (ULONG)m, m == mode ? 1 : 0);
  for (int n = 0; n < FEE_ZONES; n++) {
    os_SetDlgItemText(d, ZoneId(n), t.zone[n].text);
    for (int b = 0; b < 3; b++) os_SetDlgItemCheck(d, ZoneId(n) + 1 + (ULONG)b, (t.zone[n].mask >> b) & 1);
  }
  for (int c = 0; c < FEE_CLASSES; c++) {
    os_SetDlgItemText(d, ClassId(c), t.cls[c].name);
    for (int k = 0; k < FEE_EXPRS; k++) os_SetDlgItemText(d, ClassId(c) + 1 + (ULONG)k, t.cls[c].expr[k]);
  }
  os_DlgListClear(d, ID_CLASS);
  std::string list = fee_ClassList();
  for (const std::string& item : os_SplitText(list.c_str())) os_DlgListAdd(d, ID_CLASS, item.c_str());
  os_DlgListSelect(d, ID_CLASS, s->cls);
  os_DlgListClear(d, ID_DAYS);
  size_t at = 0;
  const std::string& h = t.holidays;
  // Splits the text at LF and drops the CR before it. The end of the last line starts no further
  // item, but blank lines between others become empty items.
  while (at < h.size()) {
    size_t end = h.find('\n', at);
    if (end == std::string::npos) end = h.size();
    std::string line = h.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    os_DlgListAdd(d, ID_DAYS, line.c_str());
    at = end + 1;
  }
}

void Copy(char* dst, size_t size, const STRING& text) { snprintf(dst, size, "%s", text.c_str()); }

// Reads the pages into s->t. false (with the message shown) when a field is wrong.
bool Collect(HWND d, DLGSTATE* s) {
  FEETABLE& t = s->t;
  for (int n = 0; n < FEE_ZONES; n++) {
    STRING text = os_QueryDlgItemText(d, ZoneId(n));
    // An empty zone is allowed and simply stays unused; only text that was entered has to pass the
    // check.
    if (text.c_str()[0] && !fee_CheckZoneText(text.c_str())) {
      os_MessageBox(d, os_GetText(10130), OS_MB_ERROR);
      os_DlgTabSelect(d, ID_TABS, n < 8 ? 1 : 2);
      os_DlgFocusItem(d, ZoneId(n));
      return false;
    }
    Copy(t.zone[n].text, sizeof t.zone[n].text, text);
    // Button b sets bit b, matching FEE_MONFRI, FEE_SAT and FEE_SUN: Mo-Fr and Su checked give 1 +
    // 4 = 5.
    t.zone[n].mask = 0;
    for (int b = 0; b < 3; b++)
      if (os_QueryDlgItemCheck(d, ZoneId(n) + 1 + (ULONG)b)) t.zone[n].mask |= 1 << b;
  }
  for (int c = 0; c < FEE_CLASSES; c++) {
    Copy(t.cls[c].name, sizeof t.cls[c].name, os_QueryDlgItemText(d, ClassId(c)));
    for (int k = 0; k < FEE_EXPRS; k++) {
      ULONG id = ClassId(c) + 1 + (ULONG)k;
      STRING e = os_QueryDlgItemText(d, id);
      if (e.c_str()[0] && !fee_CheckExpression(e.c_str())) {
        os_MessageBox(d, os_GetText(10140), OS_MB_ERROR);
        os_DlgTabSelect(d, ID_TABS, c < 5 ? 3 : 4);
        os_DlgFocusItem(d, id);
        return false;
      }
      Copy(t.cls[c].expr[k], sizeof t.cls[c].expr[k], e);
    }
  }
  t.disabled = os_QueryDlgItemCheck(d, ID_DISABLED) ? 1 : 0;
  LONG modem = 0;
  // When no number can be read, the former value stays; otherwise it is limited to 0 to 600.
  if (os_QueryDlgItemInt(d, ID_MODEM, &modem)) t.modemConnect = modem < 0 ? 0 : modem > 600 ? 600 : (int)modem;
  t.noReport = os_QueryDlgItemCheck(d, ID_NOREPORT) ? 1 : 0;
  t.weekType = os_QueryDlgItemCheck(d, ID_WEEK) ? 1 : 0;
  for (int m = 0; m < 3; m++)
    if (os_QueryDlgItemCheck(d, ID_MONEY + (ULONG)m)) t.buttonMode = m;
  int sel = os_DlgListSelected(d, ID_CLASS);
  if (sel >= 0 && sel < FEE_CLASSES) s->cls = sel;
  std::string h;
  for (int i = 0, n = os_DlgListCount(d, ID_DAYS); i < n; i++) h += os_DlgListText(d, ID_DAYS, i).Std() + "\r\n";
  // Cutting at the field's limit may shorten the last line.
  if (h.size() > FEE_HOLIDAYTEXT) h.resize(FEE_HOLIDAYTEXT);
  t.holidays = h;
  return true;
}

MRESULT Proc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2);

// A page's buttons are the dialog's: their commands go to the dialog's procedure.
MRESULT PageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The last argument of os_DlgTabAddPage arrives here as mp2: the dialog window to which this
  // page forwards its commands.
  if (msg == WM_INITDLG) os_SetWindowUser(page, (void*)mp2);
  else if (msg == WM_COMMAND && os_WindowUser(page)) return Proc((HWND)os_WindowUser(page), msg, mp1, mp2);
  return os_DefWindowProc(page, msg, mp1, mp2);
}

MRESULT Proc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DLGSTATE* s = (DLGSTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG: {
    s = (DLGSTATE*)mp2;
    os_SetWindowUser(d, s);
    std::vector<std::string> titles = os_SplitText(os_GetText(10300));
    for (size_t i = 0; i < sizeof kPages / sizeof kPages[0]; i++)
      os_DlgTabAddPage(d, ID_TABS, kPages[i], i < titles.size() ? titles[i].c_str() : nullptr, PageProc, d);
    // The pages must be there before Fill, since it sets the controls on them.
    Fill(d, s);
    if (fee_dialogHook) fee_dialogHook(d);
    return 0;
  }
  case WM_COMMAND:
    // Commands can arrive before WM_INITDLG has stored the state.
    if (!s) break;
    if (mp1 == ID_ADD) {
      STRING day = os_QueryDlgItemText(d, ID_DAY);
      if (day.c_str()[0]) os_DlgListAdd(d, ID_DAYS, day.c_str());
      os_SetDlgItemText(d, ID_DAY, "");
      return 0;
    }
    if (mp1 == ID_REMOVE) {
      int sel = os_DlgListSelected(d, ID_DAYS);
      if (sel >= 0) os_DlgListDelete(d, ID_DAYS, sel);
      return 0;
    }
    if (mp1 == ID_IMPORT) {
      std::string path;
      STRING dir(FILENAME(Main.workDir, ProgOpts.OptsPath).c_str());
      if (!os_FileDialog(d, os_GetText(9542), dir, "FEE*.FEE", false, path)) return 0;
      // Tells fee_Dialog that this cancel means showing the dialog again, now from the imported
      // tariff. Edits made so far go with the old copy.
      s->import = true;
      fee_Init(path.c_str());
      os_DismissDlg(d, OS_DID_CANCEL);
      return 0;
    }
    // Returning here keeps the default procedure from seeing OK, so the dialog stays open for the
    // correction.
    if (mp1 == OS_DID_OK && !Collect(d, s)) return 0;
    break;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}
} // namespace

int fee_Dialog() {
  for (;;) {
    // Each round takes a fresh copy, which is how an import becomes visible. The window points to
    // s, so it is destroyed before s goes out of scope.
    DLGSTATE s{*fee_Table(), fee_CurrentClass(), false};
    HWND d = os_LoadDlg(Main.hwndMainWin, 19304, Proc, &s);
    if (!d) return 0;
    int r = os_ProcessDlg(d);
    os_DestroyWindow(d);
    if (s.import) continue; // the imported tariff is now the current one: show it
    if (r != OS_DID_OK) return 0;
    *fee_Table() = s.t;
    fee_SelectClass(s.cls);
    return fee_Save(nullptr) == 0 ? 1 : 0;
  }
}
