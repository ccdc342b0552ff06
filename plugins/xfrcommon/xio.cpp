/*
 * Carries a protocol's bytes, progress messages and files between its XIO and the functions of the
 * host record. Output collects in the XIO until it is full, flushed, or a read has to wait, so a
 * request is on the line before its answer is awaited. Waiting reads also drive the progress
 * window, which sets the abort flag that ends them. A transfer calls xio_Begin first,
 * xio_FileStart for each file and xio_End last. The option lookups at the end work on plain text
 * and need no XIO.
 */
#include "xio.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <utime.h>

int64_t xio_Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The window may set abortFlag during this call, so a waiting caller looks at the flag again
// afterwards.
static void pump(XIO* x) {
  x->lastPump = xio_Now();
  if (x->host->TransferWin) x->host->TransferWin(10, intptr_t(x->done));
}

int xio_GetWait(XIO* x, int ms) {
  if (x->nout) xio_Flush(x);
  if (x->abortFlag) return XIO_ABORT;
  if (!x->host->GetChar) return XIO_TIMEOUT;
  // A byte that is already there is returned without reading the clock.
  int c0 = x->host->GetChar(0);
  if (c0 >= 0 && c0 < 256) return c0;
  int64_t end = xio_Now() + ms;
  for (;;) {
    int64_t left = end - xio_Now();
    // Waiting in slices of at most 200 ms lets Cancel and the progress message through: 500 ms
    // becomes about 200, 200 and 100. Once time is up the slice is 0, a last look.
    int slice = left > 200 ? 200 : left < 0 ? 0 : int(left);
    int c = x->host->GetChar ? x->host->GetChar(slice) : 256;
    if (c >= 0 && c < 256) return c;
    if (x->abortFlag) return XIO_ABORT;
    if (xio_Now() - x->lastPump >= 200) {
      pump(x);
      if (x->abortFlag) return XIO_ABORT;
    }
    // Skips the deadline test, so a byte queued behind a marker is still found when the time has
    // just run out.
    if (c > 256) continue; // a marker from another plug-in: not line data
    if (xio_Now() >= end) return XIO_TIMEOUT;
  }
}

bool xio_Ready(XIO* x) { return x->host->NumWaiting && x->host->NumWaiting() > 0; }

void xio_Flush(XIO* x) {
  if (x->nout && x->host->Write) x->host->Write(x->out, x->nout);
  x->nout = 0;
}

// Flushes only when more bytes must go into a full buffer. With an empty buffer, 20000 bytes send
// 16384 and leave 3616 waiting for xio_Flush.
void xio_PutN(XIO* x, const void* p, int n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  while (n > 0) {
    if (x->nout == int(sizeof x->out)) xio_Flush(x);
    int k = int(sizeof x->out) - x->nout;
    if (k > n) k = n;
    memcpy(x->out + x->nout, b, size_t(k));
    x->nout += k, b += k, n -= k;
  }
}

// Each byte that arrives starts the quiet time ms anew. limitMs is tested between reads, so the
// last read may run past it.
void xio_Purge(XIO* x, int ms, int limitMs) {
  xio_Flush(x);
  int64_t end = xio_Now() + limitMs;
  while (xio_Now() < end) {
    int c = xio_Get(x, ms);
    if (c == XIO_TIMEOUT || c == XIO_ABORT) break;
  }
}

void xio_SendCancel(XIO* x) {
  static const unsigned char seq[] = {24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8};
  xio_PutN(x, seq, sizeof seq);
  xio_Flush(x);
}

static intptr_t win(XIO* x, int msg, intptr_t p) {
  return x->host->TransferWin ? x->host->TransferWin(msg, p) : 0;
}

// The window is given the addresses of both flags, so x must stay where it is while the window can
// write to them.
void xio_Begin(XIO* x, const char* title, int direction) {
  win(x, 0, intptr_t(title));
  win(x, 14, direction);
  win(x, 1, 0);
  win(x, 2, intptr_t(&x->abortFlag));
  win(x, 3, intptr_t(&x->skipFlag));
  x->abortFlag = x->skipFlag = 0;
  x->lastPump = xio_Now();
}

void xio_FileStart(XIO* x, const char* name, long long size) {
  x->done = 0;
  // A Skip counts for one file only; abortFlag is left set, since Cancel ends the whole transfer.
  x->skipFlag = 0;
  win(x, 7, intptr_t(name));
  win(x, 8, intptr_t(size));
  win(x, 18, 0);
}

