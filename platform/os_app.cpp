// The windowing half's life: the application object, the message loop, the main-thread
// test, the close requests of the system (SIGTERM, SIGINT, SIGHUP through a self-pipe), and
// the posted-message event that carries (msg, mp1, mp2) to a window procedure.
#include "platform/os_gui_p.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
struct APPSTATE {
  QApplication* app = nullptr; // ours to delete at shutdown
  int argc = 1;
  char* argvStore[2] = {const_cast<char*>("tev"), nullptr};
  std::vector<char*> argvCopy; // what the toolkit was given (it must outlive the application)
  HMODULE module = nullptr;
  int sigPipe[2] = {-1, -1};
  QSocketNotifier* sigNotifier = nullptr;
  struct sigaction oldActions[3];
  bool quitRequested = false;
  int quitCode = 0;
  int loopDepth = 0;
  std::atomic<HWND> closeTarget{nullptr};
  QAbstractNativeEventFilter* goneFilter = nullptr;
  bool gone = false;
};
APPSTATE App;
const int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

void SignalHandler(int sig) {
  int saved = errno;
  unsigned char b = (unsigned char)sig;
  if (App.sigPipe[1] >= 0) {
    ssize_t r = write(App.sigPipe[1], &b, 1);
    (void)r; // a full pipe already holds a pending close request
  }
  errno = saved;
}

void OnSignalReadable() {
  unsigned char buf[64];
  ssize_t n;
  while ((n = read(App.sigPipe[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; i++) {
      os_LogStdErr("os: signal %d taken as a close request\n", buf[i]);
      HWND target = os_QueryCloseTarget();
      if (target) {
        osw_Call(target, WM_CLOSE, (MPARAM)buf[i], 0); // mp1: the signal
        continue;
      }
      // Start-up has no windows yet: a box it shows (the first start's warning) must not hold
      // the signal off; closed, it answers as with Esc, and the loop ends as soon as it starts.
      while (QWidget* box = QApplication::activeModalWidget()) {
        if (!box->close()) break;
      }
      os_QuitLoop(0);
    }
  }
}

// A window destroyed by another X client (xdotool windowclose, xkill -id) leaves no window to
// come back to: that is a close request for the close target, which cannot be refused.
class GoneFilter : public QAbstractNativeEventFilter {
public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    const unsigned char* e = (const unsigned char*)message;
    if ((e[0] & 0x7F) != 17) return false; // DestroyNotify: type, pad, sequence, event, window
    uint32_t window = 0;
    memcpy(&window, e + 8, 4);
    HWND target = os_QueryCloseTarget();
    if (!target || !target->outer || !target->outer->testAttribute(Qt::WA_WState_Created)) return false;
    if ((uint32_t)target->outer->winId() != window || App.gone) return false;
    App.gone = true;
    os_LogStdErr("os: the main window was destroyed by the windowing system\n");
    QMetaObject::invokeMethod(qApp, [] {
      if (HWND t = os_QueryCloseTarget()) osw_Call(t, WM_CLOSE, (MPARAM)OS_CLOSE_GONE, 0);
    }, Qt::QueuedConnection);
    return false;
  }
};

void InstallSignals() {
  if (!App.goneFilter && qApp) {
    App.goneFilter = new GoneFilter;
    qApp->installNativeEventFilter(App.goneFilter);
  }
  App.gone = false;
  if (pipe2(App.sigPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    os_LogStdErr("os: no signal pipe: %s\n", OSYS::ErrorText(errno).c_str());
    App.sigPipe[0] = App.sigPipe[1] = -1;
    return;
  }
  App.sigNotifier = new QSocketNotifier(App.sigPipe[0], QSocketNotifier::Read);
  QObject::connect(App.sigNotifier, &QSocketNotifier::activated, [] { OnSignalReadable(); });
  for (int i = 0; i < 3; i++) {
    struct sigaction sa = {};
    sa.sa_handler = SignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &sa, &App.oldActions[i]);
  }
}

void RemoveSignals() {
  if (App.goneFilter) {
    if (qApp) qApp->removeNativeEventFilter(App.goneFilter);
    delete App.goneFilter;
    App.goneFilter = nullptr;
  }
  if (App.sigPipe[0] < 0) return;
  for (int i = 0; i < 3; i++) sigaction(kSignals[i], &App.oldActions[i], nullptr);
  delete App.sigNotifier;
  App.sigNotifier = nullptr;
  close(App.sigPipe[0]);
  close(App.sigPipe[1]);
  App.sigPipe[0] = App.sigPipe[1] = -1;
}
} // namespace

