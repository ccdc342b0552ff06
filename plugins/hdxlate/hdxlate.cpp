// hdxlate.so: the host directory converter. Reads the OpenSSH client configuration, PuTTY
// saved sessions (one session file, or the sessions folder) and CSV lists, and writes their
// hosts as entry blocks into the target file the program gave.
#include "hdx_formats.h"
#include "tev/hdxlate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <glob.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
#define HDX_FILEMAX (16L << 20) // larger sources are not host lists

// Holds one line per note and outlives ph_ImportFiles, so ph_ImportNotes can hand the notes over
// in a later call.
std::string g_notes; // of the last conversion

bool ReadText(const std::string& path, std::string* text, std::string* error) {
  text->clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = strerror(errno);
    return false;
  }
  // Zeroed because the error text below looks at st_mode even when fstat itself failed; a zero
  // mode then picks the "not a plain file" wording.
  struct stat st{};
  // The check is made on the open file, so it concerns the very file that is read. Linux lets a
  // folder be opened for reading, so fopen alone does not turn folders away.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > HDX_FILEMAX) {
    if (error) *error = S_ISDIR(st.st_mode) ? "a folder" : "not a plain file of at most 16 MB";
    fclose(f);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  bool ok = !ferror(f);
  if (!ok && error) *error = strerror(errno);
  fclose(f);
  return ok;
}

// No match and a failed glob both give an empty list. The sort compares bytes, so the order
// depends on neither the directory nor the locale.
std::vector<std::string> Glob(const std::string& pattern) {
  std::vector<std::string> out;
  glob_t g{};
  if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; i++) out.push_back(g.gl_pathv[i]);
  globfree(&g);
  std::sort(out.begin(), out.end());
  return out;
}

HDXCONTEXT Context(const char* modemOptions) {
  HDXCONTEXT cx;
  const char* home = getenv("HOME");
  struct passwd* pw = getpwuid(getuid());
  // HOME wins over the password entry, and an empty HOME counts as unset. With HOME=/home/u,
  // sshDir becomes /home/u/.ssh.
  cx.home = home && *home ? home : pw ? pw->pw_dir : "/";
  cx.user = pw ? pw->pw_name : "";
  cx.sshDir = cx.home + "/.ssh";
  cx.modemOptions = modemOptions ? modemOptions : "";
  cx.read = ReadText;
  cx.glob = Glob;
  return cx;
}

// Fills r and returns the code for the program; the reasons for a failure go into r->notes. The
// type numbers are the positions, from 0, of the kinds listed in ph_ImportQueryTypes, so both must
// keep the same order.
int Convert(const std::string& source, int type, HDXRESULT* r, const HDXCONTEXT& cx) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) {
    r->notes.push_back(source + ": " + strerror(errno));
    return HDX_FILEERROR;
  }
  if (type == 1 && S_ISDIR(st.st_mode)) { // a PuTTY sessions folder: every session in it
    DIR* d = opendir(source.c_str());
    if (!d) {
      r->notes.push_back(source + ": " + strerror(errno));
      return HDX_FILEERROR;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir gives no particular order; sorting makes the entries come out the same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string text, err;
      if (!ReadText(source + "/" + n, &text, &err)) {
        r->notes.push_back(source + "/" + n + " cannot be read (" + err + "); left out");
        // One unreadable session does not stop the others. A subfolder ends up here too, with "a
        // folder" as its reason.
        continue;
      }
      hdx_ReadPuttySession(n, text, cx, r);
    }
    // An empty folder is a success without entries; files that gave no entry at all mean this was
    // not a sessions folder.
    return r->entries.empty() && !names.empty() ? HDX_BADFORMAT : HDX_OK;
  }
  std::string text, err;
  if (!ReadText(source, &text, &err)) {
    r->notes.push_back(source + ": " + err);
    return HDX_FILEERROR;
  }
  switch (type) {
  case 0: *r = hdx_ReadSshConfig(text, source, cx); break;
  case 1: {
    // "/a/my%20host" gives "my%20host". Without a slash rfind returns npos, and npos + 1 wraps to
    // 0, so the whole source is the name.
    std::string base = source.substr(source.rfind('/') + 1);
    hdx_ReadPuttySession(base, text, cx, r);
    // A session that has a HostName line but gives no entry still counts as the right type.
    if (r->entries.empty() && text.find("HostName=") == std::string::npos) r->badFormat = true;
    break;
  }
  case 2: *r = hdx_ReadCsv(text, cx); break;
  default: return HDX_BADFORMAT;
  }
  return r->badFormat ? HDX_BADFORMAT : HDX_OK;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int ph_ImportQueryTypes(char* buffer, int size) {
  static const char kTypes[] = "OpenSSH client configuration (~/.ssh/config);*"
                               "|PuTTY saved sessions (a session, or the ~/.putty/sessions folder);*"
                               "|CSV list with a header line (name,number,device,user,memo);*.csv";
  if (!buffer || size <= 0) return 0;
  snprintf(buffer, (size_t)size, "%s", kTypes);
  return 0;
}

// The target is opened only after a conversion that succeeded, so a bad source leaves its contents
// alone.
extern "C" __attribute__((visibility("default"))) int ph_ImportFiles(const char* source, int type, const char* target,
                                                                     const char* modemOptions, int section) {
  g_notes.clear();
  if (!source || !target) return HDX_FILEERROR;
  HDXCONTEXT cx = Context(modemOptions);
  HDXRESULT r;
  int rc = Convert(source, type, &r, cx);
  std::string blocks;
  if (rc == HDX_OK) blocks = hdx_WriteEntries(r.entries, section, &r.notes);
  // Gathered after hdx_WriteEntries, which adds notes of its own, and before the return below, so
  // a failed conversion can still be explained.
  for (const std::string& n : r.notes) g_notes += n + "\n";
  if (rc != HDX_OK) return rc;
  // The target exists and is private: it is written in place, never made anew.
  FILE* f = fopen(target, "r+b");
  if (!f) return HDX_FILEERROR;
  bool ok = ftruncate(fileno(f), 0) == 0 && fwrite(blocks.data(), 1, blocks.size(), f) == blocks.size();
  // fclose comes first in the condition so that it runs even after a failed write; it also
  // flushes, so its result decides whether the blocks got out.
  ok = fclose(f) == 0 && ok;
  return ok ? HDX_OK : HDX_FILEERROR;
}

// Returns the number of note lines, even when the buffer is missing or too small for the text.
extern "C" __attribute__((visibility("default"))) int ph_ImportNotes(char* buffer, int size) {
  if (buffer && size > 0) snprintf(buffer, (size_t)size, "%s", g_notes.c_str());
  return (int)std::count(g_notes.begin(), g_notes.end(), '\n');
}
