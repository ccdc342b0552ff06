// Main-thread delivery of received data: the data-available message 1030, batches of received
// text for event 8010, and the line-end conversion of InCR.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "comm/io_ext.h"
#include "comm/subsys.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/subsys_emu.h"

TERMRECV term_Recv;

namespace {
// Written by feeders on every feed: on a cache line of their own, apart from the main thread's.
struct alignas(64) SIGNALS {
  std::atomic<bool> pending{false}; // a 1030 is posted and not yet handled
  std::atomic<bool> overrun{false}; // signals merged into the pending one
};
SIGNALS sig;
std::atomic<bool>& pending = sig.pending;
std::atomic<bool>& overrun = sig.overrun;
bool paused = false;               // output paused (Pause key)
uint32_t scanState = 0;            // escape-sequence scanner state of the receive path
BYTE lastLineEnd = 0;              // P of the line-end conversion

// The emulation's sequence scanner as a table, filled as its states and bytes are met: the
// scanner is a function of its state word and the character, so each pair is asked once and
// the receive path looks the rest up instead of calling through two indirections per byte.
// State 0 of the table is the scanner's idle state (its word 0). Filled again from scratch
// when another emulation scans, or when more states appear than the table holds.
struct SCANDFA {
  static constexpr int kStates = 16;
  static constexpr BYTE kUnknown = 0xFF;   // entry: bit 7 inside, bits 0-3 the next state
  int owned = -2;                          // the id of the emulation the table belongs to
  int count = 1;                           // states known
  int cur = 0;                             // the receive path's state
  uint32_t word[kStates] = {0};            // their state words
  BYTE next[kStates][256];
  bool idleKnown = false;                  // the idle row is complete, plain and starters found
  uint32_t lowStarters = 0;                // bit b: byte b (below 32) leaves the idle state
  int highStarters = 0;                    // bytes from 32 on that leave it: how many,
  USHORT high[2] = {0, 0};                 // and the first two of them
  SCANDFA() { std::memset(next, kUnknown, sizeof next); }
  void Reset(int id) {
    owned = id;
    count = 1;
    cur = 0;
    word[0] = 0;
    idleKnown = false;
    std::memset(next, kUnknown, sizeof next);
  }
  BYTE Probe(int s, BYTE b) {
    uint32_t w = word[s];
    int inside = io_Host.scanSequence(&w, b, 0) != 0;
    int k = 0;
    while (k < count && word[k] != w) k++;
    if (k == count) {
      if (count == kStates) { // more states than expected: start over from this one
        uint32_t keep = w;
        Reset(owned);
        if (keep != 0) {
          word[1] = keep;
          count = 2;
          k = 1;
        } else {
          k = 0;
        }
        return (BYTE)(k | inside << 7); // not stored: the old state's row went
      }
      word[count++] = w;
    }
    BYTE e = (BYTE)(k | inside << 7);
    next[s][b] = e;
    return e;
  }
  // One byte from the current state: inside or not.
  bool Step(BYTE b) {
    BYTE e = next[cur][b];
    if (e == kUnknown) e = Probe(cur, b);
    cur = e & 15;
    return (e & 0x80) != 0;
  }
  void LearnIdle() {
    lowStarters = 0;
    highStarters = 0;
    for (int b = 0; b < 256; b++) {
      BYTE e = next[0][b];
      if (e == kUnknown) e = Probe(0, (BYTE)b);
      if (e == 0) continue; // stays idle, not inside
      if (b < 32) lowStarters |= 1u << b;
      else if (highStarters++ < 2) high[highStarters - 1] = (USHORT)b;
    }
    idleKnown = true;
  }
} dfa;
} // namespace

// ---- line-end conversion ---------------------------------------------------------------------
void io_ClearLineEnd() { lastLineEnd = 0; }

int io_ConvertLineEnd(int mode, BYTE c, BYTE* out) { return io_ConvertLineEndWith(&lastLineEnd, mode, c, out); }

