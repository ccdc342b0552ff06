// devnvt.so: the Telnet device, id 3 "Telnet".
//
// Options after "[3]": "host:port" (the target used when a dial gives none; ":23" by default),
// then "|key=value" fields, written only when they differ from the default:
//   term=NAME     terminal type sent for TTYPE (default: the emulation's own name)
//   crlf=1        a CR typed alone goes out as CR LF instead of CR NUL
//   binary=0      do not offer BINARY
//   listen=PORT   port for answering calls (host mode, dev_AcceptCalls)
//   bind=ADDR     address to listen on (default: every address)
//   timeout=SEC   connect time-out (30)
// Dial texts: "host", "host:port", "[v6addr]:port", "telnet://host:port/", "^CONNECT=TELNET:host".
// Carrier is on while the connection stands. dev_Control: SIZE cols rows, BREAK, HANGUP,
// STATE, DIAL text, CANCEL, OPTIONS (agreed options), IP, AYT. Device menu: Interrupt
// Process, Are You There.
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "devbase.h"
#include "telnet_session.h"

#include <libtelnet.h>

class TELNETDEV : public NETDEV {
public:
  explicit TELNETDEV(SSHOST** host) : NETDEV(host, 3, "Telnet", 23) {}

protected:
  std::vector<std::pair<std::string, std::string>> proto_Defaults() const override {
    return {{"term", ""}, {"crlf", "0"}, {"binary", "1"}, {"listen", "0"}, {"bind", ""}, {"timeout", "30"}};
  }

  bool proto_Start(bool server, std::string&) override {
    auto toUser = [this](const unsigned char* p, size_t n) { Deliver(p, n); };
    auto toPeer = [this](const unsigned char* p, size_t n) {
      if (!SendRaw(p, n))
        sendFailed_ = true;
    };
    s_ = std::make_unique<TELNETSESSION>(server, toUser, toPeer);
    s_->SetTermType(TermType());
    s_->SetCrLf(OptInt("crlf", 0) != 0);
    int c, r;
    QuerySize(&c, &r);
    s_->SetSize(c, r);
    sendFailed_ = false;
    s_->Start();
    Summarize();
    return true;
  }

  // The main thread reads only this copy; the session itself belongs to the worker.
  void Summarize() {
    std::lock_guard<std::mutex> g(sumM_);
    summary_ = s_ ? s_->Summary() : summary_;
  }

  bool proto_Input(std::string& why) override {
    unsigned char buf[4096];
    ssize_t n = recv(sock_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      return true;
    if (n <= 0) {
      why = n == 0 ? "closed by peer" : strerror(errno);
      return false;
    }
    s_->Input(buf, n);
    Summarize();
    if (s_->Flooded()) {
      why = "the peer never stops negotiating options";
      Deliver("\r\nFAIL: the host never stops negotiating Telnet options\r\n", 57);
      return false;
    }
    return !sendFailed_;
  }

  bool proto_Send(const unsigned char* p, size_t n) override {
    s_->Send(p, n);
    return !sendFailed_;
  }
  void proto_Break() override { s_->Break(); }
  bool proto_CanAnswer() const override { return true; }
  std::vector<std::string> proto_MenuItems() override {
    return {"Send &Interrupt Process", "Send &Are You There"};
  }
  void proto_MenuCommand(int index) override { Special(index == 0 ? TELNET_IP : TELNET_AYT); }
  void proto_Special(int code) override { s_->Command((unsigned char)code); }
  void proto_Resize() override {
    int c, r;
    QuerySize(&c, &r);
    s_->SetSize(c, r);
  }
  void proto_End() override {
    Summarize();
    s_.reset();
  }
  void proto_Status(std::string& out) override {
    std::lock_guard<std::mutex> g(sumM_);
    out += "  options: " + (summary_.empty() ? std::string("none yet") : summary_) + "\r\n";
  }
  bool proto_Control(const std::string& verb, const std::string&, std::string& reply) override {
    if (verb == "IP" || verb == "AYT") {
      if (state_ != CONNECTED)
        reply = "ERROR: not connected";
      else
        Special(verb == "IP" ? TELNET_IP : TELNET_AYT);
      return true;
    }
    if (verb == "OPTIONS") {
      std::lock_guard<std::mutex> g(sumM_);
      reply = state_ == CONNECTED ? summary_ : "not connected";
      return true;
    }
    return false;
  }

private:
  std::unique_ptr<TELNETSESSION> s_;
  bool sendFailed_ = false;
  std::string summary_;
  std::mutex sumM_;
};

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Telnet");
  ids[0] = 3;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0)
    return nullptr;
  return new TELNETDEV(host);
}

// The settings page's template (the module's dialog 2000 + index).
SS_EXPORT const char* dev_DialogTemplate(int index) {
  static std::string text;
  if (index != 0)
    return nullptr;
  if (text.empty()) {
    TELNETDEV probe(nullptr);
    text = dv_PageTemplate(2000 + index, "Telnet", probe.page_Fields());
  }
  return text.c_str();
}
