// devrsh.so: the Rlogin device, id 8 "Rlogin".
//
// Options after "[8]": "host:port" (":513" by default), then "|key=value" fields written
// only when they differ from the default:
//   user=NAME    remote user name when the dial text has no "user@" (default: the local user)
//   luser=NAME   local user name sent to the server (default: the local user)
//   term=NAME    terminal type (default: the emulation's name); sent as "NAME/SPEED"
//   speed=BPS    terminal speed sent with the type (38400)
//   timeout=SEC  connect time-out (30)
// The connection starts with the four zero-terminated fields of the protocol; the server's
// first byte (zero) confirms it. When the server asks (urgent byte 0x80) the window size goes
// out at once and again after each resize. A client that may bind a reserved port (as root)
// uses one, which servers need before they trust .rhosts; otherwise the server asks for a
// password in the terminal. Rlogin has no break.
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devbase.h"

class RLOGINDEV : public NETDEV {
public:
  explicit RLOGINDEV(SSHOST** host) : NETDEV(host, 8, "Rlogin", 513) {}

protected:
  std::vector<std::pair<std::string, std::string>> proto_Defaults() const override {
    return {{"user", ""}, {"luser", ""}, {"term", ""}, {"speed", "38400"}, {"timeout", "30"}};
  }

  bool proto_BindLocal(int fd, int family) override {
    if (geteuid() != 0)
      return true;
    for (int port = 1023; port >= 512; port--) {
      int rc;
      if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = bind(fd, (sockaddr*)&a, sizeof a);
      } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = bind(fd, (sockaddr*)&a, sizeof a);
      }
      if (rc == 0)
        return true;
      if (errno != EADDRINUSE)
        break;
    }
    return true; // no reserved port: the server will ask for a password
  }

  bool proto_Start(bool server, std::string& error) override {
    if (server) {
      error = "FAIL: Rlogin cannot answer calls";
      return false;
    }
    passwd* pw = getpwuid(getuid());
    std::string local = Opt("luser");
    if (local.empty())
      local = pw ? pw->pw_name : "user";
    std::string ruser = target_.user.empty() ? CallInfo().user : target_.user;
    if (ruser.empty())
      ruser = Opt("user");
    if (ruser.empty())
      ruser = local;
    {
      std::lock_guard<std::mutex> g(userM_);
      remoteUser_ = ruser;
    }
    std::string term = TermType() + "/" + std::to_string(OptInt("speed", 38400));
    std::string hello;
    hello += '\0';
    hello += local + '\0';
    hello += ruser + '\0';
    hello += term + '\0';
    if (!SendRaw(hello.data(), hello.size())) {
      error = "NO CARRIER (the host closed the line)";
      return false;
    }
    winReq_ = false;
    confirmed_ = false;
    sentCols_ = sentRows_ = -1;
    return true;
  }

  bool proto_Input(std::string& why) override {
    // Urgent data carries the server's control byte; it is read apart from the stream.
    unsigned char c;
    ssize_t u = recv(sock_, &c, 1, MSG_OOB | MSG_DONTWAIT);
    if (u == 1)
      Control(c);
    unsigned char buf[4096];
    ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EINVAL))
      return true;
    if (n <= 0) {
      why = n == 0 ? "closed by peer" : strerror(errno);
      return false;
    }
    const unsigned char* p = buf;
    if (!confirmed_) {
      confirmed_ = true;
      if (p[0] == 0) { // the server's "go ahead"
        p++;
        n--;
      }
    }
    if (n > 0)
      Deliver(p, n);
    return true;
  }

  void Control(unsigned char c) {
    if (c & 0x80) {
      winReq_ = true;
      proto_Resize();
    }
    if (c & 0x02)
      dv_Log("Rlogin: the host flushed its output");
    if (c & 0x10)
      raw_ = true;
    if (c & 0x20)
      raw_ = false;
  }

  bool proto_Send(const unsigned char* p, size_t n) override { return SendRaw(p, n); }
  bool proto_HasBreak() const override { return false; }
  void proto_Resize() override {
    if (!winReq_)
      return;
    int c, r;
    QuerySize(&c, &r);
    if (c == sentCols_ && r == sentRows_)
      return;
    sentCols_ = c;
    sentRows_ = r;
    unsigned char m[12] = {0xFF, 0xFF, 's', 's', (unsigned char)(r >> 8), (unsigned char)r,
                           (unsigned char)(c >> 8), (unsigned char)c, 0, 0, 0, 0};
    SendRaw(m, sizeof m);
  }
  void proto_Status(std::string& out) override {
    std::lock_guard<std::mutex> g(userM_);
    out += "  remote user " + remoteUser_ + ", window size " + (winReq_ ? "sent on request" : "not asked for") +
           (raw_ ? ", raw flow" : "") + "\r\n";
  }

private:
  std::string remoteUser_;
  std::mutex userM_;
  std::atomic<bool> winReq_{false}, raw_{false};
  bool confirmed_ = false;
  int sentCols_ = -1, sentRows_ = -1;
};

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Rlogin");
  ids[0] = 8;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0)
    return nullptr;
  return new RLOGINDEV(host);
}

// The settings page's template (the module's dialog 2000 + index).
SS_EXPORT const char* dev_DialogTemplate(int index) {
  static std::string text;
  if (index != 0)
    return nullptr;
  if (text.empty()) {
    RLOGINDEV probe(nullptr);
    text = dv_PageTemplate(2000 + index, "Rlogin", probe.page_Fields());
  }
  return text.c_str();
}
