// Small plug-ins for the subsystem host and device I/O tests, one source built into several
// modules (TD_VARIANT picks what the module offers). The loop device (variant 1, "Telnet", id
// 3) is a working device over an in-process pipe that tests steer through dev_Control.
#include <cstdlib>
#include <sys/ioctl.h>
#include <thread>

#include "devio/devio.h"
#include "tev/subsys_emu.h"

#ifndef TD_VARIANT
#error TD_VARIANT
#endif

namespace {

// Appends this module's name to $TEV_TEST_UNLOADLOG when the module is unloaded.
struct UnloadNote {
  // Runs as a static destructor. Append mode lets several modules write to one log, one line each,
  // in the order they go.
  ~UnloadNote() {
    const char* f = getenv("TEV_TEST_UNLOADLOG");
    if (!f) return;
    FILE* fp = fopen(f, "a");
    if (!fp) return;
    fprintf(fp, "%s\n", TD_NAME);
    fclose(fp);
  }
} unloadNote;

std::atomic<int> liveObjects{0};

// Bytes to read come from the pipe that FEED fills or, as long as generate_ is above zero, from a
// counter that makes them up. THREADFEED goes past dev_Read and hands its data straight to the
// host. Written bytes are only collected, until WRITTEN asks for them.
class LoopDev : public DEVIO {
public:
  LoopDev(SSHOST** h, int id, const char* std) : DEVIO(h, id), std_(std) { liveObjects++; }
  ~LoopDev() override {
    // dev_Close does not wait for the feeder thread, so Join has to follow: destroying a
    // std::thread that is still joinable ends the process.
    dev_Close();
    Join();
    liveObjects--;
  }
  void dev_SetOpts(const char* options) override { opts_ = options ? options : ""; }
  void dev_QueryInfo(char* buffer) override { Copy(buffer, "loop", 128); }
  int dev_Open(const char* options) override {
    // A recognisable code, so a test can tell that the device's own error reached the caller.
    // Nothing has been opened yet at this point.
    if (Body(options) == "fail") return 42;
    opts_ = options ? options : "";
    if (!OpenWake()) return -1;
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    rd_ = p[0];
    wr_ = p[1];
    written_.clear();
    generate_ = 0;
    open_ = true;
    return 0;
  }
  void dev_Close() override {
    if (!open_) return;
    // Readers must be out before the descriptors close, or one could go on reading a number that
    // has since been given to another file.
    StopReaders();
    close(rd_);
    close(wr_);
    rd_ = wr_ = -1;
    open_ = false;
  }
  int dev_NumAvail() override {
    ReaderGuard guard(this);
    if (closing_) return 0;
    // Offers at most 2048 at a time: 400000 left reports 2048, 500 left reports 500.
    if (generate_ > 0) return (int)(generate_ > 2048 ? 2048 : generate_.load());
    int n = 0;
    if (rd_ >= 0 && ioctl(rd_, FIONREAD, &n) == 0) return n;
    return 0;
  }
  int dev_QueryCarrier() override { return open_ ? 1 : 0; }
  long dev_QueryBaud() override { return 38400; }
  // Appends to the text already in the buffer, which must therefore be terminated and 4096 bytes
  // long; 4095 less the present length leaves room for the null.
  void dev_StatusText(char* buffer) override { strncat(buffer, "LOOP: OK\r\n", 4095 - strlen(buffer)); }
  void dev_Write(const unsigned char* bytes, int count) override {
    std::lock_guard<std::mutex> l(wmx_);
    written_.append((const char*)bytes, count);
  }
  int dev_Read(unsigned char* buffer, int* count) override {
    ReaderGuard inRead(this); // the descriptors stay until this read has returned
    if (closing_) { *count = 0; return -1; }
    if (generate_ > 0) { // endless text without a pipe: the reader is never blocked
      ReaderGuard g(this);
      if (closing_) { *count = 0; return -1; }
      int n = *count;
      if (n > generate_) n = (int)generate_;
      // The letters run from a to z and start again, so position 26 is "a" once more and a test
      // can check the order from the position alone.
      for (int i = 0; i < n; i++) buffer[i] = (unsigned char)('a' + (genPos_++ % 26));
      generate_ -= n;
      *count = n;
      return 0;
    }
    return ReadFd(rd_, buffer, count);
  }
  // The tests' remote control. Commands with an argument are matched including their space, and
  // the fixed offsets (5, 9, 11, 7) skip just that prefix. Those without a reply of their own
  // answer "OK", unknown ones "ERROR".
  void dev_Control(const char* command, char* result, int size) override {
    std::string c = command ? command : "";
    std::string reply = "OK";
    if (c.rfind("FEED ", 0) == 0) {
      std::string t = Unescape(c.substr(5));
      WriteAll(wr_, (const unsigned char*)t.data(), (int)t.size());
    } else if (c.rfind("GENERATE ", 0) == 0) {
      generate_ = atol(c.c_str() + 9);
      Nudge(); // a reader blocked on the empty pipe looks again
    } else if (c.rfind("THREADFEED ", 0) == 0) {
      long n = atol(c.c_str() + 11);
      // An earlier feeder must end first, because assigning to a joinable std::thread ends the
      // process. The new thread gets the host pointer and the count by value and uses no member of
      // the device.
      Join();
      SSHOST* h = Host();
      feeder_ = std::thread([h, n] {
        unsigned char chunk[1000];
        long pos = 0;
        while (pos < n) {
          int k = (int)(n - pos < 1000 ? n - pos : 1000);
          // Each byte is the last digit of its position, so loss or reordering shows up. A count
          // of 2500 goes out as 1000, 1000 and 500.
          for (int i = 0; i < k; i++) chunk[i] = (unsigned char)('0' + (pos + i) % 10);
          h->FeedData(chunk, k);
          pos += k;
        }
      });
    } else if (c == "JOIN") {
      // Blocks the caller until everything is fed. If the caller is also the one draining the
      // pipe, it has to drain first, since a feeder facing a full pipe waits.
      Join();
    } else if (c.rfind("MARKER ", 0) == 0) {
      reply = std::to_string(Host()->FeedMarker(atoi(c.c_str() + 7)));
    } else if (c == "WRITTEN") {
      std::lock_guard<std::mutex> l(wmx_);
      reply.clear();
      char hex[4];
      // The unsigned type matters: a negative char would be widened and print as FFFFFFC3 instead
      // of C3.
      for (unsigned char b : written_) {
        snprintf(hex, sizeof(hex), "%02X", b);
        reply += hex;
      }
      // Taking the text empties it, so the next reply shows only what was written since.
      written_.clear();
    } else if (c == "READERS") {
      std::lock_guard<std::mutex> l(readMx_);
      // Counts guards rather than threads: a read of generated text holds two for a moment.
      // Compare it with zero only.
      reply = std::to_string(readers_);
    } else if (c == "LIVE") {
      reply = std::to_string(liveObjects.load());
    } else {
      reply = "ERROR";
    }
    Copy(result, reply, size);
  }

private:
  std::string StdOpts() override { return std_; }
  void Join() {
    if (feeder_.joinable()) feeder_.join();
  }
  // Turns \r, \n and \e into control characters; after a backslash any other character stands for
  // itself, so a doubled one gives a single backslash. A lone backslash at the end is kept.
  static std::string Unescape(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        char n = s[++i];
        o += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 'e' ? '\x1b' : n;
      } else o += s[i];
    }
    return o;
  }
  std::string std_;
  int rd_ = -1, wr_ = -1;
  std::atomic<bool> open_{false};
  std::mutex wmx_;
  std::string written_;
  std::atomic<long> generate_{0};
  // dev_Open leaves this alone, so after a reopen the letters go on where they stopped.
  long genPos_ = 0;
  std::thread feeder_;
};

