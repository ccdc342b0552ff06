// EMSI check values, field escaping, the EMSI_ICI packet and the packet reader.
#include "hostdir/emsi.h"

#include <cstdio>
#include <cstring>

namespace {
// Builds the caller's login packet and reads the packets a host sends, working on text alone; the
// one shared object is the CRC-32 table, filled before first use and constant afterwards. Building
// escapes the texts, measures the escaped data and computes the check value last, over type,
// length and data. Reading goes through form, length and check value before it splits the fields,
// so unescaping only sees data whose check value matched. ph_EmsiSplitFields has to undo whatever
// ph_EmsiEscape writes.
struct CRC32TABLE {
  uint32_t t[256];
  CRC32TABLE() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // One step per bit, lowest bit first: entry 128 is shifted down to 1 in seven steps, and the
      // eighth gives 0xEDB88320.
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
  }
};
const CRC32TABLE kCrc32;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// n hexadecimal digits at s; -1 when one is not.
long ReadHex(const char* s, int n) {
  // Eight digits can reach FFFFFFFF, which takes a 64-bit long to stay positive and distinct from
  // the -1 of a bad digit.
  long v = 0;
  for (int i = 0; i < n; i++) {
    int d = HexDigit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool LongType(const std::string& t) { return t == "ICI" || t == "ISI" || t == "DAT"; }
// Kept apart from LongType because of DAT, which has a length field but the short check value.
bool Crc32Type(const std::string& t) { return t == "ICI" || t == "ISI"; }
} // namespace

uint32_t ph_EmsiCrc32(const char* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) crc = kCrc32.t[(crc ^ (unsigned char)data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint16_t ph_EmsiCrc16(const char* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++) {
    crc ^= (uint16_t)((unsigned char)data[i] << 8);
    // Highest bit first; the casts cut off the bit shifted out at the top. The single byte 0x01
    // starts as 0x0100 and ends as 0x1021.
    for (int k = 0; k < 8; k++) crc = crc & 0x8000 ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
  }
  return crc;
}

std::string ph_EmsiEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    if (c == '}' || c == ']') {
      out += (char)c;
      out += (char)c;
    } else if (c == '\\' || c < 32 || c > 126) {
      char h[4];
      snprintf(h, sizeof h, "\\%02X", c);
      out += h;
    } else {
      out += (char)c;
    }
  }
  return out;
}

std::string ph_EmsiRequests(int bits) {
  static const char* const kWords[8] = {"NEWS", "MAIL", "FILE", "HOT", "CLR", "HUSH", "MORE", "FSED"};
  std::string out;
  for (int b = 0; b < 8; b++) {
    // Bits above 7 are ignored; 5 gives "NEWS,FILE" and 0 an empty text.
    if (!(bits & (1 << b))) continue;
    if (!out.empty()) out += ',';
    out += kWords[b];
  }
  return out;
}

std::string ph_EmsiBuildIci(const PHEMSIICI& ici) {
  auto f = [](const std::string& s) { return "{" + ph_EmsiEscape(s) + "}"; };
  std::string data = f(ici.user) + "{N/A}{Somewhere}{N/A}{N/A}" + f(ici.password) + "{0}{" +
                     ph_EmsiEscape(ici.terminal) + "," + std::to_string(ici.rows) + "," +
                     std::to_string(ici.columns) + ",0}{ZMO}{TAB,ASCII8}" + f(ici.requests) + "{TEV," +
                     ph_EmsiEscape(ici.version) + "}{}";
  char head[16];
  // The length counts the escaped data, so a reader finds the check value without undoing any
  // escape.
  snprintf(head, sizeof head, "EMSI_ICI%04X", (unsigned)(data.size() & 0xFFFF));
  std::string packet = head + data;
  char crc[16];
  snprintf(crc, sizeof crc, "%08X", (unsigned)ph_EmsiCrc32(packet.data(), packet.size()));
  std::string out = "**" + packet + crc + "\r";
  // Nobody's password stays behind in the pieces.
  volatile char* p = data.data();
  for (size_t i = 0; i < data.size(); i++) p[i] = 0;
  p = packet.data();
  for (size_t i = 0; i < packet.size(); i++) p[i] = 0;
  return out;
}

