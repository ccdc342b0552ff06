// Reading the text of a toolbar file: skipped tag line, the flag line, then the commands of
// hidden buttons. No toolkit and no files here, so the fuzz target can take it alone.
#include "shell/toolbar.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Reads "%d"-style integers one after another; false at the first that is not one.
bool NextInt(const char*& p, const char* end, long* v) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
  if (p >= end) return false;
  char buf[32];
  size_t n = 0;
  const char* q = p;
  if (q < end && (*q == '-' || *q == '+')) buf[n++] = *q++;
  while (q < end && *q >= '0' && *q <= '9' && n < sizeof buf - 1) buf[n++] = *q++;
  buf[n] = 0;
  char* stop = nullptr;
  errno = 0;
  long x = strtol(buf, &stop, 10);
  if (stop == buf || *stop || errno == ERANGE) return false;
  p = q;
  *v = x;
  return true;
}
} // namespace

void tb_ParseText(const char* text, size_t size, TBROW* rows, int count, int flags[3]) {
  const char* end = text + size;
  for (int i = 0; i < count; i++) rows[i].chosen = true;
  flags[0] = flags[1] = flags[2] = 0;
  const char* p = (const char*)memchr(text, '\n', size); // the tag line is not looked at
  if (!p) return;
  p++;
  // The flags are one line; a file without all three keeps them off and hides nothing.
  const char* lineEnd = (const char*)memchr(p, '\n', (size_t)(end - p));
  if (!lineEnd) lineEnd = end;
  long f[3];
  int got = 0;
  const char* q = p;
  while (got < 3 && NextInt(q, lineEnd, &f[got])) got++;
  if (got < 3) return;
  for (int i = 0; i < 3; i++) flags[i] = f[i] ? 1 : 0;
  p = lineEnd;
  long cmd;
  while (NextInt(p, end, &cmd))
    for (int i = 0; i < count; i++)
      if (rows[i].command != 0 && (long)rows[i].command == cmd) rows[i].chosen = false;
}
