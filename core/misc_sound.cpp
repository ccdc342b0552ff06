// Sounds, as the session option Beep selects: 0 silence, 1 tones played on a thread of their
// own (the caller never waits for them), 2 a visible "Beep!" notice instead of a tone.
#include "core/misc.h"

#include "core/term.h"
#include "core/tevmain.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <atomic>
#include <cstring>

static int DefaultTone(ULONG hz, ULONG ms) { return os_Beep(hz, ms); }
int (*msc_ToneOut)(ULONG hz, ULONG ms) = DefaultTone;
void (*msc_NoticeOut)(const char* text, int code) = term_Notice;

namespace {
std::atomic<int> Pending{0}; // beep threads not finished yet

struct BEEPJOB {
  ULONG hz, ms, pause;
  int count;
  bool notice;
};

struct NOTICEARG {
  int code;
};

void ShowNotice(void* a) {
  NOTICEARG* n = (NOTICEARG*)a;
  msc_NoticeOut(os_GetText(9487), n->code);
}

void BeepThread(void* a) {
  BEEPJOB* j = (BEEPJOB*)a;
  for (int i = 0; i < j->count; i++) {
    if (i > 0 && j->pause) os_Sleep(j->pause);
    if (j->notice) {
      // notices are windows: they are shown by the main thread
      NOTICEARG n{(int)(3 * j->ms)};
      os_RunOnMainThread(ShowNotice, &n);
    } else {
      msc_ToneOut(j->hz, j->ms);
    }
  }
  delete j;
  Pending--;
}
} // namespace

void msc_Beep(ULONG frequency, ULONG milliseconds, int count, ULONG pause) {
  os_LogStdErr("msc_Beep(%d, %d)\n", (int)frequency, (int)milliseconds);
  BEEPJOB* j = nullptr;
  switch (Opts.Beep) {
  case 1:
    j = new BEEPJOB{frequency, milliseconds, pause, count < 1 ? 1 : count, false};
    break;
  case 2:
    if (count < 1) return; // a single tone has no notice
    j = new BEEPJOB{frequency, milliseconds, pause, count, true};
    break;
  default:
    return;
  }
  Pending++;
  if (!os_CreateThread(BeepThread, j, "beep")) {
    Pending--;
    delete j;
  }
}

void msc_Tone(ULONG frequency, ULONG milliseconds) { msc_Beep(frequency, milliseconds, 0, 0); }

void msc_Beeps(int n) { msc_Beep(550, 200, n, 100); }

void msc_WarningBeep() { msc_Beep(1100, 80, 1, 0); }

void msc_Bell() {
  const char* wav = ProgOpts.SoundBellWav;
  if (wav[0]) {
    FILENAME f(Main.workDir, wav);
    if (!f.Exists()) f = FILENAME(Main.homeDir, wav);
    if (f.Exists() && os_PlayWav(f, 0)) return;
    os_LogStdErr("msc_Bell: %s not played\n", f.c_str());
  }
  msc_Tone(440, 200);
}

void msc_WaitTones() {
  // the beep thread may need the main thread for a notice: keep its messages going
  while (Pending.load() > 0) {
    os_CoreLoop();
    os_Sleep(5);
  }
}
