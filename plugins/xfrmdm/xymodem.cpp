#include "xymodem.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "xcrc.h"

namespace {
enum : int { SOH = 1, STX = 2, EOT = 4, ACK = 6, NAK = 0x15, CAN = 0x18, CPMEOF = 0x1A };
constexpr int kRetries = 10;
constexpr int kStartWait = 60000; // a sender waits this long for the receiver to begin

// Waits up to ms for one of the bytes in wanted (NUL-terminated); CAN twice in a row is CAN.
int awaitByte(XIO* x, int ms, const char* wanted) {
  int64_t end = xio_Now() + ms;
  bool can = false;
  for (;;) {
    int left = int(end - xio_Now());
    if (left < 0) return XIO_TIMEOUT;
    int c = xio_Get(x, left);
    if (c < 0) return c;
    if (c == CAN) {
      if (can) return CAN;
      can = true;
      continue;
    }
    can = false;
    if (c && strchr(wanted, c)) return c;
  }
}

// The receiver's answer to a block or EOT: ACK, NAK, 'C'/'G' (start requests), CAN (twice in
// a row: the peer cancelled), XIO_TIMEOUT or XIO_ABORT.
int answer(XIO* x, int ms) {
  static const char kAnswers[] = {ACK, NAK, 'C', 'G', 0};
  return awaitByte(x, ms, kAnswers);
}

struct Sender {
  XIO* x;
  int proto;
  bool crc = true, g = false, big = false;

  unsigned char head[3] = {}, body[1024] = {}, tail[2] = {};
  int size = 0, tl = 0;

  // Frames one block (128 or 1024 bytes, padded) into head, body and tail.
  void frame(int num, const unsigned char* data, int len, bool header) {
    size = len > 128 ? 1024 : 128;
    head[0] = (unsigned char)(size == 1024 ? STX : SOH), head[1] = (unsigned char)num, head[2] = (unsigned char)(255 - num);
    memcpy(body, data, size_t(len));
    memset(body + len, header ? 0 : CPMEOF, size_t(size - len));
    if (crc) {
      uint16_t c = xcrc_16(0, body, size_t(size));
      tail[0] = (unsigned char)(c >> 8), tail[1] = (unsigned char)c, tl = 2;
    } else {
      unsigned s = 0;
      for (int i = 0; i < size; i++) s += body[i];
      tail[0] = (unsigned char)s, tl = 1;
    }
  }

  void put() {
    xio_PutN(x, head, 3);
    xio_PutN(x, body, size);
    xio_PutN(x, tail, tl);
  }

  // Sends one block and waits for its ACK (none in YMODEM-g). 0, or a failure code.
  int sendBlock(int num, const unsigned char* data, int len, bool first, bool header = false) {
    frame(num, data, len, header);
    for (int tries = 0; tries < kRetries; tries++) {
      if (xio_Aborted(x)) return XIO_ABORT;
      put();
      if (g && !header) {
        if (xio_Ready(x)) { // an error from a streaming receiver ends the transfer
          int c = answer(x, 0);
          if (c == CAN || c == NAK) return CAN;
        }
        return 0;
      }
      int c = answer(x, 10000);
      if (c == ACK) return 0;
      if (c == CAN || c == XIO_ABORT) return c;
      if (c == 'C' && !first && !header) { // a stale start request, not an answer: wait more
        c = answer(x, 10000);
        if (c == ACK) return 0;
        if (c == CAN || c == XIO_ABORT) return c;
      }
      xio_Error(x, c == XIO_TIMEOUT ? "Timeout on block %d" : "Block %d refused", num);
    }
    return XIO_TIMEOUT;
  }

  // Waits for the receiver's start request; sets the checksum kind.
  int waitStart() {
    int64_t end = xio_Now() + kStartWait;
    while (xio_Now() < end) {
      int c = answer(x, int(end - xio_Now()));
      if (c == 'C') { crc = true, g = false; return 0; }
      if (c == 'G' && proto == XY_YMODEM) { crc = true, g = true; return 0; }
      if (c == NAK) { crc = false, g = false; return 0; }
      if (c == CAN || c == XIO_ABORT) return c;
    }
    return XIO_TIMEOUT;
  }

