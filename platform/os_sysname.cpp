// Names the system gives: the computer's network name.
#include "platform/vplat.h"

#include <unistd.h>

STRING os_QueryComputerName() {
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return STRING();
  buf[sizeof buf - 1] = 0;
  return STRING(buf);
}
