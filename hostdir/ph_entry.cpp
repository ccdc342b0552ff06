// The entry record's key table, the plain name, one key line into an entry and one row out of
// it, and the sealed form of the password in the file.
#include "hostdir/ph.h"

#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The key table's rows point into this record; a line moves through it under the lock.
PHONEBOOK phStage;
std::mutex phStageLock;
} // namespace

#define PN(key, hi) {#key, &phStage.key, OPT_NUMBER, 4, 0, hi, 0}
#define PS(key) {#key, phStage.key, OPT_STRING, (int32_t)sizeof phStage.key, 0, 0, 0}
#define PF(key) {#key, &phStage.key, OPT_FLAG, 4, 0, 0, 0}

const OPTENTRY phKeyTable[PH_KEYROWS] = {
  PN(book, 0), PS(name), PS(number),
  {"password", phStage.password, OPT_HEX, PH_PASSWORDLEN, 0, 0, 0},
  PS(authfile), PS(memo), PS(script), PS(scriptparm), PS(waitsend), PS(username), PS(deviceopts),
  PS(optfile), PS(logname), PS(dlpath), PS(ulpath), PS(keyboard), PS(translate), PS(newwinpos),
  PN(lastcall, 0), PN(dialtype, 0), PN(zone, 0), PN(emu, 0), PN(charset, 0), PN(calldue, 0), PN(calls, 0),
  PN(totaltime, 0), PN(totalmoney, 0), PN(protocol, 0), PN(monthmoney, 0), PN(ctrlfkey, 12),
  PN(deviceid, 0), PN(newwindow, 2),
  PF(qaccess), PF(authglobal), PF(learn), PF(first), PF(donewwinpos), PF(dosimpledial), PF(multimaster),
  PF(IemsiBits), PF(IemsiWanted),
};
#define PH_PASSWORDROW 3

std::string ph_PlainName(const char* name) {
  std::string s;
  for (const char* p = name ? name : ""; *p; p++)
    if (*p != '~' && *p != '&') s += *p;
  return s;
}

int ph_CompareNames(const char* a, const char* b) {
  return strcasecmp(ph_PlainName(a).c_str(), ph_PlainName(b).c_str());
}

// ---- password sealing --------------------------------------------------------------------
namespace {
struct PHKEY {
  std::mutex lock;
  bool loaded = false;
  unsigned char key[crypto_secretbox_KEYBYTES];
  std::string path; // the key file the key came from
};
PHKEY& Key() {
  static PHKEY k;
  return k;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = (char)tolower((unsigned char)c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hex digits up to the closing apostrophe into bytes; false for anything else.
bool FromHex(const char* hex, std::string& out) {
  out.clear();
  const char* p = hex;
  while (*p && *p != '\'') {
    int hi = HexDigit(p[0]), lo = hi < 0 ? -1 : HexDigit(p[1]);
    if (hi < 0 || lo < 0) return false;
    out += (char)(hi * 16 + lo);
    p += 2;
  }
  return *p == '\'';
}

// The user's key, read from the key file or made there (mode 0600) on first use. The key
// belongs to the configuration directory, so it follows the user, not the host directory.
bool GetKey(unsigned char* key) {
  PHKEY& k = Key();
  std::lock_guard<std::mutex> g(k.lock);
  std::string path = std::string(OSYS::ConfigDir().c_str()) + "/hostdir.key";
  if (k.loaded && k.path == path) {
    memcpy(key, k.key, sizeof k.key);
    return true;
  }
  if (sodium_init() < 0) {
    os_LogStdErr("PHONEBOOK: libsodium cannot start\n");
    return false;
  }
  OSYS::MakeDir(OSYS::ConfigDir());
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st;
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && st.st_uid == getuid()) {
      if (st.st_mode & 077) {
        os_LogStdErr("PHONEBOOK: %s was readable by others; made private\n", path.c_str());
        fchmod(fd, 0600);
      }
      n = read(fd, k.key, sizeof k.key);
    }
    close(fd);
    if (n != (ssize_t)sizeof k.key) {
      os_LogStdErr("PHONEBOOK: the password key %s is not usable\n", path.c_str());
      return false;
    }
  } else {
    randombytes_buf(k.key, sizeof k.key);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, k.key, sizeof k.key) != (ssize_t)sizeof k.key || fsync(fd) != 0) {
      os_LogStdErr("PHONEBOOK: cannot make the password key %s: %s\n", path.c_str(), strerror(errno));
      if (fd >= 0) {
        close(fd);
        unlink(path.c_str());
      }
      return false;
    }
    close(fd);
  }
  k.loaded = true;
  k.path = path;
  memcpy(key, k.key, sizeof k.key);
  return true;
}
} // namespace

