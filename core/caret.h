// msc caret notation: "^M", "^(1b)", "^1" ... in user and script texts, expanded just before use.
#pragma once

#include "platform/vplat.h"

// Expands text (zero-terminated, at most size bytes with the zero) in place and returns the
// length of the result, which may contain NUL bytes. A result longer than size - 1 is cut.
LONG msc_ExpandCarets(char* text, size_t size);

// The login data of the current connection, for ^% and ^&: set when a connection from a host
// directory entry starts (which also resets the count of password uses).
void msc_SetConnectionLogin(const char* user, const char* password);
// The same on a string that grows as needed.
LONG msc_ExpandCarets(std::string& text);
