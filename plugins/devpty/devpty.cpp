// devpty.so: device 11 "Local Shell". Runs a program on a pseudo-terminal: the user's $SHELL
// (else /bin/sh) or the program the options name. The program gets its arguments as a vector,
// never through a shell, and TERM from the emulation's terminal type.
// Options after "[11]": <program> <arguments...>   (empty: $SHELL; "..." and '...' quote,
//   a backslash escapes the next character)
// Carrier is on while the program runs. The window size comes from the session's screen size
// at open and from dev_Control("WINSIZE <columns> <rows>") afterwards. Closing hangs up the
// terminal (SIGHUP to the program's process group), then kills it if it does not end within a
// second; the program is always reaped.
#include <csignal>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include "devio/devio.h"
#include "tev/opts.h"

extern char** environ;

namespace {

// Splits an option text into an argument vector.
std::vector<std::string> SplitArgs(const std::string& s, bool* ok) {
  std::vector<std::string> out;
  std::string cur;
  bool have = false;
  char quote = 0;
  *ok = true;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '\\' && quote == '"' && i + 1 < s.size()) cur += s[++i];
      else cur += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      have = true;
    } else if (c == '\\' && i + 1 < s.size()) {
      cur += s[++i];
      have = true;
    } else if (c == ' ' || c == '\t') {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (quote) *ok = false;
  if (have) out.push_back(cur);
  return out;
}

// The executable a program name stands for (PATH search when it has no "/"); "" if none.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

class DevPty : public DEVIO {
public:
  using DEVIO::DEVIO;
  ~DevPty() override { dev_Close(); }

  void dev_SetOpts(const char* options) override {
    // The program is chosen at open; a new one takes effect at the next open.
    opts_ = std::string("[11]") + Body(options);
  }
  void dev_QueryInfo(char* buffer) override { Copy(buffer, "Local Shell " + program_, 128); }

  int dev_Open(const char* options) override {
    dev_Close();
    std::string body = Body(options);
    opts_ = "[11]" + body;
    error_.clear();
    bool ok;
    std::vector<std::string> args = SplitArgs(body, &ok);
    if (!ok) return Fail(EINVAL, "unbalanced quote in the program line");
    if (args.empty()) {
      const char* sh = getenv("SHELL");
      args.push_back(sh && *sh ? sh : "/bin/sh");
    }
    std::string exe = FindProgram(args[0]);
    if (exe.empty()) return Fail(ENOENT, args[0]);
    program_ = args[0];
    if (!OpenWake()) return Fail(errno, "pipe");

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return Fail(errno, "posix_openpt");
    char slave[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, slave, sizeof(slave)) != 0) {
      int e = errno;
      close(master);
      return Fail(e, "pseudo-terminal");
    }
    struct winsize ws = WinSize();
    ioctl(master, TIOCSWINSZ, &ws);

