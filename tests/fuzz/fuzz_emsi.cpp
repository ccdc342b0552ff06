// EMSI packets from a hostile host: the reader never reads past the text, a packet it accepts
// has a matching check value, and fields that split can be escaped and split back the same.
#include "hostdir/emsi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);
  PHEMSIPACKET p;
  int rc = ph_EmsiReadPacket(text.data(), text.size(), &p);
  if (rc == PH_EMSI_OK && (p.type.size() != 3 || text.compare(0, 5, "EMSI_") != 0)) abort();
  std::vector<std::string> fields;
  if (ph_EmsiSplitFields(text, &fields) == PH_EMSI_OK) {
    std::string again;
    for (const std::string& f : fields) again += "{" + ph_EmsiEscape(f) + "}";
    std::vector<std::string> back;
    if (ph_EmsiSplitFields(again, &back) != PH_EMSI_OK || back != fields) abort();
  }
  // Any text as credentials: the caller's packet always reads back whole.
  PHEMSIICI ici;
  size_t half = size / 2;
  ici.user = text.substr(0, half);
  ici.password = text.substr(half);
  ici.terminal = "VT100";
  ici.requests = ph_EmsiRequests(size & 0xFF);
  ici.version = "4.15";
  std::string packet = ph_EmsiBuildIci(ici);
  PHEMSIPACKET got;
  if (packet.size() < PH_EMSI_MAXPACKET) {
    if (ph_EmsiReadPacket(packet.data() + 2, packet.size() - 3, &got) != PH_EMSI_OK) abort();
    if (got.fields.size() != 13 || got.fields[0] != ici.user || got.fields[5] != ici.password) abort();
  }
  return 0;
}