int ph_EmsiSplitFields(const std::string& data, std::vector<std::string>* fields) {
  // With a null list only the syntax is checked. Empty data is valid and has no fields, while "{}"
  // has one empty field; after an error the fields completed so far remain in the list.
  if (fields) fields->clear();
  size_t i = 0, n = data.size();
  while (i < n) {
    if (data[i] != '{') return PH_EMSI_BADESCAPE;
    i++;
    std::string field;
    bool closed = false;
    while (i < n) {
      char c = data[i];
      if (c == '}') {
        // A doubled brace is tested before the closing one, so "{a}}b}{c}" splits into "a}b" and
        // "c".
        if (i + 1 < n && data[i + 1] == '}') {
          field += '}';
          i += 2;
          continue;
        }
        i++;
        closed = true;
        break;
      }
      if (c == ']') {
        if (i + 1 >= n || data[i + 1] != ']') return PH_EMSI_BADESCAPE;
        field += ']';
        i += 2;
        continue;
      }
      if (c == '\\') {
        // Accepted in addition to the "\5C" that ph_EmsiEscape writes.
        if (i + 1 < n && data[i + 1] == '\\') {
          field += '\\';
          i += 2;
          continue;
        }
        // Both digits must lie inside the data before they are read. A brace written as "\7D" is
        // plain text and does not end the field.
        long v = i + 2 < n ? ReadHex(data.data() + i + 1, 2) : -1;
        if (v < 0) return PH_EMSI_BADESCAPE;
        field += (char)v;
        i += 3;
        continue;
      }
      field += c;
      i++;
    }
    if (!closed) return PH_EMSI_BADESCAPE;
    if (fields) fields->push_back(field);
  }
  return PH_EMSI_OK;
}

int ph_EmsiReadPacket(const char* text, size_t n, PHEMSIPACKET* out) {
  PHEMSIPACKET p;
  // Cleared first and filled only at the very end, so any failure leaves an empty packet.
  if (out) *out = PHEMSIPACKET();
  if (!text || n < 8 || memcmp(text, "EMSI_", 5) != 0) return PH_EMSI_BADFORM;
  if (n > PH_EMSI_MAXPACKET) return PH_EMSI_TOOLONG;
  p.type.assign(text + 5, 3);
  for (char c : p.type)
    if (c < 'A' || c > 'Z') return PH_EMSI_BADFORM;
  size_t at = 8;
  if (LongType(p.type)) {
    if (n < at + 4) return PH_EMSI_BADFORM;
    long len = ReadHex(text + at, 4);
    if (len < 0) return PH_EMSI_BADFORM;
    at += 4;
    size_t crcDigits = Crc32Type(p.type) ? 8 : 4;
    // The first test keeps the unsigned subtraction from wrapping. With length 0012 and an 8-digit
    // check value, n must be 12 + 18 + 8 = 38.
    if (n < at + crcDigits || n - at - crcDigits != (size_t)len) return PH_EMSI_BADLENGTH;
    p.data.assign(text + at, (size_t)len);
    at += (size_t)len;
  }
  size_t crcDigits = Crc32Type(p.type) ? 8 : 4;
  // Mainly for the short types, which have no data: "EMSI_ACKA490" is 8 + 4 characters, and
  // anything longer or shorter is refused.
  if (n != at + crcDigits) return LongType(p.type) ? PH_EMSI_BADLENGTH : PH_EMSI_BADFORM;
  long want = ReadHex(text + at, (int)crcDigits);
  if (want < 0) return PH_EMSI_BADFORM;
  // At this point at is the offset of the check value, so exactly the characters before it are
  // covered.
  uint32_t got = crcDigits == 8 ? ph_EmsiCrc32(text, at) : ph_EmsiCrc16(text, at);
  if ((uint32_t)want != got) return PH_EMSI_BADCRC;
  if (LongType(p.type)) {
    int rc = ph_EmsiSplitFields(p.data, &p.fields);
    if (rc != PH_EMSI_OK) return rc;
  }
  if (out) *out = std::move(p);
  return PH_EMSI_OK;
}

const char* ph_EmsiResultText(int result) {
  switch (result) {
  case PH_EMSI_OK: return "ok";
  case PH_EMSI_BADFORM: return "not an EMSI packet";
  case PH_EMSI_BADLENGTH: return "wrong length";
  case PH_EMSI_BADCRC: return "wrong check value";
  case PH_EMSI_BADESCAPE: return "badly escaped field";
  case PH_EMSI_TOOLONG: return "too long";
  }
  return "?";
}