// Fills in the emulation interface with fixed answers, enough to be loaded and listed. The "[16]"
// in its options is the id that variant 8 offers.
class TestEmu : public SUBSYS_EMU {
public:
  void dev_SetOpts(const char*) override {}
  void dev_QueryOpts(char* b) override { strcpy(b, "[16]"); }
  void dev_QueryStdOpts(char* b) override { strcpy(b, "[16]"); }
  void dev_QueryInfo(char* b) override { strcpy(b, "test"); }
  SS_DLGPROC dev_SettingsDlg(char*) override { return nullptr; }
  int emu_Open(const char*) override { return 0; }
  void emu_Close() override {}
  void emu_StringOut(const uint16_t*, int) override {}
  int emu_ScanSequence(uint32_t*, int) override { return 0; }
  int emu_QueryUnixName(int, char* b) override { strcpy(b, "test"); return 1; }
  int emu_ProcessKey(const KEYEVENT*) override { return 0; }
  int emu_HandlesMessages() override { return 0; }
  SS_MRESULT emu_WindowProc(SS_HWND, uint32_t, SS_MPARAM, SS_MPARAM) override { return 0; }
  int emu_OfferWindow(int*, int*, int, int, int) override { return 0; }
  int emu_QueryCursor(int*, int*) override { return 0; }
  int emu_SetFont(const char*) override { return 0; }
  int emu_QueryFont(char*) override { return 0; }
  int emu_QueryString(char*, int*, int, int, int) override { return 0; }
  int emu_SetCursorShape(int, int) override { return 0; }
  int emu_QueryScreenSize(int*, int*) override { return 0; }
  int emu_SetWinSize(int, int) override { return 0; }
  int emu_SendKeyName(const char*) override { return -1; }
  void emu_LocalString(const uint16_t*) override {}
  int emu_FeedString(const char*, int) override { return 0; }
  int emu_TakesMarker(int) override { return 0; }
  int emu_QueryEnvironment(char* b, int) override { b[0] = 0; return 0; }
  int emu_Paste(const char*, int) override { return 0; }
  int emu_Click(int, int) override { return 0; }
};

