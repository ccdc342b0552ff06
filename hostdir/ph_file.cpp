// The host directory file TEVHOSTS.INI: choosing it (with the take-over of DEFHOSTS.INI and
// the older PHONEBK), loading it into the shared table, saving the table, sorting, and the two
// script services over one field of a named entry.
//
// File: "TEV 4.15 // PHONEBOOK", an empty line, "#" and eight header words ("%08x"), then per
// entry an empty line, "[ENTRY]", the 41 key lines in table order and "[ENDENTRY]". Messages
// found while the table is locked are collected and shown once it is unlocked.
#include "hostdir/ph.h"
#include "tev/progopts.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

PHFILE phFile;

namespace {
// Entry blocks read past the table's capacity, kept as they were and written back after the
// table's entries, so that a save never loses them.
std::string g_overflow;

const char* Text(ULONG id) { return os_GetText(id); }

// One line of at most PH_LINEMAX characters without its line end (LF, CR LF or a last line
// without one); the rest of a longer line is dropped and noted. false at the end.
bool GetLine(FILE* f, std::string& line, bool* tooLong) {
  line.clear();
  if (tooLong) *tooLong = false;
  int c;
  bool any = false;
  while ((c = fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < PH_LINEMAX) line += (char)c;
    else if (tooLong) *tooLong = true;
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void Report(PHREPORT* r, bool error, const std::string& text) {
  os_LogStdErr("PHONEBOOK: %s\n", text.c_str());
  if (!r) return;
  std::vector<std::string>& v = error ? r->errors : r->warnings;
  if (std::find(v.begin(), v.end(), text) == v.end()) v.push_back(text);
}

void SetDefaultFiles(PHONEBOOK* e) {
  if (!e->optfile[0]) snprintf(e->optfile, sizeof e->optfile, "%s", Text(10298));
  if (!e->keyboard[0]) snprintf(e->keyboard, sizeof e->keyboard, "Standard.tky");
  if (!e->translate[0]) snprintf(e->translate, sizeof e->translate, "Standard.ttr");
}

// A month stamp of the header word: this system writes year * 100 + month; older files hold
// the month alone, which can only be compared as a month.
bool NewMonth(ULONG stored, ULONG now) {
  if (stored == 0) return false;
  if (stored <= 12) return stored != now % 100;
  return stored != now;
}

void ZeroMonthMoney(PHONEBOOK* t, int count) {
  for (int i = 0; i < count; i++) t[i].monthmoney = 0;
}

void MonthlyReport() {
  if (ph_Host().monthlyReport) ph_Host().monthlyReport();
}
} // namespace

ULONG ph_MonthStamp() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return (ULONG)((tm.tm_year + 1900) * 100 + tm.tm_mon + 1);
}

// ---- choosing the file -------------------------------------------------------------------
std::string ph_ChooseFile(const char* workDir, const char* optsPath, const char* homeDir) {
  const char* opts = optsPath && *optsPath ? optsPath : "Options";
  FILENAME hosts(workDir, opts, "TEVHOSTS.INI");
  FILENAME defaults(homeDir, opts, "DEFHOSTS.INI");
  FILENAME old(homeDir, "PHONEBK");
  if (!hosts.Exists() && defaults.Exists() && !old.Exists()) {
    std::string data;
    OSYS::MakeDir(hosts.Directory());
    if (os_ReadFile(defaults, data) && os_WriteFile(hosts, data.data(), data.size()))
      os_LogStdErr("PHONEBOOK: %s copied to %s\n", defaults.c_str(), hosts.c_str());
    else
      os_LogStdErr("PHONEBOOK: cannot copy %s to %s: %s\n", defaults.c_str(), hosts.c_str(), strerror(errno));
  }
  if (!hosts.Exists() && old.Exists()) {
    OSYS::MakeDir(hosts.Directory());
    if (rename(old, hosts) != 0) { // another file system: copy, and remove the old one below
      std::string data;
      if (os_ReadFile(old, data)) os_WriteFile(hosts, data.data(), data.size());
    }
    if (hosts.Exists()) {
      if (old.Exists()) unlink(old);
      os_LogStdErr("PHONEBOOK: %s taken over as %s\n", old.c_str(), hosts.c_str());
    } else {
      return old.c_str();
    }
  }
  return hosts.c_str();
}

// ---- reading ---------------------------------------------------------------------------
int _phReadEntries(FILE* f, bool importMode, PHONEBOOK* table, int capacity, const char* headerLine,
                   PHREPORT* report) {
  PHONEBOOK stage{};
  int stored = 0, lineNo = 2, dropped = 0;
  bool inEntry = false;
  std::string line, pending; // pending: the raw lines of an entry past the capacity
  std::vector<std::string> unknown;
  bool badPassword = false;
  std::string badPasswordNames;
  std::string lostNames; // imported entries the full table could not take
  bool tooLong = false;
  while (GetLine(f, line, &tooLong)) {
    lineNo++;
    if (tooLong) {
      char t[160];
      snprintf(t, sizeof t, "line %d is longer than %d characters; the rest was ignored", lineNo, PH_LINEMAX);
      Report(report, false, t);
    }
    bool full = !importMode && stored >= capacity;
    if (line == "[ENTRY]") {
      inEntry = true;
      if (full) pending = line + "\n";
      continue;
    }
    if (line == "[ENDENTRY]") {
      if (full) {
        if (inEntry && !pending.empty()) {
          g_overflow += "\n" + pending + line + "\n";
          dropped++;
        }
        pending.clear();
      } else if (importMode) {
        if (badPassword) badPasswordNames += std::string(badPasswordNames.empty() ? "" : ", ") + stage.name;
        stage.handle = 0;
        if (PHTABLE::StoreAsNew(&stage) < 0) {
          dropped++;
          if (dropped <= 20) lostNames += std::string(lostNames.empty() ? "" : ", ") + ph_PlainName(stage.name);
          else if (dropped == 21) lostNames += ", ...";
        } else {
          stored++;
        }
      } else {
        if (badPassword) badPasswordNames += std::string(badPasswordNames.empty() ? "" : ", ") + stage.name;
        table[stored] = stage;
        table[stored].handle = ph_NewHandle();
        stored++;
      }
      sodium_memzero(&stage, sizeof stage);
      badPassword = false;
      inEntry = false;
      continue;
    }
    if (!importMode && line[0] == '#') {
      if (line.size() >= 65) {
        phFile.haveHeader = true;
        for (int i = 0; i < 8; i++) {
          std::string w = line.substr(1 + (size_t)i * 8, 8);
          phFile.header[i] = (ULONG)strtoul(w.c_str(), nullptr, 16);
        }
      } else {
        Report(report, false, "the header-word line is too short and was ignored");
      }
      continue;
    }
    if (line.empty() || line[0] == '[' || line.find('=') == std::string::npos) continue;
    if (full) {
      pending += line + "\n";
      continue;
    }
    bool isUnknown = false, bad = false;
    ph_ParseEntryLine(&stage, line.c_str(), &isUnknown, &bad);
    if (bad) badPassword = true;
    if (isUnknown) {
      std::string key = line.substr(0, line.find('='));
      if (std::find(unknown.begin(), unknown.end(), key) == unknown.end()) unknown.push_back(key);
    }
  }
  sodium_memzero(&stage, sizeof stage);
  if (inEntry) Report(report, false, "the last entry has no [ENDENTRY] and was not loaded");
  for (const std::string& k : unknown) {
    char t[1200];
    snprintf(t, sizeof t, "Ignoring unknown option %s", k.c_str());
    Report(report, false, t);
  }
  if (!badPasswordNames.empty())
    Report(report, false, "the stored password of " + badPasswordNames +
                              " could not be opened (another user's key, or damaged); it was left empty");
  if (dropped) {
    char t[200];
    if (importMode) {
      snprintf(t, sizeof t, "%d entries could not be stored: %s", dropped, Text(9530));
      Report(report, false, std::string(t) + "\r(not imported: " + lostNames + ")");
    } else {
      snprintf(t, sizeof t, "%d entries beyond the first %d were not loaded; they are kept in the file", dropped,
               capacity);
      Report(report, false, t);
    }
  }
  if (report) {
    report->stored += stored;
    report->dropped += dropped;
  }
  // Files of versions before 3.90 kept these texts in the OEM character set.
  const char* v = headerLine && strncmp(headerLine, "TEV ", 4) == 0 ? headerLine + 4 : nullptr;
  if (!importMode && v && opts_CompareVersion(v, "3.90") < 0) {
    for (int i = 0; i < stored; i++) {
      PHONEBOOK& e = table[i];
      if (!e.name[0]) continue;
      os_OemToAnsi(e.name, strnlen(e.name, sizeof e.name));
      os_OemToAnsi(e.password, strnlen(e.password, sizeof e.password));
      os_OemToAnsi(e.username, strnlen(e.username, sizeof e.username));
      os_OemToAnsi(e.memo, strnlen(e.memo, sizeof e.memo));
    }
  }
  return stored;
}

int _phLoad(const char* fileName) {
  PHREPORT report;
  int count = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) {
    os_LogStdErr("PHONEBOOK: _phLoad: the table is busy; %s not loaded\n", fileName);
    return -1;
  }
  for (int i = 0; i < count; i++) PHTABLE::ClearItem(&t[i]);
  memset(phFile.header, 0, sizeof phFile.header);
  phFile.haveHeader = false;
  phFile.headerLine.clear();
  g_overflow.clear();
  os_LogStdErr("PHONEBOOK _phLoad(), sizeof(PHONEBOOK)=%d\n", (int)sizeof(PHONEBOOK));
  int rc = 0;
  bool newMonth = false;
  phFile.keepOld = false;
  FILE* f = fopen(fileName, "rb");
  if (!f) {
    char t2[1200];
    snprintf(t2, sizeof t2, Text(9445), fileName);
    Report(&report, true, t2);
    rc = 9445;
    phFile.keepOld = OSYS::FileExists(fileName); // there, but not readable
  } else {
    char head[9] = {0};
    size_t n = fread(head, 1, sizeof head, f);
    if (n < 3 || memcmp(head, "TEV", 3) != 0) {
      Report(&report, true, Text(9455));
      rc = 9455;
      phFile.keepOld = n > 0;
    } else {
      rewind(f);
      std::vector<char> buffer(65536);
      setvbuf(f, buffer.data(), _IOFBF, buffer.size());
      std::string line;
      GetLine(f, line, nullptr);
      phFile.headerLine = line.substr(0, 255);
      GetLine(f, line, nullptr);
      _phReadEntries(f, false, t, PH_ENTRIES, phFile.headerLine.c_str(), &report);
      if (phFile.haveHeader && NewMonth(phFile.header[1], ph_MonthStamp())) newMonth = true;
      fclose(f);
      f = nullptr;
    }
    if (f) fclose(f);
  }
  for (int i = 0; i < count; i++)
    if (t[i].name[0]) SetDefaultFiles(&t[i]);
  if (newMonth) {
    os_LogStdErr("PHONEBOOK: a new month began since the last save\n");
    MonthlyReport();
    ZeroMonthMoney(t, count);
  }
  PHTABLE::UnlockTable(t);
  if (newMonth) _phSave(fileName, false); // after the unlock: its reports may show boxes
  ph_ShowReport(report);
  return rc;
}

