// Calling log and call statistics: the lines of the calling log file, the statistics of the
// entries that belong to a call (all lines of a multi-line host), the monthly phone cost
// report, the session statistics text and the call summary texts.
//
// The host directory table is reached through PHSTATSOURCE, which the host directory fills:
// this module needs only the name and the five statistics fields of an entry.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// One host directory entry as the statistics see it; the pointers are into the entry.
struct PHSTATROW {
  const char* name;      // as stored, with "~" and "&"
  const char* plainName; // the name without them, for the report
  int32_t* lastcall;     // seconds since 1970 UTC, 0 = never
  int32_t* calls;
  int32_t* totaltime;    // seconds
  int32_t* totalmoney;   // hundredths
  int32_t* monthmoney;   // hundredths
};

struct PHSTATSOURCE {
  // Calls visit for every slot with a non-empty name, in slot order, while the table is locked;
  // visit answers whether it changed the row. Returns the number of rows changed.
  int (*forEach)(bool (*visit)(PHSTATROW& row, void* context), void* context);
  void (*saveQuiet)();               // writes the host directory file without messages
  void (*unqueue)(const char* name); // takes the entry out of the dial queue (if it is queued)
};
extern PHSTATSOURCE ph_StatSource;

// Compares two names skipping "~" and "&", over MultiLineChars characters with
// MultiLineSupport on (else 999): 0 when they agree that far or end together.
int ph_MultiLineCompare(const char* a, const char* b);

// Appends one line to the calling log (program setting CallingLogFile under CapturePath);
// a new file gets the comment block first. Nothing when the setting is empty. 0, or -1 when
// the file could not be opened (notice 9475).
int ph_CallingLogWrite(const char* line);
// The calling log lines of a carrier change at the given time (local date and time).
std::string ph_LogLineConnect(time_t when, const char* name);   // "C+"
std::string ph_LogLineNumber(time_t when, const char* number);  // "C#"
std::string ph_LogLineLost(time_t when, int hours, int minutes, int seconds, long cost); // "C-"

// Statistics of every entry of the host named: state 1 the carrier came, 0 it went (with the
// call's cost in hundredths). Saves the host directory when an entry matched; returns the
// number of entries counted.
int ph_UpdateStats(const char* name, int state, time_t now, long cost);

// The monthly phone cost report of the month before `now` into the work directory, when cost
// calculation is on and reports are not switched off and the user agrees. Returns 1 when a
// report was written. The caller resets the month's costs and stores the month.
int ph_MonthlyReport(time_t now);
std::string ph_ReportFileName(time_t now); // "CALLS_yy-mm.TXT" of the month before now

// The session statistics shown after a disconnect: online time, the cost line only when the
// call cost something, and the byte counters.
std::string ph_SessionStatistics(int hours, int minutes, int seconds, long cost, const long bytes[4]);

// The entry's summary texts (9456, 9457, 9458); any output may be null.
void ph_CallSummary(int32_t lastcall, int32_t calls, int32_t totaltime, int32_t totalmoney, int32_t monthmoney,
                    time_t now, std::string* callsText, std::string* totalsText, std::string* monthText);

// ---- the carrier handler ------------------------------------------------------------------
// What the carrier handler needs from the host directory (the current call, dialing, the
// queue) and from the program. Unset services count as "none" (no current call, not
// dialing, an empty queue) or do nothing.
struct PHCARRIERSERVICES {
  bool (*currentCall)(std::string* name, std::string* number); // false: no current call
  void (*clearCurrentCall)();
  bool (*dialing)();
  bool (*queueEmpty)();
  void (*askCallNext)();
  void (*resetAutoLogin)();
  void (*statusEvent)(bool online);       // the terminal's online or offline events
  void (*refresh)();                      // date, time and the status line
  void (*toFront)();                      // CDToFront
  void (*resetScrollback)();              // ScrollbackReset
  void (*showText)(const char* text);     // text on the terminal
  void (*captureText)(const char* text);  // text into the capture
  void (*playSound)(const char* file, bool connect); // file "": the standard connect sound
  void (*reloadStandard)();               // standard profile, capture name, key map, translation
  void (*command)(unsigned long id);      // posted: clear screen, end program, host directory
  bool (*transferActive)();
  bool (*videotex)();                     // the emulation is the videotex one
  void (*sessionBytes)(long bytes[4]);    // read, written; read, written in transfers
  time_t (*now)();                        // the wall clock (null: the system's)
};
extern PHCARRIERSERVICES ph_CarrierServices;

// The carrier came (1) or went (0); -1 and a repeated state are ignored. quiet: no
// disconnect actions (the program closed the device itself).
void ph_CarrierChange(int state, int quiet);
