// The string table's file format, for the platform and its tests. Other modules reach the texts
// through os_GetText (vplat.h) only.
//
// One text per line: <number><TAB><text>, or <number>.<language><TAB><text> for a text that only
// that language uses. Lines that are empty or start with "#" are comments. In a text, \r \n \t
// and \\ stand for CR, LF, TAB and a backslash; any other backslash is kept as it is.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Key of one text: the language in the high half (0 for every language), the number below.
inline uint64_t os_TextKey(uint32_t id, uint32_t language) {
  return ((uint64_t)language << 32) | id;
}

struct OS_TEXTPARSE {
  std::unordered_map<uint64_t, std::string> texts;
  std::vector<int> badLines; // 1-based numbers of lines that were skipped as malformed
};

// Parses a whole table. A malformed line (no number, no TAB, a number out of range, a number
// given twice) is skipped and noted; the lines around it still count.
void os_TextParse(const char* data, size_t size, OS_TEXTPARSE& out);

// Decodes the escapes of one text.
std::string os_TextUnescape(const char* s, size_t n);