// ---- writing ---------------------------------------------------------------------------
int _phSave(const char* fileName, bool reportFailures) {
  PHREPORT report;
  int count = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) {
    // Never a silent skip: what was changed is not in the file.
    char msg[1200];
    snprintf(msg, sizeof msg, "%s\r(%s: the host directory is locked by another instance)", Text(9525), fileName);
    os_LogStdErr("PHONEBOOK: _phSave: table lock timed out, %s not written\n", fileName);
    if (reportFailures) os_MessageBox(ph_Host().mainWindow ? ph_Host().mainWindow() : nullptr, msg, OS_MB_ERROR);
    return -1;
  }
  ph_Sort(&report);
  ULONG now = ph_MonthStamp();
  std::string out = "TEV " TEV_VERSION " // PHONEBOOK\n";
  if (NewMonth(phFile.header[1], now)) {
    MonthlyReport();
    ZeroMonthMoney(t, count);
  }
  phFile.header[1] = now;
  out += "\n#";
  char w[16];
  for (ULONG h : phFile.header) {
    snprintf(w, sizeof w, "%08x", (unsigned)h);
    out += w;
  }
  out += "\n";
  bool sealFailed = false;
  for (int i = 0; i < PH_ENTRIES && i < count; i++) {
    if (!t[i].name[0]) continue;
    out += "\n[ENTRY]\n";
    for (int r = 0; r < PH_KEYROWS; r++) {
      std::string row = ph_FormatEntryRow(&t[i], r);
      if (row.empty()) sealFailed = true;
      out += row + "\n";
    }
    out += "[ENDENTRY]\n";
  }
  out += g_overflow;
  int rc = 0;
  if (sealFailed) {
    // The password cannot be protected: better no file than one with it in the clear.
    Report(&report, true, std::string(Text(9525)) + "\r(the password key in " + OSYS::ConfigDir().c_str() +
                              " cannot be used)");
    rc = 9525;
  } else {
    OSYS::MakeDir(FILENAME(fileName).Directory());
    // A file that did not load is not this program's to overwrite: it is kept beside.
    if (phFile.keepOld && OSYS::FileExists(fileName)) {
      std::string aside = std::string(fileName) + ".bad";
      if (rename(fileName, aside.c_str()) == 0) {
        Report(&report, false, std::string("The host directory that could not be loaded was kept as ") + aside);
        phFile.keepOld = false;
      }
    }
    int err = 0;
    if (phFile.keepOld) err = EEXIST;
    else if (!os_WriteFile(fileName, out.data(), out.size())) err = errno ? errno : EIO;
    if (err) {
      char msg[1400];
      snprintf(msg, sizeof msg, Text(9408), fileName, OSYS::ErrorText(err).c_str(), err);
      Report(&report, true, msg);
      Report(&report, true, Text(9525));
      rc = 9525;
    }
  }
  sodium_memzero(out.data(), out.size());
  PHTABLE::UnlockTable(t);
  if (!reportFailures) report.errors.clear();
  ph_ShowReport(report);
  return rc;
}

