// Taking over the files of earlier versions: settings that old session profiles carried, the
// old parameter file standard.tpa and the old host-directory settings STANDARD.TPH.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/tevmain.h"
#include "platform/vplat.h"
#include "settings/prog_internal.h"

// Brings settings from older files into ProgOpts, mostly through row tables that let
// opts_ReadLines store straight into its fields. prog_Import drives it under the global lock:
// first the host-directory settings, then the old parameter file, then the settings held in the
// old standard profile; it deletes the parameter file and saves after unlocking. prog_FindFile
// tries the exact path first, then takes the name os_FileFindMgr reports; an empty result means
// not found.
std::string prog_FindFile(const char* dir, const char* name) {
  std::string exact = FILENAME(dir, name).c_str();
  if (OSYS::FileExists(exact.c_str())) return exact;
  OS_FINDBUF find;
  snprintf(find.name, sizeof find.name, "%s", exact.c_str());
  std::string found;
  if (os_FileFindMgr(0, &find) == 0) found = find.name;
  os_FileFindMgr(2, &find);
  return found;
}

// ---- settings carried by session profiles of version 3 and older ---------------------------
static char takeOverPassword[PROGOPTS_PASSWORDLEN];

#define TF(key) {#key, &ProgOpts.key, OPT_FLAG, 4, 0, 0, 0}
// The session table lists these keys as obsolete; here they point into ProgOpts, except the
// password, which goes to a buffer so that it can be hashed.
static OPTENTRY takeOverRows[] = {
  {"ScrollbackLines", &ProgOpts.ScrollbackLines, OPT_NUMBER, 4, 500, 2000, 0},
  {"Password", takeOverPassword, OPT_STRING, (int32_t)sizeof takeOverPassword, 0, 0, 0},
  TF(AutoOptsSave), TF(NoQuitWhenOnline),
  {"QuoteWidth", &ProgOpts.QuoteWidth, OPT_NUMBER, 4, 10, 200, 0},
  TF(QuoteSmart), TF(ClipQuick), TF(ClipNoAddCR), TF(ClipIndent), TF(SafWarnNoRTS),
  TF(SafAskClrCapt), TF(SafAskQuit), TF(SafAskHangup), TF(SafAskPhbkDel), TF(ProtectOpts),
  TF(ProtectEditPhoneBk), TF(ProtectUnlockFKeys), TF(HideOnDial), TF(HideOnTransfer),
  TF(EndXferToFront), TF(NoClickSend), TF(DisableRxTxLeds), TF(NoEasterEggs),
};
#undef TF
static_assert(sizeof takeOverRows / sizeof takeOverRows[0] == 23, "23 settings moved here");

void prog_TakeOver3x(const char* profile) {
  FILE* f = fopen(profile, "rb");
  if (!f) return;
  char head[OPTS_LINEMAX + 1];
  // The versions compare as text against "300" without a dot. "3.92" passes because '.' sorts
  // before '0', and "2.60" passes on its first digit, while "4.00" is refused.
  if (opts_GetLine(f, head, sizeof head) && strncmp(head, "TEV ", 4) == 0 &&
      strncmp(head + 4, "300", 3) < 0) {
    // A profile without a Password line leaves the buffer untouched, so text from an earlier call
    // would otherwise be taken for its password.
    memset(takeOverPassword, 0, sizeof takeOverPassword);
    // No reporting: the profile's other keys are not in this table and would each raise a warning.
    opts_ReadLines(f, takeOverRows, (int)(sizeof takeOverRows / sizeof takeOverRows[0]), false);
    if (takeOverPassword[0]) {
      // The profile keeps its clear text until it is saved by this version; only the hash is
      // kept here.
      prog_SetPassword(takeOverPassword);
      memset(takeOverPassword, 0, sizeof takeOverPassword);
    }
    os_LogStdErr("prog: settings taken over from %s (version %s)\n", profile, head + 4);
  }
  fclose(f);
}

