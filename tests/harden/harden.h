// Small helpers of the whole-program hardening tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>

// Resident size of a process in KiB, from /proc; 0 when it is gone.
inline long RssKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  return 0;
}

// The first line of a file the peers under tests/peers/ wrote ("" when absent).
inline std::string PeerFile(const char* name) {
  std::ifstream f(std::string("/tmp/tev-peers/") + name);
  std::string s;
  std::getline(f, s);
  return s;
}
