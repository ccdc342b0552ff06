// io: device I/O. Exactly one device subsystem is open at a time (CurDevice). This module opens
// and closes it, runs the reader thread ComDaemon that moves received bytes into the receive
// pipe, hands received data to the main thread (message 1030, batches for event 8010) and
// offers the write path and every other device operation as plain functions that do nothing
// sensible (or report "No I/O Device!") without a device.
//
// Threads: the reader thread only feeds the pipe; plug-ins may feed it from threads of their
// own; everything else runs on the main thread. The pipe has its own mutex and data event.
#pragma once

#include <atomic>
#include <string>

#include "platform/vplat.h"
#include "tev/subsys_dev.h"

#define IO_PIPE_INITIAL 1024     // cells
#define IO_PIPE_MAX 131072       // cells; a full pipe stalls the feeder, nothing is dropped
#define IO_PIPE_SPIN_US 100      // a taker finding the pipe empty looks again this long before it sleeps
#define IO_READ_MAX 2048         // bytes the reader takes per pass
#define IO_CACHE 4096            // main-thread read cache, cells: a whole batch in one refill
#define IO_PUSHBACK 256
#define IO_NOCHAR 256            // "nothing arrived"
#define IO_NODATA 232            // io_GetPipe: no cells
#define IO_BATCH_MAX 4094        // cells per received-text batch
#define IO_BATCH_MAXTIME 250     // ms a batch collects at most: a slow trickle still gets shown
#define IO_DATAAVAIL_SPAN 8      // ms one data-available message reads batches at most
#define WM_DATAAVAIL 1030

// ---- services from above --------------------------------------------------------------------
// Everything device I/O and the subsystem host need from the rest of the program, and nothing
// else: they call upward only through this record. The core fills it when the program library
// loads (core/wiring.cpp); until then, and for what a test leaves alone, each slot holds a
// stand-in that does nothing and answers 0. A test replaces the slots it watches.
struct SSHOST;
struct IOHOST {
  // Carries out an event on the main thread (the dispatcher); nonzero when the program ends.
  int (*processEvent)(ULONG event, UCHAR byte, void* pointer);
  // A received batch: event 8010 with the received-text buffer (cells, pointer to count), then,
  // when term_ReadBatch returned an event number, that event with no buffer. Nonzero: end.
  int (*deliver)(ULONG event, USHORT* cells, LONG* count);
  // Posts the data-available message 1030 to the client window; false before it exists.
  bool (*postDataAvail)();
  void (*eventScript)(const char* text);    // DEVOPEN/DEVCLOSE for the REXX event script
  void (*setLamp)(int n, int on, int force); // status-bar indicator n
  void (*showLamps)(int force);
  HMENU (*menuBar)();                        // the main menu (the device submenu is its first)
  void (*showText)(const char* text, int length);      // through the emulation
  void (*messageBox)(const char* text, ULONG style);   // owned by the main window
  void (*notice)(const char* text, int code);          // a short notice
  // The screen, for the hex dump view and IO-STATUS.
  void (*setAttr)(LONG n);
  void (*screenSize)(LONG* width, LONG* height);
  void (*cursorPos)(LONG* x, LONG* y);
  void (*fillChar)(int ch, LONG count, LONG x, LONG y, LONG attr);
  // The emulation: its id (-1 none) and its escape-sequence scanner.
  int (*emulationId)();
  int (*scanSequence)(uint32_t* state, int ch, int process);
  int (*scanConstant)(const uint32_t* state, int process);
  // Character translation: one byte ('I' inward, 'O' outward; -1 when tables are not in use)
  // and the whole inward or outward table (none when there is none).
  int (*translate)(char direction, int c);
  BYTE* (*translateTable)(char direction);
  // Hook 4 before every device write: may change the bytes and shorten the count.
  void (*writeHook)(unsigned char* bytes, LONG* count);
  // Watchers of received text: the link detector (nonzero ends the batch), the script hooks
  // in blocks, the count of "wait for" matches so far, and the auto-replies' batch borders.
  int (*linkDetect)(int c);
  int (*receiveBlock)(const unsigned char* c, const unsigned char* inside, int n);
  unsigned (*waitMatches)();
  void (*beginBatch)();
  void (*endBatch)();
  // The detector of transfer start sequences: every received block after the script hooks.
  void (*startDetector)(const unsigned char* bytes, int count);
  // The subsystem host: the home directory that holds the plug-ins, and the program's values
  // of a new host record (slots the program owns: instance, language, switches, directories).
  const char* (*homeDir)();
  void (*hostValues)(SSHOST* host);
};
extern IOHOST io_Host;

