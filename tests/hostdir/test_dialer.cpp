// The dialer against the modem simulator on a socat pty pair: a queue of three entries dialled
// with retries until one answers, AutoLogin into the real Telnet peer behind the modem, the
// calling log and the entry's statistics after the far side hangs up; cancel words, simple
// calls and a modem that answers nothing. Also the parts that need no line: keyword order,
// dial macros, the AutoLogin compiler and the printout without secrets.
#include "comm/io.h"
#include "hostdir/fee.h"
#include "hostdir/ph.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "session.h"
#include "shell/status.h"
#include "tev/cmdids.h"
#include "settings/opts.h"
#include "settings/progopts.h"
#include "tev/progopts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include "childproc.h"
#include "childprocess.h"
#include "netpeer.h"
#include <sys/socket.h>
#include <thread>
#include <algorithm>
#include <atomic>
#include "core/tevmain.h"

namespace {
using tevtest::OnMain;
using tevtest::PeerFile;
using tevtest::ReadFile;
using tevtest::RunSession;
using tevtest::WaitFor;
using tevtest::Type;
using tevtest::WaitText;

// A socat pty pair with the modem simulator on one end; the program opens the other.
struct MODEMLINE {
  std::string dir;
  std::unique_ptr<CHILDPROC> pair, modem;
  explicit MODEMLINE(const std::vector<std::string>& numbers) {
    char tmpl[] = "/tmp/tevdialXXXXXX";
    dir = mkdtemp(tmpl);
    pair = std::make_unique<CHILDPROC>(
        std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + dir + "/a", "pty,raw,echo=0,link=" + dir + "/b"});
    WaitFor([&] { return access((dir + "/a").c_str(), F_OK) == 0 && access((dir + "/b").c_str(), F_OK) == 0; }, 10000);
    std::vector<std::string> argv{"python3", std::string(TEV_SOURCE_DIR) + "/tools/modemsim/modemsim.py", "--tty",
                                  dir + "/b", "--events", dir + "/events", "--rxlog", dir + "/rx"};
    for (const std::string& n : numbers) argv.insert(argv.end(), {"--number", n});
    modem = std::make_unique<CHILDPROC>(argv);
    WaitFor([&] { return Events().find("READY") != std::string::npos; }, 10000);
  }
  ~MODEMLINE() {
    modem.reset();
    pair.reset();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string Events() const { return ReadFile(dir + "/events"); }
  // The bytes the modem got, with the time each came (milliseconds).
  std::vector<std::pair<long, int>> Received() const {
    std::vector<std::pair<long, int>> out;
    std::istringstream in(ReadFile(dir + "/rx"));
    long ms;
    std::string hex;
    while (in >> ms >> hex) out.emplace_back(ms, (int)std::stoul(hex, nullptr, 16));
    return out;
  }
  // Once the line is quiet (the program's modem initialisation is through), forgets the bytes.
  void ForgetReceived() const {
    size_t n = (size_t)-1;
    for (int i = 0; i < 50 && Received().size() != n; i++) {
      n = Received().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::ofstream(dir + "/rx", std::ios::trunc);
  }
  std::string Device() const { return "/DEV:Serial/Modem@[1]" + dir + "/a:38400-8N1|9|250"; }
  // The numbers dialled, in order.
  std::vector<std::string> Dials() const {
    std::vector<std::string> out;
    std::istringstream in(Events());
    for (std::string l; std::getline(in, l);)
      if (l.rfind("DIAL ", 0) == 0) out.push_back(l.substr(5));
    return out;
  }
};

std::string Entry(const std::string& name, const std::string& number, const std::string& more = "") {
  return "[ENTRY]\nname=\"" + name + "\"\nnumber=\"" + number + "\"\ndeviceid=-1\n" + more + "[ENDENTRY]\n";
}

void WriteHosts(const tevtest::SESSIONDIRS& d, const std::string& entries) {
  mkdir((d.work + "/Options").c_str(), 0755);
  mkdir((d.work + "/Log").c_str(), 0755);
  std::ofstream(d.work + "/Options/TEVHOSTS.INI") << "TEV 4.15 // PHONEBOOK\n\n\n" << entries;
}

void FastDialing(int maxRetry) {
  OnMain([maxRetry] {
    ProgOpts.DialRetryWait = 2;
    ProgOpts.DialMinWait = 2;
    ProgOpts.DialTimeout = 15;
    ProgOpts.DialMaxRetry = maxRetry;
    Opts.ModemDtrHangup = 0; // a pty pair carries no DTR
  });
}

bool Dialing() {
  bool d = false;
  OnMain([&] { d = ph_Dialing(); });
  return d;
}

std::string Field(ULONG id) {
  std::string s;
  OnMain([&] { s = ph_DialField(id); });
  return s;
}

// Three entries: one always busy, one that gives NO ANSWER (dropped at once), one busy at its
// first call that answers at the second and leads to the Telnet peer's login, done by
// AutoLogin with a secret step for the password. The far side's hang-up ends the call.
TEST(Dialer, QueueRetriesUntilOneAnswersThenAutoLoginAndTheCallIsLogged) {
  std::string port = PeerFile("telnetd.port"), user = PeerFile("tevtest.user"), pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  MODEMLINE line({"5551001=busy", "5551002=noanswer", "5551003=busy,telnet:127.0.0.1:" + port});
  tevtest::SESSIONDIRS dirs;
  std::string shot = std::string(HOSTDIR_OUT) + "/dial_window.png";
  std::string waitingStatus, lastAfterBusy, countdown, screen, costText, timeText;
  bool sawWindow = false, loggedIn = false, online = false, ended = false;
  int rc = RunSession(
      {"/U", "/Q", "/LOGIT", line.Device()},
      [&] {
        FastDialing(3);
        OnMain([&] {
          ProgOpts.DialMinWait = 4; // long enough to be seen between the attempts on a loaded machine
          int h = PHTABLE::FindByName("Login Line");
          if (PHONEBOOK* e = PHTABLE::LockItem(h)) {
            snprintf(e->password, sizeof e->password, "%s", pass.c_str());
            PHTABLE::UnlockItem(e);
          }
          ph_CallByNames("Busy Line|Gone Line|Login Line");
        });
        // The second round: the busy entry waits for its retry time.
        sawWindow = WaitFor([&] { return line.Dials().size() >= 3 && Field(104) == "Waiting"; }, 30000);
        waitingStatus = Field(104);
        lastAfterBusy = Field(108);
        countdown = Field(112);
        OnMain([&] {
          if (HWND w = ph_DialWindow()) os_WindowSnapshot(w, shot.c_str());
        });
        bool autoLoginDone = WaitFor([&] { return !Dialing(); }, 60000) && WaitFor([&] {
          bool running = true;
          OnMain([&] { running = ph_AutoLoginRunning(); });
          return !running;
        }, 30000);
        // The busy entry is still queued: it is not called again after this call here.
        OnMain([] { ph_QueueClear(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the shell starts
        Type("echo dial-ok-$((6*7))\r");
        loggedIn = autoLoginDone;
        loggedIn = loggedIn && WaitText("dial-ok-42", 15000);
        OnMain([&] {
          online = fee_OnlineTime(nullptr, nullptr, nullptr) != 0;
          if (STFIELD* f = st_Field(CMD_EDITPHONECOST)) costText = f->text;
          if (STFIELD* f = st_Field(CMD_PAGEFONTS)) timeText = f->text;
        });
        Type("exit\r");
        ended = WaitFor([&] { return ReadFile(dirs.work + "/Log/Calls.log").find("C-: ") != std::string::npos; }, 20000);
        screen = tevtest::Screen();
      },
      &dirs,
      [&](const tevtest::SESSIONDIRS& d) {
        WriteHosts(d, Entry("Busy Line", "5551001") + Entry("Gone Line", "5551002") +
                          Entry("Login Line", "5551003",
                                "waitsend=\"W=login:|S=" + user + "^M|W=assword:|P=^M\"\nzone=1\n"));
        std::ofstream(d.work + "/Options/STANDARD.FEE")
            << "TEV4.15 // PHONEFEE\nTIME1=7|00:00:00-23:59:59\nFEE1=|Net |100/60@T1 | | | | | |\nDISABLED=0\n*\n%\n";
      });
  EXPECT_EQ(rc, 0);
  std::vector<std::string> dials = line.Dials();
  if (dials.size() > 5) dials.resize(5);
  std::vector<std::string> expected{"5551001", "5551002", "5551003", "5551001", "5551003"};
  EXPECT_EQ(dials, expected) << line.Events();
  EXPECT_TRUE(sawWindow);
  EXPECT_EQ(waitingStatus, "Waiting");
  EXPECT_NE(lastAfterBusy.find("[BUSY]"), std::string::npos) << lastAfterBusy;
  EXPECT_FALSE(countdown.empty());
  EXPECT_TRUE(loggedIn) << screen;
  EXPECT_TRUE(online);
  EXPECT_NE(costText.find("1.00"), std::string::npos) << "cost field: " << costText;
  EXPECT_NE(timeText.find(":"), std::string::npos) << "online time field: " << timeText;
  EXPECT_FALSE(timeText.empty());
  EXPECT_TRUE(ended);
  std::string log = ReadFile(dirs.work + "/Log/Calls.log");
  EXPECT_NE(log.find("  C+: Login Line\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  C#: 5551003\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Busy Line"), std::string::npos) << "a busy line is no call: " << log;
  EXPECT_EQ(log.find(pass), std::string::npos);
  std::string hosts = ReadFile(dirs.work + "/Options/TEVHOSTS.INI");
  size_t at = hosts.find("name=\"Login Line\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(hosts.find("calls=1\n", at), std::string::npos) << hosts;
  // The password went out to the host, never into the program's log.
  EXPECT_EQ(ReadFile(dirs.work + "/Log/Calls.log").find(pass), std::string::npos);
  system(("rm -rf '" + dirs.work + "'").c_str());
}

// Cancel words end the session; with DialMaxRetry 0 an entry is dialled once; a simple call
// fails on any failure word (also NO CARRIER, which holds the connect word CARRIER) and on a
// modem that answers nothing; an empty number connects without a dial.
TEST(Dialer, CancelWordsSimpleCallsAndSilence) {
  MODEMLINE line({"5552001=nodialtone", "5552002=busy", "5552003=nocarrier", "5552004=silent"});
  tevtest::SESSIONDIRS dirs;
  std::vector<std::string> afterCancel, afterOnce, afterSimple;
  bool cancelEnded = false, onceEnded = false, nocarrierFailed = false, silentFailed = false;
  std::string screen, profileKept, profileReloaded;
  ULONG silentMs = 0;
  int rc = RunSession(
      {"/U", "/Q", "/LOGIT", line.Device()},
      [&] {
        FastDialing(0);
        OnMain([] { ph_CallByNames("Tone Line|Busy Once"); });
        cancelEnded = WaitFor([&] { return !Dialing(); }, 20000);
        afterCancel = line.Dials();
        OnMain([] { ph_CallByNames("Busy Once"); });
        onceEnded = WaitFor([&] { return !Dialing(); }, 20000);
        afterOnce = line.Dials();
        OnMain([] { ph_CallByNames("Simple Carrier"); });
        nocarrierFailed = WaitFor([&] { return !Dialing(); }, 20000);
        int handle = 0;
        OnMain([&] { handle = ph_Logging.handle; });
        nocarrierFailed = nocarrierFailed && handle == 0 && io_QueryCarrier() <= 0;
        // A failed call of an entry with its own profile keeps that profile unless the setting
        // asks for the standard one back.
        OnMain([&] {
          opts_Save((dirs.work + "/Options/Standard.tev").c_str());
          opts_Save((dirs.work + "/Options/Other.tev").c_str());
          opts_Load((dirs.work + "/Options/Standard.tev").c_str());
          ProgOpts.DisconReloadStdOpts = 0;
          ph_CallByNames("Profile Busy");
        });
        WaitFor([&] { return !Dialing(); }, 20000);
        OnMain([&] {
          char cur[OPTS_NAMEMAX] = "";
          opts_CurrentName(cur, sizeof cur);
          profileKept = cur;
          ProgOpts.DisconReloadStdOpts = 1;
          ph_CallByNames("Profile Busy");
        });
        WaitFor([&] { return !Dialing(); }, 20000);
        OnMain([&] {
          char cur[OPTS_NAMEMAX] = "";
          opts_CurrentName(cur, sizeof cur);
          profileReloaded = cur;
        });
        ULONG t0 = os_RelTime();
        OnMain([] { ph_CallByNames("Simple Silent"); });
        silentFailed = WaitFor([&] { return !Dialing(); }, 40000);
        silentMs = os_RelTime() - t0;
        screen = tevtest::Screen();
        afterSimple = line.Dials();
      },
      &dirs,
      [&](const tevtest::SESSIONDIRS& d) {
        WriteHosts(d, Entry("Tone Line", "5552001") + Entry("Busy Once", "5552002") +
                          Entry("Simple Carrier", "5552003", "dosimpledial=1\n") +
                          Entry("Simple Silent", "5552004", "dosimpledial=1\n") +
                          Entry("Profile Busy", "5552002", "optfile=\"Other.tev\"\n"));
      });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(cancelEnded);
  EXPECT_EQ(afterCancel, std::vector<std::string>{"5552001"}) << "NO DIALTONE ends the whole session";
  EXPECT_TRUE(onceEnded);
  EXPECT_EQ(afterOnce, (std::vector<std::string>{"5552001", "5552002"})) << "DialMaxRetry 0: one dial";
  EXPECT_TRUE(nocarrierFailed);
  EXPECT_TRUE(silentFailed);
  EXPECT_GE(silentMs, 15000u) << "the answer time is waited for";
  EXPECT_NE(screen.find("[FAIL] TIMEOUT"), std::string::npos) << screen;
  EXPECT_EQ(afterSimple.size(), 6u);
  EXPECT_NE(profileKept.find("Other.tev"), std::string::npos) << profileKept;
  EXPECT_NE(profileReloaded.find("Standard.tev"), std::string::npos) << profileReloaded;
  system(("rm -rf '" + dirs.work + "'").c_str());
}

// A host on loopback for the modem to reach: closes at once (a call of a few milliseconds),
// or keeps quiet and keeps what it is sent until the line closes.
struct TCPHOST {
  NOTE got;
  NETPEER peer;
  explicit TCPHOST(bool closeAtOnce)
      : peer([this, closeAtOnce](int fd) {
          char b[256];
          for (ssize_t r; !closeAtOnce && (r = read(fd, b, sizeof b)) > 0;) got.Add(std::string(b, (size_t)r));
        }) {}
  int Port() const { return peer.port; }
  std::string Got() { return got.Get(); }
};

// The user's Cancel while an answer is awaited and while waiting between attempts; the switch
// to the small window and back keeps the fields; the entry's dial type picks the profile's
// dial command; a call that ends within milliseconds is logged with its end; a host that never
// shows the AutoLogin prompt stops AutoLogin after the answer time.
TEST(Dialer, UserActionsDialTypesShortCallsAndAMuteHost) {
  TCPHOST flash(true), mute(false);
  MODEMLINE line({"5553001=flood", "5553002=busy", "5553003=connect:127.0.0.1:" + std::to_string(flash.Port()),
                  "5553004=connect:127.0.0.1:" + std::to_string(mute.Port())});
  tevtest::SESSIONDIRS dirs;
  std::string smallShot = std::string(HOSTDIR_OUT) + "/dial_window_small.png";
  bool answerCancelled = false, waitCancelled = false, smallOpened = false, largeAgain = false, flashLogged = false,
       muteStopped = false, muteOnline = false, modemCommand = false;
  ULONG cancelMs = 0;
  std::string smallName, smallStatus, largeLast;
  int smallSetting = -1;
  int rc = RunSession(
      {"/U", "/Q", "/LOGIT", line.Device()},
      [&] {
        FastDialing(5);
        OnMain([] {
          ProgOpts.DialRetryWait = 60;
          snprintf(Opts.MdmDial[1], sizeof Opts.MdmDial[1], "ATDP ^#^M");
          ph_CallByNames("Silent Line");
        });
        WaitFor([&] { return Field(104).rfind("Calling", 0) == 0 && !line.Dials().empty(); }, 15000);
        ULONG t0 = os_RelTime();
        OnMain([] { ph_DialUserAction(2); });
        answerCancelled = WaitFor([&] { return !Dialing(); }, 10000);
        cancelMs = os_RelTime() - t0;
        // Busy: the retry waits a minute; the window is made small, then large, then cancelled.
        OnMain([] { ph_CallByNames("Busy Line"); });
        WaitFor([&] { return Field(104) == "Waiting"; }, 15000);
        HWND before = nullptr, after = nullptr;
        OnMain([&] {
          before = ph_DialWindow();
          os_DlgClickItem(before, 20134);
        });
        smallOpened = WaitFor([&] {
          OnMain([&] { after = ph_DialWindow(); });
          return after && after != before;
        }, 5000);
        OnMain([&] {
          smallName = os_QueryDlgItemText(after, 102).c_str();
          smallStatus = os_QueryDlgItemText(after, 104).c_str();
          smallSetting = ProgOpts.SmallDialWin;
          os_WindowSnapshot(after, smallShot.c_str());
          os_DlgClickItem(after, 20134);
        });
        largeAgain = WaitFor([&] {
          HWND w = nullptr;
          OnMain([&] {
            w = ph_DialWindow();
            if (w && w != after) largeLast = os_QueryDlgItemText(w, 108).c_str();
          });
          return w && w != after;
        }, 5000);
        OnMain([] { ph_DialUserAction(2); });
        waitCancelled = WaitFor([&] { return !Dialing(); }, 10000);
        // A modem command with a pause and a control character, its echo purged; a call made
        // at once dials after it (dial type 2, the second dial command; the host hangs up at once).
        OnMain([] {
          ph_SendModemCommand("AT~I^M", 1);
          ph_CallByNames("Flash Host");
        });
        modemCommand = WaitFor([&] { return line.Events().find("CMD ATI\n") != std::string::npos; }, 5000);
        flashLogged = WaitFor([&] {
          std::string log = ReadFile(dirs.work + "/Log/Calls.log");
          return log.find("C+: Flash Host") != std::string::npos && log.find("C-: ") != std::string::npos;
        }, 20000);
        // A host that never prompts: AutoLogin gives up after the answer time (15 s).
        OnMain([] {
          ph_QueueClear();
          ph_CallByNames("Mute Host");
        });
        muteOnline = WaitFor([&] { return !Dialing() && io_QueryCarrier() > 0; }, 15000);
        muteStopped = WaitFor([&] {
          bool running = true;
          OnMain([&] { running = ph_AutoLoginRunning(); });
          return !running;
        }, 25000);
        term_PostEvent(CMD_DISCONNECT, 0, (void*)(intptr_t)-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      },
      &dirs,
      [&](const tevtest::SESSIONDIRS& d) {
        WriteHosts(d, Entry("Silent Line", "5553001") + Entry("Busy Line", "5553002") +
                          Entry("Flash Host", "5553003", "dialtype=1\n") +
                          Entry("Mute Host", "5553004", "waitsend=\"W=never:|S=secret-step^M\"\n"));
      });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(answerCancelled) << "a flooding modem does not keep the dialer from its Cancel";
  EXPECT_LT(cancelMs, 5000u);
  EXPECT_TRUE(modemCommand);
  EXPECT_TRUE(smallOpened);
  EXPECT_EQ(smallName, "Busy Line");
  EXPECT_EQ(smallStatus, "Waiting");
  EXPECT_EQ(smallSetting, 1);
  EXPECT_TRUE(largeAgain);
  EXPECT_NE(largeLast.find("[BUSY]"), std::string::npos) << largeLast;
  EXPECT_TRUE(waitCancelled);
  std::string events = line.Events();
  EXPECT_NE(events.find("CMD ATDP 5553003"), std::string::npos) << events;
  EXPECT_LT(events.find("CMD ATI\n"), events.find("CMD ATDP 5553003")) << "the dial waits for the command";
  EXPECT_NE(events.find("FLOOD END"), std::string::npos) << "the cancel reached the modem";
  std::vector<std::string> dials = line.Dials();
  EXPECT_EQ(std::count(dials.begin(), dials.end(), "5553002"), 1) << "cancelled while waiting: no second dial";
  EXPECT_TRUE(flashLogged) << ReadFile(dirs.work + "/Log/Calls.log");
  EXPECT_TRUE(muteOnline);
  EXPECT_TRUE(muteStopped);
  EXPECT_EQ(mute.Got().find("secret-step"), std::string::npos) << "nothing is sent without its prompt";
  system(("rm -rf '" + dirs.work + "'").c_str());
}

// A modem command waits its "~" pauses on the dialer's timer: the call returns at once, the
// window answers all the while, the bytes reach the modem in order with the pauses between
// them, each after the echo of the one before; the echo is shown; a second command queued
// behind the first goes out after it.
TEST(Dialer, ModemCommandsWaitOnTheTimerNotInTheWindow) {
  MODEMLINE line({});
  ULONG callMs = 0, worstMs = 0, doneAfterMs = 0;
  bool done = false, secondAfterFirst = false, pending = false;
  std::string screen;
  int rc = RunSession(
      {"/U", "/Q", "/LOGIT", line.Device()},
      [&] {
        line.ForgetReceived();
        std::shared_ptr<std::atomic<ULONG>> finished = std::make_shared<std::atomic<ULONG>>(0);
        ULONG t0 = os_RelTime();
        OnMain([&] {
          ph_SendModemCommand("AT~~~~I^M", 1, [finished] { finished->store(os_RelTime()); });
          callMs = os_RelTime() - t0;
          pending = ph_ModemCommandPending();
        });
        // The window's own thread answers within a few ticks while the command pauses.
        while (!finished->load() && os_RelTime() - t0 < 10000) {
          ULONG a = os_RelTime();
          OnMain([] {});
          worstMs = std::max(worstMs, os_RelTime() - a);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done = finished->load() != 0;
        doneAfterMs = finished->load() - t0;
        OnMain([] { ph_SendModemCommand("AT~Z^M", 1); ph_SendModemCommand("ATE0^M", 0); });
        secondAfterFirst = WaitFor([&] {
          std::string e = line.Events();
          size_t i = e.find("CMD ATI\n"), z = e.find("CMD ATZ\n"), e0 = e.find("CMD ATE0\n");
          return i != std::string::npos && z != std::string::npos && e0 != std::string::npos && i < z && z < e0;
        }, 5000);
        WaitText("TEV modem simulator", 3000);
        screen = tevtest::Screen();
      });
  EXPECT_EQ(rc, 0);
  EXPECT_LT(callMs, 100u) << "the call does not wait for the pauses";
  EXPECT_TRUE(pending);
  EXPECT_TRUE(done);
  EXPECT_GE(doneAfterMs, 4 * 370u);
  EXPECT_LT(worstMs, 300u) << "the window was held";
  EXPECT_TRUE(secondAfterFirst) << line.Events();
  std::vector<std::pair<long, int>> rx = line.Received();
  ASSERT_GE(rx.size(), 4u);
  std::string first;
  for (size_t i = 0; i < 4; i++) first += (char)rx[i].second;
  EXPECT_EQ(first, "ATI\r");
  EXPECT_LT(rx[1].first - rx[0].first, 300) << "no pause between A and T";
  EXPECT_GE(rx[2].first - rx[1].first, 4 * 370 - 30) << "four pauses before I";
  EXPECT_LT(rx[2].first - rx[1].first, 4 * 370 + 600);
  EXPECT_NE(screen.find("ATI"), std::string::npos) << "the echo is shown: " << screen;
  EXPECT_NE(screen.find("TEV modem simulator"), std::string::npos) << screen;
}

// With HideOnDial the main window is hidden while dialing and shown again after; the dial
// window keeps the place the user moved it to for the next call. A dial starts the call's
// timer anew: a busy call shows no online time of its own, whatever the timer showed before.
TEST(Dialer, HideOnDialAndTheConnectingStatus) {
  MODEMLINE line({"5554001=busy"});
  tevtest::SESSIONDIRS dirs;
  bool hiddenWhileDialing = false, shownAfter = false, shownAfterSecond = false, ranBefore = false;
  bool runningWhileDialing = true, dialWindowShown = false;
  std::string timeBefore, timeWhileDialing, timeAfter;
  OS_SWP moved{}, reopened{};
  auto MainShown = [] {
    bool v = false;
    OnMain([&] { v = os_IsVisible(Main.hwndMainWin); });
    return v;
  };
  auto TimeField = [] {
    std::string t;
    OnMain([&] {
      st_Update(0);
      if (STFIELD* f = st_Field(CMD_PAGEFONTS)) t = f->text;
    });
    return t;
  };
  int rc = RunSession(
      {"/U", "/Q", "/LOGIT", line.Device()},
      [&] {
        FastDialing(0);
        OnMain([] {
          ProgOpts.HideOnDial = 1;
          ProgOpts.CDToFront = 1;
          ProgOpts.SmallDialWin = 0;
        });
        // The timer of an earlier call, as the session timer command sets it.
        term_PostEvent(EV_SESSIONTIMER, 0, (void*)"0:05:00");
        WaitFor([&] {
          OnMain([&] { ranBefore = fee_OnlineTime(nullptr, nullptr, nullptr) != 0; });
          return ranBefore;
        }, 5000);
        timeBefore = TimeField();
        OnMain([] { ph_CallByNames("Busy Line"); });
        WaitFor([&] { return !line.Dials().empty(); }, 10000);
        hiddenWhileDialing = Dialing() && !MainShown();
        OnMain([&] {
          runningWhileDialing = fee_OnlineTime(nullptr, nullptr, nullptr) != 0;
          HWND w = ph_DialWindow();
          dialWindowShown = w && os_IsVisible(w);
          if (w) {
            os_SetWindowPos(w, nullptr, 37, 41, 0, 0, OS_SWP_MOVE);
            os_QueryWinPos(w, &moved);
          }
        });
        timeWhileDialing = TimeField();
        shownAfter = WaitFor([&] { return !Dialing(); }, 20000) && MainShown();
        timeAfter = TimeField();
        OnMain([] { ph_CallByNames("Busy Line"); });
        WaitFor([&] {
          bool open = false;
          OnMain([&] {
            if (HWND w = ph_DialWindow()) open = os_QueryWinPos(w, &reopened);
          });
          return open;
        }, 10000);
        shownAfterSecond = WaitFor([&] { return !Dialing(); }, 20000) && MainShown();
      },
      &dirs, [&](const tevtest::SESSIONDIRS& d) { WriteHosts(d, Entry("Busy Line", "5554001")); });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(ranBefore);
  EXPECT_EQ(timeBefore.rfind("00:05:0", 0), 0u) << timeBefore;
  EXPECT_TRUE(hiddenWhileDialing);
  EXPECT_TRUE(dialWindowShown);
  EXPECT_FALSE(runningWhileDialing) << "the timer waits for the carrier";
  EXPECT_EQ(timeWhileDialing, "00:00:00");
  EXPECT_TRUE(shownAfter);
  EXPECT_EQ(timeAfter, "00:00:00") << "a busy call has no online time";
  EXPECT_EQ(line.Dials().size(), 2u);
  EXPECT_EQ(moved.x, 37);
  EXPECT_EQ(reopened.x, moved.x) << "the dial window opens where it was left";
  EXPECT_EQ(reopened.y, moved.y);
  EXPECT_TRUE(shownAfterSecond);
  system(("rm -rf '" + dirs.work + "'").c_str());
}

// The hook library sees every dial string first and may change it (hook 3): the real program,
// started beside the sample hook with /CALL, dials what the hook gave back.
TEST(Dialer, TheHookLibraryMayChangeTheDialString) {
  MODEMLINE line({"5554101=busy", "5554102=busy"});
  std::string dir = MakeTempDir("tevdialhook"), home = dir + "/home", work = dir + "/work";
  mkdir(home.c_str(), 0700);
  std::filesystem::copy_file(TEV_HOME_DIR "/tev", home + "/tev");
  for (const auto& f : std::filesystem::directory_iterator(TEV_HOME_DIR)) {
    std::string n = f.path().filename().string();
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0 && n.rfind("lib", 0) != 0) {
      ASSERT_EQ(symlink(f.path().c_str(), (home + "/" + n).c_str()), 0);
    }
  }
  ASSERT_EQ(symlink(TEVHOOK_SO, (home + "/tevhook.so").c_str()), 0);
  tevtest::SESSIONDIRS d;
  d.work = work;
  mkdir(work.c_str(), 0700);
  WriteHosts(d, Entry("Hooked Line", "5554101"));
  std::string log = dir + "/hooks.log";
  ChildProcess p;
  ASSERT_TRUE(p.Start({home + "/tev", "/U", "/Q", "/LOGIT", "/WD:" + work, line.Device(), "/CALL:Hooked Line"},
                      {{"XDG_RUNTIME_DIR", dir}, {"XDG_CONFIG_HOME", dir + "/config"}, {"QT_QPA_PLATFORM", "offscreen"},
                       {"TEVHOOK_LOG", log}, {"TEVHOOK_DIAL", "5554102"}, {"TEV_LOG", ""}},
                      dir + "/out", dir + "/err"));
  bool dialled = WaitFor([&] { return !line.Dials().empty(); }, 30000);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(15000), 0);
  EXPECT_TRUE(dialled) << p.Err().substr(0, 2000);
  EXPECT_EQ(line.Dials(), std::vector<std::string>{"5554102"}) << line.Events();
  std::string hooks = ReadFile(log);
  EXPECT_NE(hooks.find("hook 3 argc=2 dial="), std::string::npos) << hooks;
  EXPECT_NE(hooks.find("5554101 size=98\n"), std::string::npos) << "the hook is given the entry's number: " << hooks;
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(Dialer, FailureWordsComeBeforeConnectWords) {
  struct CASE {
    const char* line;
    int result;
  } cases[] = {
      {"CONNECT 38400", PH_ANSWER_CONNECT}, {"CARRIER 2400", PH_ANSWER_CONNECT}, {"NO CARRIER", PH_ANSWER_BUSY},
      {"BUSY", PH_ANSWER_BUSY},             {"NO ANSWER", PH_ANSWER_DROP},       {"FAIL: host not found", PH_ANSWER_DROP},
      {"NO DIALTONE", PH_ANSWER_CANCEL},    {"OK", PH_ANSWER_NONE},              {"connect", PH_ANSWER_NONE},
  };
  prog_SetDefaults(&ProgOpts);
  for (const CASE& c : cases) EXPECT_EQ(ph_ClassifyAnswer(c.line), c.result) << c.line;
}

TEST(Dialer, DialMacros) {
  prog_SetDefaults(&ProgOpts);
  snprintf(ProgOpts.DialMacros[0], sizeof ProgOpts.DialMacros[0], "ATX3");
  snprintf(ProgOpts.DialMacros[1], sizeof ProgOpts.DialMacros[1], ",,*70");
  EXPECT_EQ(ph_ExpandDialMacros("$05551000$1"), "ATX35551000,,*70");
  EXPECT_EQ(ph_ExpandDialMacros("a$$b$xc"), "a$bxc");
  EXPECT_EQ(ph_ExpandDialMacros("end$"), "end");
  std::string big(200, '9');
  EXPECT_EQ(ph_ExpandDialMacros(("$1" + big).c_str()).size(), 97u);
}

TEST(Dialer, AutoLoginCompiles) {
  EXPECT_EQ(ph_CompileAutoLogin("W=login:|S=bob^M|W=Password:|S=secret^M"),
            "W1=login:|S1=bob^M|W2=Password:|S2=secret^M");
  EXPECT_EQ(ph_CompileAutoLogin("s=^M|  w=Name ^[x|p=^M|X=keep|plain"), "S0=^M|W1=Name \x1bx|P1=^M|X=keep|plain");
  EXPECT_EQ(ph_CompileAutoLogin(""), "");
  EXPECT_EQ(ph_CompileAutoLogin("W=^^a"), "W1=^a");
}

TEST(Dialer, PrintedEntriesHideThePasswordAndSecretSteps) {
  PHONEBOOK e{};
  snprintf(e.name, sizeof e.name, "Print Me");
  snprintf(e.number, sizeof e.number, "5551234");
  snprintf(e.password, sizeof e.password, "hunter22");
  snprintf(e.waitsend, sizeof e.waitsend, "W=login:|S=bob^M|W=assword:|P=^M|W=again:|S=hunter22^M");
  e.zone = 2;
  e.emu = 2;
  std::string text = ph_EntryText(e);
  EXPECT_EQ(text.find("hunter22"), std::string::npos) << text;
  EXPECT_NE(text.find("Password : *****\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Autologin: W=login:|S=bob^M|W=assword:|P=*****|W=again:|S=*****^M\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Number   : 5551234 (dist. zone C)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Emulation: VT102\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Calls    : 0 (last -, call every 0 days)\n\n\n"), std::string::npos) << text;
}
} // namespace
