// trans: character translation profiles (.ttr). Two 256-byte tables replace characters one
// for one: inward for what the host sends, outward for what is sent to it.
#pragma once

#include "platform/vplat.h"

#define TRANS_DEFAULTFILE "Standard.ttr"

// Both tables become the identity, translation is switched on, then trans_Load(file).
int trans_Init(const char* file);
// Both tables become the identity and translation is switched on, with no profile file.
void trans_Reset();
// Reads a profile (null: the default file). A bare name not readable as given is looked for in
// the options directory. 0 when read; -1 when it cannot be opened (message shown, tables kept).
int trans_Load(const char* file);
// Writes the tables to file, else the remembered file, else the default. 0 when written.
int trans_Save(const char* file);
// 'I' or 'O': the table's entry when DoTrans is on and the tables are set up; -1 for another
// direction letter then. Otherwise c comes back unchanged.
int trans_Translate(char direction, int c);
// The tables themselves ('I' or 'O'; null for another letter), for the profile dialog.
BYTE* trans_Table(char direction);
// The profile file last read or written ("" before any).
const char* trans_FileName();
// Profile text of the current tables, and parsing of one (no file involved; the parser is the
// one trans_Load uses). Parse returns the number of bad lines (skipped), the first one's number
// in *firstBad; trans_Load reports them once per file.
std::string trans_Format();
int trans_Parse(const char* text, size_t n, BYTE* inward, BYTE* outward, int* firstBad = nullptr);
// The profile dialog; 1 when saved, 0 when cancelled.
int trans_Dialog();
MRESULT trans_DialogProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
// A line of the dialog's lists: "%03d '%c'", and " ->  %03d '%c'" when the entry is changed.
std::string trans_ListLine(const BYTE* table, int c);
// The mapping the dialog offers for the other table: n maps back to c.
std::string trans_MappingText(int n, int c);
void trans_SetFileName(const char* file);