void ph_ShowReport(const PHREPORT& report) {
  HWND owner = ph_Host().mainWindow ? ph_Host().mainWindow() : nullptr;
  for (const std::string& e : report.errors) os_MessageBox(owner, e.c_str(), OS_MB_ERROR);
  if (!report.warnings.empty()) {
    std::string all;
    for (const std::string& w : report.warnings) all += (all.empty() ? "" : "\r") + w;
    os_MessageBox(owner, all.c_str(), OS_MB_WARNING);
  }
}

// ---- sorting -----------------------------------------------------------------------------
int ph_SortCompare(PHONEBOOK* a, PHONEBOOK* b, bool* clash) {
  bool ea = !a->name[0], eb = !b->name[0];
  if (ea && eb) return 0;
  if (ea) return 1;
  if (eb) return -1;
  if ((a->first != 0) != (b->first != 0)) return a->first ? -1 : 1;
  int c = ph_CompareNames(a->name, b->name);
  if (c == 0 && strcmp(a->name, b->name) == 0 && a->qaccess && b->qaccess) {
    a->qaccess = b->qaccess = 0;
    if (clash) *clash = true;
  }
  return c;
}

void ph_Sort(PHREPORT* report) {
  int count = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) return;
  bool clash = false;
  int n = std::min(count, PH_ENTRIES);
  // Index sort, then one permutation: records are large.
  std::vector<int> idx((size_t)n);
  for (int i = 0; i < n; i++) idx[(size_t)i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) { return ph_SortCompare(&t[x], &t[y], &clash) < 0; });
  std::vector<PHONEBOOK> copy(t, t + n);
  for (int i = 0; i < n; i++) t[i] = copy[(size_t)idx[(size_t)i]];
  sodium_memzero(copy.data(), copy.size() * sizeof(PHONEBOOK));
  PHTABLE::UnlockTable(t);
  if (clash) {
    os_LogStdErr("PHONEBOOK: %s\n", Text(9452));
    if (report) report->warnings.push_back(Text(9452));
    else os_MessageBox(ph_Host().mainWindow ? ph_Host().mainWindow() : nullptr, Text(9452), OS_MB_WARNING);
  }
}

