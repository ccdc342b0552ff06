// em: the emulation host. Stands between the program and the active emulation plug-in
// (CurEmulation, kind 1 of the subsystem host): received and local text, keys, window
// messages, font and size changes and screen reads pass through here. Each operation
// forwards to the emulation; without one, or where it answers 0, the virtual screen answers.
// Also here: the host's own sequence scanner (window title, local program start), window
// size negotiation, colour and size tracking, printer-controller mode and mouse marking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vplat.h"

struct KEYEVENT;
struct OT_FONTENTRY;
class SUBSYS_EMU;

void em_Init();
void em_Cleanup();

// Switching and options.
int em_SetEmulation(int id, int force);            // 1 when a switch was made
void em_SetEmulationOptions(const char* options);
void em_QueryOptions(char* buffer);                 // buffer of at least 64 bytes
void em_QueryStdparm(int id, char* buffer);
void em_QueryDescription(char* buffer);             // buffer of at least 128 bytes
int em_QueryId();                                   // -1 without emulation
SUBSYS_EMU* em_Current();
int em_QueryList(const char** names, int* ids, int max);
int em_IdFromName(const char* name);
const char* em_NameFromId(int id);
int em_SettingsDialog(int id, HWND owner, char* options);
HWND em_SettingsPage(int id, HWND parent, char* options);

// Text.
void em_StringOut(const USHORT* text, LONG length, int force); // length -1: up to the zero
void em_StringOutA(const char* text, int length);
void em_LocalString(const char* text);
int em_FeedString(const char* text, LONG length);   // as if typed; "^!" sends a break
int em_SuppressOutput(int flag);                    // -1 only asks

// Keys and pointer.
int em_ProcessKey(const KEYEVENT* key);
int em_SendKeyName(const char* name);               // -1 without emulation
int em_Paste(const char* text, int length);         // 0: send it plainly
int em_Click(LONG x, LONG y);

// Screen.
void em_QueryCursor(LONG* x, LONG* y);
void em_SetCursorShape(BOOL big, BOOL blink);
void em_QueryScreenSize(LONG* columns, LONG* rows);
int em_SetWinSize(LONG columns, LONG rows, int force);
int em_TrackColor(LONG background, LONG foreground, int force);
// An emulation's size request (-1 keeps that value; both -1 resets the tracking). Inside a
// batch of received text only the cell screen follows at once; the window follows once at the
// end of the batch, with the last size asked (a host switching column modes in a loop).
void em_TrackSize(int columns, int rows);
void em_EndBatchSize();
LONG em_QueryString(char* buffer, LONG* count, LONG x, LONG y, LONG codepage);
int em_QueryUnixName(int number, char* buffer);
int em_QueryEnvironment(char* buffer, int size);
int em_QueryFont(char* buffer);
void em_QueryCellSize(LONG* width, LONG* height);
LONG em_QueryFonts(const OT_FONTENTRY** table);
int em_SetFont(char* description);                  // description is overwritten with the font used
void OfferWindow(LONG* width, LONG* height, LONG maxWidth, LONG maxHeight, int apply);
void em_ClearScreen();

// The host's sequence scanner; state is the caller's (low 24 bits the emulation's). Process 2:
// only the program's own sequences, the emulation's scanner is not asked.
int em_ScanSequence(uint32_t* state, int ch, int process);
// The answer em_ScanSequence would give every character while nothing can move the state (no
// emulation to ask and process 0): 0 or 1; -1 when each character must be scanned.
int em_ScanConstant(const uint32_t* state, int process);
// Printer-controller mode: 3 poll, 4 off, 5 on. The open job (HPRINTER) or none.
void* em_PrinterControl(int function, int immediate);

// The terminal window procedure and mouse marking.
MRESULT em_WindowProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2);
void _em_ClickMaster(ULONG msg, LONG x, LONG y, ULONG modifiers);

// Starting a local program asked for by the host (ESC [ | command CR): with the user's
// consent, as an argument vector, never through a shell. Tests replace the question.
extern int (*em_AskConsent)(const char* commandLine); // nonzero allows
// Splits a command line into arguments (blanks separate, double quotes group, backslash
// escapes a quote or backslash). False on an unterminated quote or an empty line.
bool em_SplitCommandLine(const char* line, std::vector<std::string>& args);
