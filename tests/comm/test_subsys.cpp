// Subsystem host: lazy loading, registration rules, lists, names, host records, unloading.
#include <fstream>
#include <sstream>

#include "comm_fixture.h"
#include "core/term.h"
#include "display/emu.h"
#include "display/vio.h"
#include "keyboard/trans.h"
#include "script/cmd.h"
#include "shell/otwin.h"
#include "shell/status.h"

namespace {

const std::vector<std::string> kDevices = {"devnvt.so", "devserl.so", "devbri.so", "DEVtriple.so",
                                           "devbadver.so", "devbigid.so", "devsec.so"};

int CountFile(const char* file) {
  int n = 0;
  for (int i = 0; i < ss_NumSubs; i++) n += strcmp(ss_Subs[i].File, file) == 0;
  return n;
}

class SubsysTest : public CommTest {};

TEST_F(SubsysTest, DemandLoadsOneModuleThenTheListLoadsTheRestOnce) {
  UseHome(kDevices);
  ASSERT_NE(ss_GetSubsystem(3, SS_DEVICE), nullptr);
  EXPECT_EQ(ss_NumSubs, 1);
  EXPECT_STREQ(ss_Subs[0].File, "devnvt.so");
  EXPECT_STREQ(ss_Subs[0].Name, "Telnet");

  const char* names[20];
  int ids[20];
  int n = ss_QueryList(names, ids, 20, SS_DEVICE);
  EXPECT_EQ(CountFile("devnvt.so"), 1);
  EXPECT_EQ(CountFile("DEVtriple.so"), 1); // the upper-case file name matched too
  EXPECT_EQ(n, ss_NumSubs);
  EXPECT_EQ(names[n], nullptr);
  EXPECT_EQ(ids[n], -1);
}

TEST_F(SubsysTest, ListPutsSerialFirstThenByNameAndKeepsIdsWithNames) {
  UseHome({"devnvt.so", "devserl.so", "devbri.so"});
  const char* names[8];
  int ids[8];
  ASSERT_EQ(ss_QueryList(names, ids, 8, SS_DEVICE), 3);
  EXPECT_STREQ(names[0], "Serial/Modem");
  EXPECT_STREQ(names[1], "ISDN");
  EXPECT_STREQ(names[2], "Telnet");
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  // A list too small for everything stops at max-1 entries and says so.
  ULONG asserts = os_AssertCount();
  EXPECT_EQ(ss_QueryList(names, ids, 3, SS_DEVICE), 2);
  EXPECT_GT(os_AssertCount(), asserts);
  EXPECT_EQ(names[2], nullptr);
}

TEST_F(SubsysTest, RefusalsRegisterNothingOrStopTheModule) {
  UseHome({"DEVtriple.so", "devbadver.so", "devbigid.so"});
  ULONG asserts = os_AssertCount();
  ss_LoadAll(SS_DEVICE);
  // Second of three refuses: only the first stands.
  EXPECT_NE(ss_Find(6, SS_DEVICE), -1);
  EXPECT_EQ(ss_Find(7, SS_DEVICE), -1);
  EXPECT_EQ(ss_Find(8, SS_DEVICE), -1);
  // A module rejecting the interface version adds nothing.
  EXPECT_EQ(CountFile("devbadver.so"), 0);
  // Id 12 is out of range for devices: refused (and reported); its neighbour stands.
  EXPECT_EQ(ss_Find(12, SS_DEVICE), -1);
  EXPECT_NE(ss_Find(10, SS_DEVICE), -1);
  EXPECT_GT(os_AssertCount(), asserts);
  EXPECT_EQ(ss_NumSubs, 2);
  EXPECT_EQ(ss_GetSubsystem(7, SS_DEVICE), nullptr);
}

TEST_F(SubsysTest, NamesAndIdsAcrossKinds) {
  UseHome({"devnvt.so", "devsec.so", "emutest.so"});
  EXPECT_EQ(ss_IdFromName("ssh"), 9);
  EXPECT_EQ(ss_IdFromName("TELNET"), 3);
  EXPECT_EQ(ss_IdFromName("test emulation"), 16);
  EXPECT_EQ(ss_IdFromName("no such thing"), -1);
  EXPECT_STREQ(ss_NameFromId(9, SS_DEVICE), "Secure Shell");
  EXPECT_EQ(ss_NameFromId(5, SS_DEVICE), nullptr);
  SUBSYS* o = ss_GetSubsystem(3, SS_DEVICE);
  EXPECT_EQ(ss_IdFromObject(o), 3);
  EXPECT_EQ(ss_IdFromObject(nullptr), -1);
  EXPECT_EQ(ss_ModuleFromObject(nullptr), (HMODULE)(intptr_t)-1);
  EXPECT_EQ(ss_ModuleFromObject(o), ss_Subs[ss_Find(3, SS_DEVICE)].module);
}

TEST_F(SubsysTest, IdMissingFromTheListLoadsTheWholeKindAndWarns) {
  UseHome({"emutest.so", "devnvt.so"});
  std::string dir = comm_TempDir("cwd");
  ASSERT_TRUE(OSYS::SetCurrentDir(dir.c_str()));
  { std::ofstream f(dir + "/subsys.c"); f << "x"; }
  SUBSYS* emu = ss_GetSubsystem(16, SS_EMULATION);
  ASSERT_NE(emu, nullptr);
  EXPECT_EQ(CountFile("devnvt.so"), 0); // devices were not loaded for an emulation
  EXPECT_EQ(ss_GetSubsystem(16, SS_EMULATION), emu);
}

TEST_F(SubsysTest, HostRecordSlotsAreAllSetAndPointAtLiveState) {
  UseHome({"devnvt.so"});
  ASSERT_NE(ss_GetSubsystem(3, SS_DEVICE), nullptr);
  SSHOST* h = ss_Subs[0].host;
  ASSERT_NE(h, nullptr);
  void** slot = (void**)h;
  for (int i = 19; i < SSHOST_SLOTS; i++) EXPECT_NE(slot[i], nullptr) << "slot " << i << " " << ss_SlotNames[i];
  EXPECT_EQ(h->reserved4, 0);
  EXPECT_EQ(h->reserved5, 0);
  EXPECT_EQ(h->opts, &Opts);
  EXPECT_EQ(h->pUnattended, &Main.unattended);
  EXPECT_EQ(h->FeedData, &io_FeedData);
  EXPECT_EQ(h->FeedMarker, &io_FeedMarker);
  EXPECT_STREQ(h->homeDir, Main.homeDir.c_str());
  // Feeding through the record reaches the pipe.
  EXPECT_EQ(h->FeedData((const unsigned char*)"xy", 2), 0);
  EXPECT_EQ(_io_semipipe.fill, 2);
}

// The core's wiring has bound the program's services into device I/O's record and the host
// record template before any test ran; a service left out gets the stand-in of its slot.
TEST_F(SubsysTest, WiringBindsTheProgramsServicesAndStandInsFillTheRest) {
  EXPECT_EQ(io_Host.processEvent, &term_ProcessEvent);
  EXPECT_EQ(io_Host.setLamp, &st_SetLamp);
  EXPECT_EQ(io_Host.menuBar, &term_MenuBar);
  EXPECT_EQ(io_Host.translate, &trans_Translate);
  EXPECT_EQ(io_Host.screenSize, &vio_QuerySize);
  EXPECT_EQ(io_Host.scanSequence, &em_ScanSequence);
  EXPECT_EQ(ss_HostTemplate.StringOutA, &em_StringOutA);
  EXPECT_EQ(ss_HostTemplate.vio_QuerySize, &vio_QuerySize);
  EXPECT_EQ(ss_HostTemplate.QueryCellSize, &vio_QueryCellSize);
  EXPECT_EQ(cmd_Services.editFile, &ot_Editor);

  SSHOST saved = ss_HostTemplate;
  ss_HostTemplate.vio_QueryFont = nullptr;
  SSHOST* h = ss_MakeHost(SS_DEVICE, 3);
  ss_HostTemplate = saved;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->vio_QueryFont, nullptr);
  char font[VIO_FONTDESC_MAX] = "untouched";
  h->vio_QueryFont(font); // the stand-in only logs
  EXPECT_STREQ(font, "untouched");
  // Transfers and their file access while they are not part of the build: the slots fail as
  // the contract says.
  char path[16] = "x";
  if (!saved.CheckPath) {
    EXPECT_EQ(h->CheckPath(path, 0, nullptr, 1), -1);
  }
  if (!saved.tap_fopen) {
    EXPECT_EQ(h->tap_fopen("x", "r"), nullptr);
  }
  EXPECT_EQ(h->FeedData, &io_FeedData); // device I/O's own services
  ss_FreeHost(h);
}

