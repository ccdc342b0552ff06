// Serial/Modem device: option strings, port errors, a socat pty pair as the line, a port
// that vanishes, and dialling through the modem simulator (results, data, hang-up by the
// hang-up string and by DTR, answering a call).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "devhost.h"
#include "netpeer.h"

using namespace std::chrono;

namespace {

class Serial : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array.
    char tmpl[] = "/tmp/tev-serial-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    if (system(("rm -rf '" + dir + "'").c_str())) {
    }
  }
  // A socat pty pair: the device opens a, the test (or the modem) uses b.
  std::unique_ptr<CHILD> PtyPair() {
    // Raw mode without echo passes the bytes unchanged and returns none to the sender. The caller
    // keeps the pair alive for as long as the line is needed, or stops it early to make the port
    // vanish.
    auto c = std::make_unique<CHILD>(std::vector<std::string>{
        "socat", "pty,raw,echo=0,link=" + dir + "/a", "pty,raw,echo=0,link=" + dir + "/b"});
    EXPECT_TRUE(WaitPath(dir + "/a") && WaitPath(dir + "/b"));
    return c;
  }
  // Fills in the modem strings the device works with; the tests call it before Open. dtrHangup
  // chooses between the two ways to hang up: by dropping DTR, or by sending MdmHangup.
  void ModemStrings(OPTS* o, bool dtrHangup) {
    strcpy(o->MdmIni, "ATZ^M");
    strcpy(o->MdmDial[0], "ATDT ^#^M");
    strcpy(o->MdmHangup, "+++~~~~ATH^M");
    strcpy(o->MdmAnswerOn, "ATS0=1^M");
    strcpy(o->MdmAnswerOff, "ATS0=0^M");
    o->ModemDtrHangup = dtrHangup;
  }
  std::string Modemsim() { return std::string(TEV_SOURCE) + "/tools/modemsim/modemsim.py"; }
  std::string dir;
};

} // namespace

TEST_F(Serial, OptionStrings) {
  DEVHOST h("devserl.so", 1);
  ASSERT_TRUE(h.dev);
  EXPECT_EQ(h.name, "Serial/Modem");
  char buf[SS_DEVOPTS_MAX];
  h.dev->dev_QueryStdOpts(buf);
  EXPECT_STREQ(buf, "[1]:38400-8N1|9|250");
  h.dev->dev_SetOpts(buf);
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[1]:38400-8N1|9|250");
  const char* good[] = {"[1]/dev/ttyUSB0:115200-7E2|3|500", "[1]/dev/ttyACM1:300-5O1|0|0",
                        "[1]/dev/serial/by-id/x:9600-8M1|2|100", "[1]/dev/ttyS3:4000000-8S2|15|10000"};
  for (const char* g : good) {
    // Each good string must come back unchanged, so the list covers short and long device paths,
    // different parities, one and two stop bits, and low and high values in the last two fields.
    h.dev->dev_SetOpts(g);
    h.dev->dev_QueryOpts(buf);
    EXPECT_STREQ(buf, g);
  }
  // Leaving out the last two fields gives them their defaults, 9 and 250; the 15 and 10000 of the
  // last good string are not kept.
  h.dev->dev_SetOpts("[1]/dev/ttyS1:9600-8N1");
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[1]/dev/ttyS1:9600-8N1|9|250");
  // Bad strings change nothing.
  const char* bad[] = {"[1]/dev/ttyS2", "[1]:9600-9N1|9|250", "[1]:9600-8X1", "[1]:9600-8N3",
                       "[1]:12-8N1", "[1]:9600-8N1|99|250", "[1]:9600-8N1|9|-5", "[3]:9600-8N1",
                       "[1]:9600-8N1junk"};
  for (const char* b : bad) {
    h.dev->dev_SetOpts(b);
    h.dev->dev_QueryOpts(buf);
    // Compares the whole string, so a bad one that was taken in part, such as its port or speed
    // alone, would show up here.
    EXPECT_STREQ(buf, "[1]/dev/ttyS1:9600-8N1|9|250") << b;
  }
}

TEST_F(Serial, MissingAndBusyPorts) {
  DEVHOST h("devserl.so", 1);
  EXPECT_NE(h.Open("[1]/dev/tev-no-such-port:9600-8N1|9|250"), 0);
  EXPECT_NE(h.Open(("[1]" + dir + ":9600-8N1|9|250").c_str()), 0); // a directory
  auto pair = PtyPair();
  std::string opts = "[1]" + dir + "/a:9600-8N1|9|250";
  ASSERT_EQ(h.Open(opts.c_str()), 0);
  DEVHOST second("devserl.so", 1);
  // The port is held by h, so a second device gets EBUSY instead of sharing the line and taking
  // part of its input.
  EXPECT_EQ(second.Open(opts.c_str()), EBUSY);
  h.Close();
  EXPECT_EQ(second.Open(opts.c_str()), 0); // free again once closed
}

