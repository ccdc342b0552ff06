// The program settings notebook: every settings-file row of the program settings table on one
// of its pages, the administrator's restrictions shown read-only. OK writes the settings file,
// which tells the other instances to reload; Cancel leaves ProgOpts as it was.
#include "dialogs/dlg_internal.h"

#include "core/ipc.h"
#include "core/tevmain.h"
#include "settings/progopts.h"

namespace {
// The printers to pick: the spooler's default, then its destinations ("name|queue|driver").
void PrinterRows(std::vector<std::pair<std::string, std::string>>& rows) {
  std::string standard = os_GetText(9288);
  // Each pair is the text to pick and the value to store. The default gets the queue STD; a
  // printer called lp would be stored as lp|lp|*, its name doubling as the queue.
  rows.push_back({standard, standard + "|STD|*"});
  for (const std::string& n : os_QueryPrinters()) rows.push_back({n, n + "|" + n + "|*"});
}

// An empty CapturePath is allowed: capture_Dir then uses the directory Log below the working
// directory.
const DLGITEM kPaths[] = {
    {"DownloadPath", "Downloads"},           {"DownloadAltPath", "Alternate downloads"},
    {"UploadPath", "Uploads"},               {"UploadAscPath", "Text uploads"},
    {"CapturePath", "Log files"},            {"ScriptPath", "REXX scripts"},
    {"OptsPath", "Session profiles"},        {"SshPath", "SSH key files"},
    {"CallingLogFile", "Calling log file"},  {"SaveScrFile", "File for saved screens"},
    {"ScrollEditFile", "File for editing the scrollback"},
};
// The printer row names its fields because it needs suggest, which PrinterRows fills; a FILE: path
// is not among those rows and has to be typed.
const DLGITEM kPrograms[] = {
    {"EditorExe", "Text editor"},
    {"ShellExe", "Command shell"},
    {"RexxEvent", "REXX script for program events"},
    {"RexxTransfer", "REXX script around transfers"},
    {"SoundEotWav", "Sound at the end of a transfer"},
    {"SoundBellWav", "Sound for a remote beep"},
    {"SoundConnectWav", "Sound on connect"},
    {"SoundDisconnectWav", "Sound on disconnect"},
    {.key = "Printer", .label = "Printer (or FILE:path to print into a file)", .id = 20710, .suggest = PrinterRows,
     .entry = 21049},
    {"PrinterFontsize", "Printer font size (points)"},
    {"PrinterOrientation", "Print in landscape orientation"},
};
// ProtectOpts guards this notebook and the session profile alike, both asking before they open.
// SafAskClrCapt is honoured by the menu command, not by capture_Clear itself, so the reload after
// editing the capture goes through without a question.
const DLGITEM kSafety[] = {
    {"AutoOptsSave", "Save the session profile when the program ends"},
    {"NoQuitWhenOnline", "Refuse to end the program while online"},
    {"SafWarnRTS", "Warn about a missing modem (no CTS)"},
    {"SafWarnNoRTS", "Warn about high speed without RTS/CTS"},
    {"SafAskClrCapt", "Confirm before clearing the capture buffer"},
    {"SafAskQuit", "Confirm before ending the program"},
    {"SafAskHangup", "Confirm before hanging up"},
    {"SafAskPhbkDel", "Confirm before deleting host directory entries"},
    {"ProtectOpts", "The settings dialogs ask for the password"},
    {"ProtectEditPhoneBk", "Editing the host directory asks for the password"},
    {"ProtectUnlockFKeys", "Unlocking the function keys asks for the password"},
    {"Password", "Options password|secret"},
    {"EscProgramStart", "Programs the host asks to start|ask first|never start|always start", 20250},
    {"XferAutoStart", "Transfers the host starts|ask first|never start|always start", 20260},
    {"XferAllowPaths", "A sender's file names may create directories", 20470},
    {"AltKeysToHost", "Every Alt+key goes to the host", 20471},
};
const DLGITEM kWindow[] = {
    {"NoClickSend", "A single click sends no character"},
    {"DisableRxTxLeds", "No receive and send lamps (grey: none during transfers)"},
    {"StatusShowCursorPos", "Show the cursor position in the status line"},
    {"NoEasterEggs", "No seasonal greetings at start-up"},
    {"HideOnDial", "Hide the window while dialing"},
    {"CDToFront", "Bring the window to the front on connect"},
    {"HideOnTransfer", "Minimise the window during a transfer"},
    {"EndXferToFront", "Bring the window to the front after a transfer"},
    {"NoInitialHelp", "No help window at start-up", 20472},
    {"NoRexxAbortsRexx", "A REXX script cannot be started while one runs", 20473},
    {"NoRightMouseButtonMenu", "No menu on the right mouse button", 20474},
    {"NoResetAfterRexx", "No reset after a REXX script ends", 20475},
    {"FKeysLocked", "The function keys are locked", 20476},
    {"WindowTitle", "Window title"},
};
const DLGITEM kClipboard[] = {
    {"ClipQuick", "Paste single-line selections at once"},
    {"ClipTrimLast", "Trim the last line when copying", 20477},
    {"ClipNoAddCR", "Paste without a final line break"},
    {"ClipIndent", "Indent quoted pasting"},
    {"ClipRmbPaste", "Paste with the right mouse button"},
    {"QuoteSmart", "Always reformat quotings"},
    {"QuoteWidth", "Line width of quoted pasting"},
};
const char* const kMacroNames[] = {"Dial prefix", "Dial macro 1", "Dial macro 2", "Dial macro 3", "Dial macro 4",
                                   "Dial macro 5", "Dial macro 6", "Dial macro 7", "Dial macro 8", "Dial macro 9"};
// DialMacros is one item for ten values, with the captions in kMacroNames: index 0 is the prefix,
// and index n is dial macro n. IemsiDefault gives its limits, 0 to 255, after the control number,
// which leaves room for eight option bits.
const DLGITEM kDialing[] = {
    {"DialMacros", "", 0, 0, 0, nullptr, false, kMacroNames},
    {"DialRetryWait", "Seconds between dial attempts"},
    {"DialMinWait", "Least seconds before a retry"},
    {"DialTimeout", "Seconds from call to connect"},
    {"DialMaxRetry", "Most retries"},
    {"SmallDialWin", "Small auto-connect window"},
    {"MdmConnectStr", "Replies meaning connected"},
    {"MdmCancelStr", "Replies that cancel dialing"},
    {"MdmDropStr", "Replies that drop the entry"},
    {"MdmBusyStr", "Replies meaning retry"},
    {"DisconClearScreen", "At disconnect: clear the screen"},
    {"DisconReloadStdOpts", "At disconnect: load the standard profile"},
    {"DisconShowPhoneBook", "At disconnect: show the host directory"},
    {"DisconEndProg", "At disconnect: end the program"},
    {"DisconAutoNext", "At disconnect: call the next queued entry"},
    {"IemsiUsername", "IEMSI user name", 21056},
    {"IemsiDefault", "IEMSI option bits", 20911, 0, 255},
};
const char* const kSectionNames[] = {"Section 1 label", "Section 2 label", "Section 3 label",
                                     "Section 4 label", "Section 5 label", "Section 6 label"};
// BookSections takes its captions from kSectionNames, whose numbers start at 1 while the array
// starts at 0: index 5 is section 6. The sort field gets its choices by number through choices,
// the sort order from the bars in its label.
const DLGITEM kHostDir[] = {
    {"BookSections", "", 0, 0, 0, nullptr, false, kSectionNames},
    {"PhoneBookFont", "List font (points.face)"},
    {"MultiSel", "Select several entries without Ctrl"},
    {"MultiLineSupport", "Multi-line hosts"},
    {"MultiLineChars", "Significant characters (multi-line)"},
    {.key = "PhoneBookSortField", .label = "Sort by", .id = 20707, .choices = 9422},
    {"PhoneBookSortOrder", "Sort order|ascending|descending", 20210},
    {"AutoShow", "Show the host directory by itself (grey: as before)", 20478},
};
// MaxCaptureSize is compared by capture_CheckDirSize with the whole megabytes in the log
// directory: a limit of 10 warns from 10485760 bytes on, and 0 or less skips the count.
const DLGITEM kScrollback[] = {
    {"ScrollbackLines", "Lines of the scrollback buffer"},
    {"ScrollbackReset", "Clear the scrollback buffer when connecting"},
    {"BrWinFont", "Font of the scrollback viewer", 20704, 0, 0, nullptr, false, nullptr, true},
    {"BrBufSize", "Stream capture buffer (KB)"},
    {"MaxCaptureSize", "Megabytes allowed in the log directory (0: no limit)"},
};
// The true in each row makes it read-only. dlg_ProgramSettings and dlg_SessionProfile test the
// first two restrictions in ProgAdmin before they do anything else, even before asking for the
// password.
const DLGITEM kRestrictions[] = {
    {"DisableProgramSettings", "Program settings switched off", 20480, 0, 0, nullptr, true},
    {"DisableSessionProfile", "Session profile dialog switched off", 20481, 0, 0, nullptr, true},
    {"DisableToolbarSettings", "Toolbar definition switched off", 20482, 0, 0, nullptr, true},
    {"DisableHostDirectory", "Host directory switched off", 20483, 0, 0, nullptr, true},
    {"DisableAcceleratorKeys", "Menu accelerator keys switched off", 20484, 0, 0, nullptr, true},
    {"DisableRightButtonMenu", "Right-button menu switched off", 20485, 0, 0, nullptr, true},
};

// Counts the rows with sizeof, so items must be the array and not a pointer to it; kClipboard
// gives 7.
#define PAGE(id, title, items) {id, title, items, (int)(sizeof items / sizeof items[0])}
// Unlike the session profile, this notebook consists of generated pages alone, so the definitions
// serve as the page table themselves: the index is the tab, the gen slot and the place in
// dlg_ProgramPages.
const DLGPAGEDEF kPages[] = {
    PAGE(19041, "Directories", kPaths),   PAGE(19042, "Programs", kPrograms),
    PAGE(19043, "Safety", kSafety),       PAGE(19044, "Window", kWindow),
    PAGE(19045, "Clipboard", kClipboard), PAGE(19046, "Dialing", kDialing),
    PAGE(19047, "Host Directory", kHostDir), PAGE(19048, "Scrollback", kScrollback),
    PAGE(19049, "Restrictions", kRestrictions),
};
#undef PAGE
const int kPageCount = (int)(sizeof kPages / sizeof kPages[0]);

struct PROGDLG {
  DLGGENPAGE gen[kPageCount];
};

// Moves the controls into ProgOpts, page by page: first the rows bound by prog_BindDialog, then
// what the generated page holds besides. No slot is tested for a null page, because the loop in
// dlg_ProgramSettings adds all nine before the dialog runs. The settings file is not written here.
void Read(void* state) {
  for (DLGGENPAGE& g : ((PROGDLG*)state)->gen) {
    prog_DialogRead(g.page);
    dlg_GenPageRead(&g);
  }
}
} // namespace

