// The real program with a host directory: /CALL:<name> against the Telnet and SSH peers, the
// script commands over entries, and two instances that share the table.
#include "tevprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

std::string PeerFile(const char* name) {
  std::ifstream f(std::string("/tmp/tev-peers/") + name);
  std::string s;
  std::getline(f, s);
  return s;
}

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// TEVHOSTS.INI in the work directory's options folder.
void WriteHosts(TevProcess& tev, const std::string& entries) {
  mkdir((tev.workDir + "/Options").c_str(), 0755);
  std::ofstream(tev.workDir + "/Options/TEVHOSTS.INI") << "TEV 4.15 // PHONEBOOK\n\n" << entries;
}

std::string Entry(const std::string& name, int device, const std::string& number, const std::string& more = "") {
  return "\n[ENTRY]\nname=\"" + name + "\"\ndeviceid=" + std::to_string(device) + "\nnumber=\"" + number + "\"\n" +
         more + "[ENDENTRY]\n";
}

std::string Said(const std::string& log, const std::string& tag) {
  size_t p = log.find(tag + "[");
  if (p == std::string::npos) return "<none>";
  size_t e = log.find_first_of("\r\n", p);
  if (e != std::string::npos && e > p && log[e - 1] == ']') e--;
  return log.substr(p + tag.size() + 1, e - p - tag.size() - 1);
}

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(HostDirProgram, CallByNameReachesTheTelnetPeer) {
  std::string port = PeerFile("telnetd.port");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  TevProcess tev;
  // An entry that asks for a new window is called here when the command line asked for it.
  WriteHosts(tev, Entry("~Tel&net Box", 3, "127.0.0.1:" + port, "newwindow=2\n"));
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/CALL:telnet box"}));
  EXPECT_TRUE(tev.WaitFor("PHONEBK: call Telnet Box (127.0.0.1:" + port + ") connected", 30000)) << tev.Log();
  EXPECT_EQ(tev.Log().find("called in a new window"), std::string::npos);
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0);
  // The call was counted and saved at the end.
  std::string saved = ReadAll(tev.workDir + "/Options/TEVHOSTS.INI");
  EXPECT_NE(saved.find("calls=1\n"), std::string::npos) << saved;
}

// The entry's user name and password log in to a password-only SSH server; the plain password
// of the older file form is sealed by the save at the end.
TEST(HostDirProgram, CallByNameLogsInToTheSshPeerWithTheEntrysPassword) {
  std::string port = PeerFile("sshd_pw.port"), user = PeerFile("tevtest.user"), pass = PeerFile("tevtest.password");
  ASSERT_FALSE(port.empty()) << "the password-only SSH peer is not running (tests/peers/sshd.sh)";
  TevProcess tev;
  mkdir((tev.workDir + "/../.ssh").c_str(), 0700);
  std::ofstream(tev.workDir + "/../.ssh/known_hosts")
      << "[127.0.0.1]:" << port << " " << PeerFile("sshd_host_key.pub") << "\n";
  WriteHosts(tev, Entry("Shell", 9, "127.0.0.1:" + port,
                        "username=\"" + user + "\"\npassword=x'" + Hex(pass) + "'\n"));
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/CALL:Shell"}));
  EXPECT_TRUE(tev.WaitFor("Secure Shell: " + user + "@[127.0.0.1]:" + port + " logged in by password", 30000))
      << tev.Log();
  EXPECT_EQ(tev.Log().find(pass), std::string::npos) << "the password is never logged";
  tev.Signal(SIGTERM);
  EXPECT_EQ(tev.Wait(20000), 0);
  std::string saved = ReadAll(tev.workDir + "/Options/TEVHOSTS.INI");
  EXPECT_EQ(saved.find(Hex(pass)), std::string::npos) << saved;
  EXPECT_NE(saved.find("password=s'"), std::string::npos) << saved;
}

