#include "kermit.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include <vector>

#include "xcrc.h"

namespace {
constexpr int SOH = 1;
// What ends a run of packet bytes read in one piece: the mark (on a 7-bit line with parity too).
constexpr XIOSET kMark{SOH}, kMark7{SOH, SOH | 0x80};
constexpr int kRetries = 10;
constexpr int kBufMax = 9100; // longest packet either side takes
inline int tochar(int x) { return x + 32; }
inline int unchar(int c) { return c - 32; }
// Capability bits of the Send-Init CAPAS field.
enum : int { CAP_LP = 2, CAP_SW = 4, CAP_AT = 8, CAP_RS = 16 };
// The WHATAMI field after the checkpoint fields: valid, binary mode, streaming.
enum : int { WMI_FLAG = 32, WMI_BINARY = 2, WMI_STREAM = 8 };

bool needsCtl(const KCODE& k, int b) {
  int a = b & 0x7F;
  if (!(a < 32 || a == 127)) return false;
  if (!k.minimal) return true;
  // NUL (links drop it), and with their high twins the packet mark, CR (line ends), the
  // flow-control pair and ^C (a remote Kermit ends on a run of them).
  return b == 0 || a == SOH || a == 3 || a == 13 || a == 0x11 || a == 0x13;
}
} // namespace

namespace {
// Bytes that go as they are under a prefixing state (cached for the last state asked).
const bool* plainBytes(const KCODE& k) {
  thread_local KCODE last{-1, -1, -1, false};
  thread_local bool plain[256];
  if (last.qctl != k.qctl || last.qbin != k.qbin || last.rept != k.rept || last.minimal != k.minimal) {
    for (int c = 0; c < 256; c++) {
      int a = c & 0x7F;
      plain[c] = !(k.qbin && (c & 0x80)) && !needsCtl(k, c) && a != k.qctl && !(k.qbin && a == k.qbin) &&
                 !(k.rept && a == k.rept);
    }
    last = k;
  }
  return plain;
}
} // namespace

int km_Encode(const KCODE& k, const unsigned char* in, int n, unsigned char* out, int cap, int* outLen) {
  int o = 0, i = 0;
  const bool* plain = plainBytes(k);
  while (i < n) {
    // A plain byte not starting a run of four (the shortest a repeat count pays for) goes as it is.
    int b = in[i];
    if (plain[b] && !(k.rept && i + 3 < n && in[i + 1] == b && in[i + 2] == b && in[i + 3] == b)) {
      if (o >= cap) break;
      out[o++] = (unsigned char)b;
      i++;
      continue;
    }
    unsigned char piece[8];
    int pl = 0;
    int run = 1;
    if (k.rept)
      while (i + run < n && in[i + run] == in[i] && run < 94) run++;
    int c = in[i];
    unsigned char enc[4];
    int el = 0;
    if (k.qbin && (c & 0x80)) {
      enc[el++] = (unsigned char)k.qbin;
      c &= 0x7F;
    }
    int a = c & 0x7F;
    if (needsCtl(k, c)) {
      enc[el++] = (unsigned char)k.qctl;
      c ^= 64;
    } else if (a == k.qctl || (k.qbin && a == k.qbin) || (k.rept && a == k.rept)) {
      enc[el++] = (unsigned char)k.qctl;
    }
    enc[el++] = (unsigned char)c;
    if (k.rept && run >= 3 && run * el > el + 2) {
      piece[pl++] = (unsigned char)k.rept;
      piece[pl++] = (unsigned char)tochar(run);
    } else {
      run = 1;
    }
    memcpy(piece + pl, enc, size_t(el));
    pl += el;
    if (o + pl > cap) break;
    memcpy(out + o, piece, size_t(pl));
    o += pl;
    i += run;
  }
  *outLen = o;
  return i;
}

int km_Decode(const KCODE& k, const unsigned char* in, int n, unsigned char* out, int max) {
  int o = 0;
  for (int i = 0; i < n;) {
    int count = 1;
    int c = in[i++];
    if (k.rept && c == k.rept) {
      if (i >= n) return -1;
      count = unchar(in[i++]);
      if (count < 1 || count > 94 || i >= n) return -1;
      c = in[i++];
    }
    int high = 0;
    if (k.qbin && c == k.qbin) {
      if (i >= n) return -1;
      high = 0x80;
      c = in[i++];
    }
    if (c == k.qctl) {
      if (i >= n) return -1;
      c = in[i++];
      int a = c & 0x7F;
      if ((a >= 64 && a <= 95) || a == 63) c ^= 64;
    }
    c |= high;
    if (o + count > max) return -1;
    memset(out + o, c, size_t(count));
    o += count;
  }
  return o;
}

namespace {
struct Params {
  int maxl = 94, time = 5, npad = 0, padc = 0, eol = 13, qctl = '#', qbin = 'Y', chkt = '3', rept = '~';
  int capas = 0, window = 1, maxlx = 0, whatami = 0;
};

struct Slot {
  bool used = false, acked = false;
  int type = 0, len = 0, tries = 0;
  int64_t sentAt = 0;
  long long filePos = 0;
  unsigned char data[kBufMax];
};

struct Kermit {
  XIO* x = nullptr;
  const char* options = nullptr;
  Params mine, peer;
  KCODE code;
  int chk = 1;         // block check in use (1, 2, 3)
  int sendMax = 90;    // longest packet the peer takes
  bool longPk = false;
  int window = 1;
  bool attrs = false, resend = false;
  bool sevenBit = false;
  // Streaming (both offered it): data packets go out without acknowledgements; any error
  // while streaming ends the transfer.
  bool streaming = false;
  int timeoutMs = 5000;
  unsigned char rbuf[kBufMax + 16] = {};
  int rlen = 0, rseq = 0;
  Slot* slots = nullptr; // 64, by sequence number

