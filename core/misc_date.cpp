// The current date and time with their texts. The national date follows the locale's date
// order and separator, read once from how the locale writes a known date.
#include "core/misc.h"

#include "core/tevmain.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

MSCDATE msc_Date;

namespace {
struct NATIONAL {
  bool known = false;
  char order[4] = "DMY";
  char sep = '.';
};
NATIONAL Nat;

// Writes 22 November 2033 in the locale's short form and finds where day, month and year
// stand and which character separates them.
void ReadNational() {
  Nat.known = true;
  struct tm t {};
  t.tm_year = 2033 - 1900;
  t.tm_mon = 10;
  t.tm_mday = 22;
  char b[64] = "";
  if (!strftime(b, sizeof b, "%x", &t)) return;
  std::string s = b;
  size_t d = s.find("22"), m = s.find("11"), y = s.find("33");
  if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return;
  if (y < m && m < d) strcpy(Nat.order, "YMD");
  else if (m < d && d < y) strcpy(Nat.order, "MDY");
  else strcpy(Nat.order, "DMY");
  // the separator: the first character after the first run of digits
  size_t i = 0;
  while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) i++;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
  if (i < s.size()) Nat.sep = s[i];
}
} // namespace

void msc_SetNationalDate(const char* order, char separator) {
  Nat.known = true;
  snprintf(Nat.order, sizeof Nat.order, "%s", order ? order : "");
  Nat.sep = separator;
}

STRING msc_NationalDate(int day, int month, int year) {
  if (!Nat.known) ReadNational();
  int a = day, b = month, c = year % 100;
  if (strcmp(Nat.order, "YMD") == 0) {
    a = year % 100;
    b = month;
    c = day;
  } else if (strcmp(Nat.order, "MDY") == 0) {
    a = month;
    b = day;
  }
  STRING s;
  s.Printf("%02d%c%02d%c%02d", a, Nat.sep, b, Nat.sep, c);
  return s;
}

void msc_UpdateDateTime(int withTexts) {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  MSCDATE& d = msc_Date;
  d.now = (long long)now;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  d.weekday = t.tm_wday;
  d.day = t.tm_mday;
  d.month = t.tm_mon + 1;
  d.year = t.tm_year + 1900;
  if (!withTexts) return;
  snprintf(d.dateText, sizeof d.dateText, "%s", msc_NationalDate(d.day, d.month, d.year).c_str());
  snprintf(d.timeText, sizeof d.timeText, "%02d:%02d:%02d", d.hour, d.minute, d.second);
  snprintf(d.isoDate, sizeof d.isoDate, "%04d-%02d-%02d", d.year, d.month, d.day);
  Main.dateText = d.dateText;
  Main.timeText = d.timeText;
  snprintf(Main.isoDate, sizeof Main.isoDate, "%s", d.isoDate);
}
