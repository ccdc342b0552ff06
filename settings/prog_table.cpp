// The program-settings table and its defaults. Rows 0-5 are read from admin.ini only, rows
// 6-94 make the settings file; SmallDialWin has two rows and is written twice. Rows added
// by this program follow from row 95 on and are written after them.
#include <cstring>

#include "platform/vplat.h"
#include "settings/prog_internal.h"

// Holds the settings records in memory and ties the file keys to them through one table. A row
// gives a key's name, its variable, the kind and size of the value, its limits and a dialog
// control. Loading, saving and querying walk these rows instead of naming fields, so a new
// settings-file row reaches all three. Rows are picked by position as well as by name, so their
// order and number have to agree with the PROG_ constants. Defaults are not in the table:
// prog_SetDefaults writes them into a PROGOPTS record, and values read from a file go over them.
PROGOPTS ProgOpts;
PROGADMIN ProgAdmin;
PROGSTATE prog;

// #key makes the key in the file the same text as the field name, so renaming a field also renames
// its key and existing files no longer match it. rec lets a flag come from ProgAdmin or ProgOpts.
#define F(rec, key, ctl) {#key, &rec.key, OPT_FLAG, 4, 0, 0, ctl}
#define N(key, lo, hi, ctl) {#key, &ProgOpts.key, OPT_NUMBER, 4, lo, hi, ctl}
// The field has to be a char array: for a pointer, sizeof would give the pointer's own size and
// not the room for the text.
#define S(key, ctl) {#key, ProgOpts.key, OPT_STRING, (int32_t)sizeof ProgOpts.key, 0, 0, ctl}
// The size is that of one element, and the number before the control is the element count: 10 for
// DialMacros with its ten controls.
#define A(key, ctl) {#key, ProgOpts.key, OPT_ARRAY, (int32_t)sizeof ProgOpts.key[0], 0, \
                     (int32_t)(sizeof ProgOpts.key / sizeof ProgOpts.key[0]), ctl}
// The null variable marks a key that keeps its name and its place in the order but has no storage.
#define OBSOLETE(name) {#name, nullptr, OPT_OBSOLETE, 0, 0, 0, -1}

