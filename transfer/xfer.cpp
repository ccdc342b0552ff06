// xfer: the transfer manager (see xfer.h): directories, protocol selection and the Transfer
// menu, download and upload, the file name check with the existing-file rules, the
// after-transfer step, automatic start and external transfer programs. The progress window
// is xfer_win.cpp; the sender-name reduction xfer_name.cpp.
#include "transfer/xfer.h"
#include "transfer/xfer_int.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <vector>

#include "comm/io.h"
#include "comm/subsys.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "script/rx.h"
#include "shell/otwin.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "tev/subsys_xfr.h"

// Runs file transfers through protocol plug-ins and decides where their files go. xfer_Download
// and xfer_Upload work out names and wrap the plug-in's call in Begin and End, while
// xfer_CheckPath applies the naming and existing-file rules to one file. Received bytes pass
// through xfer_AutoStartBlock, which compares the newest ones with the protocols' start sequences
// and queues RunAutoStart on the main thread. All of this shares X: X.running keeps a second
// transfer or external program out, and X.autoPending holds back another automatic start until the
// queued one has run.
XFERSTATE X;
// Optional hooks of the rest of the program; each may be null and is tested before its call.
XFERSERVICES xfer_Services;

namespace {
bool NoDevice() {
  char o[SS_DEVOPTS_MAX + 1] = "";
  io_QueryOptions(o);
  return !strcmp(o, "[0]NULL") || io_CurrentDevice() < 0;
}

std::string UnderWork(const char* dir) { return FILENAME(Main.workDir, dir).c_str(); }

void SetDir(char* slot, const std::string& dir) { snprintf(slot, SS_MAXFILE, "%s", dir.c_str()); }

// The absolute directories, computed before each transfer.
void ComputePaths() {
  std::string down = UnderWork(ProgOpts.DownloadPath), up = UnderWork(ProgOpts.UploadPath);
  // Each directory is replaced on its own, so an entry may set one and leave the other to the
  // program settings.
  if (xfer_Services.entryDirs) {
    std::string d, u;
    xfer_Services.entryDirs(&d, &u);
    if (!d.empty()) down = FILENAME(Main.workDir, d.c_str()).c_str();
    if (!u.empty()) up = FILENAME(Main.workDir, u.c_str()).c_str();
  }
  while (down.size() > 1 && down.back() == '/') down.pop_back();
  while (up.size() > 1 && up.back() == '/') up.pop_back();
  // Trailing slashes are gone by now, except for the root itself. SenderPart relies on that: it
  // expects the slash right after the directory's text.
  SetDir(ss_DownloadDir, down);
  SetDir(ss_UploadDir, up);
  // Set on first use only, so that later file dialogs open where the user last chose a file.
  if (X.lastDownDir.empty()) X.lastDownDir = down;
  if (X.lastUpDir.empty()) X.lastUpDir = up;
}

const char* ProtocolName(int id) {
  const char* n = ss_NameFromId(id, SS_TRANSFER);
  return n ? n : "?";
}

std::string DirOf(const std::string& path) {
  size_t s = path.rfind('/');
  // A file in the root keeps its slash: /a gives /, /d/a gives /d, and a bare name gives an empty
  // string.
  return s == std::string::npos ? std::string() : path.substr(0, s ? s : 1);
}

bool Requester(ULONG title, int protocol, const std::string& start, bool save, std::string& out) {
  STRING t;
  t.Printf(os_GetText(title), ProtocolName(protocol));
  return os_FileDialog(Main.hwndMainWin, t, start.c_str(), "*", save, out);
}

// Start and end of every transfer: state, the transfer-active flag, the protocol selection.
int Begin(int protocol, uint32_t props) {
  // The caller must hand the returned selection to End, which restores it.
  int prev = X.current;
  xfer_Select(protocol);
  X.running = true;
  X.props = props;
  // X.state is 2 for a binary transfer, 1 for a text one and 0 outside; io_BeginTransfer gets 1 or
  // 0 for the same choice.
  X.state = props & XFER_BINARY ? 2 : 1;
  io_BeginTransfer(X.state == 2 ? 1 : 0);
  return prev;
}

void End(int prev) {
  io_EndTransfer(1);
  X.state = 0;
  X.running = false;
  // A name left here would let xfer_CheckPath take an equal name from the next sender for the
  // user's own choice.
  X.recvDir.clear();
  X.recvFile.clear();
  xfer_Select(prev);
  term_RefreshTitle();
}

void Error(const char* text) { os_MessageBox(Main.hwndMainWin, text, OS_MB_ERROR); }

void FileError(const char* file, int err) {
  STRING t;
  t.Printf(os_GetText(9408), file, OSYS::ErrorText(err).c_str(), err);
  Error(t);
}
} // namespace

