// A whole session inside the test process: TevMain runs on the main thread as the program's
// own, a driver thread types through posted key events (as the windowing system delivers them)
// and reads the screen's cells. Header-only; link the test against tev.
#pragma once

#include "core/term.h"
#include "core/tevmain.h"
#include "display/vio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tevtest {

inline void CallFn(void* p) { (*(const std::function<void()>*)p)(); }
// Runs fn on the program's main thread and waits for it.
inline void OnMain(const std::function<void()>& fn) { os_RunOnMainThread(CallFn, (void*)&fn); }

// The screen's rows, trailing blanks removed.
inline std::vector<std::string> Rows() {
  std::vector<std::string> rows;
  OnMain([&] {
    LONG w = 0, h = 0;
    vio_QuerySize(&w, &h);
    for (LONG y = 0; y < h; y++) {
      std::vector<char> line((size_t)w + 1, 0);
      LONG n = w;
      vio_ReadChars(line.data(), &n, 0, y, 0);
      std::string r(line.data(), (size_t)(n > 0 ? n : 0));
      while (!r.empty() && (r.back() == ' ' || r.back() == 0)) r.pop_back();
      rows.push_back(r);
    }
  });
  return rows;
}

// The rows joined, each ending in "\n".
inline std::string Screen() {
  std::string s;
  for (auto& r : Rows()) s += r + "\n";
  return s;
}

inline bool WaitFor(const std::function<bool()>& pred, int ms = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return pred();
}

inline bool WaitScreen(const std::function<bool(const std::string&)>& pred, int ms = 15000) {
  return WaitFor([&] { return pred(Screen()); }, ms);
}

inline bool WaitText(const std::string& text, int ms = 15000) {
  return WaitScreen([&](const std::string& s) { return s.find(text) != std::string::npos; }, ms);
}

// Types text into the terminal window; "\r" is the Enter key.
inline void Type(const std::string& text) {
  for (char c : text) {
    if (c == '\r') os_PostKey(Main.hwndTerm, OS_VK_ENTER, U'\r', 0, false);
    else os_PostKey(Main.hwndTerm, 0, (char32_t)(unsigned char)c, 0, false);
  }
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The first line of a file the peers under tests/peers/ wrote.
inline std::string PeerFile(const char* name) {
  std::ifstream f(std::string("/tmp/tev-peers/") + name);
  std::string s;
  std::getline(f, s);
  return s;
}

inline bool WaitStarted(int ms = 20000) {
  return WaitFor([] { return Main.hwndTerm && !Main.startingUp; }, ms);
}

// The session's directories: work (the current directory and HOME), config, run.
struct SESSIONDIRS {
  std::string work, config, run;
};

inline SESSIONDIRS MakeSessionDirs() {
  char tmpl[] = "/tmp/tevsessXXXXXX";
  SESSIONDIRS d;
  d.work = mkdtemp(tmpl);
  d.config = d.work + "/config";
  d.run = d.work + "/run";
  mkdir(d.config.c_str(), 0700);
  mkdir(d.run.c_str(), 0700);
  return d;
}

// The session's home knows the SSH peer's host key beforehand, as after a first accepted login.
inline void TrustSshPeer(const SESSIONDIRS& d, const std::string& port) {
  std::string ssh = d.work + "/.ssh";
  mkdir(ssh.c_str(), 0700);
  std::ofstream(ssh + "/known_hosts") << "[127.0.0.1]:" << port << " " << PeerFile("sshd_host_key.pub") << "\n";
}

// Runs TevMain with args on this (the main) thread in fresh directories while driver runs
// beside it; when the driver returns, End Program is posted. setup runs first, in the work
// directory, before the program starts (profiles, files). Returns TevMain's exit code.
inline int RunSession(std::vector<std::string> args, const std::function<void()>& driver,
                      SESSIONDIRS* dirs = nullptr, const std::function<void(const SESSIONDIRS&)>& setup = {}) {
  SESSIONDIRS d = MakeSessionDirs();
  setenv("XDG_CONFIG_HOME", d.config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", d.run.c_str(), 1);
  setenv("HOME", d.work.c_str(), 1);
  setenv("SHELL", "/bin/sh", 1);
  setenv("PS1", "tev$ ", 1);
  if (chdir(d.work.c_str()) != 0) return -1;
  if (dirs) *dirs = d;
  if (setup) setup(d);
  std::thread t([&] {
    if (WaitStarted()) driver();
    else ADD_FAILURE() << "the program did not start";
    term_PostEvent(EV_ENDPROGRAM, 0, nullptr);
  });
  std::vector<char*> argv{(char*)"tev"};
  for (auto& a : args) argv.push_back(a.data());
  int rc = TevMain((int)argv.size(), argv.data(), 0, nullptr);
  t.join();
  return rc;
}

} // namespace tevtest
