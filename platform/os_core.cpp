// The platform layer's system half: log and assertions, strings and file names, threads and
// semaphores, the named cross-process mutex, file find, whole-file I/O, modules, the instance
// number, shared memory and the clock. The windowing half lives in the os_app/os_window files.
#include "platform/vplat.h"
#include "platform/os_syscalls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// ---- clock -------------------------------------------------------------------------------
static const auto g_start = std::chrono::steady_clock::now();

// Milliseconds since this module's statics were set up. The steady clock does not jump when the
// system time is changed.
ULONG os_RelTime() {
  return (ULONG)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - g_start).count();
}

// os_RelTime within a clock tick (a few ms), for checks made many times a millisecond.
ULONG os_RelTimeCoarse() {
  // The offset is taken once, on the first call. If the coarse clock shows 5000 while os_RelTime
  // gives 200, start is 4800, and a later reading of 5010 returns 210.
  static const long long start = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    // Counted from about the same moment as os_RelTime.
    long long ms = t.tv_sec * 1000LL + t.tv_nsec / 1000000;
    return ms - (long long)os_RelTime();
  }();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return (ULONG)(t.tv_sec * 1000LL + t.tv_nsec / 1000000 - start);
}

// ---- log ---------------------------------------------------------------------------------
namespace {
struct LOGSTATE {
  std::mutex lock;
  int on = 0;          // 0 off, 1 on, 2 hard (flush and sync every line)
  FILE* file = nullptr; // $TEV_LOG
  // Atomic, so the level can be tested and asserts counted without taking the lock.
  std::atomic<ULONG> level{0};
  std::atomic<ULONG> asserts{0};
};
LOGSTATE& Log() {
  // Made on first use, so code that logs from a static initialiser finds it ready.
  static LOGSTATE s;
  return s;
}
} // namespace

void os_LogClose() {
  LOGSTATE& L = Log();
  std::lock_guard<std::mutex> g(L.lock);
  if (L.file) fclose(L.file);
  L.file = nullptr;
  L.on = 0;
}

// One entry for three jobs: a null format starts logging or hardens it, OS_LOG_END stops it, and
// anything else is a line to write. Lines are dropped while logging is off.
void os_LogVStdErr(const char* format, va_list ap) {
  LOGSTATE& L = Log();
  std::lock_guard<std::mutex> g(L.lock);
  if (format == nullptr) { // start logging; a second start makes it hard
    if (L.on < 2) L.on++;
    if (!L.file) {
      const char* path = getenv("TEV_LOG");
      // Append mode keeps the log of earlier runs. Without TEV_LOG, or when the open fails, output
      // goes to standard error alone.
      if (path && *path) L.file = fopen(path, "a");
    }
    return;
  }
  // Compared as a pointer, not by its text, so only the constant itself ends the log.
  if (format == OS_LOG_END) {
    if (L.file) fclose(L.file);
    L.file = nullptr;
    L.on = 0;
    return;
  }
  if (!L.on) return;
  // Longer output is cut to 4095 characters.
  char buf[4096];
  vsnprintf(buf, sizeof buf, format, ap);
  fputs(buf, stderr);
  if (L.file) {
    fputs(buf, L.file);
    // Hard mode pays for a sync on each call so that the last lines survive a crash of the system;
    // normal mode flushes only when the text holds a line end.
    if (L.on > 1) { fflush(L.file); fsync(fileno(L.file)); }
    else if (strchr(buf, '\n')) fflush(L.file);
  }
}

void os_LogStdErr(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  os_LogVStdErr(format, ap);
  va_end(ap);
}

void os_LogSetLevel(ULONG bits) { Log().level = bits; }
ULONG os_LogGetLevel() { return Log().level; }
int os_LogCheckLevel(ULONG bits) { return (Log().level & bits) ? 1 : 0; }
bool os_LogIsOn() { return Log().on != 0; }
ULONG os_AssertCount() { return Log().asserts; }

