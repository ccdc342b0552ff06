// Import of other host lists: the converter's readers (OpenSSH client configuration, PuTTY
// sessions, CSV) and its entry writer, the system side's run with its private temporary file,
// and the whole import through the dialog of a ~/.ssh/config and a PuTTY sessions folder whose
// entries then log in to the real SSH peer.
#include "hdx_formats.h"
#include "comm/io.h"
#include "hostdir/ph_import.h"
#include "hostdir/ph_iemsi.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "tev/cmdids.h"
#include "session.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fnmatch.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

HDXCONTEXT Memory(const std::map<std::string, std::string>& files) {
  HDXCONTEXT cx;
  cx.home = "/home/joe";
  cx.user = "joe";
  cx.sshDir = "/home/joe/.ssh";
  cx.modemOptions = "[1]/dev/ttyS0:38400-8N1|9|250";
  cx.read = [files](const std::string& p, std::string* t, std::string* err) {
    auto it = files.find(p);
    if (it == files.end()) {
      *err = "No such file or directory";
      return false;
    }
    *t = it->second;
    return true;
  };
  cx.glob = [files](const std::string& pattern) {
    std::vector<std::string> out;
    for (auto& f : files)
      if (fnmatch(pattern.c_str(), f.first.c_str(), FNM_PATHNAME) == 0) out.push_back(f.first);
    return out;
  };
  return cx;
}

bool HasNote(const HDXRESULT& r, const std::string& part) {
  for (const std::string& n : r.notes)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

TEST(ImportSsh, HostsWildcardsIncludeAndBadLines) {
  std::map<std::string, std::string> files = {
      {"/home/joe/.ssh/conf.d/work.conf", "Host build\n  HostName build.example.org\n  Port 2222\n  ProxyJump gate\n"
                                          "Include config\n"}, // a loop: read once
      {"/home/joe/.ssh/conf.d/zz.conf", "Host late\n"},
  };
  std::string config = "# mine\n"
                       "Include conf.d/*.conf missing.conf\n"
                       "Host web db\n"
                       "    HostName %h.example.net\n"
                       "    User=deploy\n"
                       "Host db\n"
                       "    Port 5022\n"   // after the first block: still taken, the first has none
                       "    User other\n"  // the first value wins
                       "Host *.example.net !web\n"
                       "    Port 1\n"
                       "Host *\n"
                       "    User fallback\n"
                       "    IdentityFile ~/.ssh/id_%u_%r\n"
                       "    ProxyJump none\n"
                       "Host \"quoted name\"\n"
                       "    Port notaport\n"
                       "Match host x\n"
                       "    User matched\n"
                       "Host broken \"unclosed\n"
                       "\x01\x02 binary junk\n";
  HDXRESULT r = hdx_ReadSshConfig(config, "/home/joe/.ssh/config", Memory(files));
  std::map<std::string, HDXENTRY> e;
  std::vector<std::string> order;
  for (const HDXENTRY& x : r.entries) {
    e[x.name] = x;
    order.push_back(x.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"build", "late", "web", "db", "quoted name"}));
  EXPECT_EQ(e["build"].number, "build.example.org:2222");
  EXPECT_EQ(e["web"].number, "web.example.net");
  EXPECT_EQ(e["web"].username, "deploy");
  EXPECT_EQ(e["db"].number, "db.example.net:5022");
  EXPECT_EQ(e["db"].username, "deploy");
  EXPECT_EQ(e["db"].authfile, "/home/joe/.ssh/id_joe_deploy");
  EXPECT_EQ(e["late"].username, "fallback");
  EXPECT_EQ(e["quoted name"].number, "quoted name");
  for (auto& x : r.entries) EXPECT_EQ(x.deviceid, 9);
  EXPECT_TRUE(HasNote(r, "build: ProxyJump is not used; the entry connects to build.example.org:2222 directly"));
  EXPECT_FALSE(HasNote(r, "web: ProxyJump")) << "\"none\" is no jump";
  EXPECT_TRUE(HasNote(r, "missing.conf cannot be read"));
  EXPECT_TRUE(HasNote(r, "included more than once"));
  EXPECT_TRUE(HasNote(r, "Match blocks are not evaluated"));
  EXPECT_TRUE(HasNote(r, "\"notaport\" is not a port"));
  EXPECT_TRUE(HasNote(r, "(line 19)")) << "the unclosed quote";
  EXPECT_TRUE(HasNote(r, "(line 20)")) << "the junk line";
  EXPECT_FALSE(r.badFormat);
  // Something that is no configuration at all.
  EXPECT_TRUE(hdx_ReadSshConfig("\x7f""ELF\x01\x02\x03", "x", Memory({})).badFormat);
  EXPECT_FALSE(hdx_ReadSshConfig("", "x", Memory({})).badFormat);
}