  void setup() {
    long l = xopt_Int(options, "L", 4096);
    mine.maxlx = l < 0 ? 0 : l > 9024 ? 9024 : int(l);
    long w = xopt_Int(options, "W", 16);
    mine.window = w < 1 ? 1 : w > 31 ? 31 : int(w);
    long c = xopt_Int(options, "C", 3);
    mine.chkt = '0' + (c >= 1 && c <= 3 ? int(c) : 3);
    sevenBit = xopt_Has(options, "7BIT");
    mine.qbin = sevenBit ? '&' : 'Y';
    code.minimal = xopt_Has(options, "MIN") && !sevenBit;
    mine.capas = (mine.maxlx > 94 ? CAP_LP : 0) | (mine.window > 1 ? CAP_SW : 0) | CAP_AT | CAP_RS;
    long t = xopt_Int(options, "T", 5);
    mine.time = t < 1 ? 1 : t > 60 ? 60 : int(t);
    timeoutMs = mine.time * 1000;
    mine.whatami = WMI_FLAG | WMI_BINARY | (xopt_Has(options, "STREAM") ? WMI_STREAM : 0);
    slots = new Slot[64];
  }
  ~Kermit() { delete[] slots; }

  int initData(unsigned char* d) {
    int n = 0;
    d[n++] = (unsigned char)tochar(94);
    d[n++] = (unsigned char)tochar(mine.time);
    d[n++] = (unsigned char)tochar(0);
    d[n++] = (unsigned char)(0 ^ 64);
    d[n++] = (unsigned char)tochar(13);
    d[n++] = (unsigned char)mine.qctl;
    d[n++] = (unsigned char)mine.qbin;
    d[n++] = (unsigned char)mine.chkt;
    d[n++] = (unsigned char)mine.rept;
    d[n++] = (unsigned char)tochar(mine.capas);
    d[n++] = (unsigned char)tochar(mine.window);
    d[n++] = (unsigned char)tochar(mine.maxlx / 95);
    d[n++] = (unsigned char)tochar(mine.maxlx % 95);
    d[n++] = '0'; // no checkpointing, and its interval unused
    for (int i = 0; i < 3; i++) d[n++] = '_';
    d[n++] = (unsigned char)tochar(mine.whatami);
    return n;
  }

  void parseInit(const unsigned char* d, int n) {
    Params p;
    p.maxl = n > 0 ? unchar(d[0]) : 80;
    p.time = n > 1 ? unchar(d[1]) : 5;
    p.npad = n > 2 ? unchar(d[2]) : 0;
    p.padc = n > 3 ? d[3] ^ 64 : 0;
    p.eol = n > 4 ? unchar(d[4]) : 13;
    p.qctl = n > 5 && d[5] != ' ' ? d[5] : '#';
    p.qbin = n > 6 ? d[6] : 'N';
    p.chkt = n > 7 && d[7] != ' ' ? d[7] : '1';
    p.rept = n > 8 ? d[8] : ' ';
    int i = 9;
    p.capas = n > i ? unchar(d[i]) : 0;
    while (i < n && (unchar(d[i]) & 1)) i++; // continued CAPAS bytes
    i++;
    p.window = n > i ? unchar(d[i]) : 1;
    p.maxlx = n > i + 2 ? unchar(d[i + 1]) * 95 + unchar(d[i + 2]) : 500;
    p.whatami = n > i + 7 ? unchar(d[i + 7]) : 0;
    if (p.maxl < 10 || p.maxl > 94) p.maxl = 80;
    if (p.eol < 1 || p.eol > 31) p.eol = 13;
    if (p.time < 1) p.time = 5;
    peer = p;
    // Agreed: both must offer a feature; the repeat prefix must match. The check type is the
    // receiver's answer, and a receiver answers with the sender's own choice.
    if (p.chkt >= '1' && p.chkt <= '3') mine.chkt = p.chkt;
    chk = p.chkt >= '1' && p.chkt <= '3' ? p.chkt - '0' : 1;
    code.rept = p.rept == mine.rept && p.rept != ' ' ? mine.rept : 0;
    auto isPrefix = [](int c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); };
    code.qbin = 0;
    if (isPrefix(mine.qbin) && (p.qbin == 'Y' || p.qbin == mine.qbin)) code.qbin = mine.qbin;
    else if (isPrefix(p.qbin) && (mine.qbin == 'Y' || mine.qbin == p.qbin)) code.qbin = p.qbin;
    code.qctl = mine.qctl;
    longPk = (p.capas & CAP_LP) && (mine.capas & CAP_LP) && p.maxlx > 94;
    sendMax = longPk ? (p.maxlx < mine.maxlx ? p.maxlx : mine.maxlx) : p.maxl;
    if (sendMax > kBufMax - 16) sendMax = kBufMax - 16;
    window = (p.capas & CAP_SW) && (mine.capas & CAP_SW) ? (p.window < mine.window ? p.window : mine.window) : 1;
    if (window < 1) window = 1;
    attrs = (p.capas & CAP_AT) && (mine.capas & CAP_AT);
    resend = (p.capas & CAP_RS) && (mine.capas & CAP_RS);
    streaming = (p.whatami & WMI_FLAG) && (p.whatami & WMI_STREAM) && (mine.whatami & WMI_STREAM);
    // The peer asks for its time-out; a shorter one of ours only makes recovery quicker.
    timeoutMs = (p.time < mine.time ? p.time : mine.time) * 1000;
    if (timeoutMs < 1000) timeoutMs = 1000;
  }

