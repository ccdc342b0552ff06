// Program start by argument vector with posix_spawnp; a thread waits for its end.
#include "platform/os_process.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/vplat.h"

// Starts a program with the caller's environment and gives its process id to a background thread,
// which waits for the end and logs the exit status.
extern char** environ;

static void Reap(void* arg) {
  pid_t pid = (pid_t)(intptr_t)arg;
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would stay uncollected.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  os_LogStdErr("process %ld ended with %d\n", (long)pid, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

long os_StartProcess(const std::vector<std::string>& argv, const char* name) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, v[0], nullptr, nullptr, v.data(), environ);
  // posix_spawnp returns the error number itself, so strerror gets rc and not errno.
  if (rc != 0) {
    os_LogStdErr("%s: cannot start %s: %s\n", name ? name : "process", v[0], strerror(rc));
    return -1;
  }
  os_LogStdErr("%s: started %s as %ld\n", name ? name : "process", v[0], (long)pid);
  os_CreateThread(Reap, (void*)(intptr_t)pid, "reap");
  return (long)pid;
}
