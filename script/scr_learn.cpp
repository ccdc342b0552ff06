// Learn mode: records a dialogue with the host while the user types and turns it into wait and
// send steps, written as a REXX script or handed to a host directory entry as its login.
//
// The raw recording lives in the private runtime directory (mode 0600, the instance's number
// in its name) and is removed after the conversion. A typed secret never reaches it: the bytes
// of a typed line are held until the line ends, and when the host did not echo them, or the
// prompt before them asks for a password, only a marker is recorded. The script then asks
// for the secret with hidden input (or the entry's stored password is used).
#include "script/scr_learn.h"

#include "core/term.h"
#include "core/tevmain.h"
#include "tev/progopts.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
struct LEARN {
  int fd = -1;
  bool toEntry = false;
  std::string entry;
  std::string path;
  std::string pendingSent;  // the typed line not yet recorded
  std::string pendingRecv;  // what the host sent meanwhile (its echo, mostly)
  std::string window;       // the last received characters, for the prompt
  bool secretPrompt = false;
  bool lineDone = false;    // the typed line ended; its echo is awaited
};
LEARN Learn;

void DefaultStore(const char* entry, const std::string& steps) {
  size_t n = 0;
  for (char c : steps) n += c == '|';
  os_LogStdErr("LEARN: %u steps for the host directory entry %s (the host directory is not built)\n",
               (unsigned)n, entry ? entry : "");
}

void Put(char dir, unsigned char c) {
  if (Learn.fd < 0) return;
  unsigned char rec[2] = {(unsigned char)dir, c};
  if (write(Learn.fd, rec, 2) != 2) {
    os_LogStdErr("LEARN: %s: %s; recording stopped\n", Learn.path.c_str(), strerror(errno));
    close(Learn.fd);
    Learn.fd = -1;
  }
}

bool LooksSecret(const std::string& window) {
  std::string w;
  for (char c : window) w += (char)tolower((unsigned char)c);
  while (!w.empty() && (unsigned char)w.back() <= ' ') w.pop_back();
  if (w.empty() || (w.back() != ':' && w.back() != '>' && w.back() != '?')) return false;
  for (const char* k : {"password", "passwort", "passphrase", "passcode", "pin"}) {
    size_t at = w.rfind(k);
    if (at != std::string::npos && w.size() - at < strlen(k) + 8) return true;
  }
  return false;
}

// Records the typed line: its bytes, or a secret's marker.
void FlushLine() {
  if (Learn.pendingSent.empty()) return;
  std::string typed = Learn.pendingSent;
  std::string printable;
  for (char c : typed) if ((unsigned char)c >= ' ') printable += c;
  bool echoed = printable.empty() || Learn.pendingRecv.find(printable) != std::string::npos;
  bool secret = !printable.empty() && (Learn.secretPrompt || !echoed);
  if (secret) {
    Put('P', 0);
    for (char c : typed) if ((unsigned char)c < ' ') Put('O', (unsigned char)c); // the line end
  } else {
    for (char c : typed) Put('O', (unsigned char)c);
  }
  for (char c : Learn.pendingRecv) Put('I', (unsigned char)c);
  Learn.pendingSent.clear();
  Learn.pendingRecv.clear();
  Learn.lineDone = false;
}

std::string Caret(unsigned char c) {
  if (c == '^') return "^(5E)";
  if (c < 32 || c == 127) return std::string("^") + (char)((c + 64) & 127);
  return std::string(1, (char)c);
}
} // namespace

void (*scr_StoreLearned)(const char* entry, const std::string& steps) = DefaultStore;

std::string scr_LearnFile() {
  char name[64];
  snprintf(name, sizeof name, "LEARN-%d.RAW", Main.instance);
  return std::string(OSYS::RuntimeDir().c_str()) + "/" + name;
}

void scr_LearnStart(bool toEntry, const char* entry) {
  if (Learn.fd >= 0) close(Learn.fd);
  Learn = LEARN{};
  Learn.toEntry = toEntry;
  Learn.entry = entry ? entry : "";
  Learn.path = scr_LearnFile();
  unlink(Learn.path.c_str());
  Learn.fd = open(Learn.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Learn.fd < 0) os_LogStdErr("LEARN: cannot create %s: %s\n", Learn.path.c_str(), strerror(errno));
  term_Flags.learning = true;
  term_Notice(os_GetText(toEntry ? 9534 : 10320), 0);
  term_UpdateMenus(0);
}

// Whether the host echoed the typed line so far.
bool Echoed() {
  std::string printable;
  for (char c : Learn.pendingSent) if ((unsigned char)c >= ' ') printable += c;
  return !printable.empty() && Learn.pendingRecv.find(printable) != std::string::npos;
}

void scr_LearnReceived(unsigned char c) {
  if (!term_Flags.learning) return;
  if (Learn.window.size() >= 64) Learn.window.erase(0, Learn.window.size() - 63);
  Learn.window += (char)c;
  if (Learn.pendingSent.empty()) return Put('I', c);
  if (Learn.pendingRecv.size() >= 4096) { // a flood while typing: decided as it stands
    FlushLine();
    return Put('I', c);
  }
  Learn.pendingRecv += (char)c;
  // A typed line is decided once its echo came or the host answered the line end without it
  // (typing may run ahead of the echo, so the line end alone does not decide).
  if (Learn.lineDone && (Echoed() || c == '\n')) FlushLine();
}