  int sendEot() {
    for (int tries = 0; tries < kRetries; tries++) {
      xio_Put(x, EOT);
      int c = answer(x, 10000);
      if (c == ACK) return 0;
      if (c == CAN || c == XIO_ABORT) return c;
    }
    return XIO_TIMEOUT;
  }

  // The empty header block that ends a batch. Every file is acknowledged by now, so a
  // receiver that ends without answering it (its last ACK can be lost when a pty closes) has
  // had everything: a few quiet seconds end the batch as done.
  int sendEnd() {
    unsigned char empty[128] = {};
    frame(0, empty, 128, true);
    for (int tries = 0; tries < kRetries; tries++) {
      if (xio_Aborted(x)) return XIO_ABORT;
      put();
      int c = answer(x, 3000);
      if (c == ACK) return 0;
      if (c == CAN || c == XIO_ABORT) return c;
      if (c == XIO_TIMEOUT) {
        xio_Message(x, "No answer to the end of the batch: every file was acknowledged");
        return 0;
      }
    }
    return XIO_TIMEOUT;
  }

  // One file: YMODEM's header block, the data, EOT. Returns 0 or a failure.
  int sendFile(const char* path, FILE* f, long long size) {
    int rc;
    if (proto == XY_YMODEM) {
      unsigned char hdr[1024];
      memset(hdr, 0, sizeof hdr);
      struct stat st;
      long mtime = 0, mode = 0100644;
      if (stat(path, &st) == 0) mtime = long(st.st_mtime), mode = long(st.st_mode);
      int n = snprintf((char*)hdr, 900, "%s", xio_BaseName(path));
      n += 1 + snprintf((char*)hdr + n + 1, sizeof hdr - size_t(n) - 2, "%lld %lo %lo 0", size, mtime, mode);
      if ((rc = sendBlock(0, hdr, n < 128 ? 128 : 1024, true, true)) != 0) return rc;
      if ((rc = waitStart()) != 0) return rc; // the receiver asks again for the data
    }
    unsigned char buf[1024];
    long long done = 0;
    int num = 1;
    bool first = true;
    for (;;) {
      int want = (big || proto == XY_YMODEM) ? 1024 : 128;
      size_t n = xio_Read(x, f, buf, size_t(want));
      if (n == 0) break;
      if ((rc = sendBlock(num & 0xFF, buf, int(n), first)) != 0) return rc;
      first = false;
      num++;
      done += (long long)n;
      xio_Progress(x, done);
    }
    xio_Progress(x, done, true);
    return sendEot();
  }
};

int failed(XIO* x, int rc) {
  if (rc == XIO_ABORT) {
    xio_SendCancel(x);
    xio_Error(x, "Transfer cancelled");
  } else if (rc == CAN) {
    xio_Error(x, "Cancelled by the other side");
  } else {
    xio_SendCancel(x);
    xio_Error(x, "Too many errors or time-outs");
  }
  return 1;
}
} // namespace

int xy_Send(XIO* x, int proto, const char* options, int count, const char* const* names) {
  Sender s{x, proto};
  s.big = proto == XY_YMODEM || xopt_Has(options, "1K");
  xio_Begin(x, proto == XY_YMODEM ? "YModem Upload" : "XModem Upload", XIO_UPLOAD);
  if (proto == XY_YMODEM && count > 1) {
    long long total = 0;
    struct stat st;
    for (int i = 0; i < count; i++)
      if (stat(names[i], &st) == 0) total += (long long)st.st_size;
    xio_Total(x, total);
  }
  int result = 0;
  for (int i = 0; i < count && (proto == XY_YMODEM || i == 0); i++) {
    char path[XIO_PATHMAX];
    long long size = 0;
    FILE* f = xio_NextUpload(x, names[i], path, &size, &result);
    if (!f) continue;
    int rc = s.waitStart();
    if (rc == 0) rc = s.sendFile(path, f, size);
    xio_Close(x, f);
    if (rc != 0) {
      xio_FileEnd(x, 0);
      result = failed(x, rc);
      xio_End(x);
      return result;
    }
    xio_FileEnd(x, size);
    xio_After(x, path, 0);
  }
  if (proto == XY_YMODEM) { // the empty header block ends the batch
    int rc = s.waitStart();
    if (rc == 0) rc = s.sendEnd();
    if (rc != 0) result = failed(x, rc);
  }
  xio_End(x);
  return result;
}

