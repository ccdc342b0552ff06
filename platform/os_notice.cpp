// Short notices: a small frameless window centred over its owner that closes by itself.
// Showing the text already on display only restarts its time.
#include "platform/os_gui_p.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {
// Keeps a single label and a single timer for the whole process and reuses them for each notice.
// os_ShowNotice logs the text and passes the rest to osw_OnMain, where the label is made on first
// use, filled and placed if needed, and the timer restarted; its timeout hides the label.
// os_NoticeShown reads the same record.
struct NOTICE {
  QPointer<QLabel> label;
  QPointer<QTimer> timer;
  std::string text;
};
NOTICE g_notice;
} // namespace

void os_ShowNotice(HWND owner, const char* text, ULONG ms) {
  std::string t = text ? text : "";
  os_LogStdErr("NOTICE: %s\n", t.c_str());
  if (!qApp) return;
  osw_OnMain([owner, t, ms] {
    if (!g_notice.label) {
      g_notice.label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
      g_notice.label->setMargin(12);
      g_notice.label->setAlignment(Qt::AlignCenter);
      g_notice.label->setFrameStyle(QFrame::Box | QFrame::Plain);
      // The timer is a child of the label, so Qt deletes both together and the guarded pointers
      // then read null.
      g_notice.timer = new QTimer(g_notice.label);
      g_notice.timer->setSingleShot(true);
      QObject::connect(g_notice.timer, &QTimer::timeout, g_notice.label.data(), &QLabel::hide);
    }
    // A hidden label keeps its old text, so visibility is tested too, or a repeated notice would
    // stay hidden.
    if (g_notice.text != t || !g_notice.label->isVisible()) {
      g_notice.text = t;
      QString q = osw_QString(t.c_str());
      q.replace('\r', '\n');
      g_notice.label->setText(q);
      g_notice.label->adjustSize();
      QWidget* over = osw_OwnerWidget(owner);
      QRect area = over ? over->frameGeometry()
                        : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 800, 600));
      g_notice.label->move(area.center() - g_notice.label->rect().center());
      g_notice.label->show();
    }
    g_notice.timer->start((int)ms);
  }, true);
}

bool os_NoticeShown(std::string* text) {
  bool shown = g_notice.label && g_notice.label->isVisible();
  if (text) *text = shown ? g_notice.text : "";
  return shown;
}
