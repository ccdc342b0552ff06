// Controls that live outside dialogs: the scroll bars of the terminal and of the separate
// scrollback window. The program owns the position: a user action only reports what it asks.
#include "platform/os_gui_p.h"

#include <QApplication>
#include <QScrollBar>

namespace {
// Wraps Qt scroll bars as window records and turns user actions into WM_VSCROLL or WM_HSCROLL
// calls to the notify window. An action reports the wanted position but is undone on the bar; the
// bar moves when the program answers with os_ScrollBarSet. The setting flag keeps moves made by
// this code from being reported. The functions do their work inside osw_OnMain and use its results
// on return, so they depend on it having finished.
class OsScrollBar : public QScrollBar {
public:
  OsScrollBar(Qt::Orientation o, QWidget* parent) : QScrollBar(o, parent) {}
  HWND self = nullptr, notify = nullptr;
  bool setting = false; // a move by os_ScrollBarSet reports nothing
};

ULONG CodeOf(int action) {
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub: return OS_SB_LINEUP;
  case QAbstractSlider::SliderSingleStepAdd: return OS_SB_LINEDOWN;
  case QAbstractSlider::SliderPageStepSub: return OS_SB_PAGEUP;
  case QAbstractSlider::SliderPageStepAdd: return OS_SB_PAGEDOWN;
  case QAbstractSlider::SliderToMinimum: return OS_SB_TOP;
  case QAbstractSlider::SliderToMaximum: return OS_SB_BOTTOM;
  case QAbstractSlider::SliderMove: return OS_SB_THUMBTRACK;
  default: return 0xFFFFFFFFu;
  }
}

// Null for a dead window and for a live one that is no scroll bar; callers then do nothing.
OsScrollBar* Bar(HWND h) { return osw_Alive(h) ? dynamic_cast<OsScrollBar*>(h->outer) : nullptr; }
} // namespace

HWND os_CreateScrollBar(HWND parent, ULONG id, bool vertical, HWND notify) {
  if (!qApp || !osw_Alive(parent)) return nullptr;
  HWND r = nullptr;
  osw_OnMain([&] {
    // Checked again because the parent may have gone before this ran on the main thread.
    if (!osw_Alive(parent)) return;
    QWidget* pw = parent->canvas ? (QWidget*)parent->canvas : parent->outer;
    OsScrollBar* b = new OsScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, pw);
    HWND h = osw_NewRecord(parent, id, nullptr, OS_WS_CHILD, OSWIN_CHILD);
    h->outer = b;
    b->self = h;
    b->notify = notify ? notify : parent;
    ULONG msg = vertical ? WM_VSCROLL : WM_HSCROLL;
    QObject::connect(b, &QAbstractSlider::actionTriggered, [b, msg, id](int action) {
      ULONG code = CodeOf(action);
      if (code == 0xFFFFFFFFu || b->setting) return;
      // Qt has moved sliderPosition but not yet value. With value 10 and a single step down, want
      // is 11, the bar goes back to 10, and 11 is reported.
      MPARAM want = b->sliderPosition();
      b->setting = true;
      b->setSliderPosition(b->value()); // the program decides where the bar goes
      b->setting = false;
      osw_Call(b->notify, msg, want, (MPARAM)(code | id << 16));
    });
    QObject::connect(b, &QAbstractSlider::sliderReleased, [b, msg, id] {
      osw_Call(b->notify, msg, b->sliderPosition(), (MPARAM)(OS_SB_THUMBPOS | id << 16));
    });
    b->show();
    r = h;
  });
  return r;
}

// The range ends at the last possible top line: min 0, max 99, page 25 gives 99 - 25 + 1 = 75. A
// page larger than the whole range gives min, so the bar cannot move.
void os_ScrollBarSet(HWND bar, LONG pos, LONG min, LONG max, LONG page) {
  osw_OnMain([&] {
    OsScrollBar* b = Bar(bar);
    if (!b) return;
    if (max < min) max = min;
    if (page < 1) page = 1;
    b->setting = true;
    // The toolkit's maximum is the highest top position; ours is the last line.
    b->setRange((int)min, (int)qMax(min, max - page + 1));
    b->setPageStep((int)page);
    b->setSingleStep(1);
    b->setValue((int)pos);
    b->setting = false;
  });
}

LONG os_ScrollBarPos(HWND bar) {
  LONG p = 0;
  osw_OnMain([&] {
    if (OsScrollBar* b = Bar(bar)) p = b->value();
  });
  return p;
}

bool os_ScrollBarAction(HWND bar, ULONG code) {
  static const QAbstractSlider::SliderAction actions[] = {
      QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderSingleStepAdd,
      QAbstractSlider::SliderPageStepSub, QAbstractSlider::SliderPageStepAdd,
      QAbstractSlider::SliderMove, QAbstractSlider::SliderMove,
      QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderToMaximum};
  // The table is indexed by code, so its order must follow the OS_SB_ numbers. The thumb codes are
  // refused, as they need a position.
  if (code > OS_SB_BOTTOM || code == OS_SB_THUMBPOS || code == OS_SB_THUMBTRACK) return false;
  bool ok = false;
  osw_OnMain([&] {
    if (OsScrollBar* b = Bar(bar)) {
      // Emits actionTriggered like a user's click, so the notify window is called the same way.
      // True means the bar exists, not that it moved.
      b->triggerAction(actions[code]);
      ok = true;
    }
  });
  return ok;
}
