// Calling log lines, entry statistics over the host directory's rows, the monthly report and
// the statistics and summary texts.
#include "hostdir/calllog.h"
#include "core/tevmain.h"
#include "hostdir/fee.h"
#include "tev/progopts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Keeps the record of calls: log lines, per-host totals, a monthly cost report and texts for
// display. The log line functions only build strings, which ph_CallingLogWrite appends to the
// file. ph_UpdateStats and ph_MonthlyReport hand a callback and a context struct to
// ph_StatSource.forEach, and both callbacks match hosts with ph_MultiLineCompare. A call's start
// must be recorded before its end, since the online time is measured from the stored lastcall.
// Money is held in hundredths throughout.
PHSTATSOURCE ph_StatSource;

namespace {
const char* kLogHeader = "// C+ = carrier detect (host name) \n// C# = called number\n"
                         "// UL = upload (name, size, duration, cps)\n// DL = download (name, size, duration, cps)\n"
                         "// C- = carrier lost\n// (N/A means 'not available')\n";

std::string Stamp(time_t when) {
  struct tm t{};
  localtime_r(&when, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
           t.tm_min, t.tm_sec);
  return buf;
}

const char* OrNA(const char* s) { return s && *s ? s : "N/A"; }

// The money as units, separator and two digits, with the format's width for the units.
std::string Money(const char* format, long cost) {
  char decimal = '.';
  fee_National(nullptr, &decimal);
  char sep[2] = {decimal, 0};
  char buf[64];
  // The format must take a long, a string and a long, in that order: 1205 with "%3ld%s%02ld" and a
  // point gives " 12.05".
  snprintf(buf, sizeof buf, format, cost / 100, sep, cost % 100);
  return buf;
}

void FileError(const char* path, int err) {
  STRING t;
  t.Printf(os_GetText(9408), path, OSYS::ErrorText(err).c_str(), err);
  os_LogStdErr("%s\n", t.c_str());
  os_MessageBox(Main.hwndMainWin, t, OS_MB_ERROR);
}

long LocalDay(time_t when) {
  struct tm t{};
  localtime_r(&when, &t);
  // Days from the civil date, so that days are counted on the calendar, not in 24-hour steps.
  int y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
  // Years are counted from March, so a leap day comes last in its year and the month formula needs
  // no leap case. 29 February 2024 is day 365 of year 2023 and 1 March is day 0 of 2024, giving
  // 739250 and 739251.
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 calendar years. The result has no particular starting
  // date; only differences between two results are used.
  return era * 146097 + doe;
}

// Carries the arguments of ph_UpdateStats through forEach to Visit; a nonzero state marks the
// start of a call, zero its end.
struct UPDATE {
  const char* name;
  int state;
  time_t now;
  long cost;
};

// Adds in 64 bits and stops at the int32_t limits, so a full counter stays at its limit instead of
// wrapping to the opposite sign.
int32_t Add(int32_t a, long long b) {
  long long s = (long long)a + b;
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : (int32_t)s;
}

bool Visit(PHSTATROW& row, void* context) {
  auto* u = (UPDATE*)context;
  if (!row.name || !*row.name || ph_MultiLineCompare(u->name, row.name) != 0) return false;
  if (u->state) {
    *row.lastcall = (int32_t)u->now;
    *row.calls = Add(*row.calls, 1);
    if (ph_StatSource.unqueue) ph_StatSource.unqueue(row.name);
  } else {
    // A host without a stored start, or a clock that was set back, adds no time. With lastcall
    // 1000 and now 1600, 600 seconds are added.
    long long online = *row.lastcall ? (long long)u->now - *row.lastcall : 0;
    *row.totaltime = Add(*row.totaltime, online > 0 ? online : 0);
    *row.totalmoney = Add(*row.totalmoney, u->cost);
    *row.monthmoney = Add(*row.monthmoney, u->cost);
  }
  return true;
}

struct REPORT {
  std::vector<std::string> names; // names of the rows before, for the duplicates
  std::string text;
  long long total = 0;
  bool duplicate = false;
};

bool ReportRow(PHSTATROW& row, void* context) {
  auto* r = (REPORT*)context;
  if (*row.monthmoney != 0) {
    bool dup = false;
    // Monthly money is booked on rows whose names match, so a later match repeats an amount. It is
    // listed with (*) but left out of the total: two such rows of 500 add up to 500.
    for (const std::string& n : r->names) dup = dup || ph_MultiLineCompare(n.c_str(), row.name) == 0;
    char line[160];
    snprintf(line, sizeof line, "\t%-40s %s %s\n", row.plainName ? row.plainName : row.name,
             Money("%5ld%s%02ld", *row.monthmoney).c_str(), dup ? "(*)" : "");
    r->text += line;
    if (dup) r->duplicate = true;
    else r->total += *row.monthmoney;
  }
  // Rows without costs are remembered too, so a later match with costs is still marked as a
  // duplicate.
  r->names.push_back(row.name);
  return false;
}
} // namespace