TEST(ImportPutty, SessionsWithEscapedNamesProtocolsAndKeys) {
  HDXCONTEXT cx = Memory({{"/k/id", "-----BEGIN OPENSSH PRIVATE KEY-----\n"}});
  HDXRESULT r;
  hdx_ReadPuttySession("My%20Box%2F1", "HostName=box.example.org\nPortNumber=2200\nProtocol=ssh\nUserName=me\n"
                                       "PublicKeyFile=/k/id.ppk\n", cx, &r);
  hdx_ReadPuttySession("tel", "HostName=bbs.example.org\r\nPortNumber=23\r\nProtocol=telnet\r\n", cx, &r);
  hdx_ReadPuttySession("raw%ZZ", "HostName=h\nPortNumber=7000\nProtocol=raw\n", cx, &r);
  hdx_ReadPuttySession("rl", "HostName=h\nPortNumber=513\nProtocol=rlogin\nUserName=u\n", cx, &r);
  hdx_ReadPuttySession("ser", "Protocol=serial\nSerialLine=/dev/ttyUSB0\nSerialSpeed=9600\n", cx, &r);
  hdx_ReadPuttySession("Default%20Settings", "Protocol=ssh\n", cx, &r);
  hdx_ReadPuttySession("nohost", "Protocol=ssh\nPortNumber=22\n", cx, &r);
  hdx_ReadPuttySession("odd", "HostName=h\nProtocol=gopher\n", cx, &r);
  hdx_ReadPuttySession("ppk", "HostName=h\nPublicKeyFile=/other.ppk\n", cx, &r);
  hdx_ReadPuttySession("junk", "\x01\x02\x03", cx, &r);
  ASSERT_EQ(r.entries.size(), 6u);
  EXPECT_EQ(r.entries[0].name, "My Box/1");
  EXPECT_EQ(r.entries[0].number, "box.example.org:2200");
  EXPECT_EQ(r.entries[0].username, "me");
  EXPECT_EQ(r.entries[0].authfile, "/k/id") << "the OpenSSH form beside the .ppk";
  EXPECT_EQ(r.entries[1].deviceid, 3);
  EXPECT_EQ(r.entries[1].number, "bbs.example.org");
  EXPECT_EQ(r.entries[2].name, "raw%ZZ") << "a bad escape stays";
  EXPECT_EQ(r.entries[2].number, "h:7000");
  EXPECT_EQ(r.entries[3].deviceid, 8);
  EXPECT_EQ(r.entries[3].number, "h");
  EXPECT_EQ(r.entries[4].deviceid, 1);
  EXPECT_EQ(r.entries[4].deviceopts, "[1]/dev/ttyUSB0:9600-8N1|9|250");
  EXPECT_EQ(r.entries[5].authfile, "/other.ppk");
  EXPECT_TRUE(HasNote(r, "PuTTY's own format"));
  EXPECT_TRUE(HasNote(r, "nohost names no host"));
  EXPECT_TRUE(HasNote(r, "\"gopher\" is not known"));
  EXPECT_TRUE(HasNote(r, "junk is not a PuTTY session"));
  EXPECT_FALSE(HasNote(r, "Default Settings")) << "PuTTY's defaults are no host";
}