void xfer_Init() {
  X = XFERSTATE();
  X.current = -1;
}

void xfer_Cleanup() {
  if (X.win) xfer_TransferWin(13, 0);
}

int xfer_State() { return X.state; }
int xfer_Current() { return X.current; }
void xfer_SetGuessedName(const char* name) { X.guessed = name ? name : ""; }

void xfer_Select(int protocol) {
  if (protocol == X.current) return;
  // Stored before the menu is looked at, so the selection holds even without a menu bar.
  X.current = protocol;
  HMENU bar = term_MenuBar();
  if (!bar) return;
  // The former protocol's items must go before the new ones are filled in. The inner loop repeats
  // per id because an id may occur more than once, and stops if a deletion fails.
  for (ULONG id = XFR_MENUCMD_FIRST; id <= XFR_MENUCMD_LAST; id++)
    while (os_MenuHasItem(bar, id) && os_MenuDeleteItem(bar, id)) {}
  SUBSYS_XFR* p = protocol >= 0 ? (SUBSYS_XFR*)ss_GetSubsystem(protocol, SS_TRANSFER) : nullptr;
  if (!p) return;
  // The Transfer submenu is the one holding Download; the protocol's items follow it.
  int count = os_MenuItemCount(bar);
  for (int i = 0; i < count; i++) {
    HMENU sub = os_MenuSubMenu(bar, (ULONG)i);
    int pos = sub ? os_MenuPosInMenu(sub, CMD_DOWNLOAD) : -1;
    if (pos >= 0) {
      p->xfr_FillMenu(sub, pos);
      return;
    }
  }
}

// Acts only inside a transfer and only on a change; calling io_BeginTransfer again switches the
// running transfer's mode. The result is 1 in every case.
int _xfer_SetBinary(int on) {
  int want = on ? 2 : 1;
  if (X.state && X.state != want) {
    X.state = want;
    io_BeginTransfer(on ? 1 : 0);
  }
  return 1;
}

// Returns the plug-in's result. Without a plug-in call it is -1 for an unknown protocol, a
// transfer already running or no usable name, 1 without a device, and 0 when the protocol starts
// only by itself.
int xfer_Download(const char* file, int protocol, const char* options, int automatic) {
  ComputePaths();
  SUBSYS_XFR* p = (SUBSYS_XFR*)ss_GetSubsystem(protocol, SS_TRANSFER);
  if (!p) return -1;
  if (options && *options) p->dev_SetOpts(options); // the capabilities may follow the options
  uint32_t props = p->xfr_DownloadProps();
  if (!automatic && (props & XFER_AUTOONLY)) return 0;
  if (NoDevice()) return 1;
  // Must come before Begin, which would overwrite the running transfer's selection, properties and
  // state.
  if (X.running) return -1; // a start inside a transfer
  int prev = Begin(protocol, props);
  int rc = -1;
  std::string name;
  bool go = true;
  // A protocol that needs no name leaves name empty and gets a null pointer below.
  if (props & XFER_NONAME) {
  } else if (props & XFER_INTODIR) {
    std::string dir = file && *file ? FILENAME(ss_DownloadDir, file).c_str() : ss_DownloadDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() > 2 && !OSYS::DirExists(dir.c_str())) {
      Error(os_GetText(10240));
      go = false;
    } else if (access(dir.c_str(), W_OK) != 0) {
      FileError(dir.c_str(), errno);
      go = false;
    }
    // recvFile stays empty here, so xfer_CheckPath reduces every name the sender gives into this
    // directory.
    X.recvDir = dir;
    name = dir + "/";
  } else if (file && *file) {
    name = FILENAME(ss_DownloadDir, file).c_str();
    // Marks the name as the user's choice; xfer_CheckPath leaves a path equal to it unreduced.
    X.recvFile = name;
    X.recvDir = DirOf(name);
  } else {
    std::string chosen;
    if (!Requester(9180, protocol, X.lastDownDir, true, chosen)) {
      if (protocol == 2) io_purgeline(500, 0);
      go = false;
      os_LogStdErr("xfer: no file chosen: download not started\n");
    } else {
      name = chosen;
      X.recvFile = name;
      X.recvDir = X.lastDownDir = DirOf(name);
    }
  }
  if (go) {
    char opts[SS_XFROPTS_MAX + 1];
    snprintf(opts, sizeof opts, "%s", options ? options : "");
    rc = p->xfr_Download(opts, 1, (props & XFER_NONAME) ? nullptr : name.c_str(), automatic);
    os_LogStdErr("xfer: %s download into %s: %d\n", ProtocolName(protocol), name.c_str(), rc);
    if (rc != 0) io_Write((const unsigned char*)"\r", 1);
  }
  // Runs for a cancelled or refused start too, since Begin has already changed the state and the
  // selection.
  End(prev);
  return rc;
}

