// Running a transfer between two programs over the simulated line (linkrelay), in a scratch
// directory: our side is xfrrun with the plug-in, the other the real peer program.
#pragma once

#include <string>
#include <vector>

struct XferRun {
  bool ran = false;
  double elapsed = 0;
  long long s2r = 0, r2s = 0;
  int senderExit = -2, receiverExit = -2;
  std::string relayErr;
};

// Shell-quotes one word.
std::string xr_Quote(const std::string& s);
// sender and receiver are shell commands; relay holds linkrelay's options. The line is a
// socketpair, or a pty pair with pty (C-Kermit wants a terminal for its line).
XferRun xr_Run(const std::string& relay, const std::string& sender, const std::string& receiver, bool pty = false);
// xfrrun with its arguments, quoted.
std::string xr_Ours(const std::string& args);
std::string xr_Read(const std::string& path);
void xr_Write(const std::string& path, const std::string& data);
// Seeded file contents of n bytes.
std::string xr_Data(size_t n, unsigned seed);
bool xr_Exists(const std::string& path);
long long xr_MTime(const std::string& path);
// A fresh scratch directory (removed by the caller with xr_Remove).
std::string xr_TempDir();
void xr_Remove(const std::string& dir);
