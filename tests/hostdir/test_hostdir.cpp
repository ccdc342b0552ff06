// The host directory in this process: the file's round trip and its bad input, the take-over
// of older files, sorting, the month stamp, the script services, the shared table and the
// dial queue.
#include "hostdir/ph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string, so a search in it finds nothing and no
// exception is thrown.
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void WriteAll(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) n++;
  return n;
}

// Gives a test its own directory, host file and shared table. Tests write the file as text, load
// it with _phLoad and look at the result through Entries, or store entries in the table and read
// back what _phSave wrote.
class HostDir : public ::testing::Test {
protected:
  std::string dir, file;
  void SetUp() override {
    char tmpl[] = "/tmp/tevphXXXXXX";
    dir = mkdtemp(tmpl);
    mkdir((dir + "/config").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    // The key that seals passwords and the INI store live under the config directory. Pointing it
    // into the temporary directory keeps the tests away from the user's own files.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    os_SetUnattended(true); // reports are logged, not shown
    file = dir + "/TEVHOSTS.INI";
    // The path has to be set before InitTable, because the name of the shared block is derived
    // from it. The new directory thus also gives a table that no other test uses.
    phFile.path = file;
    PHTABLE::InitTable();
    ASSERT_TRUE(ph_TableReady());
    // The dial queue would otherwise carry handles over from an earlier test in this process.
    ph_QueueClear();
  }
  void TearDown() override {
    // The table is given up while its directory still exists; the files are removed afterwards.
    PHTABLE::CleanupTable();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)system(cmd.c_str());
  }
  // The entries of the table with a name, in slot order.
  std::vector<PHONEBOOK> Entries() {
    std::vector<PHONEBOOK> v;
    int n = 0;
    PHONEBOOK* t = PHTABLE::LockTable(&n);
    // An empty name marks a free slot. The loop ends at PH_ENTRIES and so leaves out the scratch
    // slot behind the entries, and the copies are taken while the table is locked, so the caller
    // can use them without the lock.
    for (int i = 0; t && i < PH_ENTRIES; i++)
      if (t[i].name[0]) v.push_back(t[i]);
    PHTABLE::UnlockTable(t);
    return v;
  }
  // The rest of the entry is zero, which the row comparisons rely on. Long texts are cut to their
  // field by snprintf.
  PHONEBOOK Entry(const char* name, const char* number = "host") {
    PHONEBOOK e{};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.number, sizeof e.number, "%s", number);
    e.deviceid = -1;
    return e;
  }
  std::string Block(const std::string& lines) { return "\n[ENTRY]\n" + lines + "[ENDENTRY]\n"; }
  const std::string head = "TEV 4.15 // PHONEBOOK\n\n";
};

