// Emulation settings page; see empage.h.
#include "empage.h"

#include <cstdio>
#include <cstring>

#include "emplug.h"
#include "tev/osplug.h"

// Builds the dialog for an emulation's settings and turns its contents into one option string of
// the form [id]key=value;key=value. emp_PageTemplate lays out one row per field; emp_PageProc
// fills the controls on WM_INITDLG and, on command 1, reads them back and has emp_PageCompose
// check and join them. Controls are matched to fields by index, so PageFields must keep the same
// order throughout. Quote escapes quotes and backslashes so that a label cannot end its string
// early.
static std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string emp_PageTemplate(int dialogId, const char* title, const std::vector<EMPAGEFIELD>& fields) {
  // Each field takes 34 units: two fields give height 84, with rows at y 10 and 44.
  int h = 16 + 34 * (int)fields.size();
  std::string t = "dialog " + std::to_string(dialogId) + " " + Quote(title) + " 520 " + std::to_string(h) + "\n";
  for (size_t i = 0; i < fields.size(); i++) {
    int y = 10 + 34 * (int)i;
    if (fields[i].flag) { // yes or no: a check box (grey: the key is not in the string)
      t += "check " + std::to_string(EMP_PAGE_ENTRY + i) + " 10 " + std::to_string(y) + " 500 26 " +
           Quote(fields[i].label) + "\n";
      continue;
    }
    t += "label " + std::to_string(EMP_PAGE_LABEL + i) + " 10 " + std::to_string(y + 4) + " 330 24 " +
         Quote(fields[i].label) + "\n";
    t += "entry " + std::to_string(EMP_PAGE_ENTRY + i) + " 350 " + std::to_string(y) + " 160 26 limit " +
         std::to_string(fields[i].maxLen) + "\n";
  }
  return t;
}

bool emp_PageCompose(int id, const std::vector<EMPAGEFIELD>& fields, const std::vector<std::string>& values,
                     std::string& options, std::string& error) {
  options = "[" + std::to_string(id) + "]";
  bool first = true;
  for (size_t i = 0; i < fields.size() && i < values.size(); i++) {
    const std::string& v = values[i];
    if (fields[i].flag && v.empty()) continue; // left to the emulation's own default
    if (fields[i].flag && v != "0" && v != "1") {
      error = std::string(fields[i].label) + ": 0 or 1";
      return false;
    }
    // A semicolon separates the entries, so one inside a value would split it.
    if ((int)v.size() > fields[i].maxLen || v.find(';') != std::string::npos) {
      error = std::string(fields[i].label) + ": too long or contains \";\"";
      return false;
    }
    for (unsigned char c : v)
      if (c < 0x20 || c == 0x7F) {
        error = std::string(fields[i].label) + ": control characters are not allowed";
        return false;
      }
    if (!first) options += ";";
    first = false;
    options += std::string(fields[i].key) + "=" + v;
  }
  // The size must stay below the limit to leave room for the closing zero in pageBuffer.
  if (options.size() >= SS_EMUOPTS_MAX) {
    error = "the settings do not fit into 63 characters";
    return false;
  }
  return true;
}

SS_MRESULT emp_PageProc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) {
  if (!os_SetDlgItemText || !os_QueryDlgItemText || !os_SetWindowUser || !os_WindowUser || !os_DefWindowProc)
    return 0;
  HWND w = (HWND)page;
  if (msg == WM_INITDLG) {
    // mp2 must hold a SUBSYS pointer; dynamic_cast gives null when the object is not an
    // EMPAGEOWNER, and the page then stays unfilled.
    EMPAGEOWNER* owner = dynamic_cast<EMPAGEOWNER*>((SUBSYS*)mp2);
    os_SetWindowUser(w, owner);
    if (owner && owner->pageBuffer) {
      const auto& f = owner->PageFields();
      for (size_t i = 0; i < f.size(); i++) {
        std::string v = emp_OptValue(owner->pageBuffer, f[i].key, "");
        // State 2, grey, stands for a missing or empty value; anything else but 0 ticks the box.
        if (f[i].flag && os_SetDlgItemCheck) os_SetDlgItemCheck(w, EMP_PAGE_ENTRY + (ULONG)i, v.empty() ? 2 : v != "0");
        else os_SetDlgItemText(w, EMP_PAGE_ENTRY + (ULONG)i, v.c_str());
      }
    }
    return 0;
  }
  if (msg == WM_COMMAND && mp1 == 1) {
    EMPAGEOWNER* owner = (EMPAGEOWNER*)os_WindowUser(w);
    if (!owner || !owner->pageBuffer) return 0;
    const auto& f = owner->PageFields();
    std::vector<std::string> v;
    for (size_t i = 0; i < f.size(); i++) {
      ULONG id = EMP_PAGE_ENTRY + (ULONG)i;
      // With -1 the control is read as text, which also serves flags when os_QueryDlgItemCheck is
      // absent.
      int state = f[i].flag && os_QueryDlgItemCheck ? os_QueryDlgItemCheck(w, id) : -1;
      v.push_back(state == 2 ? "" : state >= 0 ? (state ? "1" : "0") : os_QueryDlgItemText(w, id).c_str());
    }
    std::string opts, err;
    // The buffer is written only after the whole string has passed, so a rejected entry leaves the
    // old settings intact.
    if (emp_PageCompose(owner->PageId(), f, v, opts, err))
      std::snprintf(owner->pageBuffer, SS_EMUOPTS_MAX, "%s", opts.c_str());
    else if (os_MessageBox)
      os_MessageBox(nullptr, ("The settings were not changed: " + err).c_str(), OS_MB_ERROR);
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
