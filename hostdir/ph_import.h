// Import of other programs' host lists: the converter library hdxlate.so (loaded for one
// import, released after it) turns a file into entry blocks; they are read in import mode and
// stored as new entries of the table.
#pragma once

#include "hostdir/ph.h"
#include "tev/hdxlate.h"

#include <string>
#include <vector>

struct PHIMPORTTYPE {
  std::string name;
  std::string pattern;       // the file requester's pattern; "*" when the converter gives none
};
// The converter's type text ("name;pattern|name|...") as types.
std::vector<PHIMPORTTYPE> ph_ImportTypes(const char* text);

// One conversion and its reading: 0 when the entries were read (report holds what they had to
// say, notes what the converter did), else the message number to show (9460 or 9461). The
// converted file is private to the user and removed on every path.
int ph_ImportRun(HDX_IMPORTFILESFN convert, HDX_IMPORTNOTESFN notesFn, const char* file, int type, int section,
                 PHREPORT* report, std::string* notes);

// The Import command of the host directory window: the dialog 19248, the conversion and the
// reading. section: the one preselected, then the one imported into. Returns the entries
// imported (0 also when the converter is missing or on Cancel).
int ph_Import(HWND owner, int* section);
