// The phone cost tariff without files, clock or windows: the .FEE text read and written,
// zones, slots and holidays prepared, and the cost of a call across the tariff periods it
// crossed.
#include "hostdir/fee.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// A tariff passes through two stages here. fee_ParseText stores only what the file says, as zone
// and expression texts, settings and holiday lines; fee_TablePrepare then derives the zone
// seconds, the slots and the dates. The pricing functions read the derived fields alone, so a
// changed text has no effect until the table is prepared again. fee_FormatText goes the other way
// and writes from the texts and settings. fee_CostOf walks through a call in stretches of
// unchanged tariff, asking for the slot in force at the start of each.
const char* const fee_DefaultHolidays =
    "# Dateformat must be YYYY-MM-DD\r\n# Year 9999 matches every year\r\n9999-1-1 New Year\r\n"
    "9999-12-25 Xmas\r\n9999-12-26 Xmas\r\n1996-4-8 Easter 1996\r\n";

namespace {

// A cursor over the file text; reads never pass its end.
struct SCAN {
  const char* p;
  const char* end;
  bool AtEnd() const { return p >= end; }
  int Peek() const { return p < end ? (unsigned char)*p : -1; }
  // The cursor moves only on a full match, so a failed attempt consumes nothing.
  bool Lit(const char* s) { // the literal, case as written
    size_t n = strlen(s);
    if ((size_t)(end - p) < n || memcmp(p, s, n) != 0) return false;
    p += n;
    return true;
  }
  void Blanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
  }
  // A signed decimal as scanf's %d reads it; values past the int range are clamped.
  bool Int(int* v) {
    Blanks();
    const char* q = p;
    bool neg = false;
    if (q < end && (*q == '-' || *q == '+')) neg = *q++ == '-';
    if (q >= end || !isdigit((unsigned char)*q)) return false;
    long long x = 0;
    while (q < end && isdigit((unsigned char)*q)) {
      // Digits stop adding up once the limit is reached, so x cannot overflow, while the cursor
      // still passes the whole number.
      if (x < INT_MAX) x = x * 10 + (*q - '0');
      q++;
    }
    if (x > INT_MAX) x = INT_MAX;
    *v = (int)(neg ? -x : x);
    p = q;
    return true;
  }
  void SkipLine() {
    while (p < end && *p != '\n') p++;
    if (p < end) p++;
  }
};

// Copies at most size - 1 characters of [from, to) and removes trailing blanks.
void CopyField(char* dst, size_t size, const char* from, const char* to) {
  size_t n = (size_t)(to - from);
  if (const void* nul = memchr(from, 0, n)) n = (size_t)((const char*)nul - from); // text ends there
  if (n > size - 1) n = size - 1;
  memcpy(dst, from, n);
  dst[n] = 0;
  while (n > 0 && (dst[n - 1] == ' ' || dst[n - 1] == '\t' || dst[n - 1] == '\r')) dst[--n] = 0;
}

void ReadZone(SCAN& s, FEETABLE* t) {
  int n = 0, mask = 0;
  // fee_ParseText has already taken the T. TIME3=5|08:00:00-17:59:59 fills zone[2] with mask 5,
  // Monday to Friday and Sunday.
  if (!s.Lit("IME") || !s.Int(&n) || !s.Lit("=") || !s.Int(&mask) || !s.Lit("|")) return;
  const char* from = s.p;
  while (s.p < s.end && *s.p != ' ' && *s.p != '\n' && *s.p != '\r') s.p++;
  // An empty text leaves the zone as it was, mask included.
  if (s.p == from || n < 1 || n > FEE_ZONES) return;
  FEEZONE& z = t->zone[n - 1];
  CopyField(z.text, sizeof z.text, from, s.p);
  z.mask = mask & (FEE_MONFRI | FEE_SAT | FEE_SUN);
}

