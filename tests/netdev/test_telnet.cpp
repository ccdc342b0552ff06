// Telnet device: options, a login to the real telnetd, host mode, and hostile peers.
#include <chrono>

#include "devbase.h"
#include "devhost.h"
#include "netpeer.h"

using namespace std::chrono;

TEST(DevOptions, TargetsParse) {
  struct ROW { const char* text; bool ok; const char* user; const char* host; int port; };
  // A bracketed address can be followed by a port, as in "[::1]:2300", while a bare "::1" is taken
  // whole as the host, because its last colon could not be told from one before a port.
  const ROW rows[] = {
      {"example.org", true, "", "example.org", 23},
      {"example.org:2323", true, "", "example.org", 2323},
      {"telnet://example.org:99/", true, "", "example.org", 99},
      {"^CONNECT=TELNET:example.org", true, "", "example.org", 23},
      {"bob@example.org:22\tMy Box", true, "bob", "example.org", 22},
      {"[::1]:2300", true, "", "::1", 2300},
      {"::1", true, "", "::1", 23},
      {"example.org:0", false, "", "", 0},
      {"example.org:70000", false, "", "", 0},
      {"example.org:12x", false, "", "", 0},
      {"", false, "", "", 0},
      {"bad host", false, "", "", 0},
  };
  for (const ROW& r : rows) {
    NETTARGET t;
    std::string err;
    // The 23 handed in is the port for a text that names none: "example.org" gives 23,
    // "example.org:2323" keeps 2323.
    bool ok = dv_ParseTarget(r.text, 23, &t, &err);
    EXPECT_EQ(ok, r.ok) << r.text << " " << err;
    // Both verdicts are tested because a mismatch has already failed above, and the fields of t
    // mean something only after a successful parse.
    if (ok && r.ok) {
      EXPECT_EQ(t.user, r.user) << r.text;
      EXPECT_EQ(t.host, r.host) << r.text;
      EXPECT_EQ(t.port, r.port) << r.text;
    } else if (!ok) {
      // A refusal must come with a message, since the dial path shows the user why a target was
      // turned down.
      EXPECT_FALSE(err.empty()) << r.text;
    }
  }
}

TEST(DevOptions, ModemStringExpansion) {
  EXPECT_EQ(dv_ExpandModemString("AT&F^M"), "AT&F\r");
  // Each ~ becomes one 0xFF byte. The literal is split before ATH because a hex escape takes in
  // all hex digits that follow it, so the A would become part of \xFF.
  EXPECT_EQ(dv_ExpandModemString("+++~~ATH^M"), "+++\xFF\xFF" "ATH\r");
  // ^# is replaced by the second argument, here the number to dial.
  EXPECT_EQ(dv_ExpandModemString("ATDT ^#^M", "5551000"), "ATDT 5551000\r");
  // A doubled caret gives one caret, and a caret at the very end, with nothing to combine with,
  // stays as it is.
  EXPECT_EQ(dv_ExpandModemString("a^^b^"), "a^b^");
}

TEST(Telnet, OptionsRoundTrip) {
  DEVHOST h("devnvt.so", 3);
  ASSERT_TRUE(h.dev);
  EXPECT_EQ(h.name, "Telnet");
  char buf[SS_DEVOPTS_MAX];
  h.dev->dev_QueryStdOpts(buf);
  // The 3 given to DEVHOST comes back as the "[3]" in front; dev_SetOpts below goes by this id
  // when it decides whether a string is meant for this device.
  EXPECT_STREQ(buf, "[3]:23");
  ASSERT_EQ(h.Open(buf), 0);
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[3]:23");
  const char* custom = "[3]bbs.example:2323|term=xterm|crlf=1|listen=2424";
  h.dev->dev_SetOpts(custom);
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, custom);
  // Defaults are not written back, unknown keys are dropped, a foreign id changes nothing.
  h.dev->dev_SetOpts("[3]host:1|binary=1|bogus=7|timeout=30");
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[3]host:1");
  h.dev->dev_SetOpts("[9]other:5");
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[3]host:1");
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST(Telnet, BlockedReadEndsOnClose) {
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  // Gives the reader time to block in its read, so that Close has to wake it and does not merely
  // find it not yet waiting.
  std::this_thread::sleep_for(milliseconds(100));
  auto t0 = steady_clock::now();
  h.Close();
  EXPECT_TRUE(h.readerEnded);
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 1000);
}

