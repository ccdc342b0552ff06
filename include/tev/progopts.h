// PROGOPTS: the program settings of this installation (directories, external programs, sounds,
// confirmations, password protection, clipboard, dialing, host directory, disconnect actions).
// Plug-ins receive the address of `ProgOpts`, so the layout is fixed: little-endian 32-bit
// integers and NUL-padded char arrays from a leading reserved word; each offset is checked.
// The administrator flags (read only from admin.ini) are not part of the block.
// Plain C++ with fixed-width integers only: plug-ins include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#define PROGOPTS_PATHLEN 130
#define PROGOPTS_PASSWORDLEN 9     // at most 8 characters typed
#define PROGOPTS_DIALMACROS 10     // 00 dial prefix, 01-09 dial macros
#define PROGOPTS_DIALMACROLEN 64
#define PROGOPTS_BOOKSECTIONS 6
#define PROGOPTS_BOOKSECTIONLEN 32

struct PROGOPTS {
  int32_t reserved0;
  int32_t SafWarnNoRTS;
  int32_t SafWarnRTS;
  int32_t SafAskClrCapt;
  int32_t SafAskQuit;
  int32_t SafAskHangup;
  int32_t SafAskPhbkDel;
  int32_t ProtectOpts;
  int32_t ProtectEditPhoneBk;
  int32_t ProtectUnlockFKeys;
  int32_t FKeysLocked;
  int32_t AutoOptsSave;
  int32_t NoQuitWhenOnline;
  int32_t NoRexxAbortsRexx;
  int32_t NoRightMouseButtonMenu;
  int32_t NoResetAfterRexx;
  int32_t NoInitialHelp;
  int32_t ClipQuick;
  int32_t ClipTrimLast;
  int32_t ClipNoAddCR;
  int32_t ClipIndent;
  int32_t ClipRmbPaste;
  int32_t QuoteSmart;
  int32_t HideOnDial;
  int32_t CDToFront;
  int32_t HideOnTransfer;
  int32_t EndXferToFront;
  int32_t DisableRxTxLeds;         // 0 shown, 1 off, 2 off during transfers
  int32_t NoClickSend;
  int32_t NoEasterEggs;
  int32_t StatusShowCursorPos;
  int32_t ScrollbackReset;
  int32_t reserved1;
  int32_t QuoteWidth;
  int32_t ScrollbackLines;
  int32_t MaxCaptureSize;          // megabytes in the log directory; 0 = no limit
  int32_t PrinterFontsize;
  int32_t PrinterOrientation;
  // Never holds the password: the settings module keeps only its one-way hash, elsewhere.
  char Password[PROGOPTS_PASSWORDLEN];
  char DownloadPath[PROGOPTS_PATHLEN];
  char DownloadAltPath[PROGOPTS_PATHLEN];
  char UploadPath[PROGOPTS_PATHLEN];
  char UploadAscPath[PROGOPTS_PATHLEN];
  char CapturePath[PROGOPTS_PATHLEN];
  char ScriptPath[PROGOPTS_PATHLEN];
  char OptsPath[PROGOPTS_PATHLEN];
  char SshPath[PROGOPTS_PATHLEN];
  char CallingLogFile[PROGOPTS_PATHLEN];
  char SaveScrFile[PROGOPTS_PATHLEN];
  char ShellExe[PROGOPTS_PATHLEN];
  char EditorExe[PROGOPTS_PATHLEN];
  char ScrollEditFile[PROGOPTS_PATHLEN];
  char RexxEvent[PROGOPTS_PATHLEN];
  char RexxTransfer[PROGOPTS_PATHLEN];
  char SoundConnectWav[PROGOPTS_PATHLEN];
  char SoundDisconnectWav[PROGOPTS_PATHLEN];
  char SoundBellWav[PROGOPTS_PATHLEN];
  char SoundEotWav[PROGOPTS_PATHLEN];
  char Printer[PROGOPTS_PATHLEN];  // display name|port or queue|driver
  char BrWinFont[128];             // font description
  char MdmConnectStr[128];         // "|"-separated device replies
  char MdmCancelStr[128];
  char MdmDropStr[128];
  char MdmBusyStr[128];
  char WindowTitle[128];           // title template
  char reserved2[3];
  int32_t DialMaxRetry;
  int32_t DialRetryWait;
  int32_t DialMinWait;
  int32_t DialTimeout;
  int32_t PhoneBookSortField;
  int32_t PhoneBookSortOrder;      // 0 ascending, 1 descending
  int32_t MultiLineChars;
  int32_t BrBufSize;               // KB of the stream capture buffer
  int32_t AutoShow;                // 0..2
  int32_t DisconShowPhoneBook;
  int32_t DisconAutoNext;
  int32_t MultiLineSupport;
  int32_t MultiSel;
  int32_t DisconReloadStdOpts;
  int32_t DisconClearScreen;
  int32_t DisconEndProg;
  int32_t SmallDialWin;
  int32_t IemsiDefault;
  char DialMacros[PROGOPTS_DIALMACROS][PROGOPTS_DIALMACROLEN];
  char BookSections[PROGOPTS_BOOKSECTIONS][PROGOPTS_BOOKSECTIONLEN];
  char PhoneBookFont[33];
  char IemsiUsername[33];
  char reserved3[2];
  int32_t EscProgramStart;         // local program started by host sequence: 0 ask, 1 never, 2 always
  int32_t AltKeysToHost;           // 1: every Alt+character goes to the host as ESC and the character
  int32_t XferAutoStart;           // transfer started by the host's start sequence: 0 ask, 1 never, 2 always
  int32_t XferAllowPaths;          // a sender's file names may create directories in the download directory
};