// Defined in os_window.cpp: tears every window down at shutdown.
void osw_DestroyAll();
static void osw_CreateDispatcher();
static void osw_DropDispatcher();

int os_Initialize(HMODULE module, int argc, char** argv) {
  if (module == OS_SHUTDOWN) {
    RemoveSignals();
    osw_DestroyAll();
    osw_DropDispatcher(); // messages still queued are dropped, waiting senders answered 0
    if (App.app) {
      delete App.app;
      App.app = nullptr;
    }
    App.closeTarget = nullptr;
    App.quitRequested = false;
    return 0;
  }
  App.module = module;
  if (!qApp) {
    if (argc > 0 && argv) {
      // The toolkit takes its own options out of the array it gets: give it a copy, so that
      // the program's argument list stays as the caller passed it.
      App.argvCopy.assign(argv, argv + argc);
      App.argvCopy.push_back(nullptr);
      App.argc = argc;
      App.app = new QApplication(App.argc, App.argvCopy.data());
    } else {
      App.argc = 1;
      App.app = new QApplication(App.argc, App.argvStore);
    }
    QApplication::setQuitOnLastWindowClosed(false); // the program decides when it ends
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    os_LogStdErr("os: the application object is not a widget application\n");
    return 1;
  }
  if (App.sigPipe[0] < 0) InstallSignals();
  osw_CreateDispatcher();
  osw_StartSoundProbe();
  App.quitRequested = false;
  return 0;
}

void os_ThreadWinLoop2(void*, HWND) {
  if (!qApp) return;
  if (App.quitRequested) { // ended before the loop started
    App.quitRequested = false;
    return;
  }
  App.loopDepth++;
  QCoreApplication::exec();
  App.loopDepth--;
  App.quitRequested = false;
}

void os_QuitLoop(int code) {
  if (!qApp) return;
  if (!osw_IsMain()) {
    osw_OnMain([code] { os_QuitLoop(code); }, true);
    return;
  }
  App.quitCode = code;
  if (App.loopDepth > 0) QCoreApplication::exit(code);
  else App.quitRequested = true;
}

bool os_QuitPending() { return App.quitRequested; }

