// Device life (open, close, the reader thread), options and the line operations.
#include <cctype>
#include <cstring>
#include <strings.h>
#include <ctime>

#include "comm/io.h"
#include "comm/io_ext.h"
#include "comm/subsys.h"
#include "platform/os_gui.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"

// Keeps one device open at a time in io.CurDevice and moves what it reads into the receive pipe on
// a reader thread. io_Init comes first, because it makes the pipe and the three semaphores that
// steer the reader: run lets it go on, kill asks it to end, done says it has ended. io_OpenDevice
// opens the device and starts the reader; io_CloseDevice ends the reader before it clears
// io.CurDevice. The line operations pass their call to the open device and cope by themselves when
// there is none.
IOSTATE io;

void io_Touch() { io.lastActivity = (ULONG)time(nullptr); }

void io_EventScript(const char* text) {
  os_LogStdErr("io_EventScript: %s\n", text);
  io_Host.eventScript(text);
}

void io_Lamp(int n, int on) {
  io_Host.setLamp(n, on, 0);
}
void io_ShowLamps() {
  io_Host.showLamps(0);
}

void io_Init() {
  // Created once: the reader's last act is posting done, and it may still be inside that post
  // when the closing thread already runs on, so they are never destroyed under it.
  if (!io.run) os_EventSemCreate(&io.run, true);
  if (!io.kill) os_EventSemCreate(&io.kill, false);
  if (!io.done) os_EventSemCreate(&io.done, false);
  os_EventSemPost(io.run);
  os_EventSemReset(io.kill);
  os_EventSemReset(io.done);
  IOPIPE& p = _io_semipipe;
  if (!p.mutex) p.mutex = new FASTMUTEX();
  // Swapped under the mutex because feeders test and fill the buffer under it. If the allocation
  // fails, the buffer stays null and io_FeedData answers -1.
  p.mutex->Lock();
  free(p.buffer);
  p.buffer = (USHORT*)calloc(IO_PIPE_INITIAL, sizeof(USHORT));
  p.size = p.buffer ? IO_PIPE_INITIAL : 0;
  p.fill = 0;
  p.head = 0;
  p.highwater = 0;
  p.maxsize = IO_PIPE_MAX;
  if (!p.data) os_EventSemCreate(&p.data, false);
  if (!p.room) os_EventSemCreate(&p.room, false);
  os_EventSemReset(p.data);
  p.mutex->Unlock();
  // Cells cached or pushed back earlier must not be read as data of the new pipe.
  io.cacheIndex = io.cacheCount = 0;
  io.pushCount = 0;
  io.transfer = false;
}

void io_Cleanup() {
  // Closing first ends the reader, so it is no longer feeding when the buffer goes. Other feeders
  // find the null buffer and give up.
  if (io.CurDevice) io_CloseDevice();
  IOPIPE& p = _io_semipipe;
  if (p.mutex) {
    p.mutex->Lock();
    free(p.buffer);
    p.buffer = nullptr;
    p.size = p.fill = p.head = 0;
    p.mutex->Unlock();
  }
  // The mutex and the pipe's events stay: a plug-in thread may still be inside a feed that is
  // about to see that the pipe is gone.
  // The reader's semaphores stay for the process's life (see io_Init).
}

int io_CurrentDevice() { return ss_IdFromObject(io.CurDevice); }

