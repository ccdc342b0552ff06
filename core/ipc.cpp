// ipc: the hidden message window of this instance, broadcasts to the other instances over
// the platform's local endpoints, and the global lock over the named mutex.
#include "core/ipc.h"

#include "core/tevmain.h"
#include "platform/os_ipc.h"

#include <cstring>

namespace {
// Carries requests between running instances and guards shared files with a named mutex.
// ipc_SendMessage encodes a request, calls the endpoints of the other instances and adds up their
// answers. On the receiving side ipc_Serve decodes the frame and either broadcasts it onward or
// sends it to the message window, where ipc_WinProc picks the handler installed by
// ipc_SetReceiver. The window, endpoint flag, mutex handle and handlers share one state object, so
// ipc_Init must run before requests can arrive, while the lock creates its mutex by itself.
struct IPCSTATE {
  HWND hwnd = nullptr;           // the message window, from ipc_Init to ipc_Cleanup
  bool endpointOpen = false;
  HMTX hmux = nullptr;           // the global lock's mutex, made on first use
  IPC_RECEIVER receivers[3] = {}; // by receiver code
};
IPCSTATE ipc;

FASTMUTEX& ipc_CreateGuard() { // two threads taking the lock first must not both create it
  static FASTMUTEX m;
  return m;
}

MRESULT ipc_WinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case IPC_MSG_USER: {
    ULONG p1 = ULONG(mp1), p2 = ULONG(mp2);
    STRING title;
    title.Printf("Msg USER : %d : %d", int(LONG(p1)), int(LONG(p2)));
    os_SetWindowText(hwnd, title);
    // The high half selects the handler and the low half its request: 0x00020007 gives receiver 2,
    // code 7.
    ULONG receiver = p1 >> 16, code = p1 & 0xFFFF;
    LONG result = 0;
    if (receiver == IPC_RECV_HOSTDIR || receiver == IPC_RECV_PROGOPTS) {
      if (ipc.receivers[receiver]) result = ipc.receivers[receiver](code, p2);
      else os_LogStdErr("ipc: receiver %u has no handler yet, request %u ignored\n", unsigned(receiver), unsigned(code));
    } else {
      os_AssertMsg(false, "FALSE", __FILE__, __LINE__, 0);
    }
    return result;
  }
  case IPC_MSG_PING:
    return Main.instance + 1;
  }
  return os_DefWindowProc(hwnd, msg, mp1, mp2);
}

// Requests from the other instances, on the main thread.
bool ipc_Serve(void*, const BYTE* request, size_t n, BYTE* answer, size_t* answerLen) {
  IPCREQUEST r;
  if (!ipc_DecodeRequest(request, n, &r) || strcmp(r.className, IPC_CLASSNAME) != 0) {
    os_LogStdErr("ipc: malformed request (%zu bytes) dropped\n", n);
    return false;
  }
  LONG result = 0;
  if (r.kind == IPC_KIND_RELAY) {
    // The sum covers the instances this one can reach, not this one itself, since the broadcast
    // leaves out its sender.
    result = ipc_SendMessage(r.msg, r.mp1, r.mp2, r.className);
  } else if (r.msg < WM_USER) {
    // Platform messages carry pointers in their parameters: never from outside the process.
    os_LogStdErr("ipc: message %u from another process refused\n", unsigned(r.msg));
  } else if (ipc.hwnd) {
    // Without a window this is skipped and the result stays 0, yet an answer frame is still sent.
    result = LONG(os_SendMsg(ipc.hwnd, r.msg, MPARAM(r.mp1), MPARAM(r.mp2)));
  }
  *answerLen = ipc_EncodeAnswer(result, answer, OS_ENDPOINT_MAXFRAME);
  return *answerLen != 0;
}
} // namespace

void ipc_SetReceiver(ULONG receiver, IPC_RECEIVER handler) {
  if (receiver == IPC_RECV_HOSTDIR || receiver == IPC_RECV_PROGOPTS) ipc.receivers[receiver] = handler;
  else os_AssertMsg(false, "receiver==1||receiver==2", __FILE__, __LINE__, 0);
}

