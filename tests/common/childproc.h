// A helper program run for the time of a test (a simulator, a pty pair): started at once with
// its standard input and output on /dev/null, ended with SIGTERM when the test is done.
// Header-only.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct CHILDPROC {
  pid_t pid = -1;
  explicit CHILDPROC(std::vector<std::string> argv) {
    pid = fork();
    if (pid == 0) {
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      execvp(a[0], a.data());
      _exit(127);
    }
  }
  ~CHILDPROC() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};