void scr_LearnSent(unsigned char c) {
  if (!term_Flags.learning) return;
  if (Learn.lineDone) FlushLine();
  if (Learn.pendingSent.empty()) Learn.secretPrompt = LooksSecret(Learn.window);
  Learn.pendingSent += (char)c;
  if (c == '\r' || c == '\n') Learn.lineDone = true;
}

std::string scr_LearnSteps(const std::string& raw) {
  std::string steps, window, sent;
  bool secret = false;
  size_t i = 0;
  auto addWait = [&] {
    std::string w = window;
    while (!w.empty() && (unsigned char)w.back() < 33 && w.back() != 26) w.pop_back();
    size_t b = w.size();
    while (b > 0 && w.size() - b < 10 && (unsigned char)w[b - 1] > 32) b--;
    std::string word = w.substr(b);
    if (word.empty()) return;
    steps += "W=";
    for (unsigned char c : word) steps += c < 32 ? std::string("^") + (char)(c + 64) : std::string(1, (char)c);
    steps += "|";
  };
  while (i + 1 < raw.size()) {
    char dir = raw[i];
    unsigned char c = (unsigned char)raw[i + 1];
    if (dir == 'I') {
      window += (char)c;
      if (window.size() > 31) window.erase(0, window.size() - 31);
      i += 2;
      continue;
    }
    // A send: the wait before it, then the send run until more than 4 received bytes follow
    // one another; fewer received bytes inside the run go into the window of the next wait.
    addWait();
    window.clear();
    sent.clear();
    secret = false;
    while (i + 1 < raw.size()) {
      if (raw[i] == 'O' || raw[i] == 'P') {
        if (raw[i] == 'P') secret = true;
        else sent += Caret((unsigned char)raw[i + 1]); // kept whole
        i += 2;
        continue;
      }
      size_t run = 0;
      while (i + 2 * run + 1 < raw.size() && raw[i + 2 * run] == 'I') run++;
      if (run > 4) break;
      for (size_t k = 0; k < run; k++) window += raw[i + 2 * k + 1];
      if (window.size() > 31) window.erase(0, window.size() - 31);
      i += 2 * run;
      if (run == 0) i += 2; // an unknown record
    }
    if (secret) steps += "P=" + sent + "|";
    else steps += "S=" + sent + "|";
  }
  return steps;
}

std::string scr_LearnScript(const std::string& steps) {
  std::string out = "/* REXX (CREATED BY TEV LEARN MODE) */\n\nCALL TevTimeout 60\n\n";
  size_t at = 0;
  auto quoted = [](const std::string& t) {
    std::string q;
    for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return "\"" + q + "\"";
  };
  while (at < steps.size()) {
    size_t bar = steps.find('|', at);
    std::string step = steps.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    at = bar == std::string::npos ? steps.size() : bar + 1;
    if (step.size() < 2) continue;
    std::string text = step.substr(2);
    if (step[0] == 'W') out += "\nCALL TevWait " + quoted(text) + "\n";
    else if (step[0] == 'S') out += "CALL TevSend " + quoted(text) + "\n";
    else if (step[0] == 'P') { // typed without echo: asked for, never written here
      out += "secret = TevAskP(\"Password:\")\n";
      out += "IF secret = '##CANCEL##' THEN EXIT 3\n";
      out += "CALL TevSendRaw secret\n";
      if (!text.empty()) out += "CALL TevSend " + quoted(text) + "\n";
    }
  }
  return out;
}

std::string scr_LearnStop(const char* saveAs) {
  if (!term_Flags.learning) return "";
  FlushLine();
  term_Flags.learning = false;
  term_UpdateMenus(0);
  std::string raw;
  if (Learn.fd >= 0) {
    close(Learn.fd);
    Learn.fd = -1;
    os_ReadFile(Learn.path.c_str(), raw);
  }
  unlink(Learn.path.c_str());
  std::string steps = scr_LearnSteps(raw);
  if (Learn.toEntry) {
    scr_StoreLearned(Learn.entry.c_str(), steps);
    return "";
  }
  std::string file = saveAs ? saveAs : "";
  if (file.empty()) {
    std::string dir = FILENAME(Main.workDir, ProgOpts.ScriptPath).c_str();
    if (!os_FileDialog(Main.hwndMainWin, os_GetText(9168), dir.c_str(), "*.trx", true, file)) return ""; // discarded
    if (file.find('.') == std::string::npos) file += ".trx";
  }
  std::string text = scr_LearnScript(steps);
  if (!os_WriteFile(file.c_str(), text.data(), text.size())) {
    int err = errno;
    STRING msg;
    msg.Printf(os_GetText(9408), file.c_str(), OSYS::ErrorText(err).c_str(), err);
    os_MessageBox(Main.hwndMainWin, msg, OS_MB_ERROR);
    return "";
  }
  os_LogStdErr("LEARN: %s written\n", file.c_str());
  return file;
}
