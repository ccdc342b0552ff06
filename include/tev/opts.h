// OPTS: every setting of one terminal session, as one fixed block of 39400 bytes.
// Plug-ins receive the address of the program's one instance `Opts` and read fields by offset,
// so the layout below never changes: little-endian 32-bit integers and NUL-padded char arrays,
// with explicit reserved gaps (always zero). Each offset is checked at compile time.
// Plain C++ with fixed-width integers only: plug-ins include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#define OPTS_SIZE 39400
#define OPTS_VERSION_LEN 28

// Element counts and sizes of the array settings.
#define OPTS_MAXDEVICES 24       // DeviceOpts: by device subsystem id
#define OPTS_DEVOPTSLEN 128
#define DEV_MAXOPTSLEN 128       // a device option string fits into one element
#define OPTS_MAXTRANSFERS 24     // TransferOpts: by protocol id
#define OPTS_XFROPTSLEN 64
#define OPTS_MAXEMULATIONS 32    // EmulationOpts: by emulation id
#define OPTS_EMUOPTSLEN 64
#define OPTS_MDMDIALS 4
#define OPTS_MDMDIALLEN 128
#define OPTS_USERBUTTONS 50
#define OPTS_USERDESCLEN 32
#define OPTS_MACROLEN 196        // UserValue, AutoMacLong, AutoReplyOut, FKey elements
#define OPTS_AUTOMACROS 32
#define OPTS_SHORTLEN 32         // AutoMacShort, AutoReplyIn elements
#define OPTS_FKEYS 24            // 0-11 F1-F12, 12-23 Shift-F1-Shift-F12
#define OPTS_FONTLEN 64

struct OPTS {
  char Version[OPTS_VERSION_LEN];  // "TEV 4.15\0\x1a" after a reset, else the loaded file's version
  int32_t Size;                    // OPTS_SIZE
  // device
  int32_t ActiveDevice;
  char DeviceOpts[OPTS_MAXDEVICES][OPTS_DEVOPTSLEN];
  int32_t TimeoutTime;             // idle seconds before the timeout action; 0 = off
  int32_t TimeoutControl;          // 0 send TimeoutString, 1 hang up
  char TimeoutString[50];
  char reserved1[2];
  int32_t Standby;
  int32_t NoStats;
  // terminal
  int32_t CtrlChars;
  int32_t DumpMode;
  int32_t AscTrace;
  int32_t BinTrace;
  int32_t StripHiBit;
  int32_t Echo;
  int32_t EchoCrOnly;
  int32_t Host;
  int32_t InCR;
  int32_t Beep;
  int32_t DoTrans;
  int32_t ScrlLock;                // 0 ignored, 1 local typing, 2 toggles doorway mode
  int32_t CodePage;
  char CaptDefaultName[65];
  char reserved2[3];
  // capture
  int32_t CaptStatus;              // 0 off, 2 on
  int32_t CaptDc2Dc4;
  int32_t CaptHeading;
  int32_t CaptAppend;
  // transfer
  int32_t ActiveTransfer;
  char TransferOpts[OPTS_MAXTRANSFERS][OPTS_XFROPTSLEN];
  int32_t ExistActionOldDate;
  int32_t ExistActionSameDate;
  int32_t ExistActionNewerDate;
  int32_t ExistActionNoDate;
  int32_t RenameOld;
  int32_t StartTap;
  int32_t TransHighPrio;
  int32_t GuessUploadName;
  char TransAltDir[130];
  char TransAutoRemove[130];
  int32_t AsciiCRLF;               // 0..3
  int32_t AsciiDelay;
  int32_t AsciiDelay2;
  int32_t ZCheat;
  int32_t ZNoWait;
  int32_t ZAutoDownload;
  char reserved3[4];
  // emulation
  int32_t ActiveEmulation;
  char EmulationOpts[OPTS_MAXEMULATIONS][OPTS_EMUOPTSLEN];
  char reserved4[4];
  int32_t VTPrintTimeout;
  int32_t VTStripSeq;
  // modem
  char MdmIni[128];
  int32_t ModemLoadInit;
  int32_t ModemInitCD;
  char MdmDial[OPTS_MDMDIALS][OPTS_MDMDIALLEN];
  char MdmHangup[32];
  int32_t ModemDtrHangup;
  char MdmAnswerOn[32];
  char MdmAnswerOff[32];
  char reserved5[384];
  char MdmDtrOn[40];
  char MdmDtrOff[40];
  // macros
  char UserDesc[OPTS_USERBUTTONS][OPTS_USERDESCLEN];
  char UserValue[OPTS_USERBUTTONS][OPTS_MACROLEN];
  char AutoMacShort[OPTS_AUTOMACROS][OPTS_SHORTLEN];
  char AutoMacLong[OPTS_AUTOMACROS][OPTS_MACROLEN];
  char AutoReplyIn[OPTS_AUTOMACROS][OPTS_SHORTLEN];
  char AutoReplyOut[OPTS_AUTOMACROS][OPTS_MACROLEN];
  char FKey[OPTS_FKEYS][OPTS_MACROLEN];
  // window
  int32_t ShowScrollbar;
  int32_t ShowToolbar;
  int32_t ShowStatusline;
  int32_t ShowUserbar;
  int32_t ShowChat;
  int32_t ShowSnippets;
  int32_t ShowMenu;
  int32_t WinWidth;
  int32_t WinHeight;
  char WinFont[OPTS_FONTLEN];      // font description: name, two blanks, "%d X %d"
  char reserved6[64];
  int32_t Dynamic;                 // 0 keep font and cells, 1 font follows window, 2 cells follow window
  int32_t JumpScroll;
  int32_t ColorBack;
  int32_t ColorFore;
  int32_t BigCursor;
  int32_t CursorBlink;
  int32_t Software7E1;
  int32_t ColorBlink;
  int32_t ColorItalic;
  int32_t ColorBold;
  char reserved7[4];
  int32_t BoldFont;
  int32_t MaxBorderInBgColor;
  char reserved8[40];
};

