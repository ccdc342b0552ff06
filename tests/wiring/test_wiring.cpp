// Size changes reach the device: TevMain runs on the test's main thread, a driver thread resizes
// the screen the ways the program does and asks the host for the size it now sees.
#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/vio.h"
#include "tev/opts.h"
#include "platform/os_gui.h"
#include "session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tevtest::PeerFile;
using tevtest::RunSession;
using tevtest::Screen;
using tevtest::Type;
using tevtest::WaitText;

// Hops to the main thread because the driver lambdas run on a thread of their own.
void ClearScreen() {
  os_RunOnMainThread([](void*) { term_ClearScreen(); }, nullptr);
}

struct RESIZE {
  const char* how;
  LONG cols, rows;
};

// Hands the lambda the address of a local copy, so it relies on os_RunOnMainThread returning only
// after the lambda has run. The text in how picks the path: "size request" and "emulation host"
// are compared by value, and anything else goes to vio_SetWinSize.
void Resize(const RESIZE& r) {
  RESIZE copy = r;
  os_RunOnMainThread(
      [](void* p) {
        auto* q = (RESIZE*)p;
        std::string how = q->how;
        if (how == "size request") { // an emulation's own request through its host record
          em_TrackSize((int)q->cols, (int)q->rows);
          return;
        }
        // The size options stay the screen's size: a reset of the emulation applies them again.
        Opts.WinWidth = q->cols;
        Opts.WinHeight = q->rows;
        if (how == "emulation host") em_SetWinSize(q->cols, q->rows, 0);
        else vio_SetWinSize(q->cols, q->rows);
      },
      &copy);
}

// Asks the host for its terminal size after each resize; the answer must be the new size.
void CheckSizes(const std::string& prompt, std::vector<std::string>& failures) {
  // Neighbouring steps differ in both columns and rows, so an answer still at the previous size
  // cannot pass.
  const RESIZE steps[] = {{"emulation host", 100, 30}, {"screen", 72, 20}, {"size request", 132, 40}};
  if (!WaitText(prompt, 20000)) {
    failures.push_back("no prompt: " + Screen());
    return;
  }
  for (const RESIZE& r : steps) {
    Resize(r);
    // Clearing before the command is typed removes the previous step's answer, so the wait below
    // sees only output that came after this resize.
    ClearScreen();
    Type("stty size\r");
    // stty prints rows before columns, the reverse of RESIZE: the 100x30 step waits for "30 100".
    // The newlines on both sides make it match a whole line, not part of a longer number such as
    // "130 100".
    std::string want = "\n" + std::to_string(r.rows) + " " + std::to_string(r.cols) + "\n";
    if (!WaitText(want, 10000))
      failures.push_back(std::string(r.how) + " " + std::to_string(r.cols) + "x" + std::to_string(r.rows) +
                         ": " + Screen());
  }
}

TEST(Wiring, LocalShellFollowsScreenSize) {
  std::vector<std::string> failures;
  // Set only after CheckSizes returns, so a driver that never got that far fails the test even
  // when the session ends with 0.
  bool reached = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell"}, [&] {
    CheckSizes("tev$", failures);
    reached = true;
    Type("exit\r");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(reached);
  for (auto& f : failures) ADD_FAILURE() << f;
}

// Without a device a resize tells nobody and fails nothing.
TEST(Wiring, ResizeWithoutDevice) {
  // Starts at a value the test does not accept, so a callback that never ran cannot pass for the
  // expected 0.
  int sent = -1;
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    os_RunOnMainThread([](void* p) {
      io_CloseDevice();  // a new user starts on the Local Shell
      em_SetWinSize(90, 25, 0);
      *(int*)p = io_SetWindowSize(90, 25);
    }, &sent);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(sent, 0);
}

