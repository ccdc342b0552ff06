/*
 * Sends and receives files over ZMODEM. ZFRAME is the lower layer: it escapes and unescapes bytes,
 * builds and checks headers and data subpackets, and keeps the escape table and CRC kind that both
 * directions depend on. Above it, the Sender goes through init, offer and sendFile for each file,
 * then finish, while zm_Receive runs a loop that reacts to whatever header arrives and keeps the
 * file position as its state. Recovery rests on that position: the receiver answers damage with
 * ZRPOS, and the sender seeks there and opens a new ZDATA frame. Negative results are failures,
 * others are frame types or end letters.
 */
#include "zmodem.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "xcrc.h"

namespace {
// ZPAD and ZDLE open a header, and the letter after them tells its form: hex digits, binary with
// CRC-16 or binary with CRC-32.
enum : int { ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C', XON = 0x11 };
// The order gives the numbers sent on the line, from ZRQINIT 0 to ZSTDERR 19; inserting or moving
// a name would break the protocol.
enum : int {
  ZRQINIT, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF, ZFERR, ZCRC,
  ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR
};
// Letters after ZDLE that end a subpacket. ZCRCE ends the frame, ZCRCG goes on without an answer,
// ZCRCQ goes on but asks for a ZACK, and ZCRCW ends the frame and waits for a ZACK. The last two
// stand for the bytes 0x7F and 0xFF.
enum : int { ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm' };
// Receiver capabilities (ZRINIT, ZF0).
enum : int { CANFDX = 1, CANOVIO = 2, CANFC32 = 0x20, ESCCTL = 0x40 };
enum : int { TESCCTL = 0x40 };           // ZSINIT, ZF0
// With ZCRESUM the sender asks the receiver to go on from the length of the file it already has.
enum : int { ZCBIN = 1, ZCRESUM = 3 };    // ZFILE, ZF0
// Errors below XIO's.
enum : int { ZM_CAN = -3, ZM_BADESC = -4, ZM_GARBAGE = -5, ZM_BADCRC = -6, ZM_LONG = -7 };
// Positions of the flag bytes in a header (the position bytes run the other way).
enum : int { ZF0 = 3, ZF1 = 2, ZP0 = 0 };
constexpr int kRetries = 10;
// The longest subpacket sent or accepted; the B option is limited to it and the receiver's buffer
// is sized by it.
constexpr int kMaxData = 8192;

// The bytes that end a run of plain data: ZDLE and the flow-control characters.
constexpr XIOSET kPlainStop{ZDLE, XON, 0x13, 0x91, 0x93};

} // namespace

// State of one link for both directions. The settings for sending (crc32tx, escAll, esc) are
// chosen by the session code, while rxcrc32 follows each header received and decides how getData
// checks what comes after it.
struct ZFRAME {
  XIO* x;
  bool crc32tx = false;   // our binary frames carry CRC-32
  bool rxcrc32 = false;   // the last header received came with CRC-32: so do its subpackets
  bool escAll = false;    // escape every control character we send
  unsigned char last = 0; // last byte sent (for the '@' CR rule)
  // One byte read too far, or -1. getc hands it out before anything from the line, so a reader
  // that bypasses getc has to look here first.
  int pushback = -1;
  // Indexed by byte value and without an initial value: setEscape must run before the first put.
  bool esc[256];

  void setEscape(bool all) {
    escAll = all;
    // The mask picks 0x00 to 0x1F and 0x80 to 0x9F. The short list below is escaped in either
    // mode, as ZDLE and flow-control bytes could not pass as data.
    for (int c = 0; c < 256; c++) esc[c] = all && (c & 0x60) == 0;
    for (int c : {int(ZDLE), 0x10, 0x11, 0x13, 0x90, 0x91, 0x93}) esc[c] = true;
    if (all) esc[0x7F] = esc[0xFF] = true;
  }

  // Raw byte: flow-control characters are not data.
  int getc(int ms) {
    if (pushback >= 0) {
      int c = pushback;
      pushback = -1;
      return c;
    }
    for (;;) {
      int c = xio_Get(x, ms);
      // Each dropped byte starts the wait afresh, so ms limits the silence before a byte and not
      // the whole call.
      if (c == XON || c == 0x13 || c == 0x91 || c == 0x93) continue;
      return c;
    }
  }

  // One byte with ZDLE escapes undone; a frame end comes back as 0x100 | its letter.
  int dlread(int ms) {
    int c = getc(ms);
    if (c != ZDLE) return c;
    int cans = 1;
    for (;;) {
      c = getc(ms);
      if (c < 0) return c;
      // A ZDLE sent as data travels as ZDLE 'X', so ZDLE bytes in a row can only be cancel
      // characters. Five of them cancel; fewer, followed by something else, are damage.
      if (c == ZDLE) {
        if (++cans >= 5) return ZM_CAN;
        continue;
      }
      if (cans > 1) return ZM_BADESC;
      if (c >= ZCRCE && c <= ZCRCW) return 0x100 | c;
      if (c == ZRUB0) return 0x7F;
      if (c == ZRUB1) return 0xFF;
      // Undoes the exclusive-or of put: ZDLE 'Q' (0x51) gives 0x11. The end letters and ZRUB codes
      // lie at 0x68 to 0x6D, outside this range, so the tests cannot clash.
      if ((c & 0x60) == 0x40) return c ^ 0x40;
      return ZM_BADESC;
    }
  }

  // Sends one byte, escaped where needed. 0x11 goes out as ZDLE 0x51; 0x7F and 0xFF have letters
  // of their own. A CR is escaped only after '@', for which last holds the byte as it went over
  // the line.
  void put(unsigned char c) {
    if (esc[c] || ((c & 0x7F) == 0x0D && (last & 0x7F) == '@')) {
      xio_Put(x, ZDLE);
      c = c == 0x7F ? ZRUB0 : c == 0xFF ? ZRUB1 : c ^ 0x40;
    }
    xio_Put(x, c);
    last = c;
  }

