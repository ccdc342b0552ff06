// snip: link detection in received text and the snippet list. Every received character is
// offered to snip_Detect; at a word's end (blank, TAB, CR or "]") the word before it is
// classified (CompuServe id, FidoNet address, file name, host name, e-mail or web address)
// and a word that passes goes to the snippet list, newest last, at most 32, no duplicates.
// The snippet window shows the list while the session option ShowSnippets is on; choosing an
// entry types it to the host.
#pragma once

#include <string>
#include <vector>

#include "platform/vplat.h"

#define SNIP_WINDOW 47     // received characters the detector looks back over
#define SNIP_MAXLIST 32
#define SNIP_MAXSEND 255   // characters an entry types at most

enum SNIPKIND { SNIP_NONE = 0, SNIP_CIS, SNIP_FIDO, SNIP_FILE, SNIP_HOST, SNIP_EMAIL, SNIP_WEB };

// Link detection for one received character (main thread). Always 0: it never ends a batch.
int snip_Detect(int c);
// The kind of a word, and whether it passes its kind's test (SNIP_NONE when it does not).
// rest is the text from the word on (the word and the character that ended it).
SNIPKIND snip_Classify(const std::string& word, const std::string& rest);
// Forgets the received characters (tests, new connections).
void snip_Reset();
// The last file name detected ("" when none): the upload name guess.
const char* snip_LastFile();

// The list: a text equal to an entry moves to the end; the oldest goes beyond 32 entries.
void snip_Post(const std::string& text);
const std::vector<std::string>& snip_List();
void snip_ClearList();
// Types entry i to the host as keys (event 8015), giving the terminal the focus.
void snip_Choose(int index);

// The window follows ShowSnippets (start-up, option changes); event 8478 sets the option.
void snip_Sync();
void snip_Command(UCHAR on);
void snip_Destroy();       // shutdown: the window closes, its position stored
HWND snip_Window();        // 0 while closed