void os_CoreLoop() {
  if (!qApp || !osw_IsMain()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool osw_IsMain() {
  QCoreApplication* a = QCoreApplication::instance();
  return a && QThread::currentThread() == a->thread();
}

bool os_IsMainThread() { return osw_IsMain(); }

// The module handed to os_Initialize; without one, the library that holds this code (a
// module handle as os_LoadModule gives them, so that os_QueryProcAddr works on it).
HMODULE os_SelfModule() {
  if (App.module) return App.module;
  static HMODULE self = [] {
    Dl_info info = {};
    if (!dladdr((void*)&os_SelfModule, &info) || !info.dli_fname) return (HMODULE) nullptr;
    return (HMODULE)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  return self;
}

void os_SetCloseTarget(HWND frame) { App.closeTarget = frame; }

HWND os_QueryCloseTarget() {
  HWND h = App.closeTarget;
  return osw_Alive(h) ? h : nullptr;
}

// ---- running things on the main thread ---------------------------------------------------
// The toolkit hands queued calls and events over with locks of its own that thread checkers
// cannot see; taking this lock on both sides makes the hand-over visible to them.
static std::mutex g_handoff;
static void Handoff() { std::lock_guard<std::mutex> g(g_handoff); }

void osw_OnMain(std::function<void()> fn, bool async) {
  QCoreApplication* a = QCoreApplication::instance();
  if (!a) return;
  if (osw_IsMain()) {
    fn();
    return;
  }
  if (async) {
    std::lock_guard<std::mutex> g(g_handoff);
    QMetaObject::invokeMethod(a, [fn = std::move(fn)] { Handoff(); fn(); }, Qt::QueuedConnection);
    return;
  }
  // Not BlockingQueuedConnection: a waiter must be released when the application goes away
  // with the call still queued.
  auto reply = std::make_shared<OSREPLY>();
  struct GUARD {
    std::shared_ptr<OSREPLY> r;
    ~GUARD() {
      if (r) r->Answer(0);
    }
  };
  // Built in place: a temporary GUARD would answer the waiter at once when it is destroyed.
  auto guard = std::make_shared<GUARD>();
  guard->r = reply;
  {
    std::lock_guard<std::mutex> g(g_handoff);
    QMetaObject::invokeMethod(a, [fn = std::move(fn), guard] { Handoff(); fn(); }, Qt::QueuedConnection);
    guard.reset();
  }
  std::unique_lock<std::mutex> l(reply->m);
  reply->cv.wait(l, [&] { return reply->done; });
}

void os_RunOnMainThread(void (*fn)(void*), void* arg) {
  if (fn) osw_OnMain([fn, arg] { fn(arg); });
}

// ---- posted messages ---------------------------------------------------------------------
void OSREPLY::Answer(MRESULT r) {
  std::lock_guard<std::mutex> g(m);
  if (done) return;
  done = true;
  result = r;
  cv.notify_all();
}

QEvent::Type OsMsgEvent::Kind() {
  static const QEvent::Type t = (QEvent::Type)QEvent::registerEventType();
  return t;
}

OsMsgEvent::~OsMsgEvent() {
  if (reply_) reply_->Answer(0); // never delivered: the sender goes on
}

void OsMsgEvent::Deliver() {
  MRESULT r = osw_Alive(h_) ? osw_Call(h_, msg_, mp1_, mp2_) : 0;
  if (reply_) {
    reply_->Answer(r);
    reply_ = nullptr;
  }
}

// Counted from posting until the dispatcher takes the message up; one dropped undelivered at
// shutdown stays counted, which only makes long handlers yield early.
static std::atomic<int> g_queued{0};
int os_QueuedMsgs() { return g_queued.load(std::memory_order_relaxed); }

namespace {
// Receives every posted message, so that messages to all windows keep one order.
class OsDispatcher : public QObject {
public:
  bool event(QEvent* e) override {
    Handoff();
    if (e->type() == OsMsgEvent::Kind()) {
      g_queued.fetch_sub(1, std::memory_order_relaxed);
      static_cast<OsMsgEvent*>(e)->Deliver();
      return true;
    }
    return QObject::event(e);
  }
};
std::mutex g_dispatchLock;
QPointer<OsDispatcher> g_dispatcher; // created on the main thread by os_Initialize
OsDispatcher* Dispatcher() { return g_dispatcher.data(); }
} // namespace

static void osw_CreateDispatcher() {
  std::lock_guard<std::mutex> g(g_dispatchLock);
  if (!g_dispatcher) g_dispatcher = new OsDispatcher;
  g_dispatcher->setParent(qApp); // goes with the application
}

static void osw_DropDispatcher() {
  std::lock_guard<std::mutex> g(g_dispatchLock);
  delete g_dispatcher.data();
}

bool os_PostMsg(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!QCoreApplication::instance() || !osw_Alive(window)) return false;
  std::lock_guard<std::mutex> g(g_dispatchLock);
  if (!g_dispatcher) return false;
  std::lock_guard<std::mutex> h(g_handoff);
  g_queued.fetch_add(1, std::memory_order_relaxed);
  QCoreApplication::postEvent(Dispatcher(), new OsMsgEvent(window, msg, mp1, mp2));
  return true;
}

MRESULT os_SendMsg(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!QCoreApplication::instance() || !osw_Alive(window)) return 0;
  if (osw_IsMain()) return osw_Call(window, msg, mp1, mp2);
  OSREPLY reply;
  {
    std::lock_guard<std::mutex> g(g_dispatchLock);
    if (!g_dispatcher) return 0;
    std::lock_guard<std::mutex> h(g_handoff);
    g_queued.fetch_add(1, std::memory_order_relaxed);
    QCoreApplication::postEvent(Dispatcher(), new OsMsgEvent(window, msg, mp1, mp2, &reply),
                                Qt::HighEventPriority);
  }
  std::unique_lock<std::mutex> l(reply.m);
  reply.cv.wait(l, [&] { return reply.done; });
  return reply.result;
}
