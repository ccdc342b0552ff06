// Received bytes against the script waits: a connect command's kept text, then a wait of any kind
// over it, then more received text through the block and character hooks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/wait.h"

static bool Running() { return true; }

static void CheckLine() {
  if (Script.LastlineFill < 0 || Script.LastlineFill >= WAIT_LINE) __builtin_trap();
  if (!memchr(Script.Lastline, 0, WAIT_LINE)) __builtin_trap();
  if (Script.historyFill < 0 || Script.historyFill > (int)sizeof Script.history) __builtin_trap();
}

// Input: a kind byte, the wait texts up to the first 0xFF byte, then the received bytes (a byte
// with the high bit set in the kind marks every third one as inside a control sequence).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  wait_ScriptRunning = Running;
  wait_End();
  Script.historyFill = 0;
  Script.LastlineFill = 0;
  Script.Lastline[0] = 0;
  int kind = data[0];
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  const uint8_t* cut = (const uint8_t*)memchr(p, 0xFF, (size_t)(end - p));
  std::string texts(p, cut ? cut : end);
  const uint8_t* rx = cut ? cut + 1 : end;
  int n = (int)(end - rx);
  std::vector<unsigned char> inside((size_t)n);
  for (int i = 0; i < n; i++) inside[(size_t)i] = (kind & 0x80) && i % 3 == 2;

  wait_KeepReceived(true);
  int half = n / 2;
  wait_HookBlock(rx, inside.data(), half);
  CheckLine();
  static const int ids[3] = {106, 107, 108};
  std::vector<std::string> args;
  size_t at = 0;
  for (;;) { // texts split at NUL bytes, as many as the command takes
    size_t z = texts.find('\0', at);
    args.push_back(texts.substr(at, z == std::string::npos ? std::string::npos : z - at));
    if (z == std::string::npos || args.size() == 16) break;
    at = z + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  int id = ids[(kind & 0x7F) % 3];
  int argc = id == 108 ? 0 : id == 106 ? 1 : (int)argv.size();
  if (wait_Begin(id, argc, argv.data(), WAIT_REXX, kind & 0x40 ? 1 : 0) == 0) {
    int texts = 1; // a match names one of the stored texts (one argument may hold many)
    if (Script.mode & WAIT_MUX) {
      texts = 0;
      for (const char* t = Script.texts; *t && t < Script.texts + WAITSTRLEN; t += strlen(t) + 1) texts++;
    }
    int m = wait_TakeKept();
    if (m < 0 || m > texts || wait_TakeKept() != 0) __builtin_trap();
    CheckLine();
    if (m) wait_End();
  }
  for (int i = half; i < n; i++) wait_Hook(rx[i], inside[(size_t)i] != 0);
  CheckLine();
  wait_End();
  return 0;
}