TEST(Telnet, LogsInToTelnetd) {
  std::string port = PeerValue("telnetd.port"), user = PeerValue("tevtest.user"),
              pw = PeerValue("tevtest.password");
  ASSERT_FALSE(port.empty());
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  ASSERT_NE(h.dev->dev_Dial(("127.0.0.1:" + port).c_str()), 0);
  ASSERT_TRUE(h.WaitFor("CONNECT 127.0.0.1:" + port)) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 1);
  ASSERT_TRUE(h.WaitFor("login:", 15000)) << h.Text();
  h.Send(user + "\r");
  // The first letter is left out so that both "Password:" and "password:" match.
  ASSERT_TRUE(h.WaitFor("assword:")) << h.Text();
  h.Send(pw + "\r");
  ASSERT_TRUE(h.WaitFor("tevtest$ ", 15000)) << h.Text();
  // TTYPE gave the emulation's name, NAWS the screen size.
  h.Clear();
  // The terminal echoes the typed line too, but that holds "$TERM" unexpanded, so "T=vt220" can
  // come only from the shell's output. stty prints rows before columns, hence "24 80".
  h.Send("echo T=$TERM; stty size\r");
  ASSERT_TRUE(h.WaitFor("T=vt220")) << h.Text();
  ASSERT_TRUE(h.WaitFor("24 80")) << h.Text();
  EXPECT_NE(h.Control("OPTIONS").find("NAWS on"), std::string::npos);
  // A resize is sent at once.
  EXPECT_EQ(h.Control("SIZE 100 30"), "OK");
  // Lets the new size reach the host's terminal before stty asks for it. SIZE takes columns first
  // and stty prints rows first, so "100 30" is read back as "30 100".
  std::this_thread::sleep_for(milliseconds(300));
  h.Clear();
  h.Send("stty size\r");
  ASSERT_TRUE(h.WaitFor("30 100")) << h.Text();
  // Break interrupts the running command.
  h.Clear();
  // The && keeps the echo from running when sleep is broken off, so its output would prove that
  // the break had no effect.
  h.Send("sleep 20 && echo NOT-INTERRUPTED\r");
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(h.Control("BREAK"), "OK");
  // The shell works out the sum, so "after-42" cannot be matched in the echoed command. The 8
  // second limit is shorter than the 20 second sleep, so a break that did nothing makes the wait
  // fail.
  h.Send("echo after-$((40+2))\r");
  ASSERT_TRUE(h.WaitFor("after-42", 8000)) << h.Text();
  // The echoed command line contains NOT-INTERRUPTED as well. Only the output of echo has it at
  // the start of a line, which is why the line break is part of the search.
  EXPECT_EQ(h.Text().find("\r\nNOT-INTERRUPTED"), std::string::npos) << h.Text();
  char status[4096] = "";
  h.dev->dev_StatusText(status);
  EXPECT_NE(std::string(status).find("connected 127.0.0.1:" + port), std::string::npos) << status;
  // The host ending the session drops carrier.
  h.Send("exit\r");
  ASSERT_TRUE(h.WaitFor("NO CARRIER")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST(Telnet, HangupDropsTheCall) {
  std::string port = PeerValue("telnetd.port");
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  ASSERT_NE(h.dev->dev_Dial(("telnet://127.0.0.1:" + port + "/").c_str()), 0);
  ASSERT_TRUE(h.WaitFor("login:", 15000)) << h.Text();
  h.dev->dev_Hangup();
  // There is no wait in between: carrier must already be gone when dev_Hangup returns.
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  EXPECT_EQ(h.Control("STATE"), "IDLE");
}

TEST(Telnet, ErrorsAreClear) {
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23|timeout=5"), 0);
  // A port nobody listens on.
  int closedPort;
  {
    // The peer is given a port and frees it at the end of this block, so the number is known but
    // the dial below finds no listener.
    NETPEER p(nullptr);
    closedPort = p.port;
  }
  // A result other than 0 says that the dial was started, not that it succeeded. The refused
  // connection is reported later as text in the stream.
  ASSERT_NE(h.dev->dev_Dial(("127.0.0.1:" + std::to_string(closedPort)).c_str()), 0);
  EXPECT_TRUE(h.WaitFor("NO CARRIER (connection refused by 127.0.0.1:")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  // A host name that does not resolve.
  ASSERT_NE(h.dev->dev_Dial("no-such-host.invalid:23"), 0);
  // Names under .invalid are reserved and do not resolve. The longer limit leaves room for a slow
  // resolver.
  EXPECT_TRUE(h.WaitFor("FAIL: host not found: no-such-host.invalid", 20000)) << h.Text();
  // A dial text that cannot be a target is refused at once.
  EXPECT_EQ(h.dev->dev_Dial("host:99999"), 0);
  EXPECT_TRUE(h.WaitFor("FAIL: bad port")) << h.Text();
}

TEST(Telnet, CancelConnectEndsAHangingConnect) {
  // A listener whose queue is full never completes a new handshake.
  NETPEER full(nullptr, 0);
  int fill[4];
  for (int& f : fill) {
    // Non-blocking, so connect returns at once even when the handshake cannot finish. The sockets
    // stay open until the end of the test to keep the queue occupied.
    f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(full.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(f, (sockaddr*)&a, sizeof a);
  }
  std::this_thread::sleep_for(milliseconds(200));
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  ASSERT_NE(h.dev->dev_Dial(full.Target().c_str()), 0);
  std::this_thread::sleep_for(milliseconds(300));
  // Confirms that the connect really hangs; if it had finished or failed by now, the cancel below
  // would prove nothing.
  EXPECT_EQ(h.Control("STATE"), "CONNECTING");
  auto t0 = steady_clock::now();
  EXPECT_NE(h.dev->dev_CancelConnect(), 0);
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 1000);
  EXPECT_EQ(h.Control("STATE"), "IDLE");
  EXPECT_TRUE(h.WaitFor("NO CARRIER"));
  for (int f : fill)
    close(f);
}

TEST(Telnet, NegotiatesWithAScriptedServer) {
  // Declared before the peer so that it is destroyed after it, as the peer's handler writes to it
  // by reference.
  NOTE note;
  NETPEER peer([&](int fd) {
    // DO TTYPE, SB TTYPE SEND, DO NAWS, WILL ECHO, then text (not binary) with CR NUL.
    SendAll(fd, std::string("\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0\xff\xfd\x1f\xff\xfb\x01", 15));
    // The length is given because the text holds a NUL, at which a plain literal would end. CR NUL
    // stands for a lone CR, so these 7 bytes must arrive as the 6 bytes "a\rb\r\nc".
    SendAll(fd, std::string("a\r\0b\r\nc", 7));
    note.Set(ReadFor(fd, 3000, "xyz"));
  });
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23|term=ansi-test"), 0);
  // Set before the dial, since the size is sent in answer to DO NAWS. 255 is the byte 0xFF, the
  // same as IAC, so it has to be doubled on the wire; 50 rows go out as 0x00 0x32.
  g_screenCols = 255;
  g_screenRows = 50;
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor(std::string("a\rb\r\nc", 6))) << h.Text();
  // The CR is followed by x and not by LF, which is the case where Telnet requires a NUL after it.
  h.Send("\rxyz");
  std::this_thread::sleep_for(milliseconds(300));
  h.Send("xyz");
  h.Close();
  // The screen size is shared by the tests in this program; LogsInToTelnetd counts on 80 by 24.
  g_screenCols = 80;
  g_screenRows = 24;
  std::string seen = note.Get();
  // TTYPE IS with our name; NAWS with the 255 doubled; a bare CR went out as CR NUL.
  EXPECT_NE(seen.find(std::string("\xff\xfa\x18\x00" "ansi-test\xff\xf0", 15)), std::string::npos);
  EXPECT_NE(seen.find(std::string("\xff\xfa\x1f\x00\xff\xff\x00\x32\xff\xf0", 10)), std::string::npos);
  EXPECT_NE(seen.find(std::string("\xff\xfd\x01", 3)), std::string::npos); // DO ECHO
  EXPECT_NE(seen.find(std::string("\r\0xyz", 5)), std::string::npos);
}

TEST(Telnet, EndlessNegotiationIsCutOff) {
  NETPEER peer([](int fd) {
    std::string flip;
    // WILL and WONT alternate so that each command changes the option's state and cannot be passed
    // over as a repeat. 200 pairs sent 50 times make 20000 commands.
    for (int i = 0; i < 200; i++)
      flip += std::string("\xff\xfb\x03\xff\xfc\x03", 6); // WILL SGA, WONT SGA, ...
    for (int i = 0; i < 50; i++)
      SendAll(fd, flip);
    // Holds the connection open for up to 3 seconds, so that the drop comes from the device and
    // not from the peer leaving.
    ReadFor(fd, 3000);
  });
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor("FAIL: the host never stops negotiating")) << h.Text().size();
  EXPECT_TRUE(h.WaitFor("NO CARRIER"));
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

// An endless terminal-type request: answered a few times only, and the subnegotiations count
// against the negotiation limit, so the line is dropped.
TEST(Telnet, EndlessTerminalTypeRequestsAreCutOff) {
  NOTE seen;
  NETPEER peer([&](int fd) {
    SendAll(fd, std::string("\xff\xfd\x18", 3)); // DO TTYPE
    std::string ask;
    for (int i = 0; i < 500; i++)
      ask += std::string("\xff\xfa\x18\x01\xff\xf0", 6); // SB TTYPE SEND SE
    for (int i = 0; i < 10; i++)
      SendAll(fd, ask);
    // The end mark tells the test that reading is over, even if no answer came at all; without it
    // the count below could run on a note not yet set.
    seen.Set(ReadFor(fd, 3000) + "<END>");
  });
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23|term=vt-test"), 0);
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor("FAIL: the host never stops negotiating")) << h.Text().size();
  EXPECT_TRUE(h.WaitFor("NO CARRIER"));
  h.Close();
  ASSERT_TRUE(WaitNote(seen, "<END>"));
  // 13 bytes: 4 for IAC SB TTYPE IS, 7 for the name, 2 for IAC SE. No split is needed after \x00,
  // because v is not a hex digit.
  std::string got = seen.Get(), is("\xff\xfa\x18\x00vt-test\xff\xf0", 13);
  int answers = 0;
  for (size_t p = got.find(is); p != std::string::npos; p = got.find(is, p + 1)) answers++;
  EXPECT_GE(answers, 1);
  EXPECT_LE(answers, 4);
}