TEST_F(Serial, PtyPairCarriesDataBothWays) {
  auto pair = PtyPair();
  DEVHOST h("devserl.so", 1);
  ASSERT_EQ(h.Open(("[1]" + dir + "/a:115200-8N1|9|250").c_str()), 0);
  EXPECT_EQ(h.dev->dev_QueryBaud(), 115200);
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  int b = open((dir + "/b").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(b, 0);
  ASSERT_EQ(write(b, "from-the-line\r\n", 15), 15);
  EXPECT_TRUE(h.WaitFor("from-the-line"));
  // More than one 4096-byte read can return, so the data has to be gathered in pieces. The "!"
  // occurs only at the very end and marks that all of it has arrived.
  std::string big(5000, 'z');
  h.Send("to-the-line " + big + "!");
  std::string got;
  auto end = steady_clock::now() + seconds(5);
  while (got.find('!') == std::string::npos && steady_clock::now() < end) {
    pollfd pf{b, POLLIN, 0};
    if (poll(&pf, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = read(b, buf, sizeof buf);
      if (n > 0)
        got.append(buf, n);
    }
  }
  EXPECT_EQ(got, "to-the-line " + big + "!");
  h.dev->dev_SendBreak(); // no error on a line without a real UART
  // A pty has no DTR line, so the device must report that instead of answering OK.
  EXPECT_EQ(h.Control("DTR 1"), "ERROR: the port has no modem control lines");
  char status[4096] = "";
  h.dev->dev_StatusText(status);
  EXPECT_NE(std::string(status).find("115200 bps, 8N1"), std::string::npos) << status;
  close(b);
}

TEST_F(Serial, PortThatVanishesEndsCleanly) {
  auto pair = PtyPair();
  DEVHOST h("devserl.so", 1);
  ASSERT_EQ(h.Open(("[1]" + dir + "/a:9600-8N1|9|250").c_str()), 0);
  std::this_thread::sleep_for(milliseconds(200));
  // Ending socat closes its side of both ptys, which the device sees as the loss of its port.
  pair->Stop();
  ASSERT_TRUE(h.WaitFor("NO CARRIER (serial port " + dir + "/a is gone")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  EXPECT_EQ(h.Control("STATE"), "GONE");
  h.Send("nobody hears this"); // neither blocks nor crashes
  auto t0 = steady_clock::now();
  // Closing must end the reader thread within a second although the line under it is gone.
  h.Close();
  EXPECT_TRUE(h.readerEnded);
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 1000);
}

TEST_F(Serial, DialsThroughTheModemSimulator) {
  NOTE fromCaller;
  NETPEER remote([&](int fd) {
    SendAll(fd, "welcome-from-remote\r\n");
    fromCaller.Set(ReadFor(fd, 8000, "bye"));
    ReadFor(fd, 6000, "never"); // stays on the line until the caller hangs up
  });
  auto pair = PtyPair();
  std::string ev = dir + "/events";
  // The simulator's phone book: the first number connects to the remote peer above, the second
  // answers BUSY and the third NO DIALTONE.
  CHILD modem({"python3", Modemsim(), "--tty", dir + "/b", "--events", ev, "--number",
               "5551000=connect:127.0.0.1:" + std::to_string(remote.port), "--number", "5552000=busy",
               "--number", "5553000=nodialtone"});
  ASSERT_TRUE(WaitFile(ev, "READY"));
  DEVHOST h("devserl.so", 1);
  ModemStrings(h.opts, false);
  ASSERT_EQ(h.Open(("[1]" + dir + "/a:38400-8N1|9|250").c_str()), 0);
  // Sends MdmIni. This test drives the device directly, so it asks for the initialisation itself.
  ASSERT_NE(h.dev->dev_InitDevice(1), 0);
  ASSERT_TRUE(h.WaitFor("OK")) << h.Text();
  EXPECT_TRUE(WaitFile(ev, "CMD ATZ"));
  h.Clear();
  // The text after the tab is a name and not part of the number: the call still reaches the entry
  // for 5552000.
  ASSERT_NE(h.dev->dev_Dial("5552000\tBusy Box"), 0);
  EXPECT_TRUE(h.WaitFor("BUSY")) << h.Text();
  ASSERT_NE(h.dev->dev_Dial("5553000"), 0);
  EXPECT_TRUE(h.WaitFor("NO DIALTONE")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  ASSERT_NE(h.dev->dev_Dial("5551000"), 0);
  ASSERT_TRUE(h.WaitFor("CONNECT 38400")) << h.Text();
  EXPECT_TRUE(WaitFile(ev, "CMD ATDT 5551000"));
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 1); // from the result: a pty has no DCD
  ASSERT_TRUE(h.WaitFor("welcome-from-remote")) << h.Text();
  h.Send("hello-remote bye");
  std::this_thread::sleep_for(milliseconds(1200)); // guard time before the escape
  h.Clear();
  h.dev->dev_Hangup(); // by the hang-up string: +++, pause, ATH
  // The order shows in the events: the modem first leaves data mode on +++, and only then takes
  // ATH as a command.
  EXPECT_TRUE(WaitFile(ev, "ESCAPE"));
  EXPECT_TRUE(WaitFile(ev, "HANGUP ATH"));
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  EXPECT_TRUE(WaitNote(fromCaller, "hello-remote bye")) << fromCaller.Get();
}

TEST_F(Serial, DtrDropHangsUp) {
  NETPEER remote([&](int fd) { ReadFor(fd, 8000, "never"); });
  std::string ev = dir + "/events", line = dir + "/modem";
  // With --pty the simulator provides the line itself, without socat, and its events record the
  // drop of DTR that this test looks for.
  CHILD modem({"python3", Modemsim(), "--pty", line, "--events", ev, "--number",
               "42=connect:127.0.0.1:" + std::to_string(remote.port)});
  ASSERT_TRUE(WaitFile(ev, "READY"));
  DEVHOST h("devserl.so", 1);
  ModemStrings(h.opts, true);
  ASSERT_EQ(h.Open(("[1]" + line + ":38400-8N1|9|300").c_str()), 0);
  // Goes out as "ATDT 42", since ^# in the dial string is replaced by the number.
  ASSERT_NE(h.dev->dev_Dial("42"), 0);
  ASSERT_TRUE(h.WaitFor("CONNECT")) << h.Text();
  h.dev->dev_Hangup();
  EXPECT_TRUE(WaitFile(ev, "DTR 0"));
  EXPECT_TRUE(WaitFile(ev, "HANGUP DTR"));
  EXPECT_TRUE(h.WaitFor("NO CARRIER")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  // The line works on afterwards (speed restored).
  h.Clear();
  h.Send("AT\r");
  EXPECT_TRUE(h.WaitFor("OK")) << h.Text();
}

TEST_F(Serial, AnswersAnIncomingCall) {
  int port;
  {
    // Without a script this just obtains a free port number. The inner block ends the probe and
    // closes its socket, so that the simulator can listen on the same port.
    NETPEER probe(nullptr);
    port = probe.port;
  }
  auto pair = PtyPair();
  std::string ev = dir + "/events";
  CHILD modem({"python3", Modemsim(), "--tty", dir + "/b", "--events", ev, "--listen", std::to_string(port)});
  ASSERT_TRUE(WaitFile(ev, "READY"));
  DEVHOST h("devserl.so", 1);
  ModemStrings(h.opts, false);
  ASSERT_EQ(h.Open(("[1]" + dir + "/a:38400-8N1|9|250").c_str()), 0);
  ASSERT_NE(h.dev->dev_AcceptCalls(1), 0);
  // The caller connects only after the modem has taken S0=1; before that it would not answer by
  // itself.
  ASSERT_TRUE(WaitFile(ev, "S0=1"));
  // Here the test plays the caller, with a plain socket to the simulator's listening port.
  int c = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(c, (sockaddr*)&a, sizeof a), 0);
  ASSERT_TRUE(h.WaitFor("RING")) << h.Text();
  ASSERT_TRUE(h.WaitFor("CONNECT")) << h.Text();
  SendAll(c, "caller-here");
  EXPECT_TRUE(h.WaitFor("caller-here"));
  h.Send("host-here");
  EXPECT_NE(ReadFor(c, 3000, "host-here").find("host-here"), std::string::npos);
  // The caller hangs up by closing the socket, and the device must report the end of the call
  // without a hang-up of its own.
  close(c);
  EXPECT_TRUE(h.WaitFor("NO CARRIER")) << h.Text();
  ASSERT_NE(h.dev->dev_AcceptCalls(0), 0);
  EXPECT_TRUE(WaitFile(ev, "S0=0"));
}
