// Calls from host directory entries: the dial queue, applying an entry to the session
// (OptionsFromEntry), walking the queue (new windows, group calls), the calls by menu item,
// Ctrl+F key, names and number (the scratch slot), and the record of the current call.
//
// The dialer (ph_dial.cpp) works through the queue once it is walked.
#include "comm/io.h"
#include "comm/subsys.h"
#include "hostdir/ph.h"
#include "hostdir/calllog.h"
#include "hostdir/fee.h"
#include "hostdir/ph_iemsi.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <strings.h>

// Filled in stages: ph_Dial writes number and name before the outcome is known, and the dialer
// adds login, paths and handle once the entry connects. ph_CallEnded zeroes it byte by byte, so it
// must stay a plain struct without members such as std::string.
PHLOGGING ph_Logging;

namespace {
PHHOST g_host{};

// Items 0 to count-1 are in use, in dialling order, and no handle occurs twice because ph_QueueAdd
// refuses duplicates. Slots from count on may hold old data.
struct PHQUEUE {
  PHQUEUEITEM item[PH_SLOTS];
  int count = 0;
};
PHQUEUE Q;

struct PHCALLSTATE {
  // A one-shot flag. While it is set, ph_CallNumber neither asks about nor hangs up a session that
  // is online, and ph_CallQueue keeps new-window entries in this window; ph_CallQueue clears it
  // after that pass.
  bool directCall = false;
  int lastHandle = 0;                    // the entry of the last call that went out
  int lastDevice = -1;                   // on this device
};
PHCALLSTATE C;

// Cuts the text to size-1 characters and fills the rest with zeros, so nothing of a longer earlier
// text stays behind the new one: "hello" into 4 bytes gives "hel" and a zero. A null text empties
// the field; size must be at least 1.
void CopyText(char* field, size_t size, const char* text) {
  size_t n = text ? strnlen(text, size - 1) : 0;
  memcpy(field, text ? text : "", n);
  memset(field + n, 0, size - n);
}

HWND Owner() { return g_host.mainWindow ? g_host.mainWindow() : nullptr; }
// A device that cannot tell its carrier answers below zero and counts as offline here, whereas the
// dialer hangs such a line up before it dials.
bool Online() { return io_QueryCarrier() > 0; }

void Status(const char* text) {
  os_LogStdErr("PHONEBK: %s\n", text);
  if (g_host.statusText) g_host.statusText(text);
}

// A field of CALLINFO: "|" and "\" inside a user name or password are escaped, so that a
// password holding "|" cannot shift the fields that follow.
std::string Escaped(const char* s) {
  std::string out;
  for (; s && *s; s++) {
    // The backslash is escaped too, or a text ending in one would swallow the separator after it:
    // a|b\c becomes a\|b\\c.
    if (*s == '|' || *s == '\\') out += '\\';
    out += *s;
  }
  return out;
}

void Wipe(std::string& s) {
  // clear() alone only sets the length and leaves the characters in the buffer; sodium_memzero is
  // not optimised away.
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}
} // namespace

static void CallOne(int handle);

// The struct is copied, so the caller's need not outlive the call. Null leaves each callback
// empty, which is why a callback is tested before it is used.
void ph_SetHost(const PHHOST* host) { g_host = host ? *host : PHHOST{}; }
const PHHOST& ph_Host() { return g_host; }

// ---- the queue -----------------------------------------------------------------------------
static int QueueIndex(int handle) {
  for (int i = 0; i < Q.count; i++)
    if (Q.item[i].handle == handle) return i;
  return -1;
}

void ph_QueueAdd(int handle) {
  os_LogStdErr("ph_QueueAdd %d\n", handle);
  if (handle <= 0) {
    os_AssertMsg(false, "handle>0", __FILE__, __LINE__, 0);
    return;
  }
  // A handle already queued keeps its place and its counters, and a full queue ignores the new
  // one; neither is reported to the caller.
  if (QueueIndex(handle) >= 0 || Q.count >= PH_SLOTS) return;
  Q.item[Q.count++] = PHQUEUEITEM{0, 0, handle};
}

void ph_QueueDelete(int handle, bool mustFind) {
  os_LogStdErr("ph_QueueDelete %d %d\n", handle, (int)mustFind);
  int i = QueueIndex(handle);
  if (i < 0) {
    if (mustFind) os_AssertMsg(false, "ph_IsQueued(handle)", __FILE__, __LINE__, 0);
    return;
  }
  // Closes the gap and keeps the order. With 3 items and i = 1 one item moves; for the last item
  // the length is 0. Pointers obtained from ph_QueueItem may refer to another entry afterwards.
  memmove(&Q.item[i], &Q.item[i + 1], sizeof(PHQUEUEITEM) * (size_t)(Q.count - i - 1));
  Q.count--;
}

