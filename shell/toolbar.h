// tb: the toolbar under the menu. A fixed catalogue of 49 command buttons in groups; the user
// picks the shown ones and three display flags (Large, Tight, Flat) in the Toolbar Definition
// dialog, kept in STANDARD.TTB in the options directory. Toggle pairs (two adjacent rows) share
// one place and show whichever of the two is enabled. The bar paints itself into its backing
// image; a click posts the button's command to the client window.
#pragma once

#include "platform/vplat.h"

#define TB_ROWS 49
#define TB_FILE "STANDARD.TTB"
#define TB_OLDFILE "TEVTOOL.BAR"
#define TB_DEFDLG 19241

struct TBROW {
  ULONG group;      // help topic of the button's group (0 for the last row)
  int subgroup;     // 0, 2 or 3: group + subgroup changing starts a visual group
  ULONG command;    // event the button posts
  int pair;         // 0 single, 1 first and 2 second of a toggle pair
  bool chosen;      // the user wants it on the bar
  bool enabled;
  bool fits;        // shown after layout
  bool groupStart;  // first shown button of a visual group
  bool created;     // has its place on the bar (chosen when the bar was built)
  char label[65];
  LONG x;           // left edge after layout
};

struct TBSTATE {
  TBROW rows[TB_ROWS];
  int large, tight, flat;  // display flags, 0 or 1
  HWND hwnd;               // Main.hwndToolbar
  int lastVisible;         // -1 before the first tb_Show
  int lastLarge;
  int pressed;             // row under a pressed first button, -1 none
  int hover;               // row under the mouse, -1 none
};
extern TBSTATE tb;

// Creates the bar window (child 12102 of the client area), hidden until tb_Show.
int tb_Create(HWND parent);
void tb_Destroy();
// Resets the rows to the catalogue: all chosen, toggle pairs on their first button.
void tb_InitRows();
// Builds the labels from the menus and reads the toolbar file.
void tb_Load();
// Reads / writes the toolbar file at path (nullptr: STANDARD.TTB in the options directory).
// 0 on success; a failure is reported with the file-error message and changes nothing else.
int tb_ReadFile(const char* path);
int tb_WriteFile(const char* path);
// The text of a toolbar file applied to rows (chosen marks) and flags (Large, Tight, Flat).
void tb_ParseText(const char* text, size_t size, TBROW* rows, int count, int flags[3]);
// The Toolbar Definition dialog (unless DisableToolbarSettings); on OK rebuilds the bar and
// writes the file. 1 when it ended with OK.
int tb_Save();
// Enables the button bound to command; a toggle pair shows the given button and gives its
// partner the opposite state.
void tb_Enable(ULONG command, bool enabled);
// Shows or hides the bar; the client area's height change (negative when hidden). Acts only
// when the visibility or the Large flag changed since the last call.
LONG tb_Show(int visible);
// Lays the buttons out for the present width and repaints.
void tb_Layout();
LONG tb_Height();                  // 32, or 38 with Large
LONG tb_ButtonSize();              // 24, or 26 with Large
int tb_FindRow(ULONG command);     // row index, -1 when no button has the command
// The button under x, y (pixels from the bar's top-left), -1 when none shown there.
int tb_HitTest(LONG x, LONG y);