// What each variant offers: names (separated by '|'), ids, and the index Initialize refuses.
struct Offer { const char* names; int ids[4]; int count; int refuse; };
// The number of names between the bars must equal count. A refuse of -1 matches no index; variant
// 4 refuses index 1, so it announces three subsystems but yields only "Triple A" and "Triple C".
const Offer offer =
#if TD_VARIANT == 1
  {"Telnet", {3}, 1, -1};
#elif TD_VARIANT == 2
  {"Serial/Modem", {1}, 1, -1};
#elif TD_VARIANT == 3
  {"ISDN", {2}, 1, -1};
#elif TD_VARIANT == 4
  {"Triple A|Triple B|Triple C", {6, 7, 8}, 3, 1};
#elif TD_VARIANT == 5
  {"Bad Version", {10}, 1, -1};
#elif TD_VARIANT == 6
  {"Big|Ten", {12, 10}, 2, -1};
#elif TD_VARIANT == 7
  {"Secure Shell", {9}, 1, -1};
#elif TD_VARIANT == 8
  {"Test Emulation", {16}, 1, -1};
#endif

} // namespace

#if TD_VARIANT == 8
#define TD_PREFIX(x) emu_##x
#else
#define TD_PREFIX(x) dev_##x
#endif

// Writes the names one behind the other, each with its null, and the ids in the same order; the
// caller provides the room. Variant 4 gives three names, the ids 6, 7 and 8, and returns 3. On a
// version mismatch the names stay untouched.
SS_EXPORT int TD_PREFIX(Intro)(int version, char* names, int* ids) {
#if TD_VARIANT == 5
  (void)version;
  (void)names;
  ids[0] = -1; // wants a version nobody has
  return 1;
#else
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  std::string all = offer.names;
  size_t pos = 0;
  for (int i = 0; i < offer.count; i++) {
    size_t bar = all.find('|', pos);
    std::string n = all.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    memcpy(names, n.c_str(), n.size() + 1);
    names += n.size() + 1;
    ids[i] = offer.ids[i];
    // After the last name bar is npos and pos wraps to 0, which does no harm because count ends
    // the loop.
    pos = bar + 1;
  }
  return offer.count;
#endif
}

// The index is the position in the offer, not the id. Each accepted call creates a new object.
SS_EXPORT SUBSYS* TD_PREFIX(Initialize)(SSHOST** host, int index) {
  if (index == offer.refuse) return nullptr;
#if TD_VARIANT == 8
  (void)host;
  return new TestEmu();
#else
  char std[32];
  // Index 0 of variant 1 gives "[3]loop", the standard options that replace those carrying another
  // device's id. The constructor copies the text, so the local buffer may go.
  snprintf(std, sizeof(std), "[%d]loop", offer.ids[index]);
  return new LoopDev(host, offer.ids[index], std);
#endif
}
