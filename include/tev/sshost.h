// The host record SSHOST: what the program gives every registered subsystem. Pointer-sized
// slots in a fixed order (values, pointers to live program state, then callbacks); modules
// built separately read them by position, so every offset is checked below. Slots 0 to 84 are
// the original contract; new slots are only appended (a module built for fewer never reads
// past them). A slot whose
// service is not part of this build holds a function that logs
// "SSHOST slot %d (%s) not available" and returns a failure value (0, -1 or none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tev/subsys.h"
#include "tev/viocell.h"

struct OPTS;

struct SSHOST {
  intptr_t logLevel;        // 0: diagnostic log level (/LOG:, /D:)
  intptr_t instance;        // 1: instance number of this program
  intptr_t anchorWord;      // 2: second word of the main thread's platform anchor block
  void* anchor;             // 3: the main thread's platform anchor block
  intptr_t reserved4;       // 4: zero
  intptr_t reserved5;       // 5: zero
  SS_HWND* phwndFrame;      // 6: the main (frame) window handle
  SS_HWND* phwndTerm;       // 7: the terminal window handle
  intptr_t language;        // 8: language number (resource text 9122)
  intptr_t cFlag;           // 9: /C switch (0 or 1)
  int* pUnattended;         // 10: unattended flag (/U); when set, show no message boxes
  intptr_t quiet;           // 11: /Q switch (0 or 1)
  OPTS* opts;               // 12: the session options record
  void* reserved13;         // 13: reserved pointer
  char* downloadDir;        // 14: absolute download directory (recomputed before each transfer)
  char* uploadDir;          // 15: absolute upload directory
  const char* workDir;      // 16: work directory
  const char* homeDir;      // 17: home directory
  void* safety;             // 18: program settings record at its safety group

  // 19, 20: ask for a file name to open / to save into buffer (260); nonzero on OK.
  int (*FileOpenDlg)(const char* title, char* buffer);
  int (*FileSaveDlg)(const char* title, char* buffer);
  // 21: ask for a line of text (hidden input when hidden); buffer on OK, none otherwise.
  char* (*EntryDlg)(const char* prompt, char* buffer, int size, int hidden);
  // 22: start an external program; the program's own result code.
  int (*StartProgram)(const char* program, const char* arguments, const char* title, uint32_t flags);
  // 23: append received bytes to the stream capture.
  void (*CaptureAppend)(const unsigned char* bytes, int count);
  // 24: send bytes to the host as if typed (count below 256).
  void (*SendTyped)(const unsigned char* bytes, int count);
  // 25: dev_Control through the current device.
  void (*DevControl)(const char* command, char* result, int size);
  // 26: put received bytes into the receive pipe; 0, or -1 without a pipe.
  int (*FeedData)(const unsigned char* bytes, int count);
  // 27: put a marker (above 256) into the receive pipe; 1 when there is a pipe.
  int (*FeedMarker)(int marker);
  // 28: show a zero-terminated text through the emulation.
  void (*ShowText)(const char* text);
  // 29: read and drop pending input.
  void (*PurgeLine)(int timeout, int echo);
  // 30: received characters waiting.
  int (*NumWaiting)();
  // 31, 32: line speed and carrier of the current device.
  long (*QueryBaud)();
  int (*QueryCarrier)();
  // 33: send a break on the current device.
  void (*SendBreak)();
  // 34: one received character within timeout ms: 0..255, 256 none, above 256 a marker.
  int (*GetChar)(int timeout);
  // 35: write bytes to the current device (count -1: zero-terminated).
  void (*Write)(const unsigned char* bytes, int count);
  // 36..41: emulation host services. ScanSequence: process 1 carries out the program's own
  // sequences too, 2 only those (the emulation's scanner is not followed, the answer says
  // nothing of its sequences).
  int (*ScanSequence)(uint32_t* state, int ch, int process);
  int (*QueryUnixName)(int number, char* buffer);
  int (*QueryEnvironment)(char* buffer, int size);
  void* (*PrinterControl)(int function, int immediate);
  void (*TrackSize)(int columns, int rows);
  void (*StringOutA)(const char* text, int length);
  // 42: ring the bell.
  void (*Bell)();
  // 43: open the configured printer; the job or none.
  void* (*PrinterOpen)(const char* title);
  // 44: apply changed options.
  void (*TrackChanges)();
  // 45: status-bar indicator n on/off (force overrides the override mode).
  void (*SetLamp)(int n, int on, int force);
  // 46: status-bar override (0 off, 1 on).
  void (*Override)(int mode);

