// The data operations of device I/O on the main thread: reading characters through the cache
// and push-back buffer, writing with translation, purging, and the IO-STATUS screen.
#include <cstring>
#include <ctime>
#include <vector>

#include "comm/io_ext.h"
#include "comm/subsys.h"
#include "comm/trace.h"
#include "tev/opts.h"
#include "tev/progopts.h"

static void io_HexLog(char dir, int value) {
  os_LogStdErr("%c%02X ", dir, value & 0xFFFF);
  if (++io.hexCount >= 16) {
    os_LogStdErr("\n");
    io.hexCount = 0;
  }
}

static bool io_ByteLogOn() {
  if (!os_LogCheckLevel(128)) return false;
  return !io.transfer || os_LogCheckLevel(4);
}

static bool io_LedsOn() {
  int d = ProgOpts.DisableRxTxLeds;
  return d == 0 || (d == 2 && !io.transfer);
}

bool io_ReadIsQuiet() { return io.CurDevice && !io_LedsOn() && !io_ByteLogOn(); }

bool io_ReadIsPlain() { return io.CurDevice && !io_ByteLogOn(); }

void io_CountTaken(int n) {
  if (n <= 0) return;
  if (io.transfer) io.rxXfer += n;
  else io.rxBytes += n;
  if (io_LedsOn()) { // what n single reads leave the indicators showing, shown once
    bool on = true;
    if (io.transfer) {
      int before = io.rxLedCount;
      io.rxLedCount += n;
      on = before / 33 != io.rxLedCount / 33;
    }
    if (on) io_Lamp(2, 1);
    io_Lamp(3, 0);
    io_ShowLamps();
  }
}

int io_GetChar(int timeout) {
  if (!io.CurDevice) {
    if (timeout > 0) os_Sleep(timeout);
    return IO_NOCHAR;
  }
  if (io.inGetChar) return IO_NOCHAR;
  io.inGetChar = true;
  int c;
  if (io.pushCount > 0) {
    c = io.pushback[--io.pushCount];
  } else {
    c = IO_NOCHAR;
    bool got = true;
    while (io.cacheIndex >= io.cacheCount) {
      LONG n = IO_CACHE;
      io.cacheIndex = io.cacheCount = 0;
      if (io_GetPipe(io.cache, &n, timeout) != 0) {
        got = false;
        break;
      }
      io.cacheCount = n;
    }
    if (got) c = io.cache[io.cacheIndex++];
  }
  if (c != IO_NOCHAR && io_ByteLogOn()) io_HexLog('I', c);
  if (io_LedsOn()) {
    if (c == IO_NOCHAR) io_Lamp(2, 0);
    else if (!io.transfer || (++io.rxLedCount % 33) == 0) io_Lamp(2, 1);
    io_Lamp(3, 0);
    io_ShowLamps();
  }
  if (c != IO_NOCHAR) {
    if (io.transfer) io.rxXfer++;
    else io.rxBytes++;
  }
  io.inGetChar = false;
  return c;
}

int io_ReadBlock(unsigned char* bytes, int max, int timeout, const uint32_t* stop) {
  if (!io.CurDevice) {
    if (timeout > 0) os_Sleep(timeout);
    return 0;
  }
  if (io.inGetChar || !bytes || max <= 0) return 0;
  io.inGetChar = true;
  int n = 0;
  bool blocked = false; // a marker or a stop byte is next
  auto take = [&](USHORT c) {
    if (c > 255 || (stop && (stop[c >> 5] >> (c & 31) & 1))) {
      blocked = true;
      return false;
    }
    bytes[n++] = (unsigned char)c;
    return true;
  };
  while (n < max && io.pushCount > 0 && take(io.pushback[io.pushCount - 1])) io.pushCount--;
  if (!blocked && io.pushCount == 0) {
    for (;;) {
      while (n < max && io.cacheIndex < io.cacheCount && take(io.cache[io.cacheIndex])) io.cacheIndex++;
      if (blocked || n >= max) break;
      LONG k = IO_CACHE;
      io.cacheIndex = io.cacheCount = 0;
      if (io_GetPipe(io.cache, &k, n ? 0 : timeout) != 0) break; // only the first is waited for
      io.cacheCount = k;
    }
  }
  if (n > 0 && io_ByteLogOn())
    for (int i = 0; i < n; i++) io_HexLog('I', bytes[i]);
  if (n > 0) io_CountTaken(n);
  else if (!blocked && io_LedsOn()) { // as a read that found nothing
    io_Lamp(2, 0);
    io_Lamp(3, 0);
    io_ShowLamps();
  }
  io.inGetChar = false;
  return n;
}