TEST(Telnet, MalformedInputThenDataStillArrives) {
  NETPEER peer([](int fd) {
    // An IAC at odd places, an unknown command, an unterminated long subnegotiation...
    std::string junk("\xff\xff\xff\x01\xff\xf0\xff\xfa\x18", 9);
    junk += std::string(20000, 'x');
    // IAC SE closes the 20000 byte subnegotiation; what follows is plain data again and must be
    // shown.
    junk += std::string("\xff\xf0", 2);
    SendAll(fd, junk);
    SendAll(fd, "HELLO-AFTER-JUNK");
    ReadFor(fd, 2000);
  });
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  EXPECT_TRUE(h.WaitFor("HELLO-AFTER-JUNK")) << h.Text().substr(0, 200);
}

TEST(Telnet, PeerDropsTheLineMidBurst) {
  const size_t total = 300000;
  NETPEER peer([&](int fd) {
    std::string burst;
    for (size_t i = 0; i < total; i++)
      burst += (char)('a' + i % 26);
    SendAll(fd, burst);
    // Closes both directions right after the last byte, so the end of the connection can be
    // noticed while much of the burst is still waiting to be read.
    shutdown(fd, SHUT_RDWR);
  });
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor("NO CARRIER", 15000));
  std::string t = h.Text();
  // Searching from 2 skips the line break in front of CONNECT and finds the one that ends that
  // line. The burst holds letters only, so no line break inside it can shift either position.
  size_t start = t.find("\r\n", 2) + 2, end = t.rfind("\r\nNO CARRIER");
  EXPECT_EQ(end - start, total); // nothing lost before the drop
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST(Telnet, HostModeAnswersACall) {
  int port;
  {
    NETPEER probe(nullptr);
    port = probe.port; // free once the probe is gone
  }
  DEVHOST h("devnvt.so", 3);
  std::string opts = "[3]:23|listen=" + std::to_string(port) + "|bind=127.0.0.1";
  ASSERT_EQ(h.Open(opts.c_str()), 0);
  ASSERT_NE(h.dev->dev_AcceptCalls(1), 0);
  EXPECT_EQ(h.Control("STATE"), "LISTENING");
  // A plain socket plays the caller, so the bytes the device sends can be examined without any
  // Telnet handling in between.
  int c = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(c, (sockaddr*)&a, sizeof a), 0);
  ASSERT_TRUE(h.WaitFor("RING"));
  ASSERT_TRUE(h.WaitFor("CONNECT 127.0.0.1:"));
  std::string hello = ReadFor(c, 1000, std::string("\xff\xfb\x01", 3));
  EXPECT_NE(hello.find(std::string("\xff\xfb\x01", 3)), std::string::npos); // WILL ECHO
  SendAll(c, "caller-text");
  EXPECT_TRUE(h.WaitFor("caller-text"));
  h.Send("host-text");
  EXPECT_NE(ReadFor(c, 2000, "host-text").find("host-text"), std::string::npos);
  close(c);
  EXPECT_TRUE(h.WaitFor("NO CARRIER"));
  EXPECT_EQ(h.dev->dev_AcceptCalls(0), 1);
  // With accepting switched off the device must be idle, not back in LISTENING for the next
  // caller.
  EXPECT_EQ(h.Control("STATE"), "IDLE");
}

TEST(Telnet, InterruptAndAreYouThere) {
  NOTE got;
  // Collects until Are You There (0xF6) arrives. The interrupt (0xF4) is sent before it, so it has
  // to be in the same text.
  NETPEER peer([&](int fd) { got.Set(ReadFor(fd, 4000, std::string("\xff\xf6", 2))); });
  DEVHOST h("devnvt.so", 3);
  ASSERT_EQ(h.Open("[3]:23"), 0);
  EXPECT_EQ(h.Control("IP"), "ERROR: not connected");
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor("CONNECT"));
  EXPECT_EQ(h.Control("IP"), "OK");
  std::this_thread::sleep_for(milliseconds(200));
  h.dev->dev_MenuCommand(DEV_MENUCMD_FIRST + 1); // the menu's "Are You There"
  ASSERT_TRUE(WaitNote(got, std::string("\xff\xf6", 2))) << got.Get().size();
  EXPECT_NE(got.Get().find(std::string("\xff\xf4", 2)), std::string::npos);
  h.dev->dev_MenuCommand(DEV_MENUCMD_FIRST + 7); // not an item of this device: nothing
}
