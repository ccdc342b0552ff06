// Character translation tables and their profile file:
//   "TEV4.15 // TRANSLATE", two comment lines, then "I|old|new" and "O|old|new" in hex for
//   the entries that differ from the identity.
#include "keyboard/trans.h"

#include "core/tevmain.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct TRANS {
  BYTE in[256];
  BYTE out[256];
  bool initialised;
  STRING file;
};
void trans_Identity(BYTE* t) {
  for (int c = 0; c < 256; c++) t[c] = (BYTE)c;
}

// Without a profile the tables map every character to itself (the dialog shows them so).
TRANS NewTrans() {
  TRANS t{};
  trans_Identity(t.in);
  trans_Identity(t.out);
  return t;
}
TRANS Trans = NewTrans();

FILENAME trans_OptionsFile(const char* name) { return FILENAME(Main.workDir, ProgOpts.OptsPath, name); }

bool trans_IsBare(const char* name) { return !std::strchr(name, '/') && !std::strchr(name, '\\'); }
} // namespace

int trans_Parse(const char* text, size_t n, BYTE* inward, BYTE* outward, int* firstBad) {
  trans_Identity(inward);
  trans_Identity(outward);
  int bad = 0, lineNo = 0, fileLine = 0; // fileLine: the line of the file, for the report
  bool lineStart = true;
  if (firstBad) *firstBad = 0;
  size_t pos = 0;
  char line[128];
  while (pos < n) {
    // lines are read up to 127 characters; a longer one goes on as the next line
    size_t len = 0;
    while (pos < n && len < sizeof line - 1) {
      char c = text[pos++];
      line[len++] = c;
      if (c == '\n') break;
    }
    line[len] = 0;
    if (lineStart) fileLine++;
    lineStart = len > 0 && line[len - 1] == '\n';
    if (++lineNo <= 2) continue; // tag line and first comment line
    if (std::strncmp(line, "//", 2) == 0) continue;
    const char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) continue;
    char inout = 0;
    unsigned oldc = 0, newc = 0;
    int k = std::sscanf(line, "%c|%02X|%02X", &inout, &oldc, &newc);
    bool ok = k == 3 && (inout == 'I' || inout == 'O');
    if (!ok) { // outside data, not a broken contract: counted and reported by the caller
      if (!bad++ && firstBad) *firstBad = fileLine;
      continue;
    }
    (inout == 'I' ? inward : outward)[oldc & 255] = (BYTE)newc;
  }
  return bad;
}

std::string trans_Format() {
  std::string out = "TEV" TEV_VERSION " // TRANSLATE\n"
                    "// CHARACTER TRANSLATION TABLE (CHANGED ENTRIES ONLY)\n"
                    "// format: x|Old|New \n"
                    "//         x= I (inward) or O (outward), Old/New in hex\n";
  char buf[16];
  for (int t = 0; t < 2; t++) {
    const BYTE* tab = t == 0 ? Trans.in : Trans.out;
    for (int c = 0; c < 256; c++) {
      if (tab[c] == c) continue;
      std::snprintf(buf, sizeof buf, "%c|%02X|%02X\n", t == 0 ? 'I' : 'O', c, tab[c]);
      out += buf;
    }
  }
  return out;
}

int trans_Init(const char* file) {
  trans_Identity(Trans.in);
  trans_Identity(Trans.out);
  Trans.initialised = true;
  return trans_Load(file);
}

void trans_Reset() {
  trans_Identity(Trans.in);
  trans_Identity(Trans.out);
  Trans.initialised = true;
  Trans.file = "";
}

int trans_Load(const char* file) {
  if (!file || !*file) file = TRANS_DEFAULTFILE;
  std::string data;
  STRING path(file);
  if (!os_ReadFile(file, data)) {
    int err = errno;
    bool found = false;
    if (trans_IsBare(file)) {
      FILENAME fn = trans_OptionsFile(file);
      if (os_ReadFile(fn, data)) {
        path = fn.c_str();
        found = true;
      } else {
        err = errno;
      }
    }
    if (!found) {
      os_FileError(file, err);
      return -1;
    }
  }
  BYTE in[256], out[256];
  int first = 0;
  if (int bad = trans_Parse(data.data(), data.size(), in, out, &first)) {
    STRING msg;
    msg.Printf("Translation profile %s: %d line%s not understood and skipped, the first is line %d "
               "(expected: I|Old|New or O|Old|New, in hexadecimal)",
               path.c_str(), bad, bad == 1 ? "" : "s", first);
    os_MessageBox(Main.hwndMainWin, msg, OS_MB_WARNING);
  }
  // whole tables replaced at once: readers on other threads see old or new entries
  std::memcpy(Trans.in, in, sizeof in);
  std::memcpy(Trans.out, out, sizeof out);
  Trans.file = path;
  return 0;
}

int trans_Save(const char* file) {
  STRING path;
  if (file && *file) path = trans_IsBare(file) ? trans_OptionsFile(file).c_str() : file;
  else if (!Trans.file.IsEmpty()) path = Trans.file;
  else path = trans_OptionsFile(TRANS_DEFAULTFILE).c_str();
  std::string text = trans_Format();
  if (!os_WriteFile(path, text.data(), text.size())) {
    os_FileError(path, errno);
    return -1;
  }
  Trans.file = path;
  Trans.initialised = true; // the saved tables are the session's from now on
  return 0;
}

int trans_Translate(char direction, int c) {
  if (!Opts.DoTrans || !Trans.initialised) return c;
  if (direction == 'I') return Trans.in[c & 255];
  if (direction == 'O') return Trans.out[c & 255];
  return -1;
}

BYTE* trans_Table(char direction) {
  return direction == 'I' ? Trans.in : direction == 'O' ? Trans.out : nullptr;
}

const char* trans_FileName() { return Trans.file.c_str(); }

void trans_SetFileName(const char* file) { Trans.file = file; }