// Counting from 0, DownloadPath is row 6 and XferAllowPaths row 98, which gives the 99 of
// PROGLIST_ROWS and leaves 93 rows for the settings file. A new row goes at the end, with
// PROGLIST_ROWS raised to match; one put among the first six would push an administrator flag into
// the settings file.
OPTENTRY proglist[] = {
  F(ProgAdmin, DisableProgramSettings, 0),
  F(ProgAdmin, DisableSessionProfile, 0),
  F(ProgAdmin, DisableToolbarSettings, 0),
  F(ProgAdmin, DisableHostDirectory, 0),
  F(ProgAdmin, DisableAcceleratorKeys, 0),
  F(ProgAdmin, DisableRightButtonMenu, 0),
  S(DownloadPath, 21010),
  S(DownloadAltPath, 21020),
  S(UploadPath, 21011),
  S(UploadAscPath, 21018),
  S(CapturePath, 21014),
  S(ScriptPath, 21013),
  S(OptsPath, 21012),
  S(SshPath, 21019),
  S(EditorExe, 21015),
  S(ShellExe, 21017),
  S(CallingLogFile, 21016),
  S(SaveScrFile, 21025),
  S(RexxEvent, 21026),
  S(RexxTransfer, 21027),
  S(SoundEotWav, 21021),
  S(SoundBellWav, 21022),
  S(SoundConnectWav, 21023),
  S(SoundDisconnectWav, 21024),
  F(ProgOpts, AutoOptsSave, 20401),
  F(ProgOpts, NoQuitWhenOnline, 20411),
  F(ProgOpts, SafWarnRTS, 20437),
  F(ProgOpts, SafWarnNoRTS, 20413),
  F(ProgOpts, SafAskClrCapt, 20402),
  F(ProgOpts, SafAskQuit, 20403),
  F(ProgOpts, SafAskHangup, 20409),
  F(ProgOpts, SafAskPhbkDel, 20410),
  F(ProgOpts, ProtectOpts, 20419),
  F(ProgOpts, ProtectEditPhoneBk, 20420),
  F(ProgOpts, ProtectUnlockFKeys, 20421),
  F(ProgOpts, NoClickSend, 20415),
  F(ProgOpts, DisableRxTxLeds, 20414),
  F(ProgOpts, StatusShowCursorPos, 20432),
  F(ProgOpts, NoEasterEggs, 20416),
  F(ProgOpts, HideOnDial, 20418),
  F(ProgOpts, CDToFront, 20423),
  F(ProgOpts, HideOnTransfer, 20417),
  F(ProgOpts, EndXferToFront, 20422),
  F(ProgOpts, ClipQuick, 20424),
  F(ProgOpts, ClipTrimLast, 0),
  F(ProgOpts, ClipNoAddCR, 20425),
  F(ProgOpts, ClipIndent, 20426),
  F(ProgOpts, ClipRmbPaste, 20436),
  F(ProgOpts, QuoteSmart, 20427),
  N(QuoteWidth, 10, 200, 20908),
  // Stored as its hash, which needs more room than the record's field: see prog_password.cpp.
  {"Password", prog.passwordHash, OPT_STRING, (int32_t)sizeof prog.passwordHash, 0, 0, 21032},
  A(DialMacros, 21033),
  N(DialRetryWait, 2, 9999, 20903),
  N(DialMinWait, 2, 9999, 20904),
  N(DialTimeout, 15, 600, 20906),
  N(DialMaxRetry, 0, 9999, 20907),
  F(ProgOpts, SmallDialWin, 20412),
  S(MdmConnectStr, 21028),
  S(MdmCancelStr, 21029),
  S(MdmDropStr, 21030),
  S(MdmBusyStr, 21031),
  F(ProgOpts, SmallDialWin, 20412),
  F(ProgOpts, DisconClearScreen, 20404),
  F(ProgOpts, DisconReloadStdOpts, 20405),
  F(ProgOpts, DisconShowPhoneBook, 20406),
  F(ProgOpts, DisconEndProg, 20407),
  F(ProgOpts, DisconAutoNext, 20408),
  F(ProgOpts, MultiSel, 20428),
  F(ProgOpts, MultiLineSupport, 20429),
  // Its controls follow the ten of DialMacros (21033-21042), so that both bind whole.
  A(BookSections, 21050),
  S(PhoneBookFont, 21046),
  N(MultiLineChars, 2, 100, 20905),
  N(MaxCaptureSize, 0, 1000, 20901),
  N(ScrollbackLines, 500, 32000, 20902),
  F(ProgOpts, ScrollbackReset, 20433),
  S(BrWinFont, 0),
  N(BrBufSize, 64, 8192, 20909),
  S(WindowTitle, 21047),
  N(PhoneBookSortField, 0, 0, 0),
  F(ProgOpts, PhoneBookSortOrder, 0),
  F(ProgOpts, AutoShow, 0),
  F(ProgOpts, FKeysLocked, 0),
  S(Printer, 0),
  N(PrinterFontsize, 5, 24, 20910),
  F(ProgOpts, PrinterOrientation, 20438),
  S(IemsiUsername, 0),
  N(IemsiDefault, 0, 0, 0),
  S(ScrollEditFile, 21048),
  F(ProgOpts, NoInitialHelp, 0),
  F(ProgOpts, NoRexxAbortsRexx, 0),
  F(ProgOpts, NoRightMouseButtonMenu, 0),
  F(ProgOpts, NoResetAfterRexx, 0),
  OBSOLETE(AlternateScrollbackWin),
  OBSOLETE(ScrollbackExternal),
  OBSOLETE(PasswordSecret),
  // Settings added by this program, after the ones it shares with older files.
  F(ProgOpts, EscProgramStart, 0),
  F(ProgOpts, AltKeysToHost, 0),
  N(XferAutoStart, 0, 2, 0),
  F(ProgOpts, XferAllowPaths, 0),
};

#undef F
#undef N
#undef S
#undef A
#undef OBSOLETE

