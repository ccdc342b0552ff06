// Sample hook library for the tests. It appends a line per hook it gets to the file named by
// TEVHOOK_LOG and answers as other variables ask:
//   TEVHOOK_REFUSE=n     hook 0 answers n (nonzero refuses the library)
//   TEVHOOK_RESTRICT=n   hook 5 answers n (the restriction bits)
//   TEVHOOK_DEVWRITE=drop|upper   hook 4 sets the count to 0, or upper-cases the bytes
//   TEVHOOK_TITLE=text   hook 7 puts text into the buffer and answers 1
//   TEVHOOK_DIAL=text    hook 3 replaces the dial string with text
// Without any of them it only records, and changes nothing.
#include "core/hooks.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void record(const char* format, ...) {
  const char* path = getenv("TEVHOOK_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(f, format, ap);
  va_end(ap);
  fputc('\n', f);
  fclose(f);
}

long envLong(const char* name) {
  const char* v = getenv(name);
  return v ? strtol(v, nullptr, 0) : 0;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t TevHook(int32_t number, int32_t argc, ...) {
  intptr_t a[3] = {0, 0, 0};
  va_list ap;
  va_start(ap, argc);
  for (int i = 0; i < argc && i < 3; i++) a[i] = va_arg(ap, intptr_t);
  va_end(ap);
  switch (number) {
  case HOOK_LOADED:
    record("hook 0 argc=%d home=%s", argc, a[1] ? (const char*)a[1] : "(null)");
    return int32_t(envLong("TEVHOOK_REFUSE"));
  case HOOK_RESTRICT:
    record("hook 5 argc=%d", argc);
    return int32_t(envLong("TEVHOOK_RESTRICT"));
  case HOOK_DEVWRITE: {
    unsigned char* bytes = (unsigned char*)a[0];
    int32_t* count = (int32_t*)a[1];
    record("hook 4 argc=%d count=%d", argc, count ? int(*count) : -1);
    const char* mode = getenv("TEVHOOK_DEVWRITE");
    if (mode && count && strcmp(mode, "drop") == 0) *count = 0;
    if (mode && count && bytes && strcmp(mode, "upper") == 0)
      for (int32_t i = 0; i < *count; i++) bytes[i] = (unsigned char)toupper(bytes[i]);
    return 0;
  }
  case HOOK_DIAL: {
    char* dial = (char*)a[0];
    int size = int(a[1]);
    record("hook 3 argc=%d dial=%s size=%d", argc, dial ? dial : "(null)", size);
    const char* text = getenv("TEVHOOK_DIAL");
    if (text && *text && dial && size > 0) snprintf(dial, size_t(size), "%s", text);
    return 0;
  }
  case HOOK_TITLE: {
    const char* text = getenv("TEVHOOK_TITLE");
    record("hook 7 argc=%d", argc);
    if (!text || !a[0]) return 0;
    snprintf((char*)a[0], 256, "%s", text);
    return 1;
  }
  case HOOK_HOSTFNS:
    record("hook 12 argc=%d write=%s textout=%s", argc, a[0] ? "set" : "none", a[1] ? "set" : "none");
    return 0;
  default:
    record("hook %d argc=%d", int(number), argc);
    return 0;
  }
}
