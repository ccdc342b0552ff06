// The emulation host's own sequences: window title (ESC ] 0 ; text BEL and ESC [ | $T= text
// CR) and the local program start (ESC [ | command CR), and printer-controller mode.
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "core/tevmain.h"
#include "display/emu_int.h"
#include "platform/os_process.h"
#include "tev/opts.h"
#include "tev/progopts.h"

// Scans a stream one character at a time for the host's own sequences, and keeps the open and the
// waiting printer job. em_ScanSequence holds its progress in the caller's state word: the low 24
// bits belong to the current emulation's scanner, the top 8 to one of these values. Collected text
// waits in a buffer under that word's address until its end character, then becomes the window
// title or, after consent, a local process. The printer part is separate and works on em's job
// fields.
enum : uint32_t { HS_IDLE = 0x00, HS_ESC = 0x08, HS_CSI = 0x18, HS_OSC = 0x28, HS_BAR = 0x58 };

// One collection buffer per caller's state word, so two scanners never mix their texts.
static std::map<uint32_t*, std::string> buffers;

std::string em_CleanTitle(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Removed bytes do not count towards the limit: 130 bytes with 10 control characters among
    // them still give 120.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) continue;
    if (out.size() >= EM_TITLE_MAX) break;
    out += (char)c;
  }
  return out;
}

void em_SetCustomTitle(const std::string& text) {
  std::string t = em_CleanTitle(text);
  std::snprintf(Main.title, sizeof Main.title, "%s", t.c_str());
  msc_SetTitleBar(nullptr);
}

// A setting of 1 refuses and 2 starts without a question. Other values ask, and then only OK
// counts as consent.
static int DefaultConsent(const char* commandLine) {
  if (ProgOpts.EscProgramStart == 1) return 0;
  if (ProgOpts.EscProgramStart == 2) return 1;
  if (os_IsUnattended()) return 0; // nobody to ask
  std::string q = "The host asks to start this program on your computer:\n\n";
  q += commandLine;
  q += "\n\nStart it?";
  return os_MessageBox(Main.hwndMainWin, q.c_str(), OS_MB_OKCANCEL) == OS_MBID_OK;
}
int (*em_AskConsent)(const char* commandLine) = DefaultConsent;

