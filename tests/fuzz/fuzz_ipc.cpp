// Fuzz target for the decoder of the frames other processes send to an instance: any bytes
// in, never a crash or an overrun; whatever decodes must encode back to the same bytes.
#include "core/ipc.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IPCREQUEST r;
  if (ipc_DecodeRequest(data, size, &r)) {
    BYTE again[IPC_REQUEST_SIZE];
    if (ipc_EncodeRequest(r, again, sizeof again) != size || memcmp(again, data, size) != 0) __builtin_trap();
  }
  LONG v;
  if (ipc_DecodeAnswer(data, size, &v)) {
    BYTE again[IPC_ANSWER_SIZE];
    if (ipc_EncodeAnswer(v, again, sizeof again) != size || memcmp(again, data, size) != 0) __builtin_trap();
  }
  return 0;
}
