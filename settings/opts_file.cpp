// Loading and saving session profiles, the current file name, and the lock that keeps two
// instances from reading and writing a profile or settings file at the same time.
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/tevmain.h"
#include "platform/os_gui.h"
#include "platform/vplat.h"
#include "settings/opts.h"
#include "tev/progopts.h"

struct OPTSSTATE {
  char currentName[OPTS_NAMEMAX];  // profile last loaded or saved
  OPTSHOOKS hooks;
};
static OPTSSTATE opts;

void opts_SetHooks(const OPTSHOOKS* hooks) {
  if (hooks) opts.hooks = *hooks;
  else memset(&opts.hooks, 0, sizeof opts.hooks);
}

void opts_CurrentName(char* buffer, size_t size) {
  if (buffer && size) snprintf(buffer, size, "%s", opts.currentName);
}

void opts_SetCurrentName(const char* name) {
  snprintf(opts.currentName, sizeof opts.currentName, "%s", name ? name : "");
}

static std::string OptionsDir() {
  return FILENAME(Main.workDir, ProgOpts.OptsPath).c_str();
}

static std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return FILENAME(OSYS::GetCurrentDir(), path.c_str()).c_str();
}

// The installed requester, else the platform's file dialog over the main window.
static bool AskFile(bool save, const char* title, const char* filter, const char* start,
                    const char* pattern, std::string& path) {
  if (opts.hooks.requester) return opts.hooks.requester(save, title, filter, start, pattern, path);
  return os_FileDialog(Main.hwndMainWin, title, start, save ? "*.tev" : pattern, save, path);
}

static void TitleChanged() {
  if (opts.hooks.titleChanged) opts.hooks.titleChanged();
}

static void ConvertOemArray(char* base, size_t count, size_t len) {
  for (size_t i = 0; i < count; i++) {
    char* e = base + i * len;
    os_OemToAnsi(e, strnlen(e, len));
  }
}
#define OEM_TO_ANSI(a) ConvertOemArray(&(a)[0][0], sizeof(a) / sizeof((a)[0]), sizeof((a)[0]))

int opts_Load(const char* name) {
  std::string chosen;
  if (!name) {
    if (!AskFile(false, os_GetText(9145), "Options;*.tev", OptionsDir().c_str(), "*.TEV", chosen))
      return 1;
    name = chosen.c_str();
  }
  if (!*name) return 1;

  std::string path = name;
  if (!strchr(name, '/') && !OSYS::FileExists(name))
    path = FILENAME(Main.workDir, ProgOpts.OptsPath, name).c_str();

  if (!opts_GlobalLock()) return 1;
  int rc = 1;
  FILE* f = os_FopenRegular(path.c_str());
  if (!f) {
    int err = errno;
    os_LogStdErr("opts_Load: cannot open %s: %s\n", path.c_str(), strerror(err));
    if (err != ENOENT) os_ShowFileError(path.c_str(), err);
  } else {
    char head[OPTS_LINEMAX + 1];
    bool got = opts_GetLine(f, head, sizeof head);
    head[255] = 0;
    if (!got || strncmp(head, "TEV", 3) != 0) {
      os_LogStdErr("opts_Load: %s is not a session profile\n", path.c_str());
    } else {
      opts_SetDefaults(&Opts);
      memset(Opts.UserDesc, 0, sizeof Opts.UserDesc);
      memset(Opts.Version, 0, sizeof Opts.Version);
      if (strlen(head) > 4) memcpy(Opts.Version, head + 4, strnlen(head + 4, sizeof Opts.Version - 1));
      if (opts_CompareVersion(Opts.Version, "2.60") < 0) {
        os_LogStdErr("opts_Load: %s has the old version '%s'\n", path.c_str(), Opts.Version);
      } else {
        opts_ReadLines(f, optlist, OPTLIST_ROWS, true);
        if (opts_CompareVersion(Opts.Version, "3.11") <= 0) Opts.ShowScrollbar = 1;
        if (opts_CompareVersion(Opts.Version, "3.92") <= 0) {
          OEM_TO_ANSI(Opts.UserDesc);
          OEM_TO_ANSI(Opts.UserValue);
          OEM_TO_ANSI(Opts.AutoMacShort);
          OEM_TO_ANSI(Opts.AutoMacLong);
          OEM_TO_ANSI(Opts.AutoReplyIn);
          OEM_TO_ANSI(Opts.AutoReplyOut);
          OEM_TO_ANSI(Opts.FKey);
        }
        opts_SetCurrentName(Absolute(path).c_str());
        rc = 0;
      }
    }
    fclose(f);
    opts_CompactMacros(&Opts);
  }
  opts_GlobalUnlock();
  if (rc == 0) TitleChanged();
  os_LogStdErr("opts_Load(%s) rc=%d\n", path.c_str(), rc);
  return rc;
}

