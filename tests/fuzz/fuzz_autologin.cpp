// An entry's AutoLogin text compiled and run against received bytes: the input is the
// waitsend text, a NUL, then what the host sends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hostdir/ph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all((const char*)data, size);
  size_t nul = all.find('\0');
  std::string waitsend = all.substr(0, nul), rx = nul == std::string::npos ? "" : all.substr(nul + 1);
  std::string compiled = ph_CompileAutoLogin(waitsend.c_str());
  if (waitsend.empty() != compiled.empty() && compiled.find_first_not_of('|') != std::string::npos) __builtin_trap();
  PHONEBOOK e{};
  snprintf(e.waitsend, sizeof e.waitsend, "%s", waitsend.c_str());
  snprintf(e.password, sizeof e.password, "pw");
  ph_AutoLoginStart(&e);
  for (unsigned char c : rx) ph_AutoLoginRx(c);
  if (ph_AutoLoginStep() < 0 || ph_AutoLoginStep() > 100) __builtin_trap();
  ph_AutoLoginRx(-1);
  if (ph_AutoLoginRunning() || ph_SendPending()) __builtin_trap();
  return 0;
}
