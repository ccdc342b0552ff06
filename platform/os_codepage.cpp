// The program's 8-bit code pages and Unicode: tables built once from iconv, UTF-8 and UTF-16
// conversions of WSTRING, and the OEM <-> ANSI conversions.
#include "platform/vplat.h"

#include <iconv.h>

#include <QChar>

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Translates between 8-bit code pages, UTF-8, UTF-16 and single Unicode characters. Byte
// conversions go through cp_Table, which builds a page's two-way table on first use and hands out
// the same table from then on. cp_Convert joins two such tables by way of Unicode. The UTF-8
// decoder in WSTRING replaces bad input with U+FFFD, and os_Utf8ToUtf32 relies on it.
struct CPTABLE {
  std::array<char32_t, 256> toUni;
  std::unordered_map<char32_t, unsigned char> fromUni;
};

const char* cp_IconvName(int codepage) {
  switch (codepage) {
  case 437: return "CP437";
  case 850: return "CP1252"; // the program's number for the Windows character set
  case 1250: return "CP1250";
  case 1251: return "CP1251";
  case 1280: return "CP1253";
  // No name means cp_Build leaves the table as it starts, each byte standing for the character of
  // the same number.
  default: return nullptr;
  }
}

// One table per page; bytes iconv cannot map keep their own value (as Latin-1).
void cp_Build(CPTABLE& t, const char* name) {
  for (int c = 0; c < 256; c++) t.toUni[c] = (char32_t)c;
  iconv_t cd = name ? iconv_open("UTF-32LE", name) : (iconv_t)-1;
  if (cd != (iconv_t)-1) {
    for (int c = 0; c < 256; c++) {
      char in = (char)c;
      unsigned char out[8];
      char* ip = &in;
      char* op = (char*)out;
      size_t il = 1, ol = sizeof out;
      // Puts the converter back in its initial state, so a byte that failed cannot affect the next
      // one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Accepts exactly one character, four bytes of output. In CP1252 byte 0x80 gives AC 20 00
      // 00, which is U+20AC.
      if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == sizeof out - 4)
        t.toUni[c] = (char32_t)(out[0] | out[1] << 8 | out[2] << 16 | (char32_t)out[3] << 24);
    }
    iconv_close(cd);
  }
  // Runs downwards so that when two bytes share a character, the lowest byte is written last and
  // wins.
  for (int c = 255; c >= 0; c--) t.fromUni[t.toUni[c]] = (unsigned char)c;
}

const CPTABLE& cp_Table(int codepage) {
  static CPTABLE tables[6];
  static std::once_flag once[6];
  static const int pages[6] = {437, 850, 1250, 1251, 1280, 0};
  // Slot 5 serves every page number not in the list. call_once lets threads race for the first
  // use; afterwards the table is only read and needs no lock.
  int k = 5;
  for (int i = 0; i < 5; i++)
    if (pages[i] == codepage) k = i;
  std::call_once(once[k], [k] { cp_Build(tables[k], cp_IconvName(pages[k])); });
  return tables[k];
}

// Works in place, one byte for one byte. From 437 to 850, 0x82 becomes U+00E9 and then 0xE9; a
// character the target page lacks leaves its byte as it was.
void cp_Convert(int from, int to, char* s, size_t n) {
  if (!s) return;
  const CPTABLE& a = cp_Table(from);
  const CPTABLE& b = cp_Table(to);
  for (size_t i = 0; i < n; i++) {
    auto it = b.fromUni.find(a.toUni[(unsigned char)s[i]]);
    if (it != b.fromUni.end()) s[i] = (char)it->second;
  }
}

void u16_Append(std::u16string& s, char32_t u) {
  if (u >= 0x10000) {
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D, its lower ten 0x200 give
    // DE00.
    u -= 0x10000;
    s.push_back((char16_t)(0xD800 + (u >> 10)));
    s.push_back((char16_t)(0xDC00 + (u & 0x3FF)));
  } else {
    s.push_back((char16_t)u);
  }
}

} // namespace

