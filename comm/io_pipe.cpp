// The receive pipe: the one way received data enters the program. Feeders (the reader thread,
// plug-in threads) append under the pipe mutex and post the data event; the main thread takes
// cells out. The cells form a ring (head, fill), so taking and adding cost what they copy. A
// full pipe grows by doubling up to its largest size, then stalls the feeder in waits of at
// most 100 ms until the main thread has made room: nothing is ever dropped.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "comm/io.h"
#include "comm/trace.h"

IOPIPE _io_semipipe;

// Main-thread message pump between wait ticks; the platform's, or nothing off the main thread.
static void io_PumpMessages() {
  if (os_IsMainThread()) os_CoreLoop();
}

// Doubles the pipe (up to its largest size), keeping the cells in order from index 0.
// Called with the mutex held; false when it is at its largest or memory is short.
static bool io_GrowPipe(IOPIPE& p) {
  if (p.size >= p.maxsize) return false;
  LONG nsize = std::min<LONG>(p.size * 2, p.maxsize);
  USHORT* nb = (USHORT*)calloc(nsize, sizeof(USHORT));
  if (!nb) return false;
  LONG first = std::min(p.fill, p.size - p.head);
  memcpy(nb, p.buffer + p.head, first * sizeof(USHORT));
  memcpy(nb + first, p.buffer, (p.fill - first) * sizeof(USHORT));
  free(p.buffer);
  p.buffer = nb;
  p.size = nsize;
  p.head = 0;
  return true;
}

// Feeders waiting for room and the room the largest of them needs (under the pipe mutex).
// The taker wakes them once a good part of the pipe is free, not after every delivery.
static int roomWaiters = 0;
static LONG roomWanted = 0;

// Waits (mutex released) until the main thread made room for `need` cells, at most 100 ms.
static void io_WaitRoom(IOPIPE& p, LONG need) {
  os_EventSemReset(p.room);
  roomWaiters++;
  if (need > roomWanted) roomWanted = need;
  p.mutex->Unlock();
  os_EventSemWait(p.room, 100);
  p.mutex->Lock();
  if (--roomWaiters == 0) roomWanted = 0;
}

// The pipe exists (read under its mutex: io_Cleanup may free it while a plug-in feeds).
static bool io_PipeExists(IOPIPE& p) {
  if (!p.mutex) return false;
  FASTLOCK lock(*p.mutex);
  return p.buffer != nullptr;
}