int xfer_Upload(const char* file, int protocol, const char* options, int automatic) {
  // A running script keeps protocol 2 from starting an upload by itself; 0 is returned and nothing
  // is changed.
  if (automatic && protocol == 2 && term_Flags.scriptRunning) return 0;
  SUBSYS_XFR* p = (SUBSYS_XFR*)ss_GetSubsystem(protocol, SS_TRANSFER);
  if (!p) return -1;
  if (options && *options) p->dev_SetOpts(options);
  uint32_t props = p->xfr_UploadProps();
  if (!automatic && (props & XFER_AUTOONLY)) return 0;
  if (NoDevice()) return 1;
  if (X.running) return -1;
  ComputePaths();
  int prev = Begin(protocol, props);
  std::string start = X.lastUpDir;
  bool noFile = !file || !*file;
  // The guessed name only preselects a file in the dialog; a given file name makes it irrelevant.
  if (noFile && Opts.GuessUploadName && !X.guessed.empty()) start += "/" + X.guessed;
  std::vector<std::string> names;
  bool cancelled = false;
  if (props & XFER_NONAME) {
    names.push_back("");
  } else if ((props & XFER_MULTI) && !noFile) {
    // The given name may be a pattern. Only existing files are taken, at most 1027, and without a
    // match the list stays empty, so no upload starts and the result is -1.
    OS_FINDBUF fb;
    snprintf(fb.name, sizeof fb.name, "%s", FILENAME(ss_UploadDir, file).c_str());
    for (int r = os_FileFindMgr(0, &fb); r == 0 && names.size() < 1027; r = os_FileFindMgr(1, &fb))
      if (OSYS::FileExists(fb.name)) names.push_back(fb.name);
    os_FileFindMgr(2, &fb);
  } else if (!noFile) {
    names.push_back(FILENAME(ss_UploadDir, file).c_str());
  } else if (props & XFER_MULTI) {
    STRING t;
    t.Printf(os_GetText(9171), ProtocolName(protocol));
    if (!os_FileDialogMulti(Main.hwndMainWin, t, start.c_str(), 1024, names)) {
      cancelled = true;
      io_purgeline(500, 0);
    } else {
      X.lastUpDir = DirOf(names[0]);
    }
  } else {
    std::string chosen;
    if (!Requester(9170, protocol, start, false, chosen)) {
      cancelled = true;
    } else {
      names.push_back(chosen);
      X.lastUpDir = DirOf(chosen);
    }
  }
  int rc = -1;
  if (!cancelled && !names.empty()) {
    // Protocol 2 gets opening bytes fed as input before its upload runs: all six for an automatic
    // start, just the two asterisks for a manual one.
    if (protocol == 2) {
      static const unsigned char autoSeq[] = {'*', '*', 0x18, 'B', '0', '1'};
      io_FeedData(autoSeq, automatic ? 6 : 2);
    }
    // The pointers lead into names, which must not change until the upload returns. The closing
    // null is not part of the count passed on.
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    list.push_back(nullptr);
    char opts[SS_XFROPTS_MAX + 1];
    snprintf(opts, sizeof opts, "%s", options ? options : "");
    rc = p->xfr_Upload(opts, (int)names.size(), list.data(), automatic);
    os_LogStdErr("xfer: %s upload of %d files: %d\n", ProtocolName(protocol), (int)names.size(), rc);
    if (rc != 0) io_Write((const unsigned char*)"\r", 1);
  }
  End(prev);
  return rc;
}