  // 47..72: screen services.
  void (*vio_conputs)(const char* text, int length);
  int (*vio_Init)(int width, int height);
  void (*vio_Cleanup)();
  void (*vio_QueryCursorPos)(int* x, int* y);
  int (*vio_ReadCells)(VIOCELL* buffer, int* count, int x, int y);
  void (*vio_SetCursorShape)(int big, int blink);
  void (*vio_SetCursorPos)(int x, int y);
  void (*vio_ShowCursor)(int on);
  void (*vio_SetColor)(int background, int foreground);
  void (*vio_SetCodePage)(int codepage);
  void (*vio_SetAttr)(int n);
  int (*vio_SetFont)(const char* description);
  void (*vio_QueryFont)(char* buffer);
  int (*vio_ReadChars)(char* buffer, int* count, int x, int y, int codepage);
  void (*vio_QuerySize)(int* width, int* height);
  void (*vio_SetWinSize)(int width, int height);
  void (*vio_ScrollRegion)(int x1, int y1, int x2, int y2, int lines, int where);
  void (*vio_MoveCells)(int sx, int sy, int tx, int ty, int count);
  void (*vio_FillChar)(int ch, int count, int x, int y, int attr);
  void (*vio_WriteString)(const char* text, int length, int x, int y, int attr);
  void (*vio_Erase)(int x, int y, int count, int force, int fill);
  void (*vio_PushScreen)();
  void (*vio_SetReverse)(int on);
  void (*vio_LockCells)(VIOCELL** cells, int* width, int* height, int repaint);
  int (*vio_SetAttrWord)(int word);
  int (*vio_Control)(int op, int a, int b);

  // 73: check an incoming or outgoing file name; 0 go on, -1 skip the file.
  int (*CheckPath)(char* path, long date, int* wantResume, int download);
  // 74: after-transfer work; the result of the transfer script.
  int (*AfterTransfer)(const char* file, int download);
  // 75: switch the device between text and binary mode; 1.
  int (*SetBinary)(int on);
  // 76..82: file access for transfers.
  FILE* (*tap_fopen)(const char* name, const char* mode);
  int (*tap_close)(FILE* f);
  int (*tap_fseek)(FILE* f, long offset, int whence);
  long (*tap_ftell)(FILE* f);
  size_t (*tap_fwrite)(const void* p, size_t size, size_t n, FILE* f);
  size_t (*tap_fread)(void* p, size_t size, size_t n, FILE* f);
  int (*tap_getc)(FILE* f);
  // 83: show or update the transfer progress window.
  intptr_t (*TransferWin)(int message, intptr_t parameter);
  // 84: add one line of cells to the scrollback (last: final line of a batch).
  void (*AddScrollLine)(const VIOCELL* cells, int count, int last);

  // 85: bring the terminal window in line with the cells after whole-width row moves: src[r]
  // is the pixel row that still shows cell row r (-1: paint row r from the cells).
  void (*PaintRows)(SS_HWND window, int* src, int rows);
  // 86: the terminal font's cell size in pixels.
  void (*QueryCellSize)(int* width, int* height);
  // 87: the terminal window's own handling of a window message (what an emulation passes on).
  SS_MRESULT (*TermWindowProc)(SS_HWND window, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2);
  // 88: write bytes to a print job that PrinterControl or PrinterOpen gave.
  int (*PrinterWrite)(void* job, const void* data, size_t n);
  // 89: put text on the clipboard; nonzero when done.
  int (*ClipWrite)(const char* text, int n);
  // 90: the received bytes that are there, or that begin to come within timeout ms, at most
  // max of them: their count. A block read for transfers (the indicators and the byte log are
  // kept once a block). It stops before a marker and before any byte whose bit is set in stop
  // (256 bits, bit c of stop[c / 32]; none: no byte stops it); 0 when such a value is next or
  // nothing came: GetChar reads on.
  int (*ReadBlock)(unsigned char* bytes, int max, int timeout, const uint32_t* stop);
};