void xio_Total(XIO* x, long long total) { win(x, 9, intptr_t(total)); }

void xio_Progress(XIO* x, long long bytes, bool force) {
  // Stored even when no message is due, so the next pump from a waiting read shows the current
  // count.
  x->done = bytes;
  if (force || xio_Now() - x->lastPump >= 100) pump(x);
}

// The text is an escape byte, the kind letter and at most 297 characters; longer messages are cut.
// It lives on the stack, so it is valid only during the call.
static void status(XIO* x, char kind, const char* fmt, va_list ap) {
  char text[300];
  text[0] = 27, text[1] = kind;
  vsnprintf(text + 2, sizeof text - 2, fmt, ap);
  win(x, 11, intptr_t(text));
  x->lastPump = xio_Now();
}

void xio_Message(XIO* x, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  status(x, 'e', fmt, ap);
  va_end(ap);
}

void xio_Error(XIO* x, const char* fmt, ...) {
  x->errors++;
  va_list ap;
  va_start(ap, fmt);
  status(x, 'R', fmt, ap);
  va_end(ap);
}

void xio_FileEnd(XIO* x, long long bytes) { win(x, 12, intptr_t(bytes)); }
void xio_End(XIO* x) {
  xio_Flush(x);
  win(x, 13, 0);
}

constexpr size_t kFileBuf = 1 << 16;

FILE* xio_Open(XIO* x, const char* name, const char* mode) {
  FILE* f = x->host->tap_fopen ? x->host->tap_fopen(name, mode) : nullptr;
  // A transfer reads or writes a file straight through: a large buffer saves system calls
  // (the C library takes a size only with a buffer of the caller's).
  if (f && !x->bufFile) {
    // One buffer serves one file at a time and is kept for the next. A second file opened
    // meanwhile uses the C library's own.
    if (!x->fileBuf) x->fileBuf = new char[kFileBuf];
    if (setvbuf(f, x->fileBuf, _IOFBF, kFileBuf) == 0) x->bufFile = f;
  }
  return f;
}
void xio_Close(XIO* x, FILE* f) {
  if (f && x->host->tap_close) x->host->tap_close(f);
  // Released only after the close, which may still write out of the buffer.
  if (f && f == x->bufFile) x->bufFile = nullptr;
}
long long xio_FileSize(XIO* x, FILE* f) {
  if (x->host->tap_fseek(f, 0, SEEK_END) != 0) return -1;
  long n = x->host->tap_ftell(f);
  x->host->tap_fseek(f, 0, SEEK_SET);
  return n;
}
bool xio_Seek(XIO* x, FILE* f, long long pos) { return x->host->tap_fseek(f, long(pos), SEEK_SET) == 0; }
size_t xio_Read(XIO* x, FILE* f, void* p, size_t n) { return x->host->tap_fread(p, 1, n, f); }
bool xio_Write(XIO* x, FILE* f, const void* p, size_t n) {
  return n == 0 || x->host->tap_fwrite(p, 1, n, f) == n;
}

long xio_FileTime(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? long(st.st_mtime) : 0;
}

void xio_SetFileTime(const char* path, long t) {
  if (t <= 0) return;
  struct utimbuf u;
  u.actime = u.modtime = time_t(t);
  utime(path, &u);
}

