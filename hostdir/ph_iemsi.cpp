// IEMSI auto-login: the request detector, the handshake with its answer reader, and the
// IEMSI settings dialog.
#include "hostdir/ph_iemsi.h"

#include "comm/io.h"
#include "hostdir/emsi.h"
#include "tev/cmdids.h"
#include "tev/progopts.h"
#include "settings/progopts.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {
#define IEMSI_CHARWAIT 333     // ms one read of the answer waits
#define IEMSI_IDLE 3000        // ms without a character after which the host is not waited for
#define IEMSI_TOTAL 15000      // ms the whole answer may take
#define IEMSI_ANSWERMAX 512    // characters of the answer kept
#define IEMSI_PATLEN 14        // strlen(PH_EMSI_IRQ)

struct PHIEMSI {
  PHIEMSIHOST host{};
  char tail[IEMSI_PATLEN];     // the last characters of the previous block (a request split over blocks)
  int tailLen = 0;
  bool posted = false;         // a login request waits for the main thread
  std::atomic<bool> running{false};      // a handshake is under way (main thread clears it)
  std::atomic<bool> threadActive{false}; // its thread has not returned yet
  std::atomic<bool> cancel{false};
};
PHIEMSI I;

struct IEMSIJOB {
  std::string packet;          // the ICI as sent
  std::string early;           // what was received after the request and not shown yet
  std::string answer;          // the host's answer after "**", up to the carriage return
  bool gotAnswer = false;
};

void Status(const char* text) {
  os_LogStdErr("IEMSI: %s\n", text);
  if (ph_Host().statusText) ph_Host().statusText(text);
}

void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

void ShowPosted(void* p) { // main thread
  auto* s = (std::string*)p;
  if (I.host.showText && !s->empty()) I.host.showText(s->data(), (int)s->size());
  delete s;
}

void Show(std::string& pending) {
  if (pending.empty()) return;
  if (ph_Host().callOnMain) ph_Host().callOnMain(ShowPosted, new std::string(pending));
  pending.clear();
}

void Done(void* p) { // main thread
  auto* job = (IEMSIJOB*)p;
  io_EndTransfer(0);
  I.running = false;
  if (!job->gotAnswer) {
    os_LogStdErr("IEMSI: no answer from the host\n");
  } else {
    PHEMSIPACKET packet;
    int rc = ph_EmsiReadPacket(job->answer.data(), job->answer.size(), &packet);
    if (rc == PH_EMSI_OK)
      os_LogStdErr("IEMSI: the host answered EMSI_%s%s%s\n", packet.type.c_str(),
                   packet.type == "ISI" && packet.fields.size() > 1 ? " from " : "",
                   packet.type == "ISI" && packet.fields.size() > 1 ? packet.fields[1].c_str() : "");
    else
      os_LogStdErr("IEMSI: the host's answer is not readable (%s)\n", ph_EmsiResultText(rc));
  }
  delete job;
}

// The handshake's thread: sends the packet, reads the answer, acknowledges it.
void LoginThread(void* p) {
  auto* job = (IEMSIJOB*)p;
  io_Write((const unsigned char*)job->packet.data(), (int)job->packet.size());
  Wipe(job->packet);
  std::string shown;
  size_t early = 0;
  bool stars = false;          // after the first "**"
  int star = 0;                // "*" seen just before, not yet shown
  ULONG start = os_RelTime(), last = start;
  while (!I.cancel) {
    int c;
    if (early < job->early.size()) {
      c = (unsigned char)job->early[early++];
    } else {
      if (!io.CurDevice) break;
      USHORT cell = 0;
      LONG n = 1;
      if (io_GetPipe(&cell, &n, 0) != 0 || n != 1) {
        Show(shown); // the host takes its time: what came so far is on the screen meanwhile
        n = 1;
        if (io_GetPipe(&cell, &n, IEMSI_CHARWAIT) != 0 || n != 1) {
          ULONG now = os_RelTime();
          if (now - last >= IEMSI_IDLE || now - start >= IEMSI_TOTAL) break;
          continue;
        }
      }
      last = os_RelTime();
      if (last - start >= IEMSI_TOTAL) break;
      if (cell > 255) continue; // a marker of the device: not text
      c = cell;
    }
    if (!stars) {
      if (c == '*') {
        if (++star == 2) {
          stars = true;
          star = 0;
        }
        continue;
      }
      if (star) shown += '*';
      star = 0;
      shown += (char)c;
      if (shown.size() >= 1024) Show(shown); // a host that talks on before its answer
      continue;
    }
    if (c == '\r') {
      job->gotAnswer = true;
      break;
    }
    job->answer += (char)c;
    if (job->answer.size() >= IEMSI_ANSWERMAX) {
      job->gotAnswer = true;
      break;
    }
  }
  // What came after the answer's end stays in the pipe for the screen.
  Show(shown);
  if (!I.cancel) {
    static const char ack[] = PH_EMSI_ACK;
    io_Write((const unsigned char*)ack, (int)sizeof ack - 1);
    io_Write((const unsigned char*)ack, (int)sizeof ack - 1);
  }
  if (ph_Host().callOnMain) ph_Host().callOnMain(Done, job);
  else delete job;
  I.threadActive = false;
}