// The reader thread: moves what the device has into the pipe until asked to end.
static void ComDaemon(void* arg) {
  HEV kill = (HEV)arg;
  unsigned char* buffer = (unsigned char*)malloc(IO_READ_MAX);
  OS_ASSERT(buffer);
  if (os_LogCheckLevel(16384)) os_LogStdErr("ComDaemon: Priority 1\n");
  SUBSYS_DEV* dev = io.CurDevice; // stays valid until done is posted
  while (buffer && dev) {
    int n = dev->dev_NumAvail();
    // With nothing reported waiting, one byte is still asked for; a larger count is cut to what
    // the buffer holds.
    int size = n <= 0 ? 1 : (n > IO_READ_MAX ? IO_READ_MAX : n);
    if (io_LogAt(8)) {
      if (n <= 0) os_LogStdErr("ComDaemon: 0\n");
      else os_LogStdErr("ComDaemon: 1 numavail=%d\n", n);
    }
    // size goes in as the number of bytes wanted and is taken afterwards as the number received.
    int rc = dev->dev_Read(buffer, &size);
    if (rc == 0 && size > 0) {
      if (io_LogAt(7)) os_LogStdErr("ComDaemon: got %d bytes\n", size);
      io_FeedData(buffer, size);
      io_Touch();
    } else if (rc != 0 && os_EventSemWait(kill, 0) != 0) {
      // A failing read that is not the close: do not spin on it.
      os_EventSemWait(kill, 50);
    }
    // A suspended reader stops here, after its last read has been fed. The kill test comes behind
    // this wait, so whoever posts kill must post run too.
    os_EventSemWait(io.run, -1);
    if (os_EventSemWait(kill, 0) == 0) break;
  }
  free(buffer);
  os_LogStdErr("ComDaemon: before post ThreadDone\n");
  // The device is not touched after this post, since the closing thread may then drop it.
  os_EventSemPost(io.done);
  os_LogStdErr("ComDaemon: after post ThreadDone\n");
}

static void io_UpperName(int id, char* out, size_t n) {
  const char* name = ss_NameFromId(id, SS_DEVICE);
  snprintf(out, n, "%s", name ? name : "");
  // The cast keeps bytes above 127 from reaching toupper as negative values, which it does not
  // accept.
  for (char* p = out; *p; p++) *p = (char)toupper((unsigned char)*p);
}

// True when options begins with "[id]".
static bool io_HasOwnId(const char* options, int id) {
  if (!options || options[0] != '[') return false;
  int got = -1;
  // For id 3, "[3]abc" is its own and "[4]abc" is not.
  return sscanf(options, "[%d]", &got) == 1 && got == id;
}

// Returns 0 when the device is open, 1 for refused options or an unknown id, -1 when the reader
// cannot start, otherwise the code of dev_Open. Only the refusal of overlong options leaves the
// previous device open; the later failures come after it was closed.
int io_OpenDevice(int id, const char* options) {
  // A device given part of its options (a command cut short, an address without its port)
  // would do something else than asked: refused whole.
  if (options && strlen(options) >= SS_DEVOPTS_MAX) {
    STRING msg;
    msg.Printf(os_GetText(9619), SS_DEVOPTS_MAX - 1, options);
    os_LogStdErr("io_OpenDevice: %s", msg.c_str());
    io_Host.messageBox(msg, OS_MB_ERROR);
    return 1;
  }
  if (io.CurDevice) io_CloseDevice();
  os_LogStdErr("io_OpenDevice(%d, %s)\n", id, options ? options : "(null)");
  SUBSYS_DEV* dev = (SUBSYS_DEV*)ss_GetSubsystem(id, SS_DEVICE);
  if (!dev) {
    io_Host.messageBox("PANIC! Device not found!", OS_MB_ERROR);
    return 1;
  }
  char std[SS_DEVOPTS_MAX];
  char opt[SS_DEVOPTS_MAX];
  // Missing options, or options marked for another device, are replaced by this device's standard
  // ones, so options is not null from here on.
  if (!io_HasOwnId(options, id)) {
    memset(std, 0, sizeof(std));
    dev->dev_QueryStdOpts(std);
    std[sizeof(std) - 1] = 0;
    options = std;
  }
  snprintf(opt, sizeof(opt), "%s", options);
  char name[SS_MAXNAME + 1];
  io_UpperName(id, name, sizeof(name));
  char text[SS_DEVOPTS_MAX + 64];
  snprintf(text, sizeof(text), "DEVOPEN '%s' '%s'", name, opt);
  // Sent before the open is tried, so each failure below sends a DEVCLOSE to match it.
  io_EventScript(text);
  int rc = dev->dev_Open(opt);
  if (rc != 0) {
    os_LogStdErr("io_OpenDevice: dev_Open failed (%d)\n", rc);
    snprintf(text, sizeof(text), "DEVCLOSE '%s'", name);
    io_EventScript(text);
    return rc;
  }
  // Must be set before the thread starts, because ComDaemon picks up its device from here.
  io.CurDevice = dev;
  io_Host.processEvent(CMD_ACCEPTCALLS, 0, nullptr);
  // The last close leaves kill and done posted. Uncleared, kill would end the new reader after its
  // first pass, and done would let the next close go on while the reader still runs.
  os_EventSemPost(io.run);
  os_EventSemReset(io.kill);
  os_EventSemReset(io.done);
  if (!os_CreateThread(ComDaemon, io.kill, "ComDaemon")) {
    os_LogStdErr("io_OpenDevice: no reader thread\n");
    // Closed directly: io_CloseDevice would wait for ever on done, which no thread is there to
    // post.
    dev->dev_Close();
    io.CurDevice = nullptr;
    snprintf(text, sizeof(text), "DEVCLOSE '%s'", name);
    io_EventScript(text);
    return -1;
  }
  if (id == 1) dev->dev_InitDevice(0);
  Opts.ActiveDevice = id;
  if (id >= 0 && id < (int)ARRAYMAX(Opts.DeviceOpts)) {
    char cur[SS_DEVOPTS_MAX];
    // What the device reports is stored, not what was asked for, since it may have settled on
    // other values.
    io_QueryOptions(cur);
    snprintf(Opts.DeviceOpts[id], sizeof(Opts.DeviceOpts[id]), "%s", cur);
  }
  io_FillDeviceMenu(nullptr);
  io_Touch();
  return 0;
}

