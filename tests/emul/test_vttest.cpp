// vttest as the acceptance peer: vttest runs on a pseudo-terminal, its output goes through
// the VT220 state machine into cells, answers go back to it; a script steps through its
// menus and every screen is compared with the expected layout kept in vttest/NN_name.txt.
//
// Script (vttest/script.txt): one step a line, "name keys": wait until vttest is quiet,
// compare the screen with vttest/name.txt (a name "-" is not compared), then send keys. With the
// environment variable VTTEST_RECORD=1 the screens are written instead of compared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "emvt.h"
#include "memscreen.h"

namespace {

class PTYSCREEN : public MEMSCREEN {
public:
  using MEMSCREEN::MEMSCREEN;
  int fd = -1;
  void Reply(const char* s, int n) override {
    if (fd >= 0 && n > 0) (void)!write(fd, s, (size_t)n);
  }
};

std::string Escape(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      o += '\\';
      o += (char)c;
    } else if (c < 0x20 || c >= 0x7F) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", c);
      o += b;
    } else o += (char)c;
  }
  return o;
}

// The screen as text: one line per row, then the attribute rows that are not plain.
std::string Layout(MEMSCREEN& s) {
  std::ostringstream o;
  o << "size " << s.cols_ << "x" << s.rows_ << "\n";
  for (int y = 0; y < s.rows_; y++) {
    std::string r;
    for (int x = 0; x < s.cols_; x++) r += (char)(s.At(x, y).ch ? s.At(x, y).ch : ' ');
    while (!r.empty() && r.back() == ' ') r.pop_back();
    char n[16];
    snprintf(n, sizeof n, "r%02d ", y);
    o << n << "\"" << Escape(r) << "\"\n";
  }
  for (int y = 0; y < s.rows_; y++) {
    std::string a;
    bool any = false;
    for (int x = 0; x < s.cols_; x++) {
      uint16_t v = s.At(x, y).attr;
      int d = ((v & EMA_BOLD) ? 1 : 0) | ((v & EMA_UNDERLINE) ? 2 : 0) | ((v & EMA_BLINK) ? 4 : 0) | ((v & EMA_REVERSE) ? 8 : 0);
      a += "0123456789abcdef"[d];
      any |= d != 0;
    }
    if (!any) continue;
    while (!a.empty() && a.back() == '0') a.pop_back();
    char n[16];
    snprintf(n, sizeof n, "a%02d ", y);
    o << n << "\"" << a << "\"\n";
  }
  return o.str();
}

std::string Unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      if (c == 'r') o += '\r';
      else if (c == 'n') o += '\n';
      else if (c == 'e') o += '\x1b';
      else if (c == 'x') {
        o += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
        i += 2;
      } else o += c;
    } else o += s[i];
  }
  return o;
}

TEST(Vttest, ScreensMatchTheirExpectedLayouts) {
  if (access("/usr/bin/vttest", X_OK) != 0) FAIL() << "vttest is not installed (Debian package vttest)";
  std::ifstream script(std::string(EMUL_VTTEST_DIR) + "/script.txt");
  ASSERT_TRUE(script) << "script.txt missing";
  bool record = getenv("VTTEST_RECORD") != nullptr;

  PTYSCREEN scr(80, 24);
  EMVT_OPTS o;
  o.utf8 = false; // vttest speaks 7- and 8-bit DEC
  EMVT vt(&scr, 80, 24, o);
  struct winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "vt220", 1);
    execl("/usr/bin/vttest", "vttest", (char*)nullptr);
    _exit(127);
  }
  scr.fd = master;
  auto pump = [&](int quietMs, int maxMs) {
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    char buf[4096];
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count() >= quietMs) return true;
      if (std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() >= maxMs) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return true;
        vt.FeedBytes(buf, (int)n);
        if (scr.cols_ != vt.Cols()) vt.SetSize(scr.cols_, scr.rows_);
        last = std::chrono::steady_clock::now();
      }
    }
  };
  std::string line;
  int steps = 0;
  while (std::getline(script, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name, keys;
    ls >> name;
    std::getline(ls, keys);
    size_t a = keys.find('"'), b = keys.rfind('"');
    keys = (a != std::string::npos && b > a) ? Unescape(keys.substr(a + 1, b - a - 1)) : "";
    pump(900, 15000);
    if (name == "-") { // a screen passed on the way (menus seen before)
      if (!keys.empty()) (void)!write(master, keys.data(), keys.size());
      continue;
    }
    std::string path = std::string(EMUL_VTTEST_DIR) + "/" + name + ".txt";
    std::string got = Layout(scr);
    if (record) {
      std::ofstream(path) << "# vttest screen " << name << "\n" << got;
    } else {
      std::ifstream in(path);
      ASSERT_TRUE(in) << "no expected layout " << path;
      std::string want((std::istreambuf_iterator<char>(in)), {});
      want = want.substr(want.find('\n') + 1);
      EXPECT_EQ(got, want) << "screen " << name << " differs";
    }
    steps++;
    if (!keys.empty()) (void)!write(master, keys.data(), keys.size());
  }
  EXPECT_GT(steps, 10);
  kill(pid, SIGKILL);
  int st;
  waitpid(pid, &st, 0);
  close(master);
}

} // namespace
