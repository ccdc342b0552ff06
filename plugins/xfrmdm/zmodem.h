// ZMODEM both ways: CRC-16 and CRC-32 frames, streaming (with an optional window of ZCRCQ
// acknowledgements, or ZCRCW stops for a receiver with a small buffer), escaping of the
// control characters the line needs and of all of them on request, ZRPOS error recovery,
// crash recovery (resume of a partial file), ZSKIP, batches. Remote commands are refused.
// 0 on success.
#pragma once

#include "xio.h"

int zm_Send(XIO* x, const char* options, int count, const char* const* names);
int zm_Receive(XIO* x, const char* options, const char* target);

// The frame layer, open for the tests and the fuzz target.
struct ZFRAME;
ZFRAME* zm_NewFrame(XIO* x);
void zm_FreeFrame(ZFRAME* z);
// Reads one header: its type (0..19) or a negative error; hdr gets the 4 data bytes.
int zm_GetHeader(ZFRAME* z, unsigned char hdr[4], int ms);
// Reads one data subpacket into buf: the frame end ('h'..'k') or a negative error.
int zm_GetData(ZFRAME* z, unsigned char* buf, int max, int* len);
// The sending side: escaping of every control character, CRC-32 frames, one binary header,
// one data subpacket ending with end ('h'..'k').
void zm_SetMode(ZFRAME* z, bool escapeAll, bool crc32);
void zm_SendHeader(ZFRAME* z, int type, const unsigned char hdr[4]);
void zm_SendData(ZFRAME* z, const unsigned char* p, int n, int end);