TEST(ImportCsv, QuotesLineBreaksDevicesAndMissingColumns) {
  std::string csv = "\xEF\xBB\xBF" "Name, NUMBER ,device,user,memo,extra\r\n"
                    "Plain,host.example.org:23,Telnet,joe,first,x\r\n"
                    "\"Quoted, with comma\",\"h2\",ssh,\"a \"\"b\"\"\",\"two\nlines\",y\n"
                    "Modem,5551000,Serial/Modem,,,\n"
                    "\n"
                    "Unknown dev,h3,Teletype\n"
                    ",nameless,telnet\n"
                    "Short,h4\n"
                    "Open,\"h5";
  HDXRESULT r = hdx_ReadCsv(csv, Memory({}));
  ASSERT_EQ(r.entries.size(), 5u);
  EXPECT_EQ(r.entries[0].name, "Plain");
  EXPECT_EQ(r.entries[0].deviceid, 3);
  EXPECT_EQ(r.entries[0].memo, "first");
  EXPECT_EQ(r.entries[1].name, "Quoted, with comma");
  EXPECT_EQ(r.entries[1].deviceid, 9);
  EXPECT_EQ(r.entries[1].username, "a \"b\"");
  EXPECT_EQ(r.entries[1].memo, "two\nlines");
  EXPECT_EQ(r.entries[2].deviceopts, "[1]/dev/ttyS0:38400-8N1|9|250");
  EXPECT_EQ(r.entries[3].deviceid, -1);
  EXPECT_EQ(r.entries[4].name, "Short");
  EXPECT_TRUE(HasNote(r, "\"extra\" is not imported"));
  EXPECT_TRUE(HasNote(r, "\"Teletype\" is not known"));
  EXPECT_TRUE(HasNote(r, "no name or no number"));
  EXPECT_TRUE(HasNote(r, "without its closing quote"));
  EXPECT_TRUE(hdx_ReadCsv("host,port\na,b\n", Memory({})).badFormat);
}

TEST(ImportWriter, NoValueBreaksItsLineAndWhatDoesNotFitIsTold) {
  std::vector<HDXENTRY> in(3);
  in[0].name = "evil\n[ENDENTRY]\n[ENTRY]\npassword=x'41'";
  in[0].number = "h\r\nqaccess=yes";
  in[0].deviceid = 9;
  in[1].name = std::string(40, 'n');
  in[1].number = "h2";
  in[1].username = std::string(40, 'u');
  in[2].name = "far";
  in[2].number = std::string(70, 'a');
  std::vector<std::string> notes;
  std::string out = hdx_WriteEntries(in, 3, &notes);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 15) << out;
  EXPECT_EQ(out.find("\npassword"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nqaccess"), std::string::npos) << out;
  EXPECT_NE(out.find("book=3\n"), std::string::npos);
  EXPECT_NE(out.find("name=\"" + std::string(32, 'n') + "\""), std::string::npos);
  EXPECT_EQ(out.find("far"), std::string::npos);
  HDXRESULT r;
  r.notes = notes;
  EXPECT_EQ(notes.size(), 4u);
  EXPECT_TRUE(HasNote(r, "evil [ENDENTRY] [ENTRY] password=x'41': the name is cut to 32"));
  EXPECT_TRUE(HasNote(r, std::string(40, 'n') + ": the name is cut to 32"));
  EXPECT_TRUE(HasNote(r, "user name is longer"));
  EXPECT_TRUE(HasNote(r, "far: the address is longer than 64"));
}

// ---- the system side ---------------------------------------------------------------------------
class ImportRun : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/tevimpXXXXXX";
    dir = mkdtemp(tmpl);
    mkdir((dir + "/config").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    mkdir((dir + "/tmp").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    os_SetUnattended(true);
    phFile.path = dir + "/TEVHOSTS.INI";
    PHTABLE::InitTable();
    ASSERT_TRUE(ph_TableReady());
  }
  void TearDown() override {
    PHTABLE::CleanupTable();
    unsetenv("TMPDIR");
    std::string cmd = "rm -rf '" + dir + "'";
    (void)system(cmd.c_str());
  }
  int TmpFiles() {
    std::string cmd = "ls -A '" + dir + "/tmp' | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    int n = -1;
    if (p && fscanf(p, "%d", &n) != 1) n = -1;
    if (p) pclose(p);
    return n;
  }
  static inline int mode = -1;
  static inline std::string blocks;
  static int Fake(const char* source, int type, const char* target, const char*, int) {
    struct stat st;
    mode = stat(target, &st) == 0 ? (int)(st.st_mode & 0777) : -1;
    std::ofstream(target) << blocks;
    return strcmp(source, "fileerror") == 0 ? HDX_FILEERROR : type;
  }
};

TEST_F(ImportRun, TheConvertedFileIsPrivateAndRemovedOnEveryPathAndLostEntriesAreNamed) {
  blocks = "\n[ENTRY]\nbook=3\nname=\"One\"\nnumber=\"h1\"\ncolour=red\n[ENDENTRY]\n"
           "\n[ENTRY]\nbook=3\nname=\"Two\"\nnumber=\"h2\"\n[ENDENTRY]\n";
  struct CASE {
    const char* source;
    int type, want;
  } cases[] = {{"fileerror", 0, 9460}, {"bad", 1, 9461}, {"good", 0, 0}};
  for (const CASE& c : cases) {
    PHREPORT report;
    std::string notes;
    mode = -1;
    EXPECT_EQ(ph_ImportRun(Fake, nullptr, c.source, c.type, 3, &report, &notes), c.want) << c.source;
    EXPECT_EQ(mode, 0600) << c.source;
    EXPECT_EQ(TmpFiles(), 0) << c.source;
  }
  int count = 0, found = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  for (int i = 0; t && i < PH_ENTRIES; i++)
    if (t[i].name[0]) {
      found++;
      EXPECT_EQ(t[i].book, 3);
      EXPECT_GE(t[i].handle, PH_FIRSTHANDLE);
    }
  PHTABLE::UnlockTable(t);
  EXPECT_EQ(found, 2);
  // A full table: the entries that did not fit are named; the unknown key is reported too.
  t = PHTABLE::LockTable(&count);
  for (int i = 0; i < PH_ENTRIES; i++)
    if (!t[i].name[0]) {
      snprintf(t[i].name, sizeof t[i].name, "filler%d", i);
      t[i].handle = ph_NewHandle();
    }
  PHTABLE::UnlockTable(t);
  PHREPORT report;
  std::string notes;
  EXPECT_EQ(ph_ImportRun(Fake, nullptr, "good", 0, 3, &report, &notes), 0);
  std::string all;
  for (auto& w : report.warnings) all += w + "\n";
  EXPECT_NE(all.find("not imported: One, Two"), std::string::npos) << all;
  EXPECT_NE(all.find("Ignoring unknown option colour"), std::string::npos) << all;
  EXPECT_EQ(TmpFiles(), 0);
}

TEST(ImportTypes, TheConvertersTypeText) {
  std::vector<PHIMPORTTYPE> t = ph_ImportTypes("A;*.a|B|C;*.*||D;");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].pattern, "*.a");
  EXPECT_EQ(t[1].name, "B");
  EXPECT_EQ(t[1].pattern, "*") << "a type without \";\" offers every file";
  EXPECT_EQ(t[2].pattern, "*");
  EXPECT_EQ(t[3].pattern, "*");
  // The real converter's types.
  void* m = dlopen((std::string(TEV_HOME_DIR) + "/hdxlate.so").c_str(), RTLD_NOW);
  ASSERT_NE(m, nullptr) << dlerror();
  auto query = (HDX_QUERYTYPESFN)dlsym(m, "ph_ImportQueryTypes");
  ASSERT_NE(query, nullptr);
  char text[HDX_TYPESMAX];
  query(text, sizeof text);
  t = ph_ImportTypes(text);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NE(t[0].name.find("OpenSSH"), std::string::npos);
  EXPECT_EQ(t[2].pattern, "*.csv");
  dlclose(m);
}

