// Test helper: takes the global lock in a process of its own, as an instance saving or loading
// a file would, and reports on standard output when it held it (monotonic milliseconds).
//   ipc_locker hold MS                  lock, hold MS, unlock
//   ipc_locker save FILE TEXT MS        lock, wait MS, save a profile whose MdmIni is TEXT, unlock
//   ipc_locker load FILE                load a profile (under the lock, as loading does)
#include "core/ipc.h"
#include "settings/opts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

static long long Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int main(int argc, char** argv) {
  os_LogStdErr(nullptr);
  os_SetUnattended(true);
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc == 3 && strcmp(argv[1], "hold") == 0) {
    if (!ipc_GlobalLock()) return 1;
    printf("locked %lld\n", Now());
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[2])));
    printf("unlocked %lld\n", Now());
    ipc_GlobalUnlock();
    return 0;
  }
  if (argc == 5 && strcmp(argv[1], "save") == 0) {
    opts_SetDefaults(&Opts);
    snprintf(Opts.MdmIni, sizeof Opts.MdmIni, "%s", argv[3]);
    if (!ipc_GlobalLock()) return 1;
    printf("locked %lld\n", Now());
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[4])));
    int rc = opts_Save(argv[2]);
    printf("unlocked %lld rc=%d\n", Now(), rc);
    ipc_GlobalUnlock();
    return rc;
  }
  if (argc == 3 && strcmp(argv[1], "load") == 0) {
    long long start = Now();
    int rc = opts_Load(argv[2]);
    printf("loaded %lld start %lld rc=%d MdmIni=%s\n", Now(), start, rc, Opts.MdmIni);
    return rc;
  }
  fprintf(stderr, "usage: ipc_locker hold MS | save FILE TEXT MS | load FILE\n");
  return 2;
}
