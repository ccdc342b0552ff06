// The carrier handler: a carrier change written to the calling log, the capture headings, the
// entries' statistics, the session statistics and the disconnect actions.
#include "hostdir/calllog.h"
#include "core/tevmain.h"
#include "hostdir/fee.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <atomic>
#include <cstdio>
#include <string>

// Turns one change of the carrier into a fixed run of effects: sound, terminal events, capture
// heading, statistics, calling log and, after a loss, the disconnect actions. ph_CarrierChange
// filters out states that are no change, reads the time and the current call once and passes them
// to Detected or Lost, so everything recorded for one change carries the same time. Both branches
// reach the rest of the program largely through the service table and test a pointer before
// calling it, so a partly filled table works.
PHCARRIERSERVICES ph_CarrierServices;

namespace {
// Held while a change is being handled. A change reported meanwhile, for example from inside a
// service, is dropped and not queued.
std::atomic<bool> running{false};
int lastState = 0; // a loss before any carrier was seen is no call

PHCARRIERSERVICES& S() { return ph_CarrierServices; }
time_t Now() { return S().now ? S().now() : time(nullptr); }
void Capture(const std::string& text) {
  if (S().captureText) S().captureText(text.c_str());
}
std::string Text(int id, const char* value) {
  STRING s;
  s.Printf(os_GetText(id), value);
  return s.Std();
}
std::string LocalText(time_t when, const char* format) {
  struct tm t{};
  localtime_r(&when, &t);
  char buf[64];
  strftime(buf, sizeof buf, format, &t);
  return buf;
}

void Detected(time_t now, const std::string& name, const std::string& number, bool haveName) {
  // An empty setting is passed on here, since it selects the standard connect sound; the
  // disconnect sound has no such default and is skipped when empty.
  if (S().playSound) S().playSound(ProgOpts.SoundConnectWav, true);
  if (S().statusEvent) S().statusEvent(true);
  if (ProgOpts.CDToFront && S().toFront) S().toFront();
  if (ProgOpts.ScrollbackReset && S().resetScrollback) S().resetScrollback();
  if (haveName) ph_UpdateStats(name.c_str(), 1, now, 0);
  if (Opts.CaptHeading) {
    Capture("\r\n***\r\n" + Text(9560, number.c_str()) + Text(9565, LocalText(now, "%x").c_str()) +
            Text(9570, LocalText(now, "%X").c_str()) + "***\r\n");
  }
  // The connect line is written even without a current call, then with an empty name; the number
  // line needs a name.
  ph_CallingLogWrite(ph_LogLineConnect(now, name.c_str()).c_str());
  if (haveName) ph_CallingLogWrite(ph_LogLineNumber(now, number.c_str()).c_str());
}

void Lost(time_t now, const std::string& name, bool haveName, int quiet) {
  int h = 0, m = 0, s = 0;
  fee_OnlineTime(&h, &m, &s);
  long cost = fee_CurrentCost();
  // Asked once, before the services below run, because the answer decides both the statistics text
  // and the disconnect actions.
  bool dialing = S().dialing && S().dialing();
  if (!Opts.NoStats && !dialing && !(S().videotex && S().videotex()) && S().showText) {
    long bytes[4] = {0, 0, 0, 0};
    if (S().sessionBytes) S().sessionBytes(bytes);
    S().showText(ph_SessionStatistics(h, m, s, cost, bytes).c_str());
  }
  if (ProgOpts.SoundDisconnectWav[0] && S().playSound) S().playSound(ProgOpts.SoundDisconnectWav, false);
  if (Opts.CaptHeading) Capture("\r\n***\r\n" + std::string(os_GetText(9575)) + Text(9570, LocalText(now, "%X").c_str()) + "***\r\n");
  ph_CallingLogWrite(ph_LogLineLost(now, h, m, s, cost).c_str());
  if (haveName) ph_UpdateStats(name.c_str(), 0, now, cost);
  if (S().clearCurrentCall) S().clearCurrentCall();
  if (S().statusEvent) S().statusEvent(false);
  if (S().resetAutoLogin) S().resetAutoLogin();
  if (ProgOpts.DisconReloadStdOpts && S().reloadStandard) S().reloadStandard();
  // Everything above belongs to each loss; only the posted commands and the next queued call are
  // held back here.
  if (quiet || (S().transferActive && S().transferActive()) || dialing || !S().command) return;
  if (ProgOpts.DisconClearScreen) S().command(CMD_CLEARSCREEN);
  if (ProgOpts.DisconEndProg) S().command(EV_ENDPROGRAM);
  // Entries waiting in the queue take precedence over showing the host directory.
  bool empty = !S().queueEmpty || S().queueEmpty();
  if (empty) {
    if (ProgOpts.DisconShowPhoneBook) S().command(CMD_HOSTDIRECTORY);
  } else if (S().askCallNext) S().askCallNext();
}
} // namespace

void ph_CarrierChange(int state, int quiet) {
  if (state == -1 || state == lastState) return;
  bool expected = false;
  if (!running.compare_exchange_strong(expected, true)) return;
  // Stored only after the guard is taken: a dropped change leaves the old state, so reporting it
  // again still counts.
  lastState = state;
  if (S().refresh) S().refresh();
  time_t now = Now();
  std::string name, number;
  bool haveName = S().currentCall && S().currentCall(&name, &number) && !name.empty();
  // A service may have filled the name and still answered false. The number is kept, as the
  // capture heading prints it without a name too.
  if (!haveName) name.clear();
  if (number.empty()) number = "N/A";
  if (state) Detected(now, name, number, haveName);
  else Lost(now, name, haveName, quiet);
  running = false;
}