  void check(const unsigned char* p, int n, int c, unsigned char* out) {
    if (c == 3) {
      uint16_t crc = xcrc_kermit(p, size_t(n));
      out[0] = (unsigned char)tochar((crc >> 12) & 0x0F);
      out[1] = (unsigned char)tochar((crc >> 6) & 0x3F);
      out[2] = (unsigned char)tochar(crc & 0x3F);
      return;
    }
    unsigned s = 0;
    for (int i = 0; i < n; i++) s += p[i];
    if (c == 2) {
      out[0] = (unsigned char)tochar((s >> 6) & 0x3F);
      out[1] = (unsigned char)tochar(s & 0x3F);
    } else {
      out[0] = (unsigned char)tochar((s + ((s & 192) >> 6)) & 63);
    }
  }

  // The check type of a packet: the Send-Init exchange and its NAKs use type 1.
  void send(int type, int seq, const unsigned char* d, int n, int c) {
    unsigned char p[kBufMax + 32];
    int k = 0;
    p[k++] = SOH;
    if (n + 2 + c <= (peer.maxl < 94 ? peer.maxl : 94)) {
      p[k++] = (unsigned char)tochar(n + 2 + c);
      p[k++] = (unsigned char)tochar(seq & 63);
      p[k++] = (unsigned char)type;
    } else {
      p[k++] = (unsigned char)tochar(0);
      p[k++] = (unsigned char)tochar(seq & 63);
      p[k++] = (unsigned char)type;
      int x2 = n + c;
      p[k++] = (unsigned char)tochar(x2 / 95);
      p[k++] = (unsigned char)tochar(x2 % 95);
      unsigned s = 0;
      for (int i = 1; i < k; i++) s += p[i];
      p[k++] = (unsigned char)tochar((s + ((s & 192) >> 6)) & 63);
    }
    memcpy(p + k, d, size_t(n));
    k += n;
    check(p + 1, k - 1, c, p + k);
    k += c;
    p[k++] = (unsigned char)peer.eol;
    for (int i = 0; i < peer.npad; i++) xio_Put(x, (unsigned char)peer.padc);
    xio_PutN(x, p, k);
    xio_Flush(x);
  }

  int getc(int ms) {
    int c = xio_Get(x, ms);
    if (c >= 0 && sevenBit) c &= 0x7F;
    return c;
  }

  // Reads one packet: its type (a letter), or XIO_TIMEOUT / XIO_ABORT, or 0 for a damaged
  // packet. rbuf/rlen/rseq get the data and sequence number.
  int read(int ms, int c) {
    int64_t end = xio_Now() + ms;
    int ch;
    for (;;) {
      int left = int(end - xio_Now());
      if (left < 0) return XIO_TIMEOUT;
      ch = getc(left);
      if (ch < 0) return ch;
      if (ch == SOH) break;
    }
  restart:
    unsigned char h[8];
    int hl = 0;
    for (int i = 0; i < 3; i++) {
      ch = getc(2000);
      if (ch < 0) return ch == XIO_ABORT ? ch : 0;
      if (ch == SOH) goto restart;
      h[hl++] = (unsigned char)ch;
    }
    int len = unchar(h[0]), type = h[2], total;
    rseq = unchar(h[1]);
    if (type == 'S' || type == 'I') c = 1; // Send-Init always with the single-character check
    if (rseq < 0 || rseq > 63) return 0;
    if (len == 0) {
      for (int i = 0; i < 3; i++) {
        ch = getc(2000);
        if (ch < 0) return ch == XIO_ABORT ? ch : 0;
        if (ch == SOH) goto restart;
        h[hl++] = (unsigned char)ch;
      }
      unsigned s = 0;
      for (int i = 0; i < 5; i++) s += h[i];
      if (h[5] != tochar((s + ((s & 192) >> 6)) & 63)) return 0;
      total = unchar(h[3]) * 95 + unchar(h[4]);
    } else {
      if (len < 2 + c) return 0;
      total = len - 2;
    }
    if (total < c || total > kBufMax) return 0;
    for (int i = 0; i < total;) {
      // What is there in one piece, up to a mark (which begins a packet anew).
      int k = xio_GetSome(x, rbuf + i, total - i, sevenBit ? kMark7.bits : kMark.bits);
      if (k > 0) {
        if (sevenBit)
          for (int j = i; j < i + k; j++) rbuf[j] &= 0x7F;
        i += k;
        continue;
      }
      ch = getc(2000);
      if (ch < 0) return ch == XIO_ABORT ? ch : 0;
      if (ch == SOH) goto restart;
      rbuf[i++] = (unsigned char)ch;
    }
    rlen = total - c;
    unsigned char all[kBufMax + 16];
    memcpy(all, h, size_t(hl));
    memcpy(all + hl, rbuf, size_t(rlen));
    unsigned char want[3];
    check(all, hl + rlen, c, want);
    if (memcmp(want, rbuf + rlen, size_t(c)) != 0) return 0;
    return type;
  }

