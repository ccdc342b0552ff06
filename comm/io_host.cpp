// The record of services from above, as it stands before the core fills it: every slot a
// stand-in that does nothing, so that device I/O never calls through an empty slot.
#include "comm/io.h"

namespace {
int NoEvent(ULONG, UCHAR, void*) { return 0; }
int NoDeliver(ULONG, USHORT*, LONG*) { return 0; }
bool NoPost() { return false; }
void NoText(const char*) {}
void NoLamp(int, int, int) {}
void NoLamps(int) {}
HMENU NoMenu() { return nullptr; }
void NoShow(const char*, int) {}
void NoBox(const char*, ULONG) {}
void NoNotice(const char*, int) {}
void NoAttr(LONG) {}
void NoPair(LONG* a, LONG* b) { *a = *b = 0; }
void NoFill(int, LONG, LONG, LONG, LONG) {}
int NoEmulation() { return -1; }
int NoScan(uint32_t*, int, int) { return 0; }
int NoScanConstant(const uint32_t*, int) { return 0; }
int NoTranslate(char, int c) { return c; } // no tables: unchanged
BYTE* NoTable(char) { return nullptr; }
void NoHook(unsigned char*, LONG*) {}
int NoDetect(int) { return 0; }
int NoBlock(const unsigned char*, const unsigned char*, int) { return 0; }
unsigned NoMatches() { return 0; }
void NoBatch() {}
void NoDetector(const unsigned char*, int) {}
const char* NoDir() { return "."; }
void NoValues(SSHOST*) {}
} // namespace

IOHOST io_Host = {
    NoEvent, NoDeliver, NoPost, NoText, NoLamp, NoLamps, NoMenu, NoShow, NoBox, NoNotice,
    NoAttr, NoPair, NoPair, NoFill, NoEmulation, NoScan, NoScanConstant, NoTranslate, NoTable,
    NoHook, NoDetect, NoBlock, NoMatches, NoBatch, NoBatch, NoDetector, NoDir, NoValues,
};
