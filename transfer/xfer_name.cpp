// Reducing a file name the sender chose: whatever arrives, the result is a relative name that
// stays inside the receiving directory, so a hostile peer cannot write anywhere else.
#include "transfer/xfer.h"

#include <vector>

namespace {
const size_t kPartMax = 255; // NAME_MAX of the usual file systems
const size_t kDepthMax = 16;

// A part of at most 255 bytes; a cut keeps a short extension.
std::string Cut(const std::string& p) {
  if (p.size() <= kPartMax) return p;
  size_t dot = p.rfind('.');
  if (dot != std::string::npos && p.size() - dot <= 16) return p.substr(0, kPartMax - (p.size() - dot)) + p.substr(dot);
  return p.substr(0, kPartMax);
}
} // namespace

bool xfer_SafeName(const char* sent, bool dirs, std::string& out) {
  out.clear();
  if (!sent) return false;
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    // Trailing blanks and dots make names that are hard to see or remove.
    while (!cur.empty() && (cur.back() == ' ' || cur.back() == '.')) cur.pop_back();
    size_t lead = cur.find_first_not_of(' ');
    cur = lead == std::string::npos ? std::string() : cur.substr(lead);
    if (!cur.empty()) parts.push_back(Cut(cur)); // "", ".", ".." vanish here
    cur.clear();
  };
  for (const unsigned char* p = (const unsigned char*)sent; *p; p++) {
    unsigned char c = *p;
    if (c == '/' || c == '\\') flush();
    else if (c == ':' && parts.empty() && cur.size() == 1) cur.clear(); // a drive letter
    else if (c < 32 || c == 127) cur += '_';
    else cur += (char)c;
  }
  flush();
  if (parts.empty()) return false;
  if (!dirs) {
    out = parts.back();
    return true;
  }
  size_t from = parts.size() > kDepthMax ? parts.size() - kDepthMax : 0;
  for (size_t i = from; i < parts.size(); i++) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return true;
}