int io_ConvertLineEndWith(BYTE* state, int mode, BYTE c, BYTE* out) {
  BYTE& P = *state;
  const BYTE CR = 13, LF = 10;
  if ((c != CR && c != LF) || mode < 1 || mode > 3) {
    out[0] = c;
    P = c;
    return 1;
  }
  switch (mode) {
    case 1: // CR/LF
      if (P == c) { P = 0; return 0; }
      out[0] = CR;
      out[1] = LF;
      P = c == CR ? LF : CR;
      return 2;
    case 2: // CR only
      if (c == CR) {
        if (P == LF) { P = 0; return 0; }
        out[0] = CR;
        P = CR;
        return 1;
      }
      if (P == CR) { P = 0; return 0; }
      out[0] = CR;
      P = LF;
      return 1;
    default: // 3, LF only
      if (c == CR) {
        if (P == LF) { P = 0; return 0; }
        out[0] = LF;
        P = CR;
        return 1;
      }
      if (P == CR) { P = 0; return 0; }
      out[0] = LF;
      P = LF;
      return 1;
  }
}

// ---- data-available message --------------------------------------------------------------------
void term_SignalDataAvail() {
  // A flood signals on every feed: looked at first, the flags are written only when they change.
  if (pending.load()) {
    if (!overrun.load(std::memory_order_relaxed)) overrun = true;
    return;
  }
  if (!pending.exchange(true)) {
    // Before the windows exist (the device opens first at start-up) the data waits in the pipe;
    // start-up posts the message once the client window is there.
    static std::atomic<bool> told{false};
    if (!io_Host.postDataAvail()) {
      if (!told.exchange(true)) os_LogStdErr("term_SignalDataAvail: no client window yet\n");
      pending = false;
    } else {
      told = false;
    }
  } else {
    overrun = true;
  }
}

void term_ClearDataPending() { pending = false; }

void term_SetPaused(bool on) {
  bool was = paused;
  paused = on;
  if (was && !on) {
    pending = false;
    term_SignalDataAvail();
  }
}

static int term_Deliver(ULONG event, USHORT* cells, LONG* count) {
  return io_Host.deliver(event, cells, count);
}

// One message handles batches until one of these: nothing waits, about IO_DATAAVAIL_SPAN ms
// passed, a wait matched or the batch ended with an event, anything else was posted for the
// window (a script's job or call gets its turn before more data is taken), output was paused,
// a transfer began or the device closed. Each batch stays its own 8010 with its own borders;
// the message is re-posted for the rest, so the window is never held longer than the span.
void term_DataAvail() {
  // Ignored now, the message must not keep its mark: the end of the transfer (or the pause)
  // signals again and would find the mark taken, leaving what came meanwhile unshown.
  if (io.transfer || paused) {
    pending = false;
    return;
  }
  const ULONG started = os_RelTimeCoarse();
  ULONG lastLoop = started - 1;
  for (;;) {
    unsigned matches = io_Host.waitMatches();
    int r = term_ReadBatch();
    if (r != -1) {
      term_Deliver(EV_SHOWRECEIVED, term_Recv.cells, &term_Recv.count);
      term_Recv.count = 0;
      if (r > 0) term_Deliver((ULONG)r, nullptr, nullptr);
    }
    // Merged signals: the window's other input (keys, timers) gets its turn, here at most once
    // a clock tick; posted messages end the loop anyway.
    if (overrun.load(std::memory_order_relaxed)) {
      ULONG now = os_RelTimeCoarse();
      if (now != lastLoop) {
        lastLoop = now;
        overrun = false;
        os_LogStdErr("COMDATAAVAIL: ComOverrun -> os_CoreLoop()\n");
        os_CoreLoop();
      }
    }
    // r -1: nothing was waiting any more.
    if (r != 0 || io_Host.waitMatches() != matches || io.transfer || paused || !io.CurDevice || os_QueuedMsgs() > 0 ||
        os_RelTimeCoarse() - started >= IO_DATAAVAIL_SPAN)
      break;
  }
  pending = false;
  // Un-pausing and the end of the transfer post the message again; posted now, it would keep
  // the pending mark set while ignored, and their signal would find it taken.
  if (io.transfer || paused) return;
  if (io_NumWaiting() > 0) term_SignalDataAvail();
}

void term_DrainReceived(ULONG ms) {
  if (io.transfer || paused) return;
  const ULONG started = os_RelTime();
  ULONG taken = 0;
  while (os_RelTime() - started < ms) {
    int r = term_ReadBatch();
    if (r == -1) break;
    taken += (ULONG)term_Recv.count;
    term_Deliver(EV_SHOWRECEIVED, term_Recv.cells, &term_Recv.count);
    term_Recv.count = 0;
  }
  if (taken) os_LogStdErr("term_DrainReceived: %u cells shown at the end\n", (unsigned)taken);
}

