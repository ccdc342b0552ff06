// A local message bus endpoint: one listening Unix-domain socket in the private runtime
// directory (mode 0600, the peer's uid checked on every accept), on which other programs of
// the same user hold conversations of many frames each way. A frame is a 32-bit little-endian
// length and then that many bytes (at most OS_BUS_MAXFRAME); what they mean is the caller's.
//
// Frames and the end of a connection are handed to the main thread in arrival order; sending
// may happen from any thread.
#pragma once

#include "platform/vplat.h"

#include <string>

#define OS_BUS_MAXFRAME (1u << 20)
#define OS_BUS_MAXCONNECTIONS 16

// A whole frame from connection conn (main thread).
typedef void (*OS_BUSFRAMEFN)(void* user, int conn, const std::string& frame);
// The connection conn ended: the peer closed it, sent a frame too large, or it was dropped.
typedef void (*OS_BUSCLOSEFN)(void* user, int conn);

// Opens the bus socket named name (letters, digits, '-', '_', '.') in OSYS::RuntimeDir(),
// replacing a stale socket of that name. 0 on success, else an errno value (logged).
int os_BusOpen(const char* name, OS_BUSFRAMEFN onFrame, OS_BUSCLOSEFN onClose, void* user);
// Closes the socket and every connection; its file is removed. Main thread.
void os_BusClose();
// Sends one frame on a connection; false when the connection is gone or the frame too large.
bool os_BusSend(int conn, const void* data, size_t n);
// Ends a connection from our side (its close is reported as for the peer's).
void os_BusDrop(int conn);
// Path of the bus socket while open ("" otherwise).
std::string os_BusPath();
