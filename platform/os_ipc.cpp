// Local endpoints between the processes of this user (os_ipc.h): Unix-domain sockets in the
// private runtime directory, a listener thread per endpoint that takes whole request frames
// and hands them to the main thread, and a caller that talks to every peer at once with one
// deadline for all.
//
// Arrangement: helpers; serving (job queue, main-thread hand-off); the listener thread;
// open and close; peers and calls.
#include "platform/os_ipc.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// Caps one listener's half-read requests. acceptConn closes a further connection at once, so a
// peer that opens many without sending cannot use up descriptors.
const size_t kMaxConnections = 32; // requests being read at once by one listener
const size_t kMaxJobs = 64;        // requests waiting for the main thread
// Bounds how long serveJob can hold the serving thread, normally the main thread, on a caller that
// does not read its answer.
const int kAnswerWriteMs = 1000;

// A whole request, without its length prefix, together with the connection it came on. Whoever
// holds the job owns fd and must close it; closing without sending is how a caller learns there is
// no answer.
struct Job {
  int fd;
  std::string request;
};

// One open endpoint. Apart from jobs, the fields the listener thread reads are set before that
// thread starts and stay unchanged until os_EndpointClose has joined it, so it reads them without
// the lock.
struct Endpoint {
  std::string cls, path;
  OS_ENDPOINTFN fn = nullptr;
  void* user = nullptr;
  // stopRd and stopWr are the two ends of a pipe: os_EndpointClose writes a byte to wake the
  // listener out of a poll that may have no timeout.
  int listenFd = -1, stopRd = -1, stopWr = -1;
  std::thread listener;
  std::deque<Job> jobs; // guarded by g_mu
};

// Guards g_eps and every jobs queue. It is not recursive, so it must not be held while a handler
// runs, because a handler may open, close or call endpoints itself.
std::mutex g_mu;
std::vector<Endpoint*> g_eps;
int g_wakeFd = -1; // eventfd, posted when a job is queued; a waiting caller watches it

void put32(BYTE* p, ULONG v) { for (int i = 0; i < 4; i++) p[i] = BYTE(v >> (8 * i)); }
// The bytes are made unsigned before shifting; a plain char of 0x80 or more could otherwise be
// sign-extended and spoil the higher bytes. A length of 4096 travels as 00 10 00 00.
ULONG get32(const char* s) {
  const BYTE* p = (const BYTE*)s;
  return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24;
}

// Gives a poll timeout and never a negative one, which poll would take as "wait for ever".
// Fractions are cut off, so less than one millisecond left already counts as expired.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left));
}

bool onAppThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

std::string socketPath(const std::string& dir, const std::string& cls, int pid) {
  return dir + "/" + cls + "." + std::to_string(pid);
}

bool fillAddr(sockaddr_un* a, const std::string& path) {
  memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // Equality is refused too, since the terminating zero needs a byte: with the 108 bytes Linux
  // gives sun_path, the longest path accepted is 107.
  if (path.size() >= sizeof a->sun_path) return false;
  memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The runtime directory must be ours alone before a socket is put there or trusted.
bool privateDir(const std::string& dir) {
  struct stat st;
  // lstat does not follow links, so a symbolic link fails the directory test even if it leads to a
  // good directory. Any group or other bit refuses it: 0700 passes, 0750 leaves 050 and does not.
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// The time limit covers the whole buffer, not each piece. MSG_NOSIGNAL turns a peer that has gone
// into an EPIPE error; without it the SIGPIPE signal would by default end the process.
bool sendAll(int fd, const char* p, size_t n, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) { p += k; n -= size_t(k); continue; }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN) return false;
    pollfd pf = {fd, POLLOUT, 0};
    int left = msLeft(deadline);
    if (left == 0 || poll(&pf, 1, left) <= 0) return false;
  }
  return true;
}

// ---- serving -------------------------------------------------------------------------------
void serveJob(OS_ENDPOINTFN fn, void* user, Job& job) {
  // The handler writes its answer four bytes in, so the length can be put in front afterwards and
  // both go out in one piece.
  std::string frame(4 + OS_ENDPOINT_MAXFRAME, '\0');
  size_t len = 0;
  bool ok = fn(user, (const BYTE*)job.request.data(), job.request.size(), (BYTE*)frame.data() + 4, &len);
  if (ok && len <= OS_ENDPOINT_MAXFRAME) {
    put32((BYTE*)frame.data(), ULONG(len));
    if (!sendAll(job.fd, frame.data(), 4 + len, kAnswerWriteMs))
      os_LogStdErr("ipc endpoint: answer not delivered (%s)\n", strerror(errno));
  }
  close(job.fd);
}

