// Program settings: the settings file, admin.ini, restrictions, single-key access and the
// reload on another instance's save.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/ipc.h"
#include "core/tevmain.h"
#include "platform/vplat.h"
#include "settings/prog_internal.h"

// Moves the program settings between memory and their files and keeps running instances in step.
// prog_Init comes first, since it sets the file names and defaults the other calls build on.
// prog_Load and prog_Save take the inter-instance lock; a save then sends a message on which a
// receiving instance runs prog_Load and its reloaded hook. Access to a single key goes through the
// same table rows as the file. After a file read or a single line, prog_HashStoredPassword
// replaces a clear-text password.
void prog_SetHooks(const PROGHOOKS* hooks) {
  if (hooks) prog.hooks = *hooks;
  else prog.hooks = PROGHOOKS{};
}

static LONG IpcReceiver(ULONG code, ULONG) { return prog_IpcMessage((int)code); }

// Main must already hold its directories and progCfg. The administrator flags go back to 0, so
// prog_LoadAdmin and prog_ApplyRestrictions have to follow; the hooks and dialogOpen are left
// alone.
void prog_Init() {
  ipc_SetReceiver(IPC_RECV_PROGOPTS, IpcReceiver);
  prog_SetDefaults(&ProgOpts);
  memset(&ProgAdmin, 0, sizeof ProgAdmin);
  memset(prog.passwordHash, 0, sizeof prog.passwordHash);
  const char* cfg = Main.progCfg[0] ? Main.progCfg : "Standard.cfg";
  prog.settingsFile = FILENAME(Main.workDir, "Options", cfg).c_str();
  prog.adminFile = FILENAME(Main.homeDir, "admin.ini").c_str();
}

// The pointer leads into prog.settingsFile and holds only until prog_Init assigns the name again.
const char* prog_SettingsFile() { return prog.settingsFile.c_str(); }
const char* prog_AdminFile() { return prog.adminFile.c_str(); }

// Starts behind the admin.ini rows, so a settings file cannot set an administrator flag. Indexes
// count from here: 0 is proglist[6], DownloadPath.
static const OPTENTRY* FileRows() { return proglist + PROG_FILE_FIRST; }

// Values that must never stay empty or out of range after a read.
static void FixUp() {
  // The doubled signs are for snprintf; the stored title is %TEVORHOST% %OPTIONS%.
  if (!ProgOpts.WindowTitle[0])
    snprintf(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle, "%%TEVORHOST%% %%OPTIONS%%");
  if (ProgOpts.PrinterFontsize < 5) ProgOpts.PrinterFontsize = 10;
}

// ProgOpts is not reset first, so a key the file lacks keeps its present value.
int prog_Load() {
  if (!opts_GlobalLock()) return 1;
  FILE* f = os_FopenRegular(prog.settingsFile.c_str());
  if (!f) {
    if (errno != ENOENT) os_ShowFileError(prog.settingsFile.c_str(), errno);
    opts_GlobalUnlock();
    bool imported = prog_Import();
    FixUp();
    return imported ? 0 : 1;
  }
  int rc = 1;
  bool wasClear = false;
  char head[OPTS_LINEMAX + 1];
  if (opts_GetLine(f, head, sizeof head)) {
    head[63] = 0;
    // The version is compared as text: TEV2.55 is refused, TEV2.60 and TEV3.10 are accepted.
    if (strncmp(head, "TEV", 3) == 0 && strncmp(head + 3, "2.60", 4) >= 0) {
      opts_ReadLines(f, FileRows(), PROG_FILE_ROWS, true);
      // A clear-text password of an old file is replaced by its hash on disk right away.
      wasClear = prog_HashStoredPassword();
      fclose(f);
      f = nullptr;
      // Needs the OptsPath just read, so this cannot move above opts_ReadLines.
      FILENAME profile(Main.workDir, ProgOpts.OptsPath, "STANDARD.TEV");
      std::string found = prog_FindFile(profile.Directory(), profile.Name());
      if (!found.empty()) prog_TakeOver3x(found.c_str());
      rc = 0;
    } else {
      os_LogStdErr("prog_Load: %s is not a settings file of a known version\n",
                   prog.settingsFile.c_str());
    }
  }
  if (f) fclose(f);
  FixUp();
  opts_GlobalUnlock();
  os_LogStdErr("prog_Load(%s) rc=%d\n", prog.settingsFile.c_str(), rc);
  // Waits until here because prog_Save takes the lock itself.
  if (wasClear) prog_Save();
  return rc;
}