int ph_QueueGetFirst() {
  int h = Q.count ? Q.item[0].handle : -1;
  os_LogStdErr("ph_QueueGetFirst %d\n", h);
  return h;
}

// -1 as input starts the walk, -1 as result ends it. A handle that is no longer queued also gives
// -1, so a loop that deletes its current entry has to start again from the front.
int ph_QueueGetNext(int handle) {
  int h;
  if (handle == -1) h = Q.count ? Q.item[0].handle : -1;
  else {
    int i = QueueIndex(handle);
    h = i >= 0 && i + 1 < Q.count ? Q.item[i + 1].handle : -1;
  }
  os_LogStdErr("ph_QueueGetNext %d\n", h);
  return h;
}

bool ph_IsQueued(int handle) {
  bool q = QueueIndex(handle) >= 0;
  os_LogStdErr("ph_IsQueued %d %d\n", handle, (int)q);
  return q;
}

int ph_QueueCount() {
  os_LogStdErr("ph_QueueCount %d\n", Q.count);
  return Q.count;
}

void ph_QueueClear() {
  os_LogStdErr("ph_QueueClear\n");
  Q.count = 0;
}

// The result points into the queue itself, so the dialer can write attempts and lastAttempt
// through it. Use it before the next delete, and expect null once the entry has left the queue.
PHQUEUEITEM* ph_QueueItem(int handle) {
  int i = QueueIndex(handle);
  return i >= 0 ? &Q.item[i] : nullptr;
}

// A lastAttempt of 0 means not tried yet: the dialer then applies no retry wait to the entry.
void ph_QueueResetCounters() {
  for (int i = 0; i < Q.count; i++) Q.item[i].lastAttempt = Q.item[i].attempts = 0;
}

