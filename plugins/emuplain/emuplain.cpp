// emuplain.so: the TTY emulation (id 0), a plain teletype: received text goes to the
// screen's teletype write as it is; only the program's own sequences are taken out.
//
// Options string: "[0]" (nothing to set).
#include <cstdio>
#include <cstring>

#include "emplug.h"

namespace {

// Passes received text to the host's teletype write with no screen state of its own. emu_StringOut
// hands the text to scan_ with this object as the feeder, and FeedCore narrows it to bytes and
// writes it. Text is dropped unless open_ is set, which emu_Open and emu_Close switch.
class EMUTTY : public EMUBASE, public EMFEEDER {
public:
  EMUTTY(SSHOST* host) : EMUBASE(host, 0) { std::strcpy(opts_, "[0]"); }
  void dev_SetOpts(const char*) override {}
  void dev_QueryOpts(char* buffer) override { std::strcpy(buffer, "[0]"); }
  void dev_QueryStdOpts(char* buffer) override { std::strcpy(buffer, "[0]"); }
  int emu_Open(const char*) override {
    open_ = true;
    return 0;
  }
  void emu_Close() override { open_ = false; }
  void emu_StringOut(const uint16_t* text, int count) override {
    if (!open_ || !text || count <= 0) return;
    scan_.Run(host_, text, count, this);
  }
  void FeedCore(const uint16_t* s, int n) override {
    // Sends the text in pieces of at most 1024 bytes: 2500 units below 256 go out as 1024, 1024
    // and 452.
    char buf[1024];
    while (n > 0) {
      int k = 0;
      while (n > 0 && k < (int)sizeof buf) {
        // Units of 256 and above do not fit a byte and are skipped without using buffer space.
        if (*s < 256) buf[k++] = (char)*s;
        s++;
        n--;
      }
      // k is 0 when all that was left had been skipped.
      if (k) host_->vio_conputs(buf, k);
    }
  }
  // Nothing to reset, as no parser state is kept between calls of FeedCore.
  void RestartParser() override {}
  void emu_LocalString(const uint16_t* text) override {
    if (!open_ || !text) return;
    int n = 0;
    while (text[n]) n++;
    // Local text goes straight to FeedCore and does not pass through scan_.
    FeedCore(text, n);
  }
  int emu_QueryUnixName(int number, char* buffer) override {
    if (!buffer || number != 0) return 0;
    std::strcpy(buffer, "dumb");
    return 1;
  }

protected:
  const char* TermName() const override { return "dumb"; }

private:
  bool open_ = false;
  EMHOSTSCAN scan_;
};

} // namespace

SS_EXPORT int emu_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  std::memcpy(names, "TTY\0", 4);
  ids[0] = 0;
  return 1;
}

SS_EXPORT SUBSYS* emu_Initialize(SSHOST** host, int index) {
  if (!host || !*host || index != 0) return nullptr;
  return new EMUTTY(*host);
}
