// The printout of host directory entries: one block of fields per entry. The password and the
// secrets of the AutoLogin sequence never reach the paper.
#include "hostdir/ph.h"
#include "tev/progopts.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {
// Builds the plain text of host directory entries and sends it to the printer. ph_PrintEntries
// opens the printer first, then has ph_EntriesText copy the entries by handle and join the blocks
// made by ph_EntryText, which takes its AutoLogin line from HiddenWaitSend. An emulation id
// without a case here prints as "other".
const char* EmulationName(int id) {
  switch (id) {
  case 0: return "TTY";
  case 1: return "ANSI";
  case 2: return "VT102";
  case 3: return "VT220";
  case 5: return "VT100";
  case 8: return "ANSI";
  default: return "other";
  }
}

// The AutoLogin text with the P items' texts and every copy of the password hidden.
std::string HiddenWaitSend(const PHONEBOOK& e) {
  // strnlen keeps the read inside the field when no zero byte ends it.
  std::string pw(e.password, strnlen(e.password, sizeof e.password));
  std::string out;
  for (std::string it : os_SplitText(e.waitsend, '|')) {
    size_t b = it.find_first_not_of(' ');
    // Leading spaces are passed over: " P=abc" becomes " P=*****". An item without "=" is left to
    // the password search below.
    if (b != std::string::npos && (it[b] == 'P' || it[b] == 'p')) {
      size_t eq = it.find('=', b);
      if (eq != std::string::npos) it = it.substr(0, eq + 1) + "*****";
    }
    if (!pw.empty())
      for (size_t at; (at = it.find(pw)) != std::string::npos;) it.replace(at, pw.size(), "*****");
    if (!out.empty()) out += '|';
    out += it;
  }
  std::fill(pw.begin(), pw.end(), '\0');
  return out;
}
} // namespace

std::string ph_EntryText(const PHONEBOOK& e) {
  char last[32] = "-";
  if (e.lastcall) {
    time_t t = e.lastcall;
    struct tm tm{};
    localtime_r(&t, &tm);
    strftime(last, sizeof last, "%x", &tm);
  }
  // Zones 0 to 25 print as A to Z, so 2 gives C; a value outside that range prints as A.
  int zone = e.zone >= 0 && e.zone < 26 ? e.zone : 0;
  char block[2048];
  snprintf(block, sizeof block,
           "Name     : %s\nNumber   : %s (dist. zone %c)\nUsername : %s\nPassword : %s\nMemo     : %s\n"
           "Script   : %s\nEmulation: %s\nOpt.File : %s\nLogfile  : %s\nAutologin: %s\n"
           "Calls    : %d (last %s, call every %d days)\n\n\n",
           e.name, e.number, 'A' + zone, e.username, "*****", e.memo, e.script, EmulationName(e.emu), e.optfile,
           e.logname, HiddenWaitSend(e).c_str(), (int)e.calls, last, (int)e.calldue);
  return block;
}

std::string ph_EntriesText(const std::vector<int>& handles) {
  std::string out;
  for (int h : handles) {
    PHONEBOOK e;
    // A handle whose entry is no longer in the table is left out of the text.
    if (!PHTABLE::ItemCopy(h, &e)) continue;
    out += ph_EntryText(e);
    // The copy holds the password, so it is wiped once its text is built.
    PHTABLE::ClearItem(&e);
  }
  return out;
}

int ph_PrintEntries(const std::vector<int>& handles) {
  HPRINTER p = nullptr;
  int rc = os_PrinterOpen(&p, ProgOpts.Printer, "TEV host directory");
  if (rc != 0 || !p) {
    os_FileError(ProgOpts.Printer[0] ? ProgOpts.Printer : "Default Printer", errno ? errno : EIO);
    // An open that reports 0 but gives no printer returns -1, so it cannot pass for success.
    return rc ? rc : -1;
  }
  std::string text = ph_EntriesText(handles);
  os_PrinterWrite(p, text.data(), text.size());
  return os_PrinterClose(p);
}
