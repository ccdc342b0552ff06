// The interpreter's SAA interface: registration, RexxStart and the three callbacks.
#define INCL_RXSYSEXIT
#define INCL_RXSUBCOM
#define INCL_RXFUNC
#define INCL_RXARI
#include <rexxsaa.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "script/rx_saa.h"

// Runs REXX programs through RexxStart and turns the interpreter's callbacks into calls of plain
// C++ handlers. rxsaa_SetHandlers fills one shared table that all three callbacks read, so it has
// to be filled before a script runs. rxsaa_Run registers the callbacks, runs the program and takes
// the registrations down again within the same call. A halt comes from another thread and reaches
// the script's own thread as a signal.
static RXSAA_HANDLERS Handlers;

void rxsaa_SetHandlers(const RXSAA_HANDLERS& h) { Handlers = h; }

// Texts longer than the interpreter's own buffer get a block from its allocator.
static void rxsaa_Return(PRXSTRING out, const std::string& s) {
  // On entry strlength is the capacity of the buffer lent by the interpreter; on return it is the
  // text's length. A text of exactly that capacity is still copied in place, one byte more needs a
  // new block.
  if (!out->strptr || s.size() > out->strlength) {
    char* p = (char*)RexxAllocateMemory(s.size() + 1);
    if (!p) {
      // The result becomes empty and the old pointer stays as it was.
      out->strlength = 0;
      return;
    }
    out->strptr = p;
  }
  memcpy(out->strptr, s.data(), s.size());
  out->strlength = s.size();
}

static APIRET APIENTRY rxsaa_Function(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  std::vector<std::string> args(argc);
  std::vector<const char*> ptrs(argc);
  std::vector<size_t> lens(argc);
  // The interpreter's strings are counted, so each is copied to get a terminating zero. The
  // pointers stay valid because args is not resized afterwards. An omitted argument has a null
  // strptr and reaches the handler as an empty text.
  for (ULONG i = 0; i < argc; i++) {
    if (argv[i].strptr) args[i].assign(argv[i].strptr, argv[i].strlength);
    ptrs[i] = args[i].c_str();
    lens[i] = args[i].size();
  }
  std::string result;
  // Any nonzero return makes the interpreter raise its own error for the call; ret is then left
  // untouched.
  if (!Handlers.function || !Handlers.function(name, (int)argc, ptrs.data(), lens.data(), result)) return 40;
  rxsaa_Return(ret, result);
  return 0;
}

static APIRET APIENTRY rxsaa_Subcom(PRXSTRING cmd, PUSHORT flag, PRXSTRING ret) {
  std::string line = cmd->strptr ? std::string(cmd->strptr, cmd->strlength) : std::string();
  std::string rc = "0";
  // With no handler set the command counts as a failure (2), while the RC text stays "0".
  int f = Handlers.subcommand ? Handlers.subcommand(line.c_str(), line.size(), rc) : 2;
  *flag = f == 2 ? RXSUBCOM_FAILURE : f == 1 ? RXSUBCOM_ERROR : RXSUBCOM_OK;
  rxsaa_Return(ret, rc);
  return 0;
}

static LONG APIENTRY rxsaa_Exit(LONG function, LONG sub, PEXIT parm) {
  if (function == RXSIO) {
    if (!Handlers.sio) return RXEXIT_NOT_HANDLED;
    std::string line;
    // The real type of parm depends on sub, so the cast comes after this test. A "not handled"
    // return leaves the interpreter to do its own input or output.
    if (sub == RXSIOSAY || sub == RXSIOTRC) {
      RXSIOSAY_PARM* p = (RXSIOSAY_PARM*)parm;
      return Handlers.sio((int)sub, p->rxsio_string.strptr, p->rxsio_string.strlength, line)
                 ? RXEXIT_HANDLED : RXEXIT_NOT_HANDLED;
    }
    if (sub == RXSIOTRD) {
      RXSIOTRD_PARM* p = (RXSIOTRD_PARM*)parm;
      if (!Handlers.sio((int)sub, "", 0, line)) return RXEXIT_NOT_HANDLED;
      rxsaa_Return(&p->rxsiotrd_retc, line);
      return RXEXIT_HANDLED;
    }
    return RXEXIT_NOT_HANDLED;
  }
  return RXEXIT_NOT_HANDLED;
}

