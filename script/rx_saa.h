// rx_saa: the only file that speaks the interpreter's SAA interface. Its types clash with the
// platform's (LONG, ULONG), so the rest of the host talks to it through plain C++ types.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RXSAA_HANDLERS {
  // A function call; false makes the call fail (the interpreter's own error).
  bool (*function)(const char* name, int argc, const char* const* argv, const size_t* lengths,
                   std::string& result);
  // A subcommand line for the environment "TEV": the RC text; returns 0 ok, 1 error, 2 failure.
  int (*subcommand)(const char* line, size_t length, std::string& rc);
  // Terminal output (1 say, 2 trace) and input (3 pull): true when handled; line gets the input.
  bool (*sio)(int subfunction, const char* text, size_t length, std::string& line);
};
void rxsaa_SetHandlers(const RXSAA_HANDLERS& handlers);

struct RXSAA_RUN {
  std::string file;              // program name (read by the interpreter when source is null)
  const std::string* source;     // in-store source, or null
  const char* argument;          // the single argument, or null
  const char* environment;       // "TEV" or "CMD"
  bool registerTev;              // the subcommand environment "TEV" is offered
  const std::vector<std::string>* functions; // names registered for the handler
};
// Runs a script on the calling thread. Returns the interpreter's start code; rc and result
// receive the program's return code and its result string.
long rxsaa_Run(const RXSAA_RUN& run, short* rc, std::string* result);
// Asks the interpreter to raise HALT in the script running on that thread (rxsaa_CurrentThread).
void rxsaa_HaltThread(unsigned long thread);
unsigned long rxsaa_CurrentThread();
// The interpreter's text for an error number.
std::string rxsaa_ErrorText(int number);
