// os_process: starting a program as an argument vector (never through a shell), detached
// from the caller; its end is collected in the background so it leaves no zombie.
#pragma once

#include <string>
#include <vector>

// argv[0] is looked up in PATH. name labels the process in the log. Returns the process id,
// or -1 when it could not be started (reason logged).
long os_StartProcess(const std::vector<std::string>& argv, const char* name);