void io_CloseDevice() {
  if (io.CurDevice) {
    io.closing = true;
    // Frees a reader held by io_SuspendReader, which would otherwise never get to its kill test.
    os_EventSemPost(io.run);
    os_LogStdErr("io_CloseDevice: before post KillThread\n");
    // Posted before dev_Close, so that a read failing because of the close is taken as the end and
    // not as a line error to wait out.
    os_EventSemPost(io.kill);
    io.CurDevice->dev_Close();
    os_LogStdErr("io_CloseDevice: before wait ThreadDone\n");
    os_EventSemWait(io.done, -1);
    os_LogStdErr("io_CloseDevice: after wait ThreadDone\n");
    char name[SS_MAXNAME + 1];
    // The name is looked up through io.CurDevice, so this has to come before that is cleared.
    io_UpperName(io_CurrentDevice(), name, sizeof(name));
    char text[64];
    snprintf(text, sizeof(text), "DEVCLOSE '%s'", name);
    io_EventScript(text);
    io.CurDevice = nullptr;
    io.closing = false;
  }
  os_LogStdErr("io_CloseDevice: done\n");
}

void io_SetOptions(const char* options) {
  if (!io.CurDevice || !options || !options[0]) return;
  int id = io_CurrentDevice();
  char buf[SS_DEVOPTS_MAX];
  size_t len = strlen(options);
  // Finds the closing bracket behind an id of one digit ("[5]", index 2) or two ("[12]", index 3).
  // Anything else gets the current id in front: "abc" becomes "[5]abc" for device 5.
  bool bracketed = options[0] == '[' && ((len > 2 && options[2] == ']') || (len > 3 && options[3] == ']'));
  if (bracketed) snprintf(buf, sizeof(buf), "%s", options);
  else snprintf(buf, sizeof(buf), "[%d]%s", id, options);
  int got = -1;
  // Options meant for another device are not refused; the current device is set to its standard
  // options instead.
  if (sscanf(buf, "[%d]", &got) != 1 || got != id) {
    memset(buf, 0, sizeof(buf));
    io.CurDevice->dev_QueryStdOpts(buf);
    buf[sizeof(buf) - 1] = 0;
  }
  io.CurDevice->dev_SetOpts(buf);
  if (id >= 0 && id < (int)ARRAYMAX(Opts.DeviceOpts)) {
    char cur[SS_DEVOPTS_MAX];
    io_QueryOptions(cur);
    snprintf(Opts.DeviceOpts[id], sizeof(Opts.DeviceOpts[id]), "%s", cur);
  }
  io_ShowLamps();
}

// The caller's buffer must hold SS_DEVOPTS_MAX bytes however short the text is, because a fixed
// length is copied. Longer text is cut.
void io_QueryOptions(char* buffer) {
  if (!buffer) return;
  if (!io.CurDevice) {
    strcpy(buffer, "[0]NULL");
    return;
  }
  char tmp[SS_DEVOPTS_MAX * 2];
  memset(tmp, 0, sizeof(tmp));
  io.CurDevice->dev_QueryOpts(tmp);
  memcpy(buffer, tmp, SS_DEVOPTS_MAX - 1);
  buffer[SS_DEVOPTS_MAX - 1] = 0;
}