// Serves every queued request, one at a time, without holding the lock while a handler runs
// (handlers may call out to other processes and be re-entered).
void drainJobs() {
  // The counter is emptied before the queue is looked at. handOver queues first and posts second,
  // so a job arriving after this read posts again; emptying it after the queue was found empty
  // could swallow that wake-up.
  if (g_wakeFd >= 0) {
    uint64_t count;
    while (read(g_wakeFd, &count, sizeof count) > 0) {}
  }
  for (;;) {
    Job job;
    OS_ENDPOINTFN fn = nullptr;
    void* user = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      for (Endpoint* ep : g_eps)
        if (!ep->jobs.empty()) {
          job = ep->jobs.front();
          ep->jobs.pop_front();
          fn = ep->fn;
          user = ep->user;
          break;
        }
    }
    // os_EndpointOpen refuses a null handler, so a null fn here can only mean that no endpoint had
    // a job waiting.
    if (!fn) return;
    serveJob(fn, user, job);
  }
}

// Called on the listener thread with a complete request; the job's fd passes along and is closed
// here if the queue is full, otherwise by serveJob or os_EndpointClose.
void handOver(Endpoint* ep, Job job) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) { // no main loop to serve on: answer here
    serveJob(ep->fn, ep->user, job);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (ep->jobs.size() >= kMaxJobs) {
      os_LogStdErr("ipc endpoint %s: %zu requests waiting, one dropped\n", ep->cls.c_str(), ep->jobs.size());
      close(job.fd);
      return;
    }
    ep->jobs.push_back(std::move(job));
  }
  uint64_t one = 1;
  if (write(g_wakeFd, &one, sizeof one) < 0) {} // a full counter is still posted
  // Queued to the application object, so the jobs are served on its thread. A caller waiting in
  // os_EndpointCall may have been woken by g_wakeFd and served them already; this later run then
  // finds the queues empty and returns.
  QMetaObject::invokeMethod(app, [] { drainJobs(); }, Qt::QueuedConnection);
}

// ---- listener thread -----------------------------------------------------------------------
struct Conn {
  int fd;
  std::string buf;
  Clock::time_point deadline;
};

// Takes what arrived on a connection. Returns true when the connection is finished with (the
// request handed over or the connection dropped).
bool readConn(Endpoint* ep, Conn& c) {
  char tmp[1024];
  for (;;) {
    // Reads until the socket would block, which leaves the connection open for the next poll. A
    // return of 0 means the peer closed before its request was whole.
    ssize_t k = recv(c.fd, tmp, sizeof tmp, MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno == EAGAIN) return false;
    if (k <= 0) {
      if (!c.buf.empty())
        os_LogStdErr("ipc endpoint %s: incomplete request (%zu bytes) dropped\n", ep->cls.c_str(), c.buf.size());
      close(c.fd);
      return true;
    }
    c.buf.append(tmp, size_t(k));
    if (c.buf.size() >= 4) {
      ULONG len = get32(c.buf.data());
      // Checked as soon as the prefix is there, so a bad length is refused before its data piles
      // up. Bytes beyond the frame are an error, as a connection carries one request: for a length
      // of 10 exactly 14 bytes must arrive, and a 15th drops it.
      if (len == 0 || len > OS_ENDPOINT_MAXFRAME || c.buf.size() > 4 + size_t(len)) {
        os_LogStdErr("ipc endpoint %s: malformed request frame dropped\n", ep->cls.c_str());
        close(c.fd);
        return true;
      }
      if (c.buf.size() == 4 + size_t(len)) {
        handOver(ep, Job{c.fd, c.buf.substr(4)});
        return true;
      }
    }
  }
}