    // Everything the child needs is prepared before fork: it only calls async-signal-safe
    // functions afterwards.
    std::string term = "TERM=" + TermName();
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++)
      if (strncmp(*e, "TERM=", 5) != 0) env.push_back(*e);
    env.push_back(term);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      int e = errno;
      close(master);
      return Fail(e, "pipe");
    }
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      close(master);
      close(report[0]);
      close(report[1]);
      return Fail(e, "fork");
    }
    if (pid == 0) {
      sigset_t all;
      sigemptyset(&all);
      sigprocmask(SIG_SETMASK, &all, nullptr);
      for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGWINCH}) signal(s, SIG_DFL);
      setsid();
      int fd = open(slave, O_RDWR);
      if (fd < 0) ChildFail(report[1]);
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      execve(exe.c_str(), argv.data(), envp.data());
      ChildFail(report[1]);
    }
    close(report[1]);
    int childErr = 0;
    ssize_t r;
    do r = read(report[0], &childErr, sizeof(childErr)); while (r < 0 && errno == EINTR);
    close(report[0]);
    if (r == (ssize_t)sizeof(childErr)) { // exec failed: the child has already ended
      waitpid(pid, nullptr, 0);
      close(master);
      return Fail(childErr, exe);
    }
    master_ = master;
    {
      std::lock_guard<std::mutex> l(childMx_);
      pid_ = pid;
      exited_ = false;
      eof_ = false;
      status_ = 0;
    }
    open_ = true;
    return 0;
  }

  void dev_Close() override {
    if (!open_) return;
    StopReaders();
    pid_t pid;
    {
      std::lock_guard<std::mutex> l(childMx_);
      pid = exited_ ? 0 : pid_;
    }
    if (pid > 0) {
      kill(-pid, SIGHUP);
      kill(pid, SIGHUP);
      bool gone = false;
      for (int i = 0; i < 100 && !gone; i++) {
        gone = Reap(false);
        if (!gone) usleep(10000);
      }
      if (!gone) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        Reap(true);
      }
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
    open_ = false;
  }

  int dev_QueryCarrier() override {
    if (!open_) return 0;
    Reap(false);
    std::lock_guard<std::mutex> l(childMx_);
    return exited_ ? 0 : 1;
  }
  void dev_StatusText(char* buffer) override {
    if (!buffer) return;
    char line[512];
    std::lock_guard<std::mutex> l(childMx_);
    if (exited_)
      snprintf(line, sizeof(line), "LOCAL SHELL: PROGRAM=\"%s\" ENDED (%s %d)\r\n", program_.c_str(),
               WIFSIGNALED(status_) ? "SIGNAL" : "EXIT", WIFSIGNALED(status_) ? WTERMSIG(status_) : WEXITSTATUS(status_));
    else
      snprintf(line, sizeof(line), "LOCAL SHELL: PROGRAM=\"%s\" PID=%d SIZE=%dx%d\r\n", program_.c_str(), (int)pid_, cols_, rows_);
    strncat(buffer, line, 4095 - strlen(buffer));
    if (!error_.empty()) strncat(buffer, ("LOCAL SHELL: ERROR=" + error_ + "\r\n").c_str(), 4095 - strlen(buffer));
  }
  void dev_Write(const unsigned char* bytes, int count) override {
    if (!open_ || master_ < 0 || !bytes || count <= 0) return;
    if (!WriteAll(master_, bytes, count)) error_ = strerror(errno);
  }
  int dev_NumAvail() override {
    ReaderGuard guard(this); // asked by the reader while a close may be under way
    return closing_ || !open_ ? 0 : FdAvail(master_);
  }
  int dev_Read(unsigned char* buffer, int* count) override {
    ReaderGuard inRead(this); // the descriptors stay until this read has returned
    if (closing_ || !open_ || master_ < 0) { *count = 0; return -1; }
    bool ended;
    {
      std::lock_guard<std::mutex> l(childMx_);
      ended = eof_;
    }
    if (ended) { *count = 0; return WaitClosed(); }
    int rc = ReadFd(master_, buffer, count);
    if (rc == 1) { // the program's side of the terminal is gone; the reader waits for close
      Reap(false);
      std::lock_guard<std::mutex> l(childMx_);
      eof_ = true;
      *count = 0;
      return 0;
    }
    return rc;
  }
  void dev_Control(const char* command, char* result, int size) override {
    std::string c = command ? command : "";
    std::string reply = "OK";
    int cols, rows;
    if (sscanf(c.c_str(), "WINSIZE %d %d", &cols, &rows) == 2) {
      if (cols < 1 || rows < 1 || cols > 1000 || rows > 1000) reply = "ERROR bad size";
      else {
        cols_ = cols;
        rows_ = rows;
        struct winsize ws = {(unsigned short)rows, (unsigned short)cols, 0, 0};
        if (master_ < 0 || ioctl(master_, TIOCSWINSZ, &ws) != 0) reply = "ERROR not open";
      }
    } else if (c == "PID") {
      std::lock_guard<std::mutex> l(childMx_);
      reply = std::to_string(exited_ ? 0 : (int)pid_);
    } else if (c == "STATUS") {
      Reap(false);
      std::lock_guard<std::mutex> l(childMx_);
      reply = !exited_ ? "RUNNING" : "EXIT " + std::to_string(WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_));
    } else {
      reply = "ERROR unknown command";
    }
    Copy(result, reply, size > 0 ? size : 0);
  }

private:
  std::string StdOpts() override { return "[11]"; }

  [[noreturn]] static void ChildFail(int fd) {
    int e = errno;
    ssize_t w = write(fd, &e, sizeof(e));
    (void)w;
    _exit(127);
  }
  struct winsize WinSize() {
    SSHOST* h = Host();
    int cols = 80, rows = 24;
    if (h && h->opts) {
      if (h->opts->WinWidth > 0) cols = h->opts->WinWidth;
      if (h->opts->WinHeight > 0) rows = h->opts->WinHeight;
    }
    cols_ = cols;
    rows_ = rows;
    struct winsize ws = {(unsigned short)rows, (unsigned short)cols, 0, 0};
    return ws;
  }
  std::string TermName() {
    SSHOST* h = Host();
    char buf[64] = {0};
    if (h && h->QueryUnixName && h->QueryUnixName(0, buf) && buf[0]) return buf;
    return "dumb";
  }
  // Collects the program's exit status; true once it has ended.
  bool Reap(bool wait) {
    std::lock_guard<std::mutex> l(childMx_);
    if (exited_ || pid_ <= 0) return true;
    int st = 0;
    pid_t r;
    do r = waitpid(pid_, &st, wait ? 0 : WNOHANG); while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      exited_ = true;
      status_ = st;
      return true;
    }
    return false;
  }
  int Fail(int e, const std::string& what) {
    error_ = what + ": " + strerror(e);
    fprintf(stderr, "devpty: %s\n", error_.c_str());
    return e ? e : -1;
  }

  std::string program_, error_;
  int master_ = -1;
  std::atomic<bool> open_{false};
  std::mutex childMx_;
  pid_t pid_ = 0;
  bool exited_ = false, eof_ = false;
  int status_ = 0;
  int cols_ = 80, rows_ = 24;
};

} // namespace

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Local Shell");
  ids[0] = 11;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0) return nullptr;
  return new DevPty(host, 11);
}
