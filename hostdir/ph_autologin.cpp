// AutoLogin: the wait/send sequence of an entry (its waitsend text) compiled into numbered
// steps and run against the received text after a connection. A step waits until the received
// text ends with its W text, then sends its S text; a P step (recorded by learn mode where the
// user typed without echo) sends the entry's password first. Secrets are never logged.
// A host that never shows a prompt does not keep the sequence waiting for ever.
#include "hostdir/ph.h"
#include "tev/cmdids.h"
#include "tev/progopts.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace {
struct ALITEM {
  char kind;                 // 'W', 'S', 'P'
  int step;
  std::string text;          // W: converted; S, P: in caret notation
};

struct AUTOLOGIN {
  std::vector<ALITEM> items;
  int step = 0;              // 0 idle
  std::string tail;          // the last 2048 received characters
  std::string password;      // of the connected entry, for P steps
  std::string script, scriptparm;
  bool endAfterSend = false; // the last step was answered: done once its text went out
  int pendingSends = 0;
  ULONG stepSince = 0;       // when the current step began waiting
  bool warned = false;
};
AUTOLOGIN A;

const size_t kTail = 2048;
// A step waits for its prompt as long as a dial waits for an answer.
ULONG PromptWait() { return (ULONG)std::max(15, (int)ProgOpts.DialTimeout) * 1000; }

void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

void State(bool running) {
  if (ph_Host().autoLoginState) ph_Host().autoLoginState(running);
}

std::string Expand(const std::string& text) {
  if (ph_Host().expandCaret) return ph_Host().expandCaret(text.c_str());
  return text;
}

// The W text with "^x" as the control character and "^^" as "^".
std::string Controls(const std::string& s) {
  std::string out;
  for (const char* p = s.c_str(); *p;) out += (char)ph_CaretByte(p);
  return out;
}

std::vector<ALITEM> Parse(const std::string& compiled) {
  std::vector<ALITEM> items;
  for (const std::string& it : os_SplitText(compiled.c_str(), '|')) {
    if (it.size() < 2) continue;
    char k = it[0];
    if (k != 'W' && k != 'S' && k != 'P') continue;
    size_t eq = it.find('=');
    if (eq == std::string::npos || eq < 2 || eq > 3) continue;
    int step = atoi(it.substr(1, eq - 1).c_str());
    items.push_back(ALITEM{k, step, it.substr(eq + 1)});
  }
  return items;
}

const ALITEM* Find(bool wait, int step) {
  for (const ALITEM& i : A.items)
    if (i.step == step && (wait ? i.kind == 'W' : i.kind != 'W')) return &i;
  return nullptr;
}

void Done() {
  os_LogStdErr("PHONEBK: AutoLogin done\n");
  A.step = 0;
  A.endAfterSend = false;
  Wipe(A.password);
  State(false);
  if (!A.script.empty() && ph_Host().processEvent) {
    std::string run = A.script + " " + A.scriptparm;
    ph_Host().processEvent(CMD_STARTSCRIPT, 0, (void*)run.c_str());
  }
  A.script.clear();
}

// A send item's bytes: caret notation expanded, the password before the text of a P item.
void Send(const ALITEM& item, ULONG delayMs) {
  std::string bytes = Expand(item.text);
  if (item.kind == 'P') bytes = A.password + bytes;
  os_LogStdErr("PHONEBK: AutoLogin sends step %d%s\n", item.step, item.kind == 'P' ? " (the password)" : "");
  A.pendingSends++;
  ph_SendLater(delayMs, bytes);
  Wipe(bytes);
}
} // namespace

std::string ph_CompileAutoLogin(const char* waitsend) {
  std::string out;
  int step = 0;
  for (std::string it : os_SplitText(waitsend ? waitsend : "", '|')) {
    size_t b = it.find_first_not_of(' ');
    it.erase(0, b == std::string::npos ? it.size() : b);
    if (it.size() >= 2 && it[1] == '=') {
      char k = (char)toupper((unsigned char)it[0]);
      it[0] = k;
      if (k == 'W') {
        if (step < 99) step++;
        it = "W" + std::to_string(step) + "=" + Controls(it.substr(2));
      } else if (k == 'S' || k == 'P')
        it = std::string(1, k) + std::to_string(step) + it.substr(1);
    }
    if (!out.empty()) out += '|';
    out += it;
  }
  return out;
}

void ph_AutoLoginStart(const PHONEBOOK* e) {
  ph_AutoLoginRx(-1);
  A.items = Parse(ph_CompileAutoLogin(e->waitsend));
  A.password.assign(e->password, strnlen(e->password, sizeof e->password));
  A.script = e->script;
  A.scriptparm = e->scriptparm;
  A.step = 1;
  A.stepSince = os_RelTime();
  A.warned = false;
  State(true);
  os_LogStdErr("PHONEBK: AutoLogin of %s: %d items\n", e->name, (int)A.items.size());
  for (const ALITEM& i : A.items)
    if (i.step == 0 && i.kind != 'W') Send(i, 1500);
  if (!Find(true, 1)) {
    if (A.pendingSends) A.endAfterSend = true;
    else Done();
  }
}

void ph_AutoLoginRx(int c) {
  if (c < 0) {
    if (A.step) os_LogStdErr("PHONEBK: AutoLogin reset\n");
    bool was = A.step != 0;
    A.step = 0;
    A.items.clear();
    A.endAfterSend = false;
    A.pendingSends = 0;
    Wipe(A.password);
    A.script.clear();
    A.tail.clear();
    ph_SendLaterClear();
    if (was) State(false);
    return;
  }
  A.tail += (char)c;
  if (A.tail.size() > kTail) A.tail.erase(0, A.tail.size() - kTail);
  if (!A.step || A.endAfterSend) return;
  const ALITEM* w = Find(true, A.step);
  if (!w) {
    Done();
    return;
  }
  if (w->text.empty() || A.tail.size() < w->text.size() ||
      A.tail.compare(A.tail.size() - w->text.size(), w->text.size(), w->text) != 0)
    return;
  os_LogStdErr("PHONEBK: AutoLogin step %d: the prompt came\n", A.step);
  if (const ALITEM* s = Find(false, A.step)) Send(*s, 250);
  A.step++;
  A.stepSince = os_RelTime();
  A.warned = false;
  if (!Find(true, A.step)) {
    if (A.pendingSends) A.endAfterSend = true;
    else Done();
  }
}

void ph_AutoLoginSent() {
  if (A.pendingSends > 0) A.pendingSends--;
  if (A.endAfterSend && !A.pendingSends) Done();
}

void ph_AutoLoginTick() {
  if (!A.step || A.endAfterSend || A.warned) return;
  if (os_RelTime() - A.stepSince < PromptWait()) return;
  A.warned = true;
  const ALITEM* w = Find(true, A.step);
  char text[200];
  snprintf(text, sizeof text, "AutoLogin stopped: the host did not send \"%.60s\" within %u seconds",
           w ? w->text.c_str() : "", (unsigned)(PromptWait() / 1000));
  os_LogStdErr("PHONEBK: %s\n", text);
  if (ph_Host().statusText) ph_Host().statusText(text);
  ph_AutoLoginRx(-1);
}

bool ph_AutoLoginRunning() { return A.step != 0; }
int ph_AutoLoginStep() { return A.step; }
