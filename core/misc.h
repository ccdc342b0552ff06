// msc: services many modules call. Option tracking makes the running program follow the
// session options and program settings after anything changed them; the screen service writes
// the visible screen to the printer or to the screen-save file; the printer service opens the
// configured printer; the sound service gives tones and the bell as the session option Beep
// selects; the date service keeps the current time and its national texts.
#pragma once

#include "platform/vplat.h"

// Applies the options: capture name, scrollback and capture sizes, traces, screen size and
// code page, menu bar, dump mode, colours, emulation, cursor, font, the bars, check marks and
// title; grows the frame by what changed. A call made while one runs is skipped.
void msc_TrackChanges();
// Forgets what the last run applied (the next run counts as the first one).
void msc_ResetTracking();

// "$PRINTER" or "$FILE"; anything else is an internal error. 0 when written.
int msc_SaveScreen(const char* target);
// Opens the printer of the program setting Printer; nullptr on failure (message shown).
HPRINTER msc_PrinterOpen(const char* title);
// The printer options word: low 16 bits the code page, high 16 bits PrinterFontsize with bit
// 15 of the high half set for PrinterOrientation.
ULONG msc_PrinterOptions();
// The printer setting up to its first "|".
STRING msc_PrinterPort();

// Sounds by the session option Beep: 0 silence, 1 tones on a thread, 2 the notice "Beep!".
void msc_Beep(ULONG frequency, ULONG milliseconds, int count, ULONG pause);
void msc_Tone(ULONG frequency, ULONG milliseconds); // count 0: one tone, never a notice
void msc_Beeps(int n);                              // n tones of 550 Hz, 200 ms, 100 ms apart
void msc_Bell();                                    // SoundBellWav, else 440 Hz for 200 ms
void msc_WarningBeep();                             // 1100 Hz for 80 ms
// What plays a tone and what shows a notice; tests put recorders here.
extern int (*msc_ToneOut)(ULONG hz, ULONG ms);
extern void (*msc_NoticeOut)(const char* text, int code);
// Waits until the tones of earlier msc_Beep calls are played (tests, shutdown).
void msc_WaitTones();

void msc_StripTrailing(char* text); // removes trailing blanks and tabs in place

// The current time, split; texts with withTexts.
struct MSCDATE {
  long long now;              // seconds since 1970
  int hour, minute, second;
  int weekday;                // 0 Sunday
  int day, month, year;       // month 1..12, full year
  char dateText[16];          // national date text
  char timeText[16];          // "%02d:%02d:%02d"
  char isoDate[16];           // "%04d-%02d-%02d"
};
extern MSCDATE msc_Date;
void msc_UpdateDateTime(int withTexts);
// The national order ("YMD", "MDY", anything else day first) and separator; read once from
// the locale unless set here.
void msc_SetNationalDate(const char* order, char separator);
// The national date text of day, month (1..12) and full year.
STRING msc_NationalDate(int day, int month, int year);

