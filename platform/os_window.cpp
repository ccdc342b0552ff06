// Windows: the registry of window records, creation and destruction, the widgets that turn
// toolkit events into window messages, placement with y counted from the bottom, timers,
// focus, texts and system values.
#include "platform/os_gui_p.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <set>

namespace {
// Keeps a record for each window and ties it to toolkit widgets, whose events reach the window
// procedure as messages through osw_Call. A record enters g_alive in osw_NewRecord and leaves it
// in MarkDead, but its memory stays until osw_DestroyAll, so an old handle can still be tested.
// This lock guards the registry. It is not recursive, so it is released before a message is sent
// or a function that takes it is called. Functions that change widgets pass the work to the main
// thread with osw_OnMain.
std::mutex g_regLock;
std::set<HWND> g_alive;               // windows that exist
// Keeping dead records means that no new window gets the address of an old handle. The order is
// that of creation, which os_SubWin relies on.
std::vector<HWND> g_all;              // every record ever made, freed at shutdown
HWND g_firstFrame = nullptr;

// The widget that is placed and shown: for a frame the OsFrame around the canvas, for other
// windows of os_CreateWindow the canvas itself.
QWidget* Outer(HWND h) { return h->outer ? h->outer : h->canvas; }

bool IsTopLevel(HWND h) {
  return h->kind == OSWIN_FRAME || h->kind == OSWIN_TOPLEVEL || h->kind == OSWIN_DIALOG;
}

// Height of the area the window is placed in (y counts up from its bottom).
int ParentHeight(HWND h) {
  // Top-level windows are measured against the primary screen; without one the height counts as 0.
  if (IsTopLevel(h)) {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
  }
  if (h->parent && h->parent->canvas) return h->parent->canvas->height();
  QWidget* w = Outer(h)->parentWidget();
  return w ? w->height() : 0;
}

ULONG StateFlags(HWND h) {
  QWidget* w = Outer(h);
  ULONG f = 0;
  if (w->isMinimized()) f |= OS_SWP_MINIMIZE;
  if (w->isMaximized()) f |= OS_SWP_MAXIMIZE;
  return f;
}

void ReportState(HWND h) {
  ULONG f = StateFlags(h);
  // Toolkit state events that change neither flag are dropped, so the window hears of each change
  // once.
  if (f == h->lastState) return;
  // Stored before the messages go out, so that a state event raised by the handler is compared
  // with the new state.
  h->lastState = f;
  osw_Call(h, WM_MINMAX, (MPARAM)f, 0);
  if (h->canvas) osw_Call(h, WM_SIZE, h->canvas->width(), h->canvas->height());
}

// Ends a window and everything below it, children first, so a parent gets WM_DESTROY after its
// children did. The widgets are left to the caller.
void MarkDead(HWND h) {
  std::vector<HWND> kids;
  {
    // The children are copied out because the recursion takes the lock and erases from g_alive.
    std::lock_guard<std::mutex> g(g_regLock);
    for (HWND k : g_alive)
      if (k->parent == h) kids.push_back(k);
  }
  for (HWND k : kids) MarkDead(k);
  if (!h->alive) return;
  // Must come before alive is cleared, as osw_Call drops messages to dead windows.
  osw_Call(h, WM_DESTROY, 0, 0);
  osw_StopAllTimers(h);
  osw_FreeAttachedMenu(h);
  std::lock_guard<std::mutex> g(g_regLock);
  h->alive = false;
  g_alive.erase(h);
  if (g_firstFrame == h) g_firstFrame = nullptr;
}
} // namespace

// Looks up the pointer without reading through it, so null and destroyed handles simply give
// false.
bool osw_Alive(HWND h) {
  if (!h) return false;
  std::lock_guard<std::mutex> g(g_regLock);
  return g_alive.count(h) != 0;
}