// The File menu carries the open device's own commands after "Send Break", and only its.
TEST(Wiring, DeviceMenuFollowsTheDevice) {
  struct SEEN {
    std::string shell, telnet, back;
    int opened = -1;
  } seen;
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    os_RunOnMainThread(
        [](void* p) {
          auto* q = (SEEN*)p;
          // Lists the device's menu items by their distance from Send Break, so items added above
          // it do not change the result. With Send Break at 5 and items at 6 and 7, the string
          // starts as "5:1=...;2=...;" and the part up to the colon is cut off at the end.
          auto items = [] {
            HMENU file = os_MenuSubMenu(term_MenuBar(), 0);
            int at = os_MenuPosInMenu(file, CMD_SENDBREAK);
            std::string s = std::to_string(at) + ":";
            for (ULONG id = CMD_DEVMENU_FIRST; id <= CMD_DEVMENU_LAST; id++)
              if (os_MenuPosInMenu(file, id) != -1)
                s += std::to_string(os_MenuPosInMenu(file, id) - at) + "=" + os_MenuQueryItemText(file, id).Std() + ";";
            return s.substr(s.find(':') + 1);
          };
          q->shell = items();
          io_CloseDevice();
          q->opened = io_OpenDevice(3, "");
          q->telnet = items();
          io_CloseDevice();
          io_OpenDevice(11, "");
          // Read after a second switch, to show that the Telnet commands leave the menu with their
          // device.
          q->back = items();
        },
        &seen);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(seen.opened, 0);
  EXPECT_EQ(seen.shell, "");
  EXPECT_EQ(seen.telnet, "1=Send &Interrupt Process;2=Send &Are You There;");
  EXPECT_EQ(seen.back, "");
}

TEST(Wiring, TelnetSendsWindowSize) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"),
              pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  std::vector<std::string> failures;
  int rc = RunSession({"/U", "/Q", "/LOGIT", "telnet://127.0.0.1:" + port}, [&] {
    if (!WaitText("login:", 20000)) {
      failures.push_back("no login prompt: " + Screen());
      return;
    }
    Type(user + "\r");
    // The first letter is left out so that both "Password:" and "password:" match.
    if (!WaitText("assword:", 15000)) {
      failures.push_back("no password prompt: " + Screen());
      return;
    }
    Type(pass + "\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The quotes split the prompt text: the echo of this line shows te''v$, and only the prompt
    // printed by the shell reads tev$. CheckSizes therefore cannot take the echo for the prompt.
    Type("PS1='te''v$ '; export PS1\r");
    CheckSizes("tev$", failures);
    Type("exit\r");
  });
  EXPECT_EQ(rc, 0);
  for (auto& f : failures) ADD_FAILURE() << f;
}

TEST(Wiring, SecureShellSendsWindowChange) {
  std::string port = PeerFile("sshd.port"), user = PeerFile("tevtest.user"), key = PeerFile("sshd_host_key.pub");
  ASSERT_FALSE(port.empty() || user.empty() || key.empty()) << "the sshd peer is not running (tests/peers/sshd.sh)";
  std::vector<std::string> failures;
  auto knownHost = [&](const tevtest::SESSIONDIRS& d) { tevtest::TrustSshPeer(d, port); };
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    // Both results start as failures, and their senses differ: io_OpenDevice returns 0 on success,
    // while 0 from io_Dial means failure. If the open fails, dialed stays 0.
    struct DIAL {
      std::string number;
      int opened, dialed;
    } d{user + "@127.0.0.1:" + port, -1, 0};
    os_RunOnMainThread(
        [](void* p) {
          auto* q = (DIAL*)p;
          io_CloseDevice();
          q->opened = io_OpenDevice(9, "[9]:22|authfile=/tmp/tev-peers/tevtest_key|agent=0");
          if (q->opened == 0) q->dialed = io_Dial(q->number.c_str());
        },
        &d);
    if (d.opened != 0 || d.dialed == 0) {
      failures.push_back("the Secure Shell device did not open or dial");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Type("PS1='te''v$ '; export PS1\r");
    CheckSizes("tev$", failures);
    Type("exit\r");
  }, nullptr, knownHost);
  EXPECT_EQ(rc, 0);
  for (auto& f : failures) ADD_FAILURE() << f;
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The result is nonzero when a test failed and becomes the exit code, which is how a test runner
  // sees it.
  return RUN_ALL_TESTS();
}