#define OPTS_CHECK(field, off) static_assert(offsetof(OPTS, field) == (off), "OPTS." #field " moved")
OPTS_CHECK(Version, 0);
OPTS_CHECK(Size, 28);
OPTS_CHECK(ActiveDevice, 32);
OPTS_CHECK(DeviceOpts, 36);
OPTS_CHECK(TimeoutTime, 3108);
OPTS_CHECK(TimeoutControl, 3112);
OPTS_CHECK(TimeoutString, 3116);
OPTS_CHECK(reserved1, 3166);
OPTS_CHECK(Standby, 3168);
OPTS_CHECK(NoStats, 3172);
OPTS_CHECK(CtrlChars, 3176);
OPTS_CHECK(DumpMode, 3180);
OPTS_CHECK(AscTrace, 3184);
OPTS_CHECK(BinTrace, 3188);
OPTS_CHECK(StripHiBit, 3192);
OPTS_CHECK(Echo, 3196);
OPTS_CHECK(EchoCrOnly, 3200);
OPTS_CHECK(Host, 3204);
OPTS_CHECK(InCR, 3208);
OPTS_CHECK(Beep, 3212);
OPTS_CHECK(DoTrans, 3216);
OPTS_CHECK(ScrlLock, 3220);
OPTS_CHECK(CodePage, 3224);
OPTS_CHECK(CaptDefaultName, 3228);
OPTS_CHECK(reserved2, 3293);
OPTS_CHECK(CaptStatus, 3296);
OPTS_CHECK(CaptDc2Dc4, 3300);
OPTS_CHECK(CaptHeading, 3304);
OPTS_CHECK(CaptAppend, 3308);
OPTS_CHECK(ActiveTransfer, 3312);
OPTS_CHECK(TransferOpts, 3316);
OPTS_CHECK(ExistActionOldDate, 4852);
OPTS_CHECK(ExistActionSameDate, 4856);
OPTS_CHECK(ExistActionNewerDate, 4860);
OPTS_CHECK(ExistActionNoDate, 4864);
OPTS_CHECK(RenameOld, 4868);
OPTS_CHECK(StartTap, 4872);
OPTS_CHECK(TransHighPrio, 4876);
OPTS_CHECK(GuessUploadName, 4880);
OPTS_CHECK(TransAltDir, 4884);
OPTS_CHECK(TransAutoRemove, 5014);
OPTS_CHECK(AsciiCRLF, 5144);
OPTS_CHECK(AsciiDelay, 5148);
OPTS_CHECK(AsciiDelay2, 5152);
OPTS_CHECK(ZCheat, 5156);
OPTS_CHECK(ZNoWait, 5160);
OPTS_CHECK(ZAutoDownload, 5164);
OPTS_CHECK(reserved3, 5168);
OPTS_CHECK(ActiveEmulation, 5172);
OPTS_CHECK(EmulationOpts, 5176);
OPTS_CHECK(reserved4, 7224);
OPTS_CHECK(VTPrintTimeout, 7228);
OPTS_CHECK(VTStripSeq, 7232);
OPTS_CHECK(MdmIni, 7236);
OPTS_CHECK(ModemLoadInit, 7364);
OPTS_CHECK(ModemInitCD, 7368);
OPTS_CHECK(MdmDial, 7372);
OPTS_CHECK(MdmHangup, 7884);
OPTS_CHECK(ModemDtrHangup, 7916);
OPTS_CHECK(MdmAnswerOn, 7920);
OPTS_CHECK(MdmAnswerOff, 7952);
OPTS_CHECK(reserved5, 7984);
OPTS_CHECK(MdmDtrOn, 8368);
OPTS_CHECK(MdmDtrOff, 8408);
OPTS_CHECK(UserDesc, 8448);
OPTS_CHECK(UserValue, 10048);
OPTS_CHECK(AutoMacShort, 19848);
OPTS_CHECK(AutoMacLong, 20872);
OPTS_CHECK(AutoReplyIn, 27144);
OPTS_CHECK(AutoReplyOut, 28168);
OPTS_CHECK(FKey, 34440);
OPTS_CHECK(ShowScrollbar, 39144);
OPTS_CHECK(ShowToolbar, 39148);
OPTS_CHECK(ShowStatusline, 39152);
OPTS_CHECK(ShowUserbar, 39156);
OPTS_CHECK(ShowChat, 39160);
OPTS_CHECK(ShowSnippets, 39164);
OPTS_CHECK(ShowMenu, 39168);
OPTS_CHECK(WinWidth, 39172);
OPTS_CHECK(WinHeight, 39176);
OPTS_CHECK(WinFont, 39180);
OPTS_CHECK(reserved6, 39244);
OPTS_CHECK(Dynamic, 39308);
OPTS_CHECK(JumpScroll, 39312);
OPTS_CHECK(ColorBack, 39316);
OPTS_CHECK(ColorFore, 39320);
OPTS_CHECK(BigCursor, 39324);
OPTS_CHECK(CursorBlink, 39328);
OPTS_CHECK(Software7E1, 39332);
OPTS_CHECK(ColorBlink, 39336);
OPTS_CHECK(ColorItalic, 39340);
OPTS_CHECK(ColorBold, 39344);
OPTS_CHECK(reserved7, 39348);
OPTS_CHECK(BoldFont, 39352);
OPTS_CHECK(MaxBorderInBgColor, 39356);
OPTS_CHECK(reserved8, 39360);
#undef OPTS_CHECK
static_assert(sizeof(OPTS) == OPTS_SIZE, "OPTS must stay 39400 bytes");

// The session options of this program's window.
extern OPTS Opts;