void PostedLogin(void*) { // main thread
  I.posted = false;
  if (ph_Host().processEvent) ph_Host().processEvent(CMD_IEMSISETTINGS, 1, nullptr);
  else ph_IemsiLogin();
}
} // namespace

void ph_IemsiSetHost(const PHIEMSIHOST* host) { I.host = host ? *host : PHIEMSIHOST{}; }

const char* ph_IemsiTerminal(int emu) {
  switch (emu) {
  case 2: case 8: return "ANSI"; // the ANSI-BBS emulations
  case 1: return "VT100";        // VT100/VT102/VT220
  default: return "TTY";
  }
}

void ph_IemsiStart() {
  I.tailLen = 0;
  if (!ph_Logging.iemsiActive) return;
  os_LogStdErr("IEMSI: the call logs in by IEMSI (requests %d)\n", (int)ph_Logging.iemsiBits);
  static const unsigned char esc[2] = {0x1B, 0x1B};
  io_Write(esc, 2);
}

void ph_IemsiReceived(const unsigned char* bytes, int n) {
  if (!ph_Logging.iemsiActive || I.running || n <= 0) {
    I.tailLen = 0;
    return;
  }
  static const char pat[] = PH_EMSI_IRQ;
  bool found = false;
  if (I.tailLen) { // a request split over the previous block and this one
    char joint[2 * IEMSI_PATLEN];
    int k = n < IEMSI_PATLEN - 1 ? n : IEMSI_PATLEN - 1;
    memcpy(joint, I.tail, (size_t)I.tailLen);
    memcpy(joint + I.tailLen, bytes, (size_t)k);
    found = memmem(joint, (size_t)(I.tailLen + k), pat, IEMSI_PATLEN) != nullptr;
  }
  if (!found && n >= IEMSI_PATLEN) found = memmem(bytes, (size_t)n, pat, IEMSI_PATLEN) != nullptr;
  // Keep the last characters for the next block.
  const int keep = IEMSI_PATLEN - 1;
  if (n >= keep) {
    memcpy(I.tail, bytes + n - keep, (size_t)keep);
    I.tailLen = keep;
  } else {
    int old = I.tailLen + n > keep ? keep - n : I.tailLen;
    memmove(I.tail, I.tail + I.tailLen - old, (size_t)old);
    memcpy(I.tail + old, bytes, (size_t)n);
    I.tailLen = old + n;
  }
  if (!found) return;
  I.tailLen = 0;
  os_LogStdErr("IEMSI: the host asks for a login\n");
  // After the batch that holds it: the login reads what follows the request itself.
  if (!I.posted && ph_Host().callOnMain) {
    I.posted = true;
    ph_Host().callOnMain(PostedLogin, nullptr);
  }
}

void ph_IemsiReset() {
  I.tailLen = 0;
  if (I.running) I.cancel = true;
}

bool ph_IemsiRunning() { return I.running; }