void os_AssertMsg(bool condition, const char* text, const char* file, int line, int) {
  if (condition) return;
  // Counted even while logging is off, so os_AssertCount covers every failure.
  Log().asserts++;
  const char* base = file ? strrchr(file, '/') : nullptr;
  base = base ? base + 1 : (file ? file : "?");
  // Always on standard error: a broken contract must be seen even without /LOGIT.
  fprintf(stderr, "ASSERTION FAILED: (%s) in %s line %d\n", text ? text : "?", base, line);
  if (Log().on) os_LogStdErr("ASSERTION FAILED: (%s) in %s line %d\n", text ? text : "?", base, line);
}

// ---- STRING ------------------------------------------------------------------------------
static void AppendV(std::string& s, const char* format, va_list ap) {
  va_list ap2;
  // The first vsnprintf uses up ap, so the second pass for long text needs its own copy.
  va_copy(ap2, ap);
  char small[256];
  int n = vsnprintf(small, sizeof small, format, ap);
  if (n < 0) { va_end(ap2); return; }
  if ((size_t)n < sizeof small) s.append(small, (size_t)n);
  else {
    size_t old = s.size();
    // One extra byte for the zero that vsnprintf writes: 300 characters grow the string by 301,
    // and the next resize takes the spare byte off again.
    s.resize(old + (size_t)n + 1);
    vsnprintf(&s[old], (size_t)n + 1, format, ap2);
    s.resize(old + (size_t)n);
  }
  va_end(ap2);
}

STRING& STRING::Printf(const char* format, ...) {
  // Cleared before formatting, so no argument may point into this string itself.
  s_.clear();
  va_list ap;
  va_start(ap, format);
  AppendV(s_, format, ap);
  va_end(ap);
  return *this;
}

STRING& STRING::AppendPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  AppendV(s_, format, ap);
  va_end(ap);
  return *this;
}

// ---- FILENAME ----------------------------------------------------------------------------
static bool IsAbsolute(const std::string& p) {
  return !p.empty() && (p[0] == '/' || (p[0] == '~' && (p.size() == 1 || p[1] == '/')));
}

// Joins the parts with single separators, skips null and empty ones and turns backslashes into
// slashes. "/a" and "b\c" give "/a/b/c", but an absolute later part such as "/x" replaces
// everything before it.
FILENAME::FILENAME(const char* a, const char* b, const char* c) {
  const char* parts[3] = {a, b, c};
  for (const char* part : parts) {
    if (!part || !*part) continue;
    std::string p(part);
    for (char& ch : p)
      if (ch == '\\') ch = '/';
    if (IsAbsolute(p)) s_ = p;
    else if (s_.empty()) s_ = p;
    else {
      if (s_.back() != '/') s_ += '/';
      s_ += p;
    }
  }
  // Expanded after joining, so it also works when a later part brought in the "~/".
  if (s_.size() >= 2 && s_[0] == '~' && s_[1] == '/') {
    const char* h = getenv("HOME");
    if (h && *h) s_ = std::string(h) + s_.substr(1);
  }
}

// Points into the object's own string, so it is good only while the FILENAME lives unchanged. A
// path ending in a slash gives an empty name.
const char* FILENAME::Name() const {
  size_t k = s_.rfind('/');
  return s_.c_str() + (k == std::string::npos ? 0 : k + 1);
}

// "a/b" gives "a", "/b" gives "/", and a bare name gives an empty string, not ".".
STRING FILENAME::Directory() const {
  size_t k = s_.rfind('/');
  if (k == std::string::npos) return STRING("");
  if (k == 0) return STRING("/");
  return STRING(s_.substr(0, k));
}

// Includes the dot. Without one it points at the ending zero, so the result is never null.
const char* FILENAME::Extension() const {
  const char* n = Name();
  const char* dot = strrchr(n, '.');
  return dot ? dot : n + strlen(n);
}

bool FILENAME::Exists() const { return OSYS::FileExists(s_.c_str()); }

// ---- OSYS --------------------------------------------------------------------------------
STRING OSYS::GetCurrentDir() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return STRING(".");
  return STRING(buf);
}

bool OSYS::SetCurrentDir(const char* dir) { return dir && chdir(dir) == 0; }

