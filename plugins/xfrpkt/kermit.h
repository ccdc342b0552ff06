// Kermit both ways: long packets, sliding windows, attribute packets (size and date; the
// receiver can refuse a file or name the bytes it already has, which resumes it), repeat
// counts, and 8th-bit prefixing for 7-bit lines. 0 on success.
#pragma once

#include "xio.h"

int km_Send(XIO* x, const char* options, int count, const char* const* names);
// get: ask a Kermit server for these files first (its GET), none to wait for a sender.
int km_Receive(XIO* x, const char* options, const char* target, const char* get = nullptr);
// A generic command to a Kermit server: 'F' FINISH (it leaves server mode), 'L' BYE (it logs
// out). 0 when the server acknowledged it.
int km_Generic(XIO* x, const char* options, char command);

// The data encoding, open for the tests and the fuzz target. Prefixing state of one side.
struct KCODE {
  int qctl = '#';
  int qbin = 0;  // 8th-bit prefix in use, 0 none
  int rept = 0;  // repeat prefix in use, 0 none
  bool minimal = false; // leave control characters unprefixed except those a link may eat
};
// Encodes from in[0..n) into out (at most cap bytes); returns the bytes of in consumed.
int km_Encode(const KCODE& k, const unsigned char* in, int n, unsigned char* out, int cap, int* outLen);
// Decodes a packet's data field into out (room for max); returns the length or -1 when bad.
int km_Decode(const KCODE& k, const unsigned char* in, int n, unsigned char* out, int max);
