// Checksums of the transfer protocols: CRC-16/CCITT as the modem protocols use it (polynomial
// 0x1021, start 0, no reflection, sent high byte first) and the reflected CRC-32 of the
// Ethernet and ZIP family (start and final inversion, sent low byte first).
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t xcrc_16(uint16_t crc, const void* data, size_t n);
uint16_t xcrc_16byte(uint16_t crc, unsigned char c);
// The running value without the final inversion: start with 0xFFFFFFFF, invert at the end.
uint32_t xcrc_32raw(uint32_t crc, const void* data, size_t n);
uint32_t xcrc_32byte(uint32_t crc, unsigned char c);
// Whole-buffer CRC-32 (inverted start and end).
inline uint32_t xcrc_32(const void* data, size_t n) { return ~xcrc_32raw(0xFFFFFFFFu, data, n); }
// The residue a raw CRC-32 leaves after running over data followed by its own CRC (low byte
// first): checking a received block needs no separate comparison.
#define XCRC32_RESIDUE 0xDEBB20E3u
// Kermit's block check 3 (CRC-16 with the reflected polynomial 0x8408, start 0).
uint16_t xcrc_kermit(const void* data, size_t n);