char32_t os_CodePageToUnicode(int codepage, unsigned char c) { return cp_Table(codepage).toUni[c]; }

// Gives -1 when the page has no byte for the character, so test the result before narrowing it.
int os_UnicodeToCodePage(int codepage, char32_t u) {
  const CPTABLE& t = cp_Table(codepage);
  auto it = t.fromUni.find(u);
  return it == t.fromUni.end() ? -1 : it->second;
}

// U+20AC takes three bytes, E2 82 AC. The value is not checked here: callers must pass neither
// surrogates nor values above 0x10FFFF.
void os_AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += (char)u;
  } else if (u < 0x800) {
    out += (char)(0xC0 | (u >> 6));
    out += (char)(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += (char)(0xE0 | (u >> 12));
    out += (char)(0x80 | ((u >> 6) & 0x3F));
    out += (char)(0x80 | (u & 0x3F));
  } else {
    out += (char)(0xF0 | (u >> 18));
    out += (char)(0x80 | ((u >> 12) & 0x3F));
    out += (char)(0x80 | ((u >> 6) & 0x3F));
    out += (char)(0x80 | (u & 0x3F));
  }
}

char32_t os_FoldCase(char32_t u) { return u > 0x10FFFF ? u : QChar::toCaseFolded(u); }

std::u32string os_Utf8ToUtf32(const char* s, size_t n) {
  std::u32string out;
  if (!s) return out;
  // The copy supplies the ending zero that s need not have. Conversion stops at the first zero
  // byte within n.
  WSTRING w(std::string(s, n).c_str());
  const std::u16string& t = w.Std();
  for (size_t i = 0; i < t.size(); i++) {
    char32_t u = t[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      i++;
    }
    out += u;
  }
  return out;
}

void os_OemToAnsi(char* s, size_t n) { cp_Convert(437, 850, s, n); }
void os_AnsiToOem(char* s, size_t n) { cp_Convert(850, 437, s, n); }

// Goes by n alone, so zero bytes inside the text are converted like the others.
WSTRING::WSTRING(const char* bytes, size_t n, int codepage) {
  if (!bytes) return;
  const CPTABLE& t = cp_Table(codepage);
  s_.reserve(n);
  for (size_t i = 0; i < n; i++) u16_Append(s_, t.toUni[(unsigned char)bytes[i]]);
}

// UTF-8 in; a malformed or overlong sequence gives U+FFFD for its first byte.
WSTRING::WSTRING(const char* utf8) {
  if (!utf8) return;
  const unsigned char* p = (const unsigned char*)utf8;
  while (*p) {
    unsigned c = *p;
    // Length from the lead byte; 0 marks a stray continuation byte or one from 0xF8 up.
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t u = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0;
    // The ending zero is no continuation byte, so a sequence cut short stops here and nothing past
    // the end is read.
    for (int k = 1; ok && k < len; k++) {
      if ((p[k] & 0xC0) != 0x80) ok = false;
      else u = (u << 6) | (p[k] & 0x3F);
    }
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values beyond Unicode: C0 80 decodes to 0, below the
    // minimum of 0x80 for two bytes.
    if (ok && (u < minimum[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))) ok = false;
    if (!ok) {
      u16_Append(s_, 0xFFFD);
      // Steps one byte only, so E2 82 41 gives two U+FFFD and then the A is kept.
      p++;
      continue;
    }
    u16_Append(s_, u);
    p += len;
  }
}

std::string WSTRING::Utf8() const {
  std::string out;
  for (size_t i = 0; i < s_.size(); i++) {
    char32_t u = s_[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s_.size() && s_[i + 1] >= 0xDC00 && s_[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s_[i + 1] - 0xDC00);
      i++;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD; // lone surrogate
    }
    os_AppendUtf8(out, u);
  }
  return out;
}

