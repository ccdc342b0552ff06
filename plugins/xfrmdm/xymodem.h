// XMODEM (checksum, CRC-16, 1K blocks) and YMODEM batch (block 0 with name, size and date;
// YMODEM-g streaming on error-free links), both directions. 0 on success.
#pragma once

#include "xio.h"

enum : int { XY_XMODEM = 0, XY_YMODEM = 1 };

int xy_Send(XIO* x, int proto, const char* options, int count, const char* const* names);
int xy_Receive(XIO* x, int proto, const char* options, const char* target);
