// A small scripted TCP server on 127.0.0.1 for the bad-peer cases: accepts one client and
// runs a function on the connected socket in a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <iterator>
#include <vector>
#include <string>
#include <thread>

// A text that a peer's thread writes and the test reads.
class NOTE {
public:
  void Set(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    s_ = s;
  }
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    s_ += s;
  }
  // Returns a copy, so the caller can search or print the text after the lock is released while
  // the peer's thread goes on writing.
  std::string Get() {
    std::lock_guard<std::mutex> g(m_);
    return s_;
  }
private:
  std::mutex m_;
  std::string s_;
};

class NETPEER {
public:
  // Binds to port 0, so the kernel picks a free port, and getsockname reads it back. Listening
  // starts before the constructor returns, so a client may connect at once, even before the thread
  // reaches accept.
  explicit NETPEER(std::function<void(int)> script, int backlog = 1) : script_(std::move(script)) {
    ls_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(ls_, (sockaddr*)&a, sizeof a);
    socklen_t l = sizeof a;
    getsockname(ls_, (sockaddr*)&a, &l);
    port = ntohs(a.sin_port);
    listen(ls_, backlog);
    // An empty script starts no thread; the object then just holds a listening port.
    if (script_)
      t_ = std::thread([this] {
        pollfd pf{ls_, POLLIN, 0};
        // The wait is limited to 15 seconds so that the join in the destructor returns even if no
        // client comes.
        if (poll(&pf, 1, 15000) <= 0)
          return;
        int c = accept(ls_, nullptr, nullptr);
        if (c < 0)
          return;
        script_(c);
        close(c);
      });
  }
  ~NETPEER() {
    // Blocks until the script has returned, and closes the listening socket only then because the
    // thread uses it. What a script captures by reference must be declared before its NETPEER, so
    // that it outlives the thread.
    if (t_.joinable())
      t_.join();
    close(ls_);
  }
  std::string Target() const { return "127.0.0.1:" + std::to_string(port); }
  int port = 0;

private:
  std::function<void(int)> script_;
  int ls_ = -1;
  std::thread t_;
};

// Reads what arrives on fd for up to ms (stops early once until is seen).
inline std::string ReadFor(int fd, int ms, const std::string& until = "") {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd pf{fd, POLLIN, 0};
    // Short polls let the loop check the deadline; a silent peer delays the return by about 50 ms
    // at most.
    if (poll(&pf, 1, 50) <= 0)
      continue;
    char b[4096];
    ssize_t n = recv(fd, b, sizeof b, 0);
    if (n <= 0)
      break;
    got.append(b, n);
    // Searches all that was gathered, so a marker split over two reads is still found. Bytes that
    // came after it are returned too.
    if (!until.empty() && got.find(until) != std::string::npos)
      break;
  }
  return got;
}
inline void SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    // A send may take only part of the text, so off advances by what was taken. MSG_NOSIGNAL turns
    // a closed connection into an error return instead of SIGPIPE.
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    off += n;
  }
}

// Starts a program in the background; the object ends it by its process id.
class CHILD {
public:
  explicit CHILD(const std::vector<std::string>& argv) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      std::vector<char*> a;
      for (auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      execvp(a[0], a.data());
      _exit(127);
    }
  }
  ~CHILD() { Stop(); }
  void Stop() {
    // The test keeps -1 away from kill, where it would address every process it may signal: that
    // is the value after a failed fork and after an earlier Stop.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
private:
  pid_t pid_ = -1;
};


inline bool WaitPath(const std::string& p, int ms = 5000) {
  for (int i = 0; i < ms / 20; i++) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

inline bool WaitFile(const std::string& path, const std::string& what, int ms = 8000) {
  for (int i = 0; i < ms / 50; i++) {
    if (Slurp(path).find(what) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}


inline bool WaitNote(NOTE& n, const std::string& what, int ms = 5000) {
  for (int i = 0; i < ms / 20; i++) {
    if (n.Get().find(what) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