HWND osw_NewRecord(HWND parent, ULONG id, OS_WINPROC proc, ULONG flags, OSWINKIND kind) {
  HWND h = new os_window_;
  h->id = id;
  h->proc = proc;
  h->flags = flags;
  h->kind = kind;
  h->parent = parent;
  // The record is filled in before it becomes visible in the registry to other threads.
  std::lock_guard<std::mutex> g(g_regLock);
  g_alive.insert(h);
  g_all.push_back(h);
  if (kind == OSWIN_FRAME && !g_firstFrame) g_firstFrame = h;
  return h;
}

// The close target, when one is set, goes before the first frame; the result is null when neither
// exists.
HWND osw_MainFrame() {
  HWND t = os_QueryCloseTarget();
  if (t) return t;
  std::lock_guard<std::mutex> g(g_regLock);
  return g_firstFrame;
}

QWidget* osw_OwnerWidget(HWND owner) {
  if (osw_Alive(owner)) {
    QWidget* w = Outer(owner);
    return w ? w->window() : nullptr;
  }
  return nullptr;
}

// Runs the procedure on the calling thread and returns its answer. A window without a procedure
// gets the default handling, and a dead one answers 0.
MRESULT osw_Call(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!h || !h->alive) return 0;
  if (h->proc) return h->proc(h, msg, mp1, mp2);
  return os_DefWindowProc(h, msg, mp1, mp2);
}

MRESULT os_DefWindowProc(HWND h, ULONG msg, MPARAM mp1, MPARAM) {
  if (!osw_Alive(h)) return 0;
  switch (msg) {
  case WM_CLOSE:
    // A dialog closes as cancelled, the program's main window ends the message loop, and other
    // windows are just hidden and keep their record.
    if (h->kind == OSWIN_DIALOG) os_DismissDlg(h, OS_DID_CANCEL);
    else if (h == os_QueryCloseTarget() || (h->kind == OSWIN_FRAME && h == osw_MainFrame())) os_QuitLoop(0);
    else os_ShowWindow(h, false);
    return 0;
  case WM_COMMAND:
    // The command id becomes the dialog's result, so a procedure that wants the dialog to stay
    // open must handle the command itself.
    if ((h->kind == OSWIN_DIALOG) && mp1 > 0) os_DismissDlg(h, (int)mp1);
    return 0;
  case WM_CHAR: {
    // Alt and a letter at a frame open the menu with that mnemonic, as the keyboard would.
    const OS_KEYEVENT* k = (const OS_KEYEVENT*)mp1;
    if (h->kind == OSWIN_FRAME && k && (k->flags & OS_KEY_ALT) && !(k->flags & (OS_KEY_UP | OS_KEY_CTRL)) &&
        (k->flags & OS_KEY_CHAR) && osw_MenuMnemonic(h, k->unicode ? k->unicode : (char32_t)k->character))
      return 1;
    return -1; // not taken: the parent window gets the key
  }
  default:
    return 0;
  }
}

