// IEMSI logins: the EMSI check values, the escaping of fields, the EMSI_ICI packet, the packet
// reader's bad input, the request detector over received blocks, and whole sessions against
// the IEMSI host simulator (tools/iemsisim) over the Telnet device.
#include "hostdir/emsi.h"
#include "hostdir/ph_iemsi.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "tev/cmdids.h"
#include "tev/progopts.h"
#include "session.h"
#include "childproc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {


// The last four characters of each sequence are the expected value. "EMSI_IRQ8E08" is hashed over
// its first 8 characters, "EMSI_IRQ", and the result printed as four upper-case hex digits must
// equal what stands at s + 8, "8E08".
TEST(Emsi, CheckValuesOfTheStandard) {
  // The short sequences carry their CRC-16 in their names.
  for (const char* s : {"EMSI_IRQ8E08", "EMSI_ACKA490", "EMSI_NAKEEC3", "EMSI_IIR61E2"}) {
    char want[8];
    snprintf(want, sizeof want, "%04X", ph_EmsiCrc16(s, 8));
    EXPECT_STREQ(want, s + 8) << s;
  }
  // The EMSI CRC-32 is the common CRC-32 without its final inversion.
  EXPECT_EQ(ph_EmsiCrc32("123456789", 9), ~0xCBF43926u);
  // With no final inversion, empty input gives back the starting value, all ones.
  EXPECT_EQ(ph_EmsiCrc32("", 0), 0xFFFFFFFFu);
}

TEST(Emsi, EscapedFieldsComeBackWhole) {
  // The length 6 keeps the zero byte and the "in" after it; built from the bare literal, the
  // string would end at "nul". The empty text at the end checks that "{}" comes back as a field
  // and is not dropped.
  const std::vector<std::string> texts = {"plain", "}", "]", "}{", "]]}}", "\\", "\\5C", "tab\there", "\r\n",
                                          "caf\xE9", std::string("nul\0in", 6), "p}a]s\\s{w", ""};
  std::string data;
  for (const std::string& t : texts) {
    std::string e = ph_EmsiEscape(t);
    // The loop variable is unsigned so that a byte such as 0xE9 left unescaped counts as 233, not
    // as a negative number where char is signed.
    for (unsigned char c : e) EXPECT_TRUE(c >= 32 && c <= 126) << "escaped text is printable: " << e;
    data += "{" + e + "}";
  }
  // All the texts are split in one call, so a brace escaped wrongly in one of them would also
  // shift or break the fields after it.
  std::vector<std::string> fields;
  ASSERT_EQ(ph_EmsiSplitFields(data, &fields), PH_EMSI_OK) << data;
  EXPECT_EQ(fields, texts);
}

TEST(Emsi, IciPacketCarriesEscapedCredentialsTheTerminalAndTheRequests) {
  // The request words follow the bits from the lowest up: 3 is 1 + 2 and gives "NEWS,MAIL", 63
  // sets the first six, 255 all eight.
  struct CASE {
    int bits;
    const char* requests;
  } cases[] = {{0, ""}, {3, "NEWS,MAIL"}, {63, "NEWS,MAIL,FILE,HOT,CLR,HUSH"}, {255, "NEWS,MAIL,FILE,HOT,CLR,HUSH,MORE,FSED"}};
  for (const CASE& c : cases) {
    PHEMSIICI ici;
    ici.user = "Joe Caller";
    // The password holds both braces, the closing square bracket and the backslash, so field 5
    // comes back unchanged only if building and reading agree on the escapes.
    ici.password = "p}w]d{\\";
    ici.terminal = "ANSI";
    ici.rows = 25;
    ici.columns = 132;
    ici.requests = ph_EmsiRequests(c.bits);
    ici.version = "4.15";
    EXPECT_EQ(ici.requests, c.requests);
    std::string p = ph_EmsiBuildIci(ici);
    ASSERT_GE(p.size(), 24u);
    EXPECT_EQ(p.substr(0, 10), "**EMSI_ICI");
    EXPECT_EQ(p.back(), '\r');
    PHEMSIPACKET got;
    // The reader takes the packet from "EMSI_" on, without the two leading asterisks and the
    // closing carriage return. That is why the start moves by 2 and the length shrinks by 3.
    ASSERT_EQ(ph_EmsiReadPacket(p.data() + 2, p.size() - 3, &got), PH_EMSI_OK) << p;
    EXPECT_EQ(got.type, "ICI");
    ASSERT_EQ(got.fields.size(), 13u) << p;
    EXPECT_EQ(got.fields[0], "Joe Caller");
    EXPECT_EQ(got.fields[5], "p}w]d{\\");
    // Rows come before columns here: 25 rows and 132 columns read "25,132".
    EXPECT_EQ(got.fields[7], "ANSI,25,132,0");
    EXPECT_EQ(got.fields[10], c.requests);
    EXPECT_EQ(got.fields[11], "TEV,4.15");
    if (c.bits == 0) {
      // With no requests the field is still sent as "{}". Leaving it out would move the program's
      // name and version from field 11 to field 10.
      EXPECT_NE(p.find("{TAB,ASCII8}{}{TEV,4.15}"), std::string::npos) << p;
    }
  }
}

