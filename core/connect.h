// The window side of direct connections (the calls themselves are the host directory's,
// hostdir/ph.h): the box for a device name that names no device, and Initialize Device while
// offline.
#pragma once

#include "platform/vplat.h"

// The error box for a device name that names no device, or several.
void term_UnknownDeviceBox(const char* name);
// Initialize Device while offline: the last call made on the current device is made again; a
// device opened without one is closed and opened again. False when nothing started.
bool term_Reconnect();
