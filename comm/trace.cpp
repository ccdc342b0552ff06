// The readable and binary data traces.
#include "comm/trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "tev/opts.h"

namespace {
// Turns chunks of traffic into a readable log of tokens and into two raw byte files, one per
// direction. trace_Ascii and trace_Binary share this state and follow the same path: take the
// lock, give up after shutdown, open or close their files as the options say, then write and
// flush. The check for an empty chunk comes after that, so a call without bytes can still open or
// close files. trace_Shutdown ends tracing until trace_Reset.
struct TRACE {
  bool shutdown;        // at program end: nothing is traced again
  FILE* asc;            // tevtrace.asc, appended
  FILE* in;             // tevtrcin.bin
  FILE* out;            // tevtrcout.bin
  // Starts as '*', which matches neither 'I' nor 'O', so the first record counts as a change of
  // direction.
  char lastDir;         // direction of the previous readable record
};
TRACE tr = {false, nullptr, nullptr, nullptr, '*'};

// One lock keeps records of the two threads apart and covers opening and closing.
FASTMUTEX& trace_Lock() {
  static FASTMUTEX m;
  return m;
}

void trace_Stamp(char* buf, size_t n) {
  // Hundredths are cut, not rounded: 12345 ms gives "00012.34".
  ULONG ms = os_RelTime();
  snprintf(buf, n, "%05d.%02d", (int)(ms / 1000), (int)((ms % 1000) / 10));
}

// The readable token of one byte.
void trace_Token(unsigned char c, char* tok, size_t n) {
  switch (c) {
    case ' ': snprintf(tok, n, "."); return;
    case '.': snprintf(tok, n, "{dot}"); return;
    case 0: snprintf(tok, n, "{nul}"); return;
    case 8: snprintf(tok, n, "{bs}"); return;
    case 12: snprintf(tok, n, "{ff}"); return;
    case 9: snprintf(tok, n, "{tab}"); return;
    case 10: snprintf(tok, n, "{lf}"); return;
    case 13: snprintf(tok, n, "{cr}"); return;
    case 14: snprintf(tok, n, "{so}"); return;
    case 15: snprintf(tok, n, "{si}"); return;
    case 27: snprintf(tok, n, "{esc}"); return;
  }
  // Braces take the hex form, so a real opening brace shows as {7b} and a plain one starts a
  // token.
  if (c >= 33 && c <= 126 && c != '{' && c != '}') snprintf(tok, n, "%c", c);
  else if (c >= 128 && c <= 254) snprintf(tok, n, "{%02x/%c}", c, c);
  else snprintf(tok, n, "{%02x}", c);
}
} // namespace

void trace_Ascii(char direction, const unsigned char* bytes, int count) {
  FASTLOCK lock(trace_Lock());
  if (tr.shutdown) return;
  char stamp[32];
  if (!Opts.AscTrace) {
    if (tr.asc) {
      trace_Stamp(stamp, sizeof(stamp));
      fprintf(tr.asc, "%s ------ end --------------------------------------------------------------\n\n\n", stamp);
      fclose(tr.asc);
      tr.asc = nullptr;
    }
    return;
  }
  if (!tr.asc) {
    tr.asc = fopen("tevtrace.asc", "a");
    if (!tr.asc) return; // tried again with the next chunk
    trace_Stamp(stamp, sizeof(stamp));
    fprintf(tr.asc, "\n\n%s ------ begin ------------------------------------------------------------\n\n", stamp);
  }
  if (count <= 0 || !bytes) return;
  char dir = toupper((unsigned char)direction) == 'I' ? 'I' : 'O';
  trace_Stamp(stamp, sizeof(stamp));
  fprintf(tr.asc, "%s  %s   ", stamp, dir == 'I' ? "<RECV " : " SEND>");
  int width = 0;
  char tok[16];
  for (int i = 0; i < count; i++) {
    // Tested before a token is added, so none is split: at width 50 a six-character token still
    // goes on the line, making it 56.
    if (width > 50) {
      fputs("\n             ", tr.asc);
      width = 0;
    }
    trace_Token(bytes[i], tok, sizeof(tok));
    fputs(tok, tr.asc);
    width += (int)strlen(tok);
  }
  fputs("\n", tr.asc);
  if (dir != tr.lastDir) fputs("\n", tr.asc);
  tr.lastDir = dir;
  fflush(tr.asc);
}

void trace_Binary(char direction, const unsigned char* bytes, int count) {
  FASTLOCK lock(trace_Lock());
  if (tr.shutdown) return;
  if (!Opts.BinTrace && !os_LogCheckLevel(64)) {
    if (tr.in) fclose(tr.in);
    if (tr.out) fclose(tr.out);
    tr.in = tr.out = nullptr;
    return;
  }
  // Mode "wb" empties the file, so switching the trace off and on again drops the earlier bytes.
  if (!tr.in) tr.in = fopen("tevtrcin.bin", "wb");
  if (!tr.out) tr.out = fopen("tevtrcout.bin", "wb");
  if (count <= 0 || !bytes) return;
  FILE* f = toupper((unsigned char)direction) == 'I' ? tr.in : tr.out;
  if (!f) return;
  fwrite(bytes, 1, count, f);
  fflush(f);
}

void trace_Shutdown() {
  FASTLOCK lock(trace_Lock());
  // Set under the lock, so a chunk arriving later on the other thread cannot reopen the files.
  tr.shutdown = true;
  if (tr.asc) fclose(tr.asc);
  if (tr.in) fclose(tr.in);
  if (tr.out) fclose(tr.out);
  tr.asc = tr.in = tr.out = nullptr;
}

void trace_Reset() {
  // Called before the lock is taken here because it takes the same lock itself.
  trace_Shutdown();
  FASTLOCK lock(trace_Lock());
  tr.shutdown = false;
  tr.lastDir = '*';
}
