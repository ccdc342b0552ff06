// Whole sessions: TevMain runs on the main thread with the Local Shell device; a driver
// thread acts as the user (posted keys, menu events) and reads screen, files and log.
#include "session.h"
#include "winmisc_test.h"

#include "comm/io.h"
#include "core/misc.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/chat.h"
#include "display/emu.h"
#include "display/vio.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "shell/otwin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Runs the complete program once in each case and checks what a user's action leaves on the
// screen, in files and in the log. RunSession prepares a fresh directory and environment, then
// TevMain takes the calling thread while a second thread waits until the session is ready, runs
// the case's driver and posts the end event. Drivers touch windows and options on the main thread
// through wm_OnMain, and poll with WaitFor because posted keys and events take effect later. They
// copy results to locals, which are checked after RunSession has joined the thread. g_work is the
// current session's directory, and also its working directory.
std::string g_work;

using tevtest::Rows;
using tevtest::Screen;
using tevtest::WaitFor;
using tevtest::WaitText;

// Enter goes as a key with its code, other bytes as the character of the same number, so \xE9
// arrives as U+00E9. The keys are only posted: callers must wait for their effect.
void Type(HWND w, const std::string& text) {
  for (char c : text) {
    if (c == '\r') os_PostKey(w, OS_VK_ENTER, U'\r', 0, false);
    else os_PostKey(w, 0, (char32_t)(unsigned char)c, 0, false);
  }
}

OS_SWP Frame() {
  OS_SWP s{};
  wm_OnMain([&] { os_QueryWinPos(Main.hwndMainWin, &s); });
  return s;
}

// Takes the address of the handle, so the handle is read on the main thread at the moment of the
// query.
OS_SWP Win(HWND* w) {
  OS_SWP s{};
  wm_OnMain([&] { os_QueryWinPos(*w, &s); });
  return s;
}