// ---- script services ---------------------------------------------------------------------
void ph_GetHostEntry(const char* entryName, const char* key, char* out, size_t size) {
  if (!out || !size) return;
  snprintf(out, size, "%s=<NOT FOUND>", entryName ? entryName : "");
  int h = PHTABLE::FindByName(entryName ? entryName : "");
  if (h == -1) return;
  snprintf(out, size, "%s=<NOT FOUND>", key ? key : "");
  PHONEBOOK e;
  if (!PHTABLE::ItemCopy(h, &e)) return;
  for (int r = 0; key && r < PH_KEYROWS; r++) {
    if (strcasecmp(key, phKeyTable[r].name) != 0) continue;
    // The password row gives what the file holds: its sealed form, never the clear text.
    std::string line = ph_FormatEntryRow(&e, r);
    snprintf(out, size, "%s", line.c_str());
    break;
  }
  sodium_memzero(&e, sizeof e);
}

int ph_SetHostEntry(const char* entryName, const char* line) {
  int count = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) return 1;
  int rc = 1;
  for (int i = 0; i < count; i++) {
    if (!t[i].name[0] || ph_CompareNames(t[i].name, entryName ? entryName : "") != 0) continue;
    PHONEBOOK before = t[i];
    rc = ph_ParseEntryLine(&t[i], line ? line : "");
    if (!t[i].name[0]) { // an empty name would free the slot: the entry stays as it was
      t[i] = before;
      rc = 1;
    }
    sodium_memzero(&before, sizeof before);
    break;
  }
  PHTABLE::UnlockTable(t);
  return rc;
}