// Splits at blanks and tabs outside quotes. inArg, not the length of cur, decides whether an
// argument exists, so a "b c" "" gives three arguments, the last one empty. A line of blanks gives
// false, so after true there is an args[0].
bool em_SplitCommandLine(const char* line, std::vector<std::string>& args) {
  args.clear();
  if (!line) return false;
  std::string cur;
  bool inArg = false, quoted = false;
  for (const char* p = line; *p; p++) {
    char c = *p;
    // A backslash escapes only a quote or another backslash; before other characters it is kept,
    // so C:\dir needs no doubling.
    if (c == '\\' && (p[1] == '"' || p[1] == '\\')) {
      cur += *++p;
      inArg = true;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (quoted) {
    args.clear();
    return false;
  }
  if (inArg) args.push_back(cur);
  return !args.empty();
}

void em_StartHostProgram(const std::string& commandLine) {
  // The cleaned and shortened line is both split and shown in the question, so consent is given to
  // the same text that is started.
  std::string line = em_CleanTitle(commandLine); // no control characters in a command line
  std::vector<std::string> args;
  if (!em_SplitCommandLine(line.c_str(), args)) {
    os_LogStdErr("em_ScanSequence: unusable command line from the host refused\n");
    return;
  }
  if (!em_AskConsent || !em_AskConsent(line.c_str())) {
    os_LogStdErr("em_ScanSequence: local program not started (no consent): %s\n", line.c_str());
    return;
  }
  long pid = os_StartProcess(args, "TEV-Process");
  if (pid < 0) os_LogStdErr("em_ScanSequence: %s could not be started\n", args[0].c_str());
}

int em_ScanSequence(uint32_t* state, int ch, int process) {
  if (!state) return 0;
  int result = 0;
  if (em.cur && process != 2) {
    // The emulation gets a copy of its 24 bits only, so it cannot disturb the host scanner's state
    // in the top byte.
    uint32_t low = *state & 0x00FFFFFF;
    result = em.cur->emu_ScanSequence(&low, ch);
    *state = (*state & 0xFF000000u) | (low & 0x00FFFFFF);
  }
  // With process 0 the host scanner does not advance; with 2 it runs alone, without the
  // emulation's scanner.
  if (process && em.id != 12) {
    uint32_t hs = *state >> 24;
    // A character that does not continue the sequence leaves next at idle, which ends it.
    uint32_t next = HS_IDLE;
    std::string* buf = nullptr;
    if (hs == HS_OSC || hs == HS_BAR) buf = &buffers[state];
    switch (hs) {
      case HS_IDLE:
        if (ch == 0x1B) {
          next = HS_ESC;
          result |= 0x08000000;
        }
        break;
      case HS_ESC:
        if (ch == '[') next = HS_CSI;
        else if (ch == ']') {
          next = HS_OSC;
          buffers[state].clear();
        }
        break;
      case HS_CSI:
        if (ch == '|') {
          next = HS_BAR;
          buffers[state].clear();
        }
        break;
      case HS_OSC:
        if (ch == 7 || ch == 13) {
          // Only text starting with "0;" sets the title: "0;abc" gives "abc". Other texts are
          // consumed and dropped.
          if (buf->compare(0, 2, "0;") == 0) em_SetCustomTitle(buf->substr(2));
          result = 1;
        } else {
          // Beyond 254 characters the text is cut, but the scanner still consumes everything up to
          // the end character.
          if (buf->size() < 254) *buf += (char)ch;
          next = HS_OSC;
        }
        break;
      case HS_BAR:
        if (ch == 13) {
          std::string text = *buf;
          if (text.size() >= 3 && text[0] == '$' && (text[1] == 't' || text[1] == 'T') && text[2] == '=')
            em_SetCustomTitle(text.substr(3));
          else if (!text.empty())
            em_StartHostProgram(text);
          result = 1;
        } else {
          if (buf->size() < 254) *buf += (char)ch;
          next = HS_BAR;
        }
        break;
      default: break;
    }
    // buf points into the map, so it must not be used after this erase.
    if (next == HS_IDLE && buf) buffers.erase(state);
    *state = (*state & 0x00FFFFFF) | (next << 24);
    // (every ESC gives a result: the window title setting last looked at is remembered, so
    // that a title the host set costs no search per colour change)
    static char looked[sizeof ProgOpts.WindowTitle];
    if (result && Main.title[0] && std::strncmp(looked, ProgOpts.WindowTitle, sizeof looked) != 0) {
      if (!strcasestr(ProgOpts.WindowTitle, "%customtitle%")) {
        size_t len = strnlen(ProgOpts.WindowTitle, sizeof ProgOpts.WindowTitle);
        // The appended text is 14 characters long; the strict comparison keeps room for the
        // terminating zero.
        if (len + 14 < sizeof ProgOpts.WindowTitle) {
          std::strcat(ProgOpts.WindowTitle, " %CUSTOMTITLE%");
          msc_SetTitleBar(nullptr);
        }
      }
      std::memcpy(looked, ProgOpts.WindowTitle, sizeof looked);
    }
  }
  if ((*state >> 24) != HS_IDLE) result |= 1;
  return result;
}

// With no emulation and process 0, em_ScanSequence neither looks at ch nor changes the state, so
// its result is the same for every character and is given here at once. -1 means each character
// has to be scanned.
int em_ScanConstant(const uint32_t* state, int process) {
  if (!state || em.cur || process) return -1;
  return (*state >> 24) != HS_IDLE ? 1 : 0;
}

// ---- printer-controller mode ------------------------------------------------------------

static ULONG Seconds() { return os_RelTime() / 1000; }
ULONG (*em_Clock)() = Seconds;

static void* OpenPrinter() { return msc_PrinterOpen("TEV"); }

// Function 5 opens or continues a job, 4 ends it and 3 closes a waiting job whose time has come;
// others just return the open job. With a timeout of 10, a job ended at second 100 waits until
// 110: a 5 at 105 takes it up again, otherwise the first 3 from 110 on closes it.
void* em_PrinterControl(int function, int immediate) {
  ULONG now = em_Clock();
  if (function != 0 && function != 3)
    os_LogStdErr("em_PrinterControl::ProcSeq printer controller fnc %d at t= %lu\n", function, (unsigned long)now);
  switch (function) {
    case 3:
      if (em.deferredJob && now >= em.deferredClose) {
        os_PrinterClose((HPRINTER)em.deferredJob);
        em.deferredJob = nullptr;
        os_LogStdErr("EMUVID::VTprints printer closed\n");
      }
      break;
    case 4:
      if (em.printJob) {
        if (Opts.VTPrintTimeout == 0 || immediate) {
          os_PrinterClose((HPRINTER)em.printJob);
        } else {
          // Within this function the two jobs are never both left set: 4 clears printJob, and 5
          // opens a new job only when none is waiting.
          if (em.deferredJob) os_PrinterClose((HPRINTER)em.deferredJob);
          em.deferredJob = em.printJob;
          em.deferredClose = now + (ULONG)Opts.VTPrintTimeout;
        }
      }
      em.printJob = nullptr;
      break;
    case 5:
      if (em.deferredJob) {
        os_LogStdErr("em_PrinterControl job chained\n");
        if (em.printJob) os_PrinterClose((HPRINTER)em.printJob);
        em.printJob = em.deferredJob;
        em.deferredJob = nullptr;
      } else if (!em.printJob) {
        em.printJob = OpenPrinter();
      }
      em.deferredClose = 0;
      break;
  }
  return em.printJob;
}
