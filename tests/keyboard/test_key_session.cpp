// Keys as the windowing system delivers them to the real window: through the toolkit's
// shortcut handling, where the menu bar's mnemonics live, with the Local Shell and VT220.
// The menu bar is shown, as for every new user.
#include "session.h"

#include "display/scroll.h"
#include "platform/os_gui_p.h"
#include "shell/otwin.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace {
using namespace tevtest;

QWidget* TermWidget() { return Main.hwndTerm ? Main.hwndTerm->canvas : nullptr; }

void Click(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  OnMain([&] { QTest::keyClick(TermWidget(), key, mods); });
}

QWidget* TopLevelTitled(const char* start) {
  QWidget* found = nullptr;
  OnMain([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle().startsWith(start)) found = w;
  });
  return found;
}

bool MenuOpen() {
  bool open = false;
  OnMain([&] { open = QApplication::activePopupWidget() != nullptr; });
  return open;
}

TEST(KeysInTheWindow, AcceleratorsWinOverMnemonicsAndOtherAltKeysReachTheHost) {
  unsetenv("VISUAL");
  unsetenv("EDITOR");
  int rc = RunSession({"/U", "/Q", "/LOGIT"}, [] {
    ASSERT_TRUE(WaitText("tev$"));
    Type("read x; echo \"[$x]\" | cat -v\r");
    ASSERT_TRUE(WaitText("cat -v"));
    // Alt+F and Alt+T open no menu (File, Transfer): the host reads them as Meta.
    Click(Qt::Key_F, Qt::AltModifier);
    Click(Qt::Key_T, Qt::AltModifier);
    Type("\r");
    EXPECT_TRUE(WaitText("[^[f^[t]")) << Screen();
    EXPECT_FALSE(MenuOpen());
    // Alt+E is the editor's accelerator, not the Edit menu.
    std::string editorTitle = os_GetText(9285);
    Click(Qt::Key_E, Qt::AltModifier);
    EXPECT_FALSE(MenuOpen());
    ASSERT_TRUE(WaitFor([&] { return TopLevelTitled(editorTitle.c_str()) != nullptr; })); // no $EDITOR: built in
    OnMain([&] { TopLevelTitled(editorTitle.c_str())->close(); });
    EXPECT_TRUE(WaitFor([] { return ot_RunningCount() == 0; }));
    // Shift+PgUp scrolls back instead of sending "5;2~" to the host.
    Type("seq 1 60\r");
    ASSERT_TRUE(WaitText("\n60\n")) << Screen();
    Click(Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_TRUE(WaitFor([] { return sb_View() != nullptr; })) << Screen();
    Click(Qt::Key_Escape);
    // Alt pressed and released alone opens the menu bar.
    OnMain([&] {
      QTest::keyPress(TermWidget(), Qt::Key_Alt, Qt::AltModifier);
      QTest::keyRelease(TermWidget(), Qt::Key_Alt, Qt::NoModifier);
    });
    ASSERT_TRUE(WaitFor(MenuOpen));
    OnMain([&] {
      QWidget* p = QApplication::activePopupWidget();
      p->grab().save(QString(KEYS_OUT) + "/menu_by_alt.png");
      p->close();
    });
    ASSERT_TRUE(WaitFor([] { return !MenuOpen(); }));
    // F10 opens it too.
    Click(Qt::Key_F10);
    ASSERT_TRUE(WaitFor(MenuOpen));
    OnMain([] { QApplication::activePopupWidget()->close(); });
  });
  EXPECT_EQ(rc, 0);
}
} // namespace
