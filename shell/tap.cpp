// tap: transfer file access and the picture-preview events (see tap.h). Streams are opened by
// the shared file-open service; events go to the preview module only while its entry exists.
#include "shell/tap.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "core/tevmain.h"
#include "platform/vplat.h"
#include "tev/opts.h"
#include "tev/tapview.h"

namespace {
struct TAPSTATE {
  HMODULE module = nullptr;     // the preview module, loaded on first need
  TAP_EVENTFN entry = nullptr;  // its tap_Event, none when missing
};
TAPSTATE tap;

void Send(int code, int64_t length, const void* data) {
  if (tap.entry) tap.entry(code, length, data);
}

void Load() {
  if (tap.module) return;
  FILENAME path(Main.homeDir, TAP_MODULE);
  if (!OSYS::FileExists(path)) return; // the preview is optional: no module, no events
  tap.module = os_LoadModule(path);
  if (!tap.module) return;
  tap.entry = (TAP_EVENTFN)os_QueryProcAddr(tap.module, "tap_Event");
  if (!tap.entry) return;
  TAPSTART s;
  memset(&s, 0, sizeof s);
  snprintf(s.product, sizeof s.product, "TEV");
  snprintf(s.version, sizeof s.version, "%s", TEV_VERSION);
  s.mainWindow64 = (uint64_t)(uintptr_t)Main.hwndMainWin;
  s.tapModule64 = (uint64_t)(uintptr_t)tap.module;
  s.programModule64 = (uint64_t)(uintptr_t)os_SelfModule();
  s.mainWindow = (uint32_t)s.mainWindow64;
  s.tapModule = (uint32_t)s.tapModule64;
  s.programModule = (uint32_t)s.programModule64;
  Send(TAP_START, (int64_t)sizeof s, &s);
}

// "name\0" + the size in at least seven digits + "\0".
std::string NameRecord(const char* name, long long size) {
  char digits[32];
  snprintf(digits, sizeof digits, "%07lld", size < 0 ? 0LL : size);
  std::string r(name);
  r += '\0';
  r += digits;
  r += '\0';
  return r;
}
} // namespace

bool tap_IsImage(const char* name) {
  const char* dot = name ? strrchr(name, '.') : nullptr;
  if (!dot || strchr(dot, '/')) return false;
  for (const char* e : {"gif", "jpg", "jpeg", "png"})
    if (!strcasecmp(dot + 1, e)) return true;
  return false;
}

void* tap_QueryEntry() { return (void*)tap.entry; }

void tap_Unload() {
  if (!tap.module) return;
  Send(TAP_STOP, 0, nullptr);
  tap.entry = nullptr;
  os_FreeModule(tap.module);
  tap.module = nullptr;
}

FILE* tap_fopen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  int kind = strpbrk(mode, "wa") ? TAP_OPENWRITE : strchr(mode, 'r') ? TAP_OPENREAD : 0;
  long long size = kind == TAP_OPENREAD ? OSYS::FileSize(name) : 0;
  bool image = kind == TAP_OPENWRITE && Opts.StartTap && tap_IsImage(name);
  if (image) Load();
  if (tap.entry && kind) {
    if (!Opts.StartTap) tap_Unload();
    else {
      std::string rec = NameRecord(name, size);
      Send(kind, (int64_t)rec.size(), rec.data());
    }
  }
  // A resumed picture: the preview gets what is already there before the new bytes.
  if (tap.entry && image && strchr(mode, 'a')) {
    std::string old;
    if (os_ReadFile(name, old) && !old.empty()) Send(TAP_WRITE, (int64_t)old.size(), old.data());
  }
  return os_fopen(name, mode);
}

int tap_close(FILE* f) {
  if (!f) return EOF;
  Send(TAP_CLOSE, 0, nullptr);
  return fclose(f);
}

int tap_fseek(FILE* f, long offset, int whence) {
  if (!f) return -1;
  int r = fseeko(f, (off_t)offset, whence);
  if (tap.entry) Send(TAP_SEEK, (int64_t)ftello(f), nullptr);
  return r;
}

long tap_ftell(FILE* f) { return f ? (long)ftello(f) : -1L; }

size_t tap_fwrite(const void* p, size_t size, size_t n, FILE* f) {
  if (!f || !p) return 0;
  if (size && n > SIZE_MAX / size) return 0;
  Send(TAP_WRITE, (int64_t)(size * n), p);
  return fwrite(p, size, n, f);
}

size_t tap_fread(void* p, size_t size, size_t n, FILE* f) {
  if (!f || !p) return 0;
  size_t got = fread(p, size, n, f);
  Send(TAP_READ, (int64_t)(size * got), p);
  return got;
}

int tap_getc(FILE* f) {
  if (!f) return EOF;
  int c = getc(f);
  if (c != EOF) {
    unsigned char b = (unsigned char)c;
    Send(TAP_READ, 1, &b);
  }
  return c;
}
