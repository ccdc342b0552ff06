// os_gui: additions to the windowing half of the platform layer (vplat.h includes this file at
// its end). Declared here: extra window messages and flags, the close-request target, frame
// size calculation, system colours, menu editing, dialog item services for settings pages.
//
// Window message conventions (every window procedure may rely on them):
//   WM_CREATE   sent once after the window exists (mp1 = mp2 = 0).
//   WM_DESTROY  sent once before the window goes away; no messages follow it.
//   WM_SIZE     mp1 = new client width, mp2 = new client height (pixels). Frames also get it
//               when they are minimised, maximised or restored (read os_QueryWinPos then).
//   WM_PAINT    mp1 = (OS_RECT*) the region about to be copied out of the backing image; the
//               procedure may draw into the surface first. The result is ignored.
//   WM_TIMER    mp1 = timer id.
//   WM_CHAR     mp1 = (OS_KEYEVENT*) valid during the call; key presses and releases (0x40)
//               alike. Result -1: not taken, the parent window gets the key (os_DefWindowProc
//               answers -1, except that Alt and a letter sent to a frame open the menu with
//               that mnemonic); any other result: taken.
//   WM_BUTTONn* mp1 = x | y << 16 (pixels from the top-left of the window), mp2 = modifier
//               flags (OS_KEY_SHIFT, OS_KEY_CTRL, OS_KEY_ALT).
//   WM_MOUSEMOVE as the buttons; WM_MOUSEWHEEL mp1 = delta (120 a notch, positive away from
//               the user), mp2 = x | y << 16.
//   WM_SETFOCUS / WM_KILLFOCUS  the window got or lost the keyboard focus.
//   WM_CLOSE    the user (or SIGTERM, SIGINT, SIGHUP for the close target) asks to close.
//               mp1 = 0 for the user, the signal's number, or OS_CLOSE_GONE when the
//               windowing system destroyed the close target's window under us.
//               os_DefWindowProc: a dialog is dismissed with OS_DID_CANCEL, the close target
//               ends the message loop, any other window is hidden.
//   WM_COMMAND  mp1 = menu item id or push button id, mp2 = 0 for menus, 1 for buttons.
//               os_DefWindowProc dismisses a dialog with the button's id.
//   WM_INITDLG  sent to a dialog procedure after its controls exist (mp2 = user pointer).
//   WM_CONTROL  mp1 = control id | notification << 16 (OS_CN_*), from dialog controls.
//   Program messages (>= WM_USER) arrive as posted: (msg, mp1, mp2) untouched.
#pragma once

#include "platform/vplat.h"

enum : ULONG { WM_CONTROL = 48, WM_INITDLG = 59 };
// Control notifications (high word of WM_CONTROL's mp1).
enum : ULONG { OS_CN_CHANGED = 1, OS_CN_CLICKED = 2, OS_CN_SELECT = 3, OS_CN_ENTER = 4 };
enum : int { OS_DID_OK = 1, OS_DID_CANCEL = 2 };

// A child created with this flag always fills its parent's client area.
enum : ULONG { OS_WS_FILL = 16 };

struct OS_RECT { LONG x, y, cx, cy; }; // pixels, top-left origin

// The window that receives WM_CLOSE when the process gets SIGTERM, SIGINT or SIGHUP (the
// first frame created unless set). With none, those signals end the message loop.
void os_SetCloseTarget(HWND frame);
HWND os_QueryCloseTarget();
enum : ULONG { OS_CLOSE_GONE = 0x100 };

// Outer size of a frame whose client area should be cx by cy (menu bar included).
void os_FrameSizeFromClient(HWND frame, LONG* cx, LONG* cy);
// System values beyond vplat's: 6 vertical scroll bar width, 15 menu bar height.
enum : int { SV_CXVSCROLL = 6, SV_CYMENU = 15 };
// System colours as 0xRRGGBB: 15 dialog face (normal border), 23 window background; other
// numbers give the window text colour.
enum : int { SYSCLR_DIALOGFACE = 15, SYSCLR_WINDOW = 23 };
ULONG os_QuerySysColor(int which);
// Runs fn(arg) on the main thread and waits for it (directly when already there).
void os_RunOnMainThread(void (*fn)(void*), void* arg);

