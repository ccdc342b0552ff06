// ot: the fixed-pitch font catalogue. Lists the fonts that draw every character in one cell
// width and really exist at the listed cell sizes in the character set of a code page.
#pragma once

#include "platform/vplat.h"

struct OT_FONTENTRY {
  char face[64];   // zero-terminated; a bold scalable entry carries "*" after the name
  LONG cellw;
  LONG cellh;
  LONG oemFit;     // the face covers the OEM (437) character set at this size
  LONG ansiFit;    // the face covers the ANSI set of the code page at this size
};
static_assert(sizeof(OT_FONTENTRY) == 80, "catalogue entry is 80 bytes");

// Fills list (capacity entries, the one after the last left empty) and returns the count.
// codePage -1: any character set; 437: the OEM set; anything else: the ANSI set of that page.
// bold asks for bold versions of the scalable faces. Include and exclude lists come from
// Main.fontInclude / Main.fontExclude ("|"-joined, empty = no filter).
LONG ot_QueryFixedFonts(OT_FONTENTRY* list, LONG capacity, HWND window, LONG codePage, BOOL bold);
// True when the "|"-joined list names face (without regard to case).
bool ot_ListHasFace(const char* list, const char* face);
