// The inter-instance lock around profile and settings files.
#include "core/ipc.h"
#include "settings/opts.h"

bool opts_GlobalLock() { return ipc_GlobalLock() == 1; }
void opts_GlobalUnlock() { ipc_GlobalUnlock(); }