// Returns 0 for names that count as the same host, skipping '~' and '&' in both. With
// MultiLineSupport only the first MultiLineChars characters count, or 6 if that setting is outside
// 2 to 100: "Castle 1" and "Castle 2" are then equal. The marks skipped do not use up that number.
int ph_MultiLineCompare(const char* a, const char* b) {
  int n = ProgOpts.MultiLineSupport ? ProgOpts.MultiLineChars : 999;
  if (ProgOpts.MultiLineSupport && (n < 2 || n > 100)) n = 6;
  for (int i = 0; i < n; i++) {
    while (*a == '~' || *a == '&') a++;
    while (*b == '~' || *b == '&') b++;
    if (!*a && !*b) return 0;
    if (*a != *b) return (int)(unsigned char)*a - (int)(unsigned char)*b;
    a++, b++;
  }
  return 0;
}

int ph_CallingLogWrite(const char* line) {
  // Without a file name the log is switched off, which is reported as success.
  if (!ProgOpts.CallingLogFile[0]) return 0;
  STRING path(FILENAME(Main.workDir, ProgOpts.CapturePath, ProgOpts.CallingLogFile).c_str());
  // Asked before fopen, because opening for append creates the file and the header would then
  // never be written.
  bool existed = OSYS::FileExists(path);
  FILE* f = fopen(path, "a");
  if (!f) {
    os_LogStdErr("ph_CallingLogWrite: %s: %s\n", path.c_str(), strerror(errno));
    os_ShowNotice(Main.hwndMainWin, os_GetText(9475), 2500);
    return -1;
  }
  if (!existed) fputs(kLogHeader, f);
  fputs(line, f);
  fclose(f);
  return 0;
}

std::string ph_LogLineConnect(time_t when, const char* name) { return Stamp(when) + "  C+: " + OrNA(name) + "\n"; }

std::string ph_LogLineNumber(time_t when, const char* number) { return Stamp(when) + "  C#: " + OrNA(number) + "\n"; }

std::string ph_LogLineLost(time_t when, int hours, int minutes, int seconds, long cost) {
  char buf[64];
  snprintf(buf, sizeof buf, "  C-: %02d:%02d:%02d", hours, minutes, seconds);
  std::string s = Stamp(when) + buf;
  // A call without costs gets no amount. The second newline sets a blank line between calls.
  if (cost > 0) s += " " + Money("%3ld%s%02ld", cost);
  return s + "\n\n";
}

int ph_UpdateStats(const char* name, int state, time_t now, long cost) {
  if (!name || !*name || !ph_StatSource.forEach) return 0;
  UPDATE u{name, state, now, cost};
  int n = ph_StatSource.forEach(Visit, &u);
  // Saves only if forEach reports a hit, so an unknown name causes no write.
  if (n > 0 && ph_StatSource.saveQuiet) ph_StatSource.saveQuiet();
  return n;
}

// tm_mon counts from 0, so it equals the number of the previous month: March 2024 gives
// CALLS_24-02.TXT, January 2024 gives CALLS_23-12.TXT.
std::string ph_ReportFileName(time_t now) {
  struct tm t{};
  localtime_r(&now, &t);
  int year = t.tm_year + 1900, month = t.tm_mon; // the month before: 0 means December before
  if (month == 0) month = 12, year--;
  char buf[32];
  snprintf(buf, sizeof buf, "CALLS_%02d-%02d.TXT", year % 100, month);
  return buf;
}

