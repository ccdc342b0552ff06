// wc: marking, clipboard and pasting. A marked area of the terminal or of the scrollback view
// (stream or block) is read back through a reader and put on the clipboard as text with
// CR LF between rows; a marking of one cell is a click that sends the character. Clipboard text
// goes to the host as it is, without line breaks, quoted, or quoted in the ">> ... <<" style.
// The clipboard holds Unicode: a marking goes there from each cell's own code page, pasted
// text comes back in the Windows set (850). The edit file and printouts are UTF-8.
#pragma once

#include <string>

#include "platform/vplat.h"

#define WC_MODE_STREAM 1
#define WC_MODE_BLOCK 2

// Fills buffer with up to *count characters of row y from column x; returns the number read
// (with OS_CP_UTF8: UTF-8, 4 bytes a character room, *count characters, bytes returned).
typedef LONG (*WC_READER)(char* buffer, LONG* count, LONG x, LONG y, LONG codepage);

// Copies a marking (or handles a click, a one-cell marking). width is the marked view's
// columns; owner the window near which the confirmation shows. Returns the characters copied.
LONG wc_PutToClip(int mode, LONG x1, LONG y1, LONG x2, LONG y2, LONG width, WC_READER reader, HWND owner);
// The same with cells numbered row * 1000 + column, shown near the terminal.
LONG wc_PutToClip(int mode, LONG anchor, LONG end, LONG width, WC_READER reader);
// The text a marking of several cells copies (no clipboard, no click handling).
std::string wc_MarkedText(int mode, LONG x1, LONG y1, LONG x2, LONG y2, LONG width, WC_READER reader);
// The same in codepage: 850 the Windows set, OS_CP_UTF8 UTF-8 from each cell's own page.
std::string wc_MarkedText(int mode, LONG x1, LONG y1, LONG x2, LONG y2, LONG width, WC_READER reader, LONG codepage);

// Copy Window (8352): the whole screen, or the open scrollback view.
void wc_CopyWindow();
// Paste 8355, Paste (no line breaks) 8360, Paste Quoted 8365, Paste CIS-Quoted 8367.
// 1 when the clipboard could not be read, else 0.
int wc_Paste(ULONG command);
// The primary selection pasted as by Paste (the middle button).
int wc_PasteSelection();
// Sends text (in the Windows set) in the form of a paste command.
void wc_PasteText(ULONG command, const std::string& text);
// The bytes a paste of text sends, in order (the four forms and their quoting rules).
std::string wc_PasteBytes(ULONG command, const std::string& text, bool shift);
// Sends pasted text: through the emulation when it takes pasted text, else as a text send.
void wc_SendText(const char* text, LONG count);
void wc_EditClipboard();   // 8370
void wc_PrintClipboard();  // 8375
// The clipboard as 8-bit text (Windows set); false when there is none.
bool wc_ReadClip(std::string& text);
bool wc_WriteClip(const std::string& text);

// The events of this module (8352, 8355, 8360, 8365, 8367, 8370, 8375).
void wc_Command(ULONG event);

// The keyboard modifiers (OS_KEY_*) held now; tests replace it.
extern USHORT (*wc_Modifiers)();
// Where text bound for the host goes; tests may watch it. Default: the text sender.
extern void (*wc_SendPlain)(const char* text, LONG count);

// What the clipboard and the typing bar need from the modules above them (the core's wiring
// fills it): the text sender with its delays and line-end rules; none sends the plain way.
struct WCSERVICES {
  void (*sendBuffer)(const char* bytes, LONG length, int abortable, int mode, int delay);
};
extern WCSERVICES wc_Services;