// ---- widgets -----------------------------------------------------------------------------
OsCanvas::OsCanvas(HWND h, QWidget* parent) : QWidget(parent), h_(h) {
  // The toolkit no longer clears the background, so paintEvent has to cover the whole exposed
  // area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Mouse moves arrive even while no button is down.
  setMouseTracking(true);
  // A focusable window can be reached by Tab and by click, others by click alone.
  setFocusPolicy((h->flags & OS_WS_FOCUSABLE) ? Qt::StrongFocus : Qt::ClickFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void OsCanvas::paintEvent(QPaintEvent* e) {
  QRect r = e->rect();
  // Canvas coordinates with y from the top, unlike the placement functions.
  OS_RECT rc = {r.x(), r.y(), r.width(), r.height()};
  h_->painting = true;
  h_->paintRect = rc;
  // The procedure is called before imageLock is taken; the lock then covers the copying of the
  // image to the screen.
  osw_Call(h_, WM_PAINT, (MPARAM)&rc, 0);
  h_->painting = false;
  QPainter p(this);
  std::lock_guard<std::mutex> g(h_->imageLock);
  if (h_->image.isNull()) {
    p.fillRect(r, palette().window());
    return;
  }
  p.drawImage(r.topLeft(), h_->image, r);
  // Parts of the widget the image does not cover get the window colour.
  QRegion rest = QRegion(r) - QRegion(h_->image.rect());
  for (const QRect& x : rest) p.fillRect(x, palette().window());
}

void OsCanvas::resizeEvent(QResizeEvent*) {
  // The image is brought up to date before the window or its filling children hear of the new
  // size.
  osw_SyncImage(h_);
  std::vector<HWND> fills;
  {
    // Collected first and resized after the lock is gone, since a child's own resizeEvent takes
    // the same lock.
    std::lock_guard<std::mutex> g(g_regLock);
    for (HWND k : g_alive)
      if (k->parent == h_ && (k->flags & OS_WS_FILL)) fills.push_back(k);
  }
  for (HWND k : fills) Outer(k)->setGeometry(0, 0, width(), height());
  // created is still false during the set-up in os_CreateWindow, so no WM_SIZE comes before
  // WM_CREATE.
  if (h_->created) osw_Call(h_, WM_SIZE, width(), height());
}

USHORT osw_Modifiers(Qt::KeyboardModifiers m) {
  USHORT f = 0;
  if (m & Qt::ShiftModifier) f |= OS_KEY_SHIFT;
  if (m & Qt::ControlModifier) f |= OS_KEY_CTRL;
  if (m & Qt::AltModifier) f |= OS_KEY_ALT;
  return f;
}

static MPARAM PackXY(const QPointF& p) {
  int x = (int)p.x(), y = (int)p.y();
  // x goes in the low 16 bits and y in the high ones, signs kept in 16 bits: (-2, 5) becomes
  // 0x0005FFFE. Receivers must read each half as signed.
  return (MPARAM)(((ULONG)(USHORT)(SHORT)x) | ((ULONG)(USHORT)(SHORT)y << 16));
}

void OsCanvas::mouse(QMouseEvent* e, ULONG msg) {
  osw_Call(h_, msg, PackXY(e->position()), osw_Modifiers(e->modifiers()));
}

// Right and middle have no double-click message here: their second press is sent as another
// button-down, so quick clicks are not lost. Other buttons give 0, which the handlers skip.
static ULONG ButtonMsg(Qt::MouseButton b, int kind) { // kind 0 down, 1 up, 2 double
  static const ULONG table[3][3] = {
      {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK},
      {WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON2DOWN},
      {WM_BUTTON3DOWN, WM_BUTTON3UP, WM_BUTTON3DOWN}};
  int i = b == Qt::LeftButton ? 0 : b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : -1;
  return i < 0 ? 0 : table[i][kind];
}

void OsCanvas::mousePressEvent(QMouseEvent* e) {
  if (ULONG m = ButtonMsg(e->button(), 0)) mouse(e, m);
}
void OsCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (ULONG m = ButtonMsg(e->button(), 1)) mouse(e, m);
}
void OsCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  if (ULONG m = ButtonMsg(e->button(), 2)) mouse(e, m);
}
void OsCanvas::mouseMoveEvent(QMouseEvent* e) { mouse(e, WM_MOUSEMOVE); }

void OsCanvas::wheelEvent(QWheelEvent* e) {
  // One notch of a common wheel is 120, positive away from the user. Purely sideways scrolling
  // gives 0 and sends nothing.
  int d = e->angleDelta().y();
  if (d == 0) return;
  osw_Call(h_, WM_MOUSEWHEEL, d, PackXY(e->position()));
}

