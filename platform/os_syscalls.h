// The system calls of the platform layer's file code go through this table, so that a test can
// replace one (force EINTR, a short write, a full disk, a vanished device) without mocking the
// whole layer. Only platform/ and tests include this header.
#pragma once

#include <sys/types.h>

struct OS_SYSCALLS {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
};
extern OS_SYSCALLS os_syscalls; // the table in force
extern const OS_SYSCALLS os_syscallsReal;

#define sys_open(p, f, m) os_syscalls.open((p), (f), (m))
#define sys_read(fd, b, n) os_syscalls.read((fd), (b), (n))
#define sys_write(fd, b, n) os_syscalls.write((fd), (b), (n))
