// Making host records: every slot of SSHOST set for one subsystem. The program's services come
// from ss_HostTemplate, which the core fills at start-up; device I/O's own services and the
// values this module owns are set here. A service slot left empty (its module is not part of
// the build, or nothing filled the template) holds a stand-in that logs
// "SSHOST slot %d (%s) not available" and returns a failure value.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "comm/io.h"
#include "comm/subsys.h"

SSHOST ss_HostTemplate;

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
  "TransferWin", "AddScrollLine", "PaintRows", "QueryCellSize", "TermWindowProc",
  "PrinterWrite", "ClipWrite", "ReadBlock",
};

// Stand-in for a slot whose service is missing: logs, then fails with FAIL (or none).
template <int SLOT, typename F, intptr_t FAIL> struct SsMissing;
// Takes the return and parameter types out of the slot's own pointer type, so call has exactly the
// signature the slot expects. SLOT is part of the type, which gives each slot its own function and
// lets it report its number without being passed one.
template <int SLOT, typename R, typename... A, intptr_t FAIL> struct SsMissing<SLOT, R (*)(A...), FAIL> {
  static R call(A...) {
    os_LogStdErr("SSHOST slot %d (%s) not available\n", SLOT, ss_SlotNames[SLOT]);
    // The choice is made at compile time because a single return statement could not serve void,
    // pointer and numeric results. FAIL counts only in the numeric case; pointers come back null
    // whatever it says.
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else return (R)FAIL;
  }
};

