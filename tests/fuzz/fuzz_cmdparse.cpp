// Command texts from scripts and DDE clients: both parsers and the name lookup on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/cmd.h"

static CMDCONTEXT g_context;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text((const char*)data + 1, size - 1); // NULs inside end the text, as in a C string
  g_context = CMDCONTEXT{};
  g_context.quote = (char)data[0];
  const SCRIPTCMD* row = cmd_Lookup(text.c_str());
  int n = cmd_ParseArgs(&g_context, row ? row : &cmd_Table[0], text.c_str());
  if (n < 0 || n > CMD_SUBARGS || g_context.argv[n]) __builtin_trap();
  for (int i = 0; i < n; i++)
    if (g_context.argv[i] < g_context.text || g_context.argv[i] >= g_context.text + CMD_ARGTEXT) __builtin_trap();
  n = cmd_ParseCall(text.c_str(), &g_context);
  if (n < 0 || n > CMD_MAXARGS || g_context.argv[n]) __builtin_trap();
  for (int i = 0; i < n; i++) (void)strlen(g_context.argv[i]);
  return 0;
}