  void putHex(unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    xio_Put(x, (unsigned char)digits[b >> 4]);
    xio_Put(x, (unsigned char)digits[b & 15]);
  }

  // Sends a header as text: two pads, ZDLE, B, then type, four bytes and CRC-16 as 14 hex digits,
  // CR and LF. Hex digits need no escaping, so it can be sent before the two sides agree on a
  // mode.
  void sendHexHeader(int type, const unsigned char h[4]) {
    unsigned char b[5] = {(unsigned char)type, h[0], h[1], h[2], h[3]};
    xio_PutN(x, "**\x18" "B", 4);
    for (unsigned char v : b) putHex(v);
    uint16_t crc = xcrc_16(0, b, 5);
    putHex((unsigned char)(crc >> 8));
    putHex((unsigned char)crc);
    xio_PutN(x, "\r\x8a", 2);
    // XON frees a peer that a stray XOFF may have stopped. After ZFIN and ZACK it is left out,
    // since it could arrive as an extra byte.
    if (type != ZFIN && type != ZACK) xio_Put(x, XON);
    last = 0;
    xio_Flush(x);
  }

  // Sends a header in binary, with everything after the format letter escaped. CRC-32 goes low
  // byte first and complemented, CRC-16 high byte first, which is what the checks in getHeader
  // expect. Nothing is flushed here, as data usually follows.
  void sendBinHeader(int type, const unsigned char h[4]) {
    unsigned char b[5] = {(unsigned char)type, h[0], h[1], h[2], h[3]};
    xio_Put(x, ZPAD);
    xio_Put(x, ZDLE);
    xio_Put(x, crc32tx ? ZBIN32 : ZBIN);
    for (unsigned char v : b) put(v);
    if (crc32tx) {
      uint32_t crc = ~xcrc_32raw(0xFFFFFFFFu, b, 5);
      for (int i = 0; i < 4; i++) put((unsigned char)(crc >> (8 * i)));
    } else {
      uint16_t crc = xcrc_16(0, b, 5);
      put((unsigned char)(crc >> 8));
      put((unsigned char)crc);
    }
  }

  // Sends one subpacket: data, ZDLE, end letter, CRC. The CRC takes in the letter, so a damaged
  // letter is noticed as well. The letter itself must bypass put, while the CRC bytes must go
  // through it because they can take any value.
  void sendData(const unsigned char* p, int n, int end) {
    if (crc32tx) {
      uint32_t crc = xcrc_32raw(0xFFFFFFFFu, p, size_t(n));
      for (int i = 0; i < n; i++) put(p[i]);
      xio_Put(x, ZDLE);
      xio_Put(x, (unsigned char)end);
      crc = ~xcrc_32byte(crc, (unsigned char)end);
      for (int i = 0; i < 4; i++) put((unsigned char)(crc >> (8 * i)));
    } else {
      uint16_t crc = xcrc_16(0, p, size_t(n));
      for (int i = 0; i < n; i++) put(p[i]);
      xio_Put(x, ZDLE);
      xio_Put(x, (unsigned char)end);
      crc = xcrc_16byte(crc, (unsigned char)end);
      put((unsigned char)(crc >> 8));
      put((unsigned char)crc);
    }
    if (end == ZCRCW) xio_Put(x, XON);
    last = 0;
  }

  // Reads two hex digits of either case and ignores the top bit. Returns 0 to 255, the read error,
  // or ZM_BADCRC for any other character.
  int hexByte(int ms) {
    int v = 0;
    for (int i = 0; i < 2; i++) {
      int c = getc(ms);
      if (c < 0) return c;
      c &= 0x7F;
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return ZM_BADCRC;
      v = v * 16 + d;
    }
    return v;
  }

  // Hunts for the next header and returns its type with the four bytes in h, or a negative code.
  // Text and leftover data before it are skipped, which is how both sides get back in step after
  // an error. ms limits the hunt; once a header has begun, its bytes have time limits of their
  // own.
  int getHeader(unsigned char h[4], int ms) {
    int64_t end = xio_Now() + ms;
    long garbage = 0;
    int cans = 0;
    for (;;) {
      int left = int(end - xio_Now());
      if (left < 0) return XIO_TIMEOUT;
      int c = getc(left);
      if (c < 0) return c;
      if (c == ZDLE) { // CAN: five in a row cancel
        if (++cans >= 5) return ZM_CAN;
        continue;
      }
      cans = 0;
      if (c != ZPAD) {
        // Gives up after 4194304 bytes without a header, so a peer that sends something else
        // without pause cannot hold the loop until the time runs out.
        if (++garbage > (1 << 22)) return ZM_GARBAGE;
        continue;
      }
      do c = getc(1000); while (c == ZPAD);
      if (c != ZDLE) {
        if (c < 0 && c != XIO_TIMEOUT) return c;
        continue;
      }
      int fmt = getc(1000);
      unsigned char b[9];
      if (fmt == ZHEX) {
        for (int i = 0; i < 7; i++) {
          int v = hexByte(1000);
          if (v == XIO_ABORT) return v;
          if (v < 0) return ZM_BADCRC;
          b[i] = (unsigned char)v;
        }
        // Running the CRC-16 over the data and its own CRC gives 0 when both are intact, so no
        // separate compare is needed.
        if (xcrc_16(0, b, 7) != 0) return ZM_BADCRC;
        int t = getc(200); // CR, then LF (maybe with the high bit)
        if ((t & 0x7F) == 0x0D) t = getc(200);
        // A byte that is not the line end belongs to what follows and goes back for the next read.
        if (t >= 0 && (t & 0x7F) != 0x0A) pushback = t;
        rxcrc32 = false;
      } else if (fmt == ZBIN || fmt == ZBIN32) {
        int n = fmt == ZBIN ? 7 : 9;
        for (int i = 0; i < n; i++) {
          int v = dlread(1000);
          if (v == XIO_ABORT || v == ZM_CAN) return v;
          // A value above 255 is a subpacket end letter, which has no place inside a header.
          if (v < 0 || v > 255) return ZM_BADCRC;
          b[i] = (unsigned char)v;
        }
        if (fmt == ZBIN ? xcrc_16(0, b, 7) != 0 : xcrc_32raw(0xFFFFFFFFu, b, 9) != XCRC32_RESIDUE)
          return ZM_BADCRC;
        // Remembered for getData, as the subpackets after a header use the header's kind of CRC.
        rxcrc32 = fmt == ZBIN32;
      } else {
        if (fmt == XIO_ABORT) return fmt;
        continue;
      }
      memcpy(h, b + 1, 4);
      if (b[0] > ZSTDERR) return ZM_BADCRC;
      return b[0];
    }
  }