void acceptConn(Endpoint* ep, std::vector<Conn>& conns) {
  // Takes one connection per round. Others still waiting keep the listening socket readable, so
  // the next poll returns at once for them.
  int fd = accept4(ep->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  unsigned uid = 0;
  if (!os_EndpointPeerIsUs(fd, &uid)) {
    os_LogStdErr("ipc endpoint %s: connection from uid %u dropped\n", ep->cls.c_str(), uid);
    close(fd);
    return;
  }
  if (conns.size() >= kMaxConnections) {
    os_LogStdErr("ipc endpoint %s: too many connections, one dropped\n", ep->cls.c_str());
    close(fd);
    return;
  }
  conns.push_back(Conn{fd, std::string(), Clock::now() + std::chrono::milliseconds(OS_ENDPOINT_READ_MS)});
}

// Slots 0 and 1 of pfs are the stop pipe and the listening socket; connection i sits in slot 2 +
// i. conns must therefore not change between filling pfs and reading the results.
void listenLoop(Endpoint* ep) {
  std::vector<Conn> conns;
  std::vector<pollfd> pfs;
  for (;;) {
    pfs.clear();
    pfs.push_back({ep->stopRd, POLLIN, 0});
    pfs.push_back({ep->listenFd, POLLIN, 0});
    int timeout = -1;
    for (Conn& c : conns) {
      pfs.push_back({c.fd, POLLIN, 0});
      int left = msLeft(c.deadline);
      // The nearest deadline sets the timeout, so a silent connection is dropped on time even if
      // nothing else happens. With no connections it stays -1 and poll waits without limit.
      if (timeout < 0 || left < timeout) timeout = left;
    }
    int r = poll(pfs.data(), pfs.size(), timeout);
    if (r < 0 && errno != EINTR) {
      os_LogStdErr("ipc endpoint %s: poll failed: %s\n", ep->cls.c_str(), strerror(errno));
      break;
    }
    if (r > 0 && pfs[0].revents) break;
    std::vector<Conn> keep;
    for (size_t i = 0; i < conns.size(); i++) {
      Conn& c = conns[i];
      if (r > 0 && pfs[2 + i].revents && readConn(ep, c)) continue;
      if (msLeft(c.deadline) == 0) {
        os_LogStdErr("ipc endpoint %s: request not complete within %d ms, dropped\n", ep->cls.c_str(),
                     OS_ENDPOINT_READ_MS);
        close(c.fd);
        continue;
      }
      keep.push_back(std::move(c));
    }
    conns.swap(keep);
    // Accepting comes last, after the loop over the slots: a connection added earlier would have
    // no slot in this round's pfs.
    if (r > 0 && (pfs[1].revents & POLLIN)) acceptConn(ep, conns);
  }
  for (Conn& c : conns) close(c.fd);
}

// The caller must hold g_mu, and may use the pointer after releasing it only if it has taken the
// endpoint out of g_eps.
Endpoint* findEp(const char* cls) {
  for (Endpoint* ep : g_eps)
    if (ep->cls == cls) return ep;
  return nullptr;
}
} // namespace

// ---- open and close --------------------------------------------------------------------------
bool os_EndpointClassValid(const char* c) {
  if (!c || !*c || *c == '.') return false;
  size_t n = 0;
  for (; c[n]; n++) {
    char ch = c[n];
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              ch == '_' || ch == '.';
    // n counts from 0, so the 65th character is the one refused. The empty name was turned away
    // above.
    if (!ok || n >= 64) return false;
  }
  return true;
}

bool os_EndpointPeerIsUs(int fd, unsigned* peerUid) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  // Filled in even when the uid is a foreign one, so that callers can log it; left untouched if
  // the credentials cannot be read.
  if (peerUid) *peerUid = unsigned(cred.uid);
  return cred.uid == geteuid();
}

