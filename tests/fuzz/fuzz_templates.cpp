// Menu templates, dialog templates (plug-ins bring their own) and WAV headers from any bytes.
#include "platform/os_template.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);
  std::vector<OS_MENUTEMPLATE> menus;
  std::vector<std::string> errors;
  os_ParseMenuTemplates(text, menus, errors);
  OS_DLGTEMPLATE dlg;
  os_ParseDlgTemplate(text, &dlg, errors);
  OS_WAVINFO wav;
  if (os_ParseWav(data, size, &wav) && (wav.offset > size || wav.bytes > size - wav.offset)) __builtin_trap();
  return 0;
}