const ULONG dlg_ProgramPages[] = {kPages[0].templateId, kPages[1].templateId, kPages[2].templateId,
                                  kPages[3].templateId, kPages[4].templateId, kPages[5].templateId,
                                  kPages[6].templateId, kPages[7].templateId, kPages[8].templateId};
static_assert(sizeof dlg_ProgramPages / sizeof dlg_ProgramPages[0] == kPageCount, "one topic a page");
const int dlg_ProgramPageCount = kPageCount;

// Returns 0 if refused or not opened, otherwise the result of the dialog. The refusals come before
// the state is allocated, so those returns have nothing to free.
int dlg_ProgramSettings() {
  if (ProgAdmin.DisableProgramSettings) {
    os_LogStdErr("dlg_ProgramSettings: switched off by the administrator\n");
    return 0;
  }
  if (ProgOpts.ProtectOpts && prog_AskPassword() != 1) return 0;
  // One instance at a time edits the settings that all of them share.
  if (ipc_SendMessage(IPC_MSG_USER, IPC_MP1(IPC_RECV_PROGOPTS, PROG_IPC_DIALOGOPEN), 0) > 0) {
    os_MessageBox(Main.hwndMainWin, os_GetText(10344), OS_MB_WARNING);
    return 0;
  }
  PROGDLG* s = new PROGDLG;
  // The two null pointers stand where the session profile passes Command and Shown: there is no
  // Save command to serve here and no page that follows another.
  DLGNOTEBOOK nb = {dlg_ProgramPages, kPageCount, 19040, Read, nullptr, nullptr, s};
  HWND d = os_LoadDlg(Main.hwndMainWin, 19040, dlg_NotebookProc, &nb);
  if (!d) {
    delete s;
    return 0;
  }
  // Has to come before the fill, which works through the bindings made here.
  prog_BindDialog();
  for (int i = 0; i < kPageCount; i++) {
    dlg_GenPageInit(&s->gen[i], &kPages[i], proglist, PROGLIST_ROWS);
    dlg_GenPageAdd(d, &s->gen[i]);
  }
  for (DLGGENPAGE& g : s->gen) {
    prog_DialogFill(g.page);
    dlg_GenPageFill(&g);
  }
  // The flag is up only while the dialog runs. It is cleared before prog_Save, and a notebook that
  // failed to load never raised it.
  prog_SetDialogOpen(true);
  int rc = os_ProcessDlg(d);
  prog_SetDialogOpen(false);
  os_DestroyWindow(d);
  opts_BindReset();
  delete s;
  // Works after the state is deleted, since Read has already put the values into ProgOpts. Any
  // other result skips the file.
  if (rc == 1) prog_Save(); // the other instances reload
  return rc;
}

// ---- product information -----------------------------------------------------------------
void dlg_ProductInfo() {
  HWND d = os_LoadDlg(Main.hwndMainWin, 19060, nullptr, nullptr);
  if (!d) return;
  os_SetDlgItemText(d, 102, "A terminal program for serial modems and network connections:\n"
                            "Telnet, Secure Shell, rlogin, named pipes, files and a local shell,\n"
                            "with a host directory, dialing, REXX scripts and file transfers.");
  // TEV_VERSION has to be a string literal, because it is joined to the word before it at compile
  // time.
  os_SetDlgItemText(d, 103, "Version " TEV_VERSION);
  os_ProcessDlg(d);
  os_DestroyWindow(d);
}
