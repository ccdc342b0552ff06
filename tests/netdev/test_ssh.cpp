// Secure Shell device against the loopback sshd: host key checks, password (keyboard-
// interactive), key file and agent logins, the pty's type and size, resize, break, hang-up.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "devhost.h"
#include "netpeer.h"

namespace {

// Each test gets a fresh $HOME, so ~/.ssh/known_hosts starts as the test wants it.
class Ssh : public ::testing::Test {
protected:
  void SetUp() override {
    port = PeerValue("sshd.port");
    user = PeerValue("tevtest.user");
    char tmpl[] = "/tmp/tev-ssh-home-XXXXXX";
    home = mkdtemp(tmpl);
    // getenv returns null when HOME is not set, and a std::string cannot be built from null.
    oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // An agent from the developer's own session could otherwise log in and hide what a test
    // checks; AgentLogin sets its own.
    unsetenv("SSH_AUTH_SOCK");
    // g_entry holds the scripted answers and records the prompts shown. Both are emptied so that
    // nothing carries over from the test before.
    std::lock_guard<std::mutex> g(g_entry.m);
    g_entry.answers.clear();
    g_entry.prompts.clear();
    // Questions are off by default; a test that expects prompts sets this to 0 before it dials.
    g_unattended = 1;
  }
  void TearDown() override {
    setenv("HOME", oldHome.c_str(), 1);
    std::string cmd = "rm -rf '" + home + "'";
    if (system(cmd.c_str())) {
    }
    g_unattended = 1;
  }
  // Files the given key as the one known for the server's port. With the right key the login asks
  // nothing about the host; with another it looks like a changed key.
  void KnowHost(const std::string& keyLine) {
    mkdir((home + "/.ssh").c_str(), 0700);
    std::ofstream f(home + "/.ssh/known_hosts");
    f << "[127.0.0.1]:" << port << " " << keyLine << "\n";
  }
  std::string Target() { return user + "@127.0.0.1:" + port; }
  // Waits for the login and checks the terminal type and size the server gave the session. It
  // returns void because the ASSERT macros leave the function with a plain return.
  void Shell(DEVHOST& h) {
    ASSERT_TRUE(h.WaitFor("CONNECT 127.0.0.1:" + port, 20000)) << h.Text();
    EXPECT_EQ(h.dev->dev_QueryCarrier(), 1);
    // The echoed command shows "T=$TERM", so only the shell's output can match "T=vt220".
    h.Send("echo T=$TERM; stty size\n");
    ASSERT_TRUE(h.WaitFor("T=vt220", 10000)) << h.Text();
    ASSERT_TRUE(h.WaitFor("24 80")) << h.Text();
  }
  std::string port, user, home, oldHome;
};

// Gives an empty string if the file cannot be read.
std::string ReadLine(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

// "ssh-ed25519 SHA256:..." of a public key file, as ssh-keygen prints it.
std::string KeygenFingerprint(const std::string& pub) {
  std::string out = pub + ".fp";
  std::string cmd = "ssh-keygen -l -E sha256 -f " + pub + " > " + out;
  if (system(cmd.c_str()))
    return "";
  std::string l = ReadLine(out); // "256 SHA256:xxx comment (ED25519)"
  // Takes the second word of the line. In "256 SHA256:xxx comment" a is 3 and b is 14, so the 10
  // characters from position 4 are "SHA256:xxx".
  size_t a = l.find(' '), b = l.find(' ', a + 1);
  return "ssh-ed25519 " + l.substr(a + 1, b - a - 1);
}

} // namespace

TEST_F(Ssh, OptionsRoundTrip) {
  DEVHOST h("devsec.so", 9);
  ASSERT_TRUE(h.dev);
  EXPECT_EQ(h.name, "Secure Shell");
  char buf[SS_DEVOPTS_MAX];
  h.dev->dev_QueryStdOpts(buf);
  EXPECT_STREQ(buf, "[9]:22");
  ASSERT_EQ(h.Open("[9]box:2222|user=ann|authfile=~/.ssh/id_ed25519|newkey=accept"), 0);
  h.dev->dev_QueryOpts(buf);
  EXPECT_STREQ(buf, "[9]box:2222|user=ann|authfile=~/.ssh/id_ed25519|newkey=accept");
  EXPECT_EQ(h.dev->dev_AcceptCalls(1), 0); // no host mode for Secure Shell
  EXPECT_EQ(h.dev->dev_AcceptCalls(0), 1);
}

TEST_F(Ssh, NewHostKeyAskedThenPasswordLogin) {
  g_unattended = 0;
  {
    std::lock_guard<std::mutex> g(g_entry.m);
    // Answers are given in the order of the questions: "yes" for the unknown host key, then the
    // password.
    g_entry.answers = {"yes", PeerValue("tevtest.password")};
  }
  DEVHOST h("devsec.so", 9);
  ASSERT_EQ(h.Open("[9]:22|agent=0"), 0);
  ASSERT_NE(h.dev->dev_Dial(Target().c_str()), 0);
  Shell(h);
  {
    std::lock_guard<std::mutex> g(g_entry.m);
    ASSERT_GE(g_entry.prompts.size(), 2u);
    std::string fp = KeygenFingerprint("/tmp/tev-peers/sshd_host_key.pub");
    EXPECT_NE(g_entry.prompts[0].find("is not known"), std::string::npos) << g_entry.prompts[0];
    // the fingerprint stands on a line of its own, the answer asked for on the next
    EXPECT_NE(g_entry.prompts[0].find("\n" + fp + "\nType yes"), std::string::npos) << g_entry.prompts[0] << " / " << fp;
    EXPECT_NE(g_entry.prompts[1].find("assword"), std::string::npos) << g_entry.prompts[1];
  }
  // The accepted key was stored for next time.
  std::ifstream kh(home + "/.ssh/known_hosts");
  std::string khText((std::istreambuf_iterator<char>(kh)), {});
  // The entry must be filed under host and port, the same form that KnowHost writes.
  EXPECT_NE(khText.find("[127.0.0.1]:" + port), std::string::npos);
  // Resize and break keep the session alive.
  EXPECT_EQ(h.Control("SIZE 120 40"), "OK");
  // OK only says that the device took the new size; the pause gives it time to reach the remote
  // pty before stty reads it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  h.Clear();
  h.Send("stty size\n");
  ASSERT_TRUE(h.WaitFor("40 120")) << h.Text();
  EXPECT_EQ(h.Control("BREAK"), "OK");
  h.Send("echo alive-$((6*7))\n");
  ASSERT_TRUE(h.WaitFor("alive-42")) << h.Text();
  h.Send("exit\n");
  ASSERT_TRUE(h.WaitFor("NO CARRIER")) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST_F(Ssh, KeyFileLoginAskingNothing) {
  // With the host key known and a key file given, nothing is left to ask, which the empty prompt
  // list confirms below.
  KnowHost(ReadLine("/tmp/tev-peers/sshd_host_key.pub"));
  DEVHOST h("devsec.so", 9);
  ASSERT_EQ(h.Open("[9]:22|authfile=/tmp/tev-peers/tevtest_key|agent=0"), 0);
  ASSERT_NE(h.dev->dev_Dial(Target().c_str()), 0);
  Shell(h);
  EXPECT_TRUE(g_entry.prompts.empty());
  char status[4096] = "";
  h.dev->dev_StatusText(status);
  EXPECT_NE(std::string(status).find("logged in by key"), std::string::npos) << status;
  h.dev->dev_Hangup();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST_F(Ssh, AgentLogin) {
  KnowHost(ReadLine("/tmp/tev-peers/sshd_host_key.pub"));
  std::string sock = home + "/agent.sock";
  // The agent goes on in the background after this command returns. Its output is kept because it
  // contains the process id needed to end it.
  std::string cmd = "ssh-agent -a " + sock + " > " + home + "/agent.env";
  ASSERT_EQ(system(cmd.c_str()), 0);
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  // ssh-add finds the agent through SSH_AUTH_SOCK, so the variable has to be set first. The device
  // finds it the same way, as its options name no key file and do not switch the agent off.
  ASSERT_EQ(system("ssh-add -q /tmp/tev-peers/tevtest_key"), 0);
  DEVHOST h("devsec.so", 9);
  ASSERT_EQ(h.Open("[9]:22"), 0);
  ASSERT_NE(h.dev->dev_Dial(Target().c_str()), 0);
  Shell(h);
  char status[4096] = "";
  h.dev->dev_StatusText(status);
  EXPECT_NE(std::string(status).find("logged in by agent"), std::string::npos) << status;
  h.Close();
  // sed takes the process id out of the saved output, because ssh-agent -k expects it in
  // SSH_AGENT_PID. Without this the agent would outlive the test.
  if (system(("SSH_AGENT_PID=$(sed -n 's/.*SSH_AGENT_PID=\\([0-9]*\\).*/\\1/p' " + home +
              "/agent.env) ssh-agent -k >/dev/null").c_str())) {
  }
}

TEST_F(Ssh, ChangedHostKeyIsRefusedNamingTheFingerprint) {
  // A key the server does not have, filed under its name.
  std::string other = home + "/other";
  // The empty passphrase keeps ssh-keygen from stopping to ask for one.
  ASSERT_EQ(system(("ssh-keygen -q -t ed25519 -N '' -f " + other).c_str()), 0);
  KnowHost(ReadLine(other + ".pub"));
  g_unattended = 0;
  {
    std::lock_guard<std::mutex> g(g_entry.m);
    // Everything here would favour acceptance: ready answers of "yes", newkey=accept and a working
    // key file. The refusal must therefore come from the changed key alone.
    g_entry.answers = {"yes", "yes", "yes"};
  }
  DEVHOST h("devsec.so", 9);
  ASSERT_EQ(h.Open("[9]:22|authfile=/tmp/tev-peers/tevtest_key|newkey=accept"), 0);
  ASSERT_NE(h.dev->dev_Dial(Target().c_str()), 0);
  std::string fp = KeygenFingerprint("/tmp/tev-peers/sshd_host_key.pub");
  // The message must name the key the server presents now, not the one on file.
  ASSERT_TRUE(h.WaitFor("has CHANGED; it is now " + fp, 20000)) << h.Text() << " / " << fp;
  EXPECT_EQ(h.Text().find("CONNECT 127.0.0.1"), std::string::npos);
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  EXPECT_TRUE(g_entry.prompts.empty()); // never offered to accept a changed key
}

TEST_F(Ssh, UnattendedRefusesAnUnknownKey) {
  DEVHOST h("devsec.so", 9);
  // The key file would be enough to log in, so only the unknown host key stands in the way. With
  // nobody to ask, it is refused and no known_hosts file is written.
  ASSERT_EQ(h.Open("[9]:22|authfile=/tmp/tev-peers/tevtest_key"), 0);
  ASSERT_NE(h.dev->dev_Dial(Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor("is not known and was not accepted", 20000)) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
  std::ifstream kh(home + "/.ssh/known_hosts");
  EXPECT_FALSE(kh.good());
}

TEST_F(Ssh, AuthenticationFailureIsClear) {
  // The host key is known, so the connection gets past that check and fails at the login itself.
  KnowHost(ReadLine("/tmp/tev-peers/sshd_host_key.pub"));
  DEVHOST h("devsec.so", 9); // unattended, no key: nothing can log in
  ASSERT_EQ(h.Open("[9]:22|agent=0"), 0);
  ASSERT_NE(h.dev->dev_Dial(Target().c_str()), 0);
  ASSERT_TRUE(h.WaitFor("FAIL: authentication failed for " + user + "@[127.0.0.1]:" + port, 20000)) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST_F(Ssh, PeerThatIsNoSshServerFailsInTime) {
  // The peer stays connected for 6 seconds, well beyond the device's timeout of 2, so the failure
  // has to come from the device's own limit and not from the peer closing.
  NETPEER silent([](int fd) { ReadFor(fd, 6000, "never"); });  // accepts and says nothing
  NETPEER garbage([](int fd) {
    // A long run of bytes without a line end, followed by a line that is not an SSH banner: the
    // device must give up on it rather than wait for more.
    SendAll(fd, std::string(3000, '\x07') + "\r\nnot an ssh banner\r\n");
    ReadFor(fd, 3000, "never");
  });
  DEVHOST h("devsec.so", 9);
  ASSERT_EQ(h.Open("[9]:22|timeout=2|newkey=accept"), 0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_NE(h.dev->dev_Dial(("tevtest@" + silent.Target()).c_str()), 0);
  ASSERT_TRUE(h.WaitFor("FAIL: Secure Shell handshake with", 8000)) << h.Text();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
  // Both failures begin with the same words, so the first message is removed before the second is
  // waited for.
  h.Clear();
  ASSERT_NE(h.dev->dev_Dial(("tevtest@" + garbage.Target()).c_str()), 0);
  ASSERT_TRUE(h.WaitFor("FAIL: Secure Shell handshake with", 8000)) << h.Text();
  EXPECT_EQ(h.dev->dev_QueryCarrier(), 0);
}

TEST_F(Ssh, CancelDuringTheHandshake) {
  NETPEER silent([](int fd) { ReadFor(fd, 5000, "never"); });
  DEVHOST h("devsec.so", 9);
  // The timeout of 30 seconds is far longer than the 2 seconds allowed for the cancel, so a quick
  // return cannot be the timeout.
  ASSERT_EQ(h.Open("[9]:22|timeout=30"), 0);
  ASSERT_NE(h.dev->dev_Dial(("tevtest@" + silent.Target()).c_str()), 0);
  // Gives the dial time to get as far as the handshake, where the silent peer holds it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(h.Control("STATE"), "CONNECTING");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_NE(h.dev->dev_CancelConnect(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(h.Control("STATE"), "IDLE");
  EXPECT_TRUE(h.WaitFor("NO CARRIER"));
}

TEST_F(Ssh, PlainPasswordMethod) {
  // A second server on its own port, which asks by the plain password method. KnowHost files keys
  // under the first server's port, so the entry is written by hand here.
  std::string pwPort = PeerValue("sshd_pw.port");
  mkdir((home + "/.ssh").c_str(), 0700);
  {
    std::ofstream f(home + "/.ssh/known_hosts");
    f << "[127.0.0.1]:" << pwPort << " " << ReadLine("/tmp/tev-peers/sshd_host_key.pub") << "\n";
  }
  g_unattended = 0;
  {
    std::lock_guard<std::mutex> g(g_entry.m);
    // The first answer is wrong on purpose, so that a second prompt follows on the same
    // connection.
    g_entry.answers = {"not-the-password", PeerValue("tevtest.password")};
  }
  DEVHOST h("devsec.so", 9);
  ASSERT_EQ(h.Open("[9]:22|agent=0"), 0);
  ASSERT_NE(h.dev->dev_Dial((user + "@127.0.0.1:" + pwPort).c_str()), 0);
  ASSERT_TRUE(h.WaitFor("CONNECT 127.0.0.1:" + pwPort, 20000)) << h.Text();
  {
    std::lock_guard<std::mutex> g(g_entry.m);
    ASSERT_EQ(g_entry.prompts.size(), 2u); // a wrong password is asked again
    EXPECT_EQ(g_entry.prompts[0], "Password for " + user + "@[127.0.0.1]:" + pwPort + ":");
  }
  char status[4096] = "";
  h.dev->dev_StatusText(status);
  EXPECT_NE(std::string(status).find("logged in by password"), std::string::npos) << status;
  // The status text is meant for display and must not contain the password.
  EXPECT_EQ(std::string(status).find(PeerValue("tevtest.password")), std::string::npos);
}

// Both ways of asking for a password (keyboard-interactive through PAM, the plain method)
// say that the host refused the answer before they ask again.
TEST_F(Ssh, WrongPasswordIsDeniedBeforeAskingAgain) {
  for (const char* portFile : {"sshd.port", "sshd_pw.port"}) {
    SCOPED_TRACE(portFile);
    std::string p = PeerValue(portFile);
    mkdir((home + "/.ssh").c_str(), 0700);
    // Opening the file this way empties it, so the second pass keeps only its own port's entry.
    // The temporary stream is closed at the end of the statement, before the device reads the
    // file.
    std::ofstream(home + "/.ssh/known_hosts") << "[127.0.0.1]:" << p << " " << ReadLine("/tmp/tev-peers/sshd_host_key.pub") << "\n";
    g_unattended = 0;
    {
      std::lock_guard<std::mutex> g(g_entry.m);
      // The prompts are counted per server; those left from the first pass would break the check
      // for exactly two.
      g_entry.prompts.clear();
      g_entry.answers = {"not-the-password", PeerValue("tevtest.password")};
    }
    DEVHOST h("devsec.so", 9);
    ASSERT_EQ(h.Open("[9]:22|agent=0"), 0);
    ASSERT_NE(h.dev->dev_Dial((user + "@127.0.0.1:" + p).c_str()), 0);
    ASSERT_TRUE(h.WaitFor("CONNECT 127.0.0.1:" + p, 20000)) << h.Text();
    // Declared after h, so at the end of the pass the lock is released before the device is
    // destroyed.
    std::lock_guard<std::mutex> g(g_entry.m);
    ASSERT_EQ(g_entry.prompts.size(), 2u);
    EXPECT_EQ(g_entry.prompts[0].find("Access denied"), std::string::npos) << g_entry.prompts[0];
    // rfind with position 0 matches only at the start, so the refusal must be the first line of
    // the second prompt, ahead of the new question.
    EXPECT_EQ(g_entry.prompts[1].rfind("Access denied, try again\n", 0), 0u) << g_entry.prompts[1];
    EXPECT_NE(g_entry.prompts[1].find("assword"), std::string::npos) << g_entry.prompts[1];
  }
}