long rxsaa_Run(const RXSAA_RUN& run, short* rc, std::string* result) {
  // Registration belongs to the calling thread in this interpreter: done around each run.
  // The interpreter takes SIGHUP, SIGINT and SIGTERM over at its first call on a thread; the
  // program's own close handling gets them back before the script runs.
  static const int sigs[3] = {SIGHUP, SIGINT, SIGTERM};
  struct sigaction saved[3];
  for (int i = 0; i < 3; i++) sigaction(sigs[i], nullptr, &saved[i]);
  RexxRegisterExitExe("RXSIO", (RexxExitHandler*)rxsaa_Exit, nullptr);
  if (run.registerTev) RexxRegisterSubcomExe("TEV", (RexxSubcomHandler*)rxsaa_Subcom, nullptr);
  if (run.functions)
    for (auto& f : *run.functions) RexxRegisterFunctionExe(f.c_str(), (RexxFunctionHandler*)rxsaa_Function);
  for (int i = 0; i < 3; i++) sigaction(sigs[i], &saved[i], nullptr);
  RXSTRING arg;
  LONG argc = 0;
  if (run.argument) {
    MAKERXSTRING(arg, (char*)run.argument, strlen(run.argument));
    argc = 1;
  }
  // instore[0] holds the source; the interpreter may put its translated program into the empty
  // instore[1], which is freed after the run. With no source, RexxStart gets null and reads
  // run.file itself.
  RXSTRING instore[2];
  if (run.source) {
    MAKERXSTRING(instore[0], (char*)run.source->data(), run.source->size());
    MAKERXSTRING(instore[1], nullptr, 0);
  }
  // The name has to match the one registered above, and the RXENDLST entry ends the list.
  RXSYSEXIT exits[2] = {{(char*)"RXSIO", RXSIO}, {nullptr, RXENDLST}};
  RXSTRING res;
  // A null result asks the interpreter to allocate the block, so it is copied first and then given
  // back with RexxFreeMemory.
  MAKERXSTRING(res, nullptr, 0);
  SHORT code = 0;
  LONG r = RexxStart(argc, run.argument ? &arg : nullptr, run.file.c_str(), run.source ? instore : nullptr,
                     run.environment, RXSUBROUTINE, exits, &code, &res);
  if (rc) *rc = code;
  if (result) result->assign(res.strptr ? res.strptr : "", res.strptr ? res.strlength : 0);
  if (res.strptr) RexxFreeMemory(res.strptr);
  // Put back a second time, in case the run itself changed the handlers.
  for (int i = 0; i < 3; i++) sigaction(sigs[i], &saved[i], nullptr);
  if (run.source && instore[1].strptr) RexxFreeMemory(instore[1].strptr);
  if (run.functions)
    for (auto& f : *run.functions) RexxDeregisterFunction(f.c_str());
  if (run.registerTev) RexxDeregisterSubcom("TEV", nullptr);
  return (long)r;
}

// The interpreter raises HALT only for a request made on the thread that runs the script, so
// the request is carried there by a signal whose handler asks on that thread.
static void rxsaa_OnHaltSignal(int) {
  // The signal can arrive between a system call and the test of its errno, so the handler must
  // leave errno as it found it.
  int saved = errno;
  RexxSetHalt((LONG)getpid(), (LONG)syscall(SYS_gettid));
  errno = saved;
}

void rxsaa_HaltThread(unsigned long thread) {
  static bool installed = false;
  if (!installed) {
    struct sigaction sa {};
    sa.sa_handler = rxsaa_OnHaltSignal;
    sigemptyset(&sa.sa_mask);
    // Blocking system calls that can be restarted go on after the handler instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGRTMIN + 5, &sa, nullptr);
    installed = true;
  }
  // The thread must still exist: pthread_kill on a thread that has ended and been joined is
  // undefined.
  pthread_kill((pthread_t)thread, SIGRTMIN + 5);
}

unsigned long rxsaa_CurrentThread() { return (unsigned long)pthread_self(); }

std::string rxsaa_ErrorText(int number) {
  // The text comes from a one-line program: 40 gives "return errortext(40)". No exits or functions
  // are needed, and a failed start gives an empty text.
  std::string src = "return errortext(" + std::to_string(number) + ")";
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], (char*)src.data(), src.size());
  MAKERXSTRING(instore[1], nullptr, 0);
  RXSTRING res;
  MAKERXSTRING(res, nullptr, 0);
  SHORT code = 0;
  std::string out;
  if (RexxStart(0, nullptr, "errortext", instore, "CMD", RXFUNCTION, nullptr, &code, &res) == 0 && res.strptr)
    out.assign(res.strptr, res.strlength);
  if (res.strptr) RexxFreeMemory(res.strptr);
  if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
  return out;
}
