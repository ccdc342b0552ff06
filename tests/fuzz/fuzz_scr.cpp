// The older script language's statement reader (quotes, ";", labels, variable substitution) and
// learn mode's conversion of a raw recording into steps and a REXX script: any bytes.
#include "script/scr.h"
#include "script/scr_learn.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);
  for (const std::string& s : scr_Statements(text))
    if (s.size() > 260) abort(); // the substitution's buffer bounds every statement
  std::string steps = scr_LearnSteps(text);
  std::string script = scr_LearnScript(steps);
  if (script.rfind("/* REXX", 0) != 0) abort();
  return 0;
}
