// Random host directory files through the entry reader (load mode, the whole table), then
// every entry read back out through the key table; ASan reports any write outside a field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hostdir/ph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    os_SetUnattended(true);
    return true;
  }();
  (void)ready;
  FILE* f = fmemopen((void*)data, size, "rb");
  if (!f) return 0;
  static std::vector<PHONEBOOK> table(PH_SLOTS);
  for (PHONEBOOK& e : table) e = PHONEBOOK{};
  PHREPORT report;
  int n = _phReadEntries(f, false, table.data(), PH_ENTRIES, "TEV 3.80 // PHONEBOOK", &report);
  fclose(f);
  for (int i = 0; i < n; i++)
    for (int r = 0; r < PH_KEYROWS; r++)
      if (r != 3) ph_FormatEntryRow(&table[(size_t)i], r); // the password row would make a key file
  return 0;
}