// ---- collecting a batch ----------------------------------------------------------------------------
static int term_ScreenHeight() {
  LONG w = 0, h = 0;
  io_Host.screenSize(&w, &h);
  return h > 0 ? (int)h : Opts.WinHeight;
}

// A marker is kept when the open emulation takes it, and always without an emulation.
static bool term_TakesMarker(int marker) {
  int id = io_Host.emulationId();
  if (id < 0) return true;
  SUBSYS_EMU* emu = (SUBSYS_EMU*)ss_GetSubsystem(id, SS_EMULATION);
  return !emu || emu->emu_TakesMarker(marker) != 0;
}

namespace {
// One batch's settings (options do not change while a batch is read: looked at once) and the
// characters for the script hooks, handed over in blocks.
struct BATCH {
  int budget;
  int result;
  int inCR;
  int emuId;
  bool strip;
  bool ctrlChars;
  bool snippets;
  bool quiet;                 // reading has no side effects beyond the counters
  bool plain;                 // nor beyond counters and indicators: cells come from the cache
  int insideAll;              // the scanner's answer for every byte, -1: ask it per byte
  uint32_t lowSpecial;        // bit b: byte b (below 32) takes the full path
  const BYTE* table;          // inward translation, null when none applies
  ULONG started;
  BYTE hook[IO_BATCH_MAX + 8];   // what the hooks see, in order
  BYTE hookIn[IO_BATCH_MAX + 8]; // 1: part of a control sequence
  int hookFill;
  bool hookAnyIn;
} B;

inline void term_Hook(BYTE c, bool inside) {
  B.hook[B.hookFill] = c;
  B.hookIn[B.hookFill++] = inside;
  B.hookAnyIn |= inside;
}

// Before the batch may block, and at its end: the script hooks get what was collected.
void term_FlushHooks() {
  if (B.hookFill) {
    io_Host.receiveBlock(B.hook, B.hookAnyIn ? B.hookIn : nullptr, B.hookFill);
    io_Host.startDetector(B.hook, B.hookFill);
  }
  B.hookFill = 0;
  B.hookAnyIn = false;
}

// The inward table when one applies and changes something; null otherwise.
const BYTE* term_InTable(bool translate) {
  // The translation answers -1 for an unknown direction only while its tables are in use.
  if (!translate || io_Host.translate('?', 0) != -1) return nullptr;
  const BYTE* t = io_Host.translateTable('I');
  if (!t) return nullptr;
  // asked at every batch: one block compare, not a loop over the table
  static const auto identity = [] {
    std::array<BYTE, 256> a{};
    for (int i = 0; i < 256; i++) a[(size_t)i] = (BYTE)i;
    return a;
  }();
  return std::memcmp(t, identity.data(), identity.size()) != 0 ? t : nullptr;
}
} // namespace

// One byte after the scanner and the translation, through the whole per-character path.
// False when the batch is complete.
static bool term_TakeByte(BYTE b, bool inside) {
  USHORT* buf = term_Recv.cells;
  LONG& n = term_Recv.count;
  if (b == 13 || b == 10) {
    if (b == 10) B.budget--;
    else if (B.budget == 1) {
      // A look at the next value without waiting; it stays to be read (and counted) once.
      int next;
      if (io.pushCount == 0 && io.cacheIndex < io.cacheCount) {
        next = io.cache[io.cacheIndex];
      } else {
        next = io_GetCharNoWait();
        if (next != IO_NOCHAR) {
          io_UngetCell((USHORT)next);
          if (io.transfer) io.rxXfer--;
          else io.rxBytes--;
        }
      }
      if (next != 10) B.budget = 0;
    }
    BYTE out[2];
    int k = io_ConvertLineEnd(B.inCR, b, out);
    for (int i = 0; i < k; i++) {
      buf[n++] = out[i];
      term_Hook(out[i], inside);
    }
    if (B.snippets && io_Host.linkDetect(13)) B.budget = 0;
  } else {
    lastLineEnd = 0;
    term_Hook(b, inside);
    if ((B.ctrlChars && b < 32) || (B.emuId == 0 && b == 27)) {
      buf[n++] = '^';
      b = (BYTE)(b + 64);
    }
    buf[n++] = b;
    if (B.snippets && io_Host.linkDetect(b)) B.budget = 0;
  }
  if (B.budget <= 0 || n >= IO_BATCH_MAX) return false;
  // Bytes trickling in just under the gap would otherwise hold the window for seconds.
  if ((n & 255) < 2 && os_RelTimeCoarse() - B.started >= IO_BATCH_MAXTIME) return false;
  return true;
}