  void error(int seq, const char* text) {
    send('E', seq, (const unsigned char*)text, int(strlen(text)), chk);
  }
  int capacity() const { return sendMax - (longPk ? 7 : 3) - chk - 2; }
};

int failed(XIO* x, Kermit& k, int rc, int seq, const char* what) {
  if (rc == XIO_ABORT) {
    k.error(seq, "Cancelled by user");
    xio_Error(x, "Transfer cancelled");
  } else if (rc == 'N') {
    k.error(seq, "Transmission error while streaming");
    xio_Error(x, "%s: a packet was damaged or lost while streaming, which cannot send it again", what);
  } else if (rc == 'E') {
    char t[120];
    int n = k.rlen < 100 ? k.rlen : 100;
    memcpy(t, k.rbuf, size_t(n));
    t[n] = 0;
    xio_Error(x, "Cancelled by the other side: %s", t);
  } else {
    k.error(seq, "Too many retries");
    xio_Error(x, "%s: too many errors or time-outs", what);
  }
  return 1;
}

// One packet exchanged stop-and-wait: sends it until its ACK comes. Returns 'Y' (rbuf holds
// the ACK's data), 'E', XIO_ABORT or XIO_TIMEOUT.
int exchange(Kermit& k, int type, int seq, const unsigned char* d, int n, int c) {
  for (int tries = 0; tries < kRetries; tries++) {
    k.send(type, seq, d, n, c);
    int64_t end = xio_Now() + k.timeoutMs;
    for (;;) {
      int left = int(end - xio_Now());
      int t = left > 0 ? k.read(left, c) : XIO_TIMEOUT;
      if (t == XIO_ABORT || t == 'E') return t;
      if (t == 'Y' && k.rseq == (seq & 63)) return 'Y';
      if (t == 'N' && k.rseq == ((seq + 1) & 63)) return 'Y'; // NAK of the next one acknowledges this
      if (t == 'N' || t == XIO_TIMEOUT || t == 0) break;
    }
    k.x->errors++;
  }
  return XIO_TIMEOUT;
}

// Streams a file's data from the current position: packet after packet, none acknowledged.
// The receiver is silent while all is well, so anything it sends but a skip request is an
// error. 0 at the end of the file or on a skip; else XIO_ABORT, 'E' or 'N' (NAK, damage).
int streamData(Kermit& k, FILE* f, int& seq, long long pos, bool& skipped) {
  XIO* x = k.x;
  unsigned char raw[kBufMax / 2], pk[kBufMax];
  int rawLen = 0, rawOff = 0;
  for (;;) {
    if (xio_Aborted(x)) return XIO_ABORT;
    if (rawOff >= rawLen) {
      rawLen = int(xio_Read(x, f, raw, sizeof raw));
      rawOff = 0;
      if (rawLen <= 0) return 0;
    }
    int len = 0;
    int used = km_Encode(k.code, raw + rawOff, rawLen - rawOff, pk, k.capacity(), &len);
    rawOff += used;
    pos += used;
    seq = (seq + 1) & 63;
    k.send('D', seq, pk, len, k.chk);
    xio_Progress(x, pos);
    while (xio_Ready(x)) {
      int t = k.read(0, k.chk);
      if (t == XIO_TIMEOUT) break; // only line noise
      if (t == XIO_ABORT || t == 'E') return t;
      if (t == 'Y' && k.rlen > 0 && (k.rbuf[0] == 'X' || k.rbuf[0] == 'Z')) {
        skipped = true;
        return 0;
      }
      if (t != 'Y') return 'N';
    }
  }
}
} // namespace