void io_UngetChars(const unsigned char* bytes, int count) {
  SUBSYS_DEV* CurDevice = io.CurDevice;
  OS_ASSERT(CurDevice);
  if (!bytes || count < 0) count = 0;
  if (count > IO_PUSHBACK) count = IO_PUSHBACK;
  for (int i = 0; i < count; i++) io.pushback[i] = bytes[count - 1 - i];
  io.pushCount = count;
}

void io_UngetCell(USHORT cell) {
  if (io.pushCount < IO_PUSHBACK) io.pushback[io.pushCount++] = cell;
}

int io_NumWaiting() {
  if (!io.CurDevice) return 0;
  if (io.pushCount) return io.pushCount;
  if (io.cacheCount - io.cacheIndex > 0) return io.cacheCount - io.cacheIndex;
  IOPIPE& p = _io_semipipe;
  if (!p.mutex) return 0;
  FASTLOCK lock(*p.mutex);
  return p.fill;
}

static int io_Parity7(unsigned char c) {
  int ones = 0;
  for (int b = 0; b < 7; b++) ones += (c >> b) & 1;
  return ones & 1;
}

void io_Write(const unsigned char* bytes, int count) {
  if (!io.CurDevice) {
    io_Host.messageBox("No I/O Device!", OS_MB_ERROR);
    return;
  }
  if (!bytes) return;
  if (count == -1) count = (int)strlen((const char*)bytes);
  if (count <= 0) return;
  bool leds = io_LedsOn();
  if (leds) {
    io.writeTotal += count;
    if (!io.transfer || io.writeTotal > 63) {
      io_Lamp(2, 0);
      io_Lamp(3, 1);
    }
    io_ShowLamps();
  }
  unsigned char local[128];
  std::vector<unsigned char> big;
  unsigned char* buf;
  if (count <= (int)sizeof(local)) buf = local;
  else {
    big.resize(count);
    buf = big.data();
  }
  memcpy(buf, bytes, count);
  if (!io.transfer) {
    for (int i = 0; i < count; i++) {
      int t = io_Host.translate('O', buf[i]);
      if (t >= 0) buf[i] = (unsigned char)t;
      if (Opts.Software7E1 && io_Parity7(buf[i])) buf[i] |= 0x80;
    }
  }
  trace_Ascii('O', buf, count);
  trace_Binary('O', buf, count);
  if (io_ByteLogOn())
    for (int i = 0; i < count; i++) io_HexLog('O', buf[i]);
  LONG n = count;
  io_Host.writeHook(buf, &n);
  if (n > count) n = count; // the hook may shorten the bytes, never run past them
  if (n > 0) io.CurDevice->dev_Write(buf, (int)n);
  io_Touch();
  if (ProgOpts.DisableRxTxLeds != 1) {
    if (!io.transfer || io.writeTotal > 63) io_Lamp(3, 0);
    if (io.writeTotal > 63) io.writeTotal = 0;
  }
  if (n < 0) n = 0;
  if (io.transfer) io.txXfer += n;
  else io.txBytes += n;
}

void io_PutChar(int byte) {
  io.putIndex ^= 1;
  io.putBuf[io.putIndex] = (BYTE)byte;
  io_Write(&io.putBuf[io.putIndex], 1);
}

void io_purgeline(int timeout, int echo) {
  os_LogStdErr("io_purgeline: Start\n");
  time_t start = time(nullptr);
  long bytes = 0;
  for (;;) {
    int c = io_GetChar(timeout);
    if (c == IO_NOCHAR) break;
    os_LogStdErr("io_purgeline: c=%d\n", c);
    bytes++;
    if (echo && c < 256) {
      char ch = (char)c;
      io_Host.showText(&ch, 1);
    }
    if (io_PurgeLongEnough((long)(time(nullptr) - start), bytes)) break;
  }
  os_LogStdErr("io_purgeline: End\n");
}

void io_ShowStatus() {
  if (!io.CurDevice) return;
  io_Host.setAttr(0);
  char opts[SS_DEVOPTS_MAX];
  io_QueryOptions(opts);
  LONG size, high;
  {
    FASTLOCK lock(*_io_semipipe.mutex);
    size = _io_semipipe.size;
    high = _io_semipipe.highwater;
  }
  STRING text;
  text.Printf("\x1b[2J\x1b[H\r\nIO-STATUS: \r\n\r\nDEVICE=%d\r\nDEVICE-PARAMETER=\"%s\"\r\n\r\nTRANSFERBUFFER: SIZE=%d, MAXFILL=%d\r\n\r\n",
              io_CurrentDevice(), opts, (int)size, (int)high);
  std::vector<char> report(4096, 0);
  io.CurDevice->dev_StatusText(report.data());
  report[4095] = 0;
  text += report.data();
  io_Host.showText(text.c_str(), (int)text.Length());
}