#define SSHOST_SLOTS 91
static_assert(sizeof(SSHOST) == SSHOST_SLOTS * sizeof(void*), "SSHOST has 91 pointer-sized slots");
#define SSHOST_AT(field, slot) \
  static_assert(offsetof(SSHOST, field) == (slot) * sizeof(void*), "SSHOST slot " #slot)
SSHOST_AT(logLevel, 0);       SSHOST_AT(instance, 1);        SSHOST_AT(anchorWord, 2);
SSHOST_AT(anchor, 3);         SSHOST_AT(reserved4, 4);       SSHOST_AT(reserved5, 5);
SSHOST_AT(phwndFrame, 6);     SSHOST_AT(phwndTerm, 7);       SSHOST_AT(language, 8);
SSHOST_AT(cFlag, 9);          SSHOST_AT(pUnattended, 10);    SSHOST_AT(quiet, 11);
SSHOST_AT(opts, 12);          SSHOST_AT(reserved13, 13);     SSHOST_AT(downloadDir, 14);
SSHOST_AT(uploadDir, 15);     SSHOST_AT(workDir, 16);        SSHOST_AT(homeDir, 17);
SSHOST_AT(safety, 18);        SSHOST_AT(FileOpenDlg, 19);    SSHOST_AT(FileSaveDlg, 20);
SSHOST_AT(EntryDlg, 21);      SSHOST_AT(StartProgram, 22);   SSHOST_AT(CaptureAppend, 23);
SSHOST_AT(SendTyped, 24);     SSHOST_AT(DevControl, 25);     SSHOST_AT(FeedData, 26);
SSHOST_AT(FeedMarker, 27);    SSHOST_AT(ShowText, 28);       SSHOST_AT(PurgeLine, 29);
SSHOST_AT(NumWaiting, 30);    SSHOST_AT(QueryBaud, 31);      SSHOST_AT(QueryCarrier, 32);
SSHOST_AT(SendBreak, 33);     SSHOST_AT(GetChar, 34);        SSHOST_AT(Write, 35);
SSHOST_AT(ScanSequence, 36);  SSHOST_AT(QueryUnixName, 37);  SSHOST_AT(QueryEnvironment, 38);
SSHOST_AT(PrinterControl, 39); SSHOST_AT(TrackSize, 40);     SSHOST_AT(StringOutA, 41);
SSHOST_AT(Bell, 42);          SSHOST_AT(PrinterOpen, 43);    SSHOST_AT(TrackChanges, 44);
SSHOST_AT(SetLamp, 45);       SSHOST_AT(Override, 46);       SSHOST_AT(vio_conputs, 47);
SSHOST_AT(vio_Init, 48);      SSHOST_AT(vio_Cleanup, 49);    SSHOST_AT(vio_QueryCursorPos, 50);
SSHOST_AT(vio_ReadCells, 51); SSHOST_AT(vio_SetCursorShape, 52); SSHOST_AT(vio_SetCursorPos, 53);
SSHOST_AT(vio_ShowCursor, 54); SSHOST_AT(vio_SetColor, 55);  SSHOST_AT(vio_SetCodePage, 56);
SSHOST_AT(vio_SetAttr, 57);   SSHOST_AT(vio_SetFont, 58);    SSHOST_AT(vio_QueryFont, 59);
SSHOST_AT(vio_ReadChars, 60); SSHOST_AT(vio_QuerySize, 61);  SSHOST_AT(vio_SetWinSize, 62);
SSHOST_AT(vio_ScrollRegion, 63); SSHOST_AT(vio_MoveCells, 64); SSHOST_AT(vio_FillChar, 65);
SSHOST_AT(vio_WriteString, 66); SSHOST_AT(vio_Erase, 67);    SSHOST_AT(vio_PushScreen, 68);
SSHOST_AT(vio_SetReverse, 69); SSHOST_AT(vio_LockCells, 70); SSHOST_AT(vio_SetAttrWord, 71);
SSHOST_AT(vio_Control, 72);   SSHOST_AT(CheckPath, 73);      SSHOST_AT(AfterTransfer, 74);
SSHOST_AT(SetBinary, 75);     SSHOST_AT(tap_fopen, 76);      SSHOST_AT(tap_close, 77);
SSHOST_AT(tap_fseek, 78);     SSHOST_AT(tap_ftell, 79);      SSHOST_AT(tap_fwrite, 80);
SSHOST_AT(tap_fread, 81);     SSHOST_AT(tap_getc, 82);       SSHOST_AT(TransferWin, 83);
SSHOST_AT(AddScrollLine, 84);   SSHOST_AT(PaintRows, 85);      SSHOST_AT(QueryCellSize, 86);
SSHOST_AT(TermWindowProc, 87); SSHOST_AT(PrinterWrite, 88);   SSHOST_AT(ClipWrite, 89);
SSHOST_AT(ReadBlock, 90);
#undef SSHOST_AT
