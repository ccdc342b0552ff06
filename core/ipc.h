// ipc: messages between the running instances of the program and the global lock that
// serialises access to shared files (profiles, settings, the host directory file).
//
// Every instance owns a hidden message window and one local endpoint of the class
// IPC_CLASSNAME (a Unix-domain socket in the user's runtime directory, reachable by this user
// only). A broadcast is a synchronous request to every other live instance; each handles it
// on its main thread in the message window's procedure and answers; the answers are summed.
//
// The wire format (one request frame, one answer frame) is fixed here so that outside tools
// (tools/tevipc) speak the same protocol; see ipc_EncodeRequest.
#pragma once

#include "platform/vplat.h"

#define IPC_CLASSNAME "Orvan-Tev-Ipc" // class of the message window and of the endpoint
#define IPCMUXNAME "OrTevIpc"         // the global lock's named mutex
#define IPC_CLASSMAX 128              // class name field, zero-terminated

// Message numbers handled by the message window.
enum : ULONG {
  IPC_MSG_USER = 1024, // mp1: receiver << 16 | request code, mp2: a value; answer: the receiver's
  IPC_MSG_PING = 1025, // answers the instance number + 1 (so a live instance never answers 0)
};

// Receiver codes of IPC_MSG_USER (high 16 bits of mp1).
enum : ULONG {
  IPC_RECV_HOSTDIR = 1,  // host directory: request 5 rebuild the quick menu, 6 refresh an entry
  IPC_RECV_PROGOPTS = 2, // program settings: request 1 reload, 7 "is your settings dialog open"
};
#define IPC_MP1(receiver, code) ((ULONG)(((receiver) << 16) | ((code) & 0xFFFF)))

// A receiver's handler: request code and value in, the answer out. Runs on the main thread.
typedef LONG (*IPC_RECEIVER)(ULONG code, ULONG value);
// Installs the handler of a receiver code (1 or 2; the owning module does this at its start).
// A message for a known receiver without a handler is logged and answered with 0.
void ipc_SetReceiver(ULONG receiver, IPC_RECEIVER handler);

// Creates the message window and opens this instance's endpoint. 0 on success, else an error
// number (logged); broadcasts from this instance work either way.
int ipc_Init();
// Closes the endpoint, destroys the message window and the global lock's mutex if created.
void ipc_Cleanup();

// Sends the message synchronously to every other instance whose message window has the class
// (IPC_CLASSNAME when null or empty; message IPC_MSG_USER when 0) and returns the sum of their
// answers. Never reaches this instance itself. A dead instance's socket is skipped and
// removed; instances that do not answer within IPC_ANSWER_MS in all are skipped. Called on
// the main thread, requests from other instances are served while it waits.
LONG ipc_SendMessage(ULONG msg, ULONG mp1, ULONG mp2, const char* className = nullptr);
#define IPC_ANSWER_MS 5000

// The global lock: 1 when held, 0 when the user gave up. Tries for IPC_LOCK_TRY_MS at a time
// and asks (text 10336) between tries; in unattended mode the question counts as yes. Hold it
// only for one file operation; release on the same thread.
int ipc_GlobalLock();
void ipc_GlobalUnlock();
#define IPC_LOCK_TRY_MS 5000

// ---- wire format ----
// Request, 148 bytes: "TEVQ", version 1 (16 bits), kind (16 bits), msg, mp1, mp2 (32 bits
// each), class name (128 bytes, zero-terminated). Answer, 12 bytes: "TEVR", version 1, status
// (16 bits, 0 handled), result (32 bits, signed). Integers are little-endian. Each frame travels
// with a 32-bit little-endian length in front (the platform endpoint adds and checks it).
enum : USHORT {
  IPC_KIND_SEND = 1,  // handle the message here
  IPC_KIND_RELAY = 2, // broadcast the message to the other instances and answer their sum
};
struct IPCREQUEST {
  USHORT kind;
  ULONG msg, mp1, mp2;
  char className[IPC_CLASSMAX];
};
#define IPC_REQUEST_SIZE 148
#define IPC_ANSWER_SIZE 12
// Encoders return the frame size, 0 when the buffer is too small or the class does not fit.
size_t ipc_EncodeRequest(const IPCREQUEST& request, BYTE* out, size_t size);
size_t ipc_EncodeAnswer(LONG result, BYTE* out, size_t size);
// Decoders return false for anything that is not exactly one well-formed frame.
bool ipc_DecodeRequest(const BYTE* data, size_t n, IPCREQUEST* request);
bool ipc_DecodeAnswer(const BYTE* data, size_t n, LONG* result);
