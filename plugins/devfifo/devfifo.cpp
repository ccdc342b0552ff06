// devfifo.so: device 4 "Named Pipe". Talks to another local program through a pair of FIFOs
// or a Unix-domain stream socket.
// Options after "[4]":
//   <read fifo>|<write fifo>   received data is read from the first FIFO, sent data written
//                              to the second (both must exist: mkfifo)
//   unix:<socket path>         connects to a listening Unix-domain socket
// Carrier: for a socket, on while connected; for FIFOs the device cannot tell (-1).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "devio/devio.h"

namespace {

class DevFifo : public DEVIO {
public:
  using DEVIO::DEVIO;
  ~DevFifo() override { dev_Close(); }

  void dev_SetOpts(const char* options) override { opts_ = std::string("[4]") + Body(options); }
  void dev_QueryInfo(char* buffer) override {
    Copy(buffer, socket_ ? "Socket " + path_ : "FIFO " + path_, 128);
  }
  int dev_Open(const char* options) override {
    dev_Close();
    std::string body = Body(options);
    opts_ = "[4]" + body;
    error_.clear();
    if (!OpenWake()) return errno ? errno : -1;
    connected_ = false;
    if (body.rfind("unix:", 0) == 0) {
      socket_ = true;
      path_ = body.substr(5);
      struct sockaddr_un a;
      memset(&a, 0, sizeof(a));
      a.sun_family = AF_UNIX;
      if (path_.empty() || path_.size() >= sizeof(a.sun_path)) return Fail(ENAMETOOLONG, path_);
      memcpy(a.sun_path, path_.c_str(), path_.size());
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return Fail(errno, path_);
      if (connect(fd, (struct sockaddr*)&a, sizeof(a)) != 0) {
        int e = errno;
        close(fd);
        return Fail(e, path_);
      }
      rd_ = wr_ = fd;
      connected_ = true;
    } else {
      socket_ = false;
      size_t bar = body.find('|');
      path_ = body.substr(0, bar);
      std::string out = bar == std::string::npos ? std::string() : body.substr(bar + 1);
      if (path_.empty() || out.empty()) return Fail(EINVAL, "two FIFO names are needed");
      struct stat st;
      if (stat(path_.c_str(), &st) != 0) return Fail(errno, path_);
      if (!S_ISFIFO(st.st_mode)) return Fail(EINVAL, path_ + " is not a FIFO");
      if (stat(out.c_str(), &st) != 0) return Fail(errno, out);
      if (!S_ISFIFO(st.st_mode)) return Fail(EINVAL, out + " is not a FIFO");
      // Read and write ends are both held open here, so opening never waits for the peer and
      // a peer that goes away and comes back is simply picked up again.
      rd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (rd_ < 0) return Fail(errno, path_);
      wr_ = open(out.c_str(), O_RDWR | O_CLOEXEC);
      if (wr_ < 0) {
        int e = errno;
        close(rd_);
        rd_ = -1;
        return Fail(e, out);
      }
      out_ = out;
    }
    rx_ = tx_ = 0;
    open_ = true;
    return 0;
  }
  void dev_Close() override {
    if (!open_) return;
    StopReaders();
    if (rd_ >= 0) close(rd_);
    if (wr_ >= 0 && wr_ != rd_) close(wr_);
    rd_ = wr_ = -1;
    open_ = false;
    connected_ = false;
  }
  int dev_QueryCarrier() override {
    if (!open_) return 0;
    return socket_ ? (connected_ ? 1 : 0) : -1;
  }
  void dev_StatusText(char* buffer) override {
    if (!buffer) return;
    char line[1024];
    if (socket_)
      snprintf(line, sizeof(line), "NAMED PIPE: SOCKET=\"%s\" %s\r\nNAMED PIPE: RECEIVED=%lld SENT=%lld\r\n",
               path_.c_str(), connected_ ? "CONNECTED" : "DISCONNECTED", (long long)rx_, (long long)tx_);
    else
      snprintf(line, sizeof(line), "NAMED PIPE: READ=\"%s\" WRITE=\"%s\"\r\nNAMED PIPE: RECEIVED=%lld SENT=%lld\r\n",
               path_.c_str(), out_.c_str(), (long long)rx_, (long long)tx_);
    strncat(buffer, line, 4095 - strlen(buffer));
    if (!error_.empty()) {
      strncat(buffer, ("NAMED PIPE: ERROR=" + error_ + "\r\n").c_str(), 4095 - strlen(buffer));
    }
  }
  void dev_Write(const unsigned char* bytes, int count) override {
    if (!open_ || wr_ < 0 || !bytes || count <= 0) return;
    if (socket_ && !connected_) return;
    if (WriteAll(wr_, bytes, count)) tx_ += count;
    else error_ = strerror(errno);
  }
  int dev_NumAvail() override {
    ReaderGuard guard(this); // asked by the reader while a close may be under way
    if (closing_ || !open_ || (socket_ && !connected_)) return 0;
    return FdAvail(rd_);
  }
  int dev_Read(unsigned char* buffer, int* count) override {
    ReaderGuard inRead(this); // the descriptors stay until this read has returned
    if (closing_) { *count = 0; return -1; }
    if (!open_ || (socket_ && !connected_)) { *count = 0; return WaitClosed(); }
    int rc = ReadFd(rd_, buffer, count);
    if (rc == 1) { // the peer closed the socket: carrier off, wait for our own close
      connected_ = false;
      *count = 0;
      return 0;
    }
    if (rc == 0) rx_ += *count;
    return rc;
  }
  void dev_Control(const char* command, char* result, int size) override {
    std::string c = command ? command : "";
    std::string reply;
    if (c == "STATE") reply = !open_ ? "CLOSED" : socket_ ? (connected_ ? "CONNECTED" : "DISCONNECTED") : "OPEN";
    else if (c == "PATH") reply = path_;
    else reply = "ERROR unknown command";
    Copy(result, reply, size > 0 ? size : 0);
  }

private:
  std::string StdOpts() override { return "[4]unix:/tmp/tev.sock"; }
  int Fail(int e, const std::string& what) {
    error_ = what + ": " + strerror(e);
    fprintf(stderr, "devfifo: %s\n", error_.c_str());
    if (rd_ >= 0) close(rd_);
    if (wr_ >= 0 && wr_ != rd_) close(wr_);
    rd_ = wr_ = -1;
    return e ? e : -1;
  }

  std::string path_, out_, error_;
  int rd_ = -1, wr_ = -1;
  bool socket_ = false;
  std::atomic<bool> open_{false};
  std::atomic<bool> connected_{false};
  std::atomic<long long> rx_{0}, tx_{0};
};

} // namespace

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Named Pipe");
  ids[0] = 4;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0) return nullptr;
  return new DevFifo(host, 4);
}
