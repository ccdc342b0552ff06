// Wiring: the one place that fills the records of services lower modules own (device I/O and
// the subsystem host, the plug-in host record template, key processing). Lower modules call
// upward only through these records; a record's owner gives every slot a stand-in, and this
// file binds the program's own services. It runs when the program library loads, before
// TevMain or a test starts, so a test replaces only the slots it watches.
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/io.h"
#include "comm/subsys.h"
#include "core/hooks.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "display/snip.h"
#include "display/vio.h"
#include "keyboard/key.h"
#include "keyboard/trans.h"
#include "platform/os_gui.h"
#include "script/cmd.h"
#include "script/rx.h"
#include "script/wait.h"
#include "shell/otwin.h"
#include "shell/status.h"
#include "shell/tap.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "transfer/xfer.h"


namespace {
// ---- device I/O ------------------------------------------------------------------------------
int DeliverBatch(ULONG event, USHORT*, LONG*) { return term_ProcessEvent(event, 0, nullptr); }
bool PostDataAvail() { return os_PostMsg(Main.hwndClient, WM_DATAAVAIL, 0, 0); }
void EventScript(const char* text) {
  if (ProgOpts.RexxEvent[0]) rx_RunSync(ProgOpts.RexxEvent, text);
}
void MainMessageBox(const char* text, ULONG style) { os_MessageBox(Main.hwndMainWin, text, style); }
void SetAttr(LONG n) { vio_SetAttr(n); }
void WriteHook(unsigned char* bytes, LONG* count) {
  hook_Call(HOOK_DEVWRITE, nullptr, 2, (intptr_t)bytes, (intptr_t)count);
}
unsigned WaitMatches() { return wait_MatchCount; }
const char* HomeDir() { return Main.homeDir.c_str(); }

void HostValues(SSHOST* h) {
  h->instance = Main.instance;
  h->phwndFrame = &Main.hwndMainWin;
  h->phwndTerm = &Main.hwndTerm;
  h->language = Main.language;
  h->cFlag = Main.cFlag ? 1 : 0;
  h->pUnattended = &Main.unattended;
  h->quiet = Main.quiet ? 1 : 0;
  h->opts = &Opts;
  h->workDir = Main.workDir.c_str();
  h->homeDir = Main.homeDir.c_str();
  h->safety = &ProgOpts.SafWarnNoRTS;
}

// ---- plug-in host record ---------------------------------------------------------------------
char* EntryDlg(const char* prompt, char* buffer, int size, int hidden) {
  if (!buffer || size <= 0) return nullptr;
  if (!prompt) prompt = "";
  if ((unsigned char)prompt[0] == 248) prompt++; // placement hint only
  std::string text(buffer);
  if (!os_EntryBox(Main.hwndMainWin, prompt, text, hidden != 0)) {
    buffer[0] = 0;
    return nullptr;
  }
  snprintf(buffer, size, "%s", text.c_str());
  return buffer;
}

void ShowText(const char* text) {
  if (text) em_StringOutA(text, (int)strlen(text));
}

void Bell() { msc_Bell(); } // the bell as the session's Beep option says

void* PrinterOpen(const char* title) { return (void*)msc_PrinterOpen(title); }

// A file name asked for by a plug-in, in the download directory (the buffer holds at least
// SS_MAXFILE bytes); 1 with the chosen name in the buffer, 0 on cancel.
int FileDlg(const char* title, char* buffer, bool save) {
  if (!buffer) return 0;
  std::string path;
  if (!os_FileDialog(Main.hwndMainWin, title ? title : "", ss_DownloadDir, "*", save, path)) return 0;
  if (path.size() >= SS_MAXFILE) {
    os_LogStdErr("ss_FileDlg: name too long: %s\n", path.c_str());
    return 0;
  }
  snprintf(buffer, SS_MAXFILE, "%s", path.c_str());
  return 1;
}
int FileOpenDlg(const char* title, char* buffer) { return FileDlg(title, buffer, false); }
int FileSaveDlg(const char* title, char* buffer) { return FileDlg(title, buffer, true); }

// Bytes sent as if typed: event 8015 with the count as its byte and the bytes as its pointer.
void SendTyped(const unsigned char* bytes, int count) {
  if (!bytes || count <= 0) return;
  if (count > 255) count = 255;
  term_ProcessEvent(EV_SENDTYPED, (BYTE)count, (void*)bytes);
}

void PaintRows(SS_HWND window, int* src, int rows) { vio_PaintRows((HWND)window, src, rows); }
SS_MRESULT TermWindowProc(SS_HWND window, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) {
  return vio_WindowProc((HWND)window, msg, mp1, mp2);
}
int PrinterWrite(void* job, const void* data, size_t n) { return os_PrinterWrite((HPRINTER)job, data, n); }
int ClipWrite(const char* text, int n) { return n >= 0 && os_ClipWrite(text, (size_t)n) ? 1 : 0; }

// ---- key processing --------------------------------------------------------------------------
void SendByteEvent(UCHAR c) { term_ProcessEvent(EV_SENDTYPED, c, nullptr); }
void MacroTextEvent(const char* text) { term_ProcessEvent(EV_ACTIONTEXT, 0, (void*)text); }
bool FileErrorBox(const char* file, int err) {
  os_FileError(file, err);
  return true;
}
void ShortNotice(const char* text) { term_Notice(text, 0); }

void WireDeviceIo() {
  IOHOST& h = io_Host;
  h.processEvent = term_ProcessEvent;
  h.deliver = DeliverBatch;
  h.postDataAvail = PostDataAvail;
  h.eventScript = EventScript;
  h.setLamp = st_SetLamp;
  h.showLamps = st_ShowLamps;
  h.menuBar = term_MenuBar;
  h.showText = em_StringOutA;
  h.messageBox = MainMessageBox;
  h.notice = term_Notice;
  h.setAttr = SetAttr;
  h.screenSize = vio_QuerySize;
  h.cursorPos = vio_QueryCursorPos;
  h.fillChar = vio_FillChar;
  h.emulationId = em_QueryId;
  h.scanSequence = em_ScanSequence;
  h.scanConstant = em_ScanConstant;
  h.translate = trans_Translate;
  h.translateTable = trans_Table;
  h.writeHook = WriteHook;
  h.linkDetect = snip_Detect;
  h.receiveBlock = rx_ReceiveBlock;
  h.waitMatches = WaitMatches;
  h.beginBatch = autoreply_BeginBatch;
  h.endBatch = autoreply_EndBatch;
  h.homeDir = HomeDir;
  h.hostValues = HostValues;
}

void WirePluginHost() {
  SSHOST& t = ss_HostTemplate;
  t.FileOpenDlg = FileOpenDlg;
  t.FileSaveDlg = FileSaveDlg;
  t.EntryDlg = EntryDlg;
  t.StartProgram = ot_StartProgram;
  t.CaptureAppend = capture_Append;
  t.SendTyped = SendTyped;
  t.ShowText = ShowText;
  t.ScanSequence = em_ScanSequence;
  t.QueryUnixName = em_QueryUnixName;
  t.QueryEnvironment = em_QueryEnvironment;
  t.PrinterControl = em_PrinterControl;
  t.TrackSize = em_TrackSize;
  t.StringOutA = em_StringOutA;
  t.Bell = Bell;
  t.PrinterOpen = PrinterOpen;
  t.TrackChanges = msc_TrackChanges;
  t.SetLamp = st_SetLamp;
  t.Override = st_Override;
  t.vio_conputs = vio_conputs;
  t.vio_Init = vio_Init;
  t.vio_Cleanup = vio_Cleanup;
  t.vio_QueryCursorPos = vio_QueryCursorPos;
  t.vio_ReadCells = vio_ReadCells;
  t.vio_SetCursorShape = vio_SetCursorShape;
  t.vio_SetCursorPos = vio_SetCursorPos;
  t.vio_ShowCursor = vio_ShowCursor;
  t.vio_SetColor = vio_SetColor;
  t.vio_SetCodePage = vio_SetCodePage;
  t.vio_SetAttr = vio_SetAttr;
  t.vio_SetFont = vio_SetFont;
  t.vio_QueryFont = vio_QueryFont;
  t.vio_ReadChars = vio_ReadChars;
  t.vio_QuerySize = vio_QuerySize;
  t.vio_SetWinSize = vio_SetWinSize;
  t.vio_ScrollRegion = vio_ScrollRegion;
  t.vio_MoveCells = vio_MoveCells;
  t.vio_FillChar = vio_FillChar;
  t.vio_WriteString = vio_WriteString;
  t.vio_Erase = vio_Erase;
  t.vio_PushScreen = vio_PushScreen;
  t.vio_SetReverse = vio_SetReverse;
  t.vio_LockCells = vio_LockCells;
  t.vio_SetAttrWord = vio_SetAttrWord;
  t.vio_Control = vio_Control;
  t.CheckPath = xfer_CheckPath;
  t.AfterTransfer = xfer_AfterTransfer;
  t.SetBinary = _xfer_SetBinary;
  t.tap_fopen = tap_fopen;
  t.tap_close = tap_close;
  t.tap_fseek = tap_fseek;
  t.tap_ftell = tap_ftell;
  t.tap_fwrite = tap_fwrite;
  t.tap_fread = tap_fread;
  t.tap_getc = tap_getc;
  t.TransferWin = xfer_TransferWin;
  t.AddScrollLine = sb_AddLine;
  t.PaintRows = PaintRows;
  t.QueryCellSize = vio_QueryCellSize;
  t.TermWindowProc = TermWindowProc;
  t.PrinterWrite = PrinterWrite;
  t.ClipWrite = ClipWrite;
}

void WireKeys() {
  KEYSERVICES& k = key_Services;
  k.sendByte = SendByteEvent;
  k.macroText = MacroTextEvent;
  k.postEvent = term_PostEvent;
  k.postCommand = term_PostCommand;
  k.deviceKey = io_ProcessKey;
  k.emulationKey = em_ProcessKey;
  k.accelerator = term_Accelerator;
  k.scriptWantsKey = nullptr;
  k.notice = ShortNotice;
  k.fileError = FileErrorBox;
  k.acceleratorCommand = term_AcceleratorCommand;
  k.hostUtf8 = em_ReceivesUtf8;
}

// The script commands' services that modules of this build offer (the transfers and the text
// send are wired with the transfer manager's start, term_WireTransfer).
void WireScriptCommands() { cmd_Services.editFile = ot_Editor; }

[[maybe_unused]] const bool wired = [] {
  WireDeviceIo();
  WirePluginHost();
  WireKeys();
  WireScriptCommands();
  return true;
}();
} // namespace
