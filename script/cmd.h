// cmd: the command vocabulary shared by the REXX host, the older script language and DDE: one
// table of names, argument parsing for the subcommand and function forms, and the dispatcher
// that carries a command out on the window thread and answers with a text.
#pragma once

#include <cstdint>
#include <cstddef>

#define CMD_ARGTEXT 16384      // argument text of a context, with its NUL
#define CMD_MAXARGS 32
#define CMD_SUBARGS 10         // arguments split off a subcommand line
#define CMD_RESULT 4096        // result text of a front end

struct SCRIPTCMD {
  const char* name;            // lower case; null ends the table
  int32_t id;
  int32_t min, max;            // argument counts allowed
  int32_t flag;                // 1 current interface, 0 older language only (and keyboard)
};
extern const SCRIPTCMD cmd_Table[];
int cmd_TableRows();           // rows before the end row

struct CMDCONTEXT {
  const SCRIPTCMD* cmd;
  char text[CMD_ARGTEXT];
  char* argv[CMD_MAXARGS + 1]; // null-terminated
  long value[CMD_MAXARGS];     // signed decimal value of each argument (0 if none)
  int length[CMD_MAXARGS];
  char quote;                  // 0: the apostrophe
  long timeout;                // wait timeout, seconds
  int rawWait;                 // waitforseq
  int argc;
  int rc;                      // the dispatcher's return code
};

// Result texts.
#define CMD_OK "##OK##"
#define CMD_ERROR "##ERROR##"
#define CMD_CANCEL "##CANCEL##"
#define CMD_YES "##YES##"
#define CMD_NO "##NO##"
#define CMD_TIMEOUT "##TIMEOUT##"
#define CMD_UNKNOWN "##UNKNOWN##"
#define CMD_NULL "##NULL##"

// Finds the row of a command text ("TEV" prefix skipped, name up to the first character that
// is neither letter nor digit). Not found: three BEL to the terminal and a script error.
const SCRIPTCMD* cmd_Find(const char* text);
// The same without the report (for callers that report themselves).
const SCRIPTCMD* cmd_Lookup(const char* text);
// Subcommand form: splits text into the context's arguments; returns their count.
int cmd_ParseArgs(CMDCONTEXT* context, const SCRIPTCMD* row, const char* text);
// Function form "name(a, 'b')": the name is skipped, the arguments stored; returns their count.
int cmd_ParseCall(const char* text, CMDCONTEXT* context);
// Stores argc arguments of given lengths (NULs inside become blanks) into the context.
// Returns the count, or -1 when they do not fit into the argument text.
int cmd_SetArgs(CMDCONTEXT* context, int argc, const char* const* argv, const size_t* lengths);
// The signed decimal value of a text: blanks, an optional sign, the leading digits.
long cmd_Value(const char* text);
// Carries out a command on the window thread. result null: Script.Lastline takes it.
int cmd_Dispatch(int id, int argc, CMDCONTEXT* context, char* result, int size);
// Writes "\r\n*** SCRIPT-ERROR: %s\r\n" (and the last REXX command while REXX runs).
void cmd_ScriptError(const char* text);
// Raw text to the terminal through the emulation.
void cmd_WriteTerminal(const char* text, int length = -1);
// Services other modules register (null: the command reports the missing service).
struct CMDSERVICES {
  int (*transfer)(bool upload, const char* protocol, const char* options, const char* file);
  int (*sendFile)(const char* file, int lineEnd, int delay);
  int (*hostEntry)(bool set, const char* entry, const char* key, char* result, int size);
  const char* (*connectedTo)();
  void (*hangup)();
  void (*dial)(const char* number);
  void (*quickConnect)();
  void (*setUnit)(char c);
  // senddelayed: text with line-end mode and character delay (not abortable).
  void (*sendBuffer)(const char* text, long length, int mode, int delay);
  // xfershell (dos false), xferdosshell (dos true).
  int (*externalTransfer)(bool dos, const char* command);
  void (*editFile)(const char* file);  // the editor, for Edit REXX Script
};
extern CMDSERVICES cmd_Services;
