// Cursor, editing, function and keypad keys as the VT emulations send them.
#pragma once

#include <string>

#include "tev/keyevent.h"

struct EMKEYMODE {
  bool appCursor = false, appKeypad = false, vt52 = false, ansiBbs = false;
  bool newLine = false; // line feed/new line mode: Return sends CR LF
};

// The bytes a key sends, or "" when the emulation leaves the key to the program.
std::string emk_Encode(const KEYEVENT& key, const EMKEYMODE& mode);
// A key given by name (UP, F1, PF1, KP5, KPENTER, HOME, PGUP ...) as a key event; false when
// the name is unknown.
bool emk_FromName(const char* name, KEYEVENT* key);
