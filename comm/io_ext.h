// Inside device I/O: shared helpers of its files.
#pragma once

#include "comm/io.h"

void io_Touch();                        // records the time of the last device activity
void io_EventScript(const char* text);  // DEVOPEN/DEVCLOSE to the REXX event script
void io_Lamp(int n, int on);
void io_ShowLamps();

// Reading takes no per-byte action but counting and the indicators (no byte log): a batch may
// take cells from the read cache itself and account for them with io_CountTaken.
bool io_ReadIsPlain();
// n values taken from the read cache (io.cacheIndex already moved): counted as received, and
// the indicators set as n single reads would leave them.
void io_CountTaken(int n);
