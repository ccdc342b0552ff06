// Settings pages of subsystems and the host's frame dialog around them.
#include <cstring>

#include "comm/subsys.h"

#define SS_DLG_FRAME 19030     // frame: title with "#", name field, page placeholder
#define SS_DLG_PLAINPAGE 19244 // page of a subsystem without settings of its own
#define SS_CTL_NAME 21019
#define SS_CTL_PLACEHOLDER 20600

// The plain page: nothing to fill or store; the dialog around it closes itself.
static MRESULT ss_PlainPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) { // the frame's own OK reaches the page too: nothing to store
    return 0;
  }
  return os_DefWindowProc(page, msg, mp1, mp2);
}

HWND ss_CreateSettingsPage(int id, int kind, HWND parent, char* options) {
  SUBSYS* psubsystem = ss_GetSubsystem(id, kind);
  OS_ASSERT(psubsystem);
  if (!psubsystem) return nullptr;
  int i = ss_Find(id, kind);
  SS_DLGPROC proc = psubsystem->dev_SettingsDlg(options);
  HWND rc;
  // A module brings its own page as template text ("<prefix>_DialogTemplate(index)"); a
  // module without one uses the program's dialog resource of that number.
  typedef const char* (*SS_TEMPLATEFN)(int index);
  const char* text = nullptr;
  if (proc && i >= 0 && kind >= 0 && kind < 3) {
    char entry[64];
    snprintf(entry, sizeof entry, "%s_DialogTemplate", _ss_SubSysType[kind].entryPrefix);
    SS_TEMPLATEFN tf = (SS_TEMPLATEFN)os_QueryProcAddr(ss.Subs[i].module, entry);
    if (tf) text = tf(ss.Subs[i].index);
  }
  if (proc && text)
    rc = os_LoadDlgTemplate(parent, text, (OS_WINPROC)proc, psubsystem, true);
  else if (proc) // a page inside the parent, never a window of its own
    rc = os_LoadDlgPage(parent, 2000 + (i >= 0 ? ss.Subs[i].index : 0), (OS_WINPROC)proc, psubsystem);
  else
    rc = os_LoadDlgPage(parent, SS_DLG_PLAINPAGE, ss_PlainPageProc, nullptr);
  OS_ASSERT(rc!=NULL);
  return rc;
}

struct SSFRAME {
  HWND page;
};

static MRESULT ss_FrameProc(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND) {
    SSFRAME* f = (SSFRAME*)os_WindowUser(frame);
    // The page takes OK first so that it can store its fields into the options buffer.
    if (mp1 == 1 && f && f->page) os_SendMsg(f->page, WM_COMMAND, 1, 0);
    os_DismissDlg(frame, mp1 == 1 ? 1 : 0);
    return 0;
  }
  return os_DefWindowProc(frame, msg, mp1, mp2);
}

int ss_SettingsDialog(int id, int kind, HWND owner, char* options) {
  char work[128];
  snprintf(work, sizeof(work), "%s", options ? options : "");
  SSFRAME f = {nullptr};
  HWND frame = os_LoadDlg(owner, SS_DLG_FRAME, ss_FrameProc, &f);
  if (!frame) {
    os_LogStdErr("ss_SettingsDialog: no frame dialog %d\n", SS_DLG_FRAME);
    return 0;
  }
  os_SetWindowUser(frame, &f);
  f.page = ss_CreateSettingsPage(id, kind, frame, work);
  const char* name = ss_NameFromId(id, kind);
  if (!name) name = "";
  std::string title = os_QueryWindowText(frame).c_str();
  size_t hash = title.find('#');
  if (hash != std::string::npos) title.replace(hash, 1, name);
  os_SetWindowText(frame, title.c_str());
  os_SetDlgItemText(frame, SS_CTL_NAME, name);
  OS_SWP o, fr, ph;
  if (owner && os_QueryWinPos(owner, &o) && os_QueryWinPos(frame, &fr))
    os_SetWindowPos(frame, nullptr, o.x + (o.cx - fr.cx) / 2, o.y + (o.cy - fr.cy) / 2, 0, 0, OS_SWP_MOVE);
  HWND holder = os_SubWin(frame, SS_CTL_PLACEHOLDER);
  if (f.page && holder && os_QueryWinPos(holder, &ph))
    os_SetWindowPos(f.page, nullptr, ph.x, ph.y, ph.cx, ph.cy, OS_SWP_MOVE | OS_SWP_SIZE | OS_SWP_SHOW);
  int rc = os_ProcessDlg(frame);
  os_DestroyWindow(frame);
  if (rc && options) snprintf(options, 128, "%s", work);
  return rc;
}