// ---- menus: editing ----------------------------------------------------------------------
// A menu bar belongs to its frame from os_LoadMenu on: destroying the frame frees it, so
// os_DestroyMenu on it is only for a bar taken off a frame that lives on. Pop-ups are the
// caller's to destroy.
// Positions count every item of a menu, separators included. submenuPos OS_MENU_ROOT means
// the menu itself (the bar's own items).
#define OS_MENU_ROOT 0xFFFFu
HMENU os_MenuSubMenu(HMENU menu, ULONG pos);   // submenu at that position of the menu, 0 if none
int os_MenuItemCount(HMENU menu);              // items of this (sub)menu
ULONG os_MenuItemId(HMENU menu, int pos);      // id of the item at pos (0 for a submenu), 0xFFFFFFFF if none
// Inserts at pos (-1 = at the end); text nullptr makes a separator carrying the id.
bool os_MenuInsertItem(HMENU menu, int pos, ULONG id, const char* text);
bool os_MenuDeleteItem(HMENU menu, ULONG id);  // first item with the id anywhere in the tree
bool os_MenuSetItemText(HMENU menu, ULONG id, const char* text);
STRING os_MenuQueryItemText(HMENU menu, ULONG id);
int os_MenuPosInMenu(HMENU menu, ULONG id);    // position within this (sub)menu, -1 if absent

// ---- dialogs: more item services ---------------------------------------------------------
// A loaded dialog is modeless (os_ShowWindow shows it, e.g. an intro or a find dialog); it is
// modal only while os_ProcessDlg runs it. After os_ProcessDlg it is hidden, not destroyed.
// Pages: a dialog template loaded as a child of another window (a settings page); not modal.
HWND os_LoadDlgPage(HWND parent, ULONG id, OS_WINPROC proc, void* user);
// A dialog (or, with page, a page) from template text in the .dlg format: for plug-ins that
// bring their own dialogs. 0 when the text is not a dialog template (reason logged).
HWND os_LoadDlgTemplate(HWND owner, const char* templateText, OS_WINPROC proc, void* user, bool page);
void os_EnableDlgItem(HWND dialog, ULONG id, bool enable);
bool os_IsDlgItemEnabled(HWND dialog, ULONG id);
void os_ShowDlgItem(HWND dialog, ULONG id, bool show);
void os_SetDlgItemInt(HWND dialog, ULONG id, LONG value);
// false when the text is not a whole number (value untouched).
bool os_QueryDlgItemInt(HWND dialog, ULONG id, LONG* value);
void os_SetDlgItemLimit(HWND dialog, ULONG id, int maxChars); // entry fields
void os_DlgFocusItem(HWND dialog, ULONG id);
// Check boxes: state 2 shows the third (grey) state, which os_QueryDlgItemCheck answers as 2.
// List boxes and combo boxes.
void os_DlgListClear(HWND dialog, ULONG id);
int os_DlgListAdd(HWND dialog, ULONG id, const char* text); // index of the new row
int os_DlgListCount(HWND dialog, ULONG id);
STRING os_DlgListText(HWND dialog, ULONG id, int index);
void os_DlgListSelect(HWND dialog, ULONG id, int index);    // -1 selects nothing
int os_DlgListSelected(HWND dialog, ULONG id);              // -1 when nothing
bool os_DlgListDelete(HWND dialog, ULONG id, int index);
bool os_DlgListSetText(HWND dialog, ULONG id, int index, const char* text);
// A control's font from a "<points>.<face>" text ("8.Helv"); other texts leave it unchanged.
void os_SetDlgItemFont(HWND dialog, ULONG id, const char* font);
// List boxes with several rows selected at once (Ctrl and Shift with the mouse and keys): the
// current row stays what os_DlgListSelected answers; os_DlgListSelectAlso adds a row.
void os_DlgListSetMultiple(HWND dialog, ULONG id, bool on);
void os_DlgListSelectAlso(HWND dialog, ULONG id, int index);
std::vector<int> os_DlgListSelectedRows(HWND dialog, ULONG id); // ascending
// Notebooks (a "tabs" control): a page template loaded as the next page; its controls are
// reached through the dialog's item functions as well. Title nullptr: the page's own title.
HWND os_DlgTabAddPage(HWND dialog, ULONG tabsId, ULONG templateId, const char* title, OS_WINPROC proc,
                      void* user);
// The same with the page's template as text (a page made from an option table).
HWND os_DlgTabAddPageText(HWND dialog, ULONG tabsId, const char* templateText, const char* title,
                          OS_WINPROC proc, void* user);
