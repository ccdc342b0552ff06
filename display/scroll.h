// sb: the scrollback buffer, lines that left the top of the screen or were erased.
// This module keeps the lines in a bounded list (oldest tenth dropped when full); the viewer,
// compression and search come with the scrollback window.
#pragma once

#include "platform/vplat.h"
#include "tev/viocell.h"

#include <vector>

#define SB_MINLINES 1000

// Sets the capacity (at least SB_MINLINES); a changed capacity drops the stored lines.
void sb_Init(LONG lines);
// Stores one line of count cells (copied); last marks the final line of a batch.
void sb_AddLine(const VIOCELL* cells, LONG count, BOOL last);
void sb_Clear();
LONG sb_LineCount();
// Copy of stored line i (0 = oldest); false when there is no such line.
bool sb_GetLine(LONG i, std::vector<VIOCELL>& out);
// Lines added with last set so far (tests read it).
ULONG sb_BatchCount();