// ---- applying an entry ---------------------------------------------------------------------
int OptionsFromEntry(const PHONEBOOK* e, bool* profileLoaded) {
  // Set before anything can fail, so the caller can read it after an error return too. The
  // function returns 0 on success, -2 for an unknown device, or the nonzero result of
  // io_OpenDevice.
  if (profileLoaded) *profileLoaded = false;
  // 1. The entry's session profile.
  if (e->optfile[0] && strcasecmp(e->optfile, os_GetText(10298)) != 0) {
    const char* work = g_host.workDir ? g_host.workDir() : "";
    FILENAME path(work, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options", e->optfile);
    os_LogStdErr("PHONEBK: OptionsFromEntry's 8.1\n");
    // The profile comes first because the steps below write the entry's own emulation, code page,
    // protocol and device over the session's settings.
    if (g_host.processEvent) g_host.processEvent(CMD_LOADPROFILE, 0, (void*)path.c_str());
    os_LogStdErr("PHONEBK: OptionsFromEntry's 8.2\n");
    os_LogStdErr("PHONEBK: OptionsFromEntry's 8.3 %d %d\n", io_CurrentDevice(), 0);
    if (profileLoaded) *profileLoaded = true;
  }
  // 2. Emulation, code page, transfer protocol.
  Opts.ActiveEmulation = e->emu;
  // A charset of 0 leaves the code page as it is, unlike emulation and protocol, which are set in
  // any case.
  if (e->charset) Opts.CodePage = e->charset;
  if (g_host.setEmulation) g_host.setEmulation(e->emu);
  Opts.ActiveTransfer = e->protocol;
  if (g_host.activateTransfer) g_host.activateTransfer(e->protocol);
  // 3. Key map and translation.
  if (e->keyboard[0] && g_host.loadKeyMap) g_host.loadKeyMap(e->keyboard);
  if (e->translate[0] && g_host.loadTranslation) g_host.loadTranslation(e->translate);
  // 4. The device.
  os_LogStdErr("PHONEBK: OptionsFromEntry's 8.5 %d\n", io_CurrentDevice());
  // A deviceid of -1 means the entry takes whatever device the session has; the connection details
  // in step 5 go by this resolved number.
  int device = e->deviceid == -1 ? io_CurrentDevice() : e->deviceid;
  if (e->deviceid != -1) {
    if (e->deviceid < 0 || e->deviceid >= OPTS_MAXDEVICES || !io_DeviceName(e->deviceid) ||
        !*io_DeviceName(e->deviceid)) {
      os_LogStdErr("PHONEBK: entry %s names the unknown device %d\n", e->name, e->deviceid);
      return -2;
    }
    if (e->deviceid == io_CurrentDevice()) {
      // The device is already the right one, so it stays open and only takes the entry's options,
      // if there are any.
      if (e->deviceopts[0]) io_SetOptions(e->deviceopts);
    } else {
      os_LogStdErr("PHONEBK: OptionsFromEntry's 8.6\n");
      io_CloseDevice();
      Opts.ActiveDevice = e->deviceid;
      // The entry's own options win over those stored for the device.
      const char* opts = e->deviceopts[0] ? e->deviceopts : Opts.DeviceOpts[e->deviceid];
      int rc = io_OpenDevice(e->deviceid, opts);
      if (rc != 0) return rc;
    }
  }
  // 5. The connection details.
  std::string info, password(e->password, strnlen(e->password, sizeof e->password));
  // A global key is marked by "*" before the key field. User ann, password a|b and authfile id
  // with authglobal set give CALLINFO|ann|a\|b|*id. With all four empty nothing is sent.
  if (device == 9 && (e->username[0] || e->password[0] || e->authfile[0] || e->authglobal))
    info = "CALLINFO|" + Escaped(e->username) + "|" + Escaped(password.c_str()) + "|" + (e->authglobal ? "*" : "") +
           Escaped(e->authfile);
  else if (device == 8 && e->username[0])
    info = "CALLINFO|" + Escaped(e->username);
  else if (device == 1)
    info = "CALLINFO|" + std::to_string(e->dialtype);
  Wipe(password);
  if (!info.empty()) {
    char reply[128] = "";
    io_Control(info.c_str(), reply, sizeof reply);
    // Any other answer is only logged; the call goes on. The reply is logged and not the request,
    // which can hold the password.
    if (strcmp(reply, "OK") != 0) os_LogStdErr("PHONEBK: CALLINFO answered \"%s\"\n", reply);
    Wipe(info);
  }
  // 6. The phone cost class; 7. the log file name.
  fee_SelectClass(e->zone);
  if (e->logname[0] && g_host.setLogName) g_host.setLogName(e->logname);
  return 0;
}

// The dialer calls this just before it dials, so a call that then fails can be repeated as well.
void ph_RememberCall(int handle, int device) {
  C.lastHandle = handle;
  C.lastDevice = device;
}

void ph_SetDirectCall(bool on) { C.directCall = on; }

bool ph_CallAgain() {
  // The device must be the one of the last call, since an entry without a device of its own would
  // otherwise go out on another one.
  if (ph_Dialing() || !C.lastHandle || C.lastDevice != io_CurrentDevice()) return false;
  PHONEBOOK e;
  bool there = PHTABLE::ItemCopy(C.lastHandle, &e) != 0;
  // The copy served only to see whether the entry still exists; it holds a password, so it is
  // cleared at once.
  PHTABLE::ClearItem(&e);
  if (!there) return false;
  os_LogStdErr("PHONEBK: calling %d again\n", C.lastHandle);
  CallOne(C.lastHandle);
  return true;
}

void ph_CallEnded() {
  sodium_memzero(&ph_Logging, sizeof ph_Logging);
  if (g_host.setConnectionLogin) g_host.setConnectionLogin("", "");
}

// ---- walking the queue ---------------------------------------------------------------------
void ph_CallQueue() {
  if (ph_QueueCount() == 0) return;
  ph_QueueResetCounters();
  // New windows: such entries leave the queue and get an instance of their own.
  for (int h = ph_QueueGetFirst(); h != -1;) {
    PHONEBOOK e;
    PHTABLE::ItemCopy(h, &e);
    // newwindow 2 asks for a new window in any case, 1 only while this session is online. A direct
    // call overrides both.
    bool elsewhere = !C.directCall && (e.newwindow == 2 || (e.newwindow == 1 && Online()));
    if (elsewhere) {
      ph_QueueDelete(h, false);
      std::string pos;
      if (e.donewwinpos && e.newwinpos[0]) pos = std::string("/POS:") + e.newwinpos;
      std::string name = ph_PlainName(e.name);
      os_LogStdErr("PHONEBK: %s is called in a new window\n", name.c_str());
      if (g_host.newInstance) g_host.newInstance(name.c_str(), pos.c_str());
      PHTABLE::ClearItem(&e);
      // h has just left the queue, so ph_QueueGetNext(h) would give -1 and end the walk early.
      // Starting over is sure to finish, because each restart follows a delete.
      h = ph_QueueGetFirst();
      continue;
    }
    PHTABLE::ClearItem(&e);
    h = ph_QueueGetNext(h);
  }
  C.directCall = false;
  if (ph_QueueCount() == 0) return;
  // Group calls: the other lines of a multi-line host in the same section.
  int count = 0;
  if (PHONEBOOK* t = PHTABLE::LockTable(&count)) {
    auto same = [](const char* a, const char* b) { return ph_MultiLineCompare(a, b) == 0; };
    for (int i = 0; i < count; i++) {
      // Only a queued entry marked multimaster draws in the other lines; they are appended in
      // table order, and those already queued keep their place.
      if (!t[i].name[0] || !t[i].multimaster || QueueIndex(t[i].handle) < 0) continue;
      for (int j = 0; j < count; j++)
        if (j != i && t[j].name[0] && t[j].book == t[i].book && same(t[i].name, t[j].name) &&
            QueueIndex(t[j].handle) < 0)
          ph_QueueAdd(t[j].handle);
    }
    PHTABLE::UnlockTable(t);
  }
  // Returns without dialling when a dial session or a transfer is running, and the queue then
  // stays as it was filled. Otherwise the rest of the work runs from the dialer's timer.
  ph_RunDialer();
}

// A call of one found entry: the queue holds it alone.
static void CallOne(int handle) {
  ph_QueueClear();
  if (handle == -1) return;
  ph_QueueAdd(handle);
  ph_CallQueue();
}

void ph_CallByMenuId(int menuId) { CallOne(PHTABLE::FindByMenuId(menuId)); }

void ph_CallByFKey(int key) { CallOne(PHTABLE::FindByFKey(key)); }

bool ph_FKey(int key) {
  // False tells the caller that no entry has this key.
  if (PHTABLE::FindByFKey(key) == -1) return false;
  ph_CallByFKey(key);
  return true;
}

void ph_CallByNames(const char* names) {
  ph_QueueClear();
  int found = 0;
  for (const std::string& n : os_SplitText(names ? names : "", '|')) {
    int h = PHTABLE::FindByName(n.c_str());
    if (h == -1) {
      os_LogStdErr("PHONEBK: no host directory entry named %s\n", n.c_str());
      continue;
    }
    ph_QueueAdd(h);
    found++;
  }
  // One known name is enough to dial; unknown ones among the rest are only logged.
  if (found) ph_CallQueue();
  else {
    C.directCall = false;
    char text[300];
    snprintf(text, sizeof text, "No host directory entry named %s", names ? names : "");
    Status(text);
  }
}

// ---- direct calls through the scratch slot -------------------------------------------------
int ph_CallNumber(const char* number, int deviceId, const char* deviceOpts, int emu, int protocol, int dialType,
                  const char* credentials, int newWindow) {
  // A call asked for on the command line is what the user started the program for: the
  // session the program opened on its own (the local shell) is not asked about.
  if (Online() && !C.directCall) {
    if (ProgOpts.NoQuitWhenOnline) {
      os_MessageBox(Owner(), os_GetText(10343), OS_MB_WARNING);
      return 0;
    }
    // Declining returns before the queue or the scratch slot is touched.
    if (ProgOpts.SafAskHangup && os_MessageBox(Owner(), os_GetText(10003), OS_MB_YESNO) != OS_MBID_YES) return 0;
    io_Hangup();
  }
  ph_QueueClear();
  PHONEBOOK* s = PHTABLE::LockItem(PH_SCRATCH);
  if (!s) return 0;
  // Removes the login and options of the previous direct call, which would otherwise carry over
  // into fields not set below.
  PHTABLE::ClearItem(s);
  s->deviceid = deviceId;
  // The options come from the caller, else from the open device as it is set now, else from the
  // standard ones of the device. A negative deviceId without options leaves the field empty.
  if (deviceOpts && *deviceOpts) CopyText(s->deviceopts, sizeof s->deviceopts, deviceOpts);
  else if (deviceId >= 0 && deviceId == io_CurrentDevice()) io_QueryOptions(s->deviceopts);
  else if (deviceId >= 0) io_QueryStdOptions(deviceId, s->deviceopts);
  snprintf(s->name, sizeof s->name, "%.32s", number ? number : "");
  snprintf(s->number, sizeof s->number, "%.64s", number ? number : "");
  // The queue and the dialer find an entry by its handle, so the reused slot gets a new one for
  // each call.
  s->handle = ph_NewHandle();
  s->emu = emu;
  s->protocol = protocol;
  s->dialtype = dialType;
  s->newwindow = newWindow;
  // The parts are user, password and key, each optional: ann|pw|*id sets authglobal and the
  // authfile id.
  std::vector<std::string> part = os_SplitText(credentials ? credentials : "", '|');
  if (part.size() > 0) CopyText(s->username, sizeof s->username, part[0].c_str());
  if (part.size() > 1) CopyText(s->password, sizeof s->password, part[1].c_str());
  if (part.size() > 2) {
    std::string key = part[2];
    if (!key.empty() && key[0] == '*') {
      s->authglobal = 1;
      key.erase(0, 1);
    }
    CopyText(s->authfile, sizeof s->authfile, key.c_str());
  }
  for (std::string& p : part) Wipe(p);
  // Read while the slot is still locked. The unlock must come before ph_CallQueue, which locks the
  // table itself.
  int h = s->handle;
  PHTABLE::UnlockItem(s);
  ph_QueueAdd(h);
  ph_CallQueue();
  // 1 means the call was handed to the queue, not that it connected.
  return 1;
}

void ph_DialString(const char* text) {
  std::string s = text ? text : "";
  int device = io_CurrentDevice();
  size_t bang = s.find('!');
  // "SSH:me@host": the ":" was kept for the "@", but a device name before it still leads.
  size_t colon = s.find(':');
  // "SSH:me@host" is turned into "SSH!me@host" when SSH is a device name. In "me:pw@host" me is no
  // device, so the colon stays and later divides user from password.
  if (bang == std::string::npos && colon != std::string::npos && s.find('@') != std::string::npos) {
    int id = io_DeviceIdFromName(s.substr(0, colon).c_str());
    if (id >= 0 && id < OPTS_MAXDEVICES) {
      s[colon] = '!';
      bang = colon;
    }
  }
  if (bang != std::string::npos) {
    std::string name = s.substr(0, bang);
    int id = io_DeviceIdFromName(name.c_str());
    if (id < 0 || id >= OPTS_MAXDEVICES) {
      // Dialling the address on whatever device the session has would reach the wrong thing.
      Status("No such device!");
      if (g_host.unknownDevice) g_host.unknownDevice(name.c_str());
      return;
    }
    device = id;
    s.erase(0, bang + 1);
  }
  std::string credentials;
  // The last "@" divides login from address, so a password may contain one: me:p@ss@host gives the
  // login me:p@ss and the address host.
  size_t at = s.rfind('@');
  if (at != std::string::npos) {
    credentials = s.substr(0, at);
    s.erase(0, at + 1);
    size_t colon = credentials.find(':');
    // Only the first colon is replaced, so later ones stay part of the password. Without a colon
    // the password part is empty.
    if (colon != std::string::npos) credentials[colon] = '|';
    else credentials += '|';
  }
  if (!s.empty())
    ph_CallNumber(s.c_str(), device, nullptr, Opts.ActiveEmulation, Opts.ActiveTransfer, 0, credentials.c_str(), 0);
  // ph_CallNumber can return before ph_CallQueue clears the flag, and it must not carry over to
  // the next call.
  C.directCall = false;
  Wipe(credentials);
}

// ---- current-call queries ------------------------------------------------------------------
std::string ph_ConnectedTo() {
  if (!Online()) return std::string();
  if (ph_Logging.name[0] && strcmp(ph_Logging.name, "N/A") != 0) return ph_Logging.name;
  return ph_Logging.number;
}

std::string ph_QueryUploadPath(const char* fallback) {
  if (Online() && ph_Logging.UploadPath[0]) return ph_Logging.UploadPath;
  return fallback ? fallback : "";
}

std::string ph_QueryDownloadPath(const char* fallback) {
  if (Online() && ph_Logging.downloadPath[0]) return ph_Logging.downloadPath;
  return fallback ? fallback : "";
}

std::string ph_QueryUserName() { return ph_Logging.username; }

std::string ph_QueryPassword() {
  // The first query of a connection is answered without asking; later ones need a yes, and a
  // refusal gives an empty text. The flag returns to 0 with the next connection or when
  // ph_CallEnded clears the record.
  if (ph_Logging.passwordUsed && os_MessageBox(Owner(), os_GetText(10335), OS_MB_YESNO) != OS_MBID_YES) {
    ph_Logging.passwordUsed = 1;
    return std::string();
  }
  ph_Logging.passwordUsed = 1;
  return std::string(ph_Logging.password, strnlen(ph_Logging.password, sizeof ph_Logging.password));
}

std::string ph_NewWinPos(const char* entryName) {
  int h = PHTABLE::FindByName(entryName ? entryName : "");
  PHONEBOOK e;
  if (h == -1 || !PHTABLE::ItemCopy(h, &e)) return std::string();
  // Copied into a string before the entry is cleared. An entry with a position but without
  // donewwinpos set gives an empty text, as an unknown name does.
  std::string pos = e.donewwinpos && e.newwinpos[0] ? e.newwinpos : "";
  PHTABLE::ClearItem(&e);
  return pos;
}
