// Phone cost module: the current tariff and its file, the current class, the online timer of
// the call and the status line texts.
#include "hostdir/fee.h"
#include "core/tevmain.h"
#include "tev/progopts.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {
// Keeps the phone cost state of the program in one object: tariff table, selected class and online
// timer, from which the cost and the status texts are computed on demand. The timer is two
// relative times: elapsed time runs from startMs to the present while running and to stopMs while
// stopped, so pausing, resuming and presetting only move these marks. fee_Init replaces the table
// and prepares it; before that, the first access fills in the defaults. Wall clock time serves
// only to find the tariff that applies.
struct FEESTATE {
  FEETABLE table;
  bool loaded = false;
  int cls = 0;               // current class, 0 to 9
  long long startMs = 0;     // timer start and stop, platform relative milliseconds
  long long stopMs = 0;
  bool running = false;
  bool armed = false;        // a dial set the timer to zero; the carrier lets it run
  time_t (*clock)() = nullptr;
  std::string currency;      // read from the system once
  char decimal = 0;
};
FEESTATE fee;

const size_t kMaxFile = 1 << 20; // a tariff file is a few kilobytes; the rest is not read

// Replaceable through fee_SetClock; the timer itself uses RelMs and does not follow this clock.
time_t Now() { return fee.clock ? fee.clock() : time(nullptr); }

long long RelMs() { return (long long)os_RelTime(); }

FEETABLE& Table() {
  if (!fee.loaded) {
    fee_TableDefaults(&fee.table);
    fee.loaded = true;
  }
  return fee.table;
}

STRING DefaultPath() { return STRING(FILENAME(Main.workDir, ProgOpts.OptsPath, "STANDARD.FEE").c_str()); }

void FileError(const char* path, int err) {
  STRING t;
  t.Printf(os_GetText(9408), path, OSYS::ErrorText(err).c_str(), err);
  os_LogStdErr("%s\n", t.c_str());
  os_MessageBox(Main.hwndMainWin, t, OS_MB_ERROR);
}

void ReadNational() {
  // The decimal character doubles as the mark that the values were read; the fallback to "." keeps
  // it from staying 0. The first call fixes the result, so a locale set later has no effect.
  if (fee.decimal) return;
  const struct lconv* lc = localeconv();
  fee.currency = lc && lc->currency_symbol ? lc->currency_symbol : "";
  if (fee.currency.size() > 3) fee.currency.resize(3);
  const char* dp = lc && lc->mon_decimal_point && *lc->mon_decimal_point ? lc->mon_decimal_point
                   : lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
  fee.decimal = dp[0];
}

int CurrentYear() {
  time_t now = Now();
  struct tm local;
  return localtime_r(&now, &local) ? local.tm_year + 1900 : 1970;
}
} // namespace

void fee_SetClock(time_t (*now)()) { fee.clock = now; }

FEETABLE* fee_Table() { return &Table(); }

void fee_Prepare() {
  std::vector<std::string> bad;
  FEETABLE& t = Table();
  fee_TablePrepare(&t, CurrentYear(), &bad);
  for (int i = 0; i < t.dateCount; i++)
    os_LogStdErr("PHFEE: Extra-Sunday: %d-%d-%d\n", t.dates[i].year, t.dates[i].month, t.dates[i].day);
  for (const std::string& line : bad) {
    STRING m;
    m.Printf(os_GetText(10305), line.c_str());
    os_MessageBox(Main.hwndMainWin, m, OS_MB_WARNING);
  }
}

int fee_Init(const char* file) {
  fee_RunTimer(0);
  FEETABLE& t = Table();
  // Reset before reading, so a failed load leaves the defaults and a loaded file does not mix with
  // the previous tariff.
  fee_TableDefaults(&t);
  os_LogStdErr("PHFEE: Loading ...\n");
  // An empty name selects the default path like null does, but a missing file is then reported.
  STRING path = file && *file ? STRING(file) : DefaultPath();
  std::string text;
  int rc = 0;
  if (!os_ReadFile(path, text)) {
    // Saved at once, before another call can change it.
    int err = errno;
    // Without a tariff file of its own the calculation stays off; only a file that exists
    // or was asked for by name is worth a message.
    if (file || err != ENOENT) FileError(path, err);
    else os_LogStdErr("PHFEE: no %s, phone cost calculation off\n", path.c_str());
    rc = -1;
  } else {
    if (text.size() > kMaxFile) text.resize(kMaxFile);
    fee_ParseText(text.data(), text.size(), &t);
  }
  fee_Prepare();
  return rc;
}

int fee_Save(const char* file) {
  STRING path = file && *file ? STRING(file) : DefaultPath();
  fee_Prepare();
  std::string text = fee_FormatText(&Table());
  if (!os_WriteFile(path, text.data(), text.size())) {
    FileError(path, errno);
    return -1;
  }
  return 0;
}

void fee_SelectClass(int value) {
  // Takes an index or a letter, so 2, 'C' and 'c' select the same class; any other value leaves
  // the class as it was.
  if (value >= 0 && value < FEE_CLASSES) fee.cls = value;
  else if (value >= 'A' && value <= 'J') fee.cls = value - 'A';
  else if (value >= 'a' && value <= 'j') fee.cls = value - 'a';
}

int fee_CurrentClass() { return fee.cls; }

void fee_StartTimer(int modem) {
  fee.startMs = fee.stopMs = RelMs();
  // Moving the start back credits the modem's connect time: with modemConnect 5 the timer begins
  // at 00:00:05. Whether it runs is not changed here.
  if (modem) fee.startMs -= (long long)Table().modemConnect * 1000;
}