  // Plain data bytes straight from the host while they are there, in runs up to the next
  // ZDLE or flow-control byte (getc and dlread take those).
  void takePlain(unsigned char* buf, int max, int* len) {
    // A byte put back comes before whatever the host still holds; taking a run first would swap
    // their order.
    if (pushback >= 0) return;
    *len += xio_GetSome(x, buf + *len, max - *len, kPlainStop.bits);
  }

  // Reads one subpacket into buf and returns its end letter, or a negative code. len counts the
  // bytes stored even when the check fails, so a caller must not use them after an error.
  int getData(unsigned char* buf, int max, int* len) {
    *len = 0;
    uint32_t c32;
    uint16_t c16;
    for (;;) {
      takePlain(buf, max, len);
      int c = dlread(10000);
      if (c < 0) return c;
      if (c & 0x100) {
        int endc = c & 0xFF;
        if (rxcrc32) {
          c32 = xcrc_32byte(xcrc_32raw(0xFFFFFFFFu, buf, size_t(*len)), (unsigned char)endc);
          for (int i = 0; i < 4; i++) {
            int v = dlread(1000);
            // A cut or garbled CRC counts as a bad CRC; only an abort and a cancel keep their own
            // codes, because callers end the transfer on those instead of asking again.
            if (v < 0) return v == XIO_ABORT || v == ZM_CAN ? v : ZM_BADCRC;
            if (v > 255) return ZM_BADCRC;
            c32 = xcrc_32byte(c32, (unsigned char)v);
          }
          if (c32 != XCRC32_RESIDUE) return ZM_BADCRC;
        } else {
          c16 = xcrc_16byte(xcrc_16(0, buf, size_t(*len)), (unsigned char)endc);
          for (int i = 0; i < 2; i++) {
            int v = dlread(1000);
            if (v < 0) return v == XIO_ABORT || v == ZM_CAN ? v : ZM_BADCRC;
            if (v > 255) return ZM_BADCRC;
            c16 = xcrc_16byte(c16, (unsigned char)v);
          }
          if (c16 != 0) return ZM_BADCRC;
        }
        return endc;
      }
      // A full buffer is no error yet: with max 8192, the 8192nd byte may be followed by the end
      // letter, and only a further data byte fails.
      if (*len >= max) return ZM_LONG;
      buf[(*len)++] = (unsigned char)c; // the check runs over the whole block at its end
    }
  }
};

// Makes a frame layer with CRC-16 sending and the short escape list. The caller owns it and gives
// it back to zm_FreeFrame; x is only borrowed and must outlive it.
ZFRAME* zm_NewFrame(XIO* x) {
  ZFRAME* z = new ZFRAME;
  z->x = x;
  z->setEscape(false);
  return z;
}
void zm_FreeFrame(ZFRAME* z) { delete z; }
int zm_GetHeader(ZFRAME* z, unsigned char hdr[4], int ms) { return z->getHeader(hdr, ms); }
int zm_GetData(ZFRAME* z, unsigned char* buf, int max, int* len) { return z->getData(buf, max, len); }
void zm_SetMode(ZFRAME* z, bool escapeAll, bool crc32) {
  z->setEscape(escapeAll);
  z->crc32tx = crc32;
}
void zm_SendHeader(ZFRAME* z, int type, const unsigned char hdr[4]) { z->sendBinHeader(type, hdr); }
void zm_SendData(ZFRAME* z, const unsigned char* p, int n, int end) { z->sendData(p, n, end); }

namespace {
// Stores the position low byte first: 70000 becomes 70 11 01 00 in hex. Only the low 32 bits fit,
// so positions wrap at 4 GiB.
void posHeader(unsigned char h[4], long long pos) {
  for (int i = 0; i < 4; i++) h[i] = (unsigned char)(pos >> (8 * i));
}
long long headerPos(const unsigned char h[4]) {
  return (long long)h[0] | (long long)h[1] << 8 | (long long)h[2] << 16 | (long long)h[3] << 24;
}

// Ends a failed transfer and returns 1 for the caller's result. The cancel sequence is sent unless
// the other side cancelled first, as that side has already stopped.
int fail(XIO* x, int rc, const char* where) {
  if (rc == XIO_ABORT) {
    xio_SendCancel(x);
    xio_Error(x, "Transfer cancelled");
  } else if (rc == ZM_CAN) {
    xio_Error(x, "Cancelled by the other side");
  } else {
    xio_SendCancel(x);
    xio_Error(x, "%s: too many errors or time-outs", where);
  }
  return 1;
}

// Whole-file CRC-32 of the first n bytes (n 0: all), for a receiver's ZCRC question.
uint32_t fileCrc(XIO* x, FILE* f, long long n) {
  // The file is in use by the transfer, so its position is saved here and restored after the
  // reading.
  long long keep = x->host->tap_ftell(f);
  xio_Seek(x, f, 0);
  unsigned char buf[8192];
  uint32_t crc = 0xFFFFFFFFu;
  long long done = 0;
  for (;;) {
    size_t want = sizeof buf;
    if (n > 0 && n - done < (long long)want) want = size_t(n - done);
    if (want == 0) break;
    size_t k = xio_Read(x, f, buf, want);
    if (k == 0) break;
    crc = xcrc_32raw(crc, buf, k);
    done += (long long)k;
  }
  xio_Seek(x, f, keep);
  return ~crc;
}

// The sending side of a session. zm_Send calls init once, then offer and sendFile for each file,
// then finish. What the receiver announced in init (flags, buffer size) shapes the later frames,
// and h is scratch space that every header received or built here overwrites.
struct Sender {
  XIO* x;
  ZFRAME* z;
  const char* options;
  int rxflags = 0;
  long rxbuf = 0;   // receiver's buffer (0: it takes a full stream)
  long window = 0;  // bytes in flight before we wait for an acknowledgement (0: none)
  int block = 1024; // subpacket length
  unsigned char h[4] = {};

