// Calls between the program's modules are bound at link time. A weak reference whose declared
// signature differs from the real function's names another symbol and silently stays null, so
// the library may hold unresolved weak references only for modules that are not built yet, and
// none of those may exist under another signature.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

std::string BaseName(const std::string& demangled) { return demangled.substr(0, demangled.find('(')); }

TEST(Links, WeakReferencesOnlyForModulesNotBuilt) {
  // Transfers, text send, transfer file access, phone cost, host directory, the older script
  // language, learn mode, DDE.
  const char* absent[] = {"xfer_", "_xfer_", "tap_", "asc_", "fee_", "ph_", "scr_", "learn_", "dde_"};
  // Weak references the compiler and C library emit themselves.
  const std::set<std::string> toolchain = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                                           "__cxa_finalize", "__gmon_start__"};
  std::string cmd = std::string("nm -C -D '") + TEV_LIBRARY_FILE + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> weak;
  std::map<std::string, std::string> defined; // base name -> full signature
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.size() < 19) continue;
    char kind = s[17];
    std::string name = s.substr(19);
    if (size_t at = name.find('@'); at != std::string::npos) name.resize(at);
    if (kind == 'w' && s[0] == ' ') weak.insert(name);
    else if (kind == 'T' || kind == 'W') defined[BaseName(name)] = name;
  }
  ASSERT_EQ(pclose(p), 0) << "nm failed on " << TEV_LIBRARY_FILE;
  ASSERT_GT(defined.size(), 100u) << "no symbols read from " << TEV_LIBRARY_FILE;
  for (const std::string& w : weak) {
    if (toolchain.count(w)) continue;
    bool planned = false;
    for (const char* a : absent) planned = planned || w.rfind(a, 0) == 0;
    EXPECT_TRUE(planned) << "unresolved weak reference to " << w << " (a module of the program: call it through its header)";
    auto d = defined.find(BaseName(w));
    if (d != defined.end()) {
      EXPECT_EQ(d->second, w) << "declared weak as " << w << " but defined as " << d->second;
    }
  }
}

} // namespace