// The receive pipe: 16-bit cells, 0..255 a byte, above 256 a marker.
struct IOPIPE {
  USHORT* buffer;
  LONG size;                     // cells allocated
  LONG fill;                     // cells in use, from buffer[head] on, wrapping at size
  LONG head;                     // first unread cell
  LONG maxsize;                  // largest size allowed
  LONG highwater;                // largest fill seen
  FASTMUTEX* mutex;              // guards all of the above; held only while copying
  HEV data;                      // posted when cells are added, reset when the pipe empties
  HEV room;                      // posted when cells are taken (wakes a feeder of a full pipe)
};
extern IOPIPE _io_semipipe;

struct IOSTATE {
  SUBSYS_DEV* CurDevice;         // the open device or none
  HEV run, kill, done;           // reader: pause/resume, end request, ended
  std::atomic<bool> closing;     // io_CloseDevice runs: a feeder stalled on a full pipe gives up
  // main thread only:
  USHORT cache[IO_CACHE];        // read cache refilled from the pipe
  int cacheIndex, cacheCount;
  USHORT pushback[IO_PUSHBACK];  // read again before anything else, last first
  int pushCount;
  bool inGetChar;                // re-entrancy guard of io_GetChar
  ULONG rxBytes, txBytes;        // counters outside transfers
  ULONG rxXfer, txXfer;          // counters during transfers
  bool transfer;                 // a transfer protocol reads the device itself
  std::atomic<ULONG> lastActivity; // time of the last open, write, read, break (seconds)
  BYTE putBuf[2];                // io_PutChar's alternating scratch bytes
  int putIndex;
  LONG writeTotal;               // running total for the transmit indicator
  int hexCount;                  // "I%02X "/"O%02X " line counter
  int rxLedCount;                // receive indicator repaint every 33rd byte in transfers
};
extern IOSTATE io;

// Receive-pipe detail logs: "level n" means every bit of n is set in the diagnostic level.
inline bool io_LogAt(ULONG n) { return (os_LogGetLevel() & n) == n; }

// ---- device life ----------------------------------------------------------------------------
void io_Init();
void io_Cleanup();
int io_OpenDevice(int id, const char* options);   // 0 on success
void io_CloseDevice();
int io_CurrentDevice();                           // id, -1 when none

// ---- options and information ----------------------------------------------------------------
void io_SetOptions(const char* options);
void io_QueryOptions(char* buffer);               // "[0]NULL" without device
void io_QueryInfo(char* buffer);                  // "No Device" without device
void io_QueryStdOptions(int id, char* buffer);

// ---- line operations (0 or nothing without device) ---------------------------------------------
int io_QueryCarrier();
long io_QueryBaud();
void io_SendBreak();
int io_Dial(const char* number);
int io_InitDevice(int flag);
void io_Hangup();
int io_CancelConnect();
int io_AcceptCalls(int on);
void io_MenuCommand(int id);
int io_ProcessKey(const KEYEVENT* key);
void io_Control(const char* command, char* result, int size);
// Tells the open device the terminal's new size ("WINSIZE <columns> <rows>" through its
// dev_Control: a pty, NAWS, a window-change request, the window-size message); 0 without one.
int io_SetWindowSize(LONG columns, LONG rows);
void io_FillDeviceMenu(void* menu);
void io_BeginTransfer(int mode);
void io_EndTransfer(int callDevice);
void io_SuspendReader(int flag);

