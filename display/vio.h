// vio: the character-cell screen of the terminal window and its painter.
//
// One screen per process: an array of scrwidth x scrheight VIOCELLs, a cursor, the colours and
// attribute word new text receives, the terminal font and the 16-colour table SysColors.
// Emulation plug-ins reach the first group of operations through the host record; the rest is
// used inside the program. Painting goes at once into the terminal window's backing image.
#pragma once

#include "platform/vplat.h"
#include "tev/viocell.h"

#define VIO_FONTDESC_MAX 64   // bytes vio_QueryFont writes at most (with the zero)
#define VIO_MAXFONTS 512      // capacity of the cached font list
#define VIO_BLINKTIMER 256    // timer id of the terminal window
#define VIO_BLINKMS 333
#define VIO_FRAMETIMER 257    // paints rows that wait, once a display frame
#define VIO_FRAMEMS 16
#define VIO_MINWIDTH 1        // sizes accepted by vio_SetWinSize
#define VIO_MAXWIDTH 1024
#define VIO_MINHEIGHT 1
#define VIO_MAXHEIGHT 512

struct OT_FONTENTRY;

// Screen state record (one instance).
struct VIO {
  VIOCELL* screen;            // scrwidth x scrheight cells, row by row
  LONG scrwidth, scrheight;   // 0 x 0 before vio_Init and after vio_Cleanup
  LONG curx, cury;            // cursor cell
  LONG cursorState;           // 0 off; >0 on and drawn; <0 on but not drawn (no focus)
  bool cursorBig;             // block, else underline
  bool cursorBlink;
  bool cursorHidden;          // the cursor's inversion is not on the window
  BYTE fore, back;            // colours of newly written cells
  USHORT attr;                // attribute word of text written without one
  bool reverse;               // reverse screen
  SHORT codepage;             // stamped into new cells, used to load the font
  char face[VIO_FONTDESC_MAX];// font request
  LONG fontw, fonth;
  HFONT font;                 // loaded terminal font
  LONG cellw, cellh, ascent;  // metrics of the loaded font
  bool fieldMode;
  USHORT fieldInit;           // running attribute field propagation starts with
  bool blinkPhase;
  bool anyBlink;
  OT_FONTENTRY* fonts;        // cached font list
  LONG numFonts;
  LONG fontsCp;               // code page and bold flag the list was built for
  bool fontsBold;
  bool fontsBuilt;
  LONG winx, winy;            // size of the terminal window (pixels)
  HWND hwnd;                  // window painted into ("drawing context"); 0 = none
  bool focus;                 // the terminal window has the keyboard focus
  int floating;               // floating windows open over the terminal (no block copies)
  bool invalid;               // the backing image needs a full repaint at the next paint
  HWND focusTo;               // a view over the terminal (scrollback) that takes its focus
  FASTMUTEX* lock;            // screen lock, re-entrant; survives re-initialisation
};
extern VIO vio;

// Colour table, 0xRRGGBB, ANSI order.
extern ULONG SysColors[16];
// A cell's colour index as 0xRRGGBB: 0..15 the table, 16..255 the xterm 256-colour palette.
ULONG vio_PaletteColor(BYTE index);

