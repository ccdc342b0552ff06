// The converter's readers: the OpenSSH client configuration, PuTTY saved sessions and a CSV
// list with a header line, each turning text into host records; and the writer of those
// records as entry blocks. Texts in, texts out (the file access is in hdxlate.cpp), so the
// tests and the fuzz targets call the readers directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct HDXENTRY {
  std::string name;
  std::string number;      // host[:port], or a phone number
  int deviceid = -1;       // -1: the session's device
  std::string deviceopts;  // empty: the device's own
  std::string username;
  std::string authfile;
  std::string memo;
};

struct HDXRESULT {
  std::vector<HDXENTRY> entries;
  std::vector<std::string> notes;   // what the user should hear about (lines left out, ...)
  bool badFormat = false;           // not a file of this type at all
};

// Reads a file's text; false when it cannot be read (why in error). Included files of the
// OpenSSH configuration are read through it too, so tests can give them from memory.
using HDXREADFN = std::function<bool(const std::string& path, std::string* text, std::string* error)>;

struct HDXCONTEXT {
  std::string home;          // the user's home directory ("~" and %d)
  std::string user;          // the local user name (%u)
  std::string sshDir;        // where relative Include paths are looked for (~/.ssh)
  std::string modemOptions;  // the serial/modem device's options
  HDXREADFN read;            // the file reader; empty: none can be read
  // The files a pattern names (glob), sorted; empty: the pattern itself when it has no wildcard.
  std::function<std::vector<std::string>(const std::string& pattern)> glob;
};

// The OpenSSH client configuration in text (read from path, for the notes and Include).
HDXRESULT hdx_ReadSshConfig(const std::string& text, const std::string& path, const HDXCONTEXT& cx);
// One PuTTY session file: its file name (percent-escaped, as PuTTY names them) and its text.
void hdx_ReadPuttySession(const std::string& fileName, const std::string& text, const HDXCONTEXT& cx,
                          HDXRESULT* result);
// A CSV list whose header line names the columns name, number, device, user and memo.
HDXRESULT hdx_ReadCsv(const std::string& text, const HDXCONTEXT& cx);

// The records as entry blocks of section book. Values that do not fit their field are cut
// (a name, a memo) or leave their entry out (an address), each with a note; control
// characters become blanks, so no value can end its line early.
std::string hdx_WriteEntries(const std::vector<HDXENTRY>& entries, int book, std::vector<std::string>* notes);

// The device id of a device name ("Telnet", "Secure Shell", "SSH", ...) or number; -2 unknown.
int hdx_DeviceId(const std::string& name);
// "%XX" escapes of a PuTTY session name undone (a bad escape stays as it is).
std::string hdx_PercentDecode(const std::string& s);
