// Making host records: every slot of SSHOST set for one subsystem. Services of modules that are
// part of the program are bound directly. The transfer manager and the transfer file access are
// not part of every build: those slots are weak references, and until their module is linked in
// the slot holds a stand-in that logs "SSHOST slot %d (%s) not available" and returns a failure
// value.
#include <cstring>
#include <string>
#include <type_traits>

#include "comm/io.h"
#include "comm/subsys.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "display/vio.h"
#include "platform/os_gui.h"
#include "shell/otwin.h"
#include "shell/status.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#define SS_WEAK __attribute__((weak))

// Transfers and their file access.
int xfer_CheckPath(char*, long, int*, int) SS_WEAK;
int xfer_AfterTransfer(const char*, int) SS_WEAK;
int _xfer_SetBinary(int) SS_WEAK;
intptr_t xfer_TransferWin(int, intptr_t) SS_WEAK;
FILE* tap_fopen(const char*, const char*) SS_WEAK;
int tap_close(FILE*) SS_WEAK;
int tap_fseek(FILE*, long, int) SS_WEAK;
long tap_ftell(FILE*) SS_WEAK;
size_t tap_fwrite(const void*, size_t, size_t, FILE*) SS_WEAK;
size_t tap_fread(void*, size_t, size_t, FILE*) SS_WEAK;
int tap_getc(FILE*) SS_WEAK;

const char* const ss_SlotNames[SSHOST_SLOTS] = {
  "logLevel", "instance", "anchorWord", "anchor", "reserved4", "reserved5", "phwndFrame",
  "phwndTerm", "language", "cFlag", "pUnattended", "quiet", "opts", "reserved13",
  "downloadDir", "uploadDir", "workDir", "homeDir", "safety", "FileOpenDlg", "FileSaveDlg",
  "EntryDlg", "StartProgram", "CaptureAppend", "SendTyped", "DevControl", "FeedData",
  "FeedMarker", "ShowText", "PurgeLine", "NumWaiting", "QueryBaud", "QueryCarrier",
  "SendBreak", "GetChar", "Write", "ScanSequence", "QueryUnixName", "QueryEnvironment",
  "PrinterControl", "TrackSize", "StringOutA", "Bell", "PrinterOpen", "TrackChanges",
  "SetLamp", "Override", "vio_conputs", "vio_Init", "vio_Cleanup", "vio_QueryCursorPos",
  "vio_ReadCells", "vio_SetCursorShape", "vio_SetCursorPos", "vio_ShowCursor", "vio_SetColor",
  "vio_SetCodePage", "vio_SetAttr", "vio_SetFont", "vio_QueryFont", "vio_ReadChars",
  "vio_QuerySize", "vio_SetWinSize", "vio_ScrollRegion", "vio_MoveCells", "vio_FillChar",
  "vio_WriteString", "vio_Erase", "vio_PushScreen", "vio_SetReverse", "vio_LockCells",
  "vio_SetAttrWord", "vio_Control", "CheckPath", "AfterTransfer", "SetBinary", "tap_fopen",
  "tap_close", "tap_fseek", "tap_ftell", "tap_fwrite", "tap_fread", "tap_getc",
  "TransferWin", "AddScrollLine",
};

// Stand-in for a slot whose service is missing: logs, then fails with FAIL (or none).
template <int SLOT, typename F, intptr_t FAIL> struct SsMissing;
template <int SLOT, typename R, typename... A, intptr_t FAIL> struct SsMissing<SLOT, R (*)(A...), FAIL> {
  static R call(A...) {
    os_LogStdErr("SSHOST slot %d (%s) not available\n", SLOT, ss_SlotNames[SLOT]);
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else return (R)FAIL;
  }
};

