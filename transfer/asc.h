// asc: sending a file or a piece of text straight to the device, as text (line ends converted,
// delays between characters and lines, for hosts that read typed input) or as plain binary
// data. Serves Send Textfile / Send Binary File, the script commands upload ascii|binary and
// senddelayed, pasting and the local typing bar.
//
// A file is sent by a thread of its own while the main thread runs the send window; the thread
// never touches a window: it posts its progress, the echo and its end to the main thread.
#pragma once

#include "platform/vplat.h"

#define ASC_BINARY 4 // line-end mode: bytes as they are, no line delay

// Converts one byte by line-end mode (0 as is, 1 CR/LF, 2 CR only, 3 LF only, 4 binary) with
// the sender's own remembered byte; out gets 0, 1 or 2 bytes, their number is returned.
int asc_ConvertLineEnd(int c, int mode, BYTE* out);
void asc_ResetLineEnd();
// Sends bytes (length -1: up to the NUL) with line-end mode and character delay (ms). Any
// thread; on the main thread the window is kept alive between writes. abortable: stops once
// the send window's Cancel was pressed.
void asc_SendBuffer(const char* bytes, LONG length, int abortable, int mode, int delay);
// Sends a file (none: asked) with its window; 1 when the whole file was sent, 0 otherwise.
int asc_SendFile(const char* file, int mode, int delay);
// The bytes per piece a file is read in, by character delay and line speed.
int asc_PieceSize(int delay, long baud);
// Test access: the send window while it is open.
HWND asc_Window();