// ---- the file name check --------------------------------------------------------------------
namespace {
// Compares the text after the last dot with patterns parted by |, ignoring blanks in them:
// a.tar.gz is tested as gz. A name without a dot matches nothing.
bool ExtMatches(const char* patterns, const char* name) {
  const char* dot = strrchr(name, '.');
  if (!dot) return false;
  std::string ext = dot + 1;
  for (std::string pat : os_SplitText(patterns, '|')) {
    std::string p;
    for (char c : pat)
      if (c != ' ') p += c;
    if (!p.empty() && os_WildMatch(p.c_str(), ext.c_str())) return true;
  }
  return false;
}

// The transfer script with "'PRE'|'POST' 'UPLOAD'|'DOWNLOAD' 'file'"; result into *out.
int TransferScript(const char* when, int download, const char* file, std::string* out) {
  // Without a script *out stays untouched, so the caller's empty result keeps the file name as it
  // was.
  if (!ProgOpts.RexxTransfer[0]) return 0;
  STRING arg;
  arg.Printf("'%s' '%sLOAD' '%s'", when, download ? "DOWN" : "UP", file);
  return rx_RunSync(ProgOpts.RexxTransfer, arg, out);
}

int AskExists(const std::string& path, bool canResume) {
  if (os_IsUnattended()) return XFER_SKIP; // nobody to ask: the file stays as it is
  return xfer_ExistsDialog(path.c_str(), canResume);
}

// The part of a download path the sender chose, relative to the receiving directory.
std::string SenderPart(const std::string& path, const std::string& base) {
  // With base /d, /d/x/y gives x/y. /dx/y also begins with /d but lacks the slash there, so it is
  // returned whole for xfer_SafeName to reduce.
  if (!base.empty() && path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
      path[base.size()] == '/')
    return path.substr(base.size() + 1);
  return path;
}
} // namespace

// Returns 0 to go ahead and -1 to skip the file. The final name is written back into path, so the
// caller's buffer must hold XFR_MAXPATH bytes.
int xfer_CheckPath(char* path, long date, int* wantResume, int download) {
  if (!path) return -1;
  std::string name = path;
  if (download) {
    // Cleared first, so that no early return leaves an old resume request behind.
    if (wantResume) *wantResume = 0;
    // A name the user chose stays; anything the sender chose is reduced into the directory.
    if (X.recvFile.empty() || name != X.recvFile) {
      std::string base = X.recvDir.empty() ? std::string(ss_DownloadDir) : X.recvDir, safe;
      // Subdirectories need both a protocol that sends paths and the user's setting.
      bool dirs = (X.props & XFER_SENDSPATHS) && ProgOpts.XferAllowPaths;
      std::string part = SenderPart(name, base);
      if (!xfer_SafeName(part.c_str(), dirs, safe)) {
        os_LogStdErr("xfer: no usable name in \"%s\": skipped\n", name.c_str());
        return -1;
      }
      if (safe != part) os_LogStdErr("xfer: sender's name \"%s\" stored as \"%s\"\n", name.c_str(), safe.c_str());
      name = base + "/" + safe;
    }
  }
  std::string result;
  TransferScript("PRE", download, name.c_str(), &result);
  // The script's answer replaces the name after the reduction and is not reduced again; the
  // directory, length and existing-file rules below still apply to it.
  if (!result.empty()) name = result;
  if (download) {
    // base points into name. The new path is put together before it is assigned, so base is valid
    // up to that assignment and not after it.
    const char* base = strrchr(name.c_str(), '/');
    base = base ? base + 1 : name.c_str();
    std::string alt = UnderWork(ProgOpts.DownloadAltPath);
    if (ProgOpts.DownloadAltPath[0] && ExtMatches(Opts.TransAltDir, base) && OSYS::DirExists(alt.c_str()))
      name = alt + "/" + base;
    std::string dir = DirOf(name);
    if (!dir.empty() && !OSYS::DirExists(dir.c_str()) && !OSYS::MakeDir(dir.c_str())) {
      FileError(dir.c_str(), errno);
      return -1;
    }
  }
  // Checked before the copy, because a name cut to fit could be that of another file.
  if (name.size() >= XFR_MAXPATH) {
    os_LogStdErr("xfer: name too long (%zu bytes): skipped\n", name.size());
    return -1;
  }
  // Uploads and downloads to a new name end in this branch; the date rules below concern only an
  // existing plain file.
  if (!download || !OSYS::FileExists(name.c_str()) ) {
    if (download && access(name.c_str(), F_OK) == 0) { // a directory or a special file of that name
      os_LogStdErr("xfer: %s exists and is no plain file: skipped\n", name.c_str());
      return -1;
    }
    snprintf(path, XFR_MAXPATH, "%s", name.c_str());
    return 0;
  }
  long long mtime = os_FileTime(name.c_str());
  // date is the sender's, 0 when it gave none. With date 1000 and a stored file of 2000, the
  // incoming file is older and ExistActionOldDate applies.
  int action = date == 0 ? Opts.ExistActionNoDate
               : date < mtime ? Opts.ExistActionOldDate
               : date == mtime ? Opts.ExistActionSameDate
                               : Opts.ExistActionNewerDate;
  if (action == XFER_ASK) action = AskExists(name, wantResume != nullptr);
  // A caller that passes no wantResume cannot be told to resume, so the file is overwritten
  // instead.
  if (action == XFER_RESUMEIT && !wantResume) action = XFER_OVERWRITE;
  switch (action) {
  case XFER_RESUMEIT:
    *wantResume = 1;
    break;
  case XFER_OVERWRITE:
    break;
  case XFER_RENAME: {
    std::string fresh = name;
    if (!xfer_NewName(fresh)) return -1;
    // Either the old file moves to the fresh name and the download keeps its own, or the old file
    // stays and the download takes the fresh one.
    if (Opts.RenameOld) {
      if (rename(name.c_str(), fresh.c_str()) != 0) {
        FileError(name.c_str(), errno);
        return -1;
      }
    } else name = fresh;
    break;
  }
  // Skip and any unknown action leave the existing file alone.
  default:
    return -1;
  }
  snprintf(path, XFR_MAXPATH, "%s", name.c_str());
  return 0;
}

