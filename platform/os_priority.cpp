// The process priority during transfers: raised when the user asks for it, else the one the
// program was started with. An unprivileged process cannot raise itself; it then stays as it is.
#include "platform/vplat.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

void os_SetProcessPriority(int level) {
  static bool known = false;
  static int normal = 0;
  if (!known) {
    errno = 0;
    int p = getpriority(PRIO_PROCESS, 0);
    normal = errno ? 0 : p;
    known = true;
  }
  int want = level > 0 ? -10 : normal;
  if (getpriority(PRIO_PROCESS, 0) == want) return;
  if (setpriority(PRIO_PROCESS, 0, want) != 0 && level > 0)
    os_LogStdErr("os_SetProcessPriority: %s\n", strerror(errno));
}