// ---- data -------------------------------------------------------------------------------------
void io_Write(const unsigned char* bytes, int count);       // count -1: zero-terminated
void io_PutChar(int byte);
int io_GetChar(int timeout);                  // 0..255, 256 nothing, above 256 a marker
inline int io_GetCharNoWait() { return io_GetChar(0); }
// Up to max bytes as io_GetChar would give them one by one, stopping before a marker or a byte
// in stop (256 bits, or none); waits up to timeout ms only for the first. The count; 0 when
// nothing came or such a value is next.
int io_ReadBlock(unsigned char* bytes, int max, int timeout, const uint32_t* stop);
// The next cached value when io_GetChar would do nothing but hand it out (no push-back, no
// indicators, no byte log: quiet, computed by the caller once per batch); -1 otherwise.
inline int io_GetCachedChar(bool quiet) {
  if (!quiet || io.pushCount || io.cacheIndex >= io.cacheCount || io.inGetChar) return -1;
  int c = io.cache[io.cacheIndex++];
  if (io.transfer) io.rxXfer++;
  else io.rxBytes++;
  return c;
}
// True when reading a character has no side effects beyond the counters.
bool io_ReadIsQuiet();
void io_UngetChars(const unsigned char* bytes, int count);
void io_UngetCell(USHORT cell);               // one more value (a byte or a marker) read next
int io_NumWaiting();
void io_purgeline(int timeout, int echo);
// A purge that has run seconds and read bytes stops: after 10 seconds, or after 5 when less
// than two bytes a second came (a line that keeps talking is not waited out).
inline bool io_PurgeLongEnough(long seconds, long bytes) { return seconds > 10 || (seconds > 5 && bytes < 2 * seconds); }
int io_GetPipe(USHORT* cells, LONG* count, LONG timeout);   // 0 when cells were delivered
int io_FeedData(const unsigned char* bytes, int count);     // 0, -1 without pipe
int io_FeedMarker(int marker);                // 1 with a pipe
void io_ShowStatus();

// ---- device lists and settings (kind 0 of the subsystem host) ----------------------------------
int io_QueryDeviceList(const char** names, int* ids, int max);
// A device by its name (without regard to case, "SSH" for Secure Shell) or by a beginning that
// only one device name has; -1 none, IO_DEVICE_AMBIGUOUS when several begin so (candidates:
// their names, ", "-separated).
enum { IO_DEVICE_AMBIGUOUS = -2 };
int io_DeviceIdFromName(const char* name, std::string* candidates = nullptr);
const char* io_DeviceName(int id);
int io_DeviceSettings(int id, HWND owner, char* options);
HWND io_DeviceSettingsPage(int id, HWND parent, char* options);

// ---- main-thread delivery of received data -------------------------------------------------------
// The received-text buffer that event 8010 shows.
struct TERMRECV {
  USHORT cells[IO_BATCH_MAX + 4];
  LONG count;
};
extern TERMRECV term_Recv;
void term_SignalDataAvail();
void term_DataAvail();                        // handler of message 1030
// At the end of the program: what was received and not yet shown goes the ordinary way (screen,
// capture, log) for at most ms; marker events are not run any more.
void term_DrainReceived(ULONG ms);
int term_ReadBatch();                         // -1 nothing, 0 a batch, else an event after it
void term_ClearDataPending();                 // the one-second timer's part (event 8025)
void term_SetPaused(bool paused);             // the Pause key; un-pausing re-posts 1030

// ---- line-end conversion shared by InCR and the text sender -------------------------------------
// Converts one byte by mode (0 as is, 1 CR/LF, 2 CR only, 3 LF only, 4 as is); writes 0, 1 or 2
// bytes into out and returns their number. io_ConvertLineEnd uses the receive path's remembered
// byte P; the text sender keeps a P of its own and calls io_ConvertLineEndWith, so a CR sent
// never swallows an LF received.
int io_ConvertLineEnd(int mode, BYTE c, BYTE* out);
int io_ConvertLineEndWith(BYTE* state, int mode, BYTE c, BYTE* out);
void io_ClearLineEnd();                        // P := 0 (any byte other than CR or LF)