// Returns 1 only once the report is written and closed; a disabled report, a refusal and a file
// error all give 0. The monthly amounts are read, not cleared.
int ph_MonthlyReport(time_t now) {
  const FEETABLE* t = fee_Table();
  if (t->disabled || t->noReport || !ph_StatSource.forEach) return 0;
  if (os_MessageBox(Main.hwndMainWin, os_GetText(10250), OS_MB_YESNO) != OS_MBID_YES) return 0;
  STRING path(FILENAME(Main.workDir, ph_ReportFileName(now).c_str()).c_str());
  FILE* f = fopen(path, "w");
  if (!f) {
    FileError(path, errno);
    return 0;
  }
  REPORT r;
  ph_StatSource.forEach(ReportRow, &r);
  fputs(r.text.c_str(), f);
  // Money takes a long, which may have only 32 bits, so the 64-bit sum is limited first.
  long total = r.total > INT32_MAX ? INT32_MAX : r.total < INT32_MIN ? INT32_MIN : (long)r.total;
  fprintf(f, "\t%-40s %s\n\n\n%s", "*** TOTAL", Money("%5ld%s%02ld", total).c_str(),
          r.duplicate ? "\t  (*) ignored--multi line bbs" : "");
  // Buffered output may reach the disk only on closing, so a full disk can show up here first.
  bool ok = fclose(f) == 0;
  if (!ok) {
    FileError(path, errno);
    return 0;
  }
  STRING m;
  m.Printf(os_GetText(10251), path.c_str());
  os_MessageBox(Main.hwndMainWin, m, OS_MB_INFO);
  return 1;
}

std::string ph_SessionStatistics(int hours, int minutes, int seconds, long cost, const long bytes[4]) {
  std::string block = os_GetText(9614);
  size_t bar = block.find('|');
  if (bar != std::string::npos) {
    // The bar separates the time from the cost in the text. Without a cost the rest is cut off, so
    // that no placeholder is left without an argument in the shorter Printf below.
    if (cost > 0) block[bar] = ' ';
    else block.resize(bar);
  }
  // The cost's %d%s%02d: units, the separator, hundredths.
  char decimal = '.';
  fee_National(nullptr, &decimal);
  char sep[2] = {decimal, 0};
  STRING s;
  if (cost > 0) s.Printf(block.c_str(), hours, minutes, seconds, (int)(cost / 100), sep, (int)(cost % 100));
  else s.Printf(block.c_str(), hours, minutes, seconds);
  STRING b;
  // The four counts are followed by two sums: 100, 200, 10, 20 adds 110 and 220.
  b.Printf(os_GetText(9615), (int)bytes[0], (int)bytes[1], (int)bytes[2], (int)bytes[3], (int)(bytes[0] + bytes[2]),
           (int)(bytes[1] + bytes[3]));
  return s.Std() + b.Std();
}

// Each of the three texts is built only if its pointer is given. A lastcall of 0 shows "-" as the
// date, no time and 0 days.
void ph_CallSummary(int32_t lastcall, int32_t calls, int32_t totaltime, int32_t totalmoney, int32_t monthmoney,
                    time_t now, std::string* callsText, std::string* totalsText, std::string* monthText) {
  std::string currency;
  char decimal = '.';
  fee_National(&currency, &decimal);
  if (currency.size() > 2) currency.resize(2);
  char sep[2] = {decimal, 0};
  STRING s;
  if (callsText) {
    char date[64] = "-", clock[64] = "";
    long days = 0;
    if (lastcall) {
      time_t when = lastcall;
      struct tm t{};
      localtime_r(&when, &t);
      strftime(date, sizeof date, "%x", &t);
      strftime(clock, sizeof clock, "%X", &t);
      // Counts midnights, not hours: a call at 23:50 seen at 00:10 is one day old.
      days = LocalDay(now) - LocalDay(when);
    }
    s.Printf(os_GetText(9456), (int)calls, date, clock, (int)days);
    *callsText = s.Std();
  }
  if (totalsText) {
    // 3725 seconds appear as 1 hour and 2 minutes, with the remaining seconds dropped; 1234 of
    // money as 12 and 34.
    s.Printf(os_GetText(9457), (int)(totaltime / 3600), (int)(totaltime / 60 % 60), currency.c_str(),
             (int)(totalmoney / 100), sep, (int)(totalmoney % 100));
    *totalsText = s.Std();
  }
  if (monthText) {
    s.Printf(os_GetText(9458), currency.c_str(), (int)(monthmoney / 100), sep, (int)(monthmoney % 100));
    *monthText = s.Std();
  }
}
