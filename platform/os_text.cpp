// Resource texts by number: the compiled-in string table (":/tev/strings.txt"), read once on
// first use, then only looked up. Lists inside texts are split with os_SplitText.
#include "platform/vplat.h"
#include "platform/os_text.h"

#include <QFile>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
struct TEXTTABLE {
  std::once_flag loaded;
  std::unordered_map<uint64_t, std::string> texts; // never changed after the load
  std::atomic<int> language{0};
};

TEXTTABLE& Table() {
  static TEXTTABLE t;
  return t;
}

// Number (and optional ".language") at the start of a line; false when it is not one.
bool ParseKey(const char* p, const char* end, uint64_t& key) {
  auto number = [&](uint32_t& v) {
    if (p == end || *p < '0' || *p > '9') return false;
    uint64_t n = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      n = n * 10 + (uint64_t)(*p++ - '0');
      if (n > 0xFFFFFFFFu) return false;
    }
    v = (uint32_t)n;
    return true;
  };
  uint32_t id = 0, language = 0;
  if (!number(id)) return false;
  if (p < end && *p == '.') {
    ++p;
    if (!number(language) || language == 0) return false;
  }
  if (p != end) return false;
  key = os_TextKey(id, language);
  return true;
}

void Load(TEXTTABLE& t) {
  QFile file(QStringLiteral(":/tev/strings.txt"));
  if (!file.open(QIODevice::ReadOnly)) {
    os_LogStdErr("os_GetText: string table not found, every text is empty\n");
    return;
  }
  const QByteArray data = file.readAll();
  OS_TEXTPARSE parsed;
  os_TextParse(data.constData(), (size_t)data.size(), parsed);
  for (int line : parsed.badLines) os_LogStdErr("os_GetText: string table line %d skipped\n", line);
  t.texts = std::move(parsed.texts);
}
} // namespace

std::string os_TextUnescape(const char* s, size_t n) {
  std::string r;
  r.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < n) {
      char e = s[i + 1];
      char d = e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e == '\\' ? '\\' : 0;
      if (d) {
        r += d;
        ++i;
        continue;
      }
    }
    r += c;
  }
  return r;
}

void os_TextParse(const char* data, size_t size, OS_TEXTPARSE& out) {
  const char* p = data;
  const char* end = data + size;
  int lineNo = 0;
  while (p < end) {
    const char* eol = p;
    while (eol < end && *eol != '\n') ++eol;
    const char* next = eol < end ? eol + 1 : eol;
    ++lineNo;
    if (eol > p && eol[-1] == '\r') --eol; // a table saved with CR LF line ends
    if (eol > p && *p != '#') {
      const char* tab = p;
      while (tab < eol && *tab != '\t') ++tab;
      uint64_t key = 0;
      if (tab == eol || !ParseKey(p, tab, key) || out.texts.count(key))
        out.badLines.push_back(lineNo);
      else
        out.texts.emplace(key, os_TextUnescape(tab + 1, (size_t)(eol - tab - 1)));
    }
    p = next;
  }
}

// All texts live in the program's one table, so the module does not choose among tables.
const char* os_GetText(ULONG id, HMODULE) {
  TEXTTABLE& t = Table();
  std::call_once(t.loaded, Load, std::ref(t));
  int language = t.language.load(std::memory_order_relaxed);
  if (language > 0) {
    auto it = t.texts.find(os_TextKey(id, (uint32_t)language));
    if (it != t.texts.end()) return it->second.c_str();
  }
  auto it = t.texts.find(os_TextKey(id, 0));
  return it != t.texts.end() ? it->second.c_str() : "";
}

// Texts marked for this language are preferred from now on; others stay as they are.
void os_SetLanguage(int language) {
  Table().language.store(language > 0 ? language : 0, std::memory_order_relaxed);
}

// A trailing separator ends the last item and starts no empty one; empty items between
// separators are kept, since callers count positions.
std::vector<std::string> os_SplitText(const char* text, char sep) {
  std::vector<std::string> items;
  if (!text || !*text) return items;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == sep || *p == 0) {
      if (*p == 0 && p == start && !items.empty()) break; // nothing after the last separator
      items.emplace_back(start, (size_t)(p - start));
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return items;
}