// The name and the six expressions, each up to the next "|". A field never runs past its line.
void ReadClass(SCAN& s, FEETABLE* t) {
  int n = -1;
  if (!s.Lit("EE") || !s.Int(&n) || !s.Lit("=|")) return;
  // The fields of a class out of range are still passed over, so that their letters are not taken
  // for the start of other keys.
  bool use = n >= 0 && n < FEE_CLASSES;
  for (int f = 0; f <= FEE_EXPRS; f++) {
    const char* from = s.p;
    while (s.p < s.end && *s.p != '|' && *s.p != '\n') s.p++;
    if (use) {
      FEECLASS& c = t->cls[n];
      if (f == 0) CopyField(c.name, sizeof c.name, from, s.p);
      else CopyField(c.expr[f - 1], sizeof c.expr[f - 1], from, s.p);
    }
    if (s.AtEnd() || *s.p == '\n') return; // the rest of the fields stay empty
    s.p++;
  }
}

void ReadSetting(SCAN& s, const char* rest, int* value) {
  int v = 0;
  // A missing or unreadable number leaves the setting unchanged.
  if (s.Lit(rest) && s.Int(&v)) *value = v;
}

// Reads h:m:s-h:m:s; false unless all six numbers were read.
bool ZoneNumbers(const char* text, int* v) {
  return sscanf(text, "%d:%d:%d-%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6;
}

long DaySeconds(long h, long m, long s) { return h * 3600 + m * 60 + s; }

// The comparisons also refuse NaN and infinity, which scanf can read from words such as INF. The
// upper bound keeps the sums in fee_CostOf within reach of a double.
bool Finite(double x) { return std::isfinite(x) && x >= 0 && x < 1e9; }
} // namespace

void fee_TableDefaults(FEETABLE* t) {
  *t = FEETABLE{};
  // Zeroed slots would point to zone T1, so they need -1 to be unused.
  for (FEECLASS& c : t->cls)
    for (FEESLOT& s : c.slot) s.zone = -1;
  t->disabled = 1;
  t->holidays = fee_DefaultHolidays;
}

void fee_ParseText(const char* text, size_t size, FEETABLE* t) {
  SCAN s{text, text + size};
  s.SkipLine(); // the tag line
  // Keys are recognized by their first letter at any position, not only at a line start. What a
  // reader leaves over is scanned on, character by character.
  while (!s.AtEnd()) {
    int c = s.Peek();
    s.p++;
    switch (c) {
    case 'T': ReadZone(s, t); break;
    case 'F': ReadClass(s, t); break;
    case 'W': ReadSetting(s, "EEKTYPE=", &t->weekType); break;
    case 'M': ReadSetting(s, "ODEMCONNECT=", &t->modemConnect); break;
    case 'N': ReadSetting(s, "OREPORT=", &t->noReport); break;
    case 'D': ReadSetting(s, "ISABLED=", &t->disabled); break;
    case 'B': ReadSetting(s, "UTTONMODE=", &t->buttonMode); break;
    default: break;
    }
    // The star ends the settings. The test stands after the switch because a break inside it would
    // not leave the loop.
    if (c == '*') break;
  }
  if (t->modemConnect < 0) t->modemConnect = 0;
  if (t->modemConnect > 600) t->modemConnect = 600;
  // The holidays follow the line beginning with "%".
  t->holidays = fee_DefaultHolidays;
  while (!s.AtEnd() && s.Peek() != '%') s.SkipLine();
  // Without a line beginning with "%" the default holidays stay; with one, even an empty rest
  // replaces them.
  if (s.AtEnd()) return;
  s.SkipLine();
  std::string h;
  for (const char* q = s.p; q < s.end && h.size() < FEE_HOLIDAYTEXT; q++) {
    if (*q == '\r') continue;
    if (*q == '\n') h += "\r\n";
    else h += *q;
  }
  // A line end adds two characters at once, so 1022 can become 1024, one more than the limit.
  if (h.size() > FEE_HOLIDAYTEXT) h.resize(FEE_HOLIDAYTEXT);
  t->holidays = h;
}

