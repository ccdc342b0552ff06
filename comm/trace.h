// Data trace and hex dump view. Every chunk device I/O receives (direction 'I') or writes
// ('O') goes to the readable trace "tevtrace.asc" (AscTrace) and the binary traces
// "tevtrcin.bin"/"tevtrcout.bin" (BinTrace or log bit 64), all in the current directory.
// Files open at the first chunk after their option went on and close at the first chunk after
// it went off. Received chunks are traced on the feeding thread, sent ones on the main thread:
// each readable record is written whole under one lock.
#pragma once

#include "platform/vplat.h"

void trace_Ascii(char direction, const unsigned char* bytes, int count);
void trace_Binary(char direction, const unsigned char* bytes, int count);
void trace_Shutdown();
// Re-arms the traces after trace_Shutdown (tests; a new session in the same process).
void trace_Reset();

// Hex dump view through the emulation's text output; count -2 starts a new dump line.
void dump_Show(const unsigned char* bytes, int count);