TEST_F(HostDir, EveryRowSurvivesSaveAndLoadWithThePasswordSealed) {
  PHONEBOOK e = Entry("~Full &Entry", "example.org:2323");
  e.book = 3;
  // The texts hold bars, a backslash and a line break on purpose, since these could be mistaken
  // for separators or line ends in the file.
  snprintf(e.password, sizeof e.password, "pa|ss\\word");
  snprintf(e.memo, sizeof e.memo, "line one\r\nline two");
  snprintf(e.username, sizeof e.username, "us|er");
  snprintf(e.waitsend, sizeof e.waitsend, "ogin:|%s^M", "joe");
  snprintf(e.deviceopts, sizeof e.deviceopts, "[9]authfile=");
  snprintf(e.newwinpos, sizeof e.newwinpos, "1,2,300,200");
  int32_t* ints[] = {&e.lastcall, &e.dialtype, &e.zone, &e.emu, &e.charset, &e.calldue, &e.calls, &e.totaltime,
                     &e.totalmoney, &e.protocol, &e.monthmoney, &e.ctrlfkey, &e.deviceid, &e.newwindow};
  int32_t v = 1;
  // The fields get 1 to 14 in turn, from lastcall to newwindow. With equal values two swapped rows
  // would go unnoticed.
  for (int32_t* p : ints) *p = v++;
  e.qaccess = e.authglobal = e.learn = e.first = e.donewwinpos = e.dosimpledial = e.multimaster = 1;
  e.IemsiBits = 255;
  e.IemsiWanted = 1;
  ASSERT_GT(PHTABLE::StoreAsNew(&e), 0);
  ASSERT_EQ(_phSave(file.c_str(), true), 0);

  std::string text = ReadAll(file);
  EXPECT_EQ(text.rfind(head + "#", 0), 0u) << text;
  // Line feeds: two in the head and one after the "#" line, one for the blank line, one for
  // [ENTRY], 41 for the rows and one for [ENDENTRY], 47 together. A new row in the key table
  // changes the 41.
  EXPECT_EQ(Count(text, "\n"), 3 + 1 + 1 + 41 + 1) << text;
  EXPECT_NE(text.find("IemsiBits=255\n"), std::string::npos);
  EXPECT_NE(text.find("IemsiWanted=yes\n"), std::string::npos);
  // The line break inside the memo is stored as the two bytes FE FB, so that a value stays on one
  // line of the file.
  EXPECT_NE(text.find("memo=\"line one\xfe\xfbline two\"\n"), std::string::npos);
  EXPECT_NE(text.find("password=s'"), std::string::npos);
  EXPECT_EQ(text.find("pa|ss"), std::string::npos) << "the password is never in the file in the clear";
  struct stat st;
  ASSERT_EQ(stat((dir + "/config/tev/hostdir.key").c_str(), &st), 0);
  // The key opens the sealed passwords, so its file may be read and written by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(_phLoad(file.c_str()), 0);
  auto got = Entries();
  ASSERT_EQ(got.size(), 1u);
  PHONEBOOK g = got[0];
  EXPECT_GE(g.handle, PH_FIRSTHANDLE);
  // Handle and menu id are given out while the program runs and are not part of what the file has
  // to preserve.
  g.handle = e.handle = 0;
  g.menuid = e.menuid = 0;
  // The loader names the default files of an entry that had none.
  EXPECT_STREQ(g.keyboard, "Standard.tky");
  EXPECT_STREQ(g.translate, "Standard.ttr");
  EXPECT_STREQ(g.optfile, "<DEFAULT>");
  g.keyboard[0] = g.translate[0] = g.optfile[0] = 0;
  for (int r = 0; r < PH_KEYROWS; r++) {
    // The password is compared below as raw bytes over the whole field, including those behind its
    // end.
    if (strcmp(phKeyTable[r].name, "password") == 0) continue;
    EXPECT_EQ(ph_FormatEntryRow(&g, r), ph_FormatEntryRow(&e, r)) << phKeyTable[r].name;
  }
  EXPECT_EQ(memcmp(g.password, e.password, sizeof e.password), 0);
}

TEST_F(HostDir, PlainHexPasswordsOfOlderFilesStillRead) {
  WriteAll(file, head + Block("name=\"Old\"\npassword=x'7365637265740000'\n"));
  ASSERT_EQ(_phLoad(file.c_str()), 0);
  auto got = Entries();
  ASSERT_EQ(got.size(), 1u);
  // The hex digits are the bytes of the text followed by two zeros; the zeros end the string and
  // do not become part of it.
  EXPECT_STREQ(got[0].password, "secret");
  _phSave(file.c_str(), true);
  // One load and save is enough to get the readable form out of an older file.
  EXPECT_EQ(ReadAll(file).find("7365637265"), std::string::npos);
}

// Line ends: CR LF files and a last line without a line feed lose nothing.
TEST_F(HostDir, LineEndsOfOtherSystemsAndAMissingLastLineFeed) {
  struct CASE {
    const char* what;
    std::string text;
    const char* name;
  } cases[] = {
      {"CR LF", "TEV 4.15 // PHONEBOOK\r\n\r\n\r\n[ENTRY]\r\nname=\"Crlf\"\r\n[ENDENTRY]\r\n", "Crlf"},
      {"no final LF", head + "\n[ENTRY]\nname=\"Last\"\n[ENDENTRY]", "Last"},
  };
  for (const CASE& c : cases) {
    WriteAll(file, c.text);
    ASSERT_EQ(_phLoad(file.c_str()), 0) << c.what;
    auto got = Entries();
    // One entry, also in the second round: a load replaces what the table held, it does not add to
    // it.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_STREQ(got[0].name, c.name) << c.what;
  }
}