// Writes a number over the end of the name, so its length stays the same: a.txt becomes a.tx1,
// then a.t10 from 10 and a.100 from 100. On failure path is unchanged.
bool xfer_NewName(std::string& path) {
  int top = path.size() == 1 ? 9 : 999;
  for (int n = 1; n <= top; n++) {
    size_t digits = n < 10 ? 1 : n < 100 ? 2 : 3;
    if (digits > path.size()) return false;
    std::string t = path.substr(0, path.size() - digits) + std::to_string(n);
    // access finds directories and special files too, so a name counts as free only when nothing
    // is found there.
    if (access(t.c_str(), F_OK) != 0) {
      path = t;
      return true;
    }
  }
  return false;
}

// The comment is stored before the POST script runs, so the script finds it in place. The script's
// result is returned, or 0 when none is set.
int xfer_AfterTransfer(const char* file, int download) {
  if (!file) return 0;
  if (download) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char date[32], clock[32];
    strftime(date, sizeof date, "%Y-%m-%d", &tm);
    strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    const char* host = xfer_Services.connectedHost ? xfer_Services.connectedHost() : nullptr;
    // Declared out here because host may point into it until the comment is formatted.
    char info[SS_DEVOPTS_MAX + 1] = "";
    if (!host || !*host) {
      io_QueryInfo(info);
      host = info;
    }
    STRING c;
    c.Printf("Downloaded by TEV\nHost: %s\nDate: %s\nTime: %s", host, date, clock);
    if (!os_SetFileComment(file, c)) os_LogStdErr("xfer: no comment on %s: %s\n", file, strerror(errno));
  }
  return TransferScript("POST", download, file, nullptr);
}

