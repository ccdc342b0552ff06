// Settings page of a device plug-in; see devpage.h.
#include "devpage.h"

#include <dlfcn.h>

#include <cstdio>

#include "devbase.h"
#include "platform/vplat.h"

namespace {
// The platform's dialog services, found at run time (the module links no program library).
typedef void (*SETTEXTFN)(HWND, ULONG, const char*);
typedef STRING (*QUERYTEXTFN)(HWND, ULONG);
typedef void (*SETUSERFN)(HWND, void*);
typedef void* (*USERFN)(HWND);
typedef MRESULT (*DEFPROCFN)(HWND, ULONG, MPARAM, MPARAM);
typedef int (*MSGBOXFN)(HWND, const char*, int);
const ULONG MSG_COMMAND = 273, MSG_INITDLG = 59;

template <class F> F Sym(const char* name) { return (F)dlsym(RTLD_DEFAULT, name); }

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
  int h = 16 + 34 * (int)fields.size();
  std::string t = "dialog " + std::to_string(dialogId) + " " + Quote(title) + " 520 " + std::to_string(h) + "\n";
  for (size_t i = 0; i < fields.size(); i++) {
    int y = 10 + 34 * (int)i;
    t += "label " + std::to_string(DV_PAGE_LABEL + i) + " 10 " + std::to_string(y + 4) + " 250 24 " +
         Quote(fields[i].label) + "\n";
    t += "entry " + std::to_string(DV_PAGE_ENTRY + i) + " 270 " + std::to_string(y) + " 240 26 limit 120\n";
  }
  return t;
}

SS_MRESULT dv_PageProc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) {
  static auto setText = Sym<SETTEXTFN>("_Z17os_SetDlgItemTextP10os_window_jPKc");
  static auto queryText = Sym<QUERYTEXTFN>("_Z19os_QueryDlgItemTextP10os_window_j");
  static auto setUser = Sym<SETUSERFN>("_Z16os_SetWindowUserP10os_window_Pv");
  static auto user = Sym<USERFN>("_Z13os_WindowUserP10os_window_");
  static auto defProc = Sym<DEFPROCFN>("_Z16os_DefWindowProcP10os_window_jll");
  static auto box = Sym<MSGBOXFN>("_Z13os_MessageBoxP10os_window_PKci");
  if (!setText || !queryText || !setUser || !user || !defProc)
    return 0;
  if (msg == MSG_INITDLG) {
    SUBSYS* sub = (SUBSYS*)mp2;
    DVPAGEOWNER* owner = dynamic_cast<DVPAGEOWNER*>(sub);
    setUser(page, owner);
    if (owner && owner->pageBuffer) {
      std::vector<std::string> v = owner->page_Values(owner->pageBuffer);
      for (size_t i = 0; i < v.size(); i++)
        setText(page, DV_PAGE_ENTRY + (ULONG)i, v[i].c_str());
    }
    return 0;
  }
  if (msg == MSG_COMMAND && mp1 == 1) {
    DVPAGEOWNER* owner = (DVPAGEOWNER*)user(page);
    if (!owner || !owner->pageBuffer)
      return 0;
    std::vector<std::string> v;
    for (size_t i = 0; i < owner->page_Fields().size(); i++)
      v.push_back(queryText(page, DV_PAGE_ENTRY + (ULONG)i).c_str());
    std::string opts, err;
    if (owner->page_Compose(v, opts, err))
      snprintf(owner->pageBuffer, SS_DEVOPTS_MAX, "%s", opts.c_str());
    else {
      std::string text = "The settings were not changed: " + err;
      dv_Log("%s", text.c_str());
      if (box)
        box(nullptr, text.c_str(), 1);
    }
    return 0;
  }
  return defProc(page, msg, mp1, mp2);
}
