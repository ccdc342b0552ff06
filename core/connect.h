// A direct connection: "device!address" (or "device:address") picks the device by name, opens
// it when it is not the active one, and dials the address on a thread of its own, so the window
// stays alive while a host is looked up or a modem dials. The result comes back on the main
// thread: online (event 8110) with the title naming the address, or the device's message.
#pragma once

#include "platform/vplat.h"

// Starts the connection; false when the text names no known device (logged and shown).
bool term_ConnectString(const char* text);
// The error box for a device name that names no device, or several.
void term_UnknownDeviceBox(const char* name);
// Initialize Device while offline: the last address dialed on the current device is dialed
// again; a device opened without one is closed and opened again. False when nothing started.
bool term_Reconnect();
// True while a connection attempt runs.
bool term_Connecting();
// Cancels a running attempt (the device's cancel operation).
void term_CancelConnect();
// Shutdown: cancels a running attempt and waits up to ms for the dial thread to return.
void term_EndConnect(ULONG ms);