  int init() {
    // Starts the receiving program when a shell is listening at the other end; a receiver already
    // running skips the text as garbage.
    xio_PutN(x, "rz\r", 3);
    memset(h, 0, 4);
    z->sendHexHeader(ZRQINIT, h);
    for (int tries = 0; tries < kRetries; tries++) {
      int t = z->getHeader(h, 10000);
      if (t == XIO_ABORT || t == ZM_CAN) return t;
      if (t == ZRINIT) {
        rxflags = h[ZF0];
        // The first two header bytes carry the buffer size, low byte first: 00 10 in hex is 4096.
        rxbuf = long(h[0]) | long(h[1]) << 8;
        // CRC-32 needs the receiver's consent, and C16 turns it off even then. Frames sent later
        // depend on this, so it is set before ZSINIT goes out.
        z->crc32tx = (rxflags & CANFC32) && !xopt_Has(options, "C16");
        bool escAll = xopt_Has(options, "ESC") || (rxflags & ESCCTL);
        z->setEscape(escAll);
        if (xopt_Has(options, "ESC") && !(rxflags & ESCCTL)) { // tell the receiver to escape too
          unsigned char s[4] = {0, 0, 0, TESCCTL};
          for (int k = 0; k < kRetries; k++) {
            z->sendBinHeader(ZSINIT, s);
            z->sendData((const unsigned char*)"", 1, ZCRCW);
            int a = z->getHeader(h, 10000);
            if (a == ZACK) break;
            if (a == XIO_ABORT || a == ZM_CAN) return a;
          }
        }
        return 0;
      }
      if (t == ZCHALLENGE) {
        // The four bytes just received are still in h and go back unchanged, which is the answer a
        // challenge wants.
        z->sendHexHeader(ZACK, h);
        continue;
      }
      if (t == ZCOMMAND || t == ZRQINIT) continue;
      memset(h, 0, 4);
      z->sendHexHeader(ZRQINIT, h);
    }
    return XIO_TIMEOUT;
  }

  // Sends ZFILE until the receiver answers: ZRPOS (start there), ZSKIP. pos gets the start.
  int offer(const char* path, FILE* f, long long size, int filesLeft, long long bytesLeft, long long* pos) {
    unsigned char info[1024];
    struct stat st;
    long mtime = 0, mode = 0100644;
    if (stat(path, &st) == 0) mtime = long(st.st_mtime), mode = long(st.st_mode);
    int n = snprintf((char*)info, 512, "%s", xio_BaseName(path));
    n += 1 + snprintf((char*)info + n + 1, sizeof info - size_t(n) - 1, "%lld %lo %lo 0 %d %lld", size,
                      mtime, mode, filesLeft, bytesLeft);
    n++; // with its zero
    // The flag byte sits last in the header, at index ZF0.
    unsigned char fh[4] = {0, 0, 0, (unsigned char)(xopt_Has(options, "R") ? ZCRESUM : ZCBIN)};
    for (int tries = 0; tries < kRetries; tries++) {
      z->sendBinHeader(ZFILE, fh);
      z->sendData(info, n, ZCRCW);
      xio_Flush(x);
      int64_t sent = xio_Now();
      for (;;) {
        int t = z->getHeader(h, 10000);
        if (t == ZRPOS) {
          *pos = headerPos(h);
          int rtt = int(xio_Now() - sent);
          // Sets the time within which a repeated ZRPOS counts as an echo: an answer after 20 ms
          // gives 100, after 200 ms gives 600, and after 2 s the limit of 3000.
          echoMs = rtt * 3 > 100 ? rtt * 3 : 100;
          if (echoMs > 3000) echoMs = 3000;
          return ZRPOS;
        }
        if (t == ZSKIP) return ZSKIP;
        if (t == ZRINIT && xio_Now() - sent < 1000) continue; // an answer to our ZRQINIT, late
        if (t == ZCRC) { // the receiver compares its copy
          // Question and answer share h: the byte count is read from it before the CRC overwrites
          // it.
          posHeader(h, (long long)fileCrc(x, f, headerPos(h)));
          z->sendHexHeader(ZCRC, h);
          continue;
        }
        // A refusal by ZABORT or ZFERR is turned into a cancel, so the caller handles one code.
        if (t == XIO_ABORT || t == ZM_CAN || t == ZABORT || t == ZFERR) return t == ZABORT || t == ZFERR ? ZM_CAN : t;
        break; // ZRINIT, ZNAK, a damaged header or silence: offer again
      }
    }
    return XIO_TIMEOUT;
  }

