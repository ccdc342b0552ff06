// The replaceable system call table (see os_syscalls.h).
#include "platform/os_syscalls.h"

#include <fcntl.h>
#include <unistd.h>

// Plain forwarders to open, read and write, gathered in a table of function pointers whose entries
// can be exchanged.
static int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
static ssize_t RealRead(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
static ssize_t RealWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }

const OS_SYSCALLS os_syscallsReal = {RealOpen, RealRead, RealWrite};
// A separate copy: changing an entry here leaves os_syscallsReal intact to restore from.
OS_SYSCALLS os_syscalls = os_syscallsReal;
