// The INI store: one text file of [sections] and key=value lines, shared by every instance of
// the user. Names are kept byte for byte (a section "Tev-A-Tel " keeps its trailing space).
// Every operation re-reads the file under a lock file, so instances see each other's writes;
// writes replace the file atomically. Line ends and backslashes inside values are escaped.
#include "platform/vplat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {
struct INIKEY {
  std::string key, value;
};
struct INISECTION {
  std::string name;
  std::vector<INIKEY> keys;
};
typedef std::vector<INISECTION> INIFILE;

std::mutex g_iniLock;

std::string IniPath() {
  const char* p = getenv("TEV_INI");
  if (p && *p) return p;
  STRING dir = OSYS::ConfigDir();
  OSYS::MakeDir(dir);
  return std::string(FILENAME(dir, "tev.ini").c_str());
}

std::string Escape(const std::string& v) {
  std::string o;
  for (char c : v) {
    if (c == '\\') o += "\\\\";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else o += c;
  }
  return o;
}

std::string Unescape(const std::string& v) {
  std::string o;
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      o += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else o += v[i];
  }
  return o;
}

INIFILE Parse(const std::string& text) {
  INIFILE f;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    std::string line = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    pos = e == std::string::npos ? text.size() : e + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      f.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || f.empty()) continue; // not ours: dropped on the next write
    f.back().keys.push_back({Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1))});
  }
  return f;
}

std::string Format(const INIFILE& f) {
  std::string o;
  for (const auto& s : f) {
    o += "[" + s.name + "]\n";
    for (const auto& k : s.keys) o += Escape(k.key) + "=" + Escape(k.value) + "\n";
    o += "\n";
  }
  return o;
}

// Runs fn over the file under the lock; writes it back when fn returns true. A file that is
// there but cannot be read (no regular file, no access) is never written over; it is reported
// once, after the lock is given back (the box may run events that use the store).
bool g_iniReported = false;
template <class FN> void WithIni(bool write, FN fn) {
  bool& reported = g_iniReported;
  int readErr = 0;
  std::string path = IniPath();
  {
    std::lock_guard<std::mutex> g(g_iniLock);
    std::string lockPath = path + ".lock";
    int lfd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lfd >= 0) flock(lfd, write ? LOCK_EX : LOCK_SH);
    std::string text;
    if (!os_ReadFile(path.c_str(), text) && errno != ENOENT) readErr = errno;
    INIFILE f = Parse(text);
    if (fn(f) && write && !readErr) {
      std::string out = Format(f);
      if (!os_WriteFile(path.c_str(), out.data(), out.size()))
        os_LogStdErr("INI store %s not written: %s\n", path.c_str(), strerror(errno));
    }
    if (lfd >= 0) {
      flock(lfd, LOCK_UN);
      close(lfd);
    }
  }
  if (readErr && !reported) {
    reported = true;
    os_ShowFileError(path.c_str(), readErr);
  }
}

INISECTION* FindSection(INIFILE& f, const char* name) {
  for (auto& s : f)
    if (s.name == name) return &s;
  return nullptr;
}
} // namespace

int os_IniMgr(int op, int, const char* section, const char* key, char* buffer, int size, int) {
  if (!section) return 0;
  int result = 0;
  if (op == OS_INI_READ) {
    if (buffer && size > 0) buffer[0] = 0;
    WithIni(false, [&](INIFILE& f) {
      INISECTION* s = FindSection(f, section);
      if (!s || !key) return false;
      for (auto& k : s->keys)
        if (k.key == key) {
          if (buffer && size > 0) {
            size_t n = k.value.size() < (size_t)size - 1 ? k.value.size() : (size_t)size - 1;
            memcpy(buffer, k.value.data(), n);
            buffer[n] = 0;
            result = (int)n;
          }
          break;
        }
      return false;
    });
    return result;
  }
  if (op != OS_INI_WRITE) return 0;
  std::string value = (buffer && size != 0) ? (size < 0 ? std::string(buffer) : std::string(buffer, strnlen(buffer, (size_t)size))) : std::string();
  WithIni(true, [&](INIFILE& f) {
    INISECTION* s = FindSection(f, section);
    if (!key) { // no key: the whole section goes
      if (!s) return false;
      f.erase(f.begin() + (s - f.data()));
      return true;
    }
    if (value.empty()) { // writing nothing deletes the key
      if (!s) return false;
      for (size_t i = 0; i < s->keys.size(); i++)
        if (s->keys[i].key == key) {
          s->keys.erase(s->keys.begin() + (long)i);
          return true;
        }
      return false;
    }
    if (!s) {
      f.push_back({section, {}});
      s = &f.back();
    }
    for (auto& k : s->keys)
      if (k.key == key) {
        k.value = value;
        return true;
      }
    s->keys.push_back({key, value});
    result = (int)value.size();
    return true;
  });
  return result;
}

int os_IniFlag(const char* section, int n, int set) {
  char key[32];
  snprintf(key, sizeof key, "OnceFlag%d", n);
  char buf[8];
  int was = os_IniMgr(OS_INI_READ, 0, section, key, buf, sizeof buf, 0) > 0 && buf[0] == '1';
  if (set && !was) os_IniMgr(OS_INI_WRITE, 0, section, key, (char*)"1", -1, 0);
  return was;
}

void os_IniFlush() {}

bool os_IniReadWindowPos(const char* section, const char* key, OS_SWP* swp) {
  char buf[128];
  if (os_IniMgr(OS_INI_READ, 0, section, key, buf, sizeof buf, 0) <= 0) return false;
  OS_SWP s{};
  if (sscanf(buf, "%d %d %d %d %u", &s.x, &s.y, &s.cx, &s.cy, &s.flags) != 5) return false;
  if (s.cx <= 0 || s.cy <= 0) return false;
  *swp = s;
  return true;
}

void os_IniWriteWindowPos(const char* section, const char* key, const OS_SWP* swp) {
  char buf[128];
  snprintf(buf, sizeof buf, "%d %d %d %d %u", swp->x, swp->y, swp->cx, swp->cy, swp->flags);
  os_IniMgr(OS_INI_WRITE, 0, section, key, buf, -1, 0);
}

int os_RestoreWindowPos(const char* section, const char* key, HWND window) {
  OS_SWP s;
  if (!os_IniReadWindowPos(section, key, &s)) return 0;
  os_SetWindowPos(window, nullptr, s.x, s.y, s.cx, s.cy, OS_SWP_MOVE | OS_SWP_SIZE);
  if (s.flags & OS_SWP_MAXIMIZE) os_SetWindowPos(window, nullptr, 0, 0, 0, 0, OS_SWP_MAXIMIZE);
  return 1;
}

void os_StoreWindowPos(const char* section, const char* key, HWND window) {
  OS_SWP s;
  if (!os_QueryWinPos(window, &s)) return;
  os_IniWriteWindowPos(section, key, &s);
}