// ---- old host-directory settings ------------------------------------------------------------
// Copies text into a field, cut to fit.
static void CopyText(char* field, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// Expects the version, a line of 19 numbers and the user name, then tagged lines in any order. The
// caller holds the lock; if neither old file is found, nothing changes.
static void TakeOverPhoneSettings(const char* optionsDir) {
  std::string tph = prog_FindFile(optionsDir, "STANDARD.TPH");
  if (tph.empty()) {
    std::string old = prog_FindFile(optionsDir, "TEVPHONE.OPT");
    if (old.empty()) return;
    tph = FILENAME(optionsDir, "STANDARD.TPH").c_str();
    if (rename(old.c_str(), tph.c_str()) != 0) {
      os_LogStdErr("prog: cannot rename %s\n", old.c_str());
      return;
    }
  }
  FILE* f = fopen(tph.c_str(), "rb");
  if (!f) return;
  char version[80] = "";
  char line[OPTS_LINEMAX + 1];
  if (opts_GetLine(f, line, sizeof line)) CopyText(version, sizeof version, line);
  if (opts_GetLine(f, line, sizeof line)) {
    // The sixth and seventeenth numbers have no target but must still be read, or the later ones
    // would land in the wrong fields.
    int32_t* targets[19] = {
      &ProgOpts.DialMaxRetry, &ProgOpts.DialRetryWait, &ProgOpts.DisconReloadStdOpts,
      &ProgOpts.AutoShow, &ProgOpts.MultiSel, nullptr, &ProgOpts.IemsiDefault,
      &ProgOpts.PhoneBookSortField, &ProgOpts.PhoneBookSortOrder, &ProgOpts.DialMinWait,
      &ProgOpts.DisconClearScreen, &ProgOpts.DisconShowPhoneBook, &ProgOpts.DialTimeout,
      &ProgOpts.DisconAutoNext, &ProgOpts.MultiLineChars, &ProgOpts.MultiLineSupport, nullptr,
      &ProgOpts.SmallDialWin, &ProgOpts.DisconEndProg};
    const char* p = line;
    for (int i = 0; i < 19; i++) {
      char* end;
      long v = strtol(p, &end, 10);
      if (end == p) break; // a short line keeps the remaining values
      if (targets[i]) *targets[i] = (int32_t)v;
      p = end;
    }
  }
  if (opts_GetLine(f, line, sizeof line)) {
    // Cuts the name to 32 characters; on a shorter line this writes behind the NUL and changes
    // nothing.
    line[32] = 0;
    CopyText(ProgOpts.IemsiUsername, sizeof ProgOpts.IemsiUsername, line);
  }
  // Collected in a copy because the numbering may still shift below; macros the file does not
  // mention start from their present text.
  char macros[5][PROGOPTS_DIALMACROLEN];
  memcpy(macros, ProgOpts.DialMacros, sizeof macros);
  static const char* const labels[4] = {"Default", "#2", "#3", "#4"};
  // Set before the tagged lines are read, so that a '#' line can replace its label.
  for (int i = 0; i < 4; i++) CopyText(ProgOpts.BookSections[i], PROGOPTS_BOOKSECTIONLEN, labels[i]);
  while (opts_GetLine(f, line, sizeof line)) {
    size_t n = strlen(line);
    // The text starts at the fourth character: "#2 Work" gives "Work", and "$03abc" gives "abc". A
    // line of three characters or fewer gives an empty text, which clears its field.
    const char* rest = n > 3 ? line + 3 : "";
    if (line[0] == 'F') {
      CopyText(ProgOpts.PhoneBookFont, sizeof ProgOpts.PhoneBookFont, n > 2 ? line + 2 : "");
    } else if (line[0] == '$' && isdigit((unsigned char)line[1]) && isdigit((unsigned char)line[2])) {
      int m = (line[1] - '0') * 10 + (line[2] - '0');
      if (m <= 4) CopyText(macros[m], PROGOPTS_DIALMACROLEN, rest);
    } else if (line[0] == '#' && line[1] >= '1' && line[1] <= '4') {
      CopyText(ProgOpts.BookSections[line[1] - '1'], PROGOPTS_BOOKSECTIONLEN, rest);
    } else if (line[0] == '!') {
      switch (line[1]) {
      case 'B': CopyText(ProgOpts.MdmBusyStr, sizeof ProgOpts.MdmBusyStr, rest); break;
      case 'C': CopyText(ProgOpts.MdmConnectStr, sizeof ProgOpts.MdmConnectStr, rest); break;
      case 'D': CopyText(ProgOpts.MdmDropStr, sizeof ProgOpts.MdmDropStr, rest); break;
      case 'N': CopyText(ProgOpts.MdmCancelStr, sizeof ProgOpts.MdmCancelStr, rest); break;
      default: break;
      }
    }
  }
  fclose(f);
  if (strcmp(version, "TEV3.062") < 0) {
    // Files before 3.062 number the macros differently: 1 to 3 become 2 to 4, 1 is left empty, 0
    // stays and the old 4 is dropped. The ranges overlap, hence memmove.
    memmove(macros[2], macros[1], 3 * sizeof macros[0]);
    memset(macros[1], 0, sizeof macros[1]);
  }
  memcpy(ProgOpts.DialMacros, macros, sizeof macros);
  if (remove(tph.c_str()) != 0) os_LogStdErr("prog: cannot delete %s\n", tph.c_str());
  os_LogStdErr("prog: host directory settings taken over from %s\n", tph.c_str());
}

// ---- the first start of this version ---------------------------------------------------------
#define TPA(key) {#key, ProgOpts.key, OPT_STRING, (int32_t)sizeof ProgOpts.key, 0, 0, 0}
static OPTENTRY tpaRows[] = {
  TPA(DownloadPath), TPA(DownloadAltPath), TPA(UploadPath), TPA(UploadAscPath), TPA(CapturePath),
  TPA(ScriptPath), TPA(OptsPath), TPA(EditorExe), TPA(ShellExe), TPA(RexxEvent),
  TPA(RexxTransfer), TPA(SoundEotWav), TPA(SoundBellWav), TPA(SoundConnectWav),
  TPA(SoundDisconnectWav), TPA(CallingLogFile),
  {"MaxCaptureSize", &ProgOpts.MaxCaptureSize, OPT_NUMBER, 4, 0, 1000, 0},
  TPA(SaveScrFile), TPA(Printer),
};
#undef TPA
static_assert(sizeof tpaRows / sizeof tpaRows[0] == 19, "19 rows of the old parameter file");

// True means the old parameter file was found and the lock obtained, even if its header was then
// refused.
bool prog_Import() {
  STRING optionsDir = FILENAME(Main.homeDir, "Options").c_str();
  std::string tpa = prog_FindFile(optionsDir, "standard.tpa");
  if (tpa.empty()) return false; // first start: the defaults stay, nothing is written
  if (!opts_GlobalLock()) return false;
  TakeOverPhoneSettings(optionsDir);
  FILE* f = fopen(tpa.c_str(), "rb");
  if (f) {
    char head[OPTS_LINEMAX + 1];
    // Here the version follows the tag without a blank: "TEV3.00" is read, "TEV2.60" is not. The
    // profile is only looked at after this check passes.
    if (opts_GetLine(f, head, sizeof head) && strncmp(head, "TEV", 3) == 0 &&
        strncmp(head + 3, "3.00", 4) >= 0) {
      opts_ReadLines(f, tpaRows, (int)(sizeof tpaRows / sizeof tpaRows[0]), false);
      std::string profile = prog_FindFile(optionsDir, "STANDARD.TEV");
      if (!profile.empty()) prog_TakeOver3x(profile.c_str());
    }
    fclose(f);
  }
  // The presence of this file is what starts an import, so removing it keeps the next start from
  // repeating it over newer settings.
  if (remove(tpa.c_str()) != 0) os_LogStdErr("prog: cannot delete %s\n", tpa.c_str());
  opts_GlobalUnlock();
  os_LogStdErr("prog: settings imported from %s\n", tpa.c_str());
  prog_Save();
  return true;
}