TEST(HostDirProgram, ScriptCommandsReadChangeAndCallEntries) {
  std::string port = PeerFile("telnetd.port");
  ASSERT_FALSE(port.empty()) << "the Telnet peer is not running (tests/peers/telnetd.sh)";
  TevProcess tev;
  WriteHosts(tev, Entry("Peer", 3, "127.0.0.1:" + port, "username=\"joe\"\npassword=x'" + Hex("s3cr3t") + "'\n") +
                      Entry("Ghost", 17, "nowhere"));
  std::ofstream(tev.workDir + "/s.trx") << "/* entries */\ncall TevTimeout 20\n"
                                           "say 'NUM[' || TevGetHostEntry('peer', 'number') || ']'\n"
                                           "say 'NONE[' || TevGetHostEntry('nobody', 'number') || ']'\n"
                                           "call TevSetHostEntry 'Peer', 'memo=\"set by script\"'\n"
                                           "say 'MEMO[' || TevGetPhonebk('Peer', 'memo') || ']'\n"
                                           "call TevAutoConnect 'Ghost'\n"
                                           "call TevAutoConnect 'Peer'\n"
                                           "say 'LOGIN[' || TevWait('login: ') || ']'\n"
                                           "say 'TO[' || TevGetInfo('CONNECTEDTO') || ']'\n"
                                           "say 'CARET[' || TevCtrlString('^%/^&') || ']'\n"
                                           "'endtev 4'\n";
  ASSERT_TRUE(tev.Start({"/U", "/Q", "/LOGIT", "/RUN:s.trx"}));
  EXPECT_EQ(tev.Wait(60000), 4) << tev.Log();
  std::string log = tev.Log();
  EXPECT_EQ(Said(log, "NUM"), "number=\"127.0.0.1:" + port + "\"");
  EXPECT_EQ(Said(log, "NONE"), "nobody=<NOT FOUND>");
  EXPECT_EQ(Said(log, "MEMO"), "memo=\"set by script\"");
  EXPECT_NE(log.find("PHONEBK: entry Ghost names the unknown device 17"), std::string::npos) << log;
  EXPECT_EQ(Said(log, "LOGIN"), "0");
  EXPECT_EQ(Said(log, "TO"), "Peer");
  EXPECT_EQ(Said(log, "CARET"), "joe/s3cr3t") << "the caret codes give the connected entry's user and password";
}

// Two instances with the same home and host directory file share the table: what one stores
// the other's File menu shows after the instance message that asks it to rebuild the menu.
TEST(HostDirProgram, TwoInstancesShareTheTable) {
  TevProcess b, a;
  a.workDir = b.workDir;
  a.configDir = b.configDir;
  a.runtimeDir = b.runtimeDir;
  WriteHosts(b, Entry("Alpha", 3, "127.0.0.1:1") + Entry("Beta", 3, "127.0.0.1:2"));
  ASSERT_TRUE(b.Start({"/U", "/Q", "/LOGIT"}));
  ASSERT_TRUE(b.WaitFor("Before Main Loop", 30000)) << b.Log();
  std::ofstream(a.workDir + "/set.trx") << "/* set */\n"
                                           "call TevSetHostEntry 'Alpha', 'qaccess=yes'\n"
                                           "say 'SET[' || TevGetHostEntry('Alpha', 'qaccess') || ']'\n"
                                           "'endtev 0'\n";
  ASSERT_TRUE(a.Start({"/U", "/Q", "/LOGIT", "/RUN:set.trx"}));
  ASSERT_TRUE(a.WaitFor("SET[", 30000)) << a.Log();
  EXPECT_EQ(Said(a.Log(), "SET"), "qaccess=yes");
  EXPECT_EQ(b.Log().find("PHQUICK: Alpha"), std::string::npos);
  // The table name is the same in both.
  auto tableName = [](const std::string& log) {
    size_t p = log.find("PHTABLE::InitTable Tev");
    return p == std::string::npos ? std::string() : log.substr(p + 18, 6);
  };
  EXPECT_EQ(tableName(a.Log()), tableName(b.Log()));
  EXPECT_FALSE(tableName(b.Log()).empty());
  // Message 1024 to receiver 1, request 5, as a saving instance sends it.
  std::string cmd = "XDG_RUNTIME_DIR='" + b.runtimeDir + "' '" TEV_HOME_DIR "/tevipc' --to " +
                    std::to_string(b.Pid()) + " send 1024 0x10005 0 > /dev/null";
  EXPECT_EQ(system(cmd.c_str()), 0);
  EXPECT_TRUE(b.WaitFor("PHQUICK: Alpha id 8601", 10000)) << b.Log();
  EXPECT_EQ(b.Log().find("PHQUICK: Beta"), std::string::npos);
  EXPECT_EQ(a.Wait(20000), 0);
  b.Signal(SIGTERM);
  EXPECT_EQ(b.Wait(20000), 0);
}

} // namespace
