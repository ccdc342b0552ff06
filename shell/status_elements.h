// The bars (toolbar, user buttons, status bar) as elements of the main window.
#pragma once

#include "platform/vplat.h"

// Creates the three bars in the client area (hidden) and reads the toolbar file.
int st_CreateBars(HWND client);
void st_DestroyBars();
// Shows or hides each bar by ShowToolbar, ShowUserbar, ShowStatusline; the height change.
LONG st_ShowBars();
// Events 8291 (toolbar), 8292 (user buttons), 8294 (status bar): the option takes the byte,
// the window follows and the profile is saved; 8435 runs the Toolbar Definition dialog.
// 1 when the event was taken.
int st_WindowElement(ULONG event, UCHAR byte);
