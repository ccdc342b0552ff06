// EMSI packets of interactive mailbox logins: the two check values, the escaping of field
// texts, the caller's EMSI_ICI packet and a reader for what a host sends. Text in, text out:
// no device, no window, no table (the IEMSI login, its fuzz target and the tests share it).
//
// A packet on the line is "**EMSI_" + a three-letter type, for the long types (ICI, ISI, DAT)
// four hexadecimal digits with the length of the data and the data, then the check value and
// a carriage return. ICI and ISI carry a 32-bit check value (8 digits), every other type a
// 16-bit one (4 digits). The check covers everything after "**" up to the check value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define PH_EMSI_IRQ "**EMSI_IRQ8E08"     // the host asks for an interactive login
#define PH_EMSI_ACK "**EMSI_ACKA490\r"
#define PH_EMSI_NAK "**EMSI_NAKEEC3\r"
#define PH_EMSI_MAXPACKET 4096           // longest packet the reader takes (type to check value)

// CRC-32 as the EMSI standard computes it: reflected 0xEDB88320, start 0xFFFFFFFF, no final
// inversion. CRC-16 of the short sequences: CCITT 0x1021, start 0, unreflected.
uint32_t ph_EmsiCrc32(const char* data, size_t n);
uint16_t ph_EmsiCrc16(const char* data, size_t n);

// One field's text as it may stand between "{" and "}": "}" and "]" doubled, "\" and every
// byte below 32 or above 126 as "\" and two hexadecimal digits. A field can then hold any
// text (a password with "}" in it) without ending early.
std::string ph_EmsiEscape(const std::string& text);

// What the caller tells the host.
struct PHEMSIICI {
  std::string user, password;
  std::string terminal;       // "ANSI", "VT100", "TTY"
  int rows = 24, columns = 80;
  std::string requests;       // "NEWS,MAIL,..." (may be empty)
  std::string version;        // the program's version
};
// The whole packet as sent: "**EMSI_ICI" ... check value ... "\r".
std::string ph_EmsiBuildIci(const PHEMSIICI& ici);
// The request words of the IEMSI bits (bit 0 NEWS ... bit 7 FSED), joined by ",".
std::string ph_EmsiRequests(int bits);

// Reader results.
enum : int {
  PH_EMSI_OK = 0,
  PH_EMSI_BADFORM = 1,    // no "EMSI_" and type, or digits missing
  PH_EMSI_BADLENGTH = 2,  // the length field does not match the data
  PH_EMSI_BADCRC = 3,     // the check value does not match
  PH_EMSI_BADESCAPE = 4,  // a field is not closed or holds a lone "}", "]" or a bad "\" escape
  PH_EMSI_TOOLONG = 5,
};
struct PHEMSIPACKET {
  std::string type;                 // "ISI", "ACK", ...
  std::string data;                 // the data as sent (long types only)
  std::vector<std::string> fields;  // the data's fields, unescaped
};
// Reads one packet from text, which starts after "**" and ends before the carriage return
// ("EMSI_ISI0012{...}{...}89ABCDEF"). Fields are split only for the long types.
int ph_EmsiReadPacket(const char* text, size_t n, PHEMSIPACKET* out);
// Splits "{a}{b}..." into its fields, undoing the escaping; PH_EMSI_OK or PH_EMSI_BADESCAPE.
int ph_EmsiSplitFields(const std::string& data, std::vector<std::string>* fields);
const char* ph_EmsiResultText(int result);