#define SS_SET(field, slot, impl)                                                       \
  do {                                                                                  \
    static_assert(offsetof(SSHOST, field) == (slot) * sizeof(void*), "slot " #slot);   \
    h->field = impl;                                                                    \
  } while (0)

// The slot gets fn when it is linked in, else the stand-in.
#define SS_BIND(field, slot, impl, fail)                                                \
  do {                                                                                  \
    static_assert(offsetof(SSHOST, field) == (slot) * sizeof(void*), "slot " #slot);   \
    decltype(h->field) real = impl;                                                     \
    h->field = real ? real : &SsMissing<slot, decltype(h->field), fail>::call;          \
  } while (0)

// The main thread's anchor block as plug-ins see it: {module, main thread id}.
static uintptr_t ss_anchor[2];

static char* ss_EntryDlg(const char* prompt, char* buffer, int size, int hidden) {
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

static void ss_ShowText(const char* text) {
  if (text) em_StringOutA(text, (int)strlen(text));
}

static void ss_Bell() { msc_Bell(); } // the bell as the session's Beep option says

static void* ss_PrinterOpen(const char* title) { return (void*)msc_PrinterOpen(title); }

// A file name asked for by a plug-in, in the download directory (the buffer holds at least
// SS_MAXFILE bytes); 1 with the chosen name in the buffer, 0 on cancel.
static int ss_FileDlg(const char* title, char* buffer, bool save) {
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
static int ss_FileOpenDlg(const char* title, char* buffer) { return ss_FileDlg(title, buffer, false); }
static int ss_FileSaveDlg(const char* title, char* buffer) { return ss_FileDlg(title, buffer, true); }

// Bytes sent as if typed: event 8015 with the count as its byte and the bytes as its pointer.
static void ss_SendTyped(const unsigned char* bytes, int count) {
  if (!bytes || count <= 0) return;
  if (count > 255) count = 255;
  term_ProcessEvent(EV_SENDTYPED, (BYTE)count, (void*)bytes);
}

static void ss_PurgeLine(int timeout, int echo) { io_purgeline(timeout, echo); }
static int ss_GetChar(int timeout) { return io_GetChar(timeout); }
static void ss_Write(const unsigned char* bytes, int count) { io_Write(bytes, count); }
static void ss_DevControl(const char* command, char* result, int size) { io_Control(command, result, size); }

SSHOST* ss_MakeHost(int kind, int id) {
  static const char* const texts[3][2] = {
    {"id<DEV_MAXDEVICE", "id<ARRAYMAX(((OPTS*)0)->DeviceOpts)"},
    {"id<EMU_MAXEMULATION", "id<ARRAYMAX(((OPTS*)0)->EmulationOpts)"},
    {"id<XFR_MAXTRANSFER", "id<ARRAYMAX(((OPTS*)0)->TransferOpts)"},
  };
  if (kind < 0 || kind > 2) return nullptr;
  os_AssertMsg(id < _ss_SubSysType[kind].idmax, texts[kind][0], __FILE__, __LINE__, 0);
  os_AssertMsg(id < _ss_SubSysType[kind].optsmax, texts[kind][1], __FILE__, __LINE__, 0);
  if (id < 0 || id >= _ss_SubSysType[kind].idmax || id >= _ss_SubSysType[kind].optsmax) {
    os_LogStdErr("ss_MakeHost: id %d out of range for kind %d\n", id, kind);
    return nullptr;
  }
  SSHOST* h = (SSHOST*)calloc(1, sizeof(SSHOST));
  if (!h) return nullptr;
  ss_anchor[0] = (uintptr_t)os_SelfModule();
  if (!ss_anchor[1] && os_IsMainThread()) ss_anchor[1] = os_ThreadId();
  h->logLevel = (intptr_t)os_LogGetLevel();
  h->instance = Main.instance;
  h->anchorWord = (intptr_t)ss_anchor[1];
  h->anchor = ss_anchor;
  h->phwndFrame = &Main.hwndMainWin;
  h->phwndTerm = &Main.hwndTerm;
  h->language = Main.language;
  h->cFlag = Main.cFlag ? 1 : 0;
  h->pUnattended = &Main.unattended;
  h->quiet = Main.quiet ? 1 : 0;
  h->opts = &Opts;
  h->downloadDir = ss_DownloadDir;
  h->uploadDir = ss_UploadDir;
  h->workDir = Main.workDir.c_str();
  h->homeDir = Main.homeDir.c_str();
  h->safety = &ProgOpts.SafWarnNoRTS;

  SS_SET(FileOpenDlg, 19, ss_FileOpenDlg);
  SS_SET(FileSaveDlg, 20, ss_FileSaveDlg);
  SS_SET(EntryDlg, 21, ss_EntryDlg);
  SS_SET(StartProgram, 22, ot_StartProgram);
  SS_SET(CaptureAppend, 23, capture_Append);
  SS_SET(SendTyped, 24, ss_SendTyped);
  SS_SET(DevControl, 25, ss_DevControl);
  SS_SET(FeedData, 26, io_FeedData);
  SS_SET(FeedMarker, 27, io_FeedMarker);
  SS_SET(ShowText, 28, ss_ShowText);
  SS_SET(PurgeLine, 29, ss_PurgeLine);
  SS_SET(NumWaiting, 30, io_NumWaiting);
  SS_SET(QueryBaud, 31, io_QueryBaud);
  SS_SET(QueryCarrier, 32, io_QueryCarrier);
  SS_SET(SendBreak, 33, io_SendBreak);
  SS_SET(GetChar, 34, ss_GetChar);
  SS_SET(Write, 35, ss_Write);
  SS_SET(ScanSequence, 36, em_ScanSequence);
  SS_SET(QueryUnixName, 37, em_QueryUnixName);
  SS_SET(QueryEnvironment, 38, em_QueryEnvironment);
  SS_SET(PrinterControl, 39, em_PrinterControl);
  SS_SET(TrackSize, 40, em_TrackSize);
  SS_SET(StringOutA, 41, em_StringOutA);
  SS_SET(Bell, 42, ss_Bell);
  SS_SET(PrinterOpen, 43, ss_PrinterOpen);
  SS_SET(TrackChanges, 44, msc_TrackChanges);
  SS_SET(SetLamp, 45, st_SetLamp);
  SS_SET(Override, 46, st_Override);
  SS_SET(vio_conputs, 47, vio_conputs);
  SS_SET(vio_Init, 48, vio_Init);
  SS_SET(vio_Cleanup, 49, vio_Cleanup);
  SS_SET(vio_QueryCursorPos, 50, vio_QueryCursorPos);
  SS_SET(vio_ReadCells, 51, vio_ReadCells);
  SS_SET(vio_SetCursorShape, 52, vio_SetCursorShape);
  SS_SET(vio_SetCursorPos, 53, vio_SetCursorPos);
  SS_SET(vio_ShowCursor, 54, vio_ShowCursor);
  SS_SET(vio_SetColor, 55, vio_SetColor);
  SS_SET(vio_SetCodePage, 56, vio_SetCodePage);
  SS_SET(vio_SetAttr, 57, vio_SetAttr);
  SS_SET(vio_SetFont, 58, vio_SetFont);
  SS_SET(vio_QueryFont, 59, vio_QueryFont);
  SS_SET(vio_ReadChars, 60, vio_ReadChars);
  SS_SET(vio_QuerySize, 61, vio_QuerySize);
  SS_SET(vio_SetWinSize, 62, vio_SetWinSize);
  SS_SET(vio_ScrollRegion, 63, vio_ScrollRegion);
  SS_SET(vio_MoveCells, 64, vio_MoveCells);
  SS_SET(vio_FillChar, 65, vio_FillChar);
  SS_SET(vio_WriteString, 66, vio_WriteString);
  SS_SET(vio_Erase, 67, vio_Erase);
  SS_SET(vio_PushScreen, 68, vio_PushScreen);
  SS_SET(vio_SetReverse, 69, vio_SetReverse);
  SS_SET(vio_LockCells, 70, vio_LockCells);
  SS_SET(vio_SetAttrWord, 71, vio_SetAttrWord);
  SS_SET(vio_Control, 72, vio_Control);
  SS_BIND(CheckPath, 73, xfer_CheckPath, -1);
  SS_BIND(AfterTransfer, 74, xfer_AfterTransfer, -1);
  SS_BIND(SetBinary, 75, _xfer_SetBinary, 0);
  SS_BIND(tap_fopen, 76, tap_fopen, 0);
  SS_BIND(tap_close, 77, tap_close, -1);
  SS_BIND(tap_fseek, 78, tap_fseek, -1);
  SS_BIND(tap_ftell, 79, tap_ftell, -1);
  SS_BIND(tap_fwrite, 80, tap_fwrite, 0);
  SS_BIND(tap_fread, 81, tap_fread, 0);
  SS_BIND(tap_getc, 82, tap_getc, -1);
  SS_BIND(TransferWin, 83, xfer_TransferWin, 0);
  SS_SET(AddScrollLine, 84, sb_AddLine);
  return h;
}

void ss_FreeHost(SSHOST* host) { free(host); }