bool fee_ParseExpression(const char* expr, FEESLOT* first, FEESLOT* second) {
  FEESLOT one{-1, 0, 0, 0, 0}, two{-1, 0, 0, 0, 0};
  // The results are set to unused first, so the caller gets zone -1 when the expression is
  // malformed.
  if (first) *first = one;
  if (second) *second = two;
  char packed[FEE_EXPR + 1];
  size_t n = 0;
  for (const char* p = expr; *p && n < FEE_EXPR; p++)
    if (*p != ' ' && *p != '\t') packed[n++] = (char)toupper((unsigned char)*p);
  packed[n] = 0;
  // The punctuation alone tells the four forms apart: 10/60+12/30@T1,T2 leaves "/+/@,". Any other
  // character, such as a minus sign, matches no form and is refused.
  std::string form;
  for (const char* p = packed; *p; p++)
    if (!isalnum((unsigned char)*p) && *p != '.') form += *p;
  double a = 0, b = 0, c = 0, d = 0;
  int z1 = 0, z2 = 0, got = 0, want = 0;
  if (form == "/@") want = 3, got = sscanf(packed, "%lf/%lf@T%d", &c, &d, &z1);
  else if (form == "/@,") want = 4, got = sscanf(packed, "%lf/%lf@T%d,T%d", &c, &d, &z1, &z2);
  else if (form == "/+/@") want = 5, got = sscanf(packed, "%lf/%lf+%lf/%lf@T%d", &a, &b, &c, &d, &z1);
  else if (form == "/+/@,") want = 6, got = sscanf(packed, "%lf/%lf+%lf/%lf@T%d,T%d", &a, &b, &c, &d, &z1, &z2);
  // The count must match exactly, since the right punctuation can still have numbers missing
  // between it.
  if (!want || got != want) return false;
  if (!Finite(a) || !Finite(b) || !Finite(c) || !Finite(d)) return false;
  // A zone number outside 1 to 16 is not malformed; it gives an unused slot.
  one = FEESLOT{z1 >= 1 && z1 <= FEE_ZONES ? z1 - 1 : -1, a, b, c, d};
  // Both slots share the same prices: 12/60@T1,T3 gives zones 0 and 2, each with c = 12 and d =
  // 60.
  two = one;
  two.zone = want == 4 || want == 6 ? (z2 >= 1 && z2 <= FEE_ZONES ? z2 - 1 : -1) : -1;
  if (first) *first = one;
  if (second) *second = two;
  return true;
}

bool fee_CheckZoneText(const char* text) {
  int v[6];
  if (!ZoneNumbers(text, v)) return false;
  // Hours end at 23, so a zone up to midnight is written with 23:59:59. An end before the start is
  // accepted, as it means a zone across midnight.
  for (int i = 0; i < 6; i += 3)
    if (v[i] < 0 || v[i] > 23 || v[i + 1] < 0 || v[i + 1] > 59 || v[i + 2] < 0 || v[i + 2] > 59) return false;
  return true;
}

bool fee_CheckExpression(const char* expr) {
  FEESLOT first;
  return fee_ParseExpression(expr, &first, nullptr) && first.zone >= 0;
}

