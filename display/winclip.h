// wc: marking and clipboard. A marked area of the terminal (stream or block, cells numbered
// row * 1000 + column) is read back through a reader and put on the clipboard.
#pragma once

#include "platform/vplat.h"

typedef LONG (*WC_READER)(char* buffer, LONG* count, LONG x, LONG y, LONG codepage);

// mode 1 stream (reading order from anchor to end), 2 block (the rectangle). Returns the
// number of characters put on the clipboard.
LONG wc_PutToClip(int mode, LONG anchor, LONG end, LONG width, WC_READER reader);
// The text wc_PutToClip would copy (tests), lines joined by "\n", trailing blanks cut.
std::string wc_MarkedText(int mode, LONG anchor, LONG end, LONG width, WC_READER reader);
