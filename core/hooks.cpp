// hooks: loading, calling and unloading the optional hook library (hooks.h).
#include "core/hooks.h"

#include "comm/io.h"
#include "core/tevmain.h"
#include "display/emu.h"

#include <atomic>

namespace {
struct HOOKSTATE {
  std::atomic<HMODULE> module{nullptr}; // read unlocked by callers that find no library
};
HOOKSTATE hooks;

// Calls into the library and unloading are kept apart: a write hook may come from another
// thread while the main thread shuts down. Recursive, so a hook may call the host back.
FASTMUTEX& hook_Mutex() {
  static FASTMUTEX m;
  return m;
}
} // namespace

bool hook_IsLoaded() { return hooks.module != nullptr; }

int hook_Load() {
  if (hooks.module) return 0;
  // Only from the home directory: a bare name would make the loader search the system paths.
  if (Main.homeDir.c_str()[0] != '/') return -1;
  FILENAME path(Main.homeDir, HOOK_LIBNAME);
  if (!OSYS::FileExists(path)) return -1; // the library is optional
  HMODULE module = os_LoadModule(path);
  if (!module) {
    os_LogStdErr("hook library %s not loaded: %s\n", path.c_str(), os_ModuleError());
    return -1;
  }
  {
    FASTLOCK lock(hook_Mutex());
    hooks.module = module;
  }
  int32_t rc = 0;
  if (!hook_Call(HOOK_LOADED, &rc, 3, intptr_t(module), intptr_t(Main.homeDir.c_str()), 0) || rc != 0) {
    os_LogStdErr("hook library %s refused (hook 0 answered %d)\n", path.c_str(), int(rc));
    FASTLOCK lock(hook_Mutex());
    hooks.module = nullptr;
    os_FreeModule(module);
    return -1;
  }
  HOOK_DEVWRITEFN deviceWrite = io_Write;
  HOOK_TEXTOUTFN textOut = em_StringOutA;
  hook_Call(HOOK_HOSTFNS, nullptr, 2, intptr_t(deviceWrite), intptr_t(textOut));
  os_LogStdErr("hook library %s loaded\n", path.c_str());
  return 0;
}

void hook_Unload() {
  if (!hooks.module) return;
  hook_Call(HOOK_UNLOADING, nullptr, 0);
  FASTLOCK lock(hook_Mutex());
  os_FreeModule(hooks.module.exchange(nullptr));
}

int hook_Call(int32_t number, int32_t* result, int32_t argc, intptr_t a1, intptr_t a2, intptr_t a3) {
  if (result) *result = 0;
  if (!hooks.module) return 0;
  os_AssertMsg(argc < 8, "argc<8", __FILE__, __LINE__, 0);
  if (argc < 0 || argc > 3) {
    os_MessageBox(Main.hwndMainWin, "Internal Error: odd number of hook args", OS_MB_ERROR);
    return 0;
  }
  FASTLOCK lock(hook_Mutex());
  if (!hooks.module) return 0;
  HOOK_ENTRY entry = (HOOK_ENTRY)os_QueryProcAddr(hooks.module.load(), HOOK_ENTRYNAME);
  os_AssertMsg(entry != nullptr, "pTevHook!=NULL", __FILE__, __LINE__, 0);
  if (!entry) return 0;
  int32_t rc = 0;
  switch (argc) {
  case 0: rc = entry(number, 0); break;
  case 1: rc = entry(number, 1, a1); break;
  case 2: rc = entry(number, 2, a1, a2); break;
  default: rc = entry(number, 3, a1, a2, a3); break;
  }
  if (result) *result = rc;
  return 1;
}
