// rx: the REXX host. A script runs on a thread of its own inside the interpreter; every command
// that touches the window or the device is handed to the window thread as a job and waited for.
// The host offers the subcommand environment "TEV", one function per command ("TEVsend" ...),
// TEVLASTLINE/TEVRESULT/TEVRECEIVEBUF, and routes SAY, trace output and PULL to the terminal.
#pragma once

#include <string>

// Script kind: 0 none, 1 older language, 2 REXX, 3 DDE.
extern int rx_ScriptKind;

// Starts a script file (window thread). fromUser: a menu or action-string start, which asks
// before cancelling a running script. Returns 0 when started.
int rx_StartFile(const char* file, const char* arguments, bool fromUser = true);
// The text of event 8125: split into file and arguments, then started (null: requester).
void rx_StartCommand(const char* text);
// Halts the running script (cancel command); shows "REXX stopped".
void rx_Cancel();
// The cancel command of every kind (event 8140).
void rx_CancelAny();
bool rx_Running();
// Runs a script on the calling thread (event and transfer scripts); result: its result string.
int rx_RunSync(const char* file, const char* arguments, std::string* result);
int rx_RunSync(const char* file, const char* arguments);
// Menu command: writes a script in the encrypted form.
void rx_EncryptScript();
// Encodes or decodes a script text in the encrypted form (tests and the menu command).
std::string rx_Encode(const std::string& source);
std::string rx_Decode(const std::string& encrypted);
// Whether a file is a REXX script (first line, name).
bool rx_IsRexxFile(const char* file);
// Splits a command text into a readable file and its argument; false when no file is found.
bool rx_SplitCommand(const char* text, std::string& file, std::string& arguments);
// Per received character (window thread): receive buffer, wait hook, automatic replies.
void rx_ReceiveChar(int c, int inSequence);
// The same for a block c[0..n) (inside[i] nonzero: part of a control sequence; null: none
// is), with one lock for the receive buffer. Returns the first match number of the older
// language, else 0.
int rx_ReceiveBlock(const unsigned char* c, const unsigned char* inside, int n);
// The name of the running script (getinfo SCRIPTNAME).
const char* rx_ScriptName();
// Waits until no script thread runs (shutdown); true when none runs.
bool rx_Shutdown(int ms);
// The special string function (REPLACE, REMOVE, REMOVECHARS, PART, PARTCOUNT); false when the
// arguments name none of them.
// The host's own functions STRING, LASTLINE, RESULT and RECEIVEBUF ("TEV" before the name may
// stand); false for any other name (or argument count).
bool rx_SpecialFunction(const char* name, int argc, const char* const* argv, std::string& result);
bool rx_StringFunction(int argc, const char* const* argv, std::string& out);
// The name of the last command the script ran (script errors).
const char* rx_LastCommand();
// Writes a text to the terminal from the script thread (through the window thread).
void rx_WriteFromScript(const char* text);
// Events 8125 (start; the pointer text is malloc'd and freed here), 8140 (stop), 8141 (edit),
// 8142 (encrypt).
void rx_Event(unsigned long event, char* pointer);
// Start-up: the start script (/RUN:, /S:, "Startup.trx"); true when one was posted.
bool rx_PostStartScript();
