/* The remote-control bus's wire format, shared by the program's server and the client library.
 *
 * A connection carries frames both ways: a 32-bit little-endian length, then the message. A
 * message is one type byte followed by its fields, each a 32-bit little-endian length and that
 * many bytes (UTF-8 text; no terminating NUL). docs/remote-control.md describes every message.
 * Plain C, header only, so that C programs, the client library and the server use one codec.
 */
#ifndef TEV_DDEWIRE_H
#define TEV_DDEWIRE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum {
  TEVDDE_INITIATE = 1,  /* app, topic */
  TEVDDE_ACK = 2,       /* status, then for an initiate: app, topic, title */
  TEVDDE_EXECUTE = 3,   /* command */
  TEVDDE_REQUEST = 4,   /* item */
  TEVDDE_DATA = 5,      /* status, item, text */
  TEVDDE_TERMINATE = 6, /* - */
  TEVDDE_ADVISE = 7,    /* item */
  TEVDDE_UNADVISE = 8,  /* item */
  TEVDDE_POKE = 9       /* item, data */
};

#define TEVDDE_POSITIVE 0x8000u /* status bits: the command was carried out */
#define TEVDDE_BUSY 0x4000u     /* the server is busy (a conversation is open, a script runs) */
#define TEVDDE_MAXFIELDS 8
#define TEVDDE_MAXFRAME (1u << 20)
#define TEVDDE_TIMEOUTCODE 640  /* the data of a wait that timed out */

typedef struct {
  int type;
  int count;                          /* fields present */
  const char* field[TEVDDE_MAXFIELDS]; /* into the decoded buffer, not NUL-terminated */
  uint32_t length[TEVDDE_MAXFIELDS];
} TEVDDEMSG;

static inline uint32_t tevdde_get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Decodes one message (without its frame length). 0 on success, -1 when malformed: no type,
 * a field running past the end, more than TEVDDE_MAXFIELDS fields, or bytes left over. */
static inline int tevdde_decode(const void* buf, size_t n, TEVDDEMSG* m) {
  const unsigned char* p = (const unsigned char*)buf;
  size_t at = 1;
  memset(m, 0, sizeof *m);
  if (n < 1 || p[0] < TEVDDE_INITIATE || p[0] > TEVDDE_POKE) return -1;
  m->type = p[0];
  while (at < n) {
    uint32_t len;
    if (m->count == TEVDDE_MAXFIELDS || n - at < 4) return -1;
    len = tevdde_get32(p + at);
    at += 4;
    if (len > n - at) return -1;
    m->field[m->count] = (const char*)p + at;
    m->length[m->count++] = len;
    at += len;
  }
  return 0;
}

/* Encodes a message into out (room for size bytes); returns its length, or 0 when it does not
 * fit. The fields are NUL-terminated texts. */
static inline size_t tevdde_encode(void* out, size_t size, int type, int count, const char* const* fields) {
  unsigned char* p = (unsigned char*)out;
  size_t at = 1;
  int i;
  if (size < 1 || count < 0 || count > TEVDDE_MAXFIELDS) return 0;
  p[0] = (unsigned char)type;
  for (i = 0; i < count; i++) {
    size_t len = fields[i] ? strlen(fields[i]) : 0;
    if (size - at < 4 || size - at - 4 < len) return 0;
    p[at] = (unsigned char)len;
    p[at + 1] = (unsigned char)(len >> 8);
    p[at + 2] = (unsigned char)(len >> 16);
    p[at + 3] = (unsigned char)(len >> 24);
    if (len) memcpy(p + at + 4, fields[i], len);
    at += 4 + len;
  }
  return at;
}

#endif