  // Looks at what the receiver sent while we stream; returns ZRPOS (pos set), ZACK (acked
  // set), ZSKIP, an error, or 0 when nothing of interest.
  int backChannel(long long* pos, long long* acked, int ms) {
    int64_t end = xio_Now() + ms;
    for (;;) {
      int t;
      if (ms == 0) { // only what is already here; a header's first byte brings the rest
        // Without a wait the loop reads on until the line is empty, so several ZACKs in a row
        // leave the newest position in acked. Streaming is not held up when nothing has arrived.
        if (!xio_Ready(x)) return 0;
        int c = z->getc(0);
        if (c == XIO_ABORT) return c;
        if (c != ZPAD && c != ZDLE) continue;
        // getHeader needs to see the opening byte itself, so it is put back before the call.
        z->pushback = c;
        t = z->getHeader(h, 2000);
      } else {
        int left = int(end - xio_Now());
        if (left < 0) return XIO_TIMEOUT;
        t = z->getHeader(h, left);
      }
      if (t == ZRPOS) {
        *pos = headerPos(h);
        return ZRPOS;
      }
      if (t == ZACK) {
        *acked = headerPos(h);
        if (ms > 0) return ZACK;
        continue;
      }
      if (t == ZSKIP || t == XIO_ABORT || t == ZM_CAN) return t;
      if (t == ZABORT || t == ZFERR) return ZM_CAN;
      if (t == XIO_TIMEOUT && ms > 0) return t;
    }
  }

  // A ZRPOS asks for a restart at p: 1 restart, 0 ignore (an echo of the restart just made,
  // caused by data that was already on its way), -1 give up (no progress past p).
  long long restartPos = -1, pendingRpos = -1;
  int64_t restartAt = 0;
  int echoMs = 100; // three round trips (ZFILE to its answer), at least 100 ms
  int sameErrors = 0;
  // Limits p to the file, then decides by place and time. With echoMs 300, a second ZRPOS for the
  // same position 120 ms after a restart is put aside in pendingRpos; one after 400 ms restarts
  // and counts as an error. More than ten of those in a row without a new position give up, while
  // a different position clears the count.
  int onRpos(long long& p, long long size) {
    if (p < 0) p = 0;
    if (p > size) p = size;
    int64_t now = xio_Now();
    if (p == restartPos && now - restartAt < echoMs) {
      pendingRpos = p;
      return 0;
    }
    pendingRpos = -1;
    if (p == restartPos) {
      if (++sameErrors > kRetries) return -1;
    } else {
      sameErrors = 0;
    }
    restartPos = p, restartAt = now;
    xio_Error(x, "Resending from %lld", p);
    return 1;
  }

  // One file from start to its ZEOF being answered. 0 done, ZSKIP skipped, else failure.
  int sendFile(FILE* f, long long size, long long start) {
    unsigned char buf[kMaxData];
    long long pos = start, acked = start, lastW = start, rpos = 0;
    // The start counts as a restart: a second ZRPOS for it (the receiver saw ZFILE twice)
    // is an echo.
    restartPos = start, restartAt = xio_Now(), pendingRpos = -1, sameErrors = 0;
    for (;;) { // one pass per ZDATA frame
      // A failed seek needs no code of its own: anything but an abort or a cancel ends in the
      // general message of fail.
      if (!xio_Seek(x, f, pos)) return ZM_BADCRC;
      posHeader(h, pos);
      z->sendBinHeader(ZDATA, h);
      long long sinceQ = 0;
      bool restart = false;
      for (;;) {
        size_t n = xio_Read(x, f, buf, size_t(block));
        bool eof = pos + (long long)n >= size;
        // Chooses how the subpacket ends. The last one gets ZCRCE, also for an empty file, which
        // sends one without data. With a receiver buffer of 4096 and blocks of 1024, ZCRCW comes
        // once 3072 bytes have gone since the last one. With a window of 8192, ZCRCQ asks for a
        // ZACK every 2048 bytes.
        int end = ZCRCG;
        if (eof) end = ZCRCE;
        else if (rxbuf > 0 && pos + (long long)n - lastW >= rxbuf - block) end = ZCRCW;
        else if (window > 0 && (sinceQ += (long long)n) >= window / 4) end = ZCRCQ, sinceQ = 0;
        z->sendData(buf, int(n), end);
        pos += (long long)n;
        xio_Progress(x, pos);
        if (xio_Aborted(x)) return XIO_ABORT;
        if (end == ZCRCE) break;
        int t = 0;
        if (end == ZCRCW) { // a receiver with a small buffer: wait until it has written
          xio_Flush(x);
          for (int k = 0; k < kRetries; k++) {
            t = backChannel(&rpos, &acked, 10000);
            if (t == ZSKIP || t == XIO_ABORT || t == ZM_CAN) return t;
            if (t == ZACK) break;
            if (t == ZRPOS) {
              int d = onRpos(rpos, size);
              if (d < 0) return XIO_TIMEOUT;
              if (d > 0) break;
            }
          }
          if (t != ZACK && t != ZRPOS) return XIO_TIMEOUT;
          if (t == ZRPOS) pos = rpos;
          lastW = pos;
          // ZCRCW closed the frame, so even after a plain ZACK the data must go on under a new
          // ZDATA header.
          restart = true;
          break;
        }
        t = backChannel(&rpos, &acked, 0);
        // Bytes in flight are pos minus acked. Flushing comes first, as the receiver cannot
        // acknowledge data that is still held on this side.
        while (t == 0 && window > 0 && pos - acked > window) { // wait for the window to open
          xio_Flush(x);
          t = backChannel(&rpos, &acked, 10000);
          if (t == ZACK) t = 0;
          else if (t == XIO_TIMEOUT) { // acknowledgements lost: start again where it was
            rpos = acked;
            t = ZRPOS;
            // Without this, onRpos could take the restart made here for an echo and ignore it.
            restartPos = -1;
          }
        }
        if (t == ZSKIP || t == XIO_ABORT || t == ZM_CAN) return t;
        if (t == ZRPOS) {
          int d = onRpos(rpos, size);
          if (d < 0) return XIO_TIMEOUT;
          // An echo needs no new frame; the stream goes on where it is.
          if (d == 0) continue;
          // Data still on its way is dropped by the receiver until the new frame.
          pos = lastW = acked = rpos;
          restart = true;
          break;
        }
      }
      if (restart) continue;
      // End of file: ZEOF until the receiver takes it (ZRINIT) or asks again (ZRPOS). A
      // ZRPOS taken for an echo is looked at again once the echoes are over.
      bool sendEof = true;
      for (int tries = 0;;) {
        if (sendEof) {
          // Only real sends of ZEOF count as tries; waiting out an echo does not use one up.
          if (++tries > kRetries) return XIO_TIMEOUT;
          posHeader(h, pos);
          z->sendBinHeader(ZEOF, h);
          xio_Flush(x);
        }
        sendEof = true;
        int wait = 10000;
        // Waits just past the end of the echo time: with echoMs 300 and a restart 120 ms ago, 181
        // ms.
        if (pendingRpos >= 0) wait = int(restartAt + echoMs - xio_Now()) + 1;
        int t = wait > 0 ? z->getHeader(h, wait) : XIO_TIMEOUT;
        if (t == ZRINIT) return 0;
        // No ZRINIT came while the echoes died down, so the request put aside was meant. It is put
        // into h as if it had just arrived, and restartAt is cleared so that onRpos does not
        // measure it against the same restart again.
        if (t == XIO_TIMEOUT && pendingRpos >= 0) {
          t = ZRPOS;
          posHeader(h, pendingRpos);
          restartAt = 0;
        }
        if (t == ZRPOS) {
          rpos = headerPos(h);
          int d = onRpos(rpos, size);
          if (d < 0) return XIO_TIMEOUT;
          if (d == 0) {
            sendEof = false;
            continue;
          }
          pos = lastW = acked = rpos;
          restart = true;
          break;
        }
        if (t == ZSKIP || t == XIO_ABORT || t == ZM_CAN) return t;
        if (t == ZABORT || t == ZFERR) return ZM_CAN;
      }
    }
  }