// The menu bar's mnemonics would take Alt and a letter before the window sees it: a window
// with the keyboard focus gets those keys first (its accelerators, the host), and menus open
// by the keys the window procedure chooses.
bool OsCanvas::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride && (h_->flags & OS_WS_FOCUSABLE)) {
    QKeyEvent* k = static_cast<QKeyEvent*>(e);
    if ((k->modifiers() & Qt::AltModifier) && !(k->modifiers() & Qt::ControlModifier)) {
      // Accepting the override makes the toolkit deliver the key to keyPressEvent instead of
      // looking for a shortcut.
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void OsCanvas::keyPressEvent(QKeyEvent* e) {
  // The record lives on this stack frame, so the procedure must copy what it wants to keep after
  // WM_CHAR.
  OS_KEYEVENT k;
  osw_KeyRecord(e, false, &k);
  if (osw_Call(h_, WM_CHAR, (MPARAM)&k, 0) == -1) QWidget::keyPressEvent(e); // on to the parent
}

void OsCanvas::keyReleaseEvent(QKeyEvent* e) {
  OS_KEYEVENT k;
  osw_KeyRecord(e, true, &k);
  if (osw_Call(h_, WM_CHAR, (MPARAM)&k, 0) == -1) QWidget::keyReleaseEvent(e);
}

// The last parameter tells gain (1) from loss (0) of the focus.
void OsCanvas::focusInEvent(QFocusEvent*) { osw_Call(h_, WM_SETFOCUS, 0, 1); }
void OsCanvas::focusOutEvent(QFocusEvent*) { osw_Call(h_, WM_KILLFOCUS, 0, 0); }

namespace {
// Toolkit timers of one window; a child of the window's widget so that it goes with it.
class OsTimerHost : public QObject {
public:
  OsTimerHost(HWND h, QObject* parent) : QObject(parent), h_(h) {}
protected:
  void timerEvent(QTimerEvent* e) override {
    // timers maps the window's own timer id to the toolkit's, so the event is matched by value and
    // reported by key.
    for (auto& t : h_->timers)
      if (t.second == e->timerId()) {
        osw_Call(h_, WM_TIMER, (MPARAM)t.first, 0);
        // Leaves the loop at once: the procedure may have started or stopped timers, which can
        // invalidate the iterator.
        return;
      }
  }
private:
  HWND h_;
};
QObject* TimerHost(HWND h) {
  // Made on first use, so windows without timers have no host object.
  if (!h->timerHost) h->timerHost = new OsTimerHost(h, Outer(h));
  return h->timerHost;
}
} // namespace

void OsCanvas::closeEvent(QCloseEvent* e) { // only for top-level canvases
  // The toolkit must not close the widget itself; what happens is up to the procedure's answer to
  // WM_CLOSE.
  e->ignore();
  osw_Call(h_, WM_CLOSE, 0, 0);
}

void OsCanvas::changeEvent(QEvent* e) {
  // A canvas inside a frame is no window of its own; OsFrame reports the state for it.
  if (e->type() == QEvent::WindowStateChange && isWindow()) ReportState(h_);
  QWidget::changeEvent(e);
}

OsFrame::OsFrame(HWND h) : QWidget(nullptr), h_(h) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void OsFrame::closeEvent(QCloseEvent* e) {
  e->ignore(); // the window procedure decides (End Program)
  osw_Call(h_, WM_CLOSE, 0, 0);
}

void OsFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange) ReportState(h_);
  QWidget::changeEvent(e);
}