void fee_TablePrepare(FEETABLE* t, int currentYear, std::vector<std::string>* bad) {
  for (FEEZONE& z : t->zone) {
    int v[6];
    z.valid = z.text[0] && ZoneNumbers(z.text, v);
    z.start = z.valid ? DaySeconds(v[0], v[1], v[2]) : 0;
    z.end = z.valid ? DaySeconds(v[3], v[4], v[5]) : 0;
  }
  for (FEECLASS& c : t->cls) {
    for (FEESLOT& s : c.slot) s = FEESLOT{-1, 0, 0, 0, 0};
    for (int k = 0; k < FEE_EXPRS; k++) {
      // The capitals are stored in the table itself, so they also appear in the dialog and in a
      // saved file.
      for (char* p = c.expr[k]; *p; p++) *p = (char)toupper((unsigned char)*p);
      if (!fee_ParseExpression(c.expr[k], &c.slot[k], &c.slot[k + FEE_EXPRS])) {
        c.slot[k].zone = c.slot[k + FEE_EXPRS].zone = -1;
      }
    }
  }
  t->dateCount = 0;
  std::string text = t->holidays;
  // With LF turned into a blank, CR is the only separator left, and the blank at the start of the
  // next line is removed below.
  for (char& ch : text)
    if (ch == '\t' || ch == '\n') ch = ' ';
  size_t at = 0;
  while (at <= text.size()) {
    size_t cr = text.find('\r', at);
    if (cr == std::string::npos) cr = text.size();
    std::string line = text.substr(at, cr - at);
    at = cr + 1;
    size_t lead = line.find_first_not_of(' ');
    line = lead == std::string::npos ? "" : line.substr(lead);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '/') continue;
    int y = 0, m = 0, d = 0;
    // Text after the day is ignored, which leaves room for the holiday's name. The day is not
    // compared with the length of its month.
    bool ok = sscanf(line.c_str(), "%d-%d-%d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31 && y >= 0;
    if (!ok) {
      if (bad) bad->push_back(line);
      continue;
    }
    // Further dates are dropped once the table is full, but the loop goes on so that unreadable
    // lines are still reported.
    if (t->dateCount >= FEE_DATES) continue;
    FEEDATE& fd = t->dates[t->dateCount++];
    fd.everyYear = y == 9999;
    if (y == 9999) y = currentYear;
    else if (y < 100) y += currentYear / 100 * 100;
    fd.year = y, fd.month = m, fd.day = d;
  }
}

std::string fee_FormatText(const FEETABLE* t) {
  std::string out = "TEV4.15 // PHONEFEE\n";
  char line[512];
  for (int n = 0; n < FEE_ZONES; n++) {
    snprintf(line, sizeof line, "TIME%d=%d|%s\n", n + 1, t->zone[n].mask, t->zone[n].text);
    out += line;
  }
  for (int n = 0; n < FEE_CLASSES; n++) {
    const FEECLASS& c = t->cls[n];
    // Classes are numbered from 0 in the file, zones from 1.
    snprintf(line, sizeof line, "FEE%d=|%s |", n, c.name);
    out += line;
    for (const auto& e : c.expr) out += std::string(e) + " |";
    out += "\n";
  }
  snprintf(line, sizeof line, "WEEKTYPE=%d\nMODEMCONNECT=%d\nNOREPORT=%d\nDISABLED=%d\nBUTTONMODE=%d\n*\n%%\n",
           t->weekType, t->modemConnect, t->noReport, t->disabled, t->buttonMode);
  out += line;
  // Lines are written with LF alone; fee_ParseText puts the CR back.
  for (char ch : t->holidays)
    if (ch != '\r') out += ch;
  return out;
}

int fee_DayKind(const FEETABLE* t, const struct tm& local) {
  // Holidays are tested first, so they override the weekday.
  for (int i = 0; i < t->dateCount; i++) {
    const FEEDATE& d = t->dates[i];
    if (d.month == local.tm_mon + 1 && d.day == local.tm_mday && (d.everyYear || d.year == local.tm_year + 1900))
      return FEE_SUN;
  }
  // With weekType set, Friday (5) is the Saturday and Saturday (6) the Sunday; the real Sunday
  // then counts as a working day.
  int sunday = t->weekType ? 6 : 0, saturday = t->weekType ? 5 : 6;
  if (local.tm_wday == sunday) return FEE_SUN;
  if (local.tm_wday == saturday) return FEE_SAT;
  return FEE_MONFRI;
}

