// The toolbar file (STANDARD.TTB: a tag line, the three display flags, then the commands of
// the buttons the user hid) and the Toolbar Definition dialog that edits the same choice.
#include "shell/toolbar.h"
#include "core/tevmain.h"
#include "tev/progopts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Tests look into the dialog while it runs (called after its controls are filled).
void (*tb_dialogHook)(HWND dialog) = nullptr;

namespace {
STRING DefaultPath(const char* name) { return STRING(FILENAME(Main.workDir, ProgOpts.OptsPath, name).c_str()); }

} // namespace

int tb_ReadFile(const char* path) {
  STRING file = path ? STRING(path) : DefaultPath(TB_FILE);
  if (!path && !OSYS::FileExists(file)) {
    STRING old = DefaultPath(TB_OLDFILE);
    std::string probe;
    if (OSYS::FileExists(old) && os_ReadFile(old, probe)) {
      if (rename(old, file) != 0) os_LogStdErr("tb_ReadFile: cannot move %s: %s\n", old.c_str(), strerror(errno));
    }
  }
  std::string text;
  if (!os_ReadFile(file, text)) {
    int err = errno;
    if (!path && err == ENOENT) {
      // First start: the default choice becomes the file instead of an error box.
      for (TBROW& r : tb.rows) r.chosen = true;
      tb.large = tb.tight = tb.flat = 0;
      STRING def;
      def.Printf("TEV %s\n0 0 0\n", TEV_VERSION);
      bool ok = os_WriteFile(file, def.c_str(), def.Length());
      os_LogStdErr("tb_ReadFile: %s %s\n", file.c_str(), ok ? "created" : "absent, defaults used");
      return 0;
    }
    os_FileError(file, err);
    return -1;
  }
  int flags[3];
  tb_ParseText(text.data(), text.size(), tb.rows, TB_ROWS, flags);
  tb.large = flags[0];
  tb.tight = flags[1];
  tb.flat = flags[2];
  return 0;
}

int tb_WriteFile(const char* path) {
  STRING file = path ? STRING(path) : DefaultPath(TB_FILE);
  STRING out;
  out.Printf("TEV %s\n%d %d %d\n", TEV_VERSION, tb.large, tb.tight, tb.flat);
  for (const TBROW& r : tb.rows)
    if (!r.chosen && r.command) out.AppendPrintf("%05d\n", (int)r.command);
  if (!os_WriteFile(file, out.c_str(), out.Length())) {
    int err = errno;
    os_FileError(file, err);
    return -1;
  }
  return 0;
}

namespace {
struct DLGSTATE {
  bool chosen[TB_ROWS];
  int rowOf[TB_ROWS]; // list index -> catalogue row
  int count;
};

void FillList(HWND d, DLGSTATE* s) {
  int keep = os_DlgListSelected(d, 101);
  os_DlgListClear(d, 101);
  s->count = 0;
  for (int i = 0; i < TB_ROWS; i++) {
    const TBROW& r = tb.rows[i];
    if (!r.command) continue;
    // a toggle pair takes one place on the bar and is chosen as one: one entry, named by
    // both of its buttons when they differ
    if (r.pair == 2 && i > 0) continue;
    std::string label = r.label[0] ? r.label : "?";
    if (r.pair == 1 && i + 1 < TB_ROWS && tb.rows[i + 1].label[0] && label != tb.rows[i + 1].label)
      label += std::string(" / ") + tb.rows[i + 1].label;
    STRING t;
    t.Printf("[%c] %s", s->chosen[i] ? 'x' : ' ', label.c_str());
    os_DlgListAdd(d, 101, t);
    s->rowOf[s->count++] = i;
  }
  if (keep >= 0 && keep < s->count) os_DlgListSelect(d, 101, keep);
}

void Toggle(HWND d, DLGSTATE* s) {
  int sel = os_DlgListSelected(d, 101);
  if (sel < 0 || sel >= s->count) return;
  int i = s->rowOf[sel];
  bool on = !s->chosen[i];
  s->chosen[i] = on;
  // A toggle pair is shown or hidden as one.
  if (tb.rows[i].pair == 1 && i + 1 < TB_ROWS) s->chosen[i + 1] = on;
  if (tb.rows[i].pair == 2 && i > 0) s->chosen[i - 1] = on;
  FillList(d, s);
}

MRESULT DefProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DLGSTATE* s = (DLGSTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG:
    s = (DLGSTATE*)mp2;
    os_SetWindowUser(d, s);
    FillList(d, s);
    os_SetDlgItemCheck(d, 104, tb.large);
    os_SetDlgItemCheck(d, 105, tb.tight);
    os_SetDlgItemCheck(d, 106, tb.flat);
    if (tb_dialogHook) tb_dialogHook(d);
    return 0;
  case WM_CONTROL:
    if (s && (mp1 & 0xFFFF) == 101 && ((mp1 >> 16) & 0xFFFF) == OS_CN_ENTER) Toggle(d, s);
    return 0;
  case WM_COMMAND:
    if (!s) break;
    if (mp1 == 102) {
      Toggle(d, s);
      return 0;
    }
    if (mp1 == 103) {
      for (bool& c : s->chosen) c = true;
      FillList(d, s);
      return 0;
    }
    if (mp1 == OS_DID_OK) {
      for (int i = 0; i < TB_ROWS; i++) tb.rows[i].chosen = s->chosen[i];
      tb.large = os_QueryDlgItemCheck(d, 104) ? 1 : 0;
      tb.tight = os_QueryDlgItemCheck(d, 105) ? 1 : 0;
      tb.flat = os_QueryDlgItemCheck(d, 106) ? 1 : 0;
    }
    break;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}
} // namespace

int tb_Save() {
  if (ProgAdmin.DisableToolbarSettings) {
    os_LogStdErr("tb_Save: the toolbar definition is disabled\n");
    return 0;
  }
  DLGSTATE s{};
  for (int i = 0; i < TB_ROWS; i++) s.chosen[i] = tb.rows[i].chosen;
  HWND d = os_LoadDlg(Main.hwndMainWin, TB_DEFDLG, DefProc, &s);
  if (!d) return 0;
  int r = os_ProcessDlg(d);
  os_DestroyWindow(d);
  if (r != OS_DID_OK) return 0;
  // A changed Large flag changes the bar's height: the next tb_Show notices it.
  tb_Layout();
  tb_WriteFile(nullptr);
  return 1;
}
