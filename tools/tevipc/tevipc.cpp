// tevipc: talks to running instances over their message endpoints, as one of them would.
// Same user only: the endpoints accept no one else. See README.md.
#include "core/ipc.h"
#include "platform/os_ipc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Turns the command line into one IPC request, sends it to the endpoints of a class and adds up
// the answers. Options are read first, then the command, which either lists process ids and ends
// or fills an IPCREQUEST. ipc_EncodeRequest makes that a frame, os_EndpointCall delivers it, and
// each answer is decoded and summed. Bad arguments end in Usage with code 2 before anything is
// sent.
int Usage() {
  fprintf(stderr,
          "usage: tevipc [--class NAME] [--timeout MS] [--to PID | --via PID] [--log] COMMAND\n"
          "  list               process ids of the instances' endpoints\n"
          "  ping               each instance answers its instance number + 1\n"
          "  send MSG MP1 MP2   sends a message (1024: MP1 = receiver << 16 | request)\n"
          "  --to PID           only to that instance\n"
          "  --via PID          that instance broadcasts to the others and answers their sum\n"
          "Prints the sum of the answers. Exit 0 when an instance answered, 1 when none did.\n");
  return 2;
}

bool Number(const char* s, ULONG* v) {
  char* end = nullptr;
  unsigned long long x = strtoull(s, &end, 0);
  // strtoull leaves end at the terminator for an empty string too, so that case needs its own
  // test. Base 0 takes 0x10 as 16 and 010 as 8; "12x" fails on the leftover x.
  if (!*s || *end || x > 0xFFFFFFFFull) return false;
  *v = ULONG(x);
  return true;
}
} // namespace

int main(int argc, char** argv) {
  const char* cls = IPC_CLASSNAME;
  ULONG timeout = IPC_ANSWER_MS, to = 0, via = 0;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    const char* opt = argv[i];
    const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
    // Handled before the value check because it takes no value and may be the last argument.
    if (strcmp(opt, "--log") == 0) { os_LogStdErr(nullptr); continue; }
    if (!val) return Usage();
    if (strcmp(opt, "--class") == 0) cls = val;
    else if (strcmp(opt, "--timeout") == 0) { if (!Number(val, &timeout)) return Usage(); }
    else if (strcmp(opt, "--to") == 0) { if (!Number(val, &to) || !to) return Usage(); }
    else if (strcmp(opt, "--via") == 0) { if (!Number(val, &via) || !via) return Usage(); }
    else return Usage();
    i++;
  }
  if (i >= argc || (to && via) || !os_EndpointClassValid(cls)) return Usage();
  const char* cmd = argv[i++];

  if (strcmp(cmd, "list") == 0) {
    if (i != argc) return Usage();
    std::vector<int> pids = os_EndpointPeers(cls);
    for (int pid : pids) printf("%d\n", pid);
    return pids.empty() ? 1 : 0;
  }
  IPCREQUEST r{};
  r.kind = via ? IPC_KIND_RELAY : IPC_KIND_SEND;
  snprintf(r.className, sizeof r.className, "%s", cls);
  if (strcmp(cmd, "ping") == 0 && i == argc) {
    r.msg = IPC_MSG_PING;
  } else if (strcmp(cmd, "send") == 0 && i + 3 == argc) {
    if (!Number(argv[i], &r.msg) || !Number(argv[i + 1], &r.mp1) || !Number(argv[i + 2], &r.mp2)) return Usage();
    if (r.msg == 0) r.msg = IPC_MSG_USER;
  } else {
    return Usage();
  }
  BYTE frame[IPC_REQUEST_SIZE];
  size_t n = ipc_EncodeRequest(r, frame, sizeof frame);
  if (!n) return Usage();
  std::vector<int> pids;
  if (to || via) pids.push_back(int(to ? to : via));
  // Unsigned, so an overflowing sum wraps instead of being undefined: answers -1 and 3 still print
  // 2.
  ULONG sum = 0;
  int answered = 0;
  for (const OS_ENDPOINTANSWER& a : os_EndpointCall(cls, pids, frame, n, LONG(timeout))) {
    LONG v;
    if (a.answered && ipc_DecodeAnswer((const BYTE*)a.data.data(), a.data.size(), &v)) {
      sum += ULONG(v);
      answered++;
    } else {
      fprintf(stderr, "tevipc: no answer from process %d\n", a.pid);
    }
  }
  printf("%d\n", int(LONG(sum)));
  // The count decides, not the sum, since a valid answer may be 0.
  return answered ? 0 : 1;
}