namespace {
int SlotAtLocal(const FEETABLE* t, int cls, const struct tm& local) {
  if (cls < 0 || cls >= FEE_CLASSES) return -1;
  int kind = fee_DayKind(t, local);
  long sod = DaySeconds(local.tm_hour, local.tm_min, local.tm_sec);
  // The lowest slot wins, so the first zones of all six expressions come before any second zone.
  for (int k = 0; k < FEE_SLOTS; k++) {
    int zi = t->cls[cls].slot[k].zone;
    if (zi < 0 || zi >= FEE_ZONES) continue;
    const FEEZONE& z = t->zone[zi];
    if (!z.valid || !(z.mask & kind)) continue;
    // Both ends belong to the zone. For 22:00:00-05:59:59, 03:00:00 (10800) lies inside since it
    // is not after 21599; the day mask tested is that of the new day.
    bool in = z.start <= z.end ? (z.start <= sod && sod <= z.end) : (sod >= z.start || sod <= z.end);
    if (in) return k;
  }
  return -1;
}

// Seconds from the given local time to the next moment a zone or the day can change (>= 1).
long UntilChange(const FEETABLE* t, const struct tm& local) {
  long sod = DaySeconds(local.tm_hour, local.tm_min, local.tm_sec);
  long next = 86400;
  for (const FEEZONE& z : t->zone) {
    if (!z.valid) continue;
    // The end second still belongs to the zone, so the change comes one second later. At 17:50:00
    // (64200) a zone ending 17:59:59 gives 64800 - 64200 = 600 seconds.
    for (long edge : {z.start, z.end + 1})
      if (edge > sod && edge < next) next = edge;
  }
  // A leap second, 23:59:60, counts as 86400 and would give 0; at least 1 keeps the caller moving.
  return next - sod > 0 ? next - sod : 1;
}
} // namespace

int fee_SlotAt(const FEETABLE* t, int cls, time_t when) {
  struct tm local;
  if (!localtime_r(&when, &local)) return -1;
  return SlotAtLocal(t, cls, local);
}

long fee_CostOf(const FEETABLE* t, int cls, time_t start, long seconds) {
  if (seconds <= 0 || cls < 0 || cls >= FEE_CLASSES) return 0;
  const double limit = (double)LONG_MAX < 2147483647.0 ? (double)LONG_MAX : 2147483647.0;
  double cost = 0, p = 0; // p: seconds into the call where the next period begins
  int first = fee_SlotAt(t, cls, start);
  if (first >= 0) {
    const FEESLOT& s = t->cls[cls].slot[first];
    cost = std::trunc(s.a);
    // The first part covers b seconds even when the tariff changes within them. Without a slot at
    // the start there is no first part and p stays 0.
    p = s.b;
  }
  while (p < (double)seconds && cost < limit) {
    long whole = (long)p;
    time_t at = start + whole;
    struct tm local;
    if (!localtime_r(&at, &local)) break;
    // This lies beyond p even when p has a fraction, because the change is at least one second
    // after its whole part.
    double segEnd = (double)(whole + UntilChange(t, local));
    if (segEnd > (double)seconds) segEnd = (double)seconds;
    int k = SlotAtLocal(t, cls, local);
    if (k < 0) { // nothing to pay until the tariff changes
      p = segEnd > p ? segEnd : p + 1;
      continue;
    }
    const FEESLOT& s = t->cls[cls].slot[k];
    // A period of zero length counts as one second; otherwise the division would fail and p would
    // not advance.
    double d = s.d > 0 ? s.d : 1;
    // Counts the periods begun in this stretch. At 12/60 a call of 130 seconds in one zone has 3
    // periods and costs 36. The small deduction keeps a rounding error from adding a period.
    double units = std::ceil((segEnd - p) / d - 1e-9);
    if (units < 1) units = 1;
    cost += units * s.c;
    // The last period may reach past the change of tariff; the next one then begins later and is
    // priced by the slot in force there.
    p += units * d;
  }
  // Fractions of a hundredth add up during the call and are dropped only here: three periods at
  // 0.5 cost 1.
  cost = std::trunc(cost);
  return cost >= limit ? (long)limit : (long)cost;
}
