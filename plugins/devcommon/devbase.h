// Pieces shared by the device plug-ins (compiled into each module, no CMake target of its
// own): the log, the received-data queue that dev_Read blocks on, the "key=value" option
// fields, modem-string expansion and NETDEV, the base of the TCP devices.
//
// Threads: device I/O calls open, close and write on the main thread and read on its reader
// thread. A TCP device runs one worker thread that owns the socket and the protocol state;
// the main thread only queues bytes and requests for it and wakes it through an eventfd.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct addrinfo;

#include "devpage.h"
#include "tev/sshost.h"
#include "tev/subsys_dev.h"

// Writes one line to the program log (the platform's, when the plug-in runs inside TEV).
void dv_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An error for the user: logged, and shown in a message box when the host is not unattended
// and the call runs on the thread that owns the windows.
void dv_ShowError(SSHOST* host, const char* text);
bool dv_Unattended(SSHOST* host);
// A notice for the user (information box), logged too.
void dv_ShowInfo(SSHOST* host, const char* text);
// Asks a line of text through the host's entry dialog; false on cancel or when there is none.
bool dv_Ask(SSHOST* host, const char* prompt, std::string& answer, bool hidden);
// Inserts a device's menu items (ids 8500 + i) after position pos of the device submenu.
void dv_FillMenu(void* submenu, int pos, const std::vector<std::string>& items);
// Overwrites a secret before its memory is given back.
void dv_Wipe(std::string& s);

// Received bytes waiting for dev_Read. Read blocks until bytes arrive or the queue is closed.
// The queue holds about kLimit bytes: a producer that finds it Full stops reading its source
// (so the kernel's flow control slows the peer) until Read has taken it below half, when the
// wake descriptor is written.
class RXQUEUE {
public:
  static constexpr size_t kLimit = 256 * 1024;
  void Push(const void* bytes, size_t n);
  void PushText(const char* text) { Push(text, strlen_(text)); }
  // 0 with *count set (at least 1), or -1 once closed.
  int Read(unsigned char* buffer, int* count);
  int Avail();
  // True when the producer should stop reading; Read then writes the wake fd once below half.
  bool Full();
  void SetWake(int fd) { wake_ = fd; }
  void Open();
  void Close();
  std::atomic<size_t> total{0}; // bytes pushed since open
private:
  static size_t strlen_(const char* s) { size_t n = 0; while (s[n]) n++; return n; }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<unsigned char> q_;
  bool closed_ = true;
  bool stalled_ = false; // the producer saw the queue full and waits for the wake
  int wake_ = -1;
};

// Option fields after the bracketed id: "head|key=value|key=value". Only values that differ
// from the defaults are written back, so the standard string is short and round-trips.
struct OPTFIELDS {
  std::string head;
  std::vector<std::pair<std::string, std::string>> kv;
  // Parses text after the "[id]"; false when the id in front is not ours.
  bool Parse(const char* options, int id);
  std::string Get(const char* key, const char* def = "") const;
  long GetInt(const char* key, long def) const;
};
// The text after "[id]" of an options string, or nullptr when it does not start with it.
const char* dv_AfterId(const char* options, int id);
// Formats "[id]head|k=v..." into buffer (SS_DEVOPTS_MAX), cutting at the buffer size.
void dv_FormatOpts(char* buffer, int id, const std::string& head,
                   const std::vector<std::pair<std::string, std::string>>& kv);

// Modem strings: "^X" is X AND 0x1F, "^^" a caret, "~" a 370 ms pause (kept as byte 0xFF
// in the expanded form so the sender can pause), "^#" the number when one is given.
std::string dv_ExpandModemString(const char* text, const char* number = nullptr);

// The label of a "key=value" option on the settings pages.
std::string dv_OptionLabel(const std::string& key);

// Target of a network dial: "[user@]host[:port]", "[v6]:port", "telnet://host:port/",
// "ssh://user@host:port", "^CONNECT=TELNET:host"; a tab and what follows are ignored.
struct NETTARGET {
  std::string user, host;
  int port = 0;
};
bool dv_ParseTarget(const char* text, int defport, NETTARGET* target, std::string* error);

// A TCP device. Subclasses supply the protocol in the proto_ hooks, all run on the worker.
class NETDEV : public SUBSYS_DEV, public DVPAGEOWNER {
public:
  NETDEV(SSHOST** host, int id, const char* kind, int defport);
  ~NETDEV() override;

  void dev_SetOpts(const char* options) override;
  void dev_QueryOpts(char* buffer) override;
  void dev_QueryStdOpts(char* buffer) override;
  void dev_QueryInfo(char* buffer) override;
  SS_DLGPROC dev_SettingsDlg(char* options) override;
  int dev_Open(const char* options) override;
  void dev_Close() override;
  int dev_NumAvail() override;
  int dev_QueryCarrier() override;
  long dev_QueryBaud() override;
  void dev_StatusText(char* buffer) override;
  void dev_SendBreak() override;
  void dev_Write(const unsigned char* bytes, int count) override;
  int dev_Read(unsigned char* buffer, int* count) override;
  int dev_Dial(const char* number) override;
  int dev_InitDevice(int userAsked) override;
  void dev_Hangup() override;
  int dev_AcceptCalls(int on) override;
  void dev_BeginTransfer(int mode) override;
  void dev_EndTransfer() override;
  void dev_FillMenu(void* submenu, int pos) override;
  void dev_MenuCommand(int id) override;
  int dev_ProcessKey(const KEYEVENT* key) override;
  void dev_Control(const char* command, char* result, int size) override;
  int dev_CancelConnect() override;

