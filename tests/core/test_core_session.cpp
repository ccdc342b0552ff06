// Ending and connecting again in a whole session (TevMain on the test's main thread, the Local
// Shell and VT220): the window manager's close, programs started from here, Initialize
// Device after Disconnect, and the menu items whose modules are not built yet.
#include "session.h"

#include "comm/io.h"
#include "platform/os_gui_p.h"
#include "shell/otwin.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <sys/stat.h>

namespace {
using namespace tevtest;

// The window manager's close button: the toolkit's close request to the main frame.
TEST(CoreSession, ClosingTheMainWindowRunsEndProgram) {
  bool ended = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    ASSERT_TRUE(WaitText("tev$"));
    OnMain([] { Main.hwndMainWin->outer->close(); });
    ended = WaitFor([] { return Main.shuttingDown; }, 10000);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(ended) << "the close request did not end the program";
}

// A program started from here (the editor in a terminal program) that has ended no longer
// refuses End Program.
TEST(CoreSession, AnEndedProgramNoLongerHoldsEndProgramOff) {
  int accepted = -1, whileRunning = -1;
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    ASSERT_TRUE(WaitText("tev$"));
    term_PostEvent(CMD_EDITOR, 0, nullptr);
    ASSERT_TRUE(WaitFor([] { return ot_RunningCount() == 1; }));
    OnMain([&] { whileRunning = term_ProcessEvent(EV_ENDPROGRAM, 0, nullptr); });
    ASSERT_TRUE(WaitFor([] { return ot_RunningCount() == 0; }));
    OnMain([&] { accepted = term_ProcessEvent(EV_ENDPROGRAM, 0, nullptr); });
  }, nullptr, [](const SESSIONDIRS& d) {
    // A terminal program that runs its command (after -e) and ends with it.
    std::string term = d.work + "/term.sh";
    std::ofstream(term) << "#!/bin/sh\nwhile [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\nexec \"$@\"\n";
    chmod(term.c_str(), 0755);
    setenv("TERMINAL", term.c_str(), 1);
    setenv("EDITOR", "sleep 1", 1);
  });
  unsetenv("TERMINAL");
  unsetenv("EDITOR");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(whileRunning, 0);
  EXPECT_EQ(accepted, 1);
}

// After File > Disconnect, Initialize Device opens the session's device again and typing works.
TEST(CoreSession, InitializeDeviceAfterDisconnectComesBack) {
  std::string screen;
  bool back = false;
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    ASSERT_TRUE(WaitText("tev$"));
    term_PostEvent(CMD_DISCONNECT, 0, (void*)(intptr_t)-1); // Disconnect, unasked
    ASSERT_TRUE(WaitFor([] { return io_QueryCarrier() <= 0; }));
    term_PostEvent(CMD_CLEARSCREEN, 0, nullptr);
    term_PostEvent(CMD_INITDEVICE, 0, nullptr);
    ASSERT_TRUE(WaitText("tev$"));
    Type("echo back-ag\"ain\"\r");
    back = WaitText("\nback-again\n");
    screen = Screen();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(back) << screen;
}

// A command whose module is not part of the program says so in a short notice; every menu
// command of this build has its module.
TEST(CoreSession, MenuItemsOfModulesNotBuiltSaySo) {
  const char* text = "The test module is not available in this version yet.";
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [&] {
    ASSERT_TRUE(WaitText("tev$"));
    for (ULONG id : {CMD_EDITPROFILE, CMD_PAGEBUTTONS, CMD_PROGRAMSETTINGS, CMD_PRODUCTINFO, CMD_CALLNEXT,
                     CMD_STOPAUTOLOGIN, CMD_IEMSISETTINGS})
      EXPECT_TRUE(term_CommandBuilt(id)) << id;
    OnMain([] { term_EventMissing(CMD_RESERVED, "The test module"); });
    QLabel* shown = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      OnMain([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && l->text() == text) shown = l;
      });
      return shown != nullptr;
    }, 5000));
    if (shown) OnMain([&] { shown->grab().save(QString(CORE_OUT) + "/notice_not_built.png"); });
  });
  EXPECT_EQ(rc, 0);
}
} // namespace