TEST(Emsi, ReaderRefusesBadPackets) {
  // Builds an EMSI_ISI packet whose length and check value fit its data, so that a case fails only
  // for the fault put into it. The length counts the data alone, in four hex digits, while the
  // CRC-32 covers the head and the data: "{x}" becomes "EMSI_ISI0003{x}" and eight CRC digits.
  // badCrc flips the lowest bit of the CRC.
  auto isi = [](const std::string& data, bool badCrc = false) {
    char head[16];
    snprintf(head, sizeof head, "EMSI_ISI%04X", (unsigned)data.size());
    std::string body = head + data;
    char crc[16];
    snprintf(crc, sizeof crc, "%08X", ph_EmsiCrc32(body.data(), body.size()) ^ (badCrc ? 1u : 0u));
    return body + crc;
  };
  // Doubled "}}" and "]]" stand for one character each and "\5C" for a backslash, so this packet
  // holds three fields, compared in decoded form at the end of the test.
  std::string good = isi("{TestHost,1.0}{A }} and ]] BBS}{\\5Cpath}");
  struct CASE {
    std::string text;
    // The expected code also tells the reasons apart. Cutting 3 characters off the good packet
    // leaves its length field readable but the packet too short, whereas 11 characters keep only
    // three of the four length digits. The bad-escape cases carry a correct CRC, so only their
    // fields can be at fault.
    int want;
  } cases[] = {
      {good, PH_EMSI_OK},
      {"EMSI_ACKA490", PH_EMSI_OK},
      {"EMSI_ACKA491", PH_EMSI_BADCRC},
      {isi("{x}", true), PH_EMSI_BADCRC},
      {good.substr(0, good.size() - 3), PH_EMSI_BADLENGTH},     // truncated
      {good.substr(0, 11), PH_EMSI_BADFORM},                     // the length cut off
      {"EMSI_IS", PH_EMSI_BADFORM},
      {"EMSX_ISI0000FFFFFFFF", PH_EMSI_BADFORM},
      {"EMSI_ISI00z0{}89ABCDEF", PH_EMSI_BADFORM},
      {isi("{a}b}"), PH_EMSI_BADESCAPE},                         // a lone "}" ends the field early
      {isi("{a]b}"), PH_EMSI_BADESCAPE},
      {isi("{a\\G1}"), PH_EMSI_BADESCAPE},
      {isi("{open"), PH_EMSI_BADESCAPE},
      {isi(std::string(5000, 'x')), PH_EMSI_TOOLONG},            // endless packet
  };
  for (const CASE& c : cases) {
    PHEMSIPACKET p;
    EXPECT_EQ(ph_EmsiReadPacket(c.text.data(), c.text.size(), &p), c.want) << c.text.substr(0, 60);
  }
  PHEMSIPACKET p;
  ASSERT_EQ(ph_EmsiReadPacket(good.data(), good.size(), &p), PH_EMSI_OK);
  EXPECT_EQ(p.fields, (std::vector<std::string>{"TestHost,1.0", "A } and ] BBS", "\\path"}));
}

