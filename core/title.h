// The main window's title: built from a template with placeholders (from the hook library or
// the program setting WindowTitle), or in a fixed form without one.
#pragma once

#include "platform/vplat.h"

// With a text, that text becomes the title as it is; with none, the title is built.
void msc_SetTitleBar(const char* text);
// What the title shows of the connection: the entry name and the number or address called.
void msc_SetTitleHost(const char* entryName, const char* called);
// The title as built now (tests), for a minimised or normal window.
STRING msc_BuildTitle(bool minimised);
void msc_ResetTitle(); // forgets the last title set
// The host text: empty unless connected; the entry name, else the number or address called.
STRING msc_QueryHostText();