#define PROGOPTS_CHECK(field, off) static_assert(offsetof(PROGOPTS, field) == (off), "PROGOPTS." #field " moved")
PROGOPTS_CHECK(SafWarnNoRTS, 4);
PROGOPTS_CHECK(SafWarnRTS, 8);
PROGOPTS_CHECK(SafAskClrCapt, 12);
PROGOPTS_CHECK(SafAskQuit, 16);
PROGOPTS_CHECK(SafAskHangup, 20);
PROGOPTS_CHECK(SafAskPhbkDel, 24);
PROGOPTS_CHECK(ProtectOpts, 28);
PROGOPTS_CHECK(ProtectEditPhoneBk, 32);
PROGOPTS_CHECK(ProtectUnlockFKeys, 36);
PROGOPTS_CHECK(FKeysLocked, 40);
PROGOPTS_CHECK(AutoOptsSave, 44);
PROGOPTS_CHECK(NoQuitWhenOnline, 48);
PROGOPTS_CHECK(NoRexxAbortsRexx, 52);
PROGOPTS_CHECK(NoRightMouseButtonMenu, 56);
PROGOPTS_CHECK(NoResetAfterRexx, 60);
PROGOPTS_CHECK(NoInitialHelp, 64);
PROGOPTS_CHECK(ClipQuick, 68);
PROGOPTS_CHECK(ClipTrimLast, 72);
PROGOPTS_CHECK(ClipNoAddCR, 76);
PROGOPTS_CHECK(ClipIndent, 80);
PROGOPTS_CHECK(ClipRmbPaste, 84);
PROGOPTS_CHECK(QuoteSmart, 88);
PROGOPTS_CHECK(HideOnDial, 92);
PROGOPTS_CHECK(CDToFront, 96);
PROGOPTS_CHECK(HideOnTransfer, 100);
PROGOPTS_CHECK(EndXferToFront, 104);
PROGOPTS_CHECK(DisableRxTxLeds, 108);
PROGOPTS_CHECK(NoClickSend, 112);
PROGOPTS_CHECK(NoEasterEggs, 116);
PROGOPTS_CHECK(StatusShowCursorPos, 120);
PROGOPTS_CHECK(ScrollbackReset, 124);
PROGOPTS_CHECK(QuoteWidth, 132);
PROGOPTS_CHECK(ScrollbackLines, 136);
PROGOPTS_CHECK(MaxCaptureSize, 140);
PROGOPTS_CHECK(PrinterFontsize, 144);
PROGOPTS_CHECK(PrinterOrientation, 148);
PROGOPTS_CHECK(Password, 152);
PROGOPTS_CHECK(DownloadPath, 161);
PROGOPTS_CHECK(DownloadAltPath, 291);
PROGOPTS_CHECK(UploadPath, 421);
PROGOPTS_CHECK(UploadAscPath, 551);
PROGOPTS_CHECK(CapturePath, 681);
PROGOPTS_CHECK(ScriptPath, 811);
PROGOPTS_CHECK(OptsPath, 941);
PROGOPTS_CHECK(SshPath, 1071);
PROGOPTS_CHECK(CallingLogFile, 1201);
PROGOPTS_CHECK(SaveScrFile, 1331);
PROGOPTS_CHECK(ShellExe, 1461);
PROGOPTS_CHECK(EditorExe, 1591);
PROGOPTS_CHECK(ScrollEditFile, 1721);
PROGOPTS_CHECK(RexxEvent, 1851);
PROGOPTS_CHECK(RexxTransfer, 1981);
PROGOPTS_CHECK(SoundConnectWav, 2111);
PROGOPTS_CHECK(SoundDisconnectWav, 2241);
PROGOPTS_CHECK(SoundBellWav, 2371);
PROGOPTS_CHECK(SoundEotWav, 2501);
PROGOPTS_CHECK(Printer, 2631);
PROGOPTS_CHECK(BrWinFont, 2761);
PROGOPTS_CHECK(MdmConnectStr, 2889);
PROGOPTS_CHECK(MdmCancelStr, 3017);
PROGOPTS_CHECK(MdmDropStr, 3145);
PROGOPTS_CHECK(MdmBusyStr, 3273);
PROGOPTS_CHECK(WindowTitle, 3401);
PROGOPTS_CHECK(DialMaxRetry, 3532);
PROGOPTS_CHECK(DialRetryWait, 3536);
PROGOPTS_CHECK(DialMinWait, 3540);
PROGOPTS_CHECK(DialTimeout, 3544);
PROGOPTS_CHECK(PhoneBookSortField, 3548);
PROGOPTS_CHECK(PhoneBookSortOrder, 3552);
PROGOPTS_CHECK(MultiLineChars, 3556);
PROGOPTS_CHECK(BrBufSize, 3560);
PROGOPTS_CHECK(AutoShow, 3564);
PROGOPTS_CHECK(DisconShowPhoneBook, 3568);
PROGOPTS_CHECK(DisconAutoNext, 3572);
PROGOPTS_CHECK(MultiLineSupport, 3576);
PROGOPTS_CHECK(MultiSel, 3580);
PROGOPTS_CHECK(DisconReloadStdOpts, 3584);
PROGOPTS_CHECK(DisconClearScreen, 3588);
PROGOPTS_CHECK(DisconEndProg, 3592);
PROGOPTS_CHECK(SmallDialWin, 3596);
PROGOPTS_CHECK(IemsiDefault, 3600);
PROGOPTS_CHECK(DialMacros, 3604);
PROGOPTS_CHECK(BookSections, 4244);
PROGOPTS_CHECK(PhoneBookFont, 4436);
PROGOPTS_CHECK(IemsiUsername, 4469);
PROGOPTS_CHECK(EscProgramStart, 4504);
PROGOPTS_CHECK(AltKeysToHost, 4508);
PROGOPTS_CHECK(XferAutoStart, 4512);
PROGOPTS_CHECK(XferAllowPaths, 4516);
#undef PROGOPTS_CHECK
#define PROGOPTS_SIZE 4520
static_assert(sizeof(PROGOPTS) == PROGOPTS_SIZE, "PROGOPTS size changed");

// The administrator restrictions from admin.ini (and the start option RESTRICT); separate flags.
struct PROGADMIN {
  int32_t DisableProgramSettings;
  int32_t DisableSessionProfile;
  int32_t DisableToolbarSettings;
  int32_t DisableHostDirectory;
  int32_t DisableAcceleratorKeys;
  int32_t DisableRightButtonMenu;
};

extern PROGOPTS ProgOpts;
extern PROGADMIN ProgAdmin;