// The detector, with the services it posts through caught.
struct DETECTOR : ::testing::Test {
  // These are static because the hooks in SetUp are plain function pointers: their lambdas can't
  // capture the fixture. The lists therefore outlive a single test, and SetUp has to clear them.
  static inline std::vector<std::pair<void (*)(void*), void*>> posted;
  static inline std::vector<std::pair<ULONG, UCHAR>> events;
  void SetUp() override {
    posted.clear();
    events.clear();
    PHHOST h{};
    // Posted work is only queued here. A test can so count the requests first and run them later
    // through RunPosted.
    h.callOnMain = [](void (*fn)(void*), void* arg) { posted.push_back({fn, arg}); };
    h.processEvent = [](ULONG e, UCHAR b, void*) {
      events.push_back({e, b});
      return 0;
    };
    ph_SetHost(&h);
    // ph_Logging and the detector's progress through a sequence are global, so both are cleared
    // before and after a test. The zeroed state also means iemsiActive is off until a test sets
    // it.
    memset(&ph_Logging, 0, sizeof ph_Logging);
    ph_IemsiReset();
  }
  void TearDown() override {
    ph_IemsiReset();
    ph_SetHost(nullptr);
    memset(&ph_Logging, 0, sizeof ph_Logging);
  }
  void Feed(const std::string& s) { ph_IemsiReceived((const unsigned char*)s.data(), (int)s.size()); }
  void RunPosted() {
    // The list is copied and cleared before the calls, so anything a callback posts lands in the
    // fresh list and doesn't disturb this loop.
    auto p = posted;
    posted.clear();
    for (auto& f : p) f.first(f.second);
  }
};

TEST_F(DETECTOR, ARequestSplitOverBlocksAsksForOneLogin) {
  ph_Logging.iemsiActive = 1;
  const std::string text = "Welcome\r\n**EMSI_IRQ8E08\r more text";
  // The cuts fall within "Welcome" (3), after "**E" (12), after "**EMSI_" (16), before the last
  // check digit (22) and just after the carriage return (24).
  for (size_t cut : {(size_t)3, (size_t)12, (size_t)16, (size_t)22, (size_t)24}) {
    Feed(text.substr(0, cut));
    Feed(text.substr(cut));
    EXPECT_EQ(posted.size(), 1u) << "cut at " << cut;
    // Running the queued call empties the list, so the next cut again expects exactly one.
    RunPosted();
  }
  for (char c : text) Feed(std::string(1, c)); // one character per block
  EXPECT_EQ(posted.size(), 1u);
  RunPosted();
  // Five cuts and the pass with single characters make six logins.
  ASSERT_EQ(events.size(), 6u);
  // The byte 1 marks a login request; the settings dialog test below sends the same command with 0
  // to open the dialog.
  for (auto& e : events) EXPECT_EQ(e, (std::pair<ULONG, UCHAR>{CMD_IEMSISETTINGS, 1}));
  // Half a request, a reset, the other half: nothing.
  Feed("**EMSI_IR");
  // The two halves would make a whole request, so this fails if the reset keeps the partial match.
  ph_IemsiReset();
  Feed("Q8E08\r");
  EXPECT_TRUE(posted.empty());
}

TEST_F(DETECTOR, ACallWithoutIemsiIgnoresTheRequest) {
  Feed("**EMSI_IRQ8E08\r");
  EXPECT_TRUE(posted.empty());
  // Without user name or password the login does nothing; the host's own prompt follows.
  ph_Logging.iemsiActive = 1;
  // SetUp zeroed the logging data, so the login is called with the flag on but no credentials in
  // it.
  ph_IemsiLogin();
  EXPECT_FALSE(ph_IemsiRunning());
}

