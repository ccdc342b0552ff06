// Fills the carrier handler's program services. The host directory's half (the current call,
// dialing, the queue, AutoLogin) stays unset until the host directory fills it.
#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "hostdir/calllog.h"
#include "hostdir/fee.h"
#include "shell/status.h"
#include "tev/cmdids.h"

#include <cstring>

namespace {
const int kVideotex = 7;

void StatusEvent(bool online) {
  // A dialled call started the timer already; the carrier only starts one that is not running.
  if (online && fee_OnlineTime(nullptr, nullptr, nullptr)) st_Update(0);
  else term_ProcessEvent(online ? EV_ONLINE : EV_OFFLINE, 0, nullptr);
}
} // namespace

void term_WireCallLog() {
  PHCARRIERSERVICES& s = ph_CarrierServices;
  s.statusEvent = StatusEvent;
  s.refresh = [] {
    main_UpdateDateTime();
    st_Update(0);
  };
  s.toFront = [] {
    os_ShowWindow(Main.hwndMainWin, true);
    os_SetFocus(Main.hwndMainWin);
  };
  s.resetScrollback = [] { sb_Clear(); };
  s.showText = [](const char* text) { term_ShowLocalText(text); };
  s.captureText = [](const char* text) { capture_Write((const unsigned char*)text, (LONG)strlen(text)); };
  s.playSound = [](const char* file, bool) {
    if (file && *file) os_PlayWav(file, 0);
  };
  s.command = [](unsigned long id) { term_PostCommand((ULONG)id); };
  s.transferActive = [] { return io.transfer; };
  s.videotex = [] { return em_QueryId() == kVideotex; };
  s.sessionBytes = [](long bytes[4]) {
    bytes[0] = (long)io.rxBytes, bytes[1] = (long)io.txBytes, bytes[2] = (long)io.rxXfer, bytes[3] = (long)io.txXfer;
  };
}