  // Trades ZFIN with the receiver and closes with "OO". Only an abort or a cancel is reported as a
  // failure.
  int finish() {
    memset(h, 0, 4);
    for (int tries = 0; tries < 4; tries++) {
      z->sendHexHeader(ZFIN, h);
      int t = z->getHeader(h, 5000);
      if (t == ZFIN) {
        xio_PutN(x, "OO", 2);
        xio_Flush(x);
        return 0;
      }
      if (t == XIO_ABORT || t == ZM_CAN) return t;
    }
    return 0; // the files are all through; a lost ZFIN changes nothing
  }
};
} // namespace

int zm_Send(XIO* x, const char* options, int count, const char* const* names) {
  ZFRAME* z = zm_NewFrame(x);
  Sender s{x, z, options};
  s.window = xopt_Int(options, "W", 0);
  long b = xopt_Int(options, "B", 1024);
  // Keeps the length between 32 and 8192, as sendFile reads into a buffer of kMaxData bytes.
  s.block = b < 32 ? 32 : b > kMaxData ? kMaxData : int(b);
  xio_Begin(x, "ZModem Upload", XIO_UPLOAD);
  long long total = 0;
  struct stat st;
  for (int i = 0; i < count; i++)
    if (stat(names[i], &st) == 0) total += (long long)st.st_size;
  if (count > 1) xio_Total(x, total);
  int result = 0;
  int rc = s.init();
  if (rc != 0) {
    result = fail(x, rc, "ZRINIT");
  } else {
    long long left = total;
    for (int i = 0; i < count; i++) {
      char path[XIO_PATHMAX];
      long long size = 0;
      FILE* f = xio_NextUpload(x, names[i], path, &size, &result);
      if (!f) continue;
      long long pos = 0;
      // The counts sent along include this file: the first of three is offered with 3 files left
      // and the bytes of all three.
      rc = s.offer(path, f, size, count - i, left, &pos);
      left -= size;
      if (rc == ZSKIP) {
        xio_Message(x, "Skipped by the receiver: %s", xio_BaseName(path));
        xio_Close(x, f);
        xio_FileEnd(x, 0);
        continue;
      }
      if (rc == ZRPOS) {
        // A position past the end cannot belong to this file, so it is sent from the start.
        if (pos > size || pos < 0) pos = 0;
        if (pos > 0) xio_Message(x, "Resuming at %lld", pos);
        rc = s.sendFile(f, size, pos);
      }
      xio_Close(x, f);
      if (rc == ZSKIP) {
        xio_Message(x, "Skipped by the receiver: %s", xio_BaseName(path));
        xio_FileEnd(x, 0);
        continue;
      }
      if (rc != 0) {
        xio_FileEnd(x, 0);
        result = fail(x, rc, "ZDATA");
        break;
      }
      xio_Progress(x, size, true);
      xio_FileEnd(x, size);
      xio_After(x, path, 0);
    }
    // ZFIN goes out only when the last step ended well or in a skip. After a failure, fail has
    // already closed the session, and a further handshake would wait for nobody.
    if (rc == 0 || rc == ZSKIP || rc == ZRPOS) {
      rc = s.finish();
      if (rc != 0) result = fail(x, rc, "ZFIN");
    }
  }
  xio_End(x);
  zm_FreeFrame(z);
  return result;
}

namespace {
// Buffers and answers of the receiving side; zm_Receive holds the open file and the position. The
// answers go out as hex headers, and sendHexHeader flushes them at once.
struct Receiver {
  XIO* x;
  ZFRAME* z;
  const char* options;
  const char* target;
  unsigned char h[4] = {};
  unsigned char buf[kMaxData + 16] = {};
  // Holds up to 32 bytes taken from ZSINIT; the last place stays zero, so the loop in sendAttn
  // always finds an end.
  unsigned char attn[33] = {};
  int flags = CANFDX | CANOVIO | CANFC32;
  long bufsize = 0;

