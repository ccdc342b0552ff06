// xfer: the transfer manager. Picks the protocol plug-in and its options, computes the
// download and upload directories, asks for file names, switches the device into binary
// mode, runs the protocol, and serves the protocol's calls back into the program (the file
// name check with the existing-file rules, the progress window, the after-transfer step).
// It also recognises the start sequences that start a protocol by itself and runs external
// transfer programs. Everything runs on the main thread; the protocol pumps messages through
// the progress window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vplat.h"

// Capability bits a protocol reports for each direction (xfr_DownloadProps, xfr_UploadProps).
enum : uint32_t {
  XFER_BINARY = 2,       // the device goes into binary mode
  XFER_MULTI = 4,        // upload of several files at once
  XFER_INTODIR = 8,      // download into a directory: the sender names the files
  XFER_NONAME = 16,      // no file name at all
  XFER_AUTOONLY = 32,    // can only be started by its start sequence
  XFER_FEEDSEQ = 64,     // the start sequence is fed back into the receive stream
  XFER_SENDSPATHS = 128, // the sender's names may carry directories (kept only when allowed)
};

// Exist actions (session options ExistAction*): what happens to an incoming file that exists.
enum : int { XFER_ASK = 0, XFER_RENAME = 1, XFER_RESUMEIT = 2, XFER_SKIP = 3, XFER_OVERWRITE = 4 };

void xfer_Init();
void xfer_Cleanup();

// 0 on success; 1 without a device; other values from the protocol or a cancelled requester.
int xfer_Download(const char* file, int protocol, const char* options, int automatic);
int xfer_Upload(const char* file, int protocol, const char* options, int automatic);
// Host record services (slots 73, 74, 75, 83). CheckPath's path buffer holds XFR_MAXPATH bytes.
int xfer_CheckPath(char* path, long date, int* wantResume, int download);
int xfer_AfterTransfer(const char* file, int download);
int _xfer_SetBinary(int on);
intptr_t xfer_TransferWin(int message, intptr_t parameter);
// Per received block on the main thread: looks for start sequences; a match starts its
// protocol once the batch is over. Returns the characters the start consumes.
int xfer_AutoStart(int c);
void xfer_AutoStartBlock(const unsigned char* c, int n); // the receive path's hook
// External transfer programs (commands xfershell, xferdosshell; events 8225, 8228).
int xfer_Shell(const char* command);
int xfer_DosShell(const char* command);
// The protocol whose menu entries the Transfer menu shows; -1 none.
void xfer_Select(int protocol);
int xfer_Current();
// Events 8516..8527, 8225, 8228 (the dispatcher's part of this module).
void xfer_Command(ULONG event, UCHAR byte, void* pointer);
// A copy of an event text that xfer_Command frees after its event (posted action strings).
char* xfer_OwnedText(const char* text);
// Script commands download/upload with a protocol name ("zmodem") and options ("" = the
// protocol's TransferOpts element); 0 on success.
int xfer_ScriptTransfer(bool upload, const char* protocol, const char* options, const char* file);
// The guessed upload name (picked up from the host's output).
void xfer_SetGuessedName(const char* name);
// Transfer state: 0 none, 1 text, 2 binary.
int xfer_State();

// Test access: the progress window while it is open; the messages of the last transfer in
// the order they came; its status list.
HWND xfer_Window();
const std::vector<int>& xfer_WinLog();
const std::vector<std::string>& xfer_WinLines();

// Reduces a file name chosen by the sender to a relative name that stays inside the download
// directory: "\" counts as "/", no absolute part or drive, no ".." or "." parts, control
// characters become "_", each part at most 255 bytes; without dirs only the last part. False
// when nothing usable is left.
bool xfer_SafeName(const char* sent, bool dirs, std::string& out);
// Replaces the last characters of path by the lowest free number 1..999 (9 for a one-character
// path); false when every one is taken.
bool xfer_NewName(std::string& path);

// Who supplies the directories of a transfer: by default the program settings under the work
// directory; the host directory sets this to give an entry's own directories (empty: none).
struct XFERSERVICES {
  void (*entryDirs)(std::string* download, std::string* upload);
  const char* (*connectedHost)();        // the host name for the comment attribute
};
extern XFERSERVICES xfer_Services;