// ready decides when the driver may start; the default waits for the shell's prompt, so a session
// without the Local Shell must bring its own. Returns TevMain's code, or -1 when the directory
// cannot be entered.
int RunSession(const std::function<void()>& driver, std::vector<std::string> args = {"/DEV:Local Shell"},
               const std::function<bool()>& ready = [] { return WaitText("tev$"); }) {
  wm_PlatformDown();
  g_work = wm_TempDir();
  std::string cfg = g_work + "/config", run = g_work + "/run";
  // The XDG rules want a runtime directory that only its owner can open; the configuration gets
  // the same mode.
  mkdir(cfg.c_str(), 0700);
  mkdir(run.c_str(), 0700);
  // With its own configuration and runtime directories the session neither reads nor changes the
  // settings of the user who runs it.
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("SHELL", "/bin/sh", 1);
  // Fixes the prompt to the text that the default ready function looks for.
  setenv("PS1", "tev$ ", 1);
  setenv("TEV_LOG", (g_work + "/tev.log").c_str(), 1);
  // This return has to come before the thread is made: leaving with a thread that was not joined
  // would end the process.
  if (chdir(g_work.c_str()) != 0) return -1;
  std::thread t([&] {
    // The window exists before the start is complete, so startingUp must be clear as well.
    bool up = WaitFor([] { return Main.hwndTerm && !Main.startingUp; }, 20000);
    if (up && ready()) driver();
    else ADD_FAILURE() << "session did not start\n" << Screen();
    // Posted after a failed start too, or TevMain would not return and the join would never be
    // reached. A failed ASSERT leaves only the driver, so it comes here as well.
    term_PostEvent(EV_ENDPROGRAM, 0, nullptr);
  });
  std::vector<std::string> all = {"tev", "/U", "/Q", "/LOGIT"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings, so the list must be complete first. The null at the end is
  // not counted in the number passed.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = TevMain((int)all.size(), argv.data(), 0, nullptr);
  t.join();
  return rc;
}

// Goes on one character after each match, so overlapping ones count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

TEST(WinMiscSession, SaveScreenAppendsHeadedBlocksAndPrints) {
  std::string file, printed, bad, log;
  // -9 is not a result that any check expects, so a call that was never reached shows up.
  int r1 = -9, r2 = -9, r3 = -9, r4 = -9;
  int rc = RunSession([&] {
    // The shell takes the quotes away, so save-mark without them appears only in its answer and
    // not in the echoed command.
    Type(Main.hwndTerm, "echo save-\"mark\"\r");
    ASSERT_TRUE(WaitText("\nsave-mark\n"));
    std::string saveFile = g_work + "/saved.log", printFile = g_work + "/printer.txt";
    wm_OnMain([&] {
      snprintf(ProgOpts.SaveScrFile, sizeof ProgOpts.SaveScrFile, "%s", saveFile.c_str());
      // Saved twice to the same file: the second block must follow the first and not replace it.
      r1 = msc_SaveScreen("$FILE");
      r2 = msc_SaveScreen("$FILE");
      snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "FILE:%s", printFile.c_str());
      r3 = term_ProcessEvent(CMD_PRINTSCREEN, 0, nullptr); // Print Screen
      r4 = msc_SaveScreen("$ELSEWHERE");
    });
    file = wm_ReadFile(saveFile);
    printed = wm_ReadFile(printFile);
    log = wm_Log();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(r2, 0);
  EXPECT_EQ(r3, 0);
  EXPECT_EQ(r4, -1);
  std::string rule(79, '-');
  // A heading has a rule above its indented text and another below it, followed by an empty line.
  // This pattern finds the upper rule, the next one the lower.
  EXPECT_EQ(Count(file, "\n" + rule + "\n  "), 2u) << file;  // two headings
  EXPECT_EQ(Count(file, "\n" + rule + "\n\n"), 2u) << file;
  EXPECT_EQ(Count(file, "\nsave-mark\n"), 2u) << file;
  EXPECT_EQ(file.find(" \n"), std::string::npos) << "trailing blanks stay";
  // A block ends with its last line break and two empty lines.
  EXPECT_EQ(file.substr(file.size() - 3), "\n\n\n");
  EXPECT_EQ(Count(printed, "\nsave-mark\n"), 1u) << printed;
  EXPECT_EQ(printed.find(rule), std::string::npos); // the printer gets no heading
  EXPECT_NE(log.find("Saving Screen to " + g_work + "/saved.log"), std::string::npos);
  EXPECT_NE(log.find("Printing to FILE:" + g_work + "/printer.txt"), std::string::npos);
  EXPECT_NE(log.find("Internal: msc_SaveScreen"), std::string::npos);
}

TEST(WinMiscSession, SaveScreenToUnwritableFileReports) {
  int r = -9;
  std::string log;
  int rc = RunSession([&] {
    wm_OnMain([&] {
      // The directory does not exist, so the file cannot be created, whatever rights the user has.
      snprintf(ProgOpts.SaveScrFile, sizeof ProgOpts.SaveScrFile, "/nonexistent-dir/x/saved.log");
      r = msc_SaveScreen("$FILE");
    });
    log = wm_Log();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("Error when accessing file /nonexistent-dir/x/saved.log"), std::string::npos);
}

TEST(WinMiscSession, TypingBarSendsLineAndKeepsHistory) {
  bool shown = false, hidden = false, answered = false;
  LONG barHeight = 0, termBefore = 0, termAfter = 0;
  std::string recalled, after, screen;
  int rc = RunSession([&] {
    HWND term = Main.hwndTerm;
    // Measured before the bar is asked for, as the value to compare with later.
    termBefore = Win(&term).cy;
    term_PostEvent(CMD_SHOWCHAT, 1, nullptr); // Local Typing (Alt+C)
    // The event is handled some time after posting. The bar counts as shown when its window
    // exists, is visible and the option agrees.
    shown = WaitFor([] {
      bool v = false;
      wm_OnMain([&] { v = Main.hwndChat && os_IsVisible(Main.hwndChat) && Opts.ShowChat == 1; });
      return v;
    });
    HWND chat = Main.hwndChat;
    barHeight = Win(&chat).cy;
    // The result is not used: after a timeout the comparison of the two heights reports the
    // failure.
    WaitFor([&] { return Win(&term).cy == termBefore; }, 3000);
    termAfter = Win(&term).cy;
    Type(chat, "echo bar-\"typed\"\r");
    answered = WaitText("\nbar-typed\n");
    // Enter must have emptied the bar, so that the text read after the Up key can only come from
    // the history.
    wm_OnMain([&] { after = ch_BarText().Std(); });
    os_PostKey(chat, OS_VK_UP, 0, 0, false);
    WaitFor([&] {
      wm_OnMain([&] { recalled = ch_BarText().Std(); });
      return !recalled.empty();
    }, 3000);
    // Esc hides the bar and also sets the option back to 0; both are waited for.
    os_PostKey(chat, OS_VK_ESC, 0, 0, false);
    hidden = WaitFor([] {
      bool v = true;
      wm_OnMain([&] { v = os_IsVisible(Main.hwndChat) || Opts.ShowChat != 0; });
      return !v;
    });
    screen = Screen();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(shown);
  EXPECT_GT(barHeight, 14);
  EXPECT_EQ(termAfter, termBefore) << "the frame grows by the bar; the terminal keeps its size";
  EXPECT_TRUE(answered) << screen;
  EXPECT_EQ(after, "");
  EXPECT_EQ(recalled, "echo bar-\"typed\"");
  EXPECT_TRUE(hidden);
}

TEST(WinMiscSession, SplitChatAreas) {
  LONG sep = 0, height = 0;
  std::vector<std::string> rows, rows2;
  std::string capt;
  int rc = RunSession([&] {
    wm_OnMain([&] {
      height = Opts.WinHeight;
      main_Command(CMD_SPLITCHAT, 0, nullptr); // Split Chat: a toggle, on now
      sep = ch_SeparatorRow();
      const char remote[] = "one\x1btwo\r\nthree";
      // sizeof counts the zero at the end of the array, which must not be sent.
      ch_ChatOutBytes((const unsigned char*)remote, (LONG)sizeof remote - 1, true);
      capt = capture_Text();
    });
    rows = Rows();
    Type(Main.hwndTerm, "x"); // typed: echoed into the local area, the shell's echo above
    // The row count is checked before the index, so a screen with too few rows is tried again and
    // not read past its end.
    WaitFor([&] {
      rows2 = Rows();
      return rows2.size() > (size_t)sep && rows2[(size_t)sep].find('x') != std::string::npos;
    }, 5000);
    wm_OnMain([&] { main_Command(CMD_SPLITCHAT, 0, nullptr); });
  });
  EXPECT_EQ(rc, 0);
  // Whole-number division: a height of 25 gives 50 / 3 = 16.
  EXPECT_EQ(sep, height * 2 / 3);
  ASSERT_GT(rows.size(), (size_t)sep);
  // The separator's row counts from 1 and the vector from 0, so sep - 1 is the line itself and sep
  // the first local row.
  std::string line = rows[(size_t)sep - 1];
  ASSERT_FALSE(line.empty());
  // Without the cast 205 would read as -51 where char is signed.
  for (char c : line) EXPECT_EQ((unsigned char)c, 205u);
  // The ESC byte shows as a star and does not start a control sequence.
  EXPECT_EQ(rows[0], "one*two");
  EXPECT_EQ(rows[1], "three"); // CR LF is one line break
  // the finished remote line went to the capture, the unfinished one waits for its CR
  EXPECT_NE(capt.find("one"), std::string::npos) << capt;
  EXPECT_NE(capt.find("two"), std::string::npos) << capt;
  EXPECT_EQ(capt.find("three"), std::string::npos) << capt;
  ASSERT_GT(rows2.size(), (size_t)sep);
  EXPECT_EQ(rows2[(size_t)sep].substr(0, 1), "x");
}

TEST(WinMiscSession, WaitKeepsWindowAliveAndRefusesEndProgram) {
  std::atomic<bool> ranDuring{false}, flagDuring{false};
  int result = -1;
  bool flagAfter = true;
  std::string log;
  int rc = RunSession([&] {
    wm_OnMain([&] {
      struct ARG {
        std::atomic<bool>* ran;
        std::atomic<bool>* flag;
      };
      // Static, because the call is only queued here and uses the pointer later.
      static ARG a;
      a = {&ranDuring, &flagDuring};
      // The main thread is busy in this lambda, so the queued call can run only if the wait inside
      // ot_StartProgram keeps handling events. Finding programsRunning set proves that it ran
      // during the wait.
      term_CallOnMain(
          [](void* p) {
            ARG* x = (ARG*)p;
            *x->flag = term_Flags.programsRunning;
            *x->ran = true;
          },
          &a);
      // Also queued, so it comes up while the program runs. The session ends by the second such
      // event, which RunSession posts after the driver.
      term_PostEvent(EV_ENDPROGRAM, 0, nullptr); // refused while the program runs
      result = ot_StartProgram("/bin/sh -c", "sleep 1; exit 7", "wait", OT_WAIT);
      flagAfter = term_Flags.programsRunning;
    });
    log = wm_Log();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(result, 1 | (7 << 16));
  EXPECT_TRUE(ranDuring);
  EXPECT_TRUE(flagDuring);
  EXPECT_FALSE(flagAfter);
  EXPECT_NE(log.find("Please close all programs that were started from TEV!"), std::string::npos);
}

TEST(WinMiscSession, ShellCommandFromActionRunsWithoutBlocking) {
  bool runningAtOnce = false, endedLater = false;
  std::string out, log;
  int rc = RunSession([&] {
    std::string f = g_work + "/shell.out";
    std::string action = "^SHELL=echo via-action > " + f + "; sleep 0.3; exit 3";
    wm_OnMain([&] {
      term_ProcessEvent(EV_ACTIONTEXT, 0, (void*)action.c_str());
      // Read in the same main-thread call as the event: the command sleeps 0.3 s, so a set flag
      // shows that the event did not wait for it.
      runningAtOnce = term_Flags.programsRunning;
    });
    endedLater = WaitFor([] {
      // Starts as true, so the wait goes on unless the main thread really reports the flag clear.
      bool r = true;
      wm_OnMain([&] { r = term_Flags.programsRunning; });
      return !r;
    });
    out = wm_ReadFile(f);
    log = wm_Log();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(runningAtOnce);
  EXPECT_TRUE(endedLater);
  EXPECT_EQ(out, "via-action\n");
  EXPECT_NE(log.find("/bin/sh: exit code 3"), std::string::npos);
}

// The interactive Command Shell needs a terminal program: one that refuses its arguments (ends
// at once with an error, as some do for -T) is followed by the next; when all refuse, it is said.
TEST(WinMiscSession, CommandShellTriesTheNextTerminalWhenOneRefuses) {
  std::string used, logAllFail, logFirst;
  bool endedAll = false;
  int rc = RunSession([&] {
    std::string bin = g_work + "/bin", rec = g_work + "/term.args";
    mkdir(bin.c_str(), 0700);
    auto script = [&](const std::string& name, const std::string& body) {
      std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body;
      chmod((bin + "/" + name).c_str(), 0755);
    };
    script("refuses", "echo \"refuses: unknown option\" >&2; exit 2\n");
    script("x-terminal-emulator", "echo \"$@\" > " + rec + "\n");
    script("xterm", "exit 1\n");
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    // The scripts' directory comes first, so they are found before installed terminals of the same
    // name; the system directories stay for sh and its tools.
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    // The order of trial is $TERMINAL, then x-terminal-emulator, then xterm, as the names in the
    // last message show.
    setenv("TERMINAL", "refuses", 1);
    wm_OnMain([] { term_ProcessEvent(CMD_COMMANDSHELL, 0, nullptr); });
    // The shell creates the file before echo fills it, so the wait is for content and not for the
    // file.
    WaitFor([&] { return !wm_ReadFile(rec).empty(); }, 10000);
    used = wm_ReadFile(rec);
    // The first start must be over before the script is replaced and the command given again.
    WaitFor([] {
      bool r = true;
      wm_OnMain([&] { r = term_Flags.programsRunning; });
      return !r;
    });
    // Kept before the second attempt, which adds the very message that must be absent after the
    // first.
    logFirst = wm_Log();
    // every terminal refuses
    script("x-terminal-emulator", "exit 3\n");
    wm_OnMain([] { term_ProcessEvent(CMD_COMMANDSHELL, 0, nullptr); });
    endedAll = WaitFor([] { return wm_Log().find("Could not start program") != std::string::npos; }, 10000);
    logAllFail = wm_Log();
    // The environment belongs to the whole process, so later cases would find these scripts too.
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("TERMINAL");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(used, "-e /bin/sh\n") << "the system's terminal gets the shell after -e alone";
  EXPECT_EQ(logFirst.find("Could not start program"), std::string::npos);
  EXPECT_TRUE(endedAll) << logAllFail;
  EXPECT_NE(logAllFail.find("Could not start program " + g_work + "/bin/refuses, " + g_work + "/bin/x-terminal-emulator, " +
                            g_work + "/bin/xterm!"), std::string::npos) << logAllFail;
}

TEST(WinMiscSession, TrackChangesGrowsFrameByColumnsAndMenu) {
  OS_SWP before{}, wider{}, noMenu{};
  LONG cw = 0, chh = 0, menu = 0, termH1 = 0, termH2 = 0;
  int rc = RunSession([&] {
    HWND term = Main.hwndTerm;
    wm_OnMain([&] { em_QueryCellSize(&cw, &chh); });
    // the first layout has run: the terminal shows whole cells
    WaitFor([&] { return Win(&term).cx == Opts.WinWidth * cw; }, 5000);
    before = Frame();
    wm_OnMain([&] {
      Opts.WinWidth += 10;
      // A change of the option alone moves nothing; this message makes the window follow it.
      os_PostMsg(Main.hwndClient, MSG_OPTSCHANGED, 0, 0); // options changed: tracked
    });
    WaitFor([&] { return Frame().cx == before.cx + 10 * cw; }, 3000);
    wider = Frame();
    termH1 = Win(&term).cy;
    wm_OnMain([&] {
      // The menu's height comes from the system, since it differs between desktops.
      menu = os_QuerySysValue(SV_CYMENU);
      term_ProcessEvent(CMD_SHOWMENU, 0, nullptr); // menu bar off
    });
    WaitFor([&] { return Frame().cy == wider.cy - menu; }, 3000);
    noMenu = Frame();
    termH2 = Win(&term).cy;
  });
  EXPECT_EQ(rc, 0);
  ASSERT_GT(cw, 0);
  EXPECT_EQ(wider.cx, before.cx + 10 * cw);
  // y is the bottom edge and counts upwards, so y + cy is the top: a frame that only grows wider
  // must keep this sum.
  EXPECT_EQ(wider.y + wider.cy, before.y + before.cy) << "the top edge stays";
  // The frame gives up just the menu's height, so the terminal below need not change.
  EXPECT_EQ(noMenu.cy, wider.cy - menu);
  EXPECT_EQ(termH2, termH1) << "the terminal keeps its size";
}
// Enter in the bar: CR after the line, CR LF over Telnet; code page 437 gets the OEM set.
TEST(WinMiscSession, TypingBarLineEndByDevice) {
  std::string out;
  int rc = RunSession([&] {
    std::string f = g_work + "/sent.bin";
    std::string opts = "[5]|" + f + "|0";
    wm_OnMain([&] {
      // The shell is replaced by device 5, which puts what is sent into the file f, so the exact
      // bytes can be compared.
      io_CloseDevice();
      io_OpenDevice(5, opts.c_str());
      Opts.CodePage = 437;
      Opts.AsciiDelay = 0;
      term_ProcessEvent(CMD_SHOWCHAT, 1, nullptr);
    });
    Type(Main.hwndChat, "caf\xE9 1\r");
    // Seven bytes are expected: c, a, f, the accented letter, a blank, 1 and CR.
    WaitFor([&] { return wm_ReadFile(f).size() >= 7; }, 5000);
    out = wm_ReadFile(f);
  });
  EXPECT_EQ(rc, 0);
  // U+00E9 from the keyboard becomes byte 0x82, its place in code page 437.
  EXPECT_EQ(out, "caf\x82 1\r"); // no LF; e acute in the OEM set
}

TEST(WinMiscSession, TypingBarOverTelnetSendsCrLf) {
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one, and getsockname below tells which; a fixed
  // number could be in use.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(srv, (sockaddr*)&a, sizeof a), 0);
  ASSERT_EQ(listen(srv, 1), 0);
  socklen_t len = sizeof a;
  getsockname(srv, (sockaddr*)&a, &len);
  int port = ntohs(a.sin_port);
  std::string got;
  std::mutex lock;
  std::atomic<bool> stop{false};
  // The other end needs its own thread, because TevMain holds this one until the session ends.
  std::thread peer([&] {
    int c = accept(srv, nullptr, nullptr);
    if (c < 0) return;
    char b[512];
    while (!stop) {
      pollfd p{c, POLLIN, 0};
      // Looks up every 50 ms, so stop is noticed soon even when nothing arrives.
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(c, b, sizeof b);
      if (n <= 0) break;
      // The driver searches got while this thread adds to it.
      std::lock_guard<std::mutex> g(lock);
      got.append(b, (size_t)n);
    }
    close(c);
  });
  bool sent = false;
  int rc = RunSession(
      [&] {
        wm_OnMain([&] { term_ProcessEvent(CMD_SHOWCHAT, 1, nullptr); });
        Type(Main.hwndChat, "bar line\r");
        sent = WaitFor([&] {
          std::lock_guard<std::mutex> g(lock);
          // 8 characters and 2 for the line end make 10. TCP may deliver them in pieces, so
          // finding the words is not enough.
          return got.find("bar line") != std::string::npos && got.size() >= got.find("bar line") + 10;
        }, 5000);
      },
      {"telnet://127.0.0.1:" + std::to_string(port)},
      [] {
        // This peer sends no prompt, so the session counts as ready once the device reports a
        // connection.
        return WaitFor([] {
          int c = 0;
          wm_OnMain([&] { c = io_QueryCarrier(); });
          return c > 0;
        }, 10000);
      });
  stop = true;
  // After the join got has one user left and can be read without the lock.
  peer.join();
  close(srv);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(sent);
  // Telnet's own option bytes may come before the line, so it is searched for and not expected at
  // the start.
  size_t at = got.find("bar line");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(got.substr(at, 10), "bar line\r\n");
}
// New Window starts a real second instance with the current profile.
TEST(WinMiscSession, NewWindowStartsInstanceWithProfile) {
  long pid = -1;
  std::string cmdline, profile;
  int rc = RunSession([&] {
    wm_OnMain([&] {
      profile = Main.optionsFile;
      pid = ot_NewInstance(profile.c_str(), nullptr, "/U");
    });
    // Leaves only the driver; the session still ends in order and the check on pid reports the
    // failure.
    if (pid <= 0) return;
    WaitFor([&] {
      // Just after the start the process may still show the command line of its parent, so this is
      // read again until the new switch appears.
      cmdline = wm_ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      return cmdline.find("/U") != std::string::npos;
    }, 5000);
    // The second instance is a process of its own and would outlive the case.
    kill((pid_t)pid, SIGTERM);
  });
  EXPECT_EQ(rc, 0);
  ASSERT_GT(pid, 0);
  for (char& c : cmdline)
    if (c == 0) c = ' ';
  // The kernel keeps the arguments apart by zero bytes, now blanks. The quotes of the built line
  // are gone, since they only served to split it.
  EXPECT_NE(cmdline.find("/tev /Q /O:" + profile + " /U"), std::string::npos) << cmdline;
}
} // namespace
