// The local message bus endpoint (os_bus.h): a listener thread that accepts connections of this
// user only, a reader thread per connection that cuts the byte stream into frames, and the
// hand-off of frames and closes to the main thread.
#include "platform/os_bus.h"
#include "platform/os_ipc.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// Carries length-prefixed frames over a Unix socket and, while a Qt application exists, runs the
// callbacks from its event loop. Listen accepts a connection, enters it in Bus.conns and starts
// ReadFrames for it; frames and the final Closed are queued through OnMain, so a reader does not
// wait for the callbacks. Bus is the shared state: mu guards conns, and stopFd wakes threads
// blocked in poll. os_BusOpen comes first; os_BusClose ends the listener before it takes the
// connections, so none can be added behind it.
struct CONN {
  int fd = -1;
  std::mutex writeMu;
  std::thread reader;
  bool closed = false; // reported to the main thread
};

struct BUS {
  std::string path;
  OS_BUSFRAMEFN onFrame = nullptr;
  OS_BUSCLOSEFN onClose = nullptr;
  void* user = nullptr;
  int listenFd = -1, stopFd = -1;
  std::thread listener;
  std::mutex mu; // conns
  std::map<int, std::shared_ptr<CONN>> conns;
  // Not reset by os_BusClose, so a frame still queued for an old connection cannot match a new
  // one.
  int nextId = 1;
};
BUS Bus;

void OnMain(std::function<void()> fn) {
  if (QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
  else fn();
}

// Waits until fd is readable or the bus stops; false on stop or error.
bool WaitReadable(int fd) {
  // Nothing reads stopFd, so once written it stays readable and wakes the listener and all
  // readers, not just one of them.
  pollfd p[2] = {{fd, POLLIN, 0}, {Bus.stopFd, POLLIN, 0}};
  for (;;) {
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) return false;
    return true;
  }
}