// ---- creation and destruction ------------------------------------------------------------
HWND os_CreateWindow(HWND parent, ULONG id, OS_WINPROC proc, ULONG flags, const char* title) {
  if (!qApp) return nullptr;
  if (!osw_IsMain()) {
    HWND r = nullptr;
    // The result is captured by reference, so this relies on the call having finished when
    // osw_OnMain returns.
    osw_OnMain([&] { r = os_CreateWindow(parent, id, proc, flags, title); });
    return r;
  }
  if (parent && !osw_Alive(parent)) return nullptr;
  // A parent decides first: with one, the window is a child even if OS_WS_FRAME is set.
  OSWINKIND kind = parent ? OSWIN_CHILD : (flags & OS_WS_FRAME) ? OSWIN_FRAME : OSWIN_TOPLEVEL;
  // The record comes before the widgets, because the canvas constructor already reads its flags.
  HWND h = osw_NewRecord(parent, id, proc, flags, kind);
  if (kind == OSWIN_FRAME) {
    OsFrame* f = new OsFrame(h);
    h->outer = f;
    h->canvas = new OsCanvas(h, f);
    f->layout_->addWidget(h->canvas);
    f->resize(640, 480);
  } else {
    h->canvas = new OsCanvas(h, parent ? parent->canvas : nullptr);
    h->outer = h->canvas;
    if (!parent) h->canvas->resize(320, 200);
    else if (flags & OS_WS_FILL) h->canvas->setGeometry(0, 0, parent->canvas->width(), parent->canvas->height());
  }
  if (title) Outer(h)->setWindowTitle(osw_QString(title));
  osw_SyncImage(h);
  h->created = true;
  osw_Call(h, WM_CREATE, 0, 0);
  // Nothing below may touch the widget of a window that is gone.
  if (!osw_Alive(h)) return nullptr; // destroyed itself while being created
  // Showing comes after WM_CREATE, so the procedure can set up its data before the first paint.
  if (flags & OS_WS_VISIBLE) Outer(h)->show();
  else if (kind == OSWIN_CHILD) Outer(h)->hide(); // stays hidden when its parent is shown
  return h;
}

void os_DestroyWindow(HWND h) {
  if (!osw_Alive(h)) return;
  if (!osw_IsMain()) {
    osw_OnMain([h] { os_DestroyWindow(h); });
    return;
  }
  // The widget outlives MarkDead, which only ends the records. Child widgets are deleted with it
  // through toolkit ownership.
  QWidget* w = Outer(h);
  MarkDead(h);
  if (h->dlgLoop) os_DismissDlg(h, 0);
  if (w) {
    w->hide();
    w->deleteLater(); // the widget may be inside one of its own event handlers
  }
}

// Shutdown: every window still there is destroyed, then the records are freed.
void osw_DestroyAll() {
  // Windows without a parent are enough, as MarkDead works down to their children.
  std::vector<HWND> tops;
  {
    std::lock_guard<std::mutex> g(g_regLock);
    for (HWND h : g_alive)
      if (!h->parent) tops.push_back(h);
  }
  // A dialog's widget may be a toolkit child of a frame: delete only what still exists.
  std::vector<QPointer<QWidget>> widgets;
  for (HWND h : tops) {
    widgets.push_back(QPointer<QWidget>(Outer(h)));
    MarkDead(h);
  }
  // Widgets go before the records, because their event handlers still read the record through h_.
  // A pointer whose widget has already gone is null, and deleting that does nothing.
  for (auto& w : widgets) delete w.data();
  std::lock_guard<std::mutex> g(g_regLock);
  for (HWND h : g_all) delete h;
  g_all.clear();
  g_alive.clear();
  g_firstFrame = nullptr;
}

ULONG os_WindowId(HWND h) { return osw_Alive(h) ? h->id : 0; }
HWND os_ParentWin(HWND h) { return osw_Alive(h) ? h->parent : nullptr; }
bool os_IsWindow(HWND h) { return osw_Alive(h); }
void* os_WindowUser(HWND h) { return osw_Alive(h) ? h->user : nullptr; }
void os_SetWindowUser(HWND h, void* p) {
  if (osw_Alive(h)) h->user = p;
}

// Finds a descendant by id. All direct children are tried before any grandchild, so a nearer
// window wins over a deeper one with the same id.
HWND os_SubWin(HWND h, ULONG id) {
  if (!osw_Alive(h)) return nullptr;
  std::vector<HWND> kids;
  {
    // The copy lets the recursive calls below take the lock again.
    std::lock_guard<std::mutex> g(g_regLock);
    for (HWND k : g_all) // creation order, so that the first made wins
      if (k->alive && k->parent == h) kids.push_back(k);
  }
  for (HWND k : kids)
    if (k->id == id) return k;
  for (HWND k : kids)
    if (HWND r = os_SubWin(k, id)) return r;
  return nullptr;
}

