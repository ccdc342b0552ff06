// os_process: starting a program as an argument vector (never through a shell), detached
// from the caller; its end is collected in the background so it leaves no zombie.
#pragma once

#include <string>
#include <vector>

// argv[0] is looked up in PATH. name labels the process in the log. Returns the process id,
// or -1 when it could not be started (reason logged).
long os_StartProcess(const std::vector<std::string>& argv, const char* name);

// ---- programs that are watched to their end --------------------------------------------
// A started program whose end and exit code the caller wants. argv[0] is looked up in PATH
// unless it holds a "/"; dir (nullptr or "": inherited) becomes its working directory. The
// program gets /dev/null as input and no descriptors of ours beyond output and error.
struct os_child_;
typedef os_child_* HCHILD;
// nullptr when it could not be started; *error then holds the reason (an errno value).
HCHILD os_ChildStart(const std::vector<std::string>& argv, const char* dir, int* error);
// True when the program has ended within ms (-1 waits for ever, 0 only looks); *exitCode is
// its exit status, or 128 + the signal that ended it.
bool os_ChildWait(HCHILD child, long ms, int* exitCode);
long os_ChildPid(HCHILD child);
// Frees the handle; a program still running goes on and is collected when it ends.
void os_ChildFree(HCHILD child);
// The full path of a program found in PATH (or name itself when it holds a "/" and exists).
bool os_FindProgram(const char* name, std::string* full);