bool ReadAll(int fd, void* buf, size_t n) {
  char* p = (char*)buf;
  while (n) {
    if (!WaitReadable(fd)) return false;
    ssize_t r = read(fd, p, n);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero is end of stream. Inside a frame it gives false as well, so a partial frame is dropped
    // and not delivered.
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

void Closed(int id) {
  OnMain([id] {
    std::shared_ptr<CONN> c;
    {
      std::lock_guard<std::mutex> l(Bus.mu);
      auto it = Bus.conns.find(id);
      // os_BusClose has taken the connection already; it joins and closes it itself, and onClose
      // is not called.
      if (it == Bus.conns.end()) return;
      c = it->second;
      Bus.conns.erase(it);
    }
    // The reader queues this as its last act, so the join is short. It comes before the close
    // because the reader used that descriptor.
    if (c->reader.joinable()) c->reader.join();
    close(c->fd);
    if (Bus.onClose) Bus.onClose(Bus.user, id);
  });
}

void ReadFrames(int id, int fd) {
  for (;;) {
    unsigned char len[4];
    if (!ReadAll(fd, len, 4)) break;
    // Lowest byte first: 05 01 00 00 gives 5 + 256 = 261 bytes. The limit is checked before the
    // string is allocated, so a peer cannot ask for more memory than one full frame.
    uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
    if (n > OS_BUS_MAXFRAME) {
      os_LogStdErr("os: bus frame of %u bytes refused; connection closed\n", (unsigned)n);
      break;
    }
    std::string frame(n, '\0');
    // A length of zero is a valid frame and reaches onFrame as an empty string.
    if (n && !ReadAll(fd, frame.data(), n)) break;
    OnMain([id, frame = std::move(frame)] {
      bool alive;
      {
        std::lock_guard<std::mutex> l(Bus.mu);
        // Looked up when the call runs, not when the frame was read: os_BusClose may have emptied
        // conns in between.
        alive = Bus.conns.count(id) != 0;
      }
      if (alive && Bus.onFrame) Bus.onFrame(Bus.user, id, frame);
    });
  }
  Closed(id);
}

void Listen() {
  for (;;) {
    if (!WaitReadable(Bus.listenFd)) return;
    int fd = accept4(Bus.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    unsigned uid = 0;
    if (!os_EndpointPeerIsUs(fd, &uid)) {
      os_LogStdErr("os: bus connection of uid %u refused\n", uid);
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> l(Bus.mu);
    if (Bus.conns.size() >= OS_BUS_MAXCONNECTIONS) {
      os_LogStdErr("os: bus connection refused: %d open already\n", OS_BUS_MAXCONNECTIONS);
      close(fd);
      continue;
    }
    // A partner that stops reading must not hold the main thread in a send.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto c = std::make_shared<CONN>();
    c->fd = fd;
    int id = Bus.nextId++;
    Bus.conns[id] = c;
    // Started with Bus.mu still held: Closed needs the same lock, so it cannot find the entry
    // before reader is set.
    c->reader = std::thread(ReadFrames, id, fd);
  }
}
} // namespace

int os_BusOpen(const char* name, OS_BUSFRAMEFN onFrame, OS_BUSCLOSEFN onClose, void* user) {
  if (Bus.listenFd >= 0) return EBUSY;
  if (!name || !os_EndpointClassValid(name)) return EINVAL;
  std::string dir = OSYS::RuntimeDir().c_str();
  std::string path = dir + "/" + name;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Equal length is refused too, because strcpy also writes the ending zero.
  if (path.size() >= sizeof a.sun_path) return ENAMETOOLONG;
  strcpy(a.sun_path, path.c_str());
  // A socket left by an instance that died is ours to replace; anything else is not touched.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
      os_LogStdErr("os: bus %s is not our socket; not replaced\n", path.c_str());
      return EEXIST;
    }
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // bind creates the socket file with 0777 less the mask, so 0177 gives 0600 from the start. The
  // mask belongs to the whole process and is put back at once.
  mode_t old = umask(0177);
  int r = bind(fd, (sockaddr*)&a, sizeof a);
  int err = errno;
  umask(old);
  if (r != 0 || listen(fd, 8) != 0) {
    if (r == 0) err = errno;
    os_LogStdErr("os: bus %s: %s\n", path.c_str(), strerror(err));
    close(fd);
    return err;
  }
  // The fields are filled before the listener starts, since the threads read them without a lock.
  Bus.path = path;
  Bus.onFrame = onFrame;
  Bus.onClose = onClose;
  Bus.user = user;
  Bus.listenFd = fd;
  Bus.stopFd = eventfd(0, EFD_CLOEXEC);
  Bus.listener = std::thread(Listen);
  return 0;
}

void os_BusClose() {
  if (Bus.listenFd < 0) return;
  uint64_t one = 1;
  if (write(Bus.stopFd, &one, sizeof one) < 0) {}
  if (Bus.listener.joinable()) Bus.listener.join();
  std::map<int, std::shared_ptr<CONN>> conns;
  {
    std::lock_guard<std::mutex> l(Bus.mu);
    conns.swap(Bus.conns);
  }
  for (auto& [id, c] : conns) {
    shutdown(c->fd, SHUT_RDWR);
    if (c->reader.joinable()) c->reader.join();
    close(c->fd);
  }
  // Closed only after every thread that polls these descriptors has been joined.
  close(Bus.listenFd);
  close(Bus.stopFd);
  unlink(Bus.path.c_str());
  Bus.listenFd = Bus.stopFd = -1;
  Bus.path.clear();
}

bool os_BusSend(int conn, const void* data, size_t n) {
  if (n > OS_BUS_MAXFRAME) return false;
  std::shared_ptr<CONN> c;
  {
    std::lock_guard<std::mutex> l(Bus.mu);
    auto it = Bus.conns.find(conn);
    if (it == Bus.conns.end()) return false;
    c = it->second;
  }
  // Held for the whole frame, so frames sent by several threads do not mix in the stream.
  std::lock_guard<std::mutex> w(c->writeMu);
  unsigned char len[4] = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
  std::string out((const char*)len, 4);
  out.append((const char*)data, n);
  const char* p = out.data();
  size_t left = out.size();
  while (left) {
    // MSG_NOSIGNAL makes a vanished peer an error return; without it SIGPIPE could end the
    // process.
    ssize_t r = send(c->fd, p, left, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    left -= (size_t)r;
  }
  return true;
}

void os_BusDrop(int conn) {
  std::lock_guard<std::mutex> l(Bus.mu);
  auto it = Bus.conns.find(conn);
  // Only shut down, not closed: the reader still uses the descriptor. Its read now returns zero,
  // and it goes on to Closed.
  if (it != Bus.conns.end()) shutdown(it->second->fd, SHUT_RDWR); // the reader reports the close
}

std::string os_BusPath() { return Bus.path; }