TEST(Iemsi, TerminalWordsOfTheEmulations) {
  EXPECT_STREQ(ph_IemsiTerminal(2), "ANSI");
  EXPECT_STREQ(ph_IemsiTerminal(1), "VT100");
  EXPECT_STREQ(ph_IemsiTerminal(0), "TTY");
  // An emulation number outside the known ones falls back to "TTY".
  EXPECT_STREQ(ph_IemsiTerminal(-1), "TTY");
}

// The dialog from the Script menu sets the program's defaults (and saves them); from the entry
// editor it sets that entry's flag and requests.
TEST(IemsiSession, SettingsDialogSetsTheDefaultsAndAnEntrysRequests) {
  std::string out = HOSTDIR_OUT;
  int bits = -1, entryBits = -1, entryWanted = -1;
  std::string user, saved;
  tevtest::SESSIONDIRS dirs;
  tevtest::RunSession({"/U", "/Q", "/DEV:Local Shell"}, [&] {
    // Waits up to 10 seconds for a dialog and returns null if none appears, which the callers
    // assert on before using the handle.
    auto dialog = [] {
      HWND d = nullptr;
      tevtest::WaitFor([&] {
        tevtest::OnMain([&] { d = os_QueryActiveDialog(); });
        return d != nullptr;
      }, 10000);
      return d;
    };
    // The event is posted, not processed in place, so that this thread goes on and can operate the
    // dialog while it is open.
    term_PostEvent(CMD_IEMSISETTINGS, 0, nullptr);
    HWND d = dialog();
    ASSERT_NE(d, nullptr);
    // Checks 110 to 117 stand for request bits 0 to 7. Clearing 110 takes 1 from 63 and setting
    // 117 adds 128, which gives the 62 | 128 expected below.
    tevtest::OnMain([&] {
      EXPECT_EQ(os_QueryDlgItemCheck(d, 110), 1) << "63: the first six requests";
      EXPECT_EQ(os_QueryDlgItemCheck(d, 116), 0);
      os_SetDlgItemText(d, 102, "Joe Caller");
      os_SetDlgItemCheck(d, 110, 0);
      os_SetDlgItemCheck(d, 117, 1);
      os_WindowSnapshot(d, (out + "/iemsi_settings.png").c_str());
    });
    os_PostMsg(d, WM_COMMAND, 1, 1);
    tevtest::WaitFor([&] {
      HWND open = nullptr;
      tevtest::OnMain([&] { open = os_QueryActiveDialog(); });
      return open == nullptr;
    }, 3000);
    tevtest::OnMain([&] {
      bits = ProgOpts.IemsiDefault;
      user = ProgOpts.IemsiUsername;
    });
    // The entry's own, from the entry editor.
    PHONEBOOK e{};
    snprintf(e.name, sizeof e.name, "Mailbox");
    e.IemsiBits = 5;
    // The call returns only when the dialog closes, so it gets a thread of its own while this one
    // fills in the dialog and presses OK.
    std::thread edit([&] { tevtest::OnMain([&] { ph_IemsiSettings(nullptr, &e); }); });
    HWND d2 = dialog();
    ASSERT_NE(d2, nullptr);
    tevtest::OnMain([&] {
      EXPECT_EQ(os_QueryDlgItemCheck(d2, 112), 1);
      os_SetDlgItemCheck(d2, 100, 1);
      os_SetDlgItemCheck(d2, 113, 1);
      os_WindowSnapshot(d2, (out + "/iemsi_entry.png").c_str());
    });
    os_PostMsg(d2, WM_COMMAND, 1, 1);
    // The entry is read only after the join, when the dialog has finished writing to it.
    edit.join();
    // The bits started as 5, requests 0 and 2; check 113 is bit 3 and adds 8, making 13.
    entryBits = e.IemsiBits;
    entryWanted = e.IemsiWanted;
    // The entry editor's own check keeps the requests as they were.
    e.IemsiWanted = 0;
    snprintf(e.number, sizeof e.number, "bbs.example.org");
    bool ok = false;
    std::thread editor([&] { tevtest::OnMain([&] { ok = ph_EditEntry(nullptr, &e); }); });
    HWND ed = dialog();
    ASSERT_NE(ed, nullptr);
    tevtest::OnMain([&] {
      // Check 170 starts off because IemsiWanted was set back to 0 above; turning it on must leave
      // the 13 in IemsiBits alone.
      EXPECT_EQ(os_QueryDlgItemCheck(ed, 170), 0);
      os_SetDlgItemCheck(ed, 170, 1);
    });
    os_PostMsg(ed, WM_COMMAND, 1, 1);
    editor.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(e.IemsiWanted, 1);
    EXPECT_EQ(e.IemsiBits, 5 | 8);
  }, &dirs);
  EXPECT_EQ(bits, 62 | 128);
  EXPECT_EQ(user, "Joe Caller");
  EXPECT_EQ(entryBits, 5 | 8);
  EXPECT_EQ(entryWanted, 1);
  // Both places for the settings file are read and joined, so the check holds whichever of them
  // was written.
  saved = tevtest::ReadFile(dirs.config + "/tev/Standard.cfg") + tevtest::ReadFile(dirs.work + "/Options/Standard.cfg");
  EXPECT_NE(saved.find("Joe Caller"), std::string::npos) << "the defaults are saved";
  std::string cmd = "rm -rf '" + dirs.work + "'";
  (void)system(cmd.c_str());
}