// ---- automatic start ------------------------------------------------------------------------
namespace {
// Carries one start from the receive path to the main thread; StartAtEnd allocates it and
// RunAutoStart frees it.
struct AUTOSTART {
  int protocol;
  bool upload;
};

void RunAutoStart(void* arg) {
  AUTOSTART a = *(AUTOSTART*)arg;
  // Freed right after the copy, so that no later return can leak it.
  delete (AUTOSTART*)arg;
  X.autoPending = false;
  if (X.running) {
    // X.state is 0 while xfer_Shell or xfer_DosShell is what runs; then the hold taken by
    // StartAtEnd is released here. With a real transfer the state is set and End releases it.
    if (io.transfer && X.state == 0) io_EndTransfer(0);
    return;
  }
  const char* o = a.protocol < OPTS_MAXTRANSFERS ? Opts.TransferOpts[a.protocol] : "";
  if (a.upload) xfer_Upload(nullptr, a.protocol, o, 1);
  else xfer_Download(nullptr, a.protocol, o, 1);
  if (io.transfer && !X.running) io_EndTransfer(0); // a start that did not happen
}

// Compares the sequence with the newest bytes of the history. In a sequence 0xFF stands for any
// byte and 0xFE for a zero byte: 2A FF FE matches 2A 41 00.
bool SeqMatches(const std::string& seq) {
  int n = (int)seq.size();
  if (n <= 0 || n > X.histLen) return false;
  const unsigned char* h = X.hist + X.histLen - n;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)seq[i];
    if (c == 0xFF) continue;
    if (c == 0xFE ? h[i] != 0 : h[i] != c) return false;
  }
  return true;
}

// The start sequences of the registered protocols, asked once (they do not change).
void LoadSequences() {
  if (X.seqSubs < 0) ss_LoadAll(SS_TRANSFER); // every installed protocol may start by itself
  // A changed number of registered subsystems rebuilds the table; otherwise this is a cheap test
  // for each block received.
  if (X.seqSubs == ss_NumSubs) return;
  X.seqSubs = ss_NumSubs;
  X.seqs.clear();
  memset(X.lastByte, 0, sizeof X.lastByte);
  for (int id = 0; id <= 6; id++) {
    int i = ss_Find(id, SS_TRANSFER);
    if (i < 0) continue;
    SUBSYS_XFR* p = (SUBSYS_XFR*)ss_Subs[i].ops;
    for (int dir = 0; dir < 2; dir++) {
      char seq[XFR_STARTSEQ_MAX];
      int n = dir == 0 ? p->xfr_UploadStartSeq(seq, sizeof seq) : p->xfr_DownloadStartSeq(seq, sizeof seq);
      if (n <= 0) continue;
      // The reported length may exceed the buffer, and reading that many bytes would run past its
      // end.
      if (n > XFR_STARTSEQ_MAX) n = XFR_STARTSEQ_MAX;
      X.seqs.push_back({id, dir == 0, std::string(seq, (size_t)n)});
      unsigned char last = (unsigned char)seq[n - 1];
      // lastByte flags the bytes that can end a sequence. A closing 0xFF can be any byte, so all
      // are flagged; a closing 0xFE flags byte 0.
      if (last == 0xFF) memset(X.lastByte, 1, sizeof X.lastByte);
      else X.lastByte[last == 0xFE ? 0 : last] = 1;
    }
  }
}

// Whether this start may go ahead: the program setting says always, never or ask; in
// unattended mode only "always" starts.
bool AutoAllowed(int protocol, bool upload) {
  // With this option off only protocols 3 and 5 may still start by themselves. These tests come
  // first, so the user is not asked about a start that is ruled out anyway.
  if (!Opts.ZAutoDownload && protocol != 3 && protocol != 5) return false;
  int emu = Opts.ActiveEmulation;
  if (emu == 11 || emu == 17) return false;
  switch (ProgOpts.XferAutoStart) {
  case 2: return true;
  case 1: return false;
  default:
    if (os_IsUnattended()) return false;
    STRING q;
    q.Printf(os_GetText(9186), ProtocolName(protocol), os_GetText(upload ? 9187 : 9188));
    return os_MessageBox(Main.hwndMainWin, q, OS_MB_YESNO) == OS_MBID_YES;
  }
}
} // namespace