void os_DlgTabSelect(HWND dialog, ULONG tabsId, int index);
int os_DlgTabSelected(HWND dialog, ULONG tabsId); // -1 when none
// Colour wells: the colour a well shows (0xRRGGBB); 0xFFFFFFFF for a control that is no well.
// Checking works as for radio buttons (os_SetDlgItemCheck, os_QueryDlgItemCheck).
void os_SetDlgItemColor(HWND dialog, ULONG id, ULONG rgb);
ULONG os_QueryDlgItemColor(HWND dialog, ULONG id);
// The ids of a dialog's controls in template order (for binding tables).
std::vector<ULONG> os_DlgItemIds(HWND dialog);
// Test access: presses a push button (or toggles a check box / radio button) as a user would.
bool os_DlgClickItem(HWND dialog, ULONG id);
// Test access: posts a double click on a row of a list box, as the windowing system would.
bool os_DlgListDoubleClick(HWND dialog, ULONG id, int row);

// ---- help --------------------------------------------------------------------------------
// The text the help window shows now ("" when none is open); for tests.
STRING os_HelpQueryText(HHELP help);
// Searches as the help window's Search page does; the titles of the pages found.
void os_HelpSearch(HHELP help, const char* words, std::vector<std::string>& titles);
// Saves a picture of the help window as PNG (tests look at it); false when none is open.
bool os_HelpSavePng(HHELP help, const char* path);

// ---- input simulation (tests, scripted typing) ------------------------------------------
// Posts a key press (or release) to the window as the windowing system would deliver it: it
// arrives as WM_CHAR with the key record built the same way as for a real key. vkey OS_VK_*
// or 0; ch the typed character (Unicode) or 0; mods OS_KEY_SHIFT/CTRL/ALT.
bool os_PostKey(HWND window, USHORT vkey, char32_t ch, USHORT mods, bool up);
// Posts a mouse button press, release, double click or move (msg WM_BUTTON1DOWN ...
// WM_MOUSEMOVE) at x, y (pixels from the top-left), or a wheel turn (120 a notch).
bool os_PostMouse(HWND window, ULONG msg, LONG x, LONG y, USHORT mods);
bool os_PostWheel(HWND window, LONG delta, LONG x, LONG y);

// ---- scroll bars -------------------------------------------------------------------------
// A scroll bar is a child window. The user's actions send WM_VSCROLL (or WM_HSCROLL) to the
// notify window (the parent when 0) with mp1 = the position the action asks for and
// mp2 = OS_SB_* | id << 16; the bar itself moves only through os_ScrollBarSet.
enum : ULONG { OS_SB_LINEUP = 0, OS_SB_LINEDOWN = 1, OS_SB_PAGEUP = 2, OS_SB_PAGEDOWN = 3,
               OS_SB_THUMBPOS = 4, OS_SB_THUMBTRACK = 5, OS_SB_TOP = 6, OS_SB_BOTTOM = 7 };
HWND os_CreateScrollBar(HWND parent, ULONG id, bool vertical, HWND notify = nullptr);
void os_ScrollBarSet(HWND bar, LONG pos, LONG min, LONG max, LONG page);
LONG os_ScrollBarPos(HWND bar);
// Test access: performs a user action (OS_SB_LINEUP ... OS_SB_BOTTOM) on the bar.
bool os_ScrollBarAction(HWND bar, ULONG code);

// ---- file requester ----------------------------------------------------------------------
// Asks for a file to open (or, with save, to write): title, start directory, a pattern such
// as "*.trx" ("" or "*" for all files). path receives the choice; false on cancel and in
// unattended mode.
bool os_FileDialog(HWND owner, const char* title, const char* dir, const char* pattern, bool save,
                   std::string& path);
// Several files to open at once (at most most of them); false on cancel and in unattended mode.
bool os_FileDialogMulti(HWND owner, const char* title, const char* dir, size_t most, std::vector<std::string>& paths);

// ---- test access: modal dialogs ---------------------------------------------------------
// The innermost dialog now running in os_ProcessDlg (the entry box too), or 0.
HWND os_QueryActiveDialog();
// Whether an entry field hides what is typed.
bool os_IsDlgItemSecret(HWND dialog, ULONG id);
// Whether a control's whole text fits in its rectangle, and that inside its dialog (tests).
bool os_DlgItemShowsAll(HWND dialog, ULONG id);
