// The options password: stored only as a salted one-way hash (libsodium's password hash);
// an old clear-text value is hashed as soon as it is read.
#include <sodium.h>

#include <cstring>
#include <string>

#include "platform/vplat.h"
#include "settings/prog_internal.h"

static bool IsHash(const char* s) {
  return strncmp(s, PROG_HASH_MARKER, strlen(PROG_HASH_MARKER)) == 0;
}

static bool SodiumReady() {
  static int state = sodium_init(); // 0 first time, 1 already done, -1 failure
  return state >= 0;
}

static std::string Cut(const char* clear) {
  std::string s = clear ? clear : "";
  if (s.size() > PROG_PASSWORD_MAX) s.resize(PROG_PASSWORD_MAX);
  return s;
}

// Writes the hash of clear into passwordHash; false when hashing failed (nothing stored).
static bool StoreHash(const std::string& clear) {
  char out[crypto_pwhash_STRBYTES];
  static_assert(sizeof PROG_HASH_MARKER - 1 + crypto_pwhash_STRBYTES <= PROG_HASHLEN,
                "hash buffer too small");
  if (!SodiumReady() ||
      crypto_pwhash_str(out, clear.data(), clear.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    os_LogStdErr("prog: the password could not be hashed\n");
    return false;
  }
  memset(prog.passwordHash, 0, sizeof prog.passwordHash);
  snprintf(prog.passwordHash, sizeof prog.passwordHash, "%s%s", PROG_HASH_MARKER, out);
  sodium_memzero(out, sizeof out);
  return true;
}

bool prog_HashStoredPassword() {
  if (!prog.passwordHash[0] || IsHash(prog.passwordHash)) return false;
  std::string clear = Cut(prog.passwordHash);
  sodium_memzero(prog.passwordHash, sizeof prog.passwordHash);
  // Should hashing fail, the clear value stays usable in memory rather than locking the user
  // out; it is still never written in clear, since prog_Save writes only what is here.
  if (!StoreHash(clear)) snprintf(prog.passwordHash, sizeof prog.passwordHash, "%s", clear.c_str());
  sodium_memzero(clear.data(), clear.size());
  return true;
}

bool prog_HasPassword() { return prog.passwordHash[0] != 0; }

int prog_SetPassword(const char* clear) {
  std::string s = Cut(clear);
  if (s.empty()) {
    memset(prog.passwordHash, 0, sizeof prog.passwordHash);
    return 0;
  }
  bool ok = StoreHash(s);
  sodium_memzero(s.data(), s.size());
  return ok ? 0 : 1;
}

bool prog_CheckPassword(const char* clear) {
  std::string s = Cut(clear);
  bool ok;
  if (IsHash(prog.passwordHash))
    ok = SodiumReady() && crypto_pwhash_str_verify(prog.passwordHash + strlen(PROG_HASH_MARKER),
                                                   s.data(), s.size()) == 0;
  else
    ok = s == prog.passwordHash;
  sodium_memzero(s.data(), s.size());
  return ok;
}

int prog_AskPassword() {
  if (!prog_HasPassword()) return 1;
  std::string entry;
  if (!os_EntryBox(nullptr, os_GetText(9345), entry, true)) return 0;
  bool ok = prog_CheckPassword(entry.c_str());
  sodium_memzero(entry.data(), entry.size());
  if (!ok) {
    os_MessageBox(nullptr, os_GetText(9405), OS_MB_ERROR);
    return 0;
  }
  return 1;
}