// ---- the whole import, through the window and its dialog -------------------------------------------
HWND ActiveDialog() {
  HWND d = nullptr;
  tevtest::OnMain([&] { d = os_QueryActiveDialog(); });
  return d;
}

HWND OpenHostDirectory() {
  tevtest::OnMain([] { term_ProcessEvent(CMD_HOSTDIRECTORY, 0, nullptr); });
  HWND w = nullptr;
  tevtest::WaitFor([&] {
    tevtest::OnMain([&] { w = ph_HostDirectoryWindow(); });
    return w != nullptr;
  });
  return w;
}

int Carrier() {
  int c = 0;
  tevtest::OnMain([&] { c = io_QueryCarrier(); });
  return c;
}

// Import in the window: the dialog filled as a user would, OK.
void Import(HWND w, int type, int section, const std::string& file, const char* picture) {
  os_PostMsg(w, WM_COMMAND, 111, 1);
  HWND d = nullptr;
  ASSERT_TRUE(tevtest::WaitFor([&] { return (d = ActiveDialog()) != nullptr; }, 10000));
  tevtest::OnMain([&] {
    os_DlgListSelect(d, 101, type);
    os_DlgListSelect(d, 103, section);
    os_SetDlgItemText(d, 105, file.c_str());
    if (picture) os_WindowSnapshot(d, picture);
  });
  os_PostMsg(d, WM_COMMAND, 1, 1);
  ASSERT_TRUE(tevtest::WaitFor([&] { return ActiveDialog() == nullptr; }, 10000));
}

