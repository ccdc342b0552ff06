// Byte parser for terminal input: splits received characters into text runs, controls,
// escape sequences, control sequences and strings (OSC, DCS, APC, PM, SOS). It knows no
// screen and no sequence meanings; it hands what it recognises to a sink whose operations
// return true when handled. Anything a sink declines goes to its Unhandled().
//
// Input is 16-bit: 0..255 are bytes, above 255 markers, which the parser skips.
// Limits: at most EMP_MAXARGS parameters (further ones are dropped), each capped at
// EMP_ARGMAX; strings are kept up to EMP_MAXSTRING bytes (the rest is dropped, the sink is told).
#pragma once

#include <cstdint>

// Feeds a byte string to a core (anything with Feed(const uint16_t*, int)), each byte a cell.
template <class CORE> void emp_FeedBytes(CORE& core, const char* s, int n) {
  uint16_t buf[512];
  while (n > 0) {
    int k = n < 512 ? n : 512;
    for (int i = 0; i < k; i++) buf[i] = (uint8_t)s[i];
    core.Feed(buf, k);
    s += k;
    n -= k;
  }
}

#define EMP_MAXARGS 16
#define EMP_ARGMAX 65535
#define EMP_MAXSTRING 4096
#define EMP_MAXINTER 4

struct EMP_CSI {
  int leader;               // private leader '?', '>', '<', '=' or 0
  int nargs;                // parameters present (at least 1)
  int args[EMP_MAXARGS];    // -1 where a parameter was left empty
  bool sub[EMP_MAXARGS];    // true when the parameter followed a ':' (a sub-parameter)
  char inter[EMP_MAXINTER]; // intermediate bytes 0x20..0x2F
  int ninter;
  int final;
};

class EMP_SINK {
public:
  virtual ~EMP_SINK() = default;
  virtual bool Text(const uint16_t* s, int n) = 0;         // printable run, never controls
  virtual bool Control(int c) = 0;                         // C0, DEL excluded; C1 as 0x80..0x9F
  virtual bool Escape(const char* inter, int ninter, int final) = 0;
  virtual bool Csi(const EMP_CSI& csi) = 0;
  // A whole string: kind ']' OSC, 'P' DCS, '_' APC, '^' PM, 'X' SOS; truncated when it was
  // longer than EMP_MAXSTRING.
  virtual bool String(int kind, const char* data, int n, bool truncated) = 0;
  virtual void Unhandled(const char* what, int detail) { (void)what; (void)detail; }
};

class EMPARSER {
public:
  explicit EMPARSER(EMP_SINK* sink) : sink_(sink) {}
  // c1: 0x80..0x9F act as C1 controls (else they are text). text8: 0x80..0xFF are text
  // (code page art). vt52: ESC sequences of the VT52 (ESC Y row col).
  void SetMode(bool c1, bool vt52) { c1_ = c1; vt52_ = vt52; }
  bool Vt52() const { return vt52_; }
  void Feed(const uint16_t* s, int n);
  // A control sequence in ground state (not in VT52 mode), s from the byte after its CSI: when
  // it is all there in the common form (parameters and separators, then the final byte) it is
  // taken in one pass and the bytes it took are returned; 0, with nothing done, for any other
  // (the caller then feeds it byte by byte).
  int FeedCsi(const uint16_t* s, int n);
  void Reset();              // back to ground, a partial sequence is dropped
  bool InSequence() const { return state_ != GROUND; }

private:
  enum State { GROUND, ESC, ESC_INTER, CSI_PARAM, CSI_INTER, CSI_IGNORE, STR, STR_ESC, VT52_Y1, VT52_Y2 };
  void StartCsi();
  void CsiByte(int c);
  void EndString();
  EMP_SINK* sink_;
  State state_ = GROUND;
  bool c1_ = false, vt52_ = false;
  EMP_CSI csi_{};
  bool argStarted_ = false;
  char inter_[EMP_MAXINTER]{};
  int ninter_ = 0;
  int strKind_ = 0;
  char str_[EMP_MAXSTRING];
  int strLen_ = 0;
  bool strTrunc_ = false;
  int vt52Row_ = 0;
};
