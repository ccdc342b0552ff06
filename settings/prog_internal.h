// State of the program-settings module, shared by its files.
#pragma once

#include <string>

#include "settings/progopts.h"

// "{pwhash}" and a libsodium password hash string: a clear-text password is at most 8
// characters and never carries the marker, so the two forms cannot be confused.
#define PROG_HASH_MARKER "{pwhash}"
#define PROG_HASHLEN 160
#define PROG_PASSWORD_MAX 8

struct PROGSTATE {
  std::string settingsFile;       // Standard.cfg (or PROGCFG) in Options under the work dir
  std::string adminFile;          // admin.ini in the home directory
  char passwordHash[PROG_HASHLEN]; // empty, a hash, or (briefly, after a read) clear text
  bool dialogOpen;
  PROGHOOKS hooks;
};
extern PROGSTATE prog;

// Turns a clear-text value in passwordHash into its hash. true when it was clear text.
bool prog_HashStoredPassword();
// Settings from an old session profile of version 3 and older (path of that profile).
void prog_TakeOver3x(const char* profile);
// The first start of this version: takes the old files over; true when something was imported.
bool prog_Import();
// Finds name in dir without regard to case; the path of the match, or "" when none.
std::string prog_FindFile(const char* dir, const char* name);