// One value from any reader (push-back, the first byte, after a wait). False when complete.
static bool term_Take(int c) {
  if (c > IO_NOCHAR) { // a marker ends the batch
    if (term_TakesMarker(c)) term_Recv.cells[term_Recv.count++] = (USHORT)c;
    return false;
  }
  BYTE b = (BYTE)c;
  if (B.strip) b &= 0x7F;
  bool inside = B.insideAll >= 0 ? B.insideAll != 0 : dfa.Step(b);
  if (!inside && B.table) b = B.table[b];
  return term_TakeByte(b, inside);
}

// The rules every run loop below keeps (the loops differ only in how fast they find the next
// cell they stop at): a marker ends the run for term_Take; a byte the batch marks (below 32,
// its bit in lowSpecial; every byte while the link detector watches) ends it for the byte path
// (term_TakeByte), except a line end that joins the run: in runs of plain cells, when InCR
// passes line ends unchanged, LF always and CR unless one line is left (it looks ahead).
static inline bool term_Marked(unsigned b, uint32_t low) { return b < 32 && ((low >> b) & 1); }
static inline bool term_JoinsRun(unsigned b, bool lineEnds, int budget) {
  return lineEnds && (b == 10 || (b == 13 && budget != 1));
}

// Takes cells straight from the read cache: runs of ordinary bytes are copied here, anything
// else goes through term_TakeByte/term_Take. Counts what it takes as io_GetChar would. False
// when the batch is complete; true when the cache ran dry (or push-back appeared).
static bool term_TakeCached() {
  USHORT* buf = term_Recv.cells;
  LONG& n = term_Recv.count;
  const BYTE mask = B.strip ? 0x7F : 0xFF;
  const BYTE* table = B.table;
  const bool ask = B.insideAll < 0;
  const bool inside0 = B.insideAll > 0;
  const bool every = B.snippets; // the link detector sees each byte in its place
  const bool lineEndsPass = B.inCR < 1 || B.inCR > 3;
  // What the runs took is counted (and the indicators shown) once, when this returns: short
  // runs between sequences would otherwise update the status bar for every few bytes.
  struct COUNTED {
    int n = 0;
    ~COUNTED() { io_CountTaken(n); }
  } counted;
  // With the emulation's scanner to follow, the tight loop runs while the scanner is idle: it
  // stops at the bytes that leave the idle state (below 32 marked like the batch's own, from
  // 32 on compared, when there are at most two of them); line ends must stay plain.
  const bool scanRuns = ask && dfa.idleKnown && dfa.highStarters <= 2 && !(dfa.lowStarters & (1u << 10 | 1u << 13));
  const uint32_t low = B.lowSpecial | (scanRuns ? dfa.lowStarters : 0);
  const USHORT hs0 = scanRuns && dfa.highStarters > 0 ? dfa.high[0] : 0xFFFF;
  const USHORT hs1 = scanRuns && dfa.highStarters > 1 ? dfa.high[1] : 0xFFFF;
  const bool simpleBase = mask == 0xFF && !table && !every && (!ask || scanRuns);
  while (io.pushCount == 0 && io.cacheIndex < io.cacheCount) {
    int i = io.cacheIndex;
    const bool simple = simpleBase && (!ask || dfa.cur == 0);
    // Up to the end of the cache, the batch's room, and the next cell count at which the
    // time cap is looked at (as it is after every byte at counts 0 and 1 modulo 256).
    int gap = (n & 255) == 0 ? 1 : 256 - (int)(n & 255);
    int end = std::min<int>(io.cacheCount, i + std::min<int>(gap, IO_BATCH_MAX - (int)n));
    // Locals and restrict pointers: the byte stores below may not alias the batch's counters.
    const USHORT* __restrict cell = io.cache;
    USHORT* __restrict out = buf;
    BYTE* __restrict hook = B.hook;
    BYTE* __restrict hookIn = B.hookIn;
    LONG at = n;
    int h = B.hookFill;
    int special = -1; // the byte that stopped the run, -2 for a marker
    bool specialIn = false;
    bool anyIn = false;
    if (simple) {
      // Cells equal the bytes shown, and line ends pass unchanged: one tight loop takes
      // ordinary bytes and line ends alike, leaving only the rare cases to term_TakeByte.
      int budget = B.budget;
      int P = -1; // the line-end state the bytes leave, -1: untouched
      bool done = false;
      const USHORT* p = cell + i;
      const USHORT* const e = cell + end;
      USHORT* o = out + at;
      BYTE* k = hook + h;
#ifdef __SSE2__
      // 16 cells at a time: all are copied, then the few below 32 or above 255 are looked
      // at in order; the block is taken up to the first one that needs the full path.
      while (e - p >= 16 && !done && special == -1) {
        __m128i v0 = _mm_loadu_si128((const __m128i*)p);
        __m128i v1 = _mm_loadu_si128((const __m128i*)(p + 8));
        __m128i odd0 = _mm_or_si128(_mm_cmplt_epi16(v0, _mm_set1_epi16(32)), _mm_cmpgt_epi16(v0, _mm_set1_epi16(255)));
        __m128i odd1 = _mm_or_si128(_mm_cmplt_epi16(v1, _mm_set1_epi16(32)), _mm_cmpgt_epi16(v1, _mm_set1_epi16(255)));
        if (hs0 != 0xFFFF) {
          const __m128i s0 = _mm_set1_epi16((short)hs0), s1 = _mm_set1_epi16((short)hs1);
          odd0 = _mm_or_si128(odd0, _mm_or_si128(_mm_cmpeq_epi16(v0, s0), _mm_cmpeq_epi16(v0, s1)));
          odd1 = _mm_or_si128(odd1, _mm_or_si128(_mm_cmpeq_epi16(v1, s0), _mm_cmpeq_epi16(v1, s1)));
        }
        unsigned odd = (unsigned)_mm_movemask_epi8(_mm_packs_epi16(odd0, odd1));
        _mm_storeu_si128((__m128i*)o, v0);
        _mm_storeu_si128((__m128i*)(o + 8), v1);
        _mm_storeu_si128((__m128i*)k, _mm_packus_epi16(v0, v1));
        int take = 16;
        int lastEnd = -1; // position of a line end taken last in the block
        while (odd) {
          int j = __builtin_ctz(odd);
          odd &= odd - 1;
          USHORT v = p[j];
          if (v > 255) {
            special = -2;
            take = j;
            break;
          }
          if (v >= 32) { // starts a sequence
            special = v;
            take = j + 1;
            break;
          }
          if (!term_Marked(v, low)) continue; // shown as it is
          if (!term_JoinsRun(v, lineEndsPass, budget)) {
            special = v;
            specialIn = inside0;
            take = j + 1;
            break;
          }
          lastEnd = j;
          if (v == 10 && --budget <= 0) {
            done = true;
            take = j + 1;
            break;
          }
        }
        // The line-end state: the last byte taken, when it is a line end, else cleared.
        int last = special >= 0 ? take - 2 : take - 1;
        if (last >= 0) P = last == lastEnd ? p[last] : 0;
        int wrote = special >= 0 ? take - 1 : take; // a special byte is not shown here
        p += take; // at a marker, after a special byte or line end
        o += wrote;
        k += wrote;
      }
#endif
      while (p < e && !done && special == -1) {
        USHORT v = *p++;
        if ((USHORT)(v - 32) <= 223 && v != hs0 && v != hs1) { // the common case: a byte from 32 on
          *o++ = v;
          *k++ = (BYTE)v;
          P = 0;
          continue;
        }
        if (v > 255) {
          special = -2;
          p--;
          break;
        }
        if (v >= 32) { // starts a sequence
          special = v;
          break;
        }
        if (term_Marked(v, low)) {
          if (!term_JoinsRun(v, lineEndsPass, budget)) {
            special = v;
            specialIn = inside0;
            break;
          }
          P = v;
          *o++ = v;
          *k++ = (BYTE)v;
          if (v == 10 && --budget <= 0) {
            done = true;
            break;
          }
          continue;
        }
        *o++ = v;
        *k++ = (BYTE)v;
        P = 0;
      }
      i = (int)(p - cell);
      at = (LONG)(o - out);
      h = (int)(k - hook);
      if (inside0) {
        memset(hookIn + B.hookFill, 1, (size_t)(h - B.hookFill));
        anyIn = h > B.hookFill;
      } else {
        memset(hookIn + B.hookFill, 0, (size_t)(h - B.hookFill));
      }
      B.budget = budget;
      n = at;
      B.hookAnyIn |= anyIn;
      if (P >= 0) lastLineEnd = (BYTE)P;
      B.hookFill = h;
      if (special == -2) i++;
      counted.n += i - io.cacheIndex;
      io.cacheIndex = i;
      if (special == -2) return term_Take(cell[i - 1]);
      if (done) return false;
      if (special >= 0) {
        if (ask) specialIn = dfa.Step((BYTE)special);
        if (!term_TakeByte((BYTE)special, specialIn)) return false;
        continue;
      }
      if (n >= IO_BATCH_MAX) return false;
      if ((n & 255) < 2 && os_RelTimeCoarse() - B.started >= IO_BATCH_MAXTIME) return false;
      continue;
    }
    for (; i < end; i++) {
      USHORT v = cell[i];
      if (v > 255) {
        special = -2;
        break;
      }
      BYTE b = (BYTE)(v & mask);
      bool inside = ask ? dfa.Step(b) : inside0;
      if (!inside && table) b = table[b];
      if (every || term_Marked(b, low)) { // line ends do not join these runs
        special = b;
        specialIn = inside;
        i++;
        break;
      }
      out[at++] = b;
      hook[h] = b;
      hookIn[h++] = inside;
      anyIn |= inside;
      if (ask && simpleBase && dfa.cur == 0) { // the sequence ended: back to the tight loop
        i++;
        break;
      }
    }
    n = at;
    B.hookAnyIn |= anyIn;
    if (h != B.hookFill) lastLineEnd = 0; // ordinary bytes were taken
    B.hookFill = h;
    if (special == -2) i++;
    counted.n += i - io.cacheIndex;
    io.cacheIndex = i;
    if (special == -2) return term_Take(cell[i - 1]);
    if (special >= 0) {
      if (!term_TakeByte((BYTE)special, specialIn)) return false;
      continue;
    }
    if (n >= IO_BATCH_MAX) return false;
    if ((n & 255) < 2 && os_RelTimeCoarse() - B.started >= IO_BATCH_MAXTIME) return false;
  }
  return true;
}

