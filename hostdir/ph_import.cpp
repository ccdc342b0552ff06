// The Import command: converter library, dialog, conversion into a private temporary file,
// and the entry reader in import mode.
#include "hostdir/ph_import.h"

#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Imports another program's host list through a converter library loaded at run time. ph_Import
// asks the library for its file types and runs the dialog, whose choices ImportProc keeps in a
// shared IMPORTSTATE; ph_ImportRun then has the converter write a temporary file and reads its
// entries into the locked table. A failed conversion brings the dialog back with the last choices,
// a finished one shows the report. The position in the list returned by ph_ImportTypes is the type
// number the converter later receives.
std::vector<PHIMPORTTYPE> ph_ImportTypes(const char* text) {
  std::vector<PHIMPORTTYPE> out;
  for (const std::string& t : os_SplitText(text ? text : "", '|')) {
    if (t.empty()) continue;
    size_t semi = t.find(';');
    PHIMPORTTYPE type{t.substr(0, semi), semi == std::string::npos ? "*" : t.substr(semi + 1)};
    // "Foo" and "Foo;" both end up with "*", and so does "Foo;*.*", because "*.*" would leave out
    // names without a dot.
    if (type.pattern.empty() || type.pattern == "*.*") type.pattern = "*";
    out.push_back(type);
  }
  return out;
}

// The converter's notes are fetched whether or not it succeeded, but entries are read only after
// HDX_OK. A result of 0 means that the conversion worked: a converted file that cannot be opened
// or a table that cannot be locked still gives 0 and is told through report->errors, so callers
// must look there too.
int ph_ImportRun(HDX_IMPORTFILESFN convert, HDX_IMPORTNOTESFN notesFn, const char* file, int type, int section,
                 PHREPORT* report, std::string* notes) {
  if (notes) notes->clear();
  STRING temp = os_MakeTempFile(OSYS::TempDir().c_str(), "tevimport", ".ini");
  if (temp.IsEmpty()) {
    os_LogStdErr("PHONEBOOK: no temporary file for the import\n");
    return 9460;
  }
  int rc = convert(file, type, temp.c_str(), Opts.DeviceOpts[1], section);
  os_LogStdErr("PHONEBOOK: ph_ImportFiles(%s, %d, section %d) = %d\n", file, type, section, rc);
  if (notes && notesFn) {
    // The buffer starts zeroed, so a converter that writes nothing leaves the notes empty; c_str()
    // below cuts the text at the first zero byte.
    std::string buf(16384, '\0');
    notesFn(buf.data(), (int)buf.size());
    notes->assign(buf.c_str());
  }
  int result = rc == HDX_OK ? 0 : rc == HDX_FILEERROR ? 9460 : 9461;
  if (result == 0) {
    FILE* f = fopen(temp.c_str(), "rb");
    int count = 0;
    // The lock is tried only once the file is open, and UnlockTable runs only when it was
    // obtained.
    PHONEBOOK* t = f ? PHTABLE::LockTable(&count) : nullptr;
    if (t) {
      // Written by the converter: read as it stands, without character set conversion.
      _phReadEntries(f, true, t, count, "TEV 4.00 // PHONEBOOK", report);
      PHTABLE::UnlockTable(t);
    } else {
      os_LogStdErr("PHONEBOOK: the import could not %s\n", f ? "lock the table" : "read its converted file");
      if (report) report->errors.push_back(f ? "The host directory is locked by another instance; nothing was imported."
                                             : os_GetText(9460));
    }
    if (f) fclose(f);
  }
  os_RemoveFile(temp.c_str());
  return result;
}

