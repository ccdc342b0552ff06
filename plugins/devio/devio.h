// Common ground of the local device plug-ins (File, Named Pipe, Local Shell): a base object
// with the do-nothing answers of the operations a local device has no use for, and a reader
// that blocks in poll() on the device and a wake-up pipe, so that dev_Close ends a blocked
// dev_Read at once and never closes a descriptor another thread is still reading.
// Header only; each plug-in includes it.
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "tev/sshost.h"
#include "tev/subsys_dev.h"

class DEVIO : public SUBSYS_DEV {
public:
  explicit DEVIO(SSHOST** host, int id) : host_(host), id_(id) {}
  ~DEVIO() override { CloseWake(); }

  // Common slots.
  void dev_QueryOpts(char* buffer) override { Copy(buffer, opts_.empty() ? StdOpts() : opts_, SS_DEVOPTS_MAX); }
  void dev_QueryStdOpts(char* buffer) override { Copy(buffer, StdOpts(), SS_DEVOPTS_MAX); }
  SS_DLGPROC dev_SettingsDlg(char*) override { return nullptr; }

  // Operations a local device answers plainly.
  long dev_QueryBaud() override { return 0; }
  void dev_SendBreak() override {}
  int dev_Dial(const char*) override { return 0; }
  int dev_InitDevice(int) override { return 1; }
  void dev_Hangup() override { dev_Close(); }
  int dev_AcceptCalls(int on) override { return on ? 0 : 1; }
  void dev_BeginTransfer(int) override {}
  void dev_EndTransfer() override {}
  void dev_FillMenu(void*, int) override {}
  void dev_MenuCommand(int) override {}
  int dev_ProcessKey(const KEYEVENT*) override { return 0; }
  int dev_CancelConnect() override { return 0; }

  // A device that cannot tell what is waiting: the reader asks for one byte and blocks.
  int dev_NumAvail() override { return 0; }

protected:
  virtual std::string StdOpts() = 0;

  static void Copy(char* dst, const std::string& s, size_t n) {
    if (!dst || n == 0) return;
    size_t k = s.size() < n - 1 ? s.size() : n - 1;
    memcpy(dst, s.data(), k);
    dst[k] = 0;
  }
  // The text after "[id]" of an options string ("" when it has no such prefix).
  static std::string Body(const char* options) {
    if (!options || options[0] != '[') return options ? options : "";
    const char* e = strchr(options, ']');
    return e ? std::string(e + 1) : std::string();
  }
  SSHOST* Host() { return host_ ? *host_ : nullptr; }

  // ---- the blocking read with wake-up ----------------------------------------------------
  struct ReaderGuard { // counts a thread inside a blocking read
    DEVIO* d;
    explicit ReaderGuard(DEVIO* x) : d(x) { std::lock_guard<std::mutex> l(d->readMx_); d->readers_++; }
    ~ReaderGuard() {
      { std::lock_guard<std::mutex> l(d->readMx_); d->readers_--; }
      d->readCv_.notify_all();
    }
  };
  bool OpenWake() {
    CloseWake();
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wake_[0] = p[0];
    wake_[1] = p[1];
    closing_ = false;
    return true;
  }
  void CloseWake() {
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
    wake_[0] = wake_[1] = -1;
  }
  // Wakes a reader and waits until none is inside ReadFd; afterwards the descriptors may go.
  void StopReaders() {
    closing_ = true;
    if (wake_[1] >= 0) {
      char b = 1;
      ssize_t r = write(wake_[1], &b, 1);
      (void)r;
    }
    std::unique_lock<std::mutex> lk(readMx_);
    readCv_.wait(lk, [&] { return readers_ == 0; });
  }
  // Wakes a blocked reader without closing: its read returns with nothing, and the next one
  // looks at the device again (after a rewind, say).
  void Nudge() {
    if (wake_[1] >= 0) {
      char b = 2;
      ssize_t r = write(wake_[1], &b, 1);
      (void)r;
    }
  }
  void DrainWake() {
    char b[16];
    while (wake_[0] >= 0 && read(wake_[0], b, sizeof(b)) > 0) {
    }
  }
  // Bytes that a read of fd takes now without blocking (pty, pipe, socket); 0 when it cannot
  // tell. The caller holds a ReaderGuard, so fd stays open while it asks.
  static int FdAvail(int fd) {
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return n;
  }
  // Reads up to *count bytes from fd, blocking until data, end of input or close.
  // Returns 0 with *count bytes (0 at a time-out), 1 at end of input, -1 when closed or failed.
  // timeoutMs -1 waits without limit.
  int ReadFd(int fd, unsigned char* buffer, int* count, int timeoutMs = -1) {
    ReaderGuard guard(this);
    int want = *count;
    *count = 0;
    if (closing_ || fd < 0 || want <= 0) return -1;
    for (;;) {
      struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int n = poll(p, 2, timeoutMs);
      if (closing_) return -1;
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) return 0;
      if (p[1].revents) {
        if (closing_) return -1;
        DrainWake(); // nudged
        return 0;
      }
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = read(fd, buffer, want);
        if (r > 0) {
          *count = (int)r;
          return 0;
        }
        if (r == 0) return 1;
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno == EIO ? 1 : -1; // a pty master reads EIO once the child side is gone
      }
      if (p[0].revents & POLLNVAL) return -1;
    }
  }
  // Waits until close (for a device whose input has ended: no spinning reader): -1, or 0
  // when nudged.
  int WaitClosed() {
    ReaderGuard guard(this);
    while (!closing_) {
      struct pollfd p = {wake_[0], POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
      if (p.revents) {
        if (closing_) break;
        DrainWake();
        return 0;
      }
    }
    return -1;
  }
  static bool WriteAll(int fd, const unsigned char* bytes, int count) {
    while (count > 0) {
      ssize_t w = write(fd, bytes, count);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          struct pollfd p = {fd, POLLOUT, 0};
          poll(&p, 1, 1000);
          continue;
        }
        return false;
      }
      bytes += w;
      count -= (int)w;
    }
    return true;
  }

  SSHOST** host_;
  int id_;
  std::string opts_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> closing_{false};
  std::mutex readMx_;
  std::condition_variable readCv_;
  int readers_ = 0;
};
