// A login recorded by learn mode goes into its entry: the steps become the entry's AutoLogin
// sequence, the entry's learn flag is cleared and the host directory is saved.
#include "hostdir/ph.h"

#include <cstring>
#include <string>

std::string ph_JoinLearned(const std::string& steps, size_t room) {
  // Whole steps only, as long as the text stays within room with space for 5 more.
  std::string out;
  size_t at = 0;
  while (at < steps.size()) {
    size_t bar = steps.find('|', at);
    std::string step = steps.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    at = bar == std::string::npos ? steps.size() : bar + 1;
    if (step.empty()) continue;
    if (out.size() + step.size() + 1 + 5 > room) break;
    out += step + "|";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

int ph_StoreLearned(const char* entryName, const std::string& steps) {
  int count = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) {
    os_LogStdErr("PHONEBK: learned login for %s not stored: the table is locked\n", entryName ? entryName : "");
    return 1;
  }
  int rc = 1;
  for (int i = 0; i < count; i++) {
    if (!t[i].name[0] || ph_CompareNames(t[i].name, entryName ? entryName : "") != 0) continue;
    std::string joined = ph_JoinLearned(steps, sizeof t[i].waitsend - 1);
    snprintf(t[i].waitsend, sizeof t[i].waitsend, "%s", joined.c_str());
    t[i].learn = 0;
    rc = 0;
    break;
  }
  PHTABLE::UnlockTable(t);
  if (rc == 0) _phSave(phFile.path.c_str(), true);
  else os_LogStdErr("PHONEBK: learned login for %s not stored: no such entry\n", entryName ? entryName : "");
  return rc;
}