bool OSYS::FileExists(const char* path) {
  struct stat st;
  // Anything that exists and is no directory counts, devices and pipes included; links are
  // followed.
  return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool OSYS::DirExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OSYS::MakeDir(const char* path) {
  if (!path || !*path) return false;
  std::string p(path);
  // Makes each level in turn: "a/b/c" tries "a", "a/b" and "a/b/c". Starting at 1 keeps a leading
  // slash from giving an empty name.
  for (size_t i = 1; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '/') {
      std::string sub = p.substr(0, i);
      if (mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST was accepted above even if the name is a plain file, so the result is tested at the
  // end.
  return DirExists(path);
}

long long OSYS::FileSize(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return (long long)st.st_size;
}

STRING OSYS::ExeFile() {
  char buf[4096];
  // readlink writes no ending zero; one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return STRING();
  buf[n] = 0;
  return STRING(buf);
}

// Installed, the launcher is <prefix>/bin/tev and the library with the plug-ins sits in
// <prefix>/lib/tev; in the build tree everything is beside the launcher.
static STRING InstalledDir(const char* sub) {
  STRING exe = OSYS::ExeFile();
  if (exe.IsEmpty()) return STRING();
  STRING bin = FILENAME(exe).Directory();
  // The library beside the launcher marks a build tree, and the empty answer sends callers to
  // their fallback. Otherwise /usr/bin/tev leads to /usr and then to /usr/lib/tev, which must
  // exist.
  if (OSYS::FileExists(FILENAME(bin, "libtev.so"))) return STRING();
  STRING prefix = FILENAME(bin).Directory();
  STRING dir = FILENAME(prefix, sub).c_str();
  return OSYS::DirExists(dir) ? dir : STRING();
}

// Tries the installed library directory, then the launcher's own directory, then the current one
// if the launcher's path cannot be read.
STRING OSYS::HomeDir() {
  STRING lib = InstalledDir("lib/tev");
  if (!lib.IsEmpty()) return lib;
  STRING exe = ExeFile();
  if (exe.IsEmpty()) return GetCurrentDir();
  return FILENAME(exe).Directory();
}

STRING OSYS::DataDir() {
  STRING share = InstalledDir("share/tev");
  return share.IsEmpty() ? HomeDir() : share;
}

STRING OSYS::TempDir() {
  const char* t = getenv("TMPDIR");
  return STRING(t && *t ? t : "/tmp");
}

// Only works out the name; the directory is not created here. Without XDG_CONFIG_HOME and HOME it
// falls back to /tmp/.config/tev.
STRING OSYS::ConfigDir() {
  const char* x = getenv("XDG_CONFIG_HOME");
  STRING base;
  if (x && *x) base = x;
  else {
    const char* h = getenv("HOME");
    base = FILENAME(h && *h ? h : "/tmp", ".config").c_str();
  }
  return STRING(FILENAME(base, "tev").c_str());
}

// Ours alone: a directory (not a link) owned by us with no access for others.
static bool rt_Private(const std::string& dir) {
  struct stat st;
  // lstat looks at a link itself, which then fails the directory test. The mode must have no group
  // or other bits: 0750 & 077 is 050, so it is refused.
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

STRING OSYS::RuntimeDir() {
  const char* x = getenv("XDG_RUNTIME_DIR");
  std::string base = (x && *x) ? x : "/tmp";
  char name[32];
  snprintf(name, sizeof name, "/tev-%u", (unsigned)getuid());
  // For user 1000 with base /run/user/1000 this is /run/user/1000/tev-1000.
  std::string dir = base + name;
  // The answer for a base is kept: a process uses one directory, and the warning comes once.
  static std::mutex m;
  static std::vector<std::pair<std::string, std::string>> known;
  // Held to the end, so two threads asking first cannot each settle on a different directory.
  std::lock_guard<std::mutex> g(m);
  for (auto& k : known)
    if (k.first == base) return STRING(k.second.c_str());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    // No directory was made, yet the name is returned and kept; callers find out when they open
    // something in it.
    known.push_back({base, dir});
    return STRING(dir.c_str());
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) != 0)
    chmod(dir.c_str(), 0700); // ours, made open by hand
  std::string use = dir;
  if (!rt_Private(dir)) {
    // Planted by someone else (or a link): nothing in it is trusted or made there.
    std::string tmpl = dir + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // ending zero.
    std::vector<char> b(tmpl.begin(), tmpl.end());
    b.push_back(0);
    if (mkdtemp(b.data())) {
      use = b.data();
      fprintf(stderr, "TEV: runtime directory %s is not ours (or not private): using %s; "
                      "instances started with the other directory will not see this one\n",
              dir.c_str(), use.c_str());
    } else {
      fprintf(stderr, "TEV: runtime directory %s is not ours (or not private) and no private one "
                      "can be made in %s: %s\n", dir.c_str(), base.c_str(), strerror(errno));
    }
  }
  known.push_back({base, use});
  return STRING(use.c_str());
}

STRING OSYS::ErrorText(int err) { return STRING(strerror(err)); }

// ---- threads -----------------------------------------------------------------------------
namespace {
struct THREADSTART {
  OS_THREADFN fn;
  void* arg;
  std::string name;
};
} // namespace

ULONG os_CreateThread(OS_THREADFN function, void* argument, const char* name) {
  static std::atomic<ULONG> nextId{1};
  // On the heap because the thread may outlive this call. The thread deletes it when fn returns;
  // if no thread could be started, the catch block does.
  auto* st = new THREADSTART{function, argument, name ? name : ""};
  try {
    std::thread t([st] {
      // Linux allows 15 characters and a zero; a longer name would be refused, so it is cut.
      if (!st->name.empty()) pthread_setname_np(pthread_self(), st->name.substr(0, 15).c_str());
      st->fn(st->arg);
      delete st;
    });
    t.detach();
  } catch (...) {
    delete st;
    return 0;
  }
  // A running count, not the kernel's id that os_ThreadId gives. Zero is kept for failure.
  return nextId++;
}

void os_Sleep(ULONG ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ULONG os_ThreadId() { return (ULONG)syscall(SYS_gettid); }

// ---- event semaphores --------------------------------------------------------------------
struct os_eventsem_ {
  std::mutex m;
  std::condition_variable cv;
  // Stays set until os_EventSemReset: a wait does not clear it, so one post lets every waiter
  // through.
  bool posted = false;
};

int os_EventSemCreate(HEV* sem, bool posted) {
  *sem = new os_eventsem_;
  (*sem)->posted = posted;
  return 0;
}

// No thread may still be waiting on it. Null is accepted.
int os_EventSemDestroy(HEV sem) {
  delete sem;
  return 0;
}

int os_EventSemPost(HEV sem) {
  if (!sem) return -1;
  {
    // Set under the lock, or a waiter that had just found posted false could go to sleep after the
    // notify and miss it.
    std::lock_guard<std::mutex> g(sem->m);
    sem->posted = true;
  }
  sem->cv.notify_all();
  return 0;
}

int os_EventSemReset(HEV sem) {
  if (!sem) return -1;
  std::lock_guard<std::mutex> g(sem->m);
  sem->posted = false;
  return 0;
}

// A negative ms waits without limit, zero only looks, and a positive value gives OS_TIMEOUT when
// the time runs out.
int os_EventSemWait(HEV sem, LONG ms) {
  if (!sem) return -1;
  std::unique_lock<std::mutex> g(sem->m);
  if (ms < 0) {
    sem->cv.wait(g, [sem] { return sem->posted; });
    return 0;
  }
  // A poll: a timed wait of zero would still sleep for the kernel's timer slack.
  if (ms == 0) return sem->posted ? 0 : OS_TIMEOUT;
  // The condition is tested again on each wake, so a spurious one does not end the wait early.
  return sem->cv.wait_for(g, std::chrono::milliseconds(ms), [sem] { return sem->posted; }) ? 0 : OS_TIMEOUT;
}

// ---- FASTMUTEX ---------------------------------------------------------------------------
FASTMUTEX::FASTMUTEX() : m_(new std::recursive_timed_mutex) {}
// m_ carries no type, so each method casts it back to the type the constructor made; all these
// casts must change together.
FASTMUTEX::~FASTMUTEX() { delete (std::recursive_timed_mutex*)m_; }
void FASTMUTEX::Lock() {
  auto* m = (std::recursive_timed_mutex*)m_;
  // Holders keep it for a short copy: a brief spin spares the waiter a sleep and the holder
  // the system call that wakes it.
  for (int i = 0; i < 100; i++) {
    if (m->try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    // Tells the processor this is a spin loop, which eases the load on a sibling hardware thread.
    __builtin_ia32_pause();
#endif
  }
  // After 100 failed tries the thread sleeps until the mutex is free. A thread that already holds
  // it got through on the first try, since the mutex is recursive.
  m->lock();
}
void FASTMUTEX::Unlock() { ((std::recursive_timed_mutex*)m_)->unlock(); }
bool FASTMUTEX::TryLock(ULONG ms) {
  return ((std::recursive_timed_mutex*)m_)->try_lock_for(std::chrono::milliseconds(ms));
}

// ---- named cross-process mutex -----------------------------------------------------------
// In-process exclusion comes first (flock is per open file, so threads of one process would
// otherwise share it); the first holder in the process then takes the file lock.
struct os_muxsem_ {
  std::recursive_timed_mutex inproc;
  int fd = -1;
  int depth = 0; // recursion depth of the holding thread
  std::string path;
};

int os_MuxSemCreateNamed(HMTX* mutex, const char* name) {
  *mutex = nullptr;
  std::string path = std::string(OSYS::RuntimeDir().c_str()) + "/" + (name ? name : "mutex") + ".lock";
  // The lock file stays on disk after use: the lock is on the open file, and its presence alone
  // means nothing.
  int fd = os_OpenPrivate(path.c_str(), O_RDWR);
  if (fd < 0) return errno ? errno : -1;
  auto* m = new os_muxsem_;
  m->fd = fd;
  m->path = path;
  *mutex = m;
  return 0;
}

int os_MuxSemObtainTimed(HMTX m, LONG ms) {
  if (!m) return -1;
  // One deadline covers both stages: with ms 100, a wait of 60 for the other threads leaves about
  // 40 for other processes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  if (ms < 0) m->inproc.lock();
  else if (!m->inproc.try_lock_until(deadline)) return OS_TIMEOUT;
  // Tested after inproc is held, so a depth above zero must be this thread's own.
  if (m->depth > 0) { // this thread holds it already
    m->depth++;
    return 0;
  }
  for (;;) {
    // flock has no timed form, so it is tried without blocking every 5 ms until the deadline, or
    // endlessly for a negative ms.
    if (flock(m->fd, LOCK_EX | LOCK_NB) == 0) {
      m->depth = 1;
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (ms >= 0 && std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Given back on failure, or the other threads of this process would stay shut out. Errors of
  // flock itself are reported as OS_TIMEOUT too.
  m->inproc.unlock();
  return OS_TIMEOUT;
}

// Call it from the holding thread, once for each successful obtain.
int os_MuxSemRelease(HMTX m) {
  if (!m || m->depth <= 0) return -1;
  // Depth and file lock are settled while inproc is still held, so the next thread sees depth 0
  // and takes the file lock afresh.
  if (--m->depth == 0) flock(m->fd, LOCK_UN);
  m->inproc.unlock();
  return 0;
}

// No thread may hold the mutex or be waiting for it, as the object is deleted.
int os_MuxSemClose(HMTX m) {
  if (!m) return -1;
  if (m->fd >= 0) close(m->fd);
  delete m;
  return 0;
}

// ---- file find ---------------------------------------------------------------------------
namespace {
// Lives in OS_FINDBUF::state from op 0 until op 2, which frees it; a search that is never ended
// keeps its directory open.
struct FINDSTATE {
  std::string dir;
  std::string pattern;
  DIR* d = nullptr;
};

bool WildMatch(const char* p, const char* s) { // '*' and '?', without regard to case
  const char* star = nullptr;
  const char* back = nullptr;
  while (*s) {
    if (*p == '?' || (*p && tolower((unsigned char)*p) == tolower((unsigned char)*s))) { p++; s++; }
    else if (*p == '*') { star = p++; back = s; }
    else if (star) { p = star + 1; s = ++back; }
    else return false;
  }
  while (*p == '*') p++;
  return *p == 0;
}
} // namespace

bool os_WildMatch(const char* pattern, const char* name) { return WildMatch(pattern, name); }

// Op 0 starts a search and returns its first match, op 2 ends it, and any other op returns the
// next match. state must be null or left by an earlier call, since op 0 frees what it finds there.
int os_FileFindMgr(int op, OS_FINDBUF* b) {
  if (!b) return -1;
  auto* st = (FINDSTATE*)b->state;
  if (op == 2) {
    if (st) {
      if (st->d) closedir(st->d);
      delete st;
    }
    b->state = nullptr;
    return 0;
  }
  if (op == 0) {
    if (st) {
      if (st->d) closedir(st->d);
      delete st;
    }
    st = new FINDSTATE;
    b->state = st;
    // name carries the pattern in and the found path out, so directory and pattern are copied
    // before it is overwritten.
    FILENAME f(b->name);
    st->dir = f.Directory().c_str();
    if (st->dir.empty()) st->dir = ".";
    st->pattern = f.Name();
    st->d = opendir(st->dir.c_str());
    // The state stays allocated here as well, so op 2 is still due.
    if (!st->d) return ENOENT;
  }
  if (!st || !st->d) return ENOENT;
  while (struct dirent* e = readdir(st->d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    if (!WildMatch(st->pattern.c_str(), e->d_name)) continue;
    snprintf(b->name, sizeof b->name, "%s/%s", st->dir.c_str(), e->d_name);
    return 0;
  }
  return ENOENT;
}

// ---- whole files -------------------------------------------------------------------------
int os_OpenRegular(const char* path) {
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging before its type can be
  // checked.
  int fd = sys_open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file tested is the file that will be
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = e;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* os_FopenRegular(const char* path) {
  int fd = os_OpenRegular(path);
  if (fd < 0) return nullptr;
  // On success the FILE owns the descriptor, and fclose closes both.
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

// The caller gives the access mode in flags. The file is created with 0600 if absent; an existing
// one keeps its mode but must be a regular file of this user, and a link as the last path part is
// refused.
int os_OpenPrivate(const char* path, int flags) {
  int fd = sys_open(path, flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    os_LogStdErr("%s: not a file of ours, not used\n", path);
    // Set after close and the log call, as either could change errno.
    errno = EPERM;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool os_SyncFile(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL || errno == EROFS; // a file system that cannot sync loses nothing by it
  }
  return true;
}

// Makes a new or renamed entry in the directory durable, which syncing the file alone does not. It
// is a best effort: failures are not reported.
void os_SyncDirOf(const char* path) {
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  os_SyncFile(fd);
  close(fd);
}

// False leaves errno from the failing call. After a read error out holds what was read up to then.
bool os_ReadFile(const char* path, std::string& out) {
  out.clear();
  int fd = os_OpenRegular(path);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = sys_read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    out.append(buf, (size_t)n);
  }
  close(fd);
  return true;
}

bool os_WriteFile(const char* path, const void* data, size_t n) {
  // Beside the target, so that rename stays within one file system and replaces it in one step.
  // The name is fixed, so two writers must not write the same path at once.
  std::string tmp = std::string(path) + ".tmp~";
  int fd = sys_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = (const char*)data;
  size_t left = n;
  while (left) {
    ssize_t w = sys_write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      unlink(tmp.c_str());
      errno = e;
      return false;
    }
    p += w;
    left -= (size_t)w;
  }
  // Before the rename, or a power cut could leave the new name with data that never reached the
  // disk. The old file is untouched until then.
  if (!os_SyncFile(fd)) {
    int e = errno;
    close(fd);
    unlink(tmp.c_str());
    errno = e;
    return false;
  }
  // Some file systems report a failed write only at close, so this result counts as well.
  if (close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return false;
  }
  // Keep the mode of a file we replace.
  struct stat st;
  if (stat(path, &st) == 0) chmod(tmp.c_str(), st.st_mode & 07777);
  if (rename(tmp.c_str(), path) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return false;
  }
  os_SyncDirOf(path);
  return true;
}

// ---- modules -----------------------------------------------------------------------------
static thread_local std::string g_moduleError;

HMODULE os_LoadModule(const char* path) {
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // module's symbols from serving modules loaded after it.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    // dlerror clears its message when read, so it is kept for os_ModuleError. The text belongs to
    // this thread and a later success does not erase it.
    g_moduleError = e ? e : "unknown error";
    os_LogStdErr("os_LoadModule(%s) failed: %s\n", path, g_moduleError.c_str());
    return nullptr;
  }
  return (HMODULE)h;
}

void* os_QueryProcAddr(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return dlsym((void*)module, name);
}

void os_FreeModule(HMODULE module) {
  if (module) dlclose((void*)module);
}

const char* os_ModuleError() { return g_moduleError.c_str(); }

// ---- instance number ---------------------------------------------------------------------
// The lowest slot whose lock file we can lock; the lock is held for the life of the process and
// released by the kernel when it ends, so a crashed instance frees its slot.
static int g_instance = -1;
static int g_instanceFd = -1;

int os_QueryNumTEVs() {
  // Kept after the first call: a second search would meet this process's own lock and move on to
  // another slot.
  if (g_instance >= 0) return g_instance;
  STRING dir = OSYS::RuntimeDir();
  for (int n = 0; n < 1000; n++) {
    STRING path;
    path.Printf("%s/instance-%03d.lock", dir.c_str(), n);
    int fd = os_OpenPrivate(path, O_RDWR);
    if (fd < 0) break;
    // With 000 and 001 locked by running instances, the third locks 002 and returns 2. The
    // descriptor stays open because closing it would give up the slot.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      g_instance = n;
      g_instanceFd = fd;
      return n;
    }
    close(fd);
  }
  // When no slot can be had the number is 0 with no lock behind it, so 0 does not prove this is
  // the first instance.
  g_instance = 0;
  return 0;
}

void os_ReleaseInstance() {
  if (g_instanceFd >= 0) close(g_instanceFd);
  g_instanceFd = -1;
  g_instance = -1;
}

// ---- shared memory -----------------------------------------------------------------------
static STRING SharedMemoryName(const char* name) {
  STRING shm;
  shm.Printf("/tev-%u-%s", (unsigned)getuid(), name ? name : "shm");
  // Starts after the leading slash, the only one a portable name may have: "a/b" for user 1000
  // becomes "/tev-1000-a_b".
  for (char* p = &shm.Std()[1]; *p; p++)
    if (*p == '/') *p = '_';
  return shm;
}

bool os_SharedMemoryRemove(const char* name) { return shm_unlink(SharedMemoryName(name)) == 0; }

void* os_SharedMemoryCreate(const char* name, size_t size, bool* created) {
  if (created) *created = false;
  STRING shm = SharedMemoryName(name);
  bool isNew = true;
  // O_EXCL shows who created the object; the second open, without it, joins an existing one.
  int fd = shm_open(shm, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    isNew = false;
    fd = shm_open(shm, O_RDWR, 0600);
  }
  if (fd < 0) {
    os_LogStdErr("os_SharedMemoryCreate(%s): %s\n", shm.c_str(), strerror(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) { // someone else's object: not ours to use
    close(fd);
    return nullptr;
  }
  // Grows a new or smaller object and never shrinks one, which would cut pages from under
  // processes that have it mapped. The added bytes read as zero.
  if ((size_t)st.st_size < size && ftruncate(fd, (off_t)size) != 0) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid without the descriptor.
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  if (created) *created = isNew;
  return p;
}

// Pass the size given at creation. This ends only our mapping; the object itself stays until
// os_SharedMemoryRemove.
void os_SharedMemoryFree(void* p, size_t size) {
  if (p) munmap(p, size);
}