// ---- placement ---------------------------------------------------------------------------
bool os_SetWindowPos(HWND h, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
  if (!osw_Alive(h)) return false;
  if (!osw_IsMain()) {
    bool r = false;
    osw_OnMain([&] { r = os_SetWindowPos(h, nullptr, x, y, cx, cy, flags); });
    return r;
  }
  QWidget* w = Outer(h);
  // Restoring comes first so that the sizes read below are those of the normal state; minimizing
  // and maximizing come last.
  if (flags & OS_SWP_RESTORE) w->showNormal();
  if (flags & (OS_SWP_SIZE | OS_SWP_MOVE)) {
    QRect g = IsTopLevel(h) ? w->frameGeometry() : w->geometry();
    int ncx = (flags & OS_SWP_SIZE) ? (int)cx : w->width();
    int ncy = (flags & OS_SWP_SIZE) ? (int)cy : w->height();
    if (ncx < 0) ncx = 0;
    if (ncy < 0) ncy = 0;
    int ph = ParentHeight(h);
    int nx, ntop;
    if (flags & OS_SWP_MOVE) {
      nx = x;
      // Turns a bottom-up y into a top edge: parent height 400, y 10 and height 50 give 400 - 10 -
      // 50 = 340.
      ntop = ph - (int)y - ncy;
    } else { // keep the bottom edge where it was, as bottom-up placement does
      nx = g.x();
      // In a parent 400 high, a child with top 100 and height 200 has its bottom at 100. Shrunk to
      // 150 it gets top 400 - 100 - 150 = 150, and its bottom stays at 100.
      int oldBottom = ph - (g.y() + (IsTopLevel(h) ? g.height() : w->height()));
      ntop = ph - oldBottom - ncy;
    }
    if (IsTopLevel(h)) {
      // x, y name the outer frame; the toolkit sizes the inside. A window not shown yet has
      // no frame: the last frame seen stands in, or it grew by its frame each time it came.
      static int lastDx = 0, lastDy = 0;
      int dx = w->frameGeometry().width() - w->width();
      int dy = w->frameGeometry().height() - w->height();
      // Remembered for all windows together, from the latest visible one that has a frame.
      if (w->isVisible() && (dx > 0 || dy > 0)) {
        lastDx = dx;
        lastDy = dy;
      } else if (!w->isVisible() && dx == 0 && dy == 0) {
        dx = lastDx;
        dy = lastDy;
      }
      // With a frame 10 wide and 30 high in total, a request of 640 by 480 leaves 630 by 450
      // inside.
      if (flags & OS_SWP_SIZE) w->resize(qMax(0, ncx - dx), qMax(0, ncy - dy));
      w->move(nx, ntop);
    } else {
      w->setGeometry(nx, ntop, ncx, ncy);
    }
  }
  if (flags & OS_SWP_MINIMIZE) w->showMinimized();
  if (flags & OS_SWP_MAXIMIZE) w->showMaximized();
  if (flags & OS_SWP_HIDE) w->hide();
  if (flags & OS_SWP_SHOW) w->show();
  if (flags & OS_SWP_ACTIVATE) {
    w->window()->raise();
    w->window()->activateWindow();
  }
  return true;
}