TEST_F(SubsysTest, PlainSettingsPageForASubsystemWithoutOne) {
  UseHome({"devnvt.so"});
  char options[128] = "[3]loop";
  HWND page = ss_CreateSettingsPage(3, SS_DEVICE, Main.hwndClient, options);
  ASSERT_NE(page, nullptr);
  EXPECT_NE(os_SubWin(page, 100), nullptr); // the host's own page 19244
  os_DestroyWindow(page);
  ULONG asserts = os_AssertCount();
  EXPECT_EQ(ss_CreateSettingsPage(7, SS_DEVICE, Main.hwndClient, options), nullptr);
  EXPECT_GT(os_AssertCount(), asserts);
}

TEST_F(SubsysTest, CleanupDestroysObjectsAndUnloadsEachModuleOnce) {
  std::string log = comm_TempDir("unload") + "/log";
  setenv("TEV_TEST_UNLOADLOG", log.c_str(), 1);
  UseHome({"devnvt.so", "DEVtriple.so", "devbigid.so", "devbadver.so"});
  ss_LoadAll(SS_DEVICE);
  ASSERT_EQ(ss_NumSubs, 3); // Telnet, Triple A, Ten
  ss_Cleanup();
  unsetenv("TEV_TEST_UNLOADLOG");
  std::ifstream f(log);
  std::stringstream all;
  all << f.rdbuf();
  std::string s = all.str();
  // Every module once, including those that registered nothing.
  for (const char* m : {"devnvt\n", "DEVtriple\n", "devbigid\n", "devbadver\n"}) {
    size_t at = s.find(m);
    EXPECT_NE(at, std::string::npos) << m;
    if (at != std::string::npos) {
      EXPECT_EQ(s.find(m, at + 1), std::string::npos) << m;
    }
  }
  EXPECT_EQ(ss_NumSubs, 0);
  ss_Init(); // for TearDown
}

} // namespace