namespace {
struct Receiver {
  XIO* x;
  int proto;
  bool crc = true, g = false;
  int start = 'C';
  unsigned char data[1024] = {};
  int len = 0, num = 0;

  // Reads the rest of a block after its first byte; 1 when good, 0 when damaged.
  int readBlock(int first) {
    len = first == STX ? 1024 : 128;
    unsigned char raw[1024 + 4];
    int need = 2 + len + (crc ? 2 : 1);
    for (int i = 0; i < need;) {
      int k = xio_GetSome(x, raw + i, need - i); // what is there in one piece
      if (k > 0) {
        i += k;
        continue;
      }
      int c = xio_Get(x, 1000);
      if (c == XIO_ABORT) return XIO_ABORT;
      if (c < 0) return 0;
      raw[i++] = (unsigned char)c;
    }
    if ((raw[0] ^ raw[1]) != 0xFF) return 0;
    num = raw[0];
    memcpy(data, raw + 2, size_t(len));
    if (crc) {
      uint16_t c = xcrc_16(0, data, size_t(len));
      if (raw[2 + len] != (c >> 8) || raw[3 + len] != (c & 0xFF)) return 0;
    } else {
      unsigned s = 0;
      for (int i = 0; i < len; i++) s += data[i];
      if (raw[2 + len] != (s & 0xFF)) return 0;
    }
    return 1;
  }

  // Waits for the first byte of a block: SOH, STX, EOT, CAN (twice), timeout or abort.
  int blockStart(int ms) {
    static const char kStarts[] = {SOH, STX, EOT, 0};
    return awaitByte(x, ms, kStarts);
  }

  void nak() {
    xio_Purge(x, 300, 3000); // let the rest of a damaged block pass
    xio_Put(x, NAK);
    xio_Flush(x);
  }

  // Sends the start request until a block begins. Falls back from CRC to the checksum after
  // a few unanswered requests (XMODEM only: YMODEM always uses CRC).
  int begin(int* first) {
    for (int tries = 0; tries < kRetries * 2; tries++) {
      if (proto == XY_XMODEM && start == 'C' && tries == 4) start = NAK, crc = false;
      xio_Put(x, (unsigned char)start);
      int c = blockStart(tries < 10 ? 1000 : 3000); // the first requests may meet no one yet
      if (c == XIO_TIMEOUT) continue;
      *first = c;
      return c < 0 || c == CAN ? c : 0;
    }
    return XIO_TIMEOUT;
  }
};
} // namespace

