// Test helper: real child processes (tev instances, tools) with their own environment, their
// standard error in a file, and bounded waits for a line to appear or for the exit.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string MakeTempDir(const char* tag) {
  std::string t = std::string("/tmp/") + tag + "XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data());
}

class ChildProcess {
public:
  // Starts argv[0] with the current environment changed by env (an empty value unsets);
  // standard output and error go to outFile and errFile.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& outFile, const std::string& errFile) {
    out_ = outFile;
    err_ = errFile;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      for (auto& kv : env) {
        if (kv.second.empty()) unsetenv(kv.first.c_str());
        else setenv(kv.first.c_str(), kv.second.c_str(), 1);
      }
      int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o >= 0) dup2(o, 1);
      if (e >= 0) dup2(e, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }
  ~ChildProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  int Pid() const { return pid_; }
  std::string Out() const { return ReadFileText(out_); }
  std::string Err() const { return ReadFileText(err_); }
  // Waits until text appears in the file (standard error by default); false on time-out or exit.
  bool WaitFor(const std::string& text, int ms, bool inOut = false) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if ((inOut ? Out() : Err()).find(text) != std::string::npos) return true;
      if (exited_ || std::chrono::steady_clock::now() >= end) return false;
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        status_ = st;
        continue; // one last look at the file
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits for the exit; the exit code, or -1 on time-out (the process is then killed).
  int Wait(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!exited_) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        status_ = st;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        exited_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  void Signal(int sig) {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
  }

private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string out_, err_;
};

// Runs a tool to its end (at most ms) and returns its exit code; its standard output in *out.
inline int RunTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& dir, std::string* out, int ms = 15000) {
  static std::atomic<int> seq{0};
  std::string base = dir + "/tool" + std::to_string(++seq);
  ChildProcess p;
  if (!p.Start(argv, env, base + ".out", base + ".err")) return -1;
  int rc = p.Wait(ms);
  if (out) *out = p.Out();
  return rc;
}