TEST_F(HostDir, BadInput) {
  // With the key and the quotes this line is well over the 1023 characters that are read as one
  // line.
  std::string longLine = "memo=\"" + std::string(1500, 'm') + "\"";
  struct CASE {
    const char* what;
    std::string text;
    // 9455 stands for a file that is no host directory, and an empty file counts as one. Damage
    // inside an entry still gives 0, since the rest of the file is of use.
    int rc;
    // In the case without the last [ENDENTRY] this is 1: entry A is complete and stays, B is not
    // closed and is dropped.
    size_t entries;
    const char* memo; // of the first entry
  } cases[] = {
      {"not a host directory", "XYZ 4.15\n" + Block("name=\"A\"\n"), 9455, 0, nullptr},
      {"empty file", "", 9455, 0, nullptr},
      {"line over 1023 characters", head + Block("name=\"A\"\n" + longLine + "\nmemo2=1\n"), 0, 1, ""},
      {"unknown key and keys in another case and order", head + Block("NUMBER=\"n\"\nfoo=1\nName=\"A\"\n"), 0, 1, ""},
      {"string longer than its field", head + Block("name=\"" + std::string(40, 'n') + "\"\nmemo=\"x\"\n"), 0, 1, "x"},
      {"no [ENDENTRY] at the end", head + Block("name=\"A\"\n") + "\n[ENTRY]\nname=\"B\"\n", 0, 1, ""},
      {"damaged sealed password", head + Block("name=\"A\"\npassword=s'00112233'\nmemo=\"m\"\n"), 0, 1, "m"},
  };
  for (const CASE& c : cases) {
    WriteAll(file, c.text);
    EXPECT_EQ(_phLoad(file.c_str()), c.rc) << c.what;
    auto got = Entries();
    ASSERT_EQ(got.size(), c.entries) << c.what;
    // Cases without entries have no got[0] to look at.
    if (c.entries) {
      EXPECT_LE(strlen(got[0].name), 32u) << c.what;
      EXPECT_STREQ(got[0].memo, c.memo) << c.what;
      // None of the cases has a password that can be opened. For the damaged one the field stays
      // empty while the memo after it is still read.
      EXPECT_EQ(got[0].password[0], 0) << c.what;
    }
  }
  // A missing file has a number of its own, 9445, so the caller can tell it from one with the
  // wrong content.
  EXPECT_EQ(_phLoad((dir + "/missing.ini").c_str()), 9445);
}

// A file that is not a host directory is not overwritten by the next save: it is kept beside.
TEST_F(HostDir, AFileThatDidNotLoadIsKeptAsideBeforeASave) {
  WriteAll(file, "something else entirely\n");
  // The failed load has to come first: it is what makes the save below put the old file aside
  // under the added ending .bad.
  EXPECT_EQ(_phLoad(file.c_str()), 9455);
  PHONEBOOK e = Entry("New");
  PHTABLE::StoreAsNew(&e);
  ASSERT_EQ(_phSave(file.c_str(), false), 0);
  EXPECT_EQ(ReadAll(file + ".bad"), "something else entirely\n");
  EXPECT_NE(ReadAll(file).find("name=\"New\""), std::string::npos);
}

