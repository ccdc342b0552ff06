// Fills the carrier handler's services and the statistics' rows from the program and the
// host directory, and the phone cost's script command.
#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "display/capture.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "hostdir/calllog.h"
#include "hostdir/fee.h"
#include "hostdir/ph.h"
#include "script/cmd.h"
#include "shell/status.h"
#include "tev/cmdids.h"

#include <cstring>

namespace {
// Connects call handling to the rest of the program through tables of functions, so the carrier
// handler, the statistics and the script commands reach the session, the display and the host
// directory by callback. term_WireCallLog fills the tables and has to run before the callbacks are
// needed. Nothing is captured at wiring time: the callbacks look up the program's state when they
// are called.
const int kVideotex = 7;

void StatusEvent(bool online) {
  // A dialled call started the timer already; the carrier only starts one that is not running.
  if (online && fee_OnlineTime(nullptr, nullptr, nullptr)) st_Update(0);
  else term_ProcessEvent(online ? EV_ONLINE : EV_OFFLINE, 0, nullptr);
}
// Returns false and leaves both strings untouched when name and number are both empty. The name
// "N/A" comes back empty, with the number kept.
bool CurrentCall(std::string* name, std::string* number) {
  const PHLOGGING& L = ph_Logging;
  if (!L.name[0] && !L.number[0]) return false;
  *name = strcmp(L.name, "N/A") == 0 ? "" : L.name;
  *number = L.number;
  return true;
}

// Every named slot of the shared table, under its lock.
int ForEachEntry(bool (*visit)(PHSTATROW& row, void* context), void* context) {
  int count = 0, changed = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) return 0;
  for (int i = 0; i < count; i++) {
    PHONEBOOK& e = t[i];
    if (!e.name[0]) continue;
    std::string plain = ph_PlainName(e.name);
    // The row points straight into the locked table and at the local plain name, so visit may
    // change the counters in place but must not keep the pointers after it returns.
    PHSTATROW row{e.name, plain.c_str(), &e.lastcall, &e.calls, &e.totaltime, &e.totalmoney, &e.monthmoney};
    if (visit(row, context)) changed++;
  }
  PHTABLE::UnlockTable(t);
  return changed;
}

void SaveQuiet() {
  if (ph_TableReady() && !phFile.readOnly) _phSave(phFile.path.c_str(), false);
}

// Removes the first queue entry with exactly this name. Returning right after the delete means the
// walk never continues from a handle that is gone.
void Unqueue(const char* name) {
  for (int h = ph_QueueGetFirst(); h != -1; h = ph_QueueGetNext(h)) {
    PHONEBOOK* e = PHTABLE::LockItem(h);
    bool same = e && strcmp(e->name, name) == 0;
    if (e) PHTABLE::UnlockItem(e);
    if (same) {
      ph_QueueDelete(h, false);
      return;
    }
  }
}
} // namespace

void term_MonthlyReport() { ph_MonthlyReport(time(nullptr)); }

void term_WireCallLog() {
  cmd_Services.setUnit = [](char c) { // script command setunit: the phone cost class
    fee_SelectClass(c);
    st_Update(0);
  };
  ph_StatSource = PHSTATSOURCE{ForEachEntry, SaveQuiet, Unqueue};
  PHCARRIERSERVICES& s = ph_CarrierServices;
  s.currentCall = CurrentCall;
  s.clearCurrentCall = ph_CallEnded;
  s.dialing = ph_Dialing;
  s.askCallNext = ph_AskCallNext;
  s.resetAutoLogin = [] { ph_AutoLoginRx(-1); };
  // The hook is looked up at each call, so it may be set after the wiring; without one nothing
  // happens.
  s.reloadStandard = [] {
    if (ph_Host().reloadStandard) ph_Host().reloadStandard();
  };
  s.queueEmpty = [] { return ph_QueueCount() == 0; };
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
  // The caller supplies room for four values, in fixed order: received, sent, then the same pair
  // for transfers.
  s.sessionBytes = [](long bytes[4]) {
    bytes[0] = (long)io.rxBytes, bytes[1] = (long)io.txBytes, bytes[2] = (long)io.rxXfer, bytes[3] = (long)io.txXfer;
  };
}
