// Runs the real tev program for whole-program tests: headless, in a fresh work directory with
// its own config and runtime directories, its log collected from standard error. Header-only.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TEV_HOME_DIR
#error "TEV_HOME_DIR must name the build's bin directory"
#endif

class TevProcess {
public:
  std::string workDir;    // current directory of the program (its work directory)
  std::string configDir;  // XDG_CONFIG_HOME
  std::string runtimeDir; // XDG_RUNTIME_DIR (share it to let instances see each other)
  std::vector<std::pair<std::string, std::string>> env; // further environment
  std::string exe;        // the launcher to start; empty: the build's

  TevProcess() {
    char tmpl[] = "/tmp/tevprocXXXXXX";
    base_ = mkdtemp(tmpl);
    workDir = base_ + "/work";
    configDir = base_ + "/config";
    runtimeDir = base_ + "/run";
    mkdir(workDir.c_str(), 0755);
    mkdir(configDir.c_str(), 0700);
    mkdir(runtimeDir.c_str(), 0700);
  }
  ~TevProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    // a flood run leaves a log of a gigabyte: nothing stays behind unless asked for
    if (!getenv("TEV_KEEP_TEST_DIRS")) {
      std::error_code ec;
      std::filesystem::remove_all(base_, ec);
    }
  }

  // Starts tev with these arguments (after argument 0). False when it could not start.
  bool Start(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(fds[1], 2);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      close(fds[0]);
      close(fds[1]);
      if (chdir(workDir.c_str()) != 0) _exit(126);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
      setenv("HOME", base_.c_str(), 1);
      unsetenv("TEV_LOG");
      for (auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
      std::string program = exe.empty() ? std::string(TEV_HOME_DIR) + "/tev" : exe;
      std::vector<char*> argv{(char*)program.c_str()};
      for (auto& a : args) argv.push_back((char*)a.c_str());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> g(m_);
        log_.append(buf, (size_t)n);
      }
      close(fd_);
    });
    return true;
  }

  std::string Log() {
    std::lock_guard<std::mutex> g(m_);
    return log_;
  }

  // Waits until the log holds text; false after ms.
  bool WaitFor(const std::string& text, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(text) != std::string::npos) return true;
      if (Exited()) return Log().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  // Waits for the end; the exit code, or -1 after ms (or when it died by a signal: 128+n).
  int Wait(int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Exited()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited_) return -1;
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

  pid_t Pid() const { return pid_; }
  const std::string& Base() const { return base_; }

private:
  bool Exited() {
    if (exited_) return true;
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      pid_ = -1;
    }
    return exited_;
  }
  std::string base_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::thread reader_;
  std::mutex m_;
  std::string log_;
};
