// Caret notation: "^" and the next character (taken in upper case) make control characters,
// bytes, date and time fields, the version, the instance and the connection's login data.
#include "core/caret.h"

#include "core/tevmain.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {
// Expands caret codes in one pass from left to right, building a new string that is not scanned
// again, so a caret inside a user name or password stays as it is. Both msc_ExpandCarets forms run
// through msc_Expand. The login record is shared: msc_SetConnectionLogin fills it, and the codes
// ^% and ^& read it under its lock.
struct CARETLOGIN {
  std::mutex lock;
  std::string user, password;
  int passwordUses = 0; // within the current connection
};
CARETLOGIN& Login() {
  static CARETLOGIN l;
  return l;
}

int msc_Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = (char)std::toupper((unsigned char)c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void msc_Two(std::string& out, int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  out += b;
}

std::string msc_Cut63(const std::string& s) { return s.size() > 63 ? s.substr(0, 63) : s; }

// Counts the use and copies the password under the lock, then releases it before asking, so other
// threads are not held up while the question is open. From the second use on each one asks; a
// refusal still counts and yields empty text.
std::string msc_Password() {
  CARETLOGIN& l = Login();
  std::string pw;
  int uses;
  {
    std::lock_guard<std::mutex> g(l.lock);
    pw = l.password;
    uses = ++l.passwordUses;
  }
  if (uses >= 2) {
    const char* q = os_GetText(10335);
    if (!*q) q = "Are you sure you want to use the host password again in this session?";
    int r = os_MessageBox(Main.hwndMainWin, q, OS_MB_YESNO);
    if (r != OS_MBID_YES && r != OS_MBID_OK) return std::string();
  }
  return msc_Cut63(pw);
}

std::string msc_Expand(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  // Read once, so the date and time fields of one text agree.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  for (size_t i = 0; i < n; i++) {
    if (s[i] != '^') {
      out += s[i];
      continue;
    }
    if (i + 1 >= n) break; // a caret at the end has no code
    char c = (char)std::toupper((unsigned char)s[++i]);
    switch (c) {
    case '!': out += "^!"; break;
    case '^': out += '^'; break;
    case '@': out += '\0'; break;
    case '(': {
      // "^(1b)" gives 1 * 16 + 11 = 27 and skips the three characters after the bracket. Without
      // two hex digits and a closing bracket the code is a plain control character, 40 % 32 = 8.
      int h1 = i + 1 < n ? msc_Hex(s[i + 1]) : -1, h2 = i + 2 < n ? msc_Hex(s[i + 2]) : -1;
      if (h1 >= 0 && h2 >= 0 && i + 3 < n && s[i + 3] == ')') {
        out += (char)(h1 * 16 + h2);
        i += 3;
      } else {
        out += (char)('(' % 32);
      }
      break;
    }
    case '1': msc_Two(out, tm.tm_mday); break;
    case '2': msc_Two(out, tm.tm_mon + 1); break;
    case '3': msc_Two(out, tm.tm_year % 100); break;
    case '4': msc_Two(out, tm.tm_hour); break;
    case '5': msc_Two(out, tm.tm_min); break;
    case '6': msc_Two(out, tm.tm_sec); break;
    case '8': msc_Two(out, Main.instance); break;
    case '9': out += TEV_VERSION TEV_PLATFORM_SUFFIX; break;
    case '%': {
      std::lock_guard<std::mutex> g(Login().lock);
      out += msc_Cut63(Login().user);
      break;
    }
    // Takes the login lock itself, so it must not be called with that lock held.
    case '&': out += msc_Password(); break;
    case '7': {
      STRING name = os_QueryComputerName();
      out += name.IsEmpty() ? "<N/A>" : name.c_str();
      break;
    }
    default: out += (char)((unsigned char)c % 32); break;
    }
  }
  return out;
}
} // namespace

void msc_SetConnectionLogin(const char* user, const char* password) {
  CARETLOGIN& l = Login();
  std::lock_guard<std::mutex> g(l.lock);
  l.user = user ? user : "";
  l.password = password ? password : "";
  l.passwordUses = 0;
}

LONG msc_ExpandCarets(std::string& text) {
  text = msc_Expand(text.data(), text.size());
  return (LONG)text.size();
}

LONG msc_ExpandCarets(char* text, size_t size) {
  if (!text || size == 0) return 0;
  size_t n = strnlen(text, size - 1);
  std::string r = msc_Expand(text, n);
  if (r.size() > size - 1) r.resize(size - 1); // cut to the caller's buffer
  // Copied by length because ^@ puts NUL bytes inside the result: "A^@B" returns 3, though strlen
  // would give 1.
  std::memcpy(text, r.data(), r.size());
  text[r.size()] = 0;
  return (LONG)r.size();
}