bool os_QueryWinPos(HWND h, OS_SWP* swp) {
  if (!swp || !osw_Alive(h)) return false;
  if (!osw_IsMain()) {
    bool r = false;
    osw_OnMain([&] { r = os_QueryWinPos(h, swp); });
    return r;
  }
  QWidget* w = Outer(h);
  QRect g = IsTopLevel(h) ? w->frameGeometry() : w->geometry();
  // A minimized window reports the geometry it returns to when restored.
  if (IsTopLevel(h) && w->isMaximized() == false && w->isMinimized()) g = w->normalGeometry();
  int ph = ParentHeight(h);
  swp->x = g.x();
  swp->cx = g.width();
  swp->cy = g.height();
  // The reverse of the sum in os_SetWindowPos: parent height 400, top 340 and height 50 give y 10.
  swp->y = ph - (g.y() + g.height());
  swp->flags = StateFlags(h) | (w->isVisible() ? (ULONG)OS_SWP_SHOW : 0u);
  return true;
}

// A dead window gives 0 by 0, and either pointer may be null if that value is not wanted.
void os_QueryClientSize(HWND h, LONG* cx, LONG* cy) {
  LONG a = 0, b = 0;
  if (osw_Alive(h) && h->canvas) {
    a = h->canvas->width();
    b = h->canvas->height();
  }
  if (cx) *cx = a;
  if (cy) *cy = b;
}

// Takes the wanted client size in *cx and *cy and enlarges it in place by the menu bar and the
// window frame.
void os_FrameSizeFromClient(HWND h, LONG* cx, LONG* cy) {
  if (!osw_Alive(h) || !cx || !cy) return;
  QWidget* w = Outer(h);
  // isHidden, not isVisible: before the frame is first shown its menu bar counts as well.
  if (h->menuBar && !h->menuBar->isHidden()) {
    // Applies the style and font now, as the height would otherwise be measured without them
    // before the first show.
    h->menuBar->ensurePolished();
    // The bar may wrap, so a narrow window can need a taller one. Without a height for this width,
    // the size hint is used.
    int mh = h->menuBar->heightForWidth((int)*cx);
    *cy += mh > 0 ? mh : h->menuBar->sizeHint().height();
  }
  if (IsTopLevel(h)) {
    *cx += w->frameGeometry().width() - w->width();
    *cy += w->frameGeometry().height() - w->height();
  }
}

void os_ShowWindow(HWND h, bool show) {
  if (!osw_Alive(h)) return;
  osw_OnMain([h, show] {
    // Checked again because the window may have been destroyed before this runs on the main
    // thread.
    if (osw_Alive(h)) Outer(h)->setVisible(show);
  });
}

bool os_IsVisible(HWND h) { return osw_Alive(h) && Outer(h)->isVisible(); }

void os_SetFocus(HWND h) {
  if (!osw_Alive(h)) return;
  osw_OnMain([h] {
    if (osw_Alive(h)) (h->canvas ? (QWidget*)h->canvas : Outer(h))->setFocus(Qt::OtherFocusReason);
  }, true);
}

void os_SetWindowText(HWND h, const char* text) {
  if (!osw_Alive(h)) return;
  QString t = osw_QString(text ? text : "");
  osw_OnMain([h, t] {
    // A control takes the text as its content; when osw_ControlSetText declines, it becomes the
    // window title. os_QueryWindowText makes the same choice.
    if (osw_Alive(h) && !osw_ControlSetText(h, t)) Outer(h)->setWindowTitle(t);
  });
}

STRING os_QueryWindowText(HWND h) {
  if (!osw_Alive(h)) return STRING();
  STRING r;
  osw_OnMain([&] {
    QString t;
    r = osw_Utf8(osw_ControlText(h, &t) ? t : Outer(h)->windowTitle());
  });
  return r;
}

void os_InvalidateWindow(HWND h) {
  if (!osw_Alive(h)) return;
  osw_OnMain([h] {
    // update only schedules a paint, so several calls in a row can end in one WM_PAINT.
    if (osw_Alive(h) && h->canvas) h->canvas->update();
  }, true);
}

