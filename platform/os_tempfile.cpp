// Temporary and private files (clipboard editing, logs), and the live keyboard modifiers.
#include "platform/os_gui_p.h"

#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Makes new files with owner-only access, removes files, and reads the live modifiers on the main
// thread. os_MakeTempFile leaves an empty, closed file on disk and returns its name, so the caller
// reopens it and removes it later.
STRING os_MakeTempFile(const char* dir, const char* prefix, const char* ext) {
  std::string p = dir && *dir ? dir : "/tmp";
  if (p.back() != '/') p += '/';
  p += prefix ? prefix : "";
  p += "XXXXXX";
  // mkstemps must be told how many characters follow the XXXXXX: ".txt" gives 4.
  size_t suffix = ext ? std::string(ext).size() : 0;
  p += ext ? ext : "";
  std::vector<char> buf(p.begin(), p.end());
  buf.push_back(0);
  int fd = mkstemps(buf.data(), (int)suffix); // created 0600
  if (fd < 0) {
    os_LogStdErr("os_MakeTempFile %s: %s\n", p.c_str(), OSYS::ErrorText(errno).c_str());
    return STRING();
  }
  close(fd);
  return STRING(buf.data());
}

FILE* os_CreatePrivateFile(const char* path) {
  if (!path) return nullptr;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  if (!f) {
    // close may change errno, so the error of fdopen is kept for the caller.
    int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

bool os_RemoveFile(const char* path) { return path && unlink(path) == 0; }

USHORT os_QueryModifiers() {
  if (!qApp) return 0;
  USHORT m = 0;
  osw_OnMain([&] { m = osw_Modifiers(QGuiApplication::queryKeyboardModifiers()); });
  return m;
}