int xy_Receive(XIO* x, int proto, const char* options, const char* target) {
  Receiver r{x, proto};
  r.g = proto == XY_YMODEM && xopt_Has(options, "G");
  r.crc = !(proto == XY_XMODEM && xopt_Has(options, "SUM"));
  r.start = r.g ? int('G') : r.crc ? int('C') : int(NAK);
  xio_Begin(x, proto == XY_YMODEM ? "YModem Download" : "XModem Download", XIO_DOWNLOAD);
  int result = 0;
  bool firstFile = true;
  for (;;) { // one file per pass (XMODEM: exactly one)
    char path[XIO_PATHMAX];
    long long size = -1;
    long mtime = 0;
    int first = 0, rc;
    if ((rc = r.begin(&first)) != 0) {
      result = failed(x, rc);
      break;
    }
    bool skipFile = false;
    if (proto == XY_YMODEM) { // block 0: name, size, date
      int ok = first == EOT ? 2 : r.readBlock(first);
      int tries = 0;
      while (ok != 1 || r.num != 0) {
        if (ok == XIO_ABORT || ++tries > kRetries) {
          result = failed(x, ok == XIO_ABORT ? XIO_ABORT : XIO_TIMEOUT);
          goto done;
        }
        if (ok == 2) { // the last file's EOT again: our ACK was lost
          xio_Put(x, ACK);
          if ((rc = r.begin(&first)) != 0) {
            result = failed(x, rc);
            goto done;
          }
        } else {
          xio_Error(x, "Bad header block");
          r.nak();
          first = r.blockStart(10000);
          if (first == XIO_TIMEOUT) {
            ok = 0;
            continue;
          }
        }
        if (first < 0 || first == CAN) {
          result = failed(x, first);
          goto done;
        }
        ok = first == EOT ? 2 : r.readBlock(first);
      }
      xio_Put(x, ACK);
      if (r.data[0] == 0) break; // the empty header ends the batch
      r.data[r.len - 1] = 0;
      const char* info = (const char*)r.data + strlen((const char*)r.data) + 1;
      char* e;
      size = strtoll(info, &e, 10);
      if (e == info) size = -1;
      else mtime = strtol(e, nullptr, 8);
      xio_BatchPath(x, target, firstFile ? 0 : 1, (const char*)r.data, path, sizeof path);
      int resume = 0;
      skipFile = xio_CheckDownload(x, path, mtime, &resume) != 0;
      // Data follows after a new start request.
      if ((rc = r.begin(&first)) != 0) {
        result = failed(x, rc);
        break;
      }
    } else {
      xio_DownloadPath(x, target, "xmodem.dat", path, sizeof path);
      int resume = 0;
      if (xio_CheckDownload(x, path, 0, &resume) != 0) skipFile = true;
    }
    firstFile = false;
    FILE* f = skipFile ? nullptr : xio_Open(x, path, "wb");
    if (!skipFile && !f) {
      xio_Error(x, "Cannot create %s", path);
      xio_SendCancel(x);
      result = 1;
      break;
    }
    xio_FileStart(x, path, size > 0 ? size : 0);
    long long done = 0;
    int expect = 1, errors = 0;
    bool eotSeen = false, ok = true;
    for (;;) {
      if (first == EOT) {
        if (proto == XY_YMODEM && !eotSeen && !r.g) { // a lone EOT may be noise: ask again
          eotSeen = true;
          xio_Put(x, NAK);
          first = r.blockStart(5000);
          if (first == XIO_TIMEOUT) first = EOT;
          if (first != EOT) continue;
        }
        xio_Put(x, ACK);
        xio_Flush(x);
        break;
      }
      int got = (first == SOH || first == STX) ? r.readBlock(first) : first;
      if (got == XIO_ABORT || got == CAN) {
        ok = false;
        failed(x, got);
        break;
      }
      if (got == 1 && r.num == (expect & 0xFF)) {
        int n = r.len;
        if (size >= 0 && done + n > size) n = int(size - done);
        if (f && n > 0 && !xio_Write(x, f, r.data, size_t(n))) {
          xio_Error(x, "Cannot write %s", path);
          xio_SendCancel(x);
          ok = false;
          break;
        }
        done += n;
        expect++;
        errors = 0;
        if (!r.g) xio_Put(x, ACK);
        xio_Progress(x, done);
      } else if (got == 1 && r.num == ((expect - 1) & 0xFF)) {
        xio_Put(x, ACK); // a repeat of a block we have: our ACK was lost
      } else if (got == 1) {
        xio_Error(x, "Block %d out of sequence", r.num);
        xio_SendCancel(x);
        ok = false;
        break;
      } else {
        if (r.g || ++errors > kRetries) {
          xio_Error(x, r.g ? "Error while streaming" : "Too many errors");
          xio_SendCancel(x);
          ok = false;
          break;
        }
        xio_Error(x, got == XIO_TIMEOUT ? "Timeout" : "Bad block %d", expect);
        r.nak();
      }
      first = r.blockStart(10000);
      if (first == XIO_TIMEOUT) {
        if (r.g || ++errors > kRetries) {
          xio_SendCancel(x);
          ok = false;
          xio_Error(x, "Timeout");
          break;
        }
        xio_Error(x, "Timeout");
        r.nak();
        first = r.blockStart(10000);
      }
      if (first < 0 || first == CAN) {
        ok = false;
        failed(x, first);
        break;
      }
    }
    xio_Progress(x, done, true);
    xio_Close(x, f);
    if (!ok || (size >= 0 && done != size)) { // a short file is kept for a later retry
      if (ok) xio_Error(x, "File is short: %lld of %lld bytes", done, size);
      xio_FileEnd(x, 0);
      result = 1;
      break;
    }
    if (f) {
      xio_SetFileTime(path, mtime);
      xio_FileEnd(x, done);
      xio_After(x, path, 1);
    } else {
      xio_FileEnd(x, 0);
    }
    if (proto == XY_XMODEM) break;
  }
done:
  xio_End(x);
  return result;
}
