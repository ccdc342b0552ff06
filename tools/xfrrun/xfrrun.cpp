// xfrrun: runs one transfer plug-in on standard input and output as its device, with a small
// host record of its own (plain files, a progress log). For tests and benches of the
// protocols against their real peers, without the rest of the program.
//
// usage: xfrrun [-m module.so] [-o options] [-p progress.log] [-e ask|overwrite|skip|resume|rename]
//               [-c bytes] [-i N [-a answer]] send ID FILE... | recv ID [TARGET]
//   -e  what an existing download file gets (the transfer manager's choice; default overwrite)
//   -i  choose the protocol's menu item N (0 the first) before the transfer, as the manager
//       does (the transfer runs only when the item asks for it); -a answers its entry box
//   -c  press Cancel once the current file has reached this many bytes
// Exit code: the protocol's result (0 success), 2 for a usage or loading error.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tev/sshost.h"
#include "tev/subsys_xfr.h"

namespace {
// Loads a transfer plug-in, gives it a table of host functions and runs one upload or download
// over standard input and output. Received bytes go through one shared buffer: fill loads it, and
// getChar, readBlock and numWaiting empty it. The plug-in's file checks and window messages are
// answered from the command-line settings and noted in the log if there is one. main finds the
// protocol's index through xfr_Intro before xfr_Initialize, then settles options and the optional
// menu item before the transfer starts.
unsigned char inbuf[65536];
int inHead = 0, inTail = 0;
// Set at end of input or on a read error and not cleared again; carrier then reports the line as
// lost.
bool inEof = false;
FILE* plog = nullptr;
std::string existAction = "overwrite";
long long cancelAt = -1;
// Points at the flag the plug-in hands over with window message 2; null until then.
int* abortFlag = nullptr;
char downloadDir[4096] = "./";
char uploadDir[4096] = "./";

// Call it with an empty buffer only: a successful read starts again at inbuf[0] and would
// overwrite unread bytes. True means at least one byte is ready.
bool fill(int ms) {
  if (inEof) {
    // Sleeps the wait out, so that a protocol's time-outs keep their length after end of input
    // instead of expiring at once in a busy loop.
    if (ms > 0) usleep(useconds_t(ms) * 1000);
    return false;
  }
  struct pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  ssize_t n = read(0, inbuf, sizeof inbuf);
  if (n <= 0) {
    inEof = true;
    return false;
  }
  inHead = 0, inTail = int(n);
  return true;
}

// Returns 0 to 255 for a byte and 256 for none. The buffer is unsigned, so byte 0xFF comes back as
// 255.
int getChar(int timeout) {
  if (inHead < inTail || fill(timeout)) return inbuf[inHead++];
  return 256;
}

// Waits for the first byte only, then takes what is already buffered, so fewer than max bytes are
// normal.
int readBlock(unsigned char* p, int max, int timeout, const uint32_t* stop) {
  if (inHead >= inTail && !fill(timeout)) return 0;
  int n = 0;
  while (n < max && inHead < inTail) {
    unsigned char c = inbuf[inHead];
    // stop is a bit map of 256 bits: byte 0x91 (145) is bit 17 of word 4. The stop byte stays in
    // the buffer for the next read, so 0 may mean a stop byte is next as well as a time-out.
    if (stop && (stop[c >> 5] >> (c & 31) & 1)) break;
    p[n++] = c;
    inHead++;
  }
  return n;
}

int numWaiting() {
  if (inHead < inTail) return inTail - inHead;
  return fill(0) ? inTail - inHead : 0;
}

void writeBytes(const unsigned char* p, int n) {
  // A negative count means a NUL-terminated string.
  if (n < 0) n = int(strlen((const char*)p));
  while (n > 0) {
    ssize_t w = write(1, p, size_t(n));
    if (w < 0 && errno == EINTR) continue;
    // A non-blocking output that is full is waited on for up to 100 ms, then the rest is tried
    // again.
    if (w < 0 && errno == EAGAIN) {
      struct pollfd q = {1, POLLOUT, 0};
      poll(&q, 1, 100);
      continue;
    }
    if (w <= 0) return; // the line is gone: the protocol notices by its time-outs
    p += w, n -= int(w);
  }
}

// Each byte that arrives restarts the wait, so this returns once the line has been quiet for the
// whole time-out.
void purgeLine(int timeout, int) {
  while (getChar(timeout) < 256) {}
}

// Returns 0 to go ahead and -1 to skip the file. Any action not tested here, "ask" included,
// leaves the path alone and returns 0.
int checkPath(char* path, long date, int* wantResume, int download) {
  if (wantResume) *wantResume = 0;
  struct stat st;
  bool exists = stat(path, &st) == 0;
  if (plog) fprintf(plog, "checkpath %s %s date=%ld exists=%d\n", download ? "down" : "up", path, date, exists);
  if (!download || !exists) return 0;
  if (existAction == "skip") return -1;
  if (existAction == "resume" && wantResume) *wantResume = 1;
  if (existAction == "rename") {
    size_t n = strlen(path);
    for (int i = 1; i < 10; i++) {
      // Replaces the last character in place: a.txt becomes a.tx1, then a.tx2. When all nine names
      // exist the file is skipped.
      path[n - 1] = char('0' + i);
      if (stat(path, &st) != 0) return 0;
    }
    return -1;
  }
  return 0;
}

int afterTransfer(const char* file, int download) {
  if (plog) fprintf(plog, "after %s %s\n", download ? "down" : "up", file);
  return 0;
}

long long msNow() {
  struct timespec t;
  // The monotonic clock keeps log times rising even when the system time is set.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

intptr_t transferWin(int msg, intptr_t p) {
  if (msg == 2) abortFlag = (int*)p;
  if (!plog) return 0;
  // Set at the first logged message, so log times count from there.
  static long long t0 = msNow();
  if (msg != 10) fprintf(plog, "%6lld ", msNow() - t0);
  switch (msg) {
  case 0: fprintf(plog, "win 0 %s\n", (const char*)p); break;
  case 7: fprintf(plog, "win 7 %s\n", (const char*)p); break;
  case 11: {
    const char* t = (const char*)p;
    // The text starts after a two-byte prefix; escape and R mark an error.
    fprintf(plog, "win 11 %s %s\n", t[0] == 27 && t[1] == 'R' ? "error" : "note", t + 2);
    break;
  }
  case 2: case 3: case 4: case 15: case 16: fprintf(plog, "win %d\n", msg); break;
  default: fprintf(plog, "win %d %lld\n", msg, (long long)p); break;
  }
  if (msg == 10 && cancelAt >= 0 && p >= cancelAt && abortFlag) *abortFlag = 1;
  if (msg != 10) fflush(plog);
  return msg == 0 ? 1 : 0;
}

FILE* tapOpen(const char* name, const char* mode) { return fopen(name, mode); }
int tapClose(FILE* f) { return fclose(f); }
int tapSeek(FILE* f, long o, int w) { return fseek(f, o, w); }
long tapTell(FILE* f) { return ftell(f); }
size_t tapWrite(const void* p, size_t s, size_t n, FILE* f) { return fwrite(p, s, n, f); }
size_t tapRead(void* p, size_t s, size_t n, FILE* f) { return fread(p, s, n, f); }
int tapGetc(FILE* f) { return getc(f); }
int setBinary(int) { return 1; }
int carrier() { return inEof ? 0 : 1; }
long baud() { return 0; }

std::string entryAnswer;
// Ignores the prompt and returns the -a text, cut to the buffer size; without -a the answer is an
// empty string.
char* entryDlg(const char*, char* buffer, int size, int) {
  snprintf(buffer, size_t(size), "%s", entryAnswer.c_str());
  return buffer;
}

int usage() {
  fprintf(stderr, "usage: xfrrun [-m module] [-o options] [-p log] [-e action] [-c bytes] [-i item [-a answer]] send ID FILE... | recv ID [TARGET]\n");
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  std::string module, options;
  int o, item = -1;
  // The leading + stops option parsing at the verb, so later arguments starting with a dash reach
  // the protocol as file names.
  while ((o = getopt(argc, argv, "+m:o:p:e:c:i:a:")) != -1) {
    if (o == 'm') module = optarg;
    else if (o == 'o') options = optarg;
    else if (o == 'p') plog = fopen(optarg, "w");
    else if (o == 'e') existAction = optarg;
    else if (o == 'c') cancelAt = atoll(optarg);
    else if (o == 'i') item = atoi(optarg);
    else if (o == 'a') entryAnswer = optarg;
    else return usage();
  }
  if (argc - optind < 2) return usage();
  std::string verb = argv[optind];
  int id = atoi(argv[optind + 1]);
  if (module.empty()) {
    char self[4096];
    // readlink adds no terminator, hence the spare byte and the store at self[n].
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return usage();
    self[n] = 0;
    *strrchr(self, '/') = 0;
    module = std::string(self) + (id == 4 ? "/xfrpkt.so" : "/xfrmdm.so");
  }
  // A closed output then makes write fail in writeBytes instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  // RTLD_NOW reports unresolved symbols here rather than in the middle of a transfer.
  void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "xfrrun: %s\n", dlerror());
    return 2;
  }
  auto intro = (XFR_INTROFN)dlsym(h, "xfr_Intro");
  auto init = (XFR_INITIALIZEFN)dlsym(h, "xfr_Initialize");
  if (!intro || !init) return 2;
  char names[SS_NAMESBUF] = {};
  int ids[SS_MAXPERMODULE];
  int count = intro(SS_INTERFACE_VERSION, names, ids);
  // xfr_Initialize wants the protocol's place in the module's list, not its id: with ids 3, 5, 6,
  // id 5 gives index 1.
  int index = -1;
  for (int i = 0; i < count; i++)
    if (ids[i] == id) index = i;
  if (index < 0) {
    fprintf(stderr, "xfrrun: no protocol %d in %s\n", id, module.c_str());
    return 2;
  }
  static SSHOST host;
  // Hooks that are not set below stay null.
  memset(&host, 0, sizeof host);
  host.downloadDir = downloadDir;
  host.uploadDir = uploadDir;
  host.GetChar = getChar;
  host.ReadBlock = readBlock;
  host.Write = writeBytes;
  host.NumWaiting = numWaiting;
  host.PurgeLine = purgeLine;
  host.QueryCarrier = carrier;
  host.QueryBaud = baud;
  host.CheckPath = checkPath;
  host.AfterTransfer = afterTransfer;
  host.SetBinary = setBinary;
  host.tap_fopen = tapOpen;
  host.tap_close = tapClose;
  host.tap_fseek = tapSeek;
  host.tap_ftell = tapTell;
  host.tap_fwrite = tapWrite;
  host.tap_fread = tapRead;
  host.tap_getc = tapGetc;
  host.TransferWin = transferWin;
  host.EntryDlg = entryDlg;
  SSHOST* hp = &host;
  SUBSYS_XFR* x = init(&hp, index);
  if (!x) return 2;
  if (options.empty()) {
    char std_[SS_XFROPTS_MAX];
    x->dev_QueryStdOpts(std_);
    options = std_;
  }
  int rc;
  if (item >= 0) {
    // The call with 0 asks whether the protocol takes menu commands at all; if not, run stays 0
    // and the transfer is refused below.
    int run = x->xfr_MenuCommand(0, 0) ? x->xfr_MenuCommand(XFR_MENUCMD_FIRST + item, 0) : 0;
    if (plog) fprintf(plog, "menu item %d: %d\n", item, run);
    if (run != (verb == "send" ? XFR_RUN_UPLOAD : XFR_RUN_DOWNLOAD)) {
      fprintf(stderr, "xfrrun: menu item %d asks for no %s (%d)\n", item, verb.c_str(), run);
      return 2;
    }
  }
  if (verb == "send") {
    std::vector<const char*> files(argv + optind + 2, argv + argc);
    rc = x->xfr_Upload(options.c_str(), int(files.size()), files.data(), 0);
  } else if (verb == "recv") {
    rc = x->xfr_Download(options.c_str(), 1, argc - optind > 2 ? argv[optind + 2] : nullptr, 0);
  } else {
    return usage();
  }
  if (plog) fprintf(plog, "result %d\n", rc), fclose(plog);
  delete x;
  // Every failure becomes 1; the protocol's own number is in the log.
  return rc == 0 ? 0 : 1;
}
