// capture: the one entry for everything an emulation records of the received data. Each write
// goes, in this order, to the log file (with DC2/DC4 control and backspace handling), to the
// printer log and to the stream capture, an in-memory buffer of the most recent text that its
// own window shows, searches and copies.
#pragma once

#include "platform/vplat.h"

#include <string>

#define CAPTURE_MINKB 64
#define CAPTURE_MAXKB 8192
#define CAPTURE_NAMEMAX 259

// The capture write: log file, printer log, stream capture, under a lock of its own.
void capture_Write(const unsigned char* bytes, LONG count);

// ---- stream capture buffer --------------------------------------------------------------------
void capture_Init(LONG kilobytes);                       // resizes only when the size changes
void capture_Append(const unsigned char* bytes, int count);
void capture_Clear();
void capture_Load(const char* file);                     // nullptr: asked with a file dialog
int capture_Save(const char* file);                      // nullptr: asked; 1 when written
void capture_Edit();                                     // in the editor; the edited text comes back
int capture_Print();                                     // 1 when printed
int capture_HasData();
// Copy of the stored text, and the buffer size in bytes (tests, the window).
std::string capture_Text();
LONG capture_Size();

// ---- log file -----------------------------------------------------------------------------
int cp_CaptFile(int status);                             // opens (nonzero) or closes; 1 when open
int capture_SetLogName(const char* name, int force);     // 1 when the log file is open
void capture_CheckLogName();                             // daily names
void capture_QueryLogName(char* buffer);                 // file name part, or "<ERROR>"
STRING capture_LogPath();                                // the current expanded name
STRING capture_Template();
void capture_DeleteLogs(const char* file);               // nullptr: chosen with a file dialog
void capture_FlushLog();                                 // after 5 s without writes
void capture_CloseLog();                                 // at shutdown
// Expands a name template; tests replace it to move the clock.
extern LONG (*capture_Expand)(char* text, size_t size);
// The capture directory: CapturePath under the work directory.
STRING capture_Dir();

// ---- printer log, headings, shutdown ----------------------------------------------------------
void capture_PrinterLog(int on);
int capture_PrinterLogOn();
// Connection headings (with the session option CaptHeading on).
void capture_Heading(bool connect, const char* host);
// Shutdown: warns when the capture directory holds MaxCaptureSize megabytes or more; 1 when warned.
int capture_CheckDirSize();

// ---- the capture window -------------------------------------------------------------------------
void capture_ShowWindow();                               // only while the buffer has data
void capture_CloseWindow();
HWND capture_Window();
HWND capture_FindDialog();
// Searches from the marking; true when found (the match becomes the marking).
bool capture_Search(const char* text, bool next, bool caseSensitive);
bool capture_QueryMark(LONG* from, LONG* to);            // byte offsets, to exclusive
LONG capture_ViewStart();                                // byte offset of the first line shown
// Notices from the buffer to the window (posted; they never wait for it).
void capture_NotifyNewData();
void capture_NotifyMovedBack(LONG bytes);
void capture_NotifyRefresh();

// Menu commands of the log and the stream capture (events 8030 ... 8457).
void capture_Command(ULONG event, UCHAR byte, void* pointer);