  void sendInit() {
    // The buffer size fills the first two bytes, low byte first, and 0 tells the sender that it
    // may stream. The flags go in the last byte.
    unsigned char r[4] = {(unsigned char)bufsize, (unsigned char)(bufsize >> 8), 0, (unsigned char)flags};
    z->sendHexHeader(ZRINIT, r);
  }
  void sendPos(int type, long long pos) {
    unsigned char r[4];
    posHeader(r, pos);
    z->sendHexHeader(type, r);
  }
  // Interrupts a streaming sender before an answer it must see.
  void sendAttn() {
    if (!attn[0]) return;
    for (int i = 0; attn[i]; i++) {
      if (attn[i] == 0xDD) xio_Flush(x); // a break is not ours to send: just a pause
      else if (attn[i] == 0xDE) { xio_Flush(x); usleep(1000000); }
      else xio_Put(x, attn[i]);
    }
    xio_Flush(x);
  }
};

// Parses the ZFILE information: name, then "size mtime mode ...". false when malformed.
bool parseInfo(const unsigned char* p, int n, char* name, int nsize, long long* size, long* mtime) {
  // The name must end within the n bytes received; this check is what keeps the strlen below
  // inside the packet.
  if (n <= 0 || !memchr(p, 0, size_t(n))) return false;
  size_t nl = strnlen((const char*)p, size_t(nsize) - 1);
  memcpy(name, p, nl);
  name[nl] = 0;
  const char* info = (const char*)p + strlen((const char*)p) + 1;
  char tmp[256];
  // The rest may lack a closing zero, so up to 255 bytes are copied and closed before the numbers
  // are parsed.
  int k = int((const char*)p + n - info);
  if (k < 0) k = 0;
  if (k > 255) k = 255;
  memcpy(tmp, info, size_t(k));
  tmp[k] = 0;
  char* e;
  *size = strtoll(tmp, &e, 10);
  // No digits means the size is unknown, which -1 marks; the checks in zm_Receive test for size >=
  // 0 first.
  if (e == tmp) *size = -1;
  *mtime = strtol(e, nullptr, 8);
  return true;
}
} // namespace

int zm_Receive(XIO* x, const char* options, const char* target) {
  ZFRAME* z = zm_NewFrame(x);
  Receiver r{x, z, options, target};
  // ESC works both ways: the flag asks the sender to escape control characters, and setEscape does
  // it for our own frames.
  if (xopt_Has(options, "ESC")) r.flags |= ESCCTL, z->setEscape(true);
  if (xopt_Has(options, "C16")) r.flags &= ~CANFC32;
  r.bufsize = xopt_Int(options, "RB", 0);
  // Only 16 bits travel in ZRINIT. A larger value, say 100000, would arrive as another number, so
  // it becomes 0 and the sender may stream.
  if (r.bufsize < 0 || r.bufsize > 65535) r.bufsize = 0;
  xio_Begin(x, "ZModem Download", XIO_DOWNLOAD);
  int result = 0, errors = 0;
  FILE* f = nullptr;
  char path[XIO_PATHMAX] = "";
  long long pos = 0, size = -1;
  long mtime = 0;
  bool firstFile = true;
  int lastAnswer = ZRINIT; // what a time-out repeats
  r.sendInit();
  // Clearing f makes a second call harmless, and a null f is also how the loop knows that no file
  // is being received.
  auto closeFile = [&](bool finished) {
    if (!f) return;
    xio_EndDownload(x, f, path, mtime, pos, finished);
    f = nullptr;
  };
  for (;;) {
    if (xio_Aborted(x)) {
      result = fail(x, XIO_ABORT, "");
      break;
    }
    // The flag is cleared so that one request drops one file. Attn goes before ZSKIP, since a
    // streaming sender may not be looking for headers.
    if (f && x->skipFlag) { // the user skips this file
      x->skipFlag = 0;
      closeFile(false);
      xio_Message(x, "Skipped: %s", xio_BaseName(path));
      r.sendAttn();
      r.sendPos(ZSKIP, 0);
      lastAnswer = ZRINIT;
    }
    int t = z->getHeader(r.h, 10000);
    if (t == XIO_ABORT || t == ZM_CAN) {
      result = fail(x, t, "");
      break;
    }
    if (t < 0) {
      // Counts failures since the last good data, opened file or finished file; the eleventh ends
      // the transfer.
      if (++errors > kRetries) {
        result = fail(x, t, f ? "ZDATA" : "ZFILE");
        break;
      }
      if (t == XIO_TIMEOUT) xio_Error(x, "Timeout");
      else xio_Error(x, "Bad header");
      // The answer tells the sender what is wanted: with a file open the position to go on from,
      // otherwise readiness for a file.
      if (f) {
        r.sendAttn();
        r.sendPos(ZRPOS, pos);
      } else if (lastAnswer == ZFIN) {
        r.sendPos(ZFIN, 0);
      } else {
        r.sendInit();
      }
      continue;
    }
    switch (t) {
    case ZRQINIT:
      if (!f) r.sendInit();
      break;
    case ZSINIT: {
      int n = 0;
      int e = z->getData(r.buf, kMaxData, &n);
      if (e < 0) {
        r.sendPos(ZNAK, 0);
        break;
      }
      if (r.h[ZF0] & TESCCTL) z->setEscape(true);
      memset(r.attn, 0, sizeof r.attn);
      // At most 32 bytes are taken, whatever the sender put into the subpacket.
      memcpy(r.attn, r.buf, size_t(n < 32 ? n : 32));
      r.sendPos(ZACK, 1);
      break;
    }
    case ZFILE: {
      int n = 0;
      int e = z->getData(r.buf, kMaxData, &n);
      if (e < 0) {
        xio_Error(x, "Bad file information");
        r.sendPos(ZNAK, 0);
        break;
      }
      char name[1024];
      if (!parseInfo(r.buf, n, name, sizeof name, &size, &mtime)) {
        r.sendPos(ZNAK, 0);
        break;
      }
      if (f) closeFile(false); // the sender gave up on the last one
      bool senderResume = r.h[ZF0] == ZCRESUM;
      xio_BatchPath(x, target, firstFile ? 0 : 1, name, path, sizeof path);
      firstFile = false;
      int resume = 0;
      if (xio_CheckDownload(x, path, mtime, &resume) != 0) {
        xio_Message(x, "Skipped: %s", name);
        r.sendPos(ZSKIP, 0);
        break;
      }
      long long have = 0;
      struct stat st;
      // The length of the file on disk is used only when the local check or the sender asked to
      // resume; otherwise it is written anew.
      if ((resume || senderResume) && stat(path, &st) == 0) have = (long long)st.st_size;
      if (have > 0 && size >= 0 && have == size) { // already complete
        xio_Message(x, "Already complete: %s", xio_BaseName(path));
        r.sendPos(ZSKIP, 0);
        break;
      }
      // A copy longer than the announced size cannot be its beginning, so it is replaced. With
      // 4096 of 10000 bytes present, the file is opened for appending and ZRPOS asks for 4096.
      if (size >= 0 && have > size) have = 0;
      f = xio_Open(x, path, have > 0 ? "ab" : "wb");
      if (!f) {
        xio_Error(x, "Cannot create %s", path);
        r.sendPos(ZSKIP, 0);
        result = 1;
        break;
      }
      pos = have;
      errors = 0;
      xio_FileStart(x, path, size > 0 ? size : 0);
      if (have > 0) xio_Message(x, "Resuming at %lld", have);
      xio_Progress(x, pos, true);
      r.sendPos(ZRPOS, pos);
      lastAnswer = ZRPOS;
      break;
    }
    case ZDATA: {
      if (!f) { // nothing open: the sender missed our ZSKIP or ZRINIT
        r.sendInit();
        break;
      }
      // Headers carry 32 bits, so only the low half of pos is compared: at 5 GiB the header says
      // 1073741824. Data from another place is not read here; its bytes are passed over in the
      // hunt for the next header.
      if (headerPos(r.h) != (pos & 0xFFFFFFFFLL)) {
        // Three times the usual limit, as frames already on their way when a ZRPOS goes out can
        // cause several mismatches.
        if (++errors > kRetries * 3) {
          closeFile(false);
          result = fail(x, XIO_TIMEOUT, "ZDATA");
          goto out;
        }
        r.sendAttn();
        r.sendPos(ZRPOS, pos);
        break;
      }
      for (;;) {
        int n = 0;
        int e = z->getData(r.buf, kMaxData, &n);
        if (e < 0) {
          if (e == XIO_ABORT || e == ZM_CAN) {
            closeFile(false);
            result = fail(x, e, "");
            goto out;
          }
          if (++errors > kRetries * 3) {
            closeFile(false);
            result = fail(x, e, "ZDATA");
            goto out;
          }
          xio_Error(x, e == XIO_TIMEOUT ? "Timeout at %lld" : "Data error at %lld", pos);
          r.sendAttn();
          // The damaged subpacket was neither written nor counted, so pos is still the end of the
          // good data and the right place to restart.
          r.sendPos(ZRPOS, pos);
          break;
        }
        if (!xio_Write(x, f, r.buf, size_t(n))) {
          xio_Error(x, "Cannot write %s", path);
          closeFile(false);
          xio_SendCancel(x);
          result = 1;
          goto out;
        }
        pos += n;
        errors = 0;
        xio_Progress(x, pos);
        // The ZACK follows the write, so the position it names covers only data handed to the
        // file.
        if (e == ZCRCW || e == ZCRCQ) r.sendPos(ZACK, pos);
        if (e == ZCRCW || e == ZCRCE) break;
        // Leaves in the middle of a frame so that the outer loop can act on the skip or the abort.
        if (x->skipFlag || xio_Aborted(x)) break;
      }
      break;
    }
    case ZEOF:
      if (!f) {
        r.sendInit();
        break;
      }
      if (headerPos(r.h) != (pos & 0xFFFFFFFFLL)) { // the sender has not restarted where we are
        if (++errors > kRetries * 3) {
          closeFile(false);
          result = fail(x, XIO_TIMEOUT, "ZEOF");
          goto out;
        }
        r.sendAttn();
        r.sendPos(ZRPOS, pos);
        break;
      }
      if (size >= 0 && pos != size) { // not what was announced: keep it, but say so
        xio_Error(x, "File size %lld, received %lld", size, pos);
        result = 1;
      }
      closeFile(true);
      errors = 0;
      lastAnswer = ZRINIT;
      r.sendInit();
      break;
    case ZFIN:
      closeFile(false);
      r.sendPos(ZFIN, 0);
      // Takes the two letters off the line, so they do not turn up as text after the transfer; the
      // first other byte or a time-out ends the wait.
      for (int k = 0; k < 2; k++) // the sender's closing "OO"
        if (z->getc(1000) != 'O') break;
      goto out;
    case ZCOMMAND: {
      int n = 0;
      // The command text is read only to clear it from the line and is not run; ZCOMPL then
      // answers with the status 1.
      z->getData(r.buf, kMaxData, &n);
      xio_Error(x, "Remote command refused");
      result = 1;
      unsigned char c[4] = {1, 0, 0, 0};
      z->sendHexHeader(ZCOMPL, c);
      break;
    }
    case ZFREECNT: {
      // Answers with 0x7FFFFFFF free bytes, low byte first, a fixed figure and not a measurement.
      unsigned char c[4] = {0xFF, 0xFF, 0xFF, 0x7F};
      z->sendHexHeader(ZACK, c);
      break;
    }
    case ZCHALLENGE:
      z->sendHexHeader(ZACK, r.h);
      break;
    case ZABORT:
    case ZFERR:
    case ZCAN:
      closeFile(false);
      result = fail(x, ZM_CAN, "");
      goto out;
    default:
      break;
    }
  }
out:
  // Jumps from inside the loop may leave a file open; it is closed as unfinished before the
  // transfer ends and the frame layer is freed.
  if (f) closeFile(false);
  xio_End(x);
  zm_FreeFrame(z);
  return result;
}
