// Settings page of a transfer protocol; see xpage.h.
#include "xpage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tev/osplug.h"
#include "xio.h"

namespace {
const ULONG MSG_COMMAND = 273, MSG_INITDLG = 59;

// Puts text in double quotes for the page template, with a backslash before each quote or
// backslash inside it, so that a quote in a label cannot end the string early.
std::string Quote(const char* s) {
  std::string q = "\"";
  for (; *s; s++) {
    if (*s == '"' || *s == '\\') q += '\\';
    q += *s;
  }
  return q + "\"";
}

// The words of an options string after its bracketed id.
std::vector<std::string> Words(const char* options) {
  // A null string counts as empty, and the id is skipped only when its bracket is closed.
  // "[2]B=1024  R" gives B=1024 and R; a run of spaces yields no empty word.
  std::vector<std::string> w;
  const char* p = options ? options : "";
  if (*p == '[' && strchr(p, ']')) p = strchr(p, ']') + 1;
  while (*p) {
    while (*p == ' ') p++;
    const char* b = p;
    while (*p && *p != ' ') p++;
    if (p > b) w.emplace_back(b, size_t(p - b));
  }
  return w;
}

// Compares only the part before '=' and ignores case, so b=2048 matches the key B. A word without
// '=' is compared whole.
bool Shown(const std::vector<XPFIELD>& fields, const std::string& word) {
  std::string key = word.substr(0, word.find('='));
  for (const XPFIELD& f : fields)
    if (!strcasecmp(key.c_str(), f.key)) return true;
  return false;
}
} // namespace

std::string xpage_Template(int dialogId, const char* title, const std::vector<XPFIELD>& fields) {
  // An entry row takes 34 pixels, a check box 28: the tallest page fits the profile's frame.
  int h = 16;
  // These heights must match the steps of y below, or the last rows would fall outside the dialog.
  for (const XPFIELD& f : fields) h += f.flag ? 28 : 34;
  std::string t = "dialog " + std::to_string(dialogId) + " " + Quote(title) + " 520 " + std::to_string(h) + "\n";
  int y = 10;
  for (size_t i = 0; i < fields.size(); i++) {
    // The id follows from the field's index; xpage_Proc computes the same id to reach the control,
    // so both must walk the list in the same order.
    std::string id = std::to_string(XP_PAGE_CONTROL + i);
    if (fields[i].flag) {
      t += "check " + id + " 10 " + std::to_string(y) + " 500 26 " + Quote(fields[i].label) + "\n";
      y += 28;
    } else {
      t += "label " + std::to_string(XP_PAGE_LABEL + i) + " 10 " + std::to_string(y + 4) + " 390 24 " +
           Quote(fields[i].label) + "\n";
      t += "entry " + id + " 410 " + std::to_string(y) + " 100 26 limit 8\n";
      y += 34;
    }
  }
  return t;
}

bool xpage_Compose(int id, const char* old, const std::vector<XPFIELD>& fields, const std::vector<std::string>& values,
                   std::string& options, std::string& error) {
  options = "[" + std::to_string(id) + "]";
  std::string words;
  for (size_t i = 0; i < fields.size() && i < values.size(); i++) {
    const XPFIELD& f = fields[i];
    const std::string& v = values[i];
    if (f.flag) {
      if (v == "1") words += std::string(" ") + f.key;
      continue;
    }
    if (v.empty()) continue;
    char* e;
    long n = strtol(v.c_str(), &e, 10);
    // Text left after the number or a value out of range is refused, so "12x" fails for any field.
    // An overflowing entry comes back from strtol as the largest or smallest long and fails the
    // range test too.
    if (*e || n < f.min || n > f.max) {
      error = std::string(f.label) + ": a number from " + std::to_string(f.min) + " to " + std::to_string(f.max);
      return false;
    }
    words += std::string(" ") + f.key + "=" + std::to_string(n);
  }
  for (const std::string& w : Words(old)) // what the page does not show stays
    if (!Shown(fields, w)) words += " " + w;
  // Every word was added with a space before it; dropping the first one gives "[2]B=1024 R" with
  // nothing between the bracket and the first word.
  options += words.empty() ? "" : words.substr(1);
  // A length equal to the buffer size is already too long, as the closing zero needs a place.
  if (options.size() >= SS_XFROPTS_MAX) {
    error = "the options are longer than " + std::to_string(SS_XFROPTS_MAX - 1) + " characters";
    return false;
  }
  return true;
}

SS_MRESULT xpage_Proc(SS_HWND page, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) {
  if (!os_SetDlgItemText || !os_QueryDlgItemText || !os_SetDlgItemCheck || !os_QueryDlgItemCheck ||
      !os_SetWindowUser || !os_WindowUser || !os_DefWindowProc)
    return 0;
  HWND w = (HWND)page;
  if (msg == MSG_INITDLG) {
    XPAGEOWNER* owner = dynamic_cast<XPAGEOWNER*>((SUBSYS*)mp2);
    // mp2 is taken as a SUBSYS pointer; the cast across to XPAGEOWNER gives null for an object
    // that has no such base. The XPAGEOWNER pointer itself is stored, so the plain cast in the
    // command branch gets back the type that went in.
    os_SetWindowUser(w, owner);
    if (owner && owner->pageBuffer) {
      const std::vector<XPFIELD>& f = owner->PageFields();
      for (size_t i = 0; i < f.size(); i++) {
        ULONG id = XP_PAGE_CONTROL + ULONG(i);
        if (f[i].flag) {
          os_SetDlgItemCheck(w, id, xopt_Has(owner->pageBuffer, f[i].key) ? 1 : 0);
        } else {
          // The default lies one below the range and so marks a missing key: for a minimum of 32
          // it is 31, and the entry stays blank.
          long v = xopt_Int(owner->pageBuffer, f[i].key, f[i].min - 1);
          os_SetDlgItemText(w, id, v < f[i].min ? "" : std::to_string(v).c_str());
        }
      }
    }
    return 0;
  }
  if (msg == MSG_COMMAND && mp1 == 1) {
    XPAGEOWNER* owner = (XPAGEOWNER*)os_WindowUser(w);
    if (!owner || !owner->pageBuffer) return 0;
    const std::vector<XPFIELD>& f = owner->PageFields();
    std::vector<std::string> v;
    for (size_t i = 0; i < f.size(); i++) {
      ULONG id = XP_PAGE_CONTROL + ULONG(i);
      v.push_back(f[i].flag ? (os_QueryDlgItemCheck(w, id) ? "1" : "0") : os_QueryDlgItemText(w, id).c_str());
    }
    std::string opts, err;
    if (xpage_Compose(owner->PageId(), owner->pageBuffer, f, v, opts, err)) {
      // The buffer is written only after the whole string was composed, so a refused entry leaves
      // the old options as they were.
      snprintf(owner->pageBuffer, SS_XFROPTS_MAX, "%s", opts.c_str());
    } else {
      std::string text = "The settings were not changed: " + err;
      if (os_LogStdErr) os_LogStdErr("%s\n", text.c_str());
      if (os_MessageBox) os_MessageBox(nullptr, text.c_str(), OS_MB_ERROR);
    }
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