int km_Send(XIO* x, const char* options, int count, const char* const* names) {
  Kermit k;
  k.x = x, k.options = options;
  k.setup();
  xio_Begin(x, "Kermit Upload", XIO_UPLOAD);
  long long total = 0;
  struct stat st;
  for (int i = 0; i < count; i++)
    if (stat(names[i], &st) == 0) total += (long long)st.st_size;
  if (count > 1) xio_Total(x, total);
  unsigned char d[kBufMax];
  int n = k.initData(d);
  int seq = 0, rc = exchange(k, 'S', seq, d, n, 1);
  if (rc != 'Y') {
    int r = failed(x, k, rc, seq, "Send-Init");
    xio_End(x);
    return r;
  }
  k.parseInit(k.rbuf, k.rlen);
  if (k.streaming) xio_Message(x, "Streaming: the data goes without acknowledgements");
  int result = 0;
  for (int fi = 0; fi < count; fi++) {
    char path[XIO_PATHMAX];
    long long size = 0;
    FILE* f = xio_NextUpload(x, names[fi], path, &size, &result);
    if (!f) continue;
    // File header with the name.
    const char* base = xio_BaseName(path);
    int nl = 0;
    km_Encode(k.code, (const unsigned char*)base, int(strlen(base)), d, k.capacity(), &nl);
    seq = (seq + 1) & 63;
    rc = exchange(k, 'F', seq, d, nl, k.chk);
    long long start = 0;
    bool skip = false;
    if (rc == 'Y' && k.attrs) { // attributes: exact size, date, binary
      char a[200];
      int an = 0;
      char v[64];
      int vl = snprintf(v, sizeof v, "%lld", size);
      an += snprintf(a + an, sizeof a - size_t(an), "1%c%s", tochar(vl), v);
      vl = snprintf(v, sizeof v, "%lld", (size + 1023) / 1024);
      an += snprintf(a + an, sizeof a - size_t(an), "!%c%s", tochar(vl), v);
      time_t mt = stat(path, &st) == 0 ? st.st_mtime : 0;
      struct tm tmv;
      gmtime_r(&mt, &tmv);
      vl = int(strftime(v, sizeof v, "%Y%m%d %H:%M:%S", &tmv));
      an += snprintf(a + an, sizeof a - size_t(an), "#%c%s", tochar(vl), v);
      an += snprintf(a + an, sizeof a - size_t(an), "\"%cB8", tochar(2));
      if (k.resend && xopt_Has(options, "R")) an += snprintf(a + an, sizeof a - size_t(an), "+%cR", tochar(1));
      seq = (seq + 1) & 63;
      rc = exchange(k, 'A', seq, (const unsigned char*)a, an, k.chk);
      if (rc == 'Y' && k.rlen > 0 && k.rbuf[0] == 'N') skip = true; // refused
      // "1" with a length: the receiver already has that much (recovery).
      for (int i = k.rlen > 0 && k.rbuf[0] == 'Y' ? 1 : 0; rc == 'Y' && i + 1 < k.rlen;) {
        int tag = k.rbuf[i], l = unchar(k.rbuf[i + 1]);
        if (l < 0 || i + 2 + l > k.rlen) break;
        if (tag == '1' && k.resend) {
          char num[32];
          int m = l < 31 ? l : 31;
          memcpy(num, k.rbuf + i + 2, size_t(m));
          num[m] = 0;
          start = atoll(num);
          if (start < 0 || start > size) start = 0;
        }
        i += 2 + l;
      }
    }
    if (rc != 'Y') {
      xio_Close(x, f);
      xio_FileEnd(x, 0);
      result = failed(x, k, rc, seq, "File header");
      break;
    }
    if (skip) {
      xio_Close(x, f);
      xio_Message(x, "Refused by the receiver: %s", base);
      seq = (seq + 1) & 63;
      rc = exchange(k, 'Z', seq, (const unsigned char*)"D", 1, k.chk);
      xio_FileEnd(x, 0);
      if (rc != 'Y') {
        result = failed(x, k, rc, seq, "EOF");
        break;
      }
      continue;
    }
    if (start > 0) xio_Message(x, "Resuming at %lld", start);
    xio_Seek(x, f, start);
    bool fileSkipped = false;
    rc = 0;
    if (k.streaming) rc = streamData(k, f, seq, start, fileSkipped);
    // Data with a sliding window: packets seq..seq+window-1 may be out unacknowledged.
    long long pos = start, readPos = start;
    unsigned char raw[kBufMax];
    int rawLen = 0, rawOff = 0;
    bool eof = false;
    int wbase = (seq + 1) & 63, next = wbase, out = 0;
    for (int i = 0; i < 64; i++) k.slots[i].used = false;
    while (!k.streaming && !(eof && out == 0 && rawOff >= rawLen)) {
      if (xio_Aborted(x)) {
        rc = XIO_ABORT;
        break;
      }
      // Fill the window.
      while (out < k.window && !(eof && rawOff >= rawLen) && !fileSkipped) {
        if (rawOff >= rawLen) {
          rawLen = int(xio_Read(x, f, raw, sizeof raw / 2));
          rawOff = 0;
          if (rawLen <= 0) {
            rawLen = 0;
            eof = true;
            break;
          }
        }
        Slot& s = k.slots[next];
        int used = km_Encode(k.code, raw + rawOff, rawLen - rawOff, s.data, k.capacity(), &s.len);
        rawOff += used;
        readPos += used;
        s.used = true, s.acked = false, s.tries = 0, s.type = 'D', s.filePos = readPos;
        k.send('D', next, s.data, s.len, k.chk);
        s.sentAt = xio_Now();
        next = (next + 1) & 63;
        out++;
      }
      if (out == 0) continue;
      int t = k.read(xio_Ready(x) || out >= k.window || eof ? 200 : 0, k.chk);
      if (t == XIO_ABORT || t == 'E') {
        rc = t;
        break;
      }
      auto inWindow = [&](int s) { return ((s - wbase) & 63) < out; };
      if (t == 'Y' && inWindow(k.rseq)) {
        k.slots[k.rseq].acked = true;
        if (k.rlen > 0 && (k.rbuf[0] == 'X' || k.rbuf[0] == 'Z')) fileSkipped = true;
      } else if (t == 'N') {
        if (inWindow(k.rseq)) {
          Slot& s = k.slots[k.rseq];
          if (++s.tries > kRetries) {
            rc = XIO_TIMEOUT;
            break;
          }
          x->errors++;
          k.send('D', k.rseq, s.data, s.len, k.chk);
          s.sentAt = xio_Now();
        } else if (k.rseq == next && k.window == 1) { // stop-and-wait: NAK of the next one
          for (int i = 0; i < out; i++) k.slots[(wbase + i) & 63].acked = true; // acknowledges this
        }
      }
      // Slide past what is acknowledged.
      bool slid = false;
      while (out > 0 && k.slots[wbase].acked) {
        pos = k.slots[wbase].filePos;
        k.slots[wbase].used = false;
        seq = wbase;
        wbase = (wbase + 1) & 63;
        out--;
        slid = true;
      }
      // The time-out runs from the last progress: packets queued on a slow line behind the
      // acknowledged ones are not late.
      if (slid && out > 0) k.slots[wbase].sentAt = xio_Now();
      xio_Progress(x, pos);
      if (fileSkipped && out == 0) break;
      // The oldest waited too long: send it again.
      if (out > 0) {
        Slot& s = k.slots[wbase];
        if (xio_Now() - s.sentAt > k.timeoutMs) {
          if (++s.tries > kRetries) {
            rc = XIO_TIMEOUT;
            break;
          }
          x->errors++;
          xio_Error(x, "Timeout, sending packet %d again", wbase);
          k.send('D', wbase, s.data, s.len, k.chk);
          s.sentAt = xio_Now();
        }
      }
    }
    xio_Close(x, f);
    if (rc != 0) {
      xio_FileEnd(x, 0);
      result = failed(x, k, rc, seq, "Data");
      xio_End(x);
      return result;
    }
    seq = (seq + 1) & 63;
    rc = exchange(k, 'Z', seq, (const unsigned char*)(fileSkipped ? "D" : ""), fileSkipped ? 1 : 0, k.chk);
    if (rc != 'Y') {
      xio_FileEnd(x, 0);
      result = failed(x, k, rc, seq, "EOF");
      xio_End(x);
      return result;
    }
    if (fileSkipped) {
      xio_Message(x, "Skipped by the receiver: %s", base);
      xio_FileEnd(x, 0);
      continue;
    }
    xio_Progress(x, size, true);
    xio_FileEnd(x, size);
    xio_After(x, path, 0);
  }
  seq = (seq + 1) & 63;
  rc = exchange(k, 'B', seq, nullptr, 0, k.chk);
  if (rc != 'Y' && result == 0) result = failed(x, k, rc, seq, "End");
  xio_End(x);
  return result;
}

