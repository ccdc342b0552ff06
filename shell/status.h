// st: the status bar at the bottom of the main window. Fields from the status bar template
// (dialog 19243): device, emulation and transfer texts, four lamps (online, script state,
// receive, transmit), the logging check box and log file, phone cost, online time, window
// size or cursor position, time and date. A click on a field posts its command. The lamps
// may be set from any thread; drawing always happens on the main thread.
#pragma once

#include "platform/vplat.h"

#include <atomic>

#define ST_DIALOG 19243
#define ST_FIELDS 14
#define ST_GRIP 20604
#define ST_LAMP_NONE 0xFFFFFFFFu // lamp state word: nothing shown yet
#define ST_LAMP_OVERRIDE 0x100u

enum STKIND { ST_TEXT, ST_LAMP, ST_CHECK };

struct STFIELD {
  ULONG id;            // control id, also the command a click posts (unless click differs)
  ULONG click;         // command posted by a click
  STKIND kind;
  LONG tx, ty, tcx, tcy; // template position and size (top-left origin)
  LONG x, y, cx, cy;   // place on the bar after layout (top-left origin)
  bool visible;
  char text[260];      // text last shown ("@" forces a rewrite)
};

struct STSTATE {
  STFIELD fields[ST_FIELDS];
  HWND hwnd;                    // Main.hwndStatus
  LONG fontHeight;
  LONG height;                  // font height + 10
  LONG gap;                     // template gap between fields 0 and 1
  LONG gripX, gripCx;           // the size grip
  std::atomic<ULONG> lamps{ST_LAMP_NONE}; // bit n lamp n, bit 8 override
  ULONG shown;                  // lamp word last shown
  int lampPicture[4];           // picture offset (0..7) on display, -1 hidden
  int check;                    // logging check box state shown, -1 forgotten
  char cursorText[32];          // cursor position last written
  int visibleState;             // -1 before the first st_Show
  std::atomic<bool> lampsPosted{false};
};
extern STSTATE st;

int st_Create(HWND parent);
void st_Destroy();
void st_SetLamp(int n, int on, int force);
void st_Override(int mode);
void st_Update(int all);
void st_ShowLamps(int force);
// Shows or hides the bar; nonzero when the visibility changed, *delta the height change.
int st_Show(int visible, LONG* delta);
// Places the fields for the present width.
void st_Layout();
// Field by control id (nullptr when none); its index by id (-1).
STFIELD* st_Field(ULONG id);
int st_FieldIndex(ULONG id);
// The field under x, y (top-left origin), -1 when none.
int st_HitTest(LONG x, LONG y);
