// The inter-instance lock around profile and settings files.
// TODO: take ipc_GlobalLock/ipc_GlobalUnlock (core/ipc.h) once it exists; it adds the
// "try again?" question. Until then the same named mutex is taken here directly, so both
// forms exclude each other.
#include "platform/vplat.h"
#include "settings/opts.h"

static HMTX settingsMux;

bool opts_GlobalLock() {
  if (!settingsMux && os_MuxSemCreateNamed(&settingsMux, "OrTevIpc") != 0) {
    os_LogStdErr("opts_GlobalLock: cannot create the lock\n");
    return false;
  }
  for (int tries = 1;; tries++) {
    if (os_MuxSemObtainTimed(settingsMux, 5000) == 0) return true;
    // Unattended, the question counts as yes: give up after half a minute instead of for ever.
    if (os_IsUnattended() && tries >= 6) return false;
    if (os_MessageBox(nullptr, os_GetText(10336), OS_MB_YESNO) != OS_MBID_YES) return false;
  }
}

void opts_GlobalUnlock() {
  if (settingsMux) os_MuxSemRelease(settingsMux);
}
