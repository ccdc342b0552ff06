// Settings page of a device plug-in; see devpage.h.
#include "devpage.h"

#include <cstdio>

#include "devbase.h"
#include "devhost.h"

namespace {
const ULONG MSG_COMMAND = 273, MSG_INITDLG = 59;

// Puts a backslash before each quote and backslash, so a label containing them can't end the
// quoted template string early: a"b becomes "a\"b".
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      q += '\\';
    q += c;
  }
  return q + "\"";
}
} // namespace

std::string dv_PageTemplate(int dialogId, const char* title, const std::vector<DVFIELD>& fields) {
  // Each row takes 34 units: three fields give a height of 118, with the last row at y 78 and
  // ending at 104.
  int h = 16 + 34 * (int)fields.size();
  std::string t = "dialog " + std::to_string(dialogId) + " " + Quote(title) + " 520 " + std::to_string(h) + "\n";
  for (size_t i = 0; i < fields.size(); i++) {
    int y = 10 + 34 * (int)i;
    if (fields[i].flag) {
      // A check box carries its own text and takes the entry id, so dv_PageProc finds field i at
      // DV_PAGE_ENTRY + i whatever its kind.
      t += "check " + std::to_string(DV_PAGE_ENTRY + i) + " 10 " + std::to_string(y) + " 500 26 " +
           Quote(fields[i].label) + "\n";
      continue;
    }
    t += "label " + std::to_string(DV_PAGE_LABEL + i) + " 10 " + std::to_string(y + 4) + " 250 24 " +
         Quote(fields[i].label) + "\n";
    t += "entry " + std::to_string(DV_PAGE_ENTRY + i) + " 270 " + std::to_string(y) + " 240 26 limit 120\n";
  }
  return t;
}

SS_MRESULT dv_PageProc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) {
  // These are weak references, null in a host without them; the check box and message box calls
  // are tested where they are used.
  if (!os_SetDlgItemText || !os_QueryDlgItemText || !os_SetWindowUser || !os_WindowUser || !os_DefWindowProc)
    return 0;
  if (msg == MSG_INITDLG) {
    SUBSYS* sub = (SUBSYS*)mp2;
    // mp2 must hold a SUBSYS pointer. DVPAGEOWNER is a separate base, so only dynamic_cast finds
    // it, giving null for an object without a page. The converted pointer is stored, which lets
    // MSG_COMMAND cast it straight back.
    DVPAGEOWNER* owner = dynamic_cast<DVPAGEOWNER*>(sub);
    os_SetWindowUser((HWND)page, owner);
    if (owner && owner->pageBuffer) {
      std::vector<std::string> v = owner->page_Values(owner->pageBuffer);
      std::vector<DVFIELD> f = owner->page_Fields();
      for (size_t i = 0; i < v.size(); i++) {
        if (i < f.size() && f[i].flag && os_SetDlgItemCheck)
          os_SetDlgItemCheck((HWND)page, DV_PAGE_ENTRY + (ULONG)i, v[i] != "0" && !v[i].empty());
        else
          os_SetDlgItemText((HWND)page, DV_PAGE_ENTRY + (ULONG)i, v[i].c_str());
      }
    }
    return 0;
  }
  if (msg == MSG_COMMAND && mp1 == 1) {
    DVPAGEOWNER* owner = (DVPAGEOWNER*)os_WindowUser((HWND)page);
    if (!owner || !owner->pageBuffer)
      return 0;
    std::vector<std::string> v;
    std::vector<DVFIELD> f = owner->page_Fields();
    // Values are collected by position, in the page_Fields order that page_Compose receives.
    for (size_t i = 0; i < f.size(); i++) {
      ULONG id = DV_PAGE_ENTRY + (ULONG)i;
      if (f[i].flag && os_QueryDlgItemCheck)
        v.push_back(os_QueryDlgItemCheck((HWND)page, id) ? "1" : "0");
      else
        v.push_back(os_QueryDlgItemText((HWND)page, id).c_str());
    }
    std::string opts, err;
    // Composing into a separate string leaves pageBuffer untouched on failure. The buffer must
    // hold SS_DEVOPTS_MAX bytes; longer text is cut.
    if (owner->page_Compose(v, opts, err))
      snprintf(owner->pageBuffer, SS_DEVOPTS_MAX, "%s", opts.c_str());
    else {
      std::string text = "The settings were not changed: " + err;
      dv_Log("%s", text.c_str());
      if (os_MessageBox)
        os_MessageBox(nullptr, text.c_str(), OS_MB_ERROR);
    }
    return 0;
  }
  return os_DefWindowProc((HWND)page, msg, mp1, mp2);
}
