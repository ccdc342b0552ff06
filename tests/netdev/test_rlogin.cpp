// Rlogin device: the opening handshake and window-size exchange against a scripted server,
// and a login to the real rlogind trusted through the test user's .rhosts.
#include <pwd.h>
#include <unistd.h>

#include "devhost.h"
#include "netpeer.h"

TEST(Rlogin, HandshakeAndWindowSizeOnRequest) {
  NOTE nHello, nWin, nLater;
  NETPEER peer([&](int fd) {
    nHello.Set(ReadFor(fd, 3000, "/19200"));
    nHello.Add(ReadFor(fd, 200));
    SendAll(fd, std::string("\0welcome\r\n", 10));
    char urgent = (char)0x80;
    send(fd, &urgent, 1, MSG_OOB);
    nWin.Set(ReadFor(fd, 3000, std::string("\0\0\0\0", 4)));
    nLater.Set(ReadFor(fd, 3000, "typed"));
  });
  DEVHOST h("devrsh.so", 8);
  ASSERT_TRUE(h.dev);
  EXPECT_EQ(h.name, "Rlogin");
  ASSERT_EQ(h.Open("[8]:513|luser=alice|speed=19200"), 0);
  char buf[SS_DEVOPTS_MAX];
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[8]:513|luser=alice|speed=19200");
  ASSERT_NE(h.dev->dev_Dial(("bob@" + peer.Target()).c_str()), 0);
  ASSERT_TRUE(h.WaitFor("welcome")) << h.Text();
  EXPECT_EQ(h.Text().find(std::string("\0welcome", 8)), std::string::npos); // the go-ahead zero is eaten
  ASSERT_TRUE(WaitNote(nWin, "ss")); // the size asked for went out before the resize
  EXPECT_EQ(h.Control("SIZE 132 43"), "OK");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(h.Control("BREAK"), "ERROR: no break in this protocol");
  h.Send("typed"); // the peer hangs up once it has seen this
  EXPECT_TRUE(WaitNote(nLater, "typed"));
  h.Close();
  std::string hello = nHello.Get(), win = nWin.Get(), later = nLater.Get();
  EXPECT_EQ(hello, std::string("\0alice\0bob\0vt220/19200\0", 23));
  EXPECT_EQ(win, std::string("\xff\xff" "ss\x00\x18\x00\x50\0\0\0\0", 12));   // 24 rows, 80 columns
  EXPECT_EQ(later.substr(0, 12), std::string("\xff\xff" "ss\x00\x2b\x00\x84\0\0\0\0", 12)); // 43 x 132
  EXPECT_NE(later.find("typed"), std::string::npos);
}

// The user name of a host directory entry arrives through CALLINFO; a "|" or "\\" inside it is
// escaped there and reaches the server as it is, without shifting the fields.
TEST(Rlogin, UserNameFromTheCallInfo) {
  NOTE nHello;
  NETPEER peer([&](int fd) {
    nHello.Set(ReadFor(fd, 3000, "/19200"));
    nHello.Add(ReadFor(fd, 200));
    SendAll(fd, std::string("\0hi\r\n", 6));
    ReadFor(fd, 1000);
  });
  DEVHOST h("devrsh.so", 8);
  ASSERT_TRUE(h.dev);
  ASSERT_EQ(h.Open("[8]:513|luser=alice|speed=19200"), 0);
  EXPECT_EQ(h.Control("CALLINFO|b\\|o\\\\b"), "OK");
  ASSERT_NE(h.dev->dev_Dial(peer.Target().c_str()), 0);
  ASSERT_TRUE(WaitNote(nHello, "vt220/19200"));
  h.Close();
  EXPECT_EQ(nHello.Get(), std::string("\0alice\0b|o\\b\0vt220/19200\0", 25));
}

TEST(Rlogin, LogsInToRlogind) {
  std::string port = PeerValue("rlogind.port"), user = PeerValue("tevtest.user");
  if (geteuid() != 0)
    GTEST_SKIP() << "rlogind trusts only clients on reserved ports, which need root";
  DEVHOST h("devrsh.so", 8);
  // .rhosts trusts the test user's own name from this host.
  ASSERT_EQ(h.Open(("[8]:513|luser=" + user).c_str()), 0);
  ASSERT_NE(h.dev->dev_Dial((user + "@127.0.0.1:" + port).c_str()), 0);
  ASSERT_TRUE(h.WaitFor("CONNECT 127.0.0.1:" + port)) << h.Text();
  ASSERT_TRUE(h.WaitFor("tevtest$ ", 15000)) << h.Text();
  h.Clear();
  h.Send("echo T=$TERM; stty size\r");
  ASSERT_TRUE(h.WaitFor("T=vt220")) << h.Text();
  ASSERT_TRUE(h.WaitFor("24 80")) << h.Text();
  EXPECT_EQ(h.Control("SIZE 100 30"), "OK");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  h.Clear();
  h.Send("stty size\r");
  ASSERT_TRUE(h.WaitFor("30 100")) << h.Text();
  h.Send("exit\r");
  ASSERT_TRUE(h.WaitFor("NO CARRIER")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}
