// The shared file-open service: stream modes ("r", "w", "a", "+", "b") become an open with
// sharing rules held as advisory locks for the life of the stream, so that two writers (two
// instances receiving into one file) or a writer and a reader never meet. The stream's reads
// and writes go through the replaceable system call table, so tests can force a full disk.
// Also here: file times and the comment attribute of downloaded files.
#include "platform/os_syscalls.h"
#include "platform/vplat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
ssize_t CookieRead(void* c, char* buf, size_t n) {
  int fd = (int)(intptr_t)c;
  for (;;) {
    ssize_t r = sys_read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

ssize_t CookieWrite(void* c, const char* buf, size_t n) {
  int fd = (int)(intptr_t)c;
  size_t done = 0;
  while (done < n) {
    ssize_t r = sys_write(fd, buf + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return done ? (ssize_t)done : -1; // stdio marks the stream's error
    done += (size_t)r;
  }
  return (ssize_t)done;
}

int CookieSeek(void* c, off64_t* pos, int whence) {
  off_t r = lseek((int)(intptr_t)c, (off_t)*pos, whence);
  if (r < 0) return -1;
  *pos = r;
  return 0;
}

int CookieClose(void* c) {
  int fd = (int)(intptr_t)c;
  flock(fd, LOCK_UN);
  return close(fd);
}
} // namespace

FILE* os_fopen(const char* name, const char* mode) {
  if (!name || !*name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  bool w = strchr(mode, 'w'), a = strchr(mode, 'a'), r = strchr(mode, 'r'), plus = strchr(mode, '+');
  int flags, lock;
  if (w) flags = O_RDWR | O_CREAT | O_TRUNC, lock = LOCK_EX;
  else if (a) flags = O_RDWR | O_CREAT, lock = LOCK_EX;
  else if (r && plus) flags = O_RDWR, lock = LOCK_EX;
  else if (r) flags = O_RDONLY, lock = LOCK_SH; // others may read, nobody writes
  else {
    errno = EINVAL;
    return nullptr;
  }
  // Truncation waits for the lock: a file another stream holds is not cut short first.
  int fd = sys_open(name, (flags & ~O_TRUNC) | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (flock(fd, lock | LOCK_NB) != 0) {
    int e = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if (a) lseek(fd, 0, SEEK_END);
  cookie_io_functions_t io = {CookieRead, CookieWrite, CookieSeek, CookieClose};
  const char* cmode = (flags & O_ACCMODE) == O_RDONLY ? "r" : "r+";
  FILE* f = fopencookie((void*)(intptr_t)fd, cmode, io);
  if (!f) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if (a) fseeko(f, 0, SEEK_END);
  return f;
}

long long os_FileTime(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return (long long)st.st_mtime;
}

bool os_SetFileComment(const char* path, const char* text) {
  if (!path || !text) return false;
  return setxattr(path, "user.xdg.comment", text, strlen(text), 0) == 0;
}

bool os_QueryFileComment(const char* path, std::string& text) {
  char buf[4096];
  ssize_t n = path ? getxattr(path, "user.xdg.comment", buf, sizeof buf) : -1;
  if (n < 0) return false;
  text.assign(buf, (size_t)n);
  return true;
}