// A real ~/.ssh/config and a PuTTY sessions folder, made here, imported into section 3: the
// entries log in to the SSH peer with the peer's key, each through its own settings.
TEST(ImportSession, SshConfigAndPuttySessionsGiveEntriesThatLogInToTheSshPeer) {
  std::string port = tevtest::PeerFile("sshd.port"), user = tevtest::PeerFile("tevtest.user");
  ASSERT_FALSE(port.empty()) << "the SSH peer is not running (tests/peers/sshd.sh)";
  std::string out = HOSTDIR_OUT;
  tevtest::SESSIONDIRS dirs;
  std::vector<std::string> rows;
  std::string firstLog, secondLog;
  tevtest::RunSession({"/U", "/Q", "/DEV:Local Shell"}, [&] {
    const std::string home = dirs.work;
    HWND w = OpenHostDirectory();
    ASSERT_NE(w, nullptr);
    Import(w, 0, 3, home + "/.ssh/config", (out + "/import_dialog.png").c_str());
    Import(w, 1, 3, home + "/.putty/sessions", nullptr);
    tevtest::OnMain([&] {
      for (int i = 0; i < os_DlgListCount(w, 102); i++) rows.push_back(os_DlgListText(w, 102, i).c_str());
    });
    os_PostMsg(w, WM_COMMAND, 109, 1); // Save
    ASSERT_TRUE(tevtest::WaitFor([&] {
      HWND h = nullptr;
      tevtest::OnMain([&] { h = ph_HostDirectoryWindow(); });
      return h == nullptr;
    }));
    // Each imported entry logs in by its key file.
    for (const char* name : {"peer", "Putty Peer"}) {
      tevtest::OnMain([&] { ph_CallByNames(name); });
      EXPECT_TRUE(tevtest::WaitFor([] { return Carrier() > 0; }, 20000)) << name << " connects";
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      tevtest::Type("echo tev-import-$((40+2))\r");
      EXPECT_TRUE(tevtest::WaitText("tev-import-42", 15000)) << name << ":\n" << tevtest::Screen();
      tevtest::OnMain([] { term_ProcessEvent(CMD_DISCONNECT, 0, (void*)(intptr_t)-1); });
      tevtest::WaitFor([] { return Carrier() <= 0; }, 10000);
      tevtest::OnMain([] { term_ProcessEvent(CMD_CLEARSCREEN, 0, nullptr); });
    }
  }, &dirs, [&](const tevtest::SESSIONDIRS& d) {
    tevtest::TrustSshPeer(d, port);
    std::string key = d.work + "/.ssh/peer_key";
    std::ifstream src("/tmp/tev-peers/tevtest_key", std::ios::binary);
    std::ofstream(key, std::ios::binary) << src.rdbuf();
    chmod(key.c_str(), 0600);
    std::ofstream(d.work + "/.ssh/config") << "Host peer\n  HostName 127.0.0.1\n  Port " << port << "\n  User " << user
                                           << "\n  IdentityFile ~/.ssh/peer_key\nInclude conf.d/*.conf\n";
    mkdir((d.work + "/.ssh/conf.d").c_str(), 0700);
    std::ofstream(d.work + "/.ssh/conf.d/all.conf") << "Host *\n  ServerAliveInterval 30\n  User nobody\n  Port 1\n";
    mkdir((d.work + "/.putty").c_str(), 0700);
    mkdir((d.work + "/.putty/sessions").c_str(), 0700);
    std::ofstream(d.work + "/.putty/sessions/Putty%20Peer")
        << "HostName=127.0.0.1\nPortNumber=" << port << "\nProtocol=ssh\nUserName=" << user
        << "\nPublicKeyFile=" << key << ".ppk\n";
    std::ofstream(d.work + "/.putty/sessions/Default%20Settings") << "Protocol=ssh\n";
  });
  std::string all;
  for (auto& r : rows) all += r + "\n";
  EXPECT_NE(all.find("peer"), std::string::npos) << all;
  EXPECT_NE(all.find("Putty Peer"), std::string::npos) << all;
  EXPECT_EQ(rows.size(), 2u) << all;
  std::string saved = tevtest::ReadFile(dirs.work + "/Options/TEVHOSTS.INI");
  EXPECT_NE(saved.find("book=3\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("number=\"127.0.0.1:" + port + "\""), std::string::npos) << saved;
  std::string cmd = "rm -rf '" + dirs.work + "'";
  (void)system(cmd.c_str());
}

} // namespace
