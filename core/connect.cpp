// The direct connection of "^CONNECT=" actions and Telnet addresses given at start.
#include "core/connect.h"
#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/title.h"
#include "include/tev/opts.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {
struct CONNECTSTATE {
  std::atomic<bool> running{false};      // cleared on the main thread with the result
  std::atomic<bool> threadActive{false}; // the dial thread has not returned yet
  std::string address;
};
CONNECTSTATE Conn;

struct DIALJOB {
  std::string address;
  int result;
};

void DialDone(void* p) { // main thread
  auto* job = (DIALJOB*)p;
  Conn.running = false;
  os_LogStdErr("CONNECT %s: dial result %d, carrier %d\n", job->address.c_str(), job->result, io_QueryCarrier());
  // Network devices finish connecting on their own thread: the dial's answer decides, the
  // carrier may follow a moment later.
  if (job->result) {
    msc_SetTitleHost("", job->address.c_str());
    term_ProcessEvent(EV_ONLINE, 0, nullptr);
  } else {
    term_ProcessEvent(EV_OFFLINENOCALL, 0, nullptr);
  }
  term_RefreshTitle();
  delete job;
}

void DialThread(void* p) {
  auto* job = (DIALJOB*)p;
  job->result = io_Dial(job->address.c_str());
  term_CallOnMain(DialDone, job);
  Conn.threadActive = false;
}
} // namespace

bool term_ConnectString(const char* text) {
  if (!text || !*text) return false;
  std::string s(text);
  size_t sep = s.find('!');
  if (sep == std::string::npos) sep = s.find(':');
  std::string device = sep == std::string::npos ? s : s.substr(0, sep);
  std::string address = sep == std::string::npos ? "" : s.substr(sep + 1);
  int id = io_DeviceIdFromName(device.c_str());
  if (id < 0 || id >= OPTS_MAXDEVICES) {
    STRING msg;
    msg.Printf("Unknown device \"%s\"", device.c_str());
    os_MessageBox(Main.hwndMainWin, msg, OS_MB_ERROR);
    return false;
  }
  if (Conn.running) {
    os_LogStdErr("CONNECT %s: a connection attempt is already running\n", text);
    return false;
  }
  if (io_CurrentDevice() != id) {
    io_CloseDevice();
    Opts.ActiveDevice = id;
    if (io_OpenDevice(id, Opts.DeviceOpts[id]) != 0) return false;
  }
  Conn.running = true;
  Conn.threadActive = true;
  Conn.address = address;
  auto* job = new DIALJOB{address, 0};
  if (!os_CreateThread(DialThread, job, "tev-dial")) {
    Conn.running = false;
    Conn.threadActive = false;
    delete job;
    return false;
  }
  return true;
}

bool term_Connecting() { return Conn.running; }

void term_CancelConnect() {
  if (Conn.running) io_CancelConnect();
}

void term_EndConnect(ULONG ms) {
  if (!Conn.threadActive) return;
  io_CancelConnect();
  ULONG end = os_RelTime() + ms;
  while (Conn.threadActive && os_RelTime() < end) os_Sleep(10);
  if (Conn.threadActive) os_LogStdErr("CONNECT: the dial thread did not end in %u ms\n", (unsigned)ms);
}