int term_ReadBatch() {
  int c = io_GetCharNoWait();
  if (c == IO_NOCHAR) return -1;
  int height = term_ScreenHeight();
  switch (Opts.JumpScroll) {
    case 1: B.budget = height / 8; break;
    case 2: B.budget = height / 4; break;
    case 3: B.budget = height / 2; break;
    default: B.budget = 1;
  }
  B.result = 0;
  term_Recv.count = 0;
  B.emuId = io_Host.emulationId();
  B.started = os_RelTimeCoarse();
  B.quiet = io_ReadIsQuiet();
  B.plain = io_ReadIsPlain();
  B.strip = Opts.StripHiBit != 0;
  B.ctrlChars = Opts.CtrlChars != 0;
  B.snippets = Opts.ShowSnippets != 0;
  B.inCR = Opts.InCR;
  B.table = term_InTable(Opts.DoTrans != 0);
  B.insideAll = io_Host.scanConstant(&scanState, 0);
  if (B.insideAll < 0) {
    // another emulation scans with a table of its own, from its idle state
    if (B.emuId != dfa.owned) dfa.Reset(B.emuId);
    if (!dfa.idleKnown) dfa.LearnIdle();
  }
  B.lowSpecial = (1u << 13) | (1u << 10);
  if (B.ctrlChars) B.lowSpecial = 0xFFFFFFFFu;
  if (B.emuId == 0) B.lowSpecial |= 1u << 27;
  B.hookFill = 0;
  B.hookAnyIn = false;
  io_Host.beginBatch();
  for (;;) {
    if (!term_Take(c)) break;
    if (B.plain && !io.inGetChar && !term_TakeCached()) break;
    c = io_GetCachedChar(B.quiet);
    if (c < 0) {
      // The hooks see what was collected before the next read.
      if (io.pushCount == 0 && io.cacheIndex >= io.cacheCount) term_FlushHooks();
      // A transfer (or the dialer) begun meanwhile by what the hooks ran reads the line
      // itself from here on: the batch ends with what it has.
      if (io.transfer) break;
      // The batch ends when nothing more is waiting: blocking the window here for the next
      // byte would hold every echo and every answer to the host for as long as it waited.
      // Pixels no longer follow batches (painted once a frame), so a trickle costs no paints.
      c = io_GetCharNoWait();
    }
    if (c == IO_NOCHAR) break;
  }
  term_FlushHooks();
  if (B.insideAll < 0) scanState = dfa.word[dfa.cur];
  io_Host.endBatch();
  if (os_LogCheckLevel(4096)) term_Recv.cells[term_Recv.count++] = 186;
  return B.result;
}