  std::vector<DVFIELD> page_Fields() override;
  std::vector<std::string> page_Values(const char* options) override;
  bool page_Compose(const std::vector<std::string>& values, std::string& options, std::string& error) override;

protected:
  enum STATE { IDLE, CONNECTING, CONNECTED, LISTENING };
  // Defaults of the "key=value" fields, in the order they are written; the head is the
  // default target ("host:port", host may be empty).
  virtual std::vector<std::pair<std::string, std::string>> proto_Defaults() const = 0;
  // After the TCP connection stands (server: accepted in host mode). Blocking is allowed;
  // false with error text ends the call ("FAIL: ..." is shown).
  virtual bool proto_Start(bool server, std::string& error) = 0;
  // The socket is readable (or urgent data waits): read and deliver. false when the line ended.
  virtual bool proto_Input(std::string& why) = 0;
  // True when the protocol keeps received data buffered outside the socket.
  virtual bool proto_Pending() { return false; }
  virtual bool proto_Send(const unsigned char* bytes, size_t n) = 0;
  virtual void proto_Break() {}
  virtual void proto_Resize() {}
  virtual void proto_End() {}
  virtual void proto_Status(std::string& out) { (void)out; }
  // Extra dev_Control commands; true when handled.
  virtual bool proto_Control(const std::string& verb, const std::string& args, std::string& reply) {
    (void)verb; (void)args; (void)reply; return false;
  }
  virtual bool proto_HasBreak() const { return true; }
  virtual bool proto_CanAnswer() const { return false; } // host mode (dev_AcceptCalls)
  // Items of the device submenu (commands 8500 + index) and what they do; proto_Special runs
  // on the worker for requests queued with Special(code).
  virtual std::vector<std::string> proto_MenuItems() { return {}; }
  virtual void proto_MenuCommand(int index) { (void)index; }
  virtual void proto_Special(int code) { (void)code; }
  void Special(int code);
  // Before connect: a protocol may bind the local end (a reserved port); false fails the try.
  virtual bool proto_BindLocal(int fd, int family) { (void)fd; (void)family; return true; }

  // For the hooks.
  void Deliver(const void* bytes, size_t n) { rx_.Push(bytes, n); }
  // The received-data queue is full: proto_Input should stop taking data from its source.
  bool RxFull() { return rx_.Full(); }
  bool SendRaw(const void* bytes, size_t n); // whole buffer to the socket; false on failure
  std::string Opt(const char* key) const;
  long OptInt(const char* key, long def) const;
  std::string TermType(); // option "term", else the emulation's name, else "dumb"
  void QuerySize(int* cols, int* rows) { *cols = cols_; *rows = rows_; }
  void SetError(const std::string& e) { std::lock_guard<std::mutex> g(infoM_); lastError_ = e; }
  std::string LastError() { std::lock_guard<std::mutex> g(infoM_); return lastError_; }
  bool Cancelled() const { return stopReq_; }

  // What the host directory entry of the call gave (CALLINFO|user|password|[*]keyfile, "|"
  // and "\\" inside a field escaped with "\\"): used where the dial text and the options say
  // nothing. Guarded by callM_; the password is wiped once the connection ends.
  struct CALLINFO {
    std::string user, password, keyfile;
    bool globalKeys = false;
  };
  CALLINFO CallInfo() { std::lock_guard<std::mutex> g(callM_); return call_; }
  void ForgetCallPassword();

  SSHOST* host_ = nullptr;
  int id_;
  const char* kind_;
  int defport_;
  int sock_ = -1;
  NETTARGET target_;
  std::atomic<int> state_{IDLE};
  bool open_ = false;

private:
  static int bind_(int fd, const addrinfo* ai);
  std::mutex callM_;
  CALLINFO call_;
  void Worker(bool server);
  void StopWorker();
  bool ConnectTcp(std::string& error);
  void EndCall(const std::string& why);
  void UpdateSizeFromScreen();
  bool SizeCommand(const std::string& args);
  std::string PeerText() const;

  OPTFIELDS opts_;
  RXQUEUE rx_;
  std::thread worker_;
  std::atomic<bool> stopReq_{false};
  std::atomic<bool> workerDone_{true};
  int wake_ = -1;        // eventfd that wakes the worker
  int listen_ = -1;      // listening socket in host mode
  std::mutex outM_;
  std::condition_variable outCv_;
  std::string out_;      // bytes queued for the worker
  std::atomic<bool> breakReq_{false}, sizeReq_{false};
  std::atomic<int> specialReq_{0};
  std::atomic<int> cols_{80}, rows_{24};
  int scrW_ = 0, scrH_ = 0; // screen size last seen through the host record
  std::atomic<long> txTotal_{0};
  std::string lastError_;
  std::mutex infoM_;
  std::mutex sockM_;  // sock_ closed by the worker, shut down by the main thread
};