TEST_F(HostDir, EntriesBeyondTheTableAreKeptInTheFile) {
  std::string text = head;
  // Counting from 1000 gives names of equal length, E1000 to E1599, so the last one can be
  // searched without matching another.
  for (int i = 0; i < 600; i++) text += Block("name=\"E" + std::to_string(1000 + i) + "\"\n");
  WriteAll(file, text);
  ASSERT_EQ(_phLoad(file.c_str()), 0);
  EXPECT_EQ(Entries().size(), 511u);
  ASSERT_EQ(_phSave(file.c_str(), true), 0);
  std::string saved = ReadAll(file);
  // The table takes 511 entries. The other 89 are held outside it and written back, so a save does
  // not cut down a large file.
  EXPECT_EQ(Count(saved, "[ENDENTRY]"), 600);
  EXPECT_NE(saved.find("name=\"E1599\""), std::string::npos);
}

TEST_F(HostDir, SortingPutsFirstOnTopThenPlainNamesAndDropsClashingQuickAccess) {
  const char* names[] = {"beta", "~Alpha", "Zed", "Twin", "Twin"};
  for (const char* n : names) {
    PHONEBOOK e = Entry(n);
    // Zed would come last by name and has to move to the top through its flag. The two entries
    // named Twin both ask for quick access, which cannot work for equal names.
    e.first = strcmp(n, "Zed") == 0;
    e.qaccess = strcmp(n, "Twin") == 0;
    PHTABLE::StoreAsNew(&e);
  }
  PHREPORT report;
  ph_Sort(&report);
  auto got = Entries();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_STREQ(got[0].name, "Zed");
  // The "~" does not count in the order: ~Alpha is placed as Alpha, before beta. Case does not
  // count either, otherwise Twin with its capital would stand before beta.
  EXPECT_STREQ(got[1].name, "~Alpha");
  EXPECT_STREQ(got[2].name, "beta");
  EXPECT_FALSE(got[3].qaccess || got[4].qaccess);
  // One warning for the pair, not one for each of the two entries.
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0], os_GetText(9452));
}

// The month stamp keeps the year: a file last saved twelve months ago is a new month too.
TEST_F(HostDir, ANewMonthZeroesTheMonthsMoneyAndSavesAtOnce) {
  ULONG now = ph_MonthStamp();
  char words[80];
  // The stamp is year * 100 + month. For 202603 the loop tries 202503, 202602 and 2, a month
  // without a year. In January the month before is now - 89, as in 202601 - 89 = 202512, and the
  // bare month is 12.
  for (ULONG stamp : std::vector<ULONG>{now - 100, (now % 100 == 1 ? now - 89 : now - 1), now % 100 == 1 ? 12u : now % 100 - 1}) {
    snprintf(words, sizeof words, "#00000000%08x000000000000000000000000000000000000000000000000\n", (unsigned)stamp);
    WriteAll(file, "TEV 4.15 // PHONEBOOK\n\n" + std::string(words) + Block("name=\"A\"\nmonthmoney=500\ntotalmoney=900\n"));
    ASSERT_EQ(_phLoad(file.c_str()), 0);
    auto got = Entries();
    ASSERT_EQ(got.size(), 1u);
    // The money of the month starts again at 0, while the total of 900 is kept.
    EXPECT_EQ(got[0].monthmoney, 0) << stamp;
    EXPECT_EQ(got[0].totalmoney, 900);
    std::string saved = ReadAll(file);
    // The text also serves the case after the loop, which needs the stamp of the current month
    // without a line feed behind it.
    snprintf(words, sizeof words, "#00000000%08x", (unsigned)now);
    // The "#" line begins at 23, after the 21 characters of the first line and two line feeds. No
    // save was called here, so the load itself wrote the file.
    EXPECT_EQ(saved.find(words), 23u) << "saved again with this month" << saved;
  }
  // The same month: nothing changes.
  WriteAll(file, "TEV 4.15 // PHONEBOOK\n\n" + std::string(words) + "000000000000000000000000000000000000000000000000\n" +
                     Block("name=\"A\"\nmonthmoney=500\n"));
  ASSERT_EQ(_phLoad(file.c_str()), 0);
  EXPECT_EQ(Entries()[0].monthmoney, 500);
}