int os_EndpointOpen(const char* cls, OS_ENDPOINTFN fn, void* user) {
  if (!os_EndpointClassValid(cls) || !fn) {
    os_LogStdErr("ipc endpoint: bad class name \"%s\"\n", cls ? cls : "(null)");
    return EINVAL;
  }
  // Held to the end, so two threads cannot both find the class free, and os_EndpointClose cannot
  // find the endpoint before its listener thread is assigned.
  std::lock_guard<std::mutex> lock(g_mu);
  if (findEp(cls)) return EEXIST;
  std::string dir = OSYS::RuntimeDir().c_str();
  if (!privateDir(dir)) {
    os_LogStdErr("ipc endpoint %s: runtime directory %s is missing or not private\n", cls, dir.c_str());
    return EPERM;
  }
  std::string path = socketPath(dir, cls, getpid());
  std::string tmp = path + ".new";
  sockaddr_un addr;
  // Tests the temporary name, which is four characters longer than the final one, so the final
  // path fits as well.
  if (!fillAddr(&addr, tmp)) {
    os_LogStdErr("ipc endpoint %s: socket path %s too long\n", cls, path.c_str());
    return ENAMETOOLONG;
  }
  if (g_wakeFd < 0) g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int fds[2];
  if (g_wakeFd < 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int err = errno;
    close(fds[0]);
    close(fds[1]);
    return err;
  }
  // Bound and listening under a temporary name first: a caller that finds the final name
  // always reaches a listener, so a refused connection reliably means a dead owner.
  unlink(tmp.c_str());
  int err = 0;
  if (bind(fd, (sockaddr*)&addr, sizeof addr) != 0 || chmod(tmp.c_str(), 0600) != 0 || listen(fd, 16) != 0 ||
      rename(tmp.c_str(), path.c_str()) != 0)
    err = errno ? errno : EIO;
  if (err) {
    os_LogStdErr("ipc endpoint %s: cannot listen on %s: %s\n", cls, path.c_str(), strerror(err));
    unlink(tmp.c_str());
    close(fd);
    close(fds[0]);
    close(fds[1]);
    return err;
  }
  auto* ep = new Endpoint;
  ep->cls = cls;
  ep->path = path;
  ep->fn = fn;
  ep->user = user;
  ep->listenFd = fd;
  ep->stopRd = fds[0];
  ep->stopWr = fds[1];
  g_eps.push_back(ep);
  ep->listener = std::thread(listenLoop, ep);
  return 0;
}

void os_EndpointClose(const char* cls) {
  Endpoint* ep = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ep = findEp(cls ? cls : "");
    if (!ep) return;
    g_eps.erase(std::find(g_eps.begin(), g_eps.end(), ep));
  }
  // The lock is released by now and has to be: the listener may be in handOver waiting for it, and
  // join would then never return. After the join nothing adds to jobs, so they are closed without
  // the lock.
  char b = 1;
  if (write(ep->stopWr, &b, 1) < 0) {}
  ep->listener.join();
  close(ep->listenFd);
  unlink(ep->path.c_str());
  for (Job& j : ep->jobs) close(j.fd);
  close(ep->stopRd);
  close(ep->stopWr);
  delete ep;
}

// ---- peers and calls -----------------------------------------------------------------------
std::vector<int> os_EndpointPeers(const char* cls) {
  std::vector<int> pids;
  if (!os_EndpointClassValid(cls)) return pids;
  std::string dir = OSYS::RuntimeDir().c_str();
  DIR* d = opendir(dir.c_str());
  if (!d) return pids;
  std::string prefix = std::string(cls) + ".";
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* digits = name + prefix.size();
    // Accepts digits only, which skips temporary names such as "abc.12.new" and, for class "abc",
    // the socket "abc.d.12" of class "abc.d". At most nine digits keep atoi within an int.
    if (!*digits || strlen(digits) > 9 || strspn(digits, "0123456789") != strlen(digits)) continue;
    int pid = atoi(digits);
    if (pid > 0 && pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  return pids;
}

namespace {
// One peer's exchange: out is sent up to sent, then in collects the answer. done ends the polling
// for this peer; answered is set only along with it, when a whole frame has arrived.
struct Call {
  int pid;
  int fd;
  std::string out;
  size_t sent = 0;
  std::string in;
  bool done = false, answered = false;
};

// Connects to one peer; -1 when it cannot be reached (a dead owner's socket is removed).
int connectPeer(const std::string& dir, const char* cls, int pid) {
  std::string path = socketPath(dir, cls, pid);
  sockaddr_un addr;
  if (!fillAddr(&addr, path)) return -1;
  // Only a socket of ours is talked to (the peer's credentials are checked again after connect).
  struct stat own;
  if (lstat(path.c_str(), &own) != 0 || !S_ISSOCK(own.st_mode) || own.st_uid != geteuid()) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (sockaddr*)&addr, sizeof addr) != 0) {
    int err = errno;
    close(fd);
    struct stat st;
    // Refusal means the name is there but nobody listens, so the file is removed. Other errors
    // leave it alone; ENOENT is not even logged, as the peer may simply have closed after it was
    // listed.
    if (err == ECONNREFUSED && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      unlink(path.c_str());
      os_LogStdErr("ipc endpoint %s: stale socket of process %d removed\n", cls, pid);
    } else if (err != ENOENT) {
      os_LogStdErr("ipc endpoint %s: process %d not reached: %s\n", cls, pid, strerror(err));
    }
    return -1;
  }
  unsigned uid = 0;
  if (!os_EndpointPeerIsUs(fd, &uid)) {
    os_LogStdErr("ipc endpoint %s: process %d runs as uid %u, skipped\n", cls, pid, uid);
    close(fd);
    return -1;
  }
  return fd;
}

