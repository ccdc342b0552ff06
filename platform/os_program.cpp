// Programs watched to their end: posix_spawnp with a working directory, input from /dev/null
// and our other descriptors closed; one thread per program waits for it and posts its end.
#include "platform/os_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vplat.h"

// Starts a program and lets the caller wait for it with a timeout, through a record shared by the
// caller and a waiting thread. os_ChildStart spawns the program and starts Waiter, which collects
// the exit status, stores it under the lock and posts the done event; os_ChildWait waits for that
// event before it reads the code. Both holders drop their reference through Release, so
// os_ChildFree may be called while the program still runs. os_FindProgram stands apart and
// searches PATH.
extern char** environ;

struct os_child_ {
  pid_t pid = -1;
  HEV done = nullptr;
  std::mutex lock;
  int exitCode = 0;
  int refs = 2; // the caller and the waiting thread
};

static void Release(os_child_* c) {
  bool last;
  {
    std::lock_guard<std::mutex> g(c->lock);
    last = --c->refs == 0;
  }
  // Deletion waits until the guard has unlocked, because the mutex is part of the record.
  if (last) {
    os_EventSemDestroy(c->done);
    delete c;
  }
}

static void Waiter(void* arg) {
  os_child_* c = (os_child_*)arg;
  int status = 0;
  pid_t r;
  while ((r = waitpid(c->pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3, an end by SIGKILL (9) gives 128 + 9 = 137, and a failed wait gives
  // 127.
  int code = r < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
  {
    std::lock_guard<std::mutex> g(c->lock);
    c->exitCode = code;
  }
  os_LogStdErr("program %ld ended with exit code %d\n", (long)c->pid, code);
  // Posted after the code is stored, so a woken caller finds it; the thread's own reference keeps
  // c alive until Release.
  os_EventSemPost(c->done);
  Release(c);
}

HCHILD os_ChildStart(const std::vector<std::string>& argv, const char* dir, int* error) {
  if (error) *error = 0;
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = ENOENT;
    return nullptr;
  }
  if (dir && *dir) {
    struct stat st {};
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (error) *error = ENOTDIR;
      return nullptr;
    }
  }
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (dir && *dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, v[0], &fa, nullptr, v.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    os_LogStdErr("cannot start %s: %s\n", v[0], strerror(rc));
    if (error) *error = rc;
    return nullptr;
  }
  os_child_* c = new os_child_;
  c->pid = pid;
  os_EventSemCreate(&c->done, false);
  os_LogStdErr("started %s as %ld\n", v[0], (long)pid);
  if (!os_CreateThread(Waiter, c, "child")) {
    // without a waiting thread: wait here (rare), so that no zombie and no lost code remain
    Waiter(c); // releases the thread's reference and posts
  }
  return c;
}

bool os_ChildWait(HCHILD c, long ms, int* exitCode) {
  // A null handle counts as ended, and *exitCode is left untouched.
  if (!c) return true;
  if (os_EventSemWait(c->done, (LONG)ms) != 0) return false;
  std::lock_guard<std::mutex> g(c->lock);
  if (exitCode) *exitCode = c->exitCode;
  return true;
}

long os_ChildPid(HCHILD c) { return c ? (long)c->pid : -1; }

void os_ChildFree(HCHILD c) {
  if (c) Release(c);
}

bool os_FindProgram(const char* name, std::string* full) {
  if (!name || !*name) return false;
  if (strchr(name, '/')) {
    if (access(name, X_OK) != 0) return false;
    if (full) *full = name;
    return true;
  }
  const char* path = getenv("PATH");
  std::string p = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // With <=, a trailing colon yields a last empty entry, meaning the current directory: "/bin:"
  // searches "/bin" and then ".".
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string d = p.substr(start, end - start);
    if (d.empty()) d = ".";
    std::string f = d + "/" + name;
    struct stat st {};
    // Directories can pass the X_OK test as well, hence the check for a regular file.
    if (stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(f.c_str(), X_OK) == 0) {
      if (full) *full = f;
      return true;
    }
    start = end + 1;
  }
  return false;
}
