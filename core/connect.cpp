// The unknown-device box and Initialize Device's call again.
#include "core/connect.h"
#include "comm/io.h"
#include "core/tevmain.h"
#include "hostdir/ph.h"
#include "tev/opts.h"

#include <string>

void term_UnknownDeviceBox(const char* name) {
  std::string candidates;
  int id = io_DeviceIdFromName(name, &candidates);
  STRING msg;
  if (id == IO_DEVICE_AMBIGUOUS) msg.Printf(os_GetText(9617), name, candidates.c_str());
  else msg.Printf(os_GetText(9616), name);
  os_MessageBox(Main.hwndMainWin, msg, OS_MB_ERROR);
}

bool term_Reconnect() {
  int id = io_CurrentDevice();
  if (id < 0 || id >= OPTS_MAXDEVICES || ph_Dialing()) return false;
  if (ph_CallAgain()) return true;
  // Opened without an address (a local shell, a pipe, a file): opened again.
  os_LogStdErr("CONNECT: device %d opened again\n", id);
  io_CloseDevice();
  return io_OpenDevice(id, Opts.DeviceOpts[id]) == 0;
}
