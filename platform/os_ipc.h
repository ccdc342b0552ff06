// Local endpoints between the processes of this user: the platform side of the inter-instance
// messages. An endpoint is a Unix-domain socket "<class>.<pid>" in OSYS::RuntimeDir() (a
// directory of mode 0700), the socket itself of mode 0600; the peer's uid is checked on every
// connection, in both directions, and a peer of another uid is dropped and logged.
//
// A request is one frame (a 32-bit little-endian length, then up to OS_ENDPOINT_MAXFRAME
// bytes) and gets at most one answer frame. What the bytes mean is the caller's business.
#pragma once

#include "platform/vplat.h"

#define OS_ENDPOINT_MAXFRAME 4096
#define OS_ENDPOINT_READ_MS 2000 // a request must arrive whole within this time of connecting

// Handler of incoming requests. Runs on the main thread (the thread of the application
// object); without one (a tool, a plain test) it runs on the endpoint's listener thread.
// Fills answer (room for OS_ENDPOINT_MAXFRAME bytes) and *answerLen; returns false to close
// the connection without an answer.
typedef bool (*OS_ENDPOINTFN)(void* user, const BYTE* request, size_t n, BYTE* answer,
                              size_t* answerLen);

// Class names are 1 to 64 characters of letters, digits, '-', '_' and '.', not starting with
// '.', so that they are safe as file names.
bool os_EndpointClassValid(const char* className);

// Opens this process's endpoint of the class (one per class). 0 on success, else an errno
// value; the reason is logged.
int os_EndpointOpen(const char* className, OS_ENDPOINTFN handler, void* user);
// Closes it: no new requests are taken, the socket file is removed. Requests taken but not yet
// served are closed unanswered. Call on the thread that serves (the main thread).
void os_EndpointClose(const char* className);

// Process ids of the other endpoints of the class found in the runtime directory (live or not).
std::vector<int> os_EndpointPeers(const char* className);

struct OS_ENDPOINTANSWER {
  int pid;          // the peer's process id
  bool answered;    // an answer frame arrived in time
  std::string data; // the answer frame's bytes
};
// Sends the request to the other endpoints of the class at once (to those of pids only, when
// given) and waits for their answers, at most ms in all. Never sends to this process. A socket
// whose owner is gone is removed; a busy, foreign or silent peer is skipped (answered false).
// Called on the main thread while this process has an endpoint open, incoming requests are
// served during the wait, so two processes that call each other do not lock up.
std::vector<OS_ENDPOINTANSWER> os_EndpointCall(const char* className, const std::vector<int>& pids,
                                               const void* request, size_t n, LONG ms);

// Whether a connected local socket's peer runs under this process's uid (SO_PEERCRED);
// *peerUid receives the peer's uid when known.
bool os_EndpointPeerIsUs(int fd, unsigned* peerUid);
