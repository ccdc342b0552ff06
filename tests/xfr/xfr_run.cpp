/*
 * Runs linkrelay through the shell with a sender and a receiver command and turns the one line it
 * prints into an XferRun. Commands and paths pass through xr_Quote so that each reaches the shell
 * as one word. The relay's stderr goes to a scratch directory that xr_Run makes, reads and removes
 * itself. The other helpers make seeded data and read, write and look at files.
 */
#include "xfr_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

// An apostrophe cannot be escaped inside apostrophes, so each one closes the word, adds \' and
// opens it again: it's becomes 'it'\''s'.
std::string xr_Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// TEV_XFR_BIN: a folder with copies of xfrrun, the plug-ins and linkrelay, so that a long soak
// keeps its binaries while the build goes on.
static std::string binary(const char* built, const char* name) {
  const char* d = getenv("TEV_XFR_BIN");
  return d && *d ? std::string(d) + "/" + name : built;
}

std::string xr_Ours(const std::string& args) { return xr_Quote(binary(XFRRUN, "xfrrun")) + " " + args; }

XferRun xr_Run(const std::string& relay, const std::string& sender, const std::string& receiver, bool pty) {
  XferRun r;
  std::string err = xr_TempDir() + "/relay.err";
  std::string cmd = xr_Quote(binary(LINKRELAY, "linkrelay")) + (pty ? " -t 150 " : " -S -t 150 ") + relay + " " + xr_Quote(sender) + " " +
                    xr_Quote(receiver) + " 2>" + xr_Quote(err);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char line[512] = "";
  if (fgets(line, sizeof line, p)) {
    double rate, lat;
    // ran turns true only when all seven numbers parse; rate and latency are read just to reach
    // the fields behind them.
    r.ran = sscanf(line, "%lf %lf %lf %lld %lld %d %d", &rate, &lat, &r.elapsed, &r.s2r, &r.r2s,
                   &r.senderExit, &r.receiverExit) == 7;
  }
  // Waits for the relay to end, so relay.err is complete before it is read.
  pclose(p);
  r.relayErr = xr_Read(err);
  xr_Remove(err.substr(0, err.rfind('/')));
  return r;
}

std::string xr_Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void xr_Write(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

std::string xr_Data(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(g() & 0xFF);
  return s;
}

bool xr_Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

long long xr_MTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_mtime : 0;
}

std::string xr_TempDir() {
  char t[] = "/tmp/tevxfr.XXXXXX";
  return mkdtemp(t) ? t : "/tmp";
}

void xr_Remove(const std::string& dir) {
  // xr_TempDir falls back to plain /tmp when mkdtemp fails; without this test the rm would then
  // take all of /tmp.
  if (dir.rfind("/tmp/tevxfr.", 0) != 0) return;
  std::string cmd = "rm -rf " + xr_Quote(dir);
  if (system(cmd.c_str()) != 0) {}
}
