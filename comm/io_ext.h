// Inside device I/O: shared helpers of its files and the services of other modules it calls.
#pragma once

#include "comm/io.h"
#include "core/hooks.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/emu.h"
#include "display/snip.h"
#include "display/vio.h"
#include "keyboard/trans.h"
#include "script/rx.h"
#include "shell/status.h"

void io_Touch();                        // records the time of the last device activity
void io_EventScript(const char* text);  // DEVOPEN/DEVCLOSE to the REXX event script
void io_Lamp(int n, int on);
void io_ShowLamps();
