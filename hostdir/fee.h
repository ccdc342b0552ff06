// Phone cost: the tariff (time zones T1-T16 on kinds of days, cost classes A-J with their cost
// expressions, holidays that count as Sundays), its file STANDARD.FEE, the online timer of the
// current call and the cost and status texts made from them. Money is whole hundredths.
//
// The tariff functions (fee_Table*, fee_Parse*, fee_Slot*, fee_CostOf) are pure: they take the
// table and the times they need, so that they can be tested and fuzzed without a clock.
#pragma once

#include "platform/vplat.h"

#include <ctime>
#include <string>
#include <vector>

enum : int { FEE_ZONES = 16, FEE_CLASSES = 10, FEE_EXPRS = 6, FEE_SLOTS = 12, FEE_DATES = 128 };
enum : int { FEE_ZONETEXT = 18, FEE_NAME = 15, FEE_EXPR = 30, FEE_HOLIDAYTEXT = 1023 };
enum : int { FEE_MONFRI = 1, FEE_SAT = 2, FEE_SUN = 4 }; // day mask bits and day kinds

struct FEEZONE {
  char text[FEE_ZONETEXT + 1]; // "hh:mm:ss-hh:mm:ss"
  int mask;                    // FEE_MONFRI | FEE_SAT | FEE_SUN
  long start, end;             // seconds of the day; end < start runs across midnight
  bool valid;                  // the text was read
};

struct FEESLOT {
  int zone;         // 0 to 15; -1: the slot never applies
  double a, b;      // the first b seconds cost a
  double c, d;      // then each started period of d seconds costs c
};

struct FEECLASS {
  char name[FEE_NAME + 1];
  char expr[FEE_EXPRS][FEE_EXPR + 1];
  FEESLOT slot[FEE_SLOTS]; // slot k: expression k's first zone; k + 6: its second zone
};

struct FEEDATE {
  int year, month, day;
  bool everyYear; // written as year 9999
};

struct FEETABLE {
  FEEZONE zone[FEE_ZONES];
  FEECLASS cls[FEE_CLASSES];
  int weekType;      // 1: Friday counts as Saturday and Saturday as Sunday
  int modemConnect;  // seconds added to modem calls, 0 to 600
  int noReport;      // no monthly phone cost report
  int disabled;      // calculation switched off
  int buttonMode;    // status shows 0 money, 1 used units, 2 online time
  std::string holidays; // free text, lines end in CR LF
  FEEDATE dates[FEE_DATES];
  int dateCount;
};

extern const char* const fee_DefaultHolidays;

// ---- the tariff (pure) --------------------------------------------------------------------
void fee_TableDefaults(FEETABLE* t);
// Reads the text of a .FEE file over the defaults (the tag line is skipped). Every field is
// cut to its size; lines that name a zone or class out of range are skipped.
void fee_ParseText(const char* text, size_t size, FEETABLE* t);
// Computes zone seconds, class slots and holidays. currentYear stands for year 9999 and gives
// the century of two-digit years. Holiday lines that cannot be read are added to bad.
void fee_TablePrepare(FEETABLE* t, int currentYear, std::vector<std::string>* bad);
// The file text as written to STANDARD.FEE.
std::string fee_FormatText(const FEETABLE* t);
// Parses one cost expression (any case, blanks allowed). first and second (may be null) get
// the numbers; second->zone is -1 without a second zone. false: malformed.
bool fee_ParseExpression(const char* expr, FEESLOT* first, FEESLOT* second);
// The dialog's checks: "hh:mm:ss-hh:mm:ss" in range; an expression whose first zone is 1-16.
bool fee_CheckZoneText(const char* text);
bool fee_CheckExpression(const char* expr);
// Day kind (FEE_MONFRI, FEE_SAT or FEE_SUN) of a local date, holidays counting as Sundays.
int fee_DayKind(const FEETABLE* t, const struct tm& local);
// The first slot of class cls that applies at the given time (local), or -1.
int fee_SlotAt(const FEETABLE* t, int cls, time_t when);
// Cost in hundredths of a call of class cls that began at start and lasted seconds. Each
// started period is priced by the tariff in force when it began; the first (a, b) part by
// the tariff at the start. Saturates at the largest 32-bit value.
long fee_CostOf(const FEETABLE* t, int cls, time_t start, long seconds);

// ---- the module ---------------------------------------------------------------------------
// Stops the timer, reads the file (null: STANDARD.FEE in the options directory) and prepares
// it. Returns 0, or -1 when the file could not be read (the defaults stay: disabled).
int fee_Init(const char* file);
// Writes STANDARD.FEE (null) or the given file from the current tariff. 0 or -1.
int fee_Save(const char* file);
FEETABLE* fee_Table(); // the current tariff (prepare it again after changing it)
void fee_Prepare();    // prepares the current tariff, showing bad holiday lines
// Sets the current class: 0 to 9, 'A' to 'J' or 'a' to 'j'; anything else is ignored.
void fee_SelectClass(int value);
int fee_CurrentClass();
void fee_StartTimer(int modem);
void fee_RunTimer(int run);
// A dial began: the timer starts anew but stands until the carrier lets it run (a call that
// never connects costs nothing and shows no time). 1 while it stands so.
void fee_ArmTimer(int modem);
int fee_TimerArmed();
long long fee_ElapsedMs();
// Online time of the call; returns 1 while the timer runs.
int fee_OnlineTime(int* hours, int* minutes, int* seconds);
// "h:mm:ss" (minutes and seconds 0-59): restarts the running timer that far back. 1, or 0.
int fee_SetTimer(const char* text);
long fee_CurrentCost();       // hundredths, for the call so far
void fee_StatusText(char* money, char* time); // each at least 64 bytes
std::string fee_ClassList();  // "A:name|B:name|..."
// The system's currency symbol (at most three characters) and decimal separator, read once.
void fee_National(std::string* currency, char* decimal);
// The editor dialog "Define Phone Cost"; 1 when the tariff was saved (STANDARD.FEE written).
int fee_Dialog();
extern void (*fee_dialogHook)(HWND dialog); // tests look into the dialog (after it is filled)
// Wall clock for the tariff (seconds since 1970). Tests of dated rules set their own.
void fee_SetClock(time_t (*now)());
