// What the emulation plug-ins share on top of the cores: the screen of the host record as an
// EMSCREEN, the hand-over of received text to the program's own sequence scanner, option
// string parsing and the common defaults of the emulation object.
#pragma once

#include <string>

#include "emscreen.h"
#include "tev/keyevent.h"
#include "tev/sshost.h"
#include "tev/subsys_emu.h"

// The screen services of the host record.
class EMVIOSCREEN : public EMSCREEN {
public:
  explicit EMVIOSCREEN(SSHOST* host) : h_(host) {}
  void SetScreenCp(int cp) { screenCp_ = cp; }
  void Write(const uint8_t* chars, int n, int x, int y, const EMPEN& pen, int cp) override;
  void Erase(int x, int y, int count, const EMPEN& pen, bool selective) override;
  void Scroll(int top, int bottom, int n, bool up, const EMPEN& pen) override;
  void MoveInRow(int y, int sx, int dx, int count) override;
  void Cursor(int x, int y, bool visible) override;
  void Bell() override;
  void Reply(const char* s, int n) override;
  void Resize(int& cols, int& rows) override;
  void SetReverse(bool on) override;
  void Snapshot(std::vector<EMCELL>& out) override;
  void Restore(const std::vector<EMCELL>& in) override;
  EMCELL Read(int x, int y) override;
  void Print(const uint8_t* s, int n) override;
  void PrinterMode(bool on) override;
  void ClipWrite(const char* text, int n) override;
  void ForgetCursor() { lastX_ = -1; }

private:
  void Colors(const EMPEN& pen);
  SSHOST* h_;
  int screenCp_ = 437;
  int lastX_ = -1, lastY_ = -1, lastVisible_ = -1;
  void* job_ = nullptr;
};

// Options strings: "[id]key=value;key=value". Returns the value of key, or def.
std::string emp_OptValue(const char* options, const char* key, const char* def);
int emp_OptInt(const char* options, const char* key, int def);
// Whether the user's locale speaks UTF-8 (LC_ALL, LC_CTYPE, LANG, the first one set): the hosts
// reached from here (the Local Shell, Secure Shell) then do too. An unset, C or POSIX locale
// counts as UTF-8, as the hosts of today send it; only a locale naming another charset does not.
bool emp_LocaleIsUtf8();

// Received text goes through the host's scanner first (window title, local program start);
// what the host takes for itself never reaches the emulation.
class EMFEEDER {
public:
  virtual ~EMFEEDER() = default;
  virtual void FeedCore(const uint16_t* s, int n) = 0;
  virtual void RestartParser() = 0; // the host took over a sequence the core had begun
};
class EMHOSTSCAN {
public:
  void Run(SSHOST* host, const uint16_t* in, int n, EMFEEDER* to);
private:
  uint32_t state_ = 0;
};

// The escape sequence scanner of slot 9: nonzero while ch is inside a sequence.
int emp_ScanSequence(uint32_t* state, int ch);

// Sends bytes to the host as if typed, in pieces the host record accepts.
void emp_SendTyped(SSHOST* host, const char* s, int n);

// Common defaults of the emulation object; each plug-in overrides what it offers.
class EMUBASE : public SUBSYS_EMU {
public:
  EMUBASE(SSHOST* host, int id) : host_(host), id_(id) {}
  void dev_QueryInfo(char* buffer) override;
  SS_DLGPROC dev_SettingsDlg(char* options) override;
  int emu_ScanSequence(uint32_t* state, int ch) override { return emp_ScanSequence(state, ch); }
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
  int emu_SendKeyName(const char*) override { return 0; }
  int emu_FeedString(const char* text, int length) override;
  int emu_TakesMarker(int) override { return 0; }
  int emu_QueryEnvironment(char* buffer, int size) override;
  int emu_Paste(const char*, int) override { return 0; }
  int emu_Click(int, int) override { return 0; }

protected:
  int DefFore() const;
  int DefBack() const;
  int ScreenCp() const;
  void ScreenSize(int* cols, int* rows) const;
  virtual const char* TermName() const = 0;
  SSHOST* host_;
  int id_;
  char opts_[SS_EMUOPTS_MAX] = "";
};