const char* xio_BaseName(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

// Both slashes count as separators: "../../.profile" becomes "profile" and "C:\tmp\a.txt" becomes
// "a.txt". A name of dots alone becomes "noname".
void xio_SafeName(const char* incoming, char* out, int size) {
  const char* b = xio_BaseName(incoming);
  while (*b == '.') b++; // no hidden files, no "..", no "."
  int n = 0;
  for (; *b && n < size - 1; b++) {
    unsigned char c = (unsigned char)*b;
    if (c < 32 || c == 127) continue;
    out[n++] = char(c);
  }
  out[n] = 0;
  if (n == 0) snprintf(out, size_t(size), "noname");
}

void xio_DownloadPath(XIO* x, const char* target, const char* peerName, char* out, int size) {
  size_t tl = target ? strlen(target) : 0;
  struct stat st;
  // An existing directory is recognised without its final slash too; the slash is then added when
  // the path is put together.
  bool isDir = tl && (target[tl - 1] == '/' || (stat(target, &st) == 0 && S_ISDIR(st.st_mode)));
  if (tl && !isDir) { // a file name: the (first) file goes there
    snprintf(out, size_t(size), "%s", target);
    return;
  }
  const char* dir = tl ? target : (x->host->downloadDir ? x->host->downloadDir : "");
  char safe[256];
  xio_SafeName(peerName ? peerName : "", safe, sizeof safe);
  size_t dl = strlen(dir);
  snprintf(out, size_t(size), "%s%s%s", dir, dl && dir[dl - 1] != '/' ? "/" : "", safe);
}

void xio_BatchPath(XIO* x, const char* target, int index, const char* peerName, char* out, int size) {
  if (index == 0 || !target) {
    xio_DownloadPath(x, target, peerName, out, size);
    return;
  }
  char dir[XIO_PATHMAX];
  snprintf(dir, sizeof dir, "%s", target);
  size_t dl = strlen(dir);
  struct stat st;
  // Cuts a file name off the target: for "/dl/first.bin" and the peer name "b.txt" the result is
  // "/dl/b.txt". A bare "first.bin" leaves nothing, and the host's download directory is used.
  if (!(dl && (dir[dl - 1] == '/' || (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)))))
    *(char*)xio_BaseName(dir) = 0;
  xio_DownloadPath(x, dir[0] ? dir : nullptr, peerName, out, size);
}

int xio_CheckDownload(XIO* x, char* path, long date, int* resume) {
  *resume = 0;
  if (!x->host->CheckPath) return 0;
  return x->host->CheckPath(path, date, resume, 1);
}

int xio_CheckUpload(XIO* x, char* path) {
  if (!x->host->CheckPath) return 0;
  return x->host->CheckPath(path, 0, nullptr, 0);
}

// A skipped file leaves *failed untouched, so the caller must clear it beforehand to tell the two
// null results apart.
FILE* xio_NextUpload(XIO* x, const char* name, char* path, long long* size, int* failed) {
  snprintf(path, XIO_PATHMAX, "%s", name);
  if (xio_CheckUpload(x, path) != 0) return nullptr;
  FILE* f = xio_Open(x, path, "rb");
  if (!f) {
    xio_Error(x, "Cannot open %s", path);
    *failed = 1;
    return nullptr;
  }
  *size = xio_FileSize(x, f);
  xio_FileStart(x, path, *size);
  return f;
}

void xio_After(XIO* x, const char* path, int download) {
  if (x->host->AfterTransfer) x->host->AfterTransfer(path, download);
}

// Finds key as a whole word; returns a pointer just past it (at '=' or the blank) or none.
static const char* findKey(const char* options, const char* key) {
  if (!options) return nullptr;
  const char* p = options;
  // Steps over the bracketed id, so a word inside it is not taken for an option.
  if (*p == '[') {
    const char* q = strchr(p, ']');
    if (q) p = q + 1;
  }
  size_t kl = strlen(key);
  while (*p) {
    while (*p == ' ') p++;
    const char* w = p;
    while (*p && *p != ' ' && *p != '=') p++;
    // In "SIZE=1024 FAST" the key "size" gives a pointer to "=1024". The value is stepped over, so
    // "1024" is not found as a key.
    if (size_t(p - w) == kl && strncasecmp(w, key, kl) == 0) return p;
    while (*p && *p != ' ') p++;
  }
  return nullptr;
}

bool xopt_Has(const char* options, const char* key) { return findKey(options, key) != nullptr; }

// A missing key, a key without "=" and a value without digits all give def; "SIZE=12k" gives 12.
long xopt_Int(const char* options, const char* key, long def) {
  const char* p = findKey(options, key);
  if (!p || *p != '=') return def;
  char* e;
  long v = strtol(p + 1, &e, 10);
  return e == p + 1 ? def : v;
}

void xio_EndDownload(XIO* x, FILE* f, const char* path, long mtime, long long pos, bool finished) {
  // Closed before the date is set, because writing out buffered data would change the modification
  // time again.
  xio_Close(x, f);
  if (finished) {
    xio_SetFileTime(path, mtime);
    xio_Progress(x, pos, true);
    xio_FileEnd(x, pos);
    xio_After(x, path, 1);
  } else {
    xio_FileEnd(x, 0); // the partial file stays for crash recovery
  }
}
