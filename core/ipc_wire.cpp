// ipc wire format: encoding and strict decoding of the request and answer frames exchanged
// between instances (layout in ipc.h). Kept free of any other module so that outside tools
// and the fuzz target can take it alone.
#include "core/ipc.h"

#include <cstring>

namespace {
const BYTE kRequestMagic[4] = {'T', 'E', 'V', 'Q'};
const BYTE kAnswerMagic[4] = {'T', 'E', 'V', 'R'};
const USHORT kVersion = 1;

void put16(BYTE* p, USHORT v) { p[0] = BYTE(v); p[1] = BYTE(v >> 8); }
void put32(BYTE* p, ULONG v) { for (int i = 0; i < 4; i++) p[i] = BYTE(v >> (8 * i)); }
USHORT get16(const BYTE* p) { return USHORT(p[0] | (p[1] << 8)); }
ULONG get32(const BYTE* p) { return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24; }
} // namespace

size_t ipc_EncodeRequest(const IPCREQUEST& r, BYTE* out, size_t size) {
  size_t len = strnlen(r.className, IPC_CLASSMAX);
  if (!out || size < IPC_REQUEST_SIZE || len == 0 || len >= IPC_CLASSMAX) return 0;
  memcpy(out, kRequestMagic, 4);
  put16(out + 4, kVersion);
  put16(out + 6, r.kind);
  put32(out + 8, r.msg);
  put32(out + 12, r.mp1);
  put32(out + 16, r.mp2);
  memset(out + 20, 0, IPC_CLASSMAX);
  memcpy(out + 20, r.className, len);
  return IPC_REQUEST_SIZE;
}

bool ipc_DecodeRequest(const BYTE* p, size_t n, IPCREQUEST* r) {
  if (!p || n != IPC_REQUEST_SIZE || memcmp(p, kRequestMagic, 4) != 0) return false;
  if (get16(p + 4) != kVersion) return false;
  USHORT kind = get16(p + 6);
  if (kind != IPC_KIND_SEND && kind != IPC_KIND_RELAY) return false;
  const char* cls = (const char*)(p + 20);
  size_t len = strnlen(cls, IPC_CLASSMAX);
  if (len == 0 || len >= IPC_CLASSMAX) return false; // empty or not terminated
  for (size_t i = len; i < IPC_CLASSMAX; i++)       // padding must be zero: one form per request
    if (cls[i]) return false;
  IPCREQUEST out{};
  out.kind = kind;
  out.msg = get32(p + 8);
  out.mp1 = get32(p + 12);
  out.mp2 = get32(p + 16);
  memcpy(out.className, cls, len);
  if (r) *r = out;
  return true;
}

size_t ipc_EncodeAnswer(LONG result, BYTE* out, size_t size) {
  if (!out || size < IPC_ANSWER_SIZE) return 0;
  memcpy(out, kAnswerMagic, 4);
  put16(out + 4, kVersion);
  put16(out + 6, 0);
  put32(out + 8, ULONG(result));
  return IPC_ANSWER_SIZE;
}

bool ipc_DecodeAnswer(const BYTE* p, size_t n, LONG* result) {
  if (!p || n != IPC_ANSWER_SIZE || memcmp(p, kAnswerMagic, 4) != 0) return false;
  if (get16(p + 4) != kVersion || get16(p + 6) != 0) return false;
  if (result) *result = LONG(get32(p + 8));
  return true;
}