// Bytes to cells, 16 at a time: this runs under the pipe mutex, which the taker waits for.
static void io_Widen(USHORT* __restrict dst, const unsigned char* __restrict src, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(src + i));
    _mm_storeu_si128((__m128i*)(dst + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128((__m128i*)(dst + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; i++) dst[i] = src[i];
}

int io_FeedData(const unsigned char* bytes, int count) {
  IOPIPE& p = _io_semipipe;
  if (!p.mutex) return -1;
  if (!bytes) return io_PipeExists(p) ? 0 : -1;
  if (count == -1) count = (int)strlen((const char*)bytes);
  if (count <= 0) return io_PipeExists(p) ? 0 : -1; // with data, the pipe is checked under the lock below
  // A feed larger than the largest pipe could never fit whole; it goes in pieces, each
  // waiting for room, so it is neither lost nor stuck for ever.
  const unsigned char* rest = bytes;
  int left = count;
  while (left > 0) {
    p.mutex->Lock();
    if (!p.buffer) {
      p.mutex->Unlock();
      return -1;
    }
    int piece = std::min<int>(left, p.maxsize);
    if (io_LogAt(7)) os_LogStdErr("FeedData: got lock (howmany=%d)\n", piece);
    while (p.fill + piece > p.size) {
      if (io_GrowPipe(p)) {
        os_LogStdErr("FeedData: expand buf\n");
        continue;
      }
      // The main thread drains the pipe, except while it closes the device and waits for the
      // reader to end: then the stalled feeder must give up, or the close would never end.
      if (io.closing) {
        p.mutex->Unlock();
        os_LogStdErr("FeedData: data lost (device closing, %d bytes)\n", left);
        return 0;
      }
      io_WaitRoom(p, piece);
      if (io_LogAt(8)) os_LogStdErr("FeedData: sleep (buf full)\n");
      if (!p.buffer) { // the pipe went away meanwhile
        p.mutex->Unlock();
        return -1;
      }
    }
    const bool wasEmpty = p.fill == 0;
    LONG tail = (p.head + p.fill) % p.size;
    int first = std::min<int>(piece, p.size - tail);
    io_Widen(p.buffer + tail, rest, first);
    io_Widen(p.buffer, rest + first, piece - first);
    p.fill += piece;
    if (p.fill > p.highwater) p.highwater = p.fill;
    // The event is posted exactly while the pipe holds cells (both change under the mutex):
    // only the first feed into an empty pipe has to post it.
    if (wasEmpty) {
      os_EventSemPost(p.data);
      if (io_LogAt(8)) os_LogStdErr("FeedData: posted data-sem\n");
    }
    p.mutex->Unlock();
    rest += piece;
    left -= piece;
  }
  trace_Ascii('I', bytes, count);
  trace_Binary('I', bytes, count);
  if (!io.transfer) term_SignalDataAvail();
  return 0;
}

int io_FeedMarker(int marker) {
  IOPIPE& p = _io_semipipe;
  if (!p.mutex) return 0;
  os_LogStdErr("io_FeedMarker %d\n", marker & 0xFFFF);
  p.mutex->Lock();
  if (!p.buffer) {
    p.mutex->Unlock();
    return 0;
  }
  // Markers must find two free cells; when they are missing the pipe grows as for data, or,
  // at its largest, the marker waits for room. It is never stored beyond the pipe's size.
  bool reported = false;
  while (p.fill >= p.size - 1) {
    if (!reported) {
      OS_ASSERT(_io_semipipe.fill < _io_semipipe.size-1);
      reported = true;
    }
    if (io_GrowPipe(p)) continue;
    if (io.closing) {
      p.mutex->Unlock();
      os_LogStdErr("io_FeedMarker: marker lost (device closing)\n");
      return 1;
    }
    io_WaitRoom(p, 2);
    if (!p.buffer) {
      p.mutex->Unlock();
      return 0;
    }
  }
  p.buffer[(p.head + p.fill) % p.size] = (USHORT)marker;
  p.fill++;
  if (p.fill > p.highwater) p.highwater = p.fill;
  os_EventSemPost(p.data);
  p.mutex->Unlock();
  return 1;
}

int io_GetPipe(USHORT* cells, LONG* count, LONG timeout) {
  IOPIPE& p = _io_semipipe;
  if (!p.mutex || !count) {
    if (count) *count = 0;
    return IO_NODATA;
  }
  p.mutex->Lock();
  if (!p.buffer) {
    p.mutex->Unlock();
    *count = 0;
    return IO_NODATA;
  }
  LONG fill = p.fill;
  if (fill == 0) {
    p.mutex->Unlock(); // taken again below, after the wait
    if (timeout < 1) {
      *count = 0;
      return IO_NODATA;
    }
    if (io_LogAt(8)) {
      os_LogStdErr("io_GetPipe: Sem-Wait=%d Fill=%d\n", (int)timeout, (int)fill);
      os_LogStdErr("io_GetPipe: (threadid=%d)\n", (int)os_ThreadId());
    }
    // In a flood the feeder is a pass behind at most: a short spin costs less than waking up
    // from a sleep on the data event.
    int rc = 1;
    const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(IO_PIPE_SPIN_US);
    do {
      if (os_EventSemWait(p.data, 0) == 0) {
        rc = 0;
        break;
      }
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < spinEnd);
    LONG tick = timeout <= 500 ? timeout : 150;
    LONG waited = 0;
    while (rc != 0) {
      LONG t = std::min(tick, timeout - waited);
      rc = os_EventSemWait(p.data, t);
      waited += t;
      if (rc == 0 || waited >= timeout) break;
      if (io_LogAt(8)) os_LogStdErr("io_GetPipe: Sem-Tick: %d of %d\n", (int)waited, (int)timeout);
      io_PumpMessages();
    }
    if (rc != 0) {
      *count = 0;
      return rc;
    }
    p.mutex->Lock();
    if (!p.buffer) {
      p.mutex->Unlock();
      *count = 0;
      return IO_NODATA;
    }
  }
  LONG n = std::min<LONG>(*count, p.fill);
  LONG k = 0;
  LONG at = p.head;
  // At most two pieces (the ring wraps once); each is searched for a marker, then copied.
  while (k < n) {
    LONG piece = std::min<LONG>(n - k, p.size - at);
    const USHORT* src = p.buffer + at;
    LONG len = 0;
    bool marker = false;
    // Markers are rare: 32 cells at a time are or-ed together, one by one only where one is.
    while (len + 32 <= piece) {
      USHORT any = 0;
      for (int j = 0; j < 32; j++) any |= src[len + j];
      if (any & 0xFF00) break;
      len += 32;
    }
    for (; len < piece; len++)
      if (src[len] & 0xFF00) {
        len++; // a marker always ends a delivery, itself included
        marker = true;
        break;
      }
    memcpy(cells + k, src, (size_t)len * sizeof(USHORT));
    k += len;
    at += len;
    if (at == p.size) at = 0;
    if (marker) break;
  }
  p.head = at;
  p.fill -= k;
  if (p.fill == 0) {
    p.head = 0;
    os_EventSemReset(p.data);
  }
  if (k > 0 && roomWaiters > 0) {
    LONG free = p.size - p.fill;
    if (p.fill == 0 || free >= std::max<LONG>(roomWanted, p.size / 4)) os_EventSemPost(p.room);
  }
  p.mutex->Unlock();
  *count = k;
  if (io_LogAt(7)) os_LogStdErr("io_GetPipe: got %d bytes\n", (int)k);
  return k > 0 ? 0 : IO_NODATA;
}