int ipc_Init() {
  if (!ipc.hwnd) ipc.hwnd = os_CreateWindow(nullptr, 0, ipc_WinProc, 0, IPC_CLASSNAME);
  int rc = 0;
  if (!ipc.endpointOpen) {
    rc = os_EndpointOpen(IPC_CLASSNAME, ipc_Serve, nullptr);
    // Window and endpoint are tracked separately, so a repeated call after a failed open retries
    // just the endpoint.
    ipc.endpointOpen = rc == 0;
    if (rc) os_LogStdErr("ipc_Init: other instances cannot reach this one (error %d)\n", rc);
  }
  os_LogStdErr("ipc_Init done hwnd=%08x\n", unsigned(uintptr_t(ipc.hwnd)));
  return rc;
}

void ipc_Cleanup() {
  // The endpoint goes first, so that no new request comes in for a window already destroyed.
  if (ipc.endpointOpen) os_EndpointClose(IPC_CLASSNAME);
  ipc.endpointOpen = false;
  if (ipc.hwnd) os_DestroyWindow(ipc.hwnd);
  ipc.hwnd = nullptr;
  {
    FASTLOCK guard(ipc_CreateGuard());
    if (ipc.hmux) os_MuxSemClose(ipc.hmux);
    ipc.hmux = nullptr;
  }
  os_LogStdErr("ipc_Cleanup done\n");
}

LONG ipc_SendMessage(ULONG msg, ULONG mp1, ULONG mp2, const char* className) {
  if (msg == 0) msg = IPC_MSG_USER;
  if (!className || !*className) className = IPC_CLASSNAME;
  os_LogStdErr("ipc_SendMessage msg=%d, mp1=%d, mp2= %d\n", int(LONG(msg)), int(LONG(mp1)), int(LONG(mp2)));
  IPCREQUEST r{};
  r.kind = IPC_KIND_SEND;
  r.msg = msg;
  r.mp1 = mp1;
  r.mp2 = mp2;
  strncpy(r.className, className, IPC_CLASSMAX - 1);
  BYTE frame[IPC_REQUEST_SIZE];
  // The length is tested on the caller's string, because the copy above is cut to 127 characters:
  // a 130-character name would otherwise encode as a different, valid class. Too long a name sends
  // nothing and returns 0.
  size_t n = strlen(className) < IPC_CLASSMAX ? ipc_EncodeRequest(r, frame, sizeof frame) : 0;
  ULONG sum = 0; // summed as unsigned: wraps like the 32-bit result, never overflows
  if (n) {
    for (const OS_ENDPOINTANSWER& a : os_EndpointCall(className, {}, frame, n, IPC_ANSWER_MS)) {
      LONG v = 0;
      // Answers of -1 and 1 add up to 0, so a zero sum does not prove that nobody answered.
      if (a.answered && ipc_DecodeAnswer((const BYTE*)a.data.data(), a.data.size(), &v)) sum += ULONG(v);
      else if (a.answered) os_LogStdErr("ipc: malformed answer from process %d ignored\n", a.pid);
    }
  }
  os_LogStdErr("ipc_SendMessage done result=%d\n", int(LONG(sum)));
  return LONG(sum);
}

int ipc_GlobalLock() {
  os_LogStdErr("ipc_GlobalLock\n");
  HMTX mux;
  {
    FASTLOCK guard(ipc_CreateGuard());
    // A failed creation leaves the handle null, so the next call tries again.
    if (!ipc.hmux && os_MuxSemCreateNamed(&ipc.hmux, IPCMUXNAME) != 0) ipc.hmux = nullptr;
    // The handle is copied out so that the long wait below runs without the guard, which would
    // otherwise block other threads here and in ipc_Cleanup.
    mux = ipc.hmux;
  }
  int rc = 0;
  if (!mux) {
    os_LogStdErr("ipc_GlobalLock: the lock %s cannot be created\n", IPCMUXNAME);
  } else {
    for (;;) {
      int r = os_MuxSemObtainTimed(mux, IPC_LOCK_TRY_MS);
      os_LogStdErr("ipc_GlobalLock MuxSemObtained returned %d\n", r);
      // Any nonzero code, not just a timeout, leads to the question below.
      if (r == 0) {
        rc = 1;
        break;
      }
      if (os_MessageBox(Main.hwndMainWin, os_GetText(10336), OS_MB_YESNO) != OS_MBID_YES) break;
    }
  }
  os_LogStdErr("ipc_GlobalLock done, rc= %d\n", rc);
  return rc;
}

void ipc_GlobalUnlock() {
  os_AssertMsg(ipc.hmux != nullptr, "ipc.hmux", __FILE__, __LINE__, 0);
  if (ipc.hmux) os_MuxSemRelease(ipc.hmux);
}
