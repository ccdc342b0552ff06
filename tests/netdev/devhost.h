// Test host for device plug-ins: loads a dev*.so from the home directory the way the
// subsystem host does (dev_Intro, dev_Initialize with a host record), runs a reader thread
// like device I/O's, and collects what the device delivers so tests can wait for text.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "tev/opts.h"
#include "tev/sshost.h"
#include "tev/subsys_dev.h"

#ifndef TEV_HOME
#error TEV_HOME must name the directory of the built plug-ins
#endif

// What the host's entry dialog answers, in order; an empty deque cancels.
struct ENTRYSCRIPT {
  std::mutex m;
  std::deque<std::string> answers;
  std::vector<std::string> prompts;
};
extern ENTRYSCRIPT g_entry;
extern int g_unattended;
extern char g_termName[32];
extern int g_screenCols, g_screenRows;

class DEVHOST {
public:
  explicit DEVHOST(const char* module, int wantId);
  ~DEVHOST();
  SUBSYS_DEV* dev = nullptr;
  SSHOST* host = nullptr;
  OPTS* opts = nullptr;
  std::string name;
  int id = -1;
  // Opens the device and starts the reader.
  int Open(const char* options);
  void Close(); // the close order of device I/O: close, then the reader ends
  // Waits until the collected text contains what; true when seen.
  bool WaitFor(const std::string& what, int ms = 10000);
  std::string Text();
  void Clear();
  void Send(const std::string& s) { dev->dev_Write((const unsigned char*)s.data(), (int)s.size()); }
  std::string Control(const std::string& cmd) {
    char r[256] = {0};
    dev->dev_Control(cmd.c_str(), r, sizeof r);
    return r;
  }
  bool readerEnded = false;

private:
  void Reader();
  void* module_ = nullptr;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string text_;
  std::atomic<bool> kill_{false};
};

// Reads a one-line file that a peer script wrote under /tmp/tev-peers; fails the test when absent.
std::string PeerValue(const char* file);
