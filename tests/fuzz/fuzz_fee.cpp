// Phone cost files of any content: every field stays within its size, the prepared table
// prices calls without overrunning, and what is written reads back the same.
#include "hostdir/fee.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FEETABLE t, back;
  fee_TableDefaults(&t);
  fee_ParseText((const char*)data, size, &t);
  std::vector<std::string> bad;
  fee_TablePrepare(&t, 2026, &bad);
  for (const FEEZONE& z : t.zone)
    if (strlen(z.text) > FEE_ZONETEXT) abort();
  for (const FEECLASS& c : t.cls) {
    if (strlen(c.name) > FEE_NAME) abort();
    for (const auto& e : c.expr)
      if (strlen(e) > FEE_EXPR) abort();
  }
  if (t.dateCount > FEE_DATES || t.holidays.size() > FEE_HOLIDAYTEXT) abort();
  // A week of calls, an hour each, from a fixed Monday.
  for (int cls = 0; cls < FEE_CLASSES; cls++)
    for (long day = 0; day < 7; day++)
      if (fee_CostOf(&t, cls, 1798761600 + day * 86400, 3600) < 0) abort();
  std::string text = fee_FormatText(&t);
  fee_TableDefaults(&back);
  fee_ParseText(text.data(), text.size(), &back);
  fee_TablePrepare(&back, 2026, nullptr);
  for (int i = 0; i < FEE_ZONES; i++)
    if (strcmp(t.zone[i].text, back.zone[i].text) != 0) abort();
  return 0;
}