namespace {
// A start sequence ending at the newest character: its protocol is started (after the batch)
// and the sequence's length returned; 0 when none matches.
int StartAtEnd() {
  if (X.running || X.autoPending || io.transfer) return 0;
  // The first match decides, in the order of LoadSequences: ascending protocol id, upload before
  // download. A refusal ends the search too.
  for (const XFERSEQ& s : X.seqs) {
    if (!SeqMatches(s.seq)) continue;
    int n = (int)s.seq.size();
    if (!AutoAllowed(s.protocol, s.upload)) {
      X.histLen = 0; // asked once per sequence
      return 0;
    }
    SUBSYS_XFR* p = (SUBSYS_XFR*)ss_GetSubsystem(s.protocol, SS_TRANSFER);
    uint32_t props = !p ? 0 : s.upload ? p->xfr_UploadProps() : p->xfr_DownloadProps();
    if (props & XFER_FEEDSEQ) {
      // The data path stays idle from here, so that the protocol, not the screen, reads them.
      io_BeginTransfer(2);
      // Must come before histLen is cleared, since the address of the sequence is worked out from
      // it.
      io_FeedData(X.hist + X.histLen - n, n);
    }
    // Emptied so that bytes of this sequence cannot become part of another match.
    X.histLen = 0;
    X.autoPending = true;
    term_CallOnMain(RunAutoStart, new AUTOSTART{s.protocol, s.upload});
    return n;
  }
  return 0;
}

// A full history keeps its newest XFER_HISTORY_KEEP bytes, so a sequence up to that length is
// still found across the shift.
inline void Remember(unsigned char c) {
  if (X.histLen >= XFER_HISTORY) {
    memmove(X.hist, X.hist + X.histLen - XFER_HISTORY_KEEP, XFER_HISTORY_KEEP);
    X.histLen = XFER_HISTORY_KEEP;
  }
  X.hist[X.histLen++] = c;
}

// n characters as n calls of Remember leave them, copied in pieces.
void RememberRun(const unsigned char* p, int n) {
  while (n > 0) {
    // Shifted only when full and with bytes still to come, as in Remember; shifting earlier would
    // leave a different history.
    if (X.histLen >= XFER_HISTORY) {
      memmove(X.hist, X.hist + X.histLen - XFER_HISTORY_KEEP, XFER_HISTORY_KEEP);
      X.histLen = XFER_HISTORY_KEEP;
    }
    int k = std::min(n, XFER_HISTORY - X.histLen);
    memcpy(X.hist + X.histLen, p, (size_t)k);
    X.histLen += k;
    p += k;
    n -= k;
  }
}
} // namespace

// Takes one character and returns the length of the sequence it completes, or 0. It relies on the
// tables of LoadSequences and does not fill them itself.
int xfer_AutoStart(int c) {
  Remember((unsigned char)c);
  return X.lastByte[(unsigned char)c] ? StartAtEnd() : 0;
}

// The receive path's hook: only characters that end some sequence are looked at further.
void xfer_AutoStartBlock(const unsigned char* c, int n) {
  LoadSequences();
  if (X.seqs.empty()) return;
  // Each round copies up to and including the next flagged byte, because StartAtEnd expects that
  // byte to be the newest. With a flagged byte at index 3 of 10, bytes 0 to 3 are stored and
  // tested, then the search goes on at 4.
  for (int i = 0; i < n;) {
    int j = i;
    while (j < n && !X.lastByte[c[j]]) j++;
    if (j == n) {
      RememberRun(c + i, n - i);
      break;
    }
    RememberRun(c + i, j + 1 - i);
    StartAtEnd();
    i = j + 1;
  }
}

// ---- external transfer programs -------------------------------------------------------------
int xfer_Shell(const char* command) {
  if (!command || !*command || X.running) return -1;
  // Keeps transfers and other programs out while the command runs. X.state stays 0, by which
  // RunAutoStart tells this from a transfer.
  X.running = true;
  STRING c;
  c.Printf("/C \"%s\"", command);
  int rc = ot_ShellWait(c); // releases the device and takes it back
  X.running = false;
  return rc;
}

int xfer_DosShell(const char* command) {
  if (!command || !*command || X.running) return -1;
  // Remembered before the command runs, so that the same device is opened again afterwards.
  int id = Opts.ActiveDevice;
  X.running = true;
  io_purgeline(1000, 0);
  // Needs the device still open, so it precedes the close; its counterpart MdmDtrOn follows the
  // reopening for the same reason.
  if (Opts.MdmDtrOff[0]) term_SendExpanded(Opts.MdmDtrOff);
  io_CloseDevice();
  STRING c;
  c.Printf("/C %s", command);
  int rc = ot_ShellWait(c);
  // An id outside the table has no stored options, so nothing is reopened for it.
  if (id >= 0 && id < OPTS_MAXDEVICES) io_OpenDevice(id, Opts.DeviceOpts[id]);
  io_purgeline(1000, 0);
  if (Opts.MdmDtrOn[0]) term_SendExpanded(Opts.MdmDtrOn);
  X.running = false;
  return rc;
}

