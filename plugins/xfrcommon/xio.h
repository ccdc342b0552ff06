// Byte I/O, progress and file access of a transfer protocol, all through the host record:
// the device is read one byte at a time with a time-out (GetChar), or in runs of the bytes
// already there (ReadBlock), and written through a buffer (Write); the progress window is
// driven by its numbered messages; files go through the tap_ functions. One XIO per running
// transfer, owned by the protocol.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "tev/sshost.h"

enum : int { XIO_TIMEOUT = -1, XIO_ABORT = -2 };
enum : int { XIO_UPLOAD = 5, XIO_DOWNLOAD = 6 };
// Longest path the protocols build or hand to CheckPath.
#define XIO_PATHMAX 4096

struct XIO {
  SSHOST* host = nullptr;
  int abortFlag = 0; // set by the progress window's Cancel
  int skipFlag = 0;  // set by its Skip
  int errors = 0;
  long long done = 0;      // bytes of the current file so far (for the pump)
  int64_t lastPump = 0;    // ms of the last progress message
  int nout = 0;
  unsigned char out[16384];
  // A large stdio buffer for one open file (xio_Open, freed by xio_Close).
  FILE* bufFile = nullptr;
  char* fileBuf = nullptr;
  XIO() = default;
  XIO(const XIO&) = delete;
  XIO& operator=(const XIO&) = delete;
  ~XIO() {
    if (!bufFile) delete[] fileBuf; // a file left open keeps its buffer
  }
};

int64_t xio_Now(); // monotonic milliseconds

// One byte within ms: 0..255, XIO_TIMEOUT, or XIO_ABORT once the user cancelled. Pending
// output is flushed first. Long waits keep the progress window alive.
int xio_GetWait(XIO* x, int ms);
inline int xio_Get(XIO* x, int ms) {
  if (!x->nout && !x->abortFlag && x->host->GetChar) { // a byte already there: no clock, no call
    int c = x->host->GetChar(0);
    if (c >= 0 && c < 256) return c;
  }
  return xio_GetWait(x, ms);
}
// The bytes already received, at most max, stopping before a marker and before any byte whose
// bit is set in stop (256 bits, or none): their count. 0 when none is there, such a byte is
// next, or output is pending: xio_Get then reads on. Never waits; nothing is read ahead.
inline int xio_GetSome(XIO* x, unsigned char* p, int max, const uint32_t* stop = nullptr) {
  if (x->nout || x->abortFlag || !x->host->ReadBlock || max <= 0) return 0;
  int n = x->host->ReadBlock(p, max, 0, stop);
  return n > 0 ? n : 0;
}
// A set of byte values for xio_GetSome's stop.
struct XIOSET {
  uint32_t bits[8] = {};
  constexpr XIOSET(std::initializer_list<int> bytes) {
    for (int c : bytes) bits[(c & 0xFF) >> 5] |= 1u << (c & 31);
  }
};
// True when input is waiting (no wait).
bool xio_Ready(XIO* x);
void xio_Flush(XIO* x);
inline void xio_Put(XIO* x, unsigned char c) {
  if (x->nout == int(sizeof x->out)) xio_Flush(x);
  x->out[x->nout++] = c;
}
void xio_PutN(XIO* x, const void* p, int n);
// Drop input until the line has been quiet for ms (bounded by limitMs).
void xio_Purge(XIO* x, int ms, int limitMs = 5000);
// The cancel sequence understood by the modem protocols: 8 CAN then 8 backspaces.
void xio_SendCancel(XIO* x);
inline bool xio_Aborted(const XIO* x) { return x->abortFlag != 0; }

// Progress window.
void xio_Begin(XIO* x, const char* title, int direction);
void xio_FileStart(XIO* x, const char* name, long long size);
void xio_Total(XIO* x, long long total);
// Progress of the current file; sent at most every 100 ms unless forced.
void xio_Progress(XIO* x, long long bytes, bool force = false);
void xio_Message(XIO* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// An error line (counted by the window).
void xio_Error(XIO* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void xio_FileEnd(XIO* x, long long bytes); // 0: the file was not finished
void xio_End(XIO* x);

// Files through the host's file access.
FILE* xio_Open(XIO* x, const char* name, const char* mode);
void xio_Close(XIO* x, FILE* f);
long long xio_FileSize(XIO* x, FILE* f); // keeps the position at 0
bool xio_Seek(XIO* x, FILE* f, long long pos);
size_t xio_Read(XIO* x, FILE* f, void* p, size_t n);
bool xio_Write(XIO* x, FILE* f, const void* p, size_t n);
// Modification time of a file (seconds since 1970, 0 when unknown) and setting it.
long xio_FileTime(const char* path);
void xio_SetFileTime(const char* path, long t);
// The last component of a path.
const char* xio_BaseName(const char* path);

// A file name a peer sent, made safe to store: only its last component, control characters
// and leading dots dropped, never empty. out holds XIO_PATHMAX.
void xio_SafeName(const char* incoming, char* out, int size);
// Where a download goes: target is a directory (ends with '/'), a file, or none (the host's
// download directory). For a directory, the peer's name is appended safely.
void xio_DownloadPath(XIO* x, const char* target, const char* peerName, char* out, int size);
// The same for file number index of a batch: a file name given as target takes only the
// first file; the later ones go into its directory under their own names.
void xio_BatchPath(XIO* x, const char* target, int index, const char* peerName, char* out, int size);
// CheckPath for a download: 0 go on (out may be changed), -1 skip; resume set when the user
// (or the setting) wants the existing file continued.
int xio_CheckDownload(XIO* x, char* path, long date, int* resume);
int xio_CheckUpload(XIO* x, char* path);
// The next file of an upload: name checked (CheckPath may change it, into path of XIO_PATHMAX
// bytes), opened, its size in *size and its start shown. Null when it is skipped, or cannot be
// opened (reported; *failed set to 1).
FILE* xio_NextUpload(XIO* x, const char* name, char* path, long long* size, int* failed);
void xio_After(XIO* x, const char* path, int download);
// Closes a file being received: finished, it gets its date, final progress, end and the
// after-transfer work; not finished, it stays as it is for a resume.
void xio_EndDownload(XIO* x, FILE* f, const char* path, long mtime, long long pos, bool finished);

// Options after the bracketed id: blank-separated words, "KEY" or "KEY=value", any case.
bool xopt_Has(const char* options, const char* key);
long xopt_Int(const char* options, const char* key, long def);
