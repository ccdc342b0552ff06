// Start-up, command line and shutdown: TevMain, the argument list and the program-wide state
// that every module may read (directories, switches, the main windows, the run flags).
#pragma once

#include "platform/vplat.h"

extern "C" int TevMain(int argc, char** argv, int reserved, void* module);

#define TEV_MAXARGS 128
#define TEV_CFG_LINEMAX 79

// Restriction bits (/RESTRICT:, /ADMIN, hook 5).
enum : ULONG {
  RESTRICT_SETTINGS = 1,    // session profile and program settings dialogs
  RESTRICT_HOSTDIR = 2,     // host directory
  RESTRICT_RBUTTON = 4,     // right-button menu
  RESTRICT_ADMIN = 0x80000000u
};

struct TEVMAIN {
  STRING homeDir;             // directory of the launcher
  STRING workDir;             // current directory at start, or /WD:, /WORKDIR:
  char* gArgs[TEV_MAXARGS];   // copies of the arguments, then of TEV.CFG; ends at the first null
  ULONG logLevel;             // ORed /D: and /LOG:
  bool quiet;                 // /Q
  bool cFlag;                 // /C
  BOOL unattended;            // /U (plug-ins get a pointer to it)
  bool noEatModemEcho;        // /NOEATMODEMECHO
  bool feel;                  // /FEELX
  bool boldFonts;             // /FBOLD
  bool noPrintNotify;         // /NOPRINTNOTIFY
  ULONG restrictBits;         // /RESTRICT:, /ADMIN
  char optionsFile[260];      // /O:
  char title[260];            // /TITLE:
  char startAction[1024 + 2]; // start action text; a '*' after its zero marks "from the command line"
  char progCfg[260];          // /PROGCFG: (default "Standard.cfg")
  char fontInclude[1024];     // /FI: faces joined with "|"
  char fontExclude[1024];     // /FX: faces joined with "|"
  LONG pos[4];                // /POS: x, y, cx, cy; -1 = not given
  int numLock;                // /NUMLOCK: -1 not given, else 0 or 1
  int instance;               // instance number, 0 for the first
  int language;               // resource text 9122
  bool startingUp;            // from entry until the start action has been posted
  bool shuttingDown;          // set at the first cleanup step
  int exitCode;               // set by a script or a DDE client
  bool soundWorks;            // the start sound could be played
  HWND hwndMainWin;           // the frame
  HWND hwndClient;            // the frame's client area: receives program messages 1030..1039
  HWND hwndTerm;              // the terminal window
  HWND hwndToolbar;           // the bars of the client area, 0 while absent
  HWND hwndUserbar;
  HWND hwndChat;
  HWND hwndStatus;
  HWND hwndScroll;            // the terminal's vertical scroll bar
  HWND hwndScrollback;        // the scrollback window laid over the terminal while open
  HWND hwndIntro;             // intro window while shown
  ULONG introShownAt;         // os_RelTime() when the intro was shown
  STRING dateText, timeText;  // national date and time texts, refreshed by main_UpdateDateTime
  char isoDate[40];           // "%04d-%02d-%02d"
};
extern TEVMAIN Main;

// 1 when some argument equals "/" name (without regard to case).
int TestArg(const char* name);
// The value of "/name:" or "/name=", or nullptr; an empty value counts as none.
const char* GetArgValue(const char* name);
int GetArgString(const char* name, char* buffer, size_t size);
int GetArgInt(const char* name, LONG* value);

// Reads the command line and TEV.CFG into Main (start-up steps 1 to 7 of the command line);
// separated from TevMain so that tests can run it alone. Returns 0, or -1 when gArgs overflowed.
int main_ReadCommandLine(int argc, char** argv);
void main_ResetArgs();
void main_UpdateDateTime();
// Fills the host directory's service record, its script commands and instance receiver.
void main_WireHostDirectory();