LONG os_QuerySysValue(int which) {
  QScreen* s = QGuiApplication::primaryScreen();
  QStyle* st = qApp ? QApplication::style() : nullptr;
  switch (which) {
  case SV_CXSCREEN: return s ? s->geometry().width() : 0;
  case SV_CYSCREEN: return s ? s->geometry().height() : 0;
  case SV_CYTITLEBAR: return st ? st->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
  // At least 1, so a style without a frame width still gives a visible border.
  case SV_CXBORDER: return st ? qMax(1, st->pixelMetric(QStyle::PM_DefaultFrameWidth)) : 1;
  case SV_CXVSCROLL: return st ? st->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
  case SV_CYMENU: {
    // The height depends on style and font, so a throwaway bar with one entry is measured.
    QMenuBar probe;
    probe.addMenu("File");
    return probe.sizeHint().height();
  }
  default: return 0;
  }
}

ULONG os_QuerySysColor(int which) {
  QPalette p = qApp ? QApplication::palette() : QPalette();
  // Any value other than the two tested below gets the text colour.
  QPalette::ColorRole role = QPalette::WindowText;
  if (which == SYSCLR_DIALOGFACE) role = QPalette::Window;
  else if (which == SYSCLR_WINDOW) role = QPalette::Base;
  QColor c = p.color(role);
  // The alpha byte is masked off, leaving 0xRRGGBB.
  return (ULONG)(c.rgb() & 0xFFFFFF);
}

// ---- timers ------------------------------------------------------------------------------
bool os_StartTimer(HWND h, ULONG id, ULONG ms) {
  if (!osw_Alive(h) || !Outer(h)) return false;
  bool ok = false;
  osw_OnMain([&] {
    if (!osw_Alive(h)) return;
    auto it = h->timers.find(id);
    // Starting an id that already runs replaces its timer, so one id has no two timers ticking.
    if (it != h->timers.end()) TimerHost(h)->killTimer(it->second);
    // The toolkit takes the interval as an int, so longer times are cut to its maximum.
    int t = TimerHost(h)->startTimer((int)qMin<ULONG>(ms, 0x7FFFFFFF), Qt::PreciseTimer);
    // Zero means that no timer was started; the entry goes too, since its old timer has been
    // killed above.
    if (t) h->timers[id] = t;
    else h->timers.erase(id);
    ok = t != 0;
  });
  return ok;
}

void os_StopTimer(HWND h, ULONG id) {
  if (!osw_Alive(h)) return;
  osw_OnMain([h, id] {
    if (!osw_Alive(h)) return;
    auto it = h->timers.find(id);
    if (it == h->timers.end()) return;
    TimerHost(h)->killTimer(it->second);
    h->timers.erase(it);
  });
}

// MarkDead calls this while the widget, and with it the timer host, still exists.
void osw_StopAllTimers(HWND h) {
  if (h->timerHost)
    for (auto& t : h->timers) h->timerHost->killTimer(t.second);
  h->timers.clear();
}

// ---- text conversion ---------------------------------------------------------------------
QString osw_QString(const char* s, size_t n) {
  if (!s) return QString();
  // The size -1 stands for a zero-terminated text; with a real length, zero bytes inside are
  // converted as well.
  if (n == (size_t)-1) n = strlen(s);
  QByteArray b(s, (qsizetype)n);
  // valid UTF-8 is taken as it is, a U+FFFD it holds included
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString u = utf8(b);
  // One bad sequence sends the whole text to the byte-wise path below, so the two encodings are
  // not mixed in one result.
  if (!utf8.hasError()) return u;
  // Not UTF-8: the program's own texts are in the Windows set.
  QString r;
  r.reserve((qsizetype)n);
  for (size_t i = 0; i < n; i++) {
    // The cast keeps bytes above 127 from turning negative where char is signed.
    char32_t c = os_CodePageToUnicode(850, (unsigned char)s[i]);
    r += QString::fromUcs4(&c, 1);
  }
  return r;
}

std::string osw_Utf8(const QString& s) {
  QByteArray b = s.toUtf8();
  // Built with the length, so zero characters inside the text survive.
  return std::string(b.constData(), (size_t)b.size());
}
