// Shared by the import format targets: a context with no files, and the writer's promise that
// every converted entry stays within its block (no value ends its line early).
#pragma once

#include "hdx_formats.h"

#include <cstdlib>
#include <string>

inline HDXCONTEXT FuzzContext() {
  HDXCONTEXT cx;
  cx.home = "/home/f";
  cx.user = "f";
  cx.sshDir = "/home/f/.ssh";
  cx.modemOptions = "[1]/dev/ttyS0:38400-8N1|9|250";
  cx.read = [](const std::string&, std::string*, std::string*) { return false; };
  return cx;
}

inline void FuzzWrite(const HDXRESULT& r) {
  std::vector<std::string> notes;
  std::string out = hdx_WriteEntries(r.entries, 3, &notes);
  size_t blocks = 0, at = 0;
  while ((at = out.find("\n[ENTRY]\n", at)) != std::string::npos) blocks++, at++;
  size_t lines = 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] != '\n') continue;
    lines++;
    size_t e = out.find('\n', i + 1);
    std::string l = out.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
    if (l.empty() || l == "[ENTRY]" || l == "[ENDENTRY]") continue;
    size_t eq = l.find('=');
    if (eq == std::string::npos) abort();
    std::string key = l.substr(0, eq);
    if (key != "book" && key != "name" && key != "number" && key != "deviceid" && key != "deviceopts" &&
        key != "username" && key != "authfile" && key != "memo" && key != "emu")
      abort();
  }
  if (blocks > r.entries.size()) abort();
}
