// The transfer manager's own record and the pieces its files share.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/vplat.h"
#include "transfer/asc.h"

// Received characters kept for start sequences: when the buffer is full, the newest
// XFER_HISTORY_KEEP stay (more than the longest sequence, 256), so that the copy is rare.
#define XFER_HISTORY 2048
#define XFER_HISTORY_KEEP 320

struct XFERSEQ {
  int protocol;
  bool upload;                 // the host asks the program to upload (its receive sequence)
  std::string seq;             // 0xFF any character, 0xFE a NUL
};

struct XFERSTATE {
  int current = -1;            // protocol whose menu items are shown
  int state = 0;               // 0 none, 1 text, 2 binary
  bool running = false;        // a protocol transfer or external transfer program runs
  bool autoPending = false;    // an automatic start is posted
  uint32_t props = 0;          // capability bits of the running direction
  std::string lastDownDir, lastUpDir; // directories of the last requesters
  std::string recvDir;         // the directory a download receives into
  std::string recvFile;        // the file the user named for a download, if any
  std::string guessed;         // guessed upload name
  unsigned char hist[XFER_HISTORY]; // received characters, oldest first
  int histLen = 0;
  std::vector<XFERSEQ> seqs;   // start sequences of the registered protocols
  unsigned char lastByte[256] = {}; // 1: some sequence ends in this byte
  int seqSubs = -1;            // subsystem count the sequences were read at
  std::set<char*> ownedTexts;  // event texts this module copied and frees
  HWND win = nullptr;          // the progress window
};
extern XFERSTATE X;

// The "FILE EXISTS!" question: XFER_RENAME, XFER_OVERWRITE, XFER_RESUMEIT or XFER_SKIP.
int xfer_ExistsDialog(const char* path, bool canResume);
