// Split chat: the screen is divided by a scroll region into the host's area (rows above the
// separator) and the user's area (rows below it); each write sets its area's region and cursor,
// and both sides are logged line by line into the capture.
#include "display/chat.h"

#include "core/misc.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/emu.h"
#include "tev/opts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct AREA {
  LONG row = 1, col = 1;   // remembered cursor, from 1
  std::string line;        // text not yet logged
  bool lastCR = false;
};
struct SPLITCHAT {
  bool on = false;
  LONG sep = 0;            // separator row, from 1
  AREA remote, local;
};
SPLITCHAT Chat;

void Out(const std::string& s) { em_StringOutA(s.data(), (int)s.size()); }

LONG Width() {
  LONG w = 0, h = 0;
  em_QueryScreenSize(&w, &h);
  return w > 0 ? w : Opts.WinWidth;
}
LONG Height() {
  LONG w = 0, h = 0;
  em_QueryScreenSize(&w, &h);
  return h > 0 ? h : Opts.WinHeight;
}

void ReadCursor(AREA& a) {
  LONG x = 0, y = 0;
  em_QueryCursor(&x, &y);
  a.col = x + 1;
  a.row = y + 1;
}

void LogLine(AREA& a) {
  std::string t = a.line + "\r";
  a.line.clear();
  capture_Write((const unsigned char*)t.data(), (LONG)t.size());
}

void Log(AREA& a, unsigned c) {
  if (c == 13) {
    LogLine(a);
    return;
  }
  if (a.line.size() > 255) LogLine(a);
  a.line += (char)c;
}
} // namespace

bool ch_ChatOn() { return Chat.on; }
LONG ch_SeparatorRow() { return Chat.sep; }

void ch_SplitChat(int on) {
  os_LogStdErr("ch_SplitChat(%d)\n", on);
  if (on) {
    // the areas need an emulation that knows scroll regions
    if (Opts.ActiveEmulation == 0 || Opts.ActiveEmulation == 6) {
      Opts.ActiveEmulation = 1;
      msc_TrackChanges();
    }
    Chat.sep = Height() * 2 / 3;
    char head[64];
    snprintf(head, sizeof head, "\x1b[2J\x1b[%dH\x1b[1m", (int)Chat.sep);
    std::string s = head;
    // the double line of the OEM set; an emulation that reads UTF-8 gets the same character so
    char opts[256] = "";
    em_QueryOptions(opts);
    bool utf8 = strstr(opts, "utf8=1") != nullptr;
    for (LONG i = 0; i < Width(); i++) s += utf8 ? "\xE2\x95\x90" : "\xCD";
    s += "\x1b[0m\r\n";
    Out(s);
    Chat.remote = AREA();
    Chat.local = AREA();
    ReadCursor(Chat.local);
    Chat.on = true;
  } else {
    if (Chat.on) Out("\x1b[r\x1b[2J\r\n");
    Chat.on = false;
  }
}

void ch_ChatOut(const USHORT* text, LONG count, bool remote) {
  if (!Chat.on || !text || count <= 0) return;
  AREA& a = remote ? Chat.remote : Chat.local;
  LONG first = remote ? 1 : Chat.sep + 1;
  LONG last = remote ? Chat.sep - 1 : Height();
  char b[64];
  snprintf(b, sizeof b, "\x1b[%d;%dr\x1b[%d;%dH", (int)first, (int)last, (int)a.row, (int)a.col);
  std::string s = b;
  if (a.col - 1 + count >= Width()) s += "\r\n";
  for (LONG i = 0; i < count; i++) {
    USHORT c = text[i];
    if (c > 255) continue; // markers are not text
    if (c == 27) s += '*';
    else if (c == 13) s += "\r\n";
    else if (c == 10) {
      if (!a.lastCR) s += '\n';
    } else s += (char)c;
    a.lastCR = c == 13;
    if (c != 10 || !a.line.empty()) Log(a, c);
  }
  Out(s);
  ReadCursor(a);
  if (remote) {
    snprintf(b, sizeof b, "\x1b[%d;%dH", (int)Chat.local.row, (int)Chat.local.col);
    Out(b);
  }
}

void ch_ChatOutBytes(const unsigned char* text, LONG count, bool remote) {
  if (!text || count <= 0) return;
  std::vector<USHORT> w(text, text + count);
  ch_ChatOut(w.data(), count, remote);
}
