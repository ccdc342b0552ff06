// Main-thread delivery of received data: the data-available message 1030, batches of received
// text for event 8010, and the line-end conversion of InCR.
#include <atomic>
#include <cstring>

#include "comm/io_ext.h"
#include "comm/subsys.h"
#include "script/wait.h"
#include "tev/opts.h"
#include "tev/subsys_emu.h"

TERMRECV term_Recv;

namespace {
std::atomic<bool> pending{false};  // a 1030 is posted and not yet handled
std::atomic<bool> overrun{false};  // signals merged into the pending one
bool paused = false;               // output paused (Pause key)
TERM_EVENTSINK sink = nullptr;
uint32_t scanState = 0;            // escape-sequence scanner state of the receive path
BYTE lastLineEnd = 0;              // P of the line-end conversion
} // namespace

void term_SetBatchSink(TERM_EVENTSINK s) { sink = s; }

// ---- line-end conversion ---------------------------------------------------------------------
void io_ClearLineEnd() { lastLineEnd = 0; }

int io_ConvertLineEnd(int mode, BYTE c, BYTE* out) {
  BYTE& P = lastLineEnd;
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
  if (!pending.exchange(true)) {
    // Before the windows exist (the device opens first at start-up) the data waits in the pipe;
    // start-up posts the message once the client window is there.
    static std::atomic<bool> told{false};
    if (!os_PostMsg(Main.hwndClient, WM_DATAAVAIL, 0, 0)) {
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
  if (sink) return sink(event, cells, count);
  return term_ProcessEvent(event, 0, nullptr);
}

void term_DataAvail() {
  if (io.transfer || paused) return;
  int r = term_ReadBatch();
  if (r != -1) {
    term_Deliver(8010, term_Recv.cells, &term_Recv.count);
    term_Recv.count = 0;
    if (r > 0) term_Deliver((ULONG)r, nullptr, nullptr);
  }
  if (overrun.exchange(false)) {
    os_LogStdErr("COMDATAAVAIL: ComOverrun -> os_CoreLoop()\n");
    os_CoreLoop();
  }
  pending = false;
  if (io_NumWaiting() > 0) term_SignalDataAvail();
}

// ---- collecting a batch ----------------------------------------------------------------------------
static int term_ScreenHeight() {
  LONG w = 0, h = 0;
  vio_QuerySize(&w, &h);
  return h > 0 ? (int)h : Opts.WinHeight;
}

// A marker is kept when the open emulation takes it, and always without an emulation.
static bool term_TakesMarker(int marker) {
  int id = em_QueryId();
  if (id < 0) return true;
  SUBSYS_EMU* emu = (SUBSYS_EMU*)ss_GetSubsystem(id, SS_EMULATION);
  return !emu || emu->emu_TakesMarker(marker) != 0;
}

int term_ReadBatch() {
  int c = io_GetCharNoWait();
  if (c == IO_NOCHAR) return -1;
  int result = 0;
  int height = term_ScreenHeight();
  int budget;
  switch (Opts.JumpScroll) {
    case 1: budget = height / 8; break;
    case 2: budget = height / 4; break;
    case 3: budget = height / 2; break;
    default: budget = 1;
  }
  USHORT* buf = term_Recv.cells;
  LONG& n = term_Recv.count;
  n = 0;
  int emuId = em_QueryId();
  ULONG started = os_RelTime();
  bool quiet = io_ReadIsQuiet();
  // Options do not change while a batch is read: looked at once here, not per character.
  const bool strip = Opts.StripHiBit != 0;
  const bool ctrlChars = Opts.CtrlChars != 0;
  const bool snippets = Opts.ShowSnippets != 0;
  const int inCR = Opts.InCR;
  const bool translate = Opts.DoTrans != 0;
  autoreply_BeginBatch();
  for (;;) {
    if (c > IO_NOCHAR) { // a marker ends the batch
      if (term_TakesMarker(c)) buf[n++] = (USHORT)c;
      break;
    }
    BYTE b = (BYTE)c;
    if (strip) b &= 0x7F;
    bool inside = em_ScanSequence(&scanState, b, 0) != 0;
    if (!inside && translate) {
      int t = trans_Translate('I', b);
      if (t >= 0) b = (BYTE)t;
    }
    if (b == 13 || b == 10) {
      if (b == 10) budget--;
      else if (budget == 1) {
        int next = io_GetCachedChar(quiet);
        if (next < 0) next = io_GetCharNoWait();
        if (next != IO_NOCHAR) io_UngetCell((USHORT)next);
        if (next != 10) budget = 0;
      }
      BYTE out[2];
      int k = io_ConvertLineEnd(inCR, b, out);
      for (int i = 0; i < k; i++) {
        buf[n++] = out[i];
        rx_ReceiveChar(out[i], inside);
      }
      if (snippets && snip_Detect(13)) budget = 0;
    } else {
      lastLineEnd = 0;
      rx_ReceiveChar(b, inside);
      if ((ctrlChars && b < 32) || (emuId == 0 && b == 27)) {
        buf[n++] = '^';
        b = (BYTE)(b + 64);
      }
      buf[n++] = b;
      if (snippets && snip_Detect(b)) budget = 0;
    }
    if (budget <= 0 || n >= IO_BATCH_MAX) break;
    // Bytes trickling in just under the gap would otherwise hold the window for seconds.
    if ((n & 255) < 2 && os_RelTime() - started >= IO_BATCH_MAXTIME) break;
    c = io_GetCachedChar(quiet);
    if (c < 0) c = io_GetChar(IO_BATCH_WAIT);
    if (c == IO_NOCHAR) break;
  }
  autoreply_EndBatch();
  if (os_LogCheckLevel(4096)) buf[n++] = 186;
  return result;
}