namespace {
// Parses the attributes: exact size ("1", else "!" in K), date ("#").
void parseAttrs(const unsigned char* a, int n, long long* size, long* mtime) {
  for (int i = 0; i + 1 < n;) {
    int tag = a[i], l = unchar(a[i + 1]);
    if (l < 0 || i + 2 + l > n) break;
    char v[96];
    int m = l < 95 ? l : 95;
    memcpy(v, a + i + 2, size_t(m));
    v[m] = 0;
    if (tag == '1') *size = atoll(v);
    else if (tag == '!' && *size < 0) *size = atoll(v) * 1024;
    else if (tag == '#') {
      struct tm t = {};
      int Y, M, D, h = 0, mi = 0, s = 0;
      int got = sscanf(v, "%4d%2d%2d %d:%d:%d", &Y, &M, &D, &h, &mi, &s);
      if (got >= 3 && Y > 1900) {
        t.tm_year = Y - 1900, t.tm_mon = M - 1, t.tm_mday = D, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
        *mtime = long(timegm(&t));
      }
    }
    i += 2 + l;
  }
}
} // namespace

int km_Receive(XIO* x, const char* options, const char* target, const char* get) {
  Kermit k;
  k.x = x, k.options = options;
  k.setup();
  xio_Begin(x, "Kermit Download", XIO_DOWNLOAD);
  unsigned char d[kBufMax];
  int result = 0;
  // A server is asked for the files (R, answered by its Send-Init); a sender starts by itself.
  unsigned char req[256];
  int reqLen = 0;
  if (get && *get) {
    int n = int(strlen(get));
    if (km_Encode(k.code, (const unsigned char*)get, n, req, 90, &reqLen) < n) {
      xio_Error(x, "The name is too long for a Kermit server: %s", get);
      xio_End(x);
      return 1;
    }
    xio_Message(x, "Asking the server for %s", get);
    k.send('R', 0, req, reqLen, 1);
  }
  // Send-Init from the sender.
  int t = 0, tries = 0;
  for (;;) {
    t = k.read(k.timeoutMs, 1);
    if (t == 'S') break;
    if (t == XIO_ABORT || t == 'E') {
      result = failed(x, k, t, 0, "");
      xio_End(x);
      return result;
    }
    if (++tries > kRetries * 2) {
      result = failed(x, k, XIO_TIMEOUT, 0, "Send-Init");
      xio_End(x);
      return result;
    }
    if ((t == XIO_TIMEOUT || t == 0) && reqLen) k.send('R', 0, req, reqLen, 1);
    else if (t == XIO_TIMEOUT || t == 0) k.send('N', 0, nullptr, 0, 1);
  }
  k.parseInit(k.rbuf, k.rlen);
  if (k.streaming) xio_Message(x, "Streaming: the data comes without acknowledgements");
  int n = k.initData(d);
  int initSeq = k.rseq;
  k.send('Y', initSeq, d, n, 1);
  int expect = (initSeq + 1) & 63; // next packet wanted
  FILE* f = nullptr;
  char path[XIO_PATHMAX] = "";
  long long size = -1, pos = 0;
  long mtime = 0;
  bool firstFile = true, discard = false;
  // The window: packets expect..expect+window-1 are taken, in any order.
  struct Held {
    bool has = false;
    int len = 0;
    unsigned char data[kBufMax];
  };
  Held* held = new Held[64];
  std::vector<unsigned char> plain(kBufMax); // a streamed packet's data
  int64_t nakAt[64] = {};
  int bad = 0; // damaged packets since the last progress
  tries = 0;
  auto closeFile = [&](bool finished) {
    if (!f) return;
    xio_EndDownload(x, f, path, mtime, pos, finished);
    f = nullptr;
  };
  for (;;) {
    if (xio_Aborted(x)) {
      closeFile(false);
      result = failed(x, k, XIO_ABORT, expect, "");
      break;
    }
    t = k.read(k.timeoutMs, k.chk);
    if (t == XIO_ABORT) {
      closeFile(false);
      result = failed(x, k, t, expect, "");
      break;
    }
    if (t == 'E') {
      closeFile(false);
      result = failed(x, k, t, expect, "");
      break;
    }
    // While streaming nothing is sent again: a damaged or missing data packet ends it.
    bool streamLost = k.streaming && f && (t == 0 || (t == 'D' && k.rseq != expect));
    if (streamLost) {
      closeFile(false);
      k.error(expect, "Transmission error while streaming");
      xio_Error(x, "Data: packet %d was damaged or lost while streaming, which cannot send it again", expect);
      result = 1;
      goto done;
    }
    if (t == XIO_TIMEOUT || t == 0) {
      // Damaged packets come in runs after a line hit, as many as the window holds: they
      // count against a limit of their own, and ask again for the wanted one at most every
      // 200 ms; only time-outs use up the retries.
      if (t == 0 ? ++bad > kRetries * (k.window + 1) : ++tries > kRetries) {
        closeFile(false);
        result = failed(x, k, XIO_TIMEOUT, expect, "Data");
        break;
      }
      xio_Error(x, t == 0 ? "Bad packet" : "Timeout");
      if (t == 0 && xio_Now() - nakAt[expect] < 200) continue;
      nakAt[expect] = t == 0 ? xio_Now() : 0;
      k.send('N', expect, nullptr, 0, k.chk);
      continue;
    }
    int s = k.rseq;
    int ahead = (s - expect) & 63;
    if (t == 'D' && f && k.streaming) { // in order (checked above), not acknowledged
      int len = km_Decode(k.code, k.rbuf, k.rlen, plain.data(), kBufMax);
      if (len < 0 || (!discard && !xio_Write(x, f, plain.data(), size_t(len)))) {
        xio_Error(x, len < 0 ? "Data: a bad packet while streaming" : "Cannot write %s", path);
        closeFile(false);
        k.error(expect, len < 0 ? "Transmission error while streaming" : "Cannot write the file");
        result = 1;
        goto done;
      }
      if (x->skipFlag) k.send('Y', s, (const unsigned char*)"X", 1, k.chk);
      pos += len;
      expect = (expect + 1) & 63;
      tries = bad = 0;
      xio_Progress(x, pos);
      continue;
    }
    if (ahead >= 32) { // an old packet again: our ACK was lost
      if (t == 'S') k.send('Y', s, d, k.initData(d), 1);
      else k.send('Y', s, nullptr, 0, k.chk);
      continue;
    }
    if (t == 'D' && f && ahead < k.window) { // data, maybe ahead of a gap
      if (!held[s].has) {
        int len = km_Decode(k.code, k.rbuf, k.rlen, held[s].data, kBufMax);
        if (len < 0) {
          k.send('N', s, nullptr, 0, k.chk);
          continue;
        }
        held[s].has = true, held[s].len = len;
      }
      k.send('Y', s, (const unsigned char*)(x->skipFlag ? "X" : ""), x->skipFlag ? 1 : 0, k.chk);
      for (int g = expect; g != s; g = (g + 1) & 63) // ask again for what is missing before it
        if (!held[g].has && xio_Now() - nakAt[g] > 1000) {
          k.send('N', g, nullptr, 0, k.chk);
          nakAt[g] = xio_Now();
        }
      while (held[expect].has) {
        if (!discard && !xio_Write(x, f, held[expect].data, size_t(held[expect].len))) {
          xio_Error(x, "Cannot write %s", path);
          closeFile(false);
          k.error(expect, "Cannot write the file");
          result = 1;
          goto done;
        }
        pos += held[expect].len;
        held[expect].has = false;
        expect = (expect + 1) & 63;
        tries = bad = 0;
      }
      xio_Progress(x, pos);
      continue;
    }
    if (ahead != 0) { // a non-data packet must come in order
      k.send('N', expect, nullptr, 0, k.chk);
      continue;
    }
    tries = bad = 0;
    switch (t) {
    case 'F': {
      char name[1024];
      int nl = km_Decode(k.code, k.rbuf, k.rlen, (unsigned char*)name, sizeof name - 1);
      if (nl < 0) nl = 0;
      name[nl] = 0;
      closeFile(false);
      xio_BatchPath(x, target, firstFile ? 0 : 1, name, path, sizeof path);
      firstFile = false;
      size = -1, mtime = 0, pos = 0, discard = false;
      const char* stored = xio_BaseName(path);
      int sl = 0;
      km_Encode(k.code, (const unsigned char*)stored, int(strlen(stored)), d, 90, &sl);
      k.send('Y', s, d, sl, k.chk);
      expect = (expect + 1) & 63;
      // Without attributes the file opens now; with them, at the first data.
      break;
    }
    case 'A': {
      parseAttrs(k.rbuf, k.rlen, &size, &mtime);
      bool wantsRecovery = false;
      for (int i = 0; i + 1 < k.rlen;) {
        int tag = k.rbuf[i], l = unchar(k.rbuf[i + 1]);
        if (l < 0 || i + 2 + l > k.rlen) break;
        if (tag == '+' && l >= 1 && k.rbuf[i + 2] == 'R') wantsRecovery = true;
        i += 2 + l;
      }
      int resume = 0;
      if (xio_CheckDownload(x, path, mtime, &resume) != 0) {
        xio_Message(x, "Skipped: %s", xio_BaseName(path));
        k.send('Y', s, (const unsigned char*)"N", 1, k.chk);
        discard = true;
        expect = (expect + 1) & 63;
        break;
      }
      long long have = 0;
      struct stat st;
      // Only a sender that announced recovery starts at our length; another one (a plain
      // send) sends the whole file whatever we answer, so it is taken anew.
      if (wantsRecovery && k.resend && stat(path, &st) == 0) have = (long long)st.st_size;
      else if (resume && stat(path, &st) == 0 && st.st_size > 0)
        xio_Message(x, "The sender does not resume files: %s comes whole", xio_BaseName(path));
      if (size >= 0 && have >= size) have = 0;
      f = xio_Open(x, path, have > 0 ? "ab" : "wb");
      if (!f) {
        xio_Error(x, "Cannot create %s", path);
        k.send('Y', s, (const unsigned char*)"N", 1, k.chk);
        discard = true;
        result = 1;
        expect = (expect + 1) & 63;
        break;
      }
      pos = have;
      xio_FileStart(x, path, size > 0 ? size : 0);
      if (have > 0) {
        xio_Message(x, "Resuming at %lld", have);
        char a[40];
        char v[24];
        int vl = snprintf(v, sizeof v, "%lld", have);
        int an = snprintf(a, sizeof a, "1%c%s", tochar(vl), v);
        k.send('Y', s, (const unsigned char*)a, an, k.chk);
      } else {
        k.send('Y', s, nullptr, 0, k.chk);
      }
      expect = (expect + 1) & 63;
      break;
    }
    case 'D': // the first data without attributes: open the file now
      if (!f && !discard) {
        int resume = 0;
        if (xio_CheckDownload(x, path, 0, &resume) != 0) {
          discard = true;
          k.send('Y', s, (const unsigned char*)"X", 1, k.chk);
          expect = (expect + 1) & 63;
          break;
        }
        f = xio_Open(x, path, "wb");
        if (!f) {
          xio_Error(x, "Cannot create %s", path);
          k.error(s, "Cannot create the file");
          result = 1;
          goto done;
        }
        xio_FileStart(x, path, 0);
        pos = 0;
        // Handled as data from here.
        int len = km_Decode(k.code, k.rbuf, k.rlen, held[s].data, kBufMax);
        if (len < 0) {
          k.send('N', s, nullptr, 0, k.chk);
          break;
        }
        held[s].has = true, held[s].len = len;
        k.send('Y', s, nullptr, 0, k.chk);
        while (held[expect].has) {
          xio_Write(x, f, held[expect].data, size_t(held[expect].len));
          pos += held[expect].len;
          held[expect].has = false;
          expect = (expect + 1) & 63;
        }
      } else { // refused or skipped: acknowledge and drop
        k.send('Y', s, (const unsigned char*)"X", 1, k.chk);
        expect = (expect + 1) & 63;
      }
      break;
    case 'Z': {
      bool dropped = k.rlen > 0 && k.rbuf[0] == 'D';
      k.send('Y', s, nullptr, 0, k.chk);
      expect = (expect + 1) & 63;
      if (f && !dropped && size >= 0 && pos != size) { // not what was announced: say so
        xio_Error(x, "File size %lld, received %lld", size, pos);
        result = 1;
      }
      closeFile(f && !dropped && !x->skipFlag);
      x->skipFlag = 0;
      break;
    }
    case 'B':
      k.send('Y', s, nullptr, 0, k.chk);
      closeFile(false);
      goto done;
    case 'S': // a new Send-Init: our ACK was lost and the sender began again
      k.send('Y', s, d, k.initData(d), 1);
      expect = (s + 1) & 63;
      break;
    default:
      k.error(s, "Unsupported packet type");
      xio_Error(x, "Packet type %c refused", t);
      expect = (expect + 1) & 63;
      break;
    }
  }
done:
  delete[] held;
  xio_End(x);
  return result;
}

int km_Generic(XIO* x, const char* options, char command) {
  Kermit k;
  k.x = x, k.options = options;
  k.setup();
  xio_Begin(x, command == 'L' ? "Kermit Bye" : "Kermit Finish", XIO_UPLOAD);
  unsigned char d[2] = {(unsigned char)command, 0};
  int rc = exchange(k, 'G', 0, d, 1, 1);
  int result = rc == 'Y' ? 0 : failed(x, k, rc, 0, command == 'L' ? "BYE" : "FINISH");
  if (!result) xio_Message(x, "The server acknowledged %s", command == 'L' ? "BYE" : "FINISH");
  xio_End(x);
  return result;
}