// ---- commands -------------------------------------------------------------------------------
int xfer_ScriptTransfer(bool upload, const char* protocol, const char* options, const char* file) {
  // The name is looked up among the transfer protocols only (a device may share it).
  int id = -1;
  if (protocol && *protocol) {
    ss_LoadAll(SS_TRANSFER);
    const char* names[SS_MAXSUBS + 1];
    int ids[SS_MAXSUBS + 1];
    int n = ss_QueryList(names, ids, SS_MAXSUBS, SS_TRANSFER);
    for (int i = 0; i < n && id < 0; i++)
      if (!strcasecmp(names[i], protocol)) id = ids[i];
  }
  if (id < 0 || !ss_GetSubsystem(id, SS_TRANSFER)) return -1;
  // io.transfer also covers a line already held without X.running, such as a file being sent by
  // asc_SendFile.
  if (X.running || io.transfer) return -1;
  // The script's own options win, then the stored ones of the protocol; an id beyond the table
  // gets an empty string.
  const char* o = options && *options ? options : id < OPTS_MAXTRANSFERS ? Opts.TransferOpts[id] : "";
  return upload ? xfer_Upload(file, id, o, 0) : xfer_Download(file, id, o, 0);
}

void xfer_Command(ULONG event, UCHAR, void* pointer) {
  const char* text = (const char*)pointer;
  int id = Opts.ActiveTransfer;
  const char* o = id >= 0 && id < OPTS_MAXTRANSFERS ? Opts.TransferOpts[id] : "";
  switch (event) {
  case CMD_SENDBINARY: asc_SendFile(text, ASC_BINARY, Opts.AsciiDelay); break;
  case CMD_SENDTEXT: asc_SendFile(text, Opts.AsciiCRLF, Opts.AsciiDelay); break;
  case CMD_UPLOAD: xfer_Upload(text, id, o, 0); break;
  case CMD_DOWNLOAD: xfer_Download(text, id, o, 0); break;
  case CMD_EXTERNALXFER: case CMD_EXTERNALDOSXFER: {
    std::string cmd = text ? text : "";
    if (cmd.empty()) {
      // Leaves the switch only, so the text is still released at the end.
      if (!os_EntryBox(Main.hwndMainWin, os_GetText(9290), cmd, false) || cmd.empty()) break;
    }
    if (event == CMD_EXTERNALXFER) xfer_Shell(cmd.c_str());
    else xfer_DosShell(cmd.c_str());
    break;
  }
  default:
    if (event >= XFR_MENUCMD_FIRST && event <= XFR_MENUCMD_LAST) {
      SUBSYS_XFR* p = X.current >= 0 ? (SUBSYS_XFR*)ss_GetSubsystem(X.current, SS_TRANSFER) : nullptr;
      // As a question, command 0 tells whether the protocol takes menu commands; if not, the event
      // is dropped.
      if (!p || !p->xfr_MenuCommand(0, 0)) break;
      int cur = X.current;
      const char* po = cur >= 0 && cur < OPTS_MAXTRANSFERS ? Opts.TransferOpts[cur] : "";
      // The item may do all its work inside this call; a transfer follows only when the result
      // asks for one.
      int run = p->xfr_MenuCommand((int)event, 0);
      if (run == XFR_RUN_DOWNLOAD) xfer_Download(nullptr, cur, po, 0); // e.g. a server's GET
      else if (run == XFR_RUN_UPLOAD) xfer_Upload(nullptr, cur, po, 0);
    }
  }
  // Texts posted by action strings (^XFER=, ^DOSXFER=) were copied for the event.
  auto owned = X.ownedTexts.find((char*)pointer);
  // Only registered texts are freed; any other pointer belongs to the caller. The entry goes
  // first, so the set never holds a freed address.
  if (pointer && owned != X.ownedTexts.end()) {
    X.ownedTexts.erase(owned);
    free(pointer);
  }
}

// The copy belongs to X.ownedTexts until it reaches xfer_Command as the event's pointer, which
// frees it. A null text gives an empty string; null is returned only when memory runs out.
char* xfer_OwnedText(const char* text) {
  char* c = strdup(text ? text : "");
  if (c) X.ownedTexts.insert(c);
  return c;
}