// ---- whole sessions against the simulator ------------------------------------------------------
std::string Hex(const std::string& s) {
  std::string h;
  // Going through unsigned char keeps a byte above 127 at two digits; as a negative int it would
  // print as eight and be cut short by the buffer.
  for (unsigned char c : s) {
    char b[3];
    snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

// Runs the host simulator as a child process for as long as the object lives. The simulator
// reports through an events file in a scratch directory, and the constructor waits for its "READY
// " line to learn the port. A port still at 0 means that the line didn't come in time.
struct SIMULATOR {
  std::string dir, events;
  int port = 0;
  std::unique_ptr<CHILDPROC> proc;
  SIMULATOR(const std::string& answer, const std::string& user, const std::string& password, const char* wait) {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/teviemsiXXXXXX";
    dir = mkdtemp(tmpl);
    events = dir + "/events";
    proc = std::make_unique<CHILDPROC>(std::vector<std::string>{
        "python3", std::string(TEV_SOURCE_DIR) + "/tools/iemsisim/iemsisim.py", "--events", events, "--user", user,
        "--password", password, "--answer", answer, "--wait", wait});
    tevtest::WaitFor([&] { return tevtest::ReadFile(events).find("READY ") != std::string::npos; }, 10000);
    std::string e = tevtest::ReadFile(events);
    size_t at = e.find("READY ");
    if (at != std::string::npos) port = atoi(e.c_str() + at + 6);
  }
  ~SIMULATOR() {
    // The process goes before the directory that holds its events file.
    proc.reset();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)system(cmd.c_str());
  }
  std::string Events() { return tevtest::ReadFile(events); }
};

// A Telnet entry with IEMSI on logs in by IEMSI, whatever the host's answer is like; an entry
// without it gets the host's own prompt. The password holds every character the packet's
// format uses for itself. An entry without a user name logs in with the program's IEMSI user.
TEST(IemsiSession, TelnetEntryLogsIntoTheSimulator) {
  // The password is written to the hosts file in hex, as x'...', so its quotes-and-braces
  // characters need no escaping there.
  const std::string user = "bbs user", password = "p}a]ss\\w{rd";
  struct CASE {
    const char* answer;
    bool wanted;
    bool entryUser;                  // else the program setting IemsiUsername
    std::vector<std::string> events; // in this order
    const char* screen;
    // Null means that no login is expected; the log must then not say that an EMSI_ICI was sent.
    const char* log;                 // what the program says of the host's answer
  } cases[] = {
      {"isi", true, true, {"ESC", "ICI OK user=bbs user password=p}a]ss\\w{rd term=VT100,24,80,0 requests=NEWS,MAIL", "ACK 2",
                     "LOGIN bbs user"}, "You are logged in by IEMSI.", "IEMSI: the host answered EMSI_ISI from Test BBS"},
      {"corrupt", true, true, {"ICI OK", "ACK 2", "LOGIN bbs user"}, "You are logged in by IEMSI.",
       "IEMSI: the host's answer is not readable (wrong check value)"},
      {"none", true, false, {"ICI OK", "ACK 2", "LOGIN bbs user"}, "You are logged in by IEMSI.",
       "IEMSI: no answer from the host"},
      {"isi", false, true, {"NOICI", "PROMPT"}, "login:", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.wanted ? " wanted" : " not wanted"));
    SIMULATOR sim(c.answer, user, password, c.wanted ? "10" : "3");
    ASSERT_GT(sim.port, 0) << "the simulator did not start";
    // With entryUser false the entry's user name is empty, and the login can get "bbs user" only
    // from IemsiUsername in Standard.cfg. IemsiBits=3 leads to the "NEWS,MAIL" in the first case's
    // events.
    std::string hosts = "TEV 4.15 // PHONEBOOK\n\n[ENTRY]\nname=\"BBS\"\ndeviceid=3\nemu=1\nnumber=\"127.0.0.1:" +
                        std::to_string(sim.port) + "\"\nusername=\"" + (c.entryUser ? user : "") + "\"\npassword=x'" + Hex(password) +
                        "'\nIemsiBits=3\nIemsiWanted=" + (c.wanted ? "yes" : "no") + "\n[ENDENTRY]\n";
    std::string screen;
    bool shown = false, ended = false;
    const std::string logFile = sim.dir + "/tev.log";
    tevtest::SESSIONDIRS dirs;
    tevtest::RunSession({"/U", "/Q", "/LOGIT", "/CALL:BBS"}, [&] {
      shown = tevtest::WaitText(c.screen, 25000);
      // The expected text may show before the handshake is over, so the screen is read only after
      // ph_IemsiRunning has turned false or 10 seconds have passed.
      ended = tevtest::WaitFor([] {
        bool running = true;
        tevtest::OnMain([&] { running = ph_IemsiRunning(); });
        return !running;
      }, 10000);
      screen = tevtest::Screen();
    }, &dirs, [&](const tevtest::SESSIONDIRS& d) {
      mkdir((d.work + "/Options").c_str(), 0755);
      std::ofstream(d.work + "/Options/TEVHOSTS.INI") << hosts;
      std::ofstream(d.work + "/Options/Standard.cfg") << "TEV4.15\n\nIemsiUsername=\"" << user << "\"\n";
      // The log goes into the simulator's directory, so it can still be read after the session's
      // work directory is removed. The variable is unset after the run to keep it from later
      // sessions.
      setenv("TEV_LOG", logFile.c_str(), 1);
    });
    unsetenv("TEV_LOG");
    std::string rm = "rm -rf '" + dirs.work + "'";
    (void)system(rm.c_str());
    std::string log = tevtest::ReadFile(logFile);
    if (c.log) EXPECT_NE(log.find(c.log), std::string::npos) << log;
    else EXPECT_EQ(log.find("EMSI_ICI sent"), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << "the password is never logged";
    EXPECT_TRUE(shown) << screen << "\n" << sim.Events();
    EXPECT_TRUE(ended) << "the handshake ends";
    EXPECT_NE(screen.find("IEMSI test host"), std::string::npos) << screen;
    if (c.wanted) {
      EXPECT_NE(screen.find("Checking your login*..."), std::string::npos) << "what came before the answer is shown: "
                                                                           << screen;
    }
    EXPECT_EQ(screen.find("EMSI_ISI"), std::string::npos) << "the answer itself is not shown: " << screen;
    std::string ev = sim.Events();
    // Each search starts where the last event was found, which enforces the order. A missing event
    // leaves the position as it was, so the ones after it are still checked and reported.
    size_t at = 0;
    for (const std::string& e : c.events) {
      size_t p = ev.find(e, at);
      EXPECT_NE(p, std::string::npos) << "event \"" << e << "\" in order:\n" << ev;
      if (p != std::string::npos) at = p;
    }
  }
}

} // namespace