// Moves one call on after poll said its socket is ready.
void stepCall(Call& c, short revents) {
  // Sending and receiving never share a step: once the last byte is out, os_EndpointCall polls
  // this socket for POLLIN instead of POLLOUT.
  if (c.sent < c.out.size()) {
    if (revents & (POLLERR | POLLHUP)) { c.done = true; return; }
    ssize_t k = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) c.sent += size_t(k);
    else if (k < 0 && errno != EAGAIN && errno != EINTR) c.done = true;
    return;
  }
  char tmp[1024];
  for (;;) {
    ssize_t k = recv(c.fd, tmp, sizeof tmp, MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno == EAGAIN) return;
    if (k <= 0) { c.done = true; return; } // closed without (a whole) answer
    c.in.append(tmp, size_t(k));
    if (c.in.size() >= 4) {
      ULONG len = get32(c.in.data());
      if (len > OS_ENDPOINT_MAXFRAME) { c.done = true; return; }
      // Unlike a request, an answer may be empty: a prefix of zero alone counts as answered with
      // no data. Bytes after the frame are cut off.
      if (c.in.size() >= 4 + size_t(len)) {
        c.in = c.in.substr(4, len);
        c.answered = c.done = true;
        return;
      }
    }
  }
}
} // namespace

std::vector<OS_ENDPOINTANSWER> os_EndpointCall(const char* cls, const std::vector<int>& pids, const void* request,
                                               size_t n, LONG ms) {
  std::vector<OS_ENDPOINTANSWER> result;
  if (!os_EndpointClassValid(cls) || !request || n == 0 || n > OS_ENDPOINT_MAXFRAME) return result;
  std::string dir = OSYS::RuntimeDir().c_str();
  if (!privateDir(dir)) {
    os_LogStdErr("ipc endpoint %s: runtime directory %s is missing or not private\n", cls, dir.c_str());
    return result;
  }
  std::string frame(4, '\0');
  put32((BYTE*)frame.data(), ULONG(n));
  frame.append((const char*)request, n);

  std::vector<Call> calls;
  for (int pid : os_EndpointPeers(cls)) {
    // An empty list means every peer. A pid that is listed but has no socket gets no entry in the
    // result at all, whereas one that cannot be connected gets an unanswered entry.
    if (!pids.empty() && std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
    int fd = connectPeer(dir, cls, pid);
    if (fd < 0) {
      result.push_back({pid, false, std::string()});
      continue;
    }
    Call c;
    c.pid = pid;
    c.fd = fd;
    c.out = frame;
    calls.push_back(std::move(c));
  }

  bool serve = false;
  // Handlers belong on the application's thread, so a call made from another thread only waits and
  // leaves the jobs to the main loop.
  if (onAppThread()) {
    std::lock_guard<std::mutex> lock(g_mu);
    serve = !g_eps.empty() && g_wakeFd >= 0;
  }
  // With ms at 0 or below the loop ends before its first send, and each connected peer comes back
  // unanswered.
  auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  std::vector<pollfd> pfs;
  std::vector<size_t> which;
  for (;;) {
    pfs.clear();
    which.clear();
    for (size_t i = 0; i < calls.size(); i++)
      if (!calls[i].done) {
        pfs.push_back({calls[i].fd, short(calls[i].sent < calls[i].out.size() ? POLLOUT : POLLIN), 0});
        which.push_back(i);
      }
    if (pfs.empty()) break;
    int left = msLeft(deadline);
    if (left == 0) break;
    // Added last so that the first slots still match the entries of which, and the wake descriptor
    // is always pfs.back().
    if (serve) pfs.push_back({g_wakeFd, POLLIN, 0});
    int r = poll(pfs.data(), pfs.size(), left);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    for (size_t k = 0; k < which.size(); k++)
      if (pfs[k].revents) stepCall(calls[which[k]], pfs[k].revents);
    if (serve && pfs.back().revents) drainJobs();
  }
  for (Call& c : calls) {
    close(c.fd);
    // Only a peer that was still pending is reported as a timeout; one that closed or failed has
    // done set and is returned unanswered without this message.
    if (!c.answered && !c.done)
      os_LogStdErr("ipc endpoint %s: no answer from process %d within %d ms\n", cls, c.pid, int(ms));
    result.push_back({c.pid, c.answered, c.answered ? c.in : std::string()});
  }
  return result;
}