// Text that is too long is cut, and the field ends with a zero either way. text must not be null.
static void SetText(char* field, size_t size, const char* text) {
  snprintf(field, size, "%s", text);
}
#define SETTEXT(field, text) SetText(field, sizeof field, text)

// Shared by prog_SetDefaults and prog_ViewerFontChosen because the latter compares text: both have
// to build the identical description.
static void DefaultViewerFont(char* desc, size_t size) { opts_MakeFont(desc, size, "Courier", 8, 14); }

bool prog_ViewerFontChosen() {
  // As large as the field itself, so a description cut to fit would be cut alike on both sides of
  // the comparison.
  char def[sizeof ProgOpts.BrWinFont];
  DefaultViewerFont(def, sizeof def);
  return ProgOpts.BrWinFont[0] && strcmp(ProgOpts.BrWinFont, def) != 0;
}

void prog_SetDefaults(PROGOPTS* p) {
  // Whatever is not set below starts as 0 or empty, such as SoundEotWav and XferAutoStart.
  // WindowTitle stays empty here too; FixUp in progopts.cpp fills it after a read.
  memset(p, 0, sizeof *p);
  SETTEXT(p->DownloadPath, "Download");
  SETTEXT(p->DownloadAltPath, "Download");
  SETTEXT(p->UploadPath, "Upload");
  SETTEXT(p->UploadAscPath, "Upload");
  SETTEXT(p->CapturePath, "Log");
  SETTEXT(p->ScriptPath, "Script");
  SETTEXT(p->OptsPath, "Options");
  SETTEXT(p->SshPath, "SSH");
  SETTEXT(p->EditorExe, "<DEFAULT>");
  SETTEXT(p->ShellExe, "<DEFAULT>");
  SETTEXT(p->CallingLogFile, "Calls.log");
  SETTEXT(p->SaveScrFile, "Savescr.log");
  SETTEXT(p->SoundBellWav, "sndbell.wav");
  SETTEXT(p->SoundConnectWav, "sndlogon.wav");
  SETTEXT(p->SoundDisconnectWav, "sndlogoff.wav");
  p->SafWarnRTS = 1;
  p->SafWarnNoRTS = 1;
  p->SafAskHangup = 1;
  p->SafAskPhbkDel = 1;
  p->NoClickSend = 1;
  // A flag row can hold more than 0 and 1: this field and AutoShow start at 2, so neither may be
  // reduced to a bool.
  p->DisableRxTxLeds = 2;
  p->NoEasterEggs = 1;
  p->ClipNoAddCR = 1;
  p->QuoteSmart = 1;
  p->QuoteWidth = 77;
  p->DialRetryWait = 30;
  p->DialMinWait = 5;
  // A default should lie within the limits of its row, as 60 does here within 15 to 600.
  p->DialTimeout = 60;
  p->DialMaxRetry = 10;
  SETTEXT(p->MdmConnectStr, "CONNECT|CARRIER");
  SETTEXT(p->MdmCancelStr, "NO DIALTONE|NO MORE DIALLING|ERROR:");
  SETTEXT(p->MdmDropStr, "NO ANSWER|FAIL:");
  SETTEXT(p->MdmBusyStr, "BUSY|NO CARRIER|BLACKLISTED|DELAYED");
  static const ULONG sections[PROGOPTS_BOOKSECTIONS] = {9425, 9430, 9435, 9440, 9441, 9442};
  for (int i = 0; i < PROGOPTS_BOOKSECTIONS; i++) SETTEXT(p->BookSections[i], os_GetText(sections[i]));
  SETTEXT(p->PhoneBookFont, "8.Helv");
  p->MultiLineChars = 6;
  p->ScrollbackLines = 1000;
  DefaultViewerFont(p->BrWinFont, sizeof p->BrWinFont);
  p->AutoShow = 2;
  snprintf(p->Printer, sizeof p->Printer, "%s|STD|*", os_GetText(9288));
  p->PrinterFontsize = 10;
  p->IemsiDefault = 63;
  SETTEXT(p->ScrollEditFile, "scrolledit^8.txt");
}
