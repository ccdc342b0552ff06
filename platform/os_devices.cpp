// Devices of the desktop: sound (tones and WAV files through ALSA, played on threads of their
// own), the printer (CUPS through "lp", or "FILE:<path>"), the clipboard and the primary selection.
#include "platform/os_gui_p.h"
#include "platform/os_template.h"

#include <QApplication>
#include <QClipboard>
#include <alsa/asoundlib.h>
#include <cups/cups.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// ---- sound -------------------------------------------------------------------------------
namespace {
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::mutex g_soundLock; // one sound at a time, in call order

snd_pcm_t* OpenPcm(unsigned rate, unsigned channels, snd_pcm_format_t fmt) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 200000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// Whether a sound device answers. Asked once, on a thread of its own (started with the
// platform), since opening a sound server may take its time; a caller waits for the answer a
// short while only, and a device that has not answered by then counts as none.
struct SOUNDPROBE {
  std::mutex m;
  std::condition_variable cv;
  int works = -1; // -1 not known yet
  bool started = false;
};
SOUNDPROBE g_probe;

void StartProbe() {
  std::lock_guard<std::mutex> g(g_probe.m);
  if (g_probe.started) return;
  g_probe.started = true;
  std::thread([] {
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    int ok = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) >= 0 ? 1 : 0;
    if (pcm) snd_pcm_close(pcm);
    if (!ok) os_LogStdErr("os: no sound device, sounds are skipped\n");
    std::lock_guard<std::mutex> g(g_probe.m);
    g_probe.works = ok;
    g_probe.cv.notify_all();
  }).detach();
}

bool SoundWorks() {
  StartProbe();
  std::unique_lock<std::mutex> l(g_probe.m);
  g_probe.cv.wait_for(l, std::chrono::milliseconds(150), [] { return g_probe.works >= 0; });
  return g_probe.works == 1;
}
} // namespace

void osw_StartSoundProbe() { StartProbe(); }

namespace {
void PlayFrames(snd_pcm_t* pcm, const BYTE* data, size_t frames, size_t frameBytes) {
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, frames);
    if (n < 0) {
      if (snd_pcm_recover(pcm, (int)n, 1) < 0) return;
      continue;
    }
    data += (size_t)n * frameBytes;
    frames -= (size_t)n;
  }
  snd_pcm_drain(pcm);
}

} // namespace

int os_Beep(ULONG hz, ULONG ms) {
  if (hz == 0 || ms == 0) return SoundWorks() ? 1 : 0;
  if (!SoundWorks()) return 0;
  if (ms > 10000) ms = 10000;
  if (hz > 20000) hz = 20000;
  std::thread([hz, ms] {
    std::lock_guard<std::mutex> g(g_soundLock);
    const unsigned rate = 44100;
    snd_pcm_t* pcm = OpenPcm(rate, 1, SND_PCM_FORMAT_S16_LE);
    if (!pcm) return;
    size_t frames = (size_t)rate * ms / 1000;
    std::vector<int16_t> buf(frames);
    for (size_t i = 0; i < frames; i++) // square wave, as a speaker beeps
      buf[i] = (int16_t)((fmod((double)i * hz / rate, 1.0) < 0.5) ? 6000 : -6000);
    PlayFrames(pcm, (const BYTE*)buf.data(), frames, 2);
    snd_pcm_close(pcm);
  }).detach();
  return 1;
}

int os_PlayWav(const char* file, int) {
  std::string data;
  OS_WAVINFO w;
  if (!file || !os_ReadFile(file, data)) {
    os_LogStdErr("os: cannot read sound file %s\n", file ? file : "(none)");
    return 0;
  }
  if (!os_ParseWav(data.data(), data.size(), &w)) {
    os_LogStdErr("os: %s is not a PCM WAV file\n", file);
    return 0;
  }
  if (!SoundWorks()) return 0;
  std::thread([w, data = std::move(data)] {
    std::lock_guard<std::mutex> g(g_soundLock);
    snd_pcm_t* pcm = OpenPcm(w.rate, w.channels, w.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE);
    if (!pcm) return;
    size_t frameBytes = (size_t)w.channels * w.bits / 8;
    PlayFrames(pcm, (const BYTE*)data.data() + w.offset, w.bytes / frameBytes, frameBytes);
    snd_pcm_close(pcm);
  }).detach();
  return 1;
}

// ---- printer -----------------------------------------------------------------------------
struct os_printer_ {
  int fd = -1;           // FILE: target
  std::string dest;      // CUPS destination, "" for the default
  std::string title;
  std::string data;      // collected for "lp"
  bool toFile = false;
  ULONG options = 0;     // os_PrinterSetOptions; 0 none
};

int os_PrinterSetOptions(HPRINTER p, ULONG options) {
  if (!p) return 1;
  p->options = options;
  return 0;
}

// The spooler's text options: characters and lines per inch for the font size, landscape.
static void PrinterOptionArgs(ULONG options, std::vector<std::string>& args) {
  ULONG points = (options >> 16) & 0x7FFF;
  if (points >= 4 && points <= 72) {
    char b[32];
    snprintf(b, sizeof b, "cpi=%.1f", 120.0 / points);
    args.push_back("-o");
    args.push_back(b);
    snprintf(b, sizeof b, "lpi=%.1f", 60.0 / points);
    args.push_back("-o");
    args.push_back(b);
  }
  if (options & 0x80000000u) {
    args.push_back("-o");
    args.push_back("landscape");
  }
}

// Text in the program's code page becomes UTF-8 for the spooler and for printer files.
static std::string SpoolText(const std::string& data, int codepage) {
  if (codepage == OS_CP_UTF8) return data;
  std::string out;
  out.reserve(data.size());
  for (unsigned char c : data) os_AppendUtf8(out, c < 128 ? c : os_CodePageToUnicode(codepage, c));
  return out;
}