int prog_Save() {
  if (!opts_GlobalLock()) return 1;
  STRING dir = FILENAME(prog.settingsFile.c_str()).Directory();
  if (!dir.IsEmpty() && !OSYS::DirExists(dir)) OSYS::MakeDir(dir);
  // Lies beside the settings file so that the rename can replace it in one step; until then the
  // old file stays whole.
  std::string temp = prog.settingsFile + ".cfg-new";
  int rc = 1;
  int err = 0;
  FILE* f = fopen(temp.c_str(), "wbx");
  if (!f && errno == EEXIST) {
    remove(temp.c_str()); // left over from a crash; we hold the lock
    f = fopen(temp.c_str(), "wbx");
  }
  if (!f) {
    err = errno;
  } else {
    // prog_Load checks this line, so TEV_VERSION must not sort below 2.60.
    fprintf(f, "TEV%s\n\n", TEV_VERSION);
    opts_WriteTable(f, FileRows(), PROG_FILE_ROWS);
    bool ok = fflush(f) == 0 && !ferror(f) && os_SyncFile(fileno(f)); // on disk before it replaces the old
    // Kept at once, because fclose may change errno.
    if (!ok) err = errno;
    if (fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (ok && rename(temp.c_str(), prog.settingsFile.c_str()) == 0) {
      // The new name is an entry in the directory, which needs its own sync to survive a crash.
      os_SyncDirOf(prog.settingsFile.c_str());
      rc = 0;
    }
    else if (ok) err = errno;
    if (rc) remove(temp.c_str());
  }
  if (rc) {
    os_FileError(prog.settingsFile.c_str(), err);
  }
  opts_GlobalUnlock();
  os_LogStdErr("prog_Save(%s) rc=%d\n", prog.settingsFile.c_str(), rc);
  // The values in memory changed even when the file could not be written: tell the others.
  ipc_SendMessage(IPC_MSG_USER, IPC_MP1(IPC_RECV_PROGOPTS, PROG_IPC_RELOAD), 0);
  return rc;
}

int prog_LoadAdmin() {
  FILE* f = os_FopenRegular(prog.adminFile.c_str());
  if (!f) {
    if (errno != ENOENT) os_ShowFileError(prog.adminFile.c_str(), errno);
    return 1;
  }
  opts_ReadLines(f, proglist, PROG_ADMIN_ROWS, true);
  fclose(f);
  os_LogStdErr("prog_LoadAdmin(%s) done\n", prog.adminFile.c_str());
  return 0;
}

// Bits combine: 5 sets both settings flags and the right-button one. Flags are only set here, on
// top of what prog_LoadAdmin stored.
void prog_ApplyRestrictions(uint32_t bits) {
  if (bits & 1) {
    ProgAdmin.DisableSessionProfile = 1;
    ProgAdmin.DisableProgramSettings = 1;
  }
  if (bits & 2) ProgAdmin.DisableHostDirectory = 1;
  if (bits & 4) ProgAdmin.DisableRightButtonMenu = 1;
}

int prog_SetOption(const char* line) {
  int rc = opts_ParseLine(line, FileRows(), PROG_FILE_ROWS, true);
  // The line may have been a Password one. Only memory changes here; the file waits for prog_Save.
  prog_HashStoredPassword();
  return rc;
}

void prog_QueryOption(const char* key, char* buffer, size_t size) {
  if (!key || !buffer || !size) return;
  for (int i = 0; i < PROG_FILE_ROWS; i++) {
    const OPTENTRY& r = FileRows()[i];
    // Equal lengths let the loop below index both names by key alone.
    if (strlen(r.name) != strlen(key)) continue;
    bool same = true;
    for (size_t k = 0; key[k] && same; k++)
      same = tolower((unsigned char)key[k]) == tolower((unsigned char)r.name[k]);
    if (!same) continue;
    // Recognised by its buffer, not by its name, before anything is formatted.
    if (r.var == prog.passwordHash) {
      snprintf(buffer, size, "%s=\"\"", r.name);
      return;
    }
    char line[OPTS_FORMATMAX];
    opts_FormatOption(i, line, FileRows());
    snprintf(buffer, size, "%s", line);
    return;
  }
}

int prog_IpcMessage(int code) {
  os_LogStdErr("prog_IpcMessage(%d)\n", code);
  switch (code) {
  case PROG_IPC_RELOAD:
    prog_Load();
    // Runs after the load so that it sees the new values, and also when the load failed.
    if (prog.hooks.reloaded) prog.hooks.reloaded();
    return 1;
  case PROG_IPC_DIALOGOPEN:
    // An unknown code is answered with 0 as well, so 0 does not prove that the dialog is closed.
    return prog.dialogOpen ? 1 : 0;
  default:
    os_LogStdErr("prog_IpcMessage: unknown code %d\n", code);
    return 0;
  }
}

void prog_SetDialogOpen(bool open) { prog.dialogOpen = open; }
