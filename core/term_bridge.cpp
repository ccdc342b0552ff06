// The dispatcher's bridges to the emulation host, the dump view and the caret expansion.
#include "comm/io.h"
#include "comm/trace.h"
#include "core/caret.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "tev/opts.h"

#include <cstring>
#include <string>

// Text for the screen splits on Opts.DumpMode: received cells and locally echoed bytes go to the
// dump view when it is on, otherwise to the emulation. Text for the host goes the other way:
// term_SendExpanded raises one EV_SENDTYPED per byte, while term_FeedTyped and term_SendKeyName
// hand theirs to the emulation.
void term_ShowCells(const USHORT* cells, LONG count) {
  if (count <= 0) return;
  if (Opts.DumpMode) {
    // Cells of 256 and above do not fit a byte and are left out, so the dump can get fewer bytes
    // than count.
    std::string bytes;
    for (LONG i = 0; i < count; i++)
      if (cells[i] < 256) bytes += (char)cells[i];
    dump_Show((const unsigned char*)bytes.data(), (int)bytes.size());
    return;
  }
  em_StringOut(cells, count, 0);
}

static bool EmulationOption(const char* word) {
  char opts[1024] = "";
  em_QueryOptions(opts);
  return strstr(opts, word) != nullptr;
}

bool term_EmulationWantsDel() { return EmulationOption("{del}"); }

void term_EchoLocal(UCHAR c) {
  if (Opts.DumpMode) {
    dump_Show(&c, 1);
    return;
  }
  // Three cells are the longest echo: with {dest-bs} a backspace becomes 8, 32, 8; a CR becomes
  // 13, 10 unless EchoCrOnly is set.
  USHORT out[4];
  int n = 0;
  out[n++] = c;
  if (c == 8) { // a backspace also wipes the cell it backs over where the host would
    if (EmulationOption("{dest-bs}")) {
      out[n++] = ' ';
      out[n++] = 8;
    }
  } else if (c == 13 && !Opts.EchoCrOnly) out[n++] = 10;
  em_StringOut(out, n, 1);
}

void term_FeedTyped(const char* text) {
  std::string t = text ? text : "";
  // Converted in place in the local copy, so the caller's text keeps its characters.
  if (Opts.CodePage == 437) os_AnsiToOem(&t[0], t.size());
  em_FeedString(t.c_str(), (LONG)t.size());
}

void term_SendKeyName(const char* name) { em_SendKeyName(name); }

void term_SendExpanded(const char* text) {
  std::string t = text ? text : "";
  msc_ExpandCarets(t);
  // With a null pointer the byte itself is the data, and it meets the typing lock, auto macros and
  // echo as a key does.
  for (unsigned char c : t) term_ProcessEvent(EV_SENDTYPED, c, nullptr);
}

void term_ClearScreen() {
  em_ClearScreen();
  em_SetEmulation(em_QueryId(), 1);
  if (Opts.DumpMode) dump_Show(nullptr, 0);
}

void term_ShowLocalText(const char* text) {
  if (!text || !*text) return;
  os_LogStdErr("LOCAL TEXT: %s\n", text);
  em_LocalString(text);
}

MRESULT term_TermWindowProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) { return em_WindowProc(w, msg, mp1, mp2); }