void fee_RunTimer(int run) {
  // The pause is added to the start: started at 1000, stopped at 4000 and resumed at 9000, the
  // start becomes 6000 and 3000 ms remain elapsed. A repeated call moves neither mark.
  if (run && !fee.running) fee.startMs += RelMs() - fee.stopMs; // go on from where it stopped
  else if (!run && fee.running) fee.stopMs = RelMs();
  fee.running = run != 0;
  fee.armed = false;
}

void fee_ArmTimer(int modem) {
  fee_RunTimer(0);
  fee_StartTimer(modem);
  // Set last, because fee_RunTimer clears it.
  fee.armed = true;
}

int fee_TimerArmed() { return fee.armed ? 1 : 0; }

long long fee_ElapsedMs() {
  long long e = (fee.running ? RelMs() : fee.stopMs) - fee.startMs;
  return e > 0 ? e : 0;
}

int fee_OnlineTime(int* hours, int* minutes, int* seconds) {
  // Whole seconds, rounded down; 3725 gives 1, 2 and 5. Hours do not wrap at 24.
  long long s = fee_ElapsedMs() / 1000;
  if (hours) *hours = (int)(s / 3600);
  if (minutes) *minutes = (int)(s / 60 % 60);
  if (seconds) *seconds = (int)(s % 60);
  return fee.running ? 1 : 0;
}

// Sets the timer from "h:m:s" and lets it run. Blanks may precede each number and text after the
// seconds is ignored; on a 0 result the timer is untouched.
int fee_SetTimer(const char* text) {
  if (!text) return 0;
  long v[3] = {0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 3; i++) {
    while (*p == ' ') p++;
    if (*p < '0' || *p > '9') return 0;
    while (*p >= '0' && *p <= '9') {
      // Further digits are skipped once the value reaches 1000000, so long input cannot overflow
      // and the range test below still rejects it.
      if (v[i] < 1000000) v[i] = v[i] * 10 + (*p - '0');
      p++;
    }
    if (i < 2 && *p++ != ':') return 0;
  }
  if (v[1] > 59 || v[2] > 59 || v[0] >= 1000000) return 0;
  long long ms = ((long long)v[0] * 3600 + v[1] * 60 + v[2]) * 1000;
  fee.startMs = fee.stopMs = RelMs();
  fee.startMs -= ms;
  fee.running = true;
  return 1;
}

long fee_CurrentCost() {
  FEETABLE& t = Table();
  if (t.disabled) return 0;
  long seconds = (long)(fee_ElapsedMs() / 1000);
  // For a stopped timer the end is moved back to when it stopped, so the tariff of the call's own
  // hours applies. Stopped 600 s ago after 120 s, the call is costed from 720 s ago.
  time_t end = fee.running ? Now() : Now() - (time_t)((RelMs() - fee.stopMs) / 1000);
  return fee_CostOf(&t, fee.cls, end - seconds, seconds);
}

// Both buffers must hold 64 characters. The time is written first because one button mode copies
// it into money.
void fee_StatusText(char* money, char* time) {
  FEETABLE& t = Table();
  int h = 0, m = 0, s = 0;
  fee_OnlineTime(&h, &m, &s);
  snprintf(time, 64, "%02d:%02d:%02d", h, m, s);
  if (t.disabled) {
    strcpy(money, "<OFF>");
    return;
  }
  ReadNational();
  // Looked up for the present moment, so the digit shows the tariff in force now; without a
  // matching slot it is "?".
  int slot = fee_SlotAt(&t, fee.cls, Now());
  char letter = (char)('a' + fee.cls);
  // A capital letter shows that the timer runs.
  if (fee.running) letter = (char)(letter - 'a' + 'A');
  char digit = slot >= 0 ? (char)('1' + slot % FEE_EXPRS) : '?';
  char value[48];
  if (t.buttonMode == 0) {
    long cost = fee_CurrentCost();
    snprintf(value, sizeof value, "%s%2ld%c%02ld", fee.currency.c_str(), cost / 100, fee.decimal, cost % 100);
  } else if (t.buttonMode == 1) {
    double units = 0, secs = (double)(fee_ElapsedMs() / 1000);
    if (slot >= 0) {
      const FEESLOT& sl = t.cls[fee.cls].slot[slot];
      // The first b seconds count as one unit, in proportion until they are over, then every d
      // seconds add another. With b 60 and d 30, 30 s give 0.50 and 120 s give 3.00; a zero d adds
      // nothing.
      if (sl.b > 0) units = secs > sl.b ? 1 : secs / sl.b;
      if (sl.d != 0 && secs > sl.b) units += (secs - sl.b) / sl.d;
    }
    snprintf(value, sizeof value, "%1.2lf", units);
  } else if (t.buttonMode == 2) {
    snprintf(money, 64, "%s", time);
    return;
  } else {
    // An unknown mode shows the error once; from the next call on the time is shown.
    t.buttonMode = 2;
    strcpy(money, "ERROR");
    return;
  }
  snprintf(money, 64, "%c%c: %s", letter, digit, value);
}

void fee_National(std::string* currency, char* decimal) {
  ReadNational();
  if (currency) *currency = fee.currency;
  if (decimal) *decimal = fee.decimal;
}

std::string fee_ClassList() {
  std::string out;
  const FEETABLE& t = Table();
  for (int i = 0; i < FEE_CLASSES; i++) {
    char item[32];
    // Gives "A:name|B:name|..."; each item, with its separator, is cut at 31 characters.
    snprintf(item, sizeof item, "%s%c:%s", i ? "|" : "", 'A' + i, t.cls[i].name);
    out += item;
  }
  return out;
}