TEST_F(HostDir, OlderVersionsTextsAreConvertedFromOem) {
  for (const char* version : {"3.80", "3.90"}) {
    WriteAll(file, std::string("TEV ") + version + " // PHONEBOOK\n\n" + Block("name=\"M\x81ller\"\n"));
    ASSERT_EQ(_phLoad(file.c_str()), 0);
    auto got = Entries();
    ASSERT_EQ(got.size(), 1u);
    // Byte 0x81 is a u with two dots in the common OEM code pages. It has to change for 3.80 and
    // stay for 3.90, whose texts are not converted.
    bool converted = (unsigned char)got[0].name[1] != 0x81;
    EXPECT_EQ(converted, strcmp(version, "3.80") == 0) << version;
  }
}

TEST_F(HostDir, TakeOverOfTheDeliveredAndTheOlderFile) {
  std::string home = dir + "/home", work = dir + "/work";
  mkdir(home.c_str(), 0755);
  mkdir((home + "/Options").c_str(), 0755);
  mkdir(work.c_str(), 0755);
  WriteAll(home + "/Options/DEFHOSTS.INI", head + Block("name=\"Delivered\"\n"));
  std::string hosts = work + "/Options/TEVHOSTS.INI";
  // The test makes the work directory but no Options folder in it, so ph_ChooseFile has to create
  // the folder before it copies the delivered file.
  EXPECT_EQ(ph_ChooseFile(work.c_str(), "Options", home.c_str()), hosts);
  EXPECT_NE(ReadAll(hosts).find("Delivered"), std::string::npos);
  // PHONEBK of an older version moves in when there is no TEVHOSTS.INI yet.
  unlink(hosts.c_str());
  WriteAll(home + "/PHONEBK", head + Block("name=\"Older\"\n"));
  EXPECT_EQ(ph_ChooseFile(work.c_str(), "Options", home.c_str()), hosts);
  // DEFHOSTS.INI is still there, so this also shows that the user's older file goes before the
  // delivered one.
  EXPECT_NE(ReadAll(hosts).find("Older"), std::string::npos);
  // The older file is moved and not copied, so it cannot be taken over a second time.
  EXPECT_NE(access((home + "/PHONEBK").c_str(), F_OK), 0);
}

TEST_F(HostDir, ScriptServicesReadAndChangeOneField) {
  PHONEBOOK e = Entry("~My Host", "h:23");
  PHTABLE::StoreAsNew(&e);
  char out[600];
  ph_GetHostEntry("nobody", "number", out, sizeof out);
  // If the host is unknown the answer names the host, if the key is unknown it names the key. A
  // script can tell the two apart by this.
  EXPECT_STREQ(out, "nobody=<NOT FOUND>");
  ph_GetHostEntry("my host", "nokey", out, sizeof out);
  EXPECT_STREQ(out, "nokey=<NOT FOUND>");
  ph_GetHostEntry("MY HOST", "Number", out, sizeof out);
  // Host and key are found without regard to case, and the host without its "~". The answer has
  // the key as the table spells it.
  EXPECT_STREQ(out, "number=\"h:23\"");
  EXPECT_EQ(ph_SetHostEntry("my host", "memo=\"changed\""), 0);
  EXPECT_EQ(ph_SetHostEntry("my host", "bogus=1"), 1);
  EXPECT_EQ(ph_SetHostEntry("other", "memo=\"x\""), 1);
  EXPECT_EQ(ph_SetHostEntry("my host", "name=\"\""), 1) << "an empty name would free the slot";
  ph_GetHostEntry("my host", "memo", out, sizeof out);
  EXPECT_STREQ(out, "memo=\"changed\"");
}