// A service slot still empty gets the stand-in.
#define SS_FALLBACK(field, slot, fail)                                                  \
  do {                                                                                  \
    static_assert(offsetof(SSHOST, field) == (slot) * sizeof(void*), "slot " #slot);   \
    if (!h->field) h->field = &SsMissing<slot, decltype(h->field), fail>::call;         \
  } while (0)

// The main thread's anchor block as plug-ins see it: {module, main thread id}.
static uintptr_t ss_anchor[2];

// These four forwarders fix the signatures stored in the PurgeLine, GetChar, Write and DevControl
// slots; the other I/O services are assigned to their slots directly.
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
  // Has to come first, since kind indexes both texts and _ss_SubSysType below.
  if (kind < 0 || kind > 2) return nullptr;
  os_AssertMsg(id < _ss_SubSysType[kind].idmax, texts[kind][0], __FILE__, __LINE__, 0);
  os_AssertMsg(id < _ss_SubSysType[kind].optsmax, texts[kind][1], __FILE__, __LINE__, 0);
  // Repeats the two asserted limits so that refusal does not depend on what an assertion does. A
  // negative id passes both assertions and is caught only here.
  if (id < 0 || id >= _ss_SubSysType[kind].idmax || id >= _ss_SubSysType[kind].optsmax) {
    os_LogStdErr("ss_MakeHost: id %d out of range for kind %d\n", id, kind);
    return nullptr;
  }
  // Raw memory filled by plain assignment and released with free, so SSHOST must stay a type that
  // needs no constructor or destructor.
  SSHOST* h = (SSHOST*)malloc(sizeof(SSHOST));
  if (!h) return nullptr;
  *h = ss_HostTemplate;
  // Runs after the template copy, which would wipe its values, and before the assignments below,
  // which win over it.
  io_Host.hostValues(h);
  ss_anchor[0] = (uintptr_t)os_SelfModule();
  // Only the main thread can supply its id, and it does so once. Until then the word is 0: a
  // record made earlier on another thread keeps 0 in anchorWord, while its anchor pointer shows
  // the id once it is stored.
  if (!ss_anchor[1] && os_IsMainThread()) ss_anchor[1] = os_ThreadId();
  h->logLevel = (intptr_t)os_LogGetLevel();
  h->anchorWord = (intptr_t)ss_anchor[1];
  h->anchor = ss_anchor;
  h->reserved4 = 0;
  h->reserved5 = 0;
  h->reserved13 = nullptr;
  // Both directories are pointers to shared buffers, so text written there later shows in existing
  // records too.
  h->downloadDir = ss_DownloadDir;
  h->uploadDir = ss_UploadDir;

  h->DevControl = ss_DevControl;
  h->FeedData = io_FeedData;
  h->FeedMarker = io_FeedMarker;
  h->PurgeLine = ss_PurgeLine;
  h->NumWaiting = io_NumWaiting;
  h->QueryBaud = io_QueryBaud;
  h->QueryCarrier = io_QueryCarrier;
  h->SendBreak = io_SendBreak;
  h->GetChar = ss_GetChar;
  h->ReadBlock = io_ReadBlock;
  h->Write = ss_Write;

  // The fallbacks must follow all assignments above, as they fill only null fields. The number is
  // checked against the layout at compile time: with 8-byte pointers, slot 19 must lie at byte
  // 152. The last argument is the numeric failure result, so a missing tap_fseek returns -1 and a
  // missing tap_fwrite returns 0 if their types are numeric.
  SS_FALLBACK(FileOpenDlg, 19, 0);
  SS_FALLBACK(FileSaveDlg, 20, 0);
  SS_FALLBACK(EntryDlg, 21, 0);
  SS_FALLBACK(StartProgram, 22, -1);
  SS_FALLBACK(CaptureAppend, 23, 0);
  SS_FALLBACK(SendTyped, 24, 0);
  SS_FALLBACK(ShowText, 28, 0);
  SS_FALLBACK(ScanSequence, 36, 0);
  SS_FALLBACK(QueryUnixName, 37, 0);
  SS_FALLBACK(QueryEnvironment, 38, 0);
  SS_FALLBACK(PrinterControl, 39, 0);
  SS_FALLBACK(TrackSize, 40, 0);
  SS_FALLBACK(StringOutA, 41, 0);
  SS_FALLBACK(Bell, 42, 0);
  SS_FALLBACK(PrinterOpen, 43, 0);
  SS_FALLBACK(TrackChanges, 44, 0);
  SS_FALLBACK(SetLamp, 45, 0);
  SS_FALLBACK(Override, 46, 0);
  SS_FALLBACK(vio_conputs, 47, 0);
  SS_FALLBACK(vio_Init, 48, -1);
  SS_FALLBACK(vio_Cleanup, 49, 0);
  SS_FALLBACK(vio_QueryCursorPos, 50, 0);
  SS_FALLBACK(vio_ReadCells, 51, -1);
  SS_FALLBACK(vio_SetCursorShape, 52, 0);
  SS_FALLBACK(vio_SetCursorPos, 53, 0);
  SS_FALLBACK(vio_ShowCursor, 54, 0);
  SS_FALLBACK(vio_SetColor, 55, 0);
  SS_FALLBACK(vio_SetCodePage, 56, 0);
  SS_FALLBACK(vio_SetAttr, 57, 0);
  SS_FALLBACK(vio_SetFont, 58, -1);
  SS_FALLBACK(vio_QueryFont, 59, 0);
  SS_FALLBACK(vio_ReadChars, 60, -1);
  SS_FALLBACK(vio_QuerySize, 61, 0);
  SS_FALLBACK(vio_SetWinSize, 62, 0);
  SS_FALLBACK(vio_ScrollRegion, 63, 0);
  SS_FALLBACK(vio_MoveCells, 64, 0);
  SS_FALLBACK(vio_FillChar, 65, 0);
  SS_FALLBACK(vio_WriteString, 66, 0);
  SS_FALLBACK(vio_Erase, 67, 0);
  SS_FALLBACK(vio_PushScreen, 68, 0);
  SS_FALLBACK(vio_SetReverse, 69, 0);
  SS_FALLBACK(vio_LockCells, 70, 0);
  SS_FALLBACK(vio_SetAttrWord, 71, 0);
  SS_FALLBACK(vio_Control, 72, 0);
  SS_FALLBACK(CheckPath, 73, -1);
  SS_FALLBACK(AfterTransfer, 74, -1);
  SS_FALLBACK(SetBinary, 75, 0);
  SS_FALLBACK(tap_fopen, 76, 0);
  SS_FALLBACK(tap_close, 77, -1);
  SS_FALLBACK(tap_fseek, 78, -1);
  SS_FALLBACK(tap_ftell, 79, -1);
  SS_FALLBACK(tap_fwrite, 80, 0);
  SS_FALLBACK(tap_fread, 81, 0);
  SS_FALLBACK(tap_getc, 82, -1);
  SS_FALLBACK(TransferWin, 83, 0);
  SS_FALLBACK(AddScrollLine, 84, 0);
  SS_FALLBACK(PaintRows, 85, 0);
  SS_FALLBACK(QueryCellSize, 86, 0);
  SS_FALLBACK(TermWindowProc, 87, 0);
  SS_FALLBACK(PrinterWrite, 88, -1);
  SS_FALLBACK(ClipWrite, 89, 0);
  return h;
}

// Accepts null, as free does. Nothing the record points to is released.
void ss_FreeHost(SSHOST* host) { free(host); }
