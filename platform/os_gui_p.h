// Private to the windowing half of the platform layer: the window record behind an HWND, the
// widgets that turn toolkit events into window messages, and the posted-message event.
// Arrangement: window record; canvas (painted, input area) and frame widgets; helpers shared
// by os_app, os_window, os_surface, os_menu, os_dialog.
#pragma once

#include "platform/vplat.h"

#include <QEvent>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class OsCanvas;
class QDialog;
class QEventLoop;
class QMenuBar;
class QVBoxLayout;

enum OSWINKIND { OSWIN_CHILD, OSWIN_FRAME, OSWIN_TOPLEVEL, OSWIN_DIALOG, OSWIN_PAGE };

// One record per window, never freed before shutdown so that a stale HWND stays harmless.
struct os_window_ {
  ULONG id = 0;
  OS_WINPROC proc = nullptr;
  ULONG flags = 0;
  OSWINKIND kind = OSWIN_CHILD;
  void* user = nullptr;
  os_window_* parent = nullptr;
  QWidget* outer = nullptr;   // the frame / dialog widget, or the canvas itself
  OsCanvas* canvas = nullptr; // painted area: children, input and the backing image live here
  QMenuBar* menuBar = nullptr;
  HMENU menu = nullptr;       // attached menu bar, if any
  std::atomic<bool> alive{true};
  bool created = false;       // WM_CREATE delivered
  std::mutex imageLock;       // the backing image may be drawn from other threads
  QImage image;
  bool imageExplicit = false; // sized by os_SurfaceResize: no longer follows the widget
  uint64_t drawCount = 0;      // drawing operations on the image so far (os_SurfaceStamp)
  std::atomic<void (*)(HWND)> beforeRead{nullptr}; // os_SurfaceBeforeRead
  bool painting = false;       // inside the paint event (main thread)
  OS_RECT paintRect = {0, 0, 0, 0}; // what that paint copies out anyway
  std::map<ULONG, int> timers; // program timer id -> toolkit timer id
  QObject* timerHost = nullptr; // receives the toolkit timers, lives with the widget
  ULONG lastState = 0;        // OS_SWP flags last reported (minimised / maximised)
  // dialogs
  int dlgResult = 0;
  bool dlgDismissed = false;
  QEventLoop* dlgLoop = nullptr;
  std::map<ULONG, QWidget*> controls; // dialog controls by id
  std::vector<ULONG> controlOrder;
};

// Sends a message to the window's procedure (or the default one) on the calling thread.
MRESULT osw_Call(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2);
// True when h names a window that still exists.
bool osw_Alive(HWND h);
// Records a new window (registry, close target); the widgets must be set by the caller.
HWND osw_NewRecord(HWND parent, ULONG id, OS_WINPROC proc, ULONG flags, OSWINKIND kind);
// Runs fn on the main thread; blocks until done unless async.
void osw_OnMain(std::function<void()> fn, bool async = false);
bool osw_IsMain();
// Modifier flags (OS_KEY_SHIFT/CTRL/ALT) from toolkit modifiers.
USHORT osw_Modifiers(Qt::KeyboardModifiers m);
// Builds the key record of a key event (os_keys.cpp).
class QKeyEvent;
void osw_KeyRecord(const QKeyEvent* e, bool up, OS_KEYEVENT* k);
// Toolkit text from program text (UTF-8 when valid, else Windows-1252) and back (UTF-8).
class QString;
QString osw_QString(const char* s, size_t n = (size_t)-1);
std::string osw_Utf8(const QString& s);
// The main frame for message boxes (the close target, else the first frame).
HWND osw_MainFrame();
// Parent widget for a top-level toolkit window owned by the window owner.
QWidget* osw_OwnerWidget(HWND owner);
// Opens the menu bar's menu whose mnemonic letter is c; false when none has it.
bool osw_MenuMnemonic(HWND frame, char32_t c);
// Starts asking, in the background, whether a sound device answers.
void osw_StartSoundProbe();
// Frees the handle of a frame's menu bar (on destroy).
void osw_FreeAttachedMenu(HWND frame);
// Stops a window's timers (on destroy).
void osw_StopAllTimers(HWND w);
// Dialog controls: text of the control named by h (false when h is no control).
bool osw_ControlSetText(HWND h, const QString& t);
bool osw_ControlText(HWND h, QString* t);
// Ensures the backing image has the canvas size (unless explicitly sized).
void osw_SyncImage(HWND w);

// The painted, input-receiving widget of every window.
class OsCanvas : public QWidget {
public:
  OsCanvas(HWND h, QWidget* parent);
  HWND handle() const { return h_; }
protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; } // Tab belongs to the window
private:
  void mouse(QMouseEvent* e, ULONG msg);
  HWND h_;
};

// Top-level frame: an optional menu bar above the canvas.
class OsFrame : public QWidget {
public:
  OsFrame(HWND h);
  HWND handle() const { return h_; }
  QVBoxLayout* layout_ = nullptr;
protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
private:
  HWND h_;
};

// A posted message: delivered to the window procedure on the main thread. A synchronous send
// from another thread carries a reply slot that is answered (0 when the window is gone).
struct OSREPLY {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  MRESULT result = 0;
  void Answer(MRESULT r);
};
class OsMsgEvent : public QEvent {
public:
  static QEvent::Type Kind();
  OsMsgEvent(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, OSREPLY* reply = nullptr)
      : QEvent(Kind()), h_(h), msg_(msg), mp1_(mp1), mp2_(mp2), reply_(reply) {}
  ~OsMsgEvent() override;
  void Deliver();
private:
  HWND h_;
  ULONG msg_;
  MPARAM mp1_, mp2_;
  OSREPLY* reply_;
};
