// devdisk.so: device 5 "File". Received data comes from a file (a recorded session is played
// back), sent data goes to another file.
// Options after "[5]": <input file>|<output file>|<bytes per second>
//   input  : file whose bytes arrive as received data; empty: nothing arrives
//   output : file the sent bytes are appended to; empty: sent bytes are dropped
//   rate   : playback speed in bytes per second, 0 as fast as the program takes them
// Carrier is on while the input still has bytes to play.
#include <ctime>
#include <sys/stat.h>

#include "devio/devio.h"

namespace {

struct DiskOpts {
  std::string in, out;
  long rate = 0;
};

DiskOpts ParseOpts(const std::string& body) {
  DiskOpts o;
  size_t a = body.find('|');
  o.in = body.substr(0, a);
  if (a != std::string::npos) {
    size_t b = body.find('|', a + 1);
    o.out = body.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) o.rate = strtol(body.c_str() + b + 1, nullptr, 10);
  }
  if (o.rate < 0) o.rate = 0;
  return o;
}

class DevDisk : public DEVIO {
public:
  using DEVIO::DEVIO;
  ~DevDisk() override { dev_Close(); }

  void dev_SetOpts(const char* options) override {
    // Only the rate can change while open; new file names take effect at the next open.
    DiskOpts o = ParseOpts(Body(options));
    rate_ = o.rate;
    opts_ = std::string("[5]") + Body(options);
  }
  void dev_QueryInfo(char* buffer) override {
    std::string s = "File " + (o_.in.empty() ? std::string("-") : o_.in);
    Copy(buffer, s, 128);
  }
  int dev_Open(const char* options) override {
    dev_Close();
    o_ = ParseOpts(Body(options));
    opts_ = std::string("[5]") + Body(options);
    rate_ = o_.rate;
    if (!OpenWake()) return errno ? errno : -1;
    if (!o_.in.empty()) {
      in_ = open(o_.in.c_str(), O_RDONLY | O_CLOEXEC);
      if (in_ < 0) {
        int e = errno;
        fprintf(stderr, "devdisk: cannot open %s: %s\n", o_.in.c_str(), strerror(e));
        return e;
      }
    }
    if (!o_.out.empty()) {
      out_ = open(o_.out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (out_ < 0) {
        int e = errno;
        fprintf(stderr, "devdisk: cannot open %s: %s\n", o_.out.c_str(), strerror(e));
        if (in_ >= 0) close(in_);
        in_ = -1;
        return e;
      }
    }
    played_ = 0;
    played_base_ = 0;
    written_ = 0;
    atEnd_ = in_ < 0;
    start_ = Now();
    open_ = true;
    return 0;
  }
  void dev_Close() override {
    if (!open_) return;
    StopReaders();
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    open_ = false;
  }
  int dev_NumAvail() override {
    ReaderGuard guard(this); // the reader asks while a close may be under way
    if (closing_ || in_ < 0 || atEnd_) return 0;
    struct stat st;
    if (fstat(in_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    long long left = (long long)st.st_size - played_.load();
    if (rate_ > 0) left = left < Allowed() ? left : Allowed();
    return left > 0 ? (int)(left > 2048 ? 2048 : left) : 0;
  }
  int dev_QueryCarrier() override { return open_ && !atEnd_ ? 1 : 0; }
  long dev_QueryBaud() override { return rate_ * 10; }
  void dev_StatusText(char* buffer) override {
    if (!buffer) return;
    char line[1024];
    snprintf(line, sizeof(line), "FILE: INPUT=\"%s\" PLAYED=%lld%s\r\nFILE: OUTPUT=\"%s\" WRITTEN=%lld\r\nFILE: RATE=%ld\r\n",
             o_.in.c_str(), (long long)played_, atEnd_.load() ? " (END)" : "", o_.out.c_str(), written_, rate_);
    strncat(buffer, line, 4095 - strlen(buffer));
  }
  void dev_Write(const unsigned char* bytes, int count) override {
    if (out_ < 0 || !bytes || count <= 0) return;
    if (WriteAll(out_, bytes, count)) written_ += count;
  }
  int dev_Read(unsigned char* buffer, int* count) override {
    ReaderGuard inRead(this); // the descriptors stay until this read has returned
    if (!open_ || closing_) { *count = 0; return -1; }
    if (atEnd_) {
      *count = 0;
      return WaitClosed();
    }
    int want = *count;
    if (rate_ > 0) {
      // Pace the playback: wait (interruptibly) until the next byte is due.
      while (Allowed() <= 0) {
        struct pollfd p = {wake_[0], POLLIN, 0};
        poll(&p, 1, 10);
        if (closing_ || p.revents) { *count = 0; return -1; }
      }
      if (want > Allowed()) want = (int)Allowed();
    }
    *count = want;
    int rc = ReadFd(in_, buffer, count);
    if (rc == 1) { // end of the recording: carrier drops, the reader waits for close
      atEnd_ = true;
      *count = 0;
      return 0;
    }
    if (rc == 0) played_ += *count;
    return rc;
  }
  void dev_Control(const char* command, char* result, int size) override {
    std::string c = command ? command : "";
    std::string reply = "OK";
    if (c == "REWIND") {
      if (in_ >= 0 && lseek(in_, 0, SEEK_SET) == 0) {
        played_ = 0;
        played_base_ = 0;
        atEnd_ = false;
        start_ = Now();
        Nudge(); // a reader waiting at the end looks again
      } else reply = "ERROR no input";
    } else if (c == "POSITION") {
      reply = std::to_string(played_.load());
    } else if (c.rfind("RATE ", 0) == 0) {
      rate_ = strtol(c.c_str() + 5, nullptr, 10);
      if (rate_ < 0) rate_ = 0;
      start_ = Now();
      played_base_ = played_.load();
    } else {
      reply = "ERROR unknown command";
    }
    Copy(result, reply, size > 0 ? size : 0);
  }

private:
  std::string StdOpts() override { return "[5]||0"; }
  static double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  }
  long long Allowed() { // bytes the rate allows now
    long long due = played_base_ + (long long)((Now() - start_) * rate_) + 1;
    return due - played_;
  }

  DiskOpts o_;
  int in_ = -1, out_ = -1;
  std::atomic<bool> open_{false};
  std::atomic<bool> atEnd_{false};
  long rate_ = 0;
  std::atomic<long long> played_{0}, played_base_{0};
  long long written_ = 0;
  double start_ = 0;
};

} // namespace

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "File");
  ids[0] = 5;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0) return nullptr;
  return new DevDisk(host, 5);
}
