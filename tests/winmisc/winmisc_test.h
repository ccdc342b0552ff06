// Shared helpers of the winmisc tests: the platform for unit cases, the log, files, and the
// main-thread hop.
#pragma once

#include "platform/vplat.h"

#include <functional>
#include <string>

// Brings the platform up for a unit case (once per process; a session shuts it down).
void wm_PlatformUp();
void wm_PlatformDown();
// The log written so far (TEV_LOG of this process).
std::string wm_Log();
std::string wm_ReadFile(const std::string& path);
void wm_WriteFile(const std::string& path, const std::string& text, bool executable = false);
std::string wm_TempDir();
// Runs fn on the main thread and waits for it.
void wm_OnMain(const std::function<void()>& fn);
// Handles messages until pred holds; false after ms.
bool wm_Pump(const std::function<bool()>& pred, int ms);