std::vector<std::string> os_QueryPrinters() {
  std::vector<std::string> names;
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; i++)
    if (dests[i].name && !dests[i].instance) names.push_back(dests[i].name);
  cupsFreeDests(n, dests);
  return names;
}

int os_PrinterOpen(HPRINTER* printer, const char* name, const char* jobTitle) {
  if (!printer) return 1;
  *printer = nullptr;
  std::string n = name ? name : "";
  HPRINTER p = new os_printer_;
  p->title = jobTitle && *jobTitle ? jobTitle : "TEV";
  if (n.compare(0, 5, "FILE:") == 0) {
    std::string path = n.substr(5);
    p->fd = path.empty() ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (p->fd < 0) {
      int e = path.empty() ? ENOENT : errno;
      os_LogStdErr("os: printer file %s: %s\n", path.c_str(), OSYS::ErrorText(e).c_str());
      delete p;
      return e ? e : 1;
    }
    p->toFile = true;
  } else {
    // "name|driver|port"; the default printer's entry, "*" or nothing means the CUPS default.
    std::string first = n.substr(0, n.find('|'));
    if (first != "Default Printer" && first != "*") p->dest = first;
    // Ask the spooler now, so that a missing printer is reported instead of a silent loss.
    cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, p->dest.empty() ? nullptr : p->dest.c_str(), nullptr);
    if (!d) {
      os_LogStdErr("os: no printer %s: %s\n", p->dest.empty() ? "(default)" : p->dest.c_str(), cupsLastErrorString());
      delete p;
      return ENODEV;
    }
    cupsFreeDests(1, d);
  }
  *printer = p;
  return 0;
}

int os_PrinterWrite(HPRINTER p, const void* data, size_t n) {
  if (!p) return 1;
  if (!data || n == 0) return 0;
  if (!p->toFile) {
    p->data.append((const char*)data, n);
    return 0;
  }
  // a printer file is read by people: text of a code page is stored as UTF-8
  std::string text;
  if (p->options & 0xFFFF) {
    text = SpoolText(std::string((const char*)data, n), (int)(p->options & 0xFFFF));
    data = text.data();
    n = text.size();
  }
  const char* b = (const char*)data;
  while (n > 0) {
    ssize_t w = write(p->fd, b, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    b += w;
    n -= (size_t)w;
  }
  return 0;
}

int os_PrinterClose(HPRINTER p) {
  if (!p) return 1;
  int rc = 0;
  if (p->toFile) {
    if (close(p->fd) != 0) rc = errno;
  } else if (!p->data.empty()) {
    // lp gets its arguments as a vector: printer and title names never reach a shell.
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
      rc = errno;
    } else {
      std::vector<std::string> args = {"lp", "-s", "-t", p->title};
      if (p->options) {
        PrinterOptionArgs(p->options, args);
        if (p->options & 0xFFFF) p->data = SpoolText(p->data, (int)(p->options & 0xFFFF));
      }
      if (!p->dest.empty()) {
        args.push_back("-d");
        args.push_back(p->dest);
      }
      args.push_back("--");
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      pid_t pid = 0;
      rc = posix_spawnp(&pid, "lp", &fa, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&fa);
      close(in[0]);
      if (rc != 0) {
        os_LogStdErr("os: cannot start lp: %s\n", OSYS::ErrorText(rc).c_str());
        close(in[1]);
      } else {
        // Feeding and waiting happen on a thread: a slow spooler never holds the window.
        std::thread([pid, fd = in[1], data = std::move(p->data), dest = p->dest] {
          const char* b = data.data();
          size_t n = data.size();
          while (n > 0) {
            ssize_t w = write(fd, b, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            b += w;
            n -= (size_t)w;
          }
          close(fd);
          int st = 0;
          while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
          if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            os_LogStdErr("os: printing to %s failed (lp status %d)\n", dest.empty() ? "the default printer" : dest.c_str(),
                         WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        }).detach();
      }
    }
  }
  delete p;
  return rc;
}

// ---- clipboard ---------------------------------------------------------------------------
bool os_ClipWrite(const char* text, size_t n) {
  if (!qApp || !text) return false;
  QString t = osw_QString(text, n);
  bool ok = false;
  osw_OnMain([&] {
    QClipboard* c = QGuiApplication::clipboard();
    if (!c) return;
    c->setText(t);
    ok = true;
  });
  return ok;
}

bool os_ClipRead(std::string& text) {
  text.clear();
  if (!qApp) return false;
  bool ok = false;
  osw_OnMain([&] {
    QClipboard* c = QGuiApplication::clipboard();
    if (!c) return;
    QString t = c->text();
    if (t.isEmpty()) return;
    text = osw_Utf8(t);
    ok = true;
  });
  return ok;
}

namespace {
std::string g_ownSelection; // used where the windowing system keeps no primary selection
}

bool os_SelectionWrite(const char* text, size_t n) {
  if (!qApp || !text) return false;
  QString t = osw_QString(text, n);
  osw_OnMain([&] {
    QClipboard* c = QGuiApplication::clipboard();
    if (c && c->supportsSelection()) c->setText(t, QClipboard::Selection);
    else g_ownSelection.assign(text, n);
  });
  return true;
}

bool os_SelectionRead(std::string& text) {
  text.clear();
  if (!qApp) return false;
  osw_OnMain([&] {
    QClipboard* c = QGuiApplication::clipboard();
    if (c && c->supportsSelection()) text = osw_Utf8(c->text(QClipboard::Selection));
    else text = g_ownSelection;
  });
  return !text.empty();
}