// The file error box (9408) for a profile that could not be written.
static void SaveErrorBox(const std::string& file, int err) {
  STRING t;
  t.Printf(os_GetText(9408), file.c_str(), OSYS::ErrorText(err).c_str(), err);
  os_MessageBox(Main.hwndMainWin, t, OS_MB_ERROR);
}

int opts_Save(const char* name) {
  std::string chosen;
  if (!name) {
    // the requester starts at the current profile, else in the options directory
    std::string start = opts.currentName[0] ? opts.currentName : OptionsDir() + "/";
    if (!AskFile(true, os_GetText(9140), "Options;*.tev", start.c_str(), ".tev", chosen))
      return 0;
    if (!chosen.empty() && !strchr(FILENAME(chosen.c_str()).Name(), '.')) chosen += ".tev";
    name = chosen.c_str();
  }
  if (!*name) return 1;
  std::string path = name;

  // A new user's options directory does not exist yet: saving makes it (only that one; and
  // something else in its place is left alone: writing then fails with it).
  STRING dir = FILENAME(Absolute(path).c_str()).Directory();
  bool optionsDir = Absolute(OptionsDir()) == dir.c_str();
  if (optionsDir && access(dir, F_OK) != 0 && errno == ENOENT && !OSYS::MakeDir(dir)) {
    int err = errno;
    os_LogStdErr("opts_Save: cannot create the directory %s: %s\n", dir.c_str(), strerror(err));
    SaveErrorBox(dir.c_str(), err);
    os_LogStdErr("opts_Save(%s) rc=1\n", path.c_str());
    return 1;
  }
  if (!opts_GlobalLock()) return 1;
  // Written beside the target and renamed over it: no reader ever sees half a file.
  std::string temp = path + ".tev-new";
  int rc = 1, err = 0;
  FILE* f = fopen(temp.c_str(), "wbx");
  if (!f && errno == EEXIST) {
    remove(temp.c_str()); // left over from a crash; we hold the lock
    f = fopen(temp.c_str(), "wbx");
  }
  if (!f) {
    err = errno;
    os_LogStdErr("opts_Save: cannot create %s: %s\n", temp.c_str(), strerror(err));
  } else {
    fprintf(f, "TEV %s\n", TEV_VERSION);
    opts_WriteTable(f, optlist, OPTLIST_ROWS);
    bool ok = fflush(f) == 0 && !ferror(f) && os_SyncFile(fileno(f)); // on disk before it replaces the old
    if (!ok) err = errno;
    if (fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
      os_SyncDirOf(path.c_str());
      rc = 0;
    } else {
      if (ok) err = errno;
      os_LogStdErr("opts_Save: cannot write %s: %s\n", path.c_str(), strerror(err));
      remove(temp.c_str());
    }
  }
  opts_GlobalUnlock();
  if (rc != 0) SaveErrorBox(path, err ? err : EIO);
  if (rc == 0) {
    opts_SetCurrentName(Absolute(path).c_str());
    TitleChanged();
  }
  os_LogStdErr("opts_Save(%s) rc=%d\n", path.c_str(), rc);
  return rc;
}

HEV opts_LoadedEvent() {
  static HEV loaded = [] {
    HEV h = nullptr;
    os_EventSemCreate(&h, true);
    return h;
  }();
  return loaded;
}