bool ph_SealPassword(const char* field, size_t n, std::string& hexOut) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!GetKey(key)) return false;
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + n);
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, (const unsigned char*)field, n, box.data(), key);
  sodium_memzero(key, sizeof key);
  static const char digits[] = "0123456789abcdef";
  hexOut.clear();
  for (unsigned char b : box) {
    hexOut += digits[b >> 4];
    hexOut += digits[b & 15];
  }
  return true;
}

bool ph_OpenPassword(const char* hex, char* field, size_t n) {
  memset(field, 0, n);
  std::string box;
  if (!FromHex(hex, box) || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
  size_t clearLen = box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  if (clearLen > n) return false;
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!GetKey(key)) return false;
  std::vector<unsigned char> clear(clearLen + 1);
  const unsigned char* b = (const unsigned char*)box.data();
  int rc = crypto_secretbox_open_easy(clear.data(), b + crypto_secretbox_NONCEBYTES,
                                      box.size() - crypto_secretbox_NONCEBYTES, b, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return false;
  memcpy(field, clear.data(), clearLen);
  sodium_memzero(clear.data(), clear.size());
  return true;
}

// ---- lines ---------------------------------------------------------------------------------
namespace {
// The key of a line, trimmed; empty without "=".
std::string LineKey(const char* line, const char** value) {
  const char* eq = strchr(line, '=');
  if (!eq) return std::string();
  const char* a = line;
  while (isspace((unsigned char)*a)) a++;
  const char* e = eq;
  while (e > a && isspace((unsigned char)e[-1])) e--;
  if (value) {
    const char* v = eq + 1;
    while (isspace((unsigned char)*v)) v++;
    *value = v;
  }
  return std::string(a, (size_t)(e - a));
}

int FindRow(const std::string& key) {
  for (int i = 0; i < PH_KEYROWS; i++)
    if (strcasecmp(key.c_str(), phKeyTable[i].name) == 0) return i;
  return -1;
}
} // namespace

int ph_ParseEntryLine(PHONEBOOK* entry, const char* line, bool* unknown, bool* badPassword) {
  if (unknown) *unknown = false;
  if (!entry || !line) return 1;
  const char* value = nullptr;
  std::string key = LineKey(line, &value);
  int row = key.empty() ? -1 : FindRow(key);
  if (row < 0) {
    if (unknown) *unknown = !key.empty();
    return 1;
  }
  if (row == PH_PASSWORDROW) {
    // x'..' the plain hex of older files, s'..' the sealed form.
    if ((value[0] == 'x' || value[0] == 'X') && value[1] == '\'') {
      std::string bytes;
      memset(entry->password, 0, sizeof entry->password);
      if (!FromHex(value + 2, bytes)) {
        // Digits up to the first one that is not: what older writers left is still taken.
        bytes.clear();
        for (const char* p = value + 2; HexDigit(p[0]) >= 0 && HexDigit(p[1]) >= 0; p += 2)
          bytes += (char)(HexDigit(p[0]) * 16 + HexDigit(p[1]));
      }
      memcpy(entry->password, bytes.data(), std::min(bytes.size(), sizeof entry->password));
      sodium_memzero(bytes.data(), bytes.size());
      return 0;
    }
    if ((value[0] == 's' || value[0] == 'S') && value[1] == '\'') {
      if (ph_OpenPassword(value + 2, entry->password, sizeof entry->password)) return 0;
      if (badPassword) *badPassword = true;
      return 1;
    }
    return 1;
  }
  std::lock_guard<std::mutex> g(phStageLock);
  phStage = *entry;
  int rc = opts_ParseLine(line, phKeyTable, PH_KEYROWS, false);
  *entry = phStage;
  sodium_memzero(&phStage, sizeof phStage);
  return rc;
}

std::string ph_FormatEntryRow(const PHONEBOOK* entry, int row) {
  if (row < 0 || row >= PH_KEYROWS) return std::string();
  if (row == PH_PASSWORDROW) {
    bool any = false;
    for (char c : entry->password) any |= c != 0;
    if (!any) return "password=x''";
    std::string hex;
    // The whole field is sealed, so what follows the text's end is kept as well.
    if (!ph_SealPassword(entry->password, sizeof entry->password, hex)) return std::string();
    return "password=s'" + hex + "'";
  }
  char out[OPTS_FORMATMAX];
  std::lock_guard<std::mutex> g(phStageLock);
  phStage = *entry;
  opts_FormatOption(row, out, phKeyTable);
  sodium_memzero(&phStage, sizeof phStage);
  return out;
}
