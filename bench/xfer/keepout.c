// Preloaded into lrzsz's rb for the chained bench pair: rb flushes both queues right after its
// last ACK, which on a pty throws the ACK away before the other side read it (sb then waits a
// minute). Only the input queue is flushed here; everything else is as rb does it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <termios.h>

int tcflush(int fd, int queue) {
  static int (*real)(int, int);
  if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "tcflush");
  if (queue == TCOFLUSH) return 0;
  if (queue == TCIOFLUSH) queue = TCIFLUSH;
  return real(fd, queue);
}