void io_QueryInfo(char* buffer) {
  if (!buffer) return;
  if (!io.CurDevice) {
    strcpy(buffer, "No Device");
    return;
  }
  char tmp[256];
  memset(tmp, 0, sizeof(tmp));
  io.CurDevice->dev_QueryInfo(tmp);
  memcpy(buffer, tmp, SS_DEVOPTS_MAX - 1);
  buffer[SS_DEVOPTS_MAX - 1] = 0;
}

void io_QueryStdOptions(int id, char* buffer) {
  if (!buffer) return;
  SUBSYS_DEV* dev = (SUBSYS_DEV*)ss_GetSubsystem(id, SS_DEVICE);
  bool error = dev == nullptr;
  OS_ASSERT(!error);
  // An unknown id leaves the caller with an empty string.
  buffer[0] = 0;
  if (!dev) return;
  char tmp[SS_DEVOPTS_MAX * 2];
  memset(tmp, 0, sizeof(tmp));
  dev->dev_QueryStdOpts(tmp);
  memcpy(buffer, tmp, SS_DEVOPTS_MAX - 1);
  buffer[SS_DEVOPTS_MAX - 1] = 0;
}

// ---- line operations ----------------------------------------------------------------------------
int io_QueryCarrier() { return io.CurDevice ? io.CurDevice->dev_QueryCarrier() : 0; }
long io_QueryBaud() { return io.CurDevice ? io.CurDevice->dev_QueryBaud() : 0; }

void io_SendBreak() {
  SUBSYS_DEV* CurDevice = io.CurDevice;
  OS_ASSERT(CurDevice);
  if (!CurDevice) return;
  bool leds = ProgOpts.DisableRxTxLeds != 1;
  if (leds) {
    io_Lamp(2, 0);
    io_Lamp(3, 1);
    io_ShowLamps();
  }
  CurDevice->dev_SendBreak();
  if (leds) {
    io_Lamp(3, 0);
    io_ShowLamps();
  }
  io_Touch();
}

int io_Dial(const char* number) {
  if (!io.CurDevice) return 0;
  int rc = io.CurDevice->dev_Dial(number ? number : "");
  // The counters start again only when the device answers non-zero; otherwise the old counts
  // stand.
  if (rc) io.rxBytes = io.txBytes = io.rxXfer = io.txXfer = 0;
  return rc;
}

int io_InitDevice(int flag) { return io.CurDevice ? io.CurDevice->dev_InitDevice(flag) : 0; }
void io_Hangup() { if (io.CurDevice) io.CurDevice->dev_Hangup(); }
int io_CancelConnect() { return io.CurDevice ? io.CurDevice->dev_CancelConnect() : 0; }
int io_AcceptCalls(int on) {
  // Without a device, switching on fails (0) and switching off counts as done (1).
  if (!io.CurDevice) return on ? 0 : 1;
  return io.CurDevice->dev_AcceptCalls(on);
}
void io_MenuCommand(int id) { if (io.CurDevice) io.CurDevice->dev_MenuCommand(id); }
int io_ProcessKey(const KEYEVENT* key) { return io.CurDevice ? io.CurDevice->dev_ProcessKey(key) : 0; }

void io_Control(const char* command, char* result, int size) {
  char local[128];
  // A caller that wants no answer may pass null; the device still gets a real buffer to write to.
  if (!result) {
    result = local;
    size = sizeof(local);
  }
  if (size <= 0) return;
  result[0] = 0;
  if (!io.CurDevice) return;
  int rmax = size;
  io.CurDevice->dev_Control(command ? command : "", result, rmax);
  OS_ASSERT((int)strlen(result)<rmax);
  result[rmax - 1] = 0;
}