// ---- operations handed to emulation plug-ins (host record slots 47..72) --------------------
void vio_conputs(const char* text, LONG length);          // -1: up to the zero
int vio_Init(LONG width, LONG height);                     // 0, or -1 when the cells cannot exist
int vio_InitWithFont(LONG width, LONG height, const char* font); // vio_Init, then vio_SetFont(font)
void vio_Cleanup();
void vio_QueryCursorPos(LONG* x, LONG* y);
LONG vio_ReadCells(VIOCELL* buffer, LONG* count, LONG x, LONG y);
void vio_SetCursorShape(BOOL big, BOOL blink);
void vio_SetCursorPos(LONG x, LONG y);
void vio_ShowCursor(BOOL on);
void vio_SetColor(LONG back, LONG fore);                   // -1 keeps
void vio_SetCodePage(LONG codepage);
void vio_SetAttr(LONG n);                                   // n>0 set bit n, n<0 clear, 0 reset
int vio_SetFont(const char* description);                   // 0 when a font was loaded
void vio_QueryFont(char* buffer);                           // at most VIO_FONTDESC_MAX bytes
// Splits a font description ("face  W X H") into its face and cell size; "<UNKNOWN>", 8 x 12
// when it is not one.
void vio_ParseFontDesc(const char* desc, char* face, size_t faceSize, LONG* w, LONG* h);
// Characters of the cells in codepage (-1 or 0: as stored). With OS_CP_UTF8 the buffer gets
// UTF-8, up to 4 bytes a cell: *count cells are asked for and returned, the result is bytes.
LONG vio_ReadChars(char* buffer, LONG* count, LONG x, LONG y, LONG codepage);
// The character a cell shows, as painted (the OEM page's control codes are pictures).
char32_t vio_CellUnicode(SHORT cp, BYTE c);
// Cells (runs expanded) as UTF-8; right halves of double-width characters give nothing.
void vio_CellsUtf8(const VIOCELL* cells, LONG n, std::string& out);
// A cell as one byte of codepage (-1 or 0: the screen's page): a Unicode cell as the page's
// character, '?' where the page has none, a blank for a right half; other cells as stored.
char vio_CellByte(const VIOCELL& cell, LONG codepage);
bool vio_AnyUnicode(const VIOCELL* cells, LONG n);
void vio_QuerySize(LONG* width, LONG* height);
void vio_SetWinSize(LONG width, LONG height);
void vio_ScrollRegion(LONG x1, LONG y1, LONG x2, LONG y2, LONG lines, LONG where); // 8 up, 2 down
void vio_MoveCells(LONG sx, LONG sy, LONG tx, LONG ty, LONG count);
void vio_FillChar(int ch, LONG count, LONG x, LONG y, LONG attr);          // attr -1: current
void vio_WriteString(const char* text, LONG length, LONG x, LONG y, LONG attr);
void vio_Erase(LONG x, LONG y, LONG count, BOOL force, int fill);
void vio_PushScreen();
void vio_SetReverse(BOOL on);
// *cells null: takes the screen lock and hands out the array; *cells == the array: releases.
void vio_LockCells(VIOCELL** cells, LONG* width, LONG* height, BOOL repaint);
LONG vio_SetAttrWord(LONG word);                            // -1 only queries; previous word
LONG vio_Control(LONG op, LONG a, LONG b);

// ---- inside the program ---------------------------------------------------------------------
int vio_Init2(LONG width, LONG height);
void vio_Cleanup2();
void vio_Recolor(LONG back, LONG fore);
void vio_QueryCellSize(LONG* width, LONG* height);
// The fixed-pitch font list for the current code page and bold choice (cached).
LONG vio_QueryFonts(const OT_FONTENTRY** table);
// Builds that list ahead on a thread of its own (start-up); the first query takes it when it
// was built for the same code page and bold choice. The wait ends a build still running.
void vio_PrebuildFonts(LONG codepage, bool bold);
void vio_PrebuildFontsWait();
// Paint modes: everything, or only runs that blink.
enum : int { VIO_PAINT_ALL = 4, VIO_PAINT_BLINK = 5 };
// Schedules a paint of the whole window from the cells (what was drawn over them goes).
void vio_InvalidateAll();
// Paints a linear range; advances (x, y) cell by cell and returns the wraps past the last cell.
LONG vio_MemToScreen(HWND window, LONG* x, LONG* y, LONG count, int mode);
// Brings the window in line with the cells after whole-width row moves: src[r] is the pixel
// row that still shows cell row r (-1: paint row r from the cells). Moved rows are block-copied
// where that is safe, else painted. On return src[r] == r for every row.
// For the terminal window the paint waits for the next display frame when the last paint is
// less than VIO_FRAMEMS ago (at most that long); vio_FlushPaint paints what waits now.
void vio_PaintRows(HWND window, int* src, LONG rows);
void vio_FlushPaint();
// Paints cells[first..end) of one row at pixel (px, top); font null: the terminal font.
LONG vio_PaintRun(HWND window, LONG px, LONG top, const VIOCELL* cells, LONG first, LONG end,
                  int mode, LONG markFrom, LONG markTo, const char* font);
// The colours a run is painted in (after bold, blink, reverse/marked, invisible, reverse screen,
// dim); exposed for the scrollback painter and tests.
void vio_RunColors(USHORT attr, BYTE fore, BYTE back, ULONG* fg, ULONG* bg);
MRESULT vio_WindowProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2);
// Field propagation over the whole screen; repaint invalidates the window if anything changed.
void vio_PropagateFields(bool repaint);
// Colour table: built-in values, then the lines of text (vio_LoadColors reads the file).
void vio_ResetColors();
void vio_ParseColors(const char* text, size_t n);
int vio_LoadColors(const char* path);                       // 0 read, -1 not readable
int vio_SaveColors(const char* path);                       // 0 written
// A window lying over the terminal (the scrollback view) that the terminal passes the focus
// on to while it is open; 0 when none.
void vio_SetFocusTarget(HWND view);
// Set while a floating window covers part of the terminal (block copies are then unsafe).
void vio_SetFloating(int delta);