TEST_F(HostDir, SharedTableOperations) {
  EXPECT_EQ(PHTABLE::LockItem(12345), nullptr);
  int n = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&n); // the failed LockItem left the table unlocked
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(n, PH_SLOTS);
  // The last slot lies behind the entries and serves as scratch space; 33 is the name of 32
  // characters and its end.
  snprintf(t[PH_SLOTS - 1].name, 33, "scratch");
  PHTABLE::UnlockTable(t);
  PHONEBOOK out;
  EXPECT_EQ(PHTABLE::ItemCopy(PH_SCRATCH, &out), 1);
  EXPECT_STREQ(out.name, "scratch");
  // Entries without a key hold 0 in ctrlfkey, so 0 must not be taken for a key that can be found.
  EXPECT_EQ(PHTABLE::FindByFKey(0), -1);
  PHONEBOOK f = Entry("Keyed");
  f.ctrlfkey = 5;
  int h = PHTABLE::StoreAsNew(&f);
  EXPECT_EQ(PHTABLE::FindByFKey(5), h);
  EXPECT_EQ(PHTABLE::FindByName("keyed"), h);
  // Starts at 1 because Keyed already has a slot; PH_ENTRIES - 1 more fill the table to the last
  // one.
  for (int i = 1; i < PH_ENTRIES; i++) {
    PHONEBOOK x = Entry(("N" + std::to_string(i)).c_str());
    ASSERT_GT(PHTABLE::StoreAsNew(&x), 0);
  }
  PHONEBOOK full = Entry("Full");
  EXPECT_EQ(PHTABLE::StoreAsNew(&full), -1) << "the scratch slot is not for entries";
  // The block's name depends on the home directory and the file, nothing else.
  EXPECT_EQ(ph_TableName("/a", "/b/TEVHOSTS.INI"), ph_TableName("/a", "/b/TEVHOSTS.INI"));
  EXPECT_NE(ph_TableName("/a", "/b/TEVHOSTS.INI"), ph_TableName("/a", "/c/TEVHOSTS.INI"));
}

// Newest first, eight kept, a repeated host moves to the top; kept in the INI store.
TEST_F(HostDir, RecentConnections) {
  for (int i = 0; i < 9; i++) {
    PHRECENT r{};
    r.device = 3;
    r.emu = 1;
    snprintf(r.connectTo, sizeof r.connectTo, "host%d", i);
    // 1 puts a connection on the list. Further down 3 writes the list to the INI store and 2 reads
    // it back.
    ph_RecentConnections(1, &r);
  }
  PHRECENT again{};
  again.device = 3;
  snprintf(again.connectTo, sizeof again.connectTo, "host7");
  ph_RecentConnections(1, &again);
  ph_RecentConnections(3, nullptr);
  // Without clearing the memory the check below would pass even if nothing had been stored or
  // read.
  memset(ph_Recent, 0, sizeof ph_Recent);
  ph_RecentConnections(2, nullptr);
  // After nine hosts the list runs from host8 to host1 and host0 has dropped out. host7 then moves
  // from second place to the top, and the others keep their order.
  const char* want[] = {"host7", "host8", "host6", "host5", "host4", "host3", "host2", "host1"};
  for (int i = 0; i < 8; i++) EXPECT_STREQ(ph_Recent[i].connectTo, want[i]) << i;
  std::string ini = ReadAll(dir + "/config/tev/tev.ini");
  // The stored names count from 00, so host8 in second place is 01. Its row holds device 3, the
  // host, an empty field and emulation 1.
  EXPECT_NE(ini.find("RecentConnections01=3|host8||1|"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("host0"), std::string::npos);
}

TEST_F(HostDir, DialQueue) {
  ph_QueueAdd(5000);
  ph_QueueAdd(5001);
  ph_QueueAdd(5000);
  // The second 5000 is not added; a handle stands in the queue once.
  EXPECT_EQ(ph_QueueCount(), 2);
  // -1 asks for the start of the queue and is also the answer at its end, so a loop can begin and
  // stop with the same value.
  EXPECT_EQ(ph_QueueGetNext(-1), 5000);
  EXPECT_EQ(ph_QueueGetNext(5000), 5001);
  EXPECT_EQ(ph_QueueGetNext(5001), -1);
  ph_QueueDelete(5000, true);
  EXPECT_EQ(ph_QueueGetFirst(), 5001);
  EXPECT_FALSE(ph_IsQueued(5000));
  ph_QueueClear();
  EXPECT_EQ(ph_QueueGetFirst(), -1);
}

} // namespace
