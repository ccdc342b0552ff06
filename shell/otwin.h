// ot: starting outside programs: the command shell, the text editor, programs named in
// actions, transfers and scripts, and new instances of this program. A program may be waited
// for; the window stays alive meanwhile (the waiting itself happens on a thread) and the
// exit code comes back in the result.
#pragma once

#include "platform/vplat.h"

// flags: low byte nonzero = wait; bits 8..15 the window state.
enum : ULONG { OT_WAIT = 1, OT_HIDDEN = 1u << 8, OT_MINIMISED = 2u << 8, OT_MAXIMISED = 3u << 8 };

// program: a command line (blanks separate, double quotes group), optionally "!" first to run
// it in the directory of its program file. arguments (or nullptr) become one more argument,
// as they are. Result: 0 not started (message 10339 shown); 1 started; waited for: 1 in the
// low 16 bits and (exit code & 0x7FFF) << 16.
int ot_StartProgram(const char* program, const char* arguments, const char* title, ULONG flags);
// Forms the waited result from an exit code.
inline int ot_Result(int exitCode) { return 1 | ((exitCode & 0x7FFF) << 16); }

// Started and waited for on a thread: done(result, arg) runs on the main thread when the
// program has ended. Returns what ot_StartProgram returns for a start without wait.
typedef void (*OT_DONEFN)(int result, void* arg);
int ot_StartProgramAsync(const char* program, const char* arguments, const char* title, OT_DONEFN done, void* arg);
// Programs started here that are still waited for (term_Flags.programsRunning follows it).
int ot_RunningCount();

// New instance: "<home>/tev" /Q [/O:"options"] [/P:"parameter"] [extra]. Result as the
// platform's process start (the process id, -1 when it failed).
long ot_NewInstance(const char* optionsFile, const char* parameter, const char* extra);
STRING ot_NewInstanceLine(const char* optionsFile, const char* parameter, const char* extra);

// The shell and the editor of the program settings; "<DEFAULT>" (any case) is $SHELL (else
// /bin/sh), and $VISUAL, else $EDITOR, else "" for the built-in editor window.
STRING msc_QueryShell();
STRING msc_QueryEditor();
// The terminal program that hosts the interactive shell and terminal editors: $TERMINAL,
// else x-terminal-emulator, else xterm; "" when none is installed.
STRING ot_QueryTerminal();

// Event 8215: the shell with "/C command" (run by "-c"), other arguments, or none (an
// interactive shell in a terminal). The device reader pauses and only transfer-safe events
// run until it ends. Not waited here: returns at once.
void ot_Shell(const char* text);
// The same, waited for (transfer actions); the result as ot_StartProgram's.
int ot_ShellWait(const char* text);
// A shell command as a program of its own: the shell of msc_QueryShell with "-c" and the
// command, flags and result as ot_StartProgram's (the device reader goes on; for scripts).
int ot_ShellCommand(const char* command, ULONG flags);
// Event 8155: the editor with the file (or none), not waited for.
void ot_Editor(const char* file);
// The editor waited for (scrollback and capture editing), titled title.
int ot_EditorWait(const char* file, const char* title);
// The editor as ot_Editor chooses it (a terminal for $VISUAL and $EDITOR, the built-in window
// when there is none), not waited for: done(result, arg) runs on the main thread when it has
// ended, with the result as ot_StartProgram's (the built-in window: exit code 0 when saved).
// 0 when it could not be started (message shown; done is not called).
int ot_EditorAsync(const char* file, const char* title, OT_DONEFN done, void* arg);

// The built-in editor window on file (created on saving when absent). done runs when the
// window closes, with 0 when everything was saved, 1 otherwise. nullptr when the file exists
// but cannot be read (message 9408 shown).
HWND ot_TextEditor(const char* file, const char* title, OT_DONEFN done, void* arg);
// Test access: the text of an editor window, and closing it (saving when save is set).
STRING ot_TextEditorText(HWND editor);
void ot_TextEditorClose(HWND editor, bool save);