void ph_IemsiLogin() {
  PHLOGGING& L = ph_Logging;
  if (!L.iemsiActive || I.running) return;
  if (!L.username[0] || !L.password[0]) {
    os_LogStdErr("IEMSI: the call has no user name or password: the host's own login follows\n");
    return;
  }
  std::string password = ph_QueryPassword();
  Status(os_GetText(10170));
  io_BeginTransfer(2);
  PHEMSIICI ici;
  ici.user = L.username;
  ici.password = password;
  int emu = I.host.emulationId ? I.host.emulationId() : -1;
  ici.terminal = ph_IemsiTerminal(emu);
  LONG columns = 0, rows = 0;
  if (I.host.screenSize) I.host.screenSize(&columns, &rows);
  ici.rows = rows > 0 ? (int)rows : 24;
  ici.columns = columns > 0 ? (int)columns : 80;
  ici.requests = ph_EmsiRequests(L.iemsiBits);
  ici.version = TEV_VERSION;
  auto* job = new IEMSIJOB;
  job->packet = ph_EmsiBuildIci(ici);
  Wipe(password);
  Wipe(ici.password);
  // What the receive path took from the pipe but has not shown yet is the start of the answer.
  while (io.pushCount > 0 || io.cacheIndex < io.cacheCount) {
    int c = io_GetChar(0);
    if (c == IO_NOCHAR) break;
    if (c < 256) job->early += (char)c;
  }
  os_LogStdErr("IEMSI: EMSI_ICI sent for %s (%s, %dx%d, requests \"%s\")\n", L.username, ici.terminal.c_str(),
               ici.columns, ici.rows, ici.requests.c_str());
  I.cancel = false;
  I.running = true;
  I.threadActive = true;
  if (!os_CreateThread(LoginThread, job, "tev-iemsi")) {
    I.running = false;
    I.threadActive = false;
    Wipe(job->packet);
    delete job;
    io_EndTransfer(0);
  }
}

void ph_IemsiEnd(ULONG ms) {
  if (!I.threadActive) return;
  I.cancel = true;
  ULONG end = os_RelTime() + ms;
  while (I.threadActive && os_RelTime() < end) os_Sleep(10);
  if (I.threadActive) os_LogStdErr("IEMSI: the login thread did not end in %u ms\n", (unsigned)ms);
}

int ph_IemsiCommand(UCHAR byte, void*) {
  if (byte == 1) ph_IemsiLogin();
  else ph_IemsiSettings(ph_Host().mainWindow ? ph_Host().mainWindow() : nullptr, nullptr);
  return 0;
}

// ---- the settings dialog ---------------------------------------------------------------------
namespace {
enum : ULONG { S_WANTED = 100, S_USERLABEL = 101, S_USER = 102, S_FIRSTBIT = 110 };

struct SETTINGSSTATE {
  PHONEBOOK* entry;
};

MRESULT SettingsProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* s = (SETTINGSSTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG: {
    s = (SETTINGSSTATE*)mp2;
    int bits = s->entry ? s->entry->IemsiBits : ProgOpts.IemsiDefault;
    for (int b = 0; b < 8; b++) os_SetDlgItemCheck(d, S_FIRSTBIT + (ULONG)b, (bits >> b) & 1);
    if (s->entry) {
      os_SetDlgItemCheck(d, S_WANTED, s->entry->IemsiWanted ? 1 : 0);
      os_ShowDlgItem(d, S_USERLABEL, false);
      os_ShowDlgItem(d, S_USER, false);
      std::string title = "IEMSI Settings - " + ph_PlainName(s->entry->name);
      if (s->entry->name[0]) os_SetWindowText(d, title.c_str());
    } else {
      os_ShowDlgItem(d, S_WANTED, false);
      os_SetDlgItemText(d, S_USER, ProgOpts.IemsiUsername);
    }
    return 0;
  }
  case WM_COMMAND:
    if ((ULONG)mp1 == OS_DID_OK) {
      int bits = 0;
      for (int b = 0; b < 8; b++)
        if (os_QueryDlgItemCheck(d, S_FIRSTBIT + (ULONG)b)) bits |= 1 << b;
      if (s->entry) {
        s->entry->IemsiBits = bits;
        s->entry->IemsiWanted = os_QueryDlgItemCheck(d, S_WANTED) ? 1 : 0;
      } else {
        ProgOpts.IemsiDefault = bits;
        snprintf(ProgOpts.IemsiUsername, sizeof ProgOpts.IemsiUsername, "%s",
                 os_QueryDlgItemText(d, S_USER).c_str());
      }
      os_DismissDlg(d, OS_DID_OK);
      return 0;
    }
    if ((ULONG)mp1 == OS_DID_CANCEL) os_DismissDlg(d, OS_DID_CANCEL);
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}
} // namespace

bool ph_IemsiSettings(HWND owner, PHONEBOOK* entry) {
  SETTINGSSTATE s{entry};
  HWND d = os_LoadDlg(owner, 19251, SettingsProc, &s);
  if (!d) return false;
  int rc = os_ProcessDlg(d);
  os_DestroyWindow(d);
  if (rc != OS_DID_OK) return false;
  if (!entry && prog_Save() != 0) os_LogStdErr("IEMSI: the program settings could not be saved\n");
  return true;
}