int io_SetWindowSize(LONG columns, LONG rows) {
  if (!io.CurDevice || columns < 1 || rows < 1) return 0;
  char command[48], result[128] = "";
  snprintf(command, sizeof command, "WINSIZE %d %d", (int)columns, (int)rows);
  io_Control(command, result, sizeof result);
  // Only an answer beginning with ERROR is a failure; an empty one counts as success.
  if (strncmp(result, "ERROR", 5) == 0) {
    // A line without a screen size (serial, file, pipe) has nothing to tell.
    if (!strstr(result, "unknown command"))
      os_LogStdErr("io_SetWindowSize(%d, %d): %s\n", (int)columns, (int)rows, result);
    return 0;
  }
  return 1;
}

void io_FillDeviceMenu(void* menu) {
  if (!io.CurDevice) return;
  if (!menu) menu = io_Host.menuBar();
  if (!menu) {
    // Before the windows exist (the device opens first at start-up); start-up fills it later.
    os_LogStdErr("io_FillDeviceMenu: no menu\n");
    return;
  }
  HMENU winModemMenu = os_MenuSubMenu((HMENU)menu, 0);
  OS_ASSERT(winModemMenu);
  if (!winModemMenu) return;
  int pos = os_MenuPosInMenu(winModemMenu, CMD_SENDBREAK);
  OS_ASSERT(pos!=-1);
  if (pos == -1) return;
  // The previous device's items go; the new device puts its own after "Send Break".
  for (ULONG id = DEV_MENUCMD_FIRST; id <= DEV_MENUCMD_LAST; id++)
    while (os_MenuPosInMenu(winModemMenu, id) != -1 && os_MenuDeleteItem(winModemMenu, id)) {}
  io.CurDevice->dev_FillMenu(winModemMenu, pos);
}

void io_BeginTransfer(int mode) {
  // From here on feeds no longer signal the main thread and term_DataAvail leaves the pipe alone,
  // so the data stays for the transfer.
  io.transfer = true;
  io_Lamp(2, 0);
  io_Lamp(3, 0);
  io_ShowLamps();
  if (mode != 2 && io.CurDevice) io.CurDevice->dev_BeginTransfer(mode);
}

void io_EndTransfer(int callDevice) {
  if (!io.transfer) return;
  if (callDevice && io.CurDevice) io.CurDevice->dev_EndTransfer();
  // Cleared before the signal: term_DataAvail ignores its message while the flag is set, and data
  // left in the pipe would stay unshown.
  io.transfer = false;
  term_SignalDataAvail();
}

void io_SuspendReader(int flag) {
  if (flag == 0) os_EventSemPost(io.run);
  else os_EventSemReset(io.run);
}

// ---- device lists and settings ------------------------------------------------------------------
int io_QueryDeviceList(const char** names, int* ids, int max) { return ss_QueryList(names, ids, max, SS_DEVICE); }
// Returns the id, -1 for no match, or IO_DEVICE_AMBIGUOUS. The candidates are filled only by the
// search for shortened names, so an exact match leaves them empty.
int io_DeviceIdFromName(const char* name, std::string* candidates) {
  if (candidates) candidates->clear();
  if (!name || !*name) return -1;
  const char* names[64];
  int ids[64];
  int n = io_QueryDeviceList(names, ids, 64);
  const char* want = strcasecmp(name, "SSH") == 0 ? "Secure Shell" : name;
  for (int i = 0; i < n; i++)
    if (strcasecmp(names[i], want) == 0) return ids[i];
  // A shortened name picks the one device it begins; one that begins several picks none.
  int found = -1, count = 0;
  // With devices "Alpha" and "Alpine", "alph" finds the first, while "alp" fits both and is
  // ambiguous.
  size_t len = strlen(want);
  for (int i = 0; i < n; i++) {
    if (strncasecmp(names[i], want, len) != 0) continue;
    if (candidates) *candidates += std::string(count ? ", " : "") + names[i];
    found = ids[i];
    count++;
  }
  if (count > 1) return IO_DEVICE_AMBIGUOUS;
  return found;
}
const char* io_DeviceName(int id) { return ss_NameFromId(id, SS_DEVICE); }
int io_DeviceSettings(int id, HWND owner, char* options) { return ss_SettingsDialog(id, SS_DEVICE, owner, options); }
HWND io_DeviceSettingsPage(int id, HWND parent, char* options) { return ss_CreateSettingsPage(id, SS_DEVICE, parent, options); }