// The screen's cells written directly, under the screen lock, between Begin and End. Within a
// batch a scroll of the whole screen only turns a ring of rows, and the pixels wait: at the end
// the rows that merely moved are block-copied once and each changed row is painted once. Lines
// scrolled off the top and screens cleared go to the scrollback as the screen's own services
// send them.
class EMCELLSCREEN : public EMSCREEN {
public:
  explicit EMCELLSCREEN(SSHOST* host) : h_(host) {}
  void SetScreenCp(int cp) { screenCp_ = cp; }
  void Begin();
  void End();
  void ForgetCursor() { shownX_ = -1; }
  void Write(const uint8_t* chars, int n, int x, int y, const EMPEN& pen, int cp) override;
  void WriteGlyphs(const EMGLYPH* g, int n, int x, int y, const EMPEN& pen) override;
  void Erase(int x, int y, int count, const EMPEN& pen, bool selective) override;
  void Scroll(int top, int bottom, int n, bool up, const EMPEN& pen) override;
  void MoveInRow(int y, int sx, int dx, int count) override;
  void Cursor(int x, int y, bool visible) override;
  void Bell() override { h_->Bell(); }
  void Reply(const char* s, int n) override {
    if (n > 0) h_->Write((const unsigned char*)s, n);
  }
  void Resize(int& cols, int& rows) override;
  void SetReverse(bool on) override;
  void Snapshot(std::vector<EMCELL>& out) override;
  void Restore(const std::vector<EMCELL>& in) override;
  EMCELL Read(int x, int y) override;
  void Print(const uint8_t* s, int n) override { vio_.Print(s, n); }
  void PrinterMode(bool on) override { vio_.PrinterMode(on); }
  void ClipWrite(const char* text, int n) override { vio_.ClipWrite(text, n); }

private:
  VIOCELL Cell(uint8_t ch, const EMPEN& pen, int cp, int x, int y);
  bool Locked() const { return cells_ != nullptr; }
  // Row y of the screen as it reads now: rows live in a ring while a batch runs.
  VIOCELL* Row(int y) const { return cells_ + (size_t)((y + rot_) % hgt_) * w_; }
  void Dirty(int from, int to); // rows from..to (inclusive) need painting
  void Linearise();             // the ring back into screen order
  void Flush();                 // cells in order, pixels in line with them (under the lock)
  SSHOST* h_;
  EMVIOSCREEN vio_{h_};
  VIOCELL* cells_ = nullptr;
  int w_ = 0, hgt_ = 0, depth_ = 0;
  int screenCp_ = 437;
  int cx_ = 0, cy_ = 0, shownX_ = -1, shownY_ = -1;
  bool visible_ = true;
  int shownVisible_ = -1;
  int blinkX_ = -1, blinkY_ = -1;
  int rot_ = 0;           // ring offset: the stored row that is row 0
  std::vector<int> src_;  // per row, the pixel row still showing it; -1 to paint
  std::vector<VIOCELL> spare_; // rows in transit while the ring is put back in order
};

// An emulation object over one of the cores (EMVT, EMANSI, anything with Feed): received text
// goes through the host's scanner into the core, local text straight in, each batch between
// the screen's Begin and End after the core followed a size change made behind its back.
template <class CORE> class EMCOREEMU : public EMUBASE, public EMFEEDER {
public:
  EMCOREEMU(SSHOST* host, int id) : EMUBASE(host, id), scr_(host) {}
  void emu_StringOut(const uint16_t* text, int count) override {
    if (!Core() || !text || count <= 0) return;
    scr_.Begin();
    Track();
    scan_.Run(host_, text, count, this);
    scr_.End();
  }
  void emu_LocalString(const uint16_t* text) override {
    if (!Core() || !text) return;
    int n = 0;
    while (text[n]) n++;
    scr_.Begin();
    Track();
    Core()->Feed(text, n);
    scr_.End();
  }
  void FeedCore(const uint16_t* s, int n) override { Core()->Feed(s, n); }
  void RestartParser() override {
    // the core had seen the start of a sequence the host took: CAN drops it without trace
    uint16_t can = 0x18;
    Core()->Feed(&can, 1);
  }

protected:
  virtual CORE* Core() = 0; // none while the emulation is closed
  virtual void Track() = 0; // the core follows the screen's size
  EMCELLSCREEN scr_;
  EMHOSTSCAN scan_;
};
