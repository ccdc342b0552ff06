// The network devices through the program's own device I/O: the subsystem host loads the
// module from the home directory, the reader thread fills the receive pipe and the main
// thread's data-available path delivers the batches, as in a running session.
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "comm/io.h"
#include "comm/subsys.h"
#include "core/tevmain.h"
#include "devhost.h"
#include "netpeer.h"
#include "platform_once.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"

namespace {
std::string g_text;

MRESULT ClientProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The message only says that data waits; term_DataAvail, run here on the window's thread, leads
  // to Sink.
  if (msg == WM_DATAAVAIL) {
    term_DataAvail();
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

// Appends the received cells to g_text, which the tests search. Cells of 256 and above do not fit
// a char and are left out.
int Sink(ULONG event, USHORT* cells, LONG* count) {
  if (event == EV_SHOWRECEIVED && cells && count)
    for (LONG i = 0; i < *count; i++)
      if (cells[i] < 256)
        g_text += (char)cells[i];
  return 0;
}

class DeviceIo : public ::testing::Test {
protected:
  void SetUp() override {
    netdev_Platform();
    // The window is made by the first test and kept for the later ones, as TearDown does not
    // destroy it.
    if (!Main.hwndClient)
      Main.hwndClient = os_CreateWindow(nullptr, 1, ClientProc, OS_WS_FRAME);
    io_Host.deliver = Sink;
    Main.homeDir = TEV_HOME;
    Main.unattended = 1;
    Opts.InCR = 0;
    Opts.JumpScroll = 0;
    Opts.WinWidth = 80;
    Opts.WinHeight = 24;
    ProgOpts.DisableRxTxLeds = 1;
    ProgOpts.RexxEvent[0] = 0;
    g_text.clear();
    ss_Init();
    io_Init();
  }
  void TearDown() override {
    // The device is closed first, then the message loop runs once more and the pending-data state
    // is cleared, before the I/O layer and the subsystem host are taken down.
    io_CloseDevice();
    os_CoreLoop();
    term_ClearDataPending();
    io_Cleanup();
    ss_Cleanup();
  }
  // Must run the message loop while waiting, because text reaches g_text through a window message
  // on this same thread. The search covers all text since SetUp, so what is waited for must not
  // have appeared earlier in the test.
  bool Received(const std::string& what, int ms = 15000) {
    ULONG end = os_RelTime() + ms;
    while (g_text.find(what) == std::string::npos) {
      os_CoreLoop();
      if (os_RelTime() > end)
        return false;
      os_Sleep(2);
    }
    return true;
  }
  void Type(const std::string& s) { io_Write((const unsigned char*)s.data(), (int)s.size()); }
  std::string Control(const char* c) {
    char r[256] = {0};
    io_Control(c, r, sizeof r);
    return r;
  }
};
} // namespace

TEST_F(DeviceIo, TelnetSessionLogsInAndHangsUp) {
  std::string port = PeerValue("telnetd.port");
  ASSERT_EQ(io_OpenDevice(3, "[3]:23"), 0);
  EXPECT_EQ(io_CurrentDevice(), 3);
  ASSERT_NE(io_Dial(("127.0.0.1:" + port).c_str()), 0);
  ASSERT_TRUE(Received("login:")) << g_text;
  Type(PeerValue("tevtest.user") + "\r");
  ASSERT_TRUE(Received("assword:")) << g_text;
  Type(PeerValue("tevtest.password") + "\r");
  ASSERT_TRUE(Received("tevtest$ ")) << g_text;
  EXPECT_EQ(io_QueryCarrier(), 1);
  // The shell does the sum, so the echo of the typed line shows "$((20+22))" and only the
  // command's output contains "via-io-42".
  Type("echo via-io-$((20+22))\r");
  ASSERT_TRUE(Received("via-io-42")) << g_text;
  // SIZE takes columns and then rows, while stty prints rows first: "90 20" comes back as "20 90".
  EXPECT_EQ(Control("SIZE 90 20"), "OK");
  os_Sleep(200);
  Type("stty size\r");
  ASSERT_TRUE(Received("20 90")) << g_text;
  io_Hangup();
  EXPECT_EQ(io_QueryCarrier(), 0);
}

TEST_F(DeviceIo, SecureShellSessionWithKey) {
  char tmpl[] = "/tmp/tev-sshio-XXXXXX";
  std::string home = mkdtemp(tmpl);
  std::string old = getenv("HOME") ? getenv("HOME") : "";
  // A fresh home directory gives the login a known_hosts file with just the server's key, so no
  // question about the host key is expected.
  setenv("HOME", home.c_str(), 1);
  mkdir((home + "/.ssh").c_str(), 0700);
  std::string port = PeerValue("sshd.port");
  {
    std::ifstream pub("/tmp/tev-peers/sshd_host_key.pub");
    std::string key;
    std::getline(pub, key);
    std::ofstream kh(home + "/.ssh/known_hosts");
    // A host on a port other than 22 is filed in known_hosts as "[host]:port".
    kh << "[127.0.0.1]:" << port << " " << key << "\n";
  }
  ASSERT_EQ(io_OpenDevice(9, "[9]:22|authfile=/tmp/tev-peers/tevtest_key|agent=0"), 0);
  ASSERT_NE(io_Dial((PeerValue("tevtest.user") + "@127.0.0.1:" + port).c_str()), 0);
  ASSERT_TRUE(Received("CONNECT 127.0.0.1:" + port)) << g_text;
  Type("echo ssh-io-$((40+2))\n");
  ASSERT_TRUE(Received("ssh-io-42")) << g_text;
  io_CloseDevice();
  setenv("HOME", old.c_str(), 1);
  if (system(("rm -rf '" + home + "'").c_str())) {
  }
}

TEST_F(DeviceIo, ModemSessionOverAPtyPair) {
  // Declared before the peer whose script writes it, so that it still exists when the peer's
  // destructor joins the thread.
  NOTE fromCaller;
  NETPEER remote([&](int fd) {
    SendAll(fd, "hello-caller\r\n");
    fromCaller.Set(ReadFor(fd, 8000, "over"));
    // Keeps the connection open after the reply, until the caller's side closes it or 5 seconds
    // pass; otherwise the remote end could hang up before io_Hangup does.
    ReadFor(fd, 5000, "never");
  });
  char tmpl[] = "/tmp/tev-modemio-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  CHILD pair({"socat", "pty,raw,echo=0,link=" + dir + "/a", "pty,raw,echo=0,link=" + dir + "/b"});
  // socat makes the links once its ptys exist, so the simulator and the device must wait for them.
  ASSERT_TRUE(WaitPath(dir + "/a") && WaitPath(dir + "/b"));
  CHILD modem({"python3", std::string(TEV_SOURCE) + "/tools/modemsim/modemsim.py", "--tty", dir + "/b",
               "--events", dir + "/events", "--number", "5551000=connect:127.0.0.1:" + std::to_string(remote.port)});
  ASSERT_TRUE(WaitFile(dir + "/events", "READY"));
  strcpy(Opts.MdmIni, "ATZ^M");
  // The number dialled takes the place of ^#.
  strcpy(Opts.MdmDial[0], "ATDT ^#^M");
  strcpy(Opts.MdmHangup, "+++~~~~ATH^M");
  Opts.ModemDtrHangup = 0;
  // Opening the serial device sends the modem's initialisation by itself.
  ASSERT_EQ(io_OpenDevice(1, ("[1]" + dir + "/a:38400-8N1|9|250").c_str()), 0);
  ASSERT_TRUE(WaitFile(dir + "/events", "CMD ATZ"));
  ASSERT_TRUE(Received("OK")) << g_text;
  ASSERT_NE(io_Dial("5551000"), 0);
  ASSERT_TRUE(Received("CONNECT 38400")) << g_text;
  ASSERT_TRUE(Received("hello-caller")) << g_text;
  EXPECT_EQ(io_QueryCarrier(), 1);
  Type("reply over");
  // The modem needs a pause without data before it takes +++ as the escape rather than as text for
  // the remote end.
  os_Sleep(1200);
  io_Hangup();
  EXPECT_TRUE(WaitFile(dir + "/events", "HANGUP ATH"));
  EXPECT_EQ(io_QueryCarrier(), 0);
  EXPECT_TRUE(WaitNote(fromCaller, "reply over")) << fromCaller.Get();
  io_CloseDevice();
  if (system(("rm -rf '" + dir + "'").c_str())) {
  }
}