namespace {
enum : ULONG { I_TYPE = 101, I_SECTION = 103, I_FILE = 105, I_BROWSE = 106 };

// types is borrowed from ph_Import and must outlive the dialog; type and section are zero-based
// list positions.
struct IMPORTSTATE {
  const std::vector<PHIMPORTTYPE>* types;
  int type = 0;
  int section = 0;
  std::string file;
};

std::string SectionName(int i) {
  const char* s = ProgOpts.BookSections[i];
  return s[0] ? s : "Section " + std::to_string(i + 1);
}

MRESULT ImportProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* s = (IMPORTSTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG:
    // During WM_INITDLG the state is taken from the creation parameter; later messages get it from
    // the window.
    s = (IMPORTSTATE*)mp2;
    for (const PHIMPORTTYPE& t : *s->types) os_DlgListAdd(d, I_TYPE, t.name.c_str());
    os_DlgListSelect(d, I_TYPE, s->type);
    for (int i = 0; i < PROGOPTS_BOOKSECTIONS; i++) os_DlgListAdd(d, I_SECTION, SectionName(i).c_str());
    os_DlgListSelect(d, I_SECTION, s->section);
    os_SetDlgItemText(d, I_FILE, s->file.c_str());
    os_DlgFocusItem(d, I_FILE);
    return 0;
  case WM_COMMAND:
    switch ((ULONG)mp1) {
    case I_BROWSE: {
      int t = os_DlgListSelected(d, I_TYPE);
      const char* pattern = t >= 0 && t < (int)s->types->size() ? (*s->types)[(size_t)t].pattern.c_str() : "*";
      std::string chosen, start = os_QueryDlgItemText(d, I_FILE).c_str();
      start = start.empty() ? std::string(getenv("HOME") ? getenv("HOME") : "/") : FILENAME(start.c_str()).Directory().c_str();
      if (os_FileDialog(d, "Import", start.c_str(), pattern, false, chosen)) os_SetDlgItemText(d, I_FILE, chosen.c_str());
      return 0;
    }
    case OS_DID_OK:
      // A negative index, meaning no selection, becomes 0, the first row. The state is written
      // only on OK, so Cancel leaves it unchanged.
      s->type = std::max(0, os_DlgListSelected(d, I_TYPE));
      s->section = std::max(0, os_DlgListSelected(d, I_SECTION));
      s->file = os_QueryDlgItemText(d, I_FILE).c_str();
      os_DismissDlg(d, OS_DID_OK);
      return 0;
    case OS_DID_CANCEL:
      os_DismissDlg(d, OS_DID_CANCEL);
      return 0;
    }
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}
} // namespace

int ph_Import(HWND owner, int* section) {
  const char* home = ph_Host().homeDir ? ph_Host().homeDir() : "";
  FILENAME path(home, HDX_MODULE);
  HMODULE m = os_LoadModule(path.c_str());
  if (!m) {
    os_LogStdErr("PHONEBOOK: no host directory converter (%s)\n", path.c_str());
    return 0;
  }
  auto query = (HDX_QUERYTYPESFN)os_QueryProcAddr(m, "ph_ImportQueryTypes");
  auto convert = (HDX_IMPORTFILESFN)os_QueryProcAddr(m, "ph_ImportFiles");
  auto notesFn = (HDX_IMPORTNOTESFN)os_QueryProcAddr(m, "ph_ImportNotes");
  if (!query || !convert) {
    os_LogStdErr("PHONEBOOK: %s lacks ph_ImportQueryTypes or ph_ImportFiles\n", path.c_str());
    os_FreeModule(m);
    return 0;
  }
  char text[HDX_TYPESMAX] = "";
  query(text, (int)sizeof text);
  // Ends the text even when the converter filled the whole buffer.
  text[sizeof text - 1] = 0;
  std::vector<PHIMPORTTYPE> types = ph_ImportTypes(text);
  IMPORTSTATE s{&types, 0, std::clamp(section ? *section : 0, 0, PROGOPTS_BOOKSECTIONS - 1), ""};
  int imported = 0;
  for (;;) {
    HWND d = os_LoadDlg(owner, 19248, ImportProc, &s);
    if (!d) break;
    int rc = os_ProcessDlg(d);
    os_DestroyWindow(d);
    // OK with an empty file name ends the import just as Cancel does, and 0 is returned.
    if (rc != OS_DID_OK || s.file.empty()) break;
    PHREPORT report;
    std::string notes;
    int result = ph_ImportRun(convert, notesFn, s.file.c_str(), s.type, s.section, &report, &notes);
    if (!notes.empty()) os_LogStdErr("PHONEBOOK: the converter says:\n%s", notes.c_str());
    if (result != 0) {
      std::string t = os_GetText((ULONG)result);
      if (!notes.empty()) t += "\r\r" + notes;
      os_MessageBox(owner, t.c_str(), OS_MB_ERROR);
      continue; // the dialog again
    }
    imported = report.stored;
    if (section) *section = s.section;
    os_LogStdErr("PHONEBOOK: %d entries imported from %s\n", imported, s.file.c_str());
    // What the converter left out or changed is told along with the reader's own warnings.
    if (!notes.empty()) {
      std::string all = notes;
      while (!all.empty() && all.back() == '\n') all.pop_back();
      for (char& c : all)
        if (c == '\n') c = '\r';
      report.warnings.insert(report.warnings.begin(), all);
    }
    ph_ShowReport(report);
    break;
  }
  // convert and notesFn point into the library, so it is released only after the loop.
  os_FreeModule(m);
  return imported;
}
