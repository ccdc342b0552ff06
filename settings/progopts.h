// prog: the program settings of the installation in `ProgOpts` and the administrator flags in
// `ProgAdmin`: their table, the settings file (Standard.cfg in Options under the work
// directory), admin.ini in the home directory, the import of the previous version's files,
// reloading on another instance's save, and the options password (kept only as a hash).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/opts.h"
#include "tev/progopts.h"

#define PROGLIST_ROWS 99
#define PROG_ADMIN_ROWS 6       // rows 0-5: admin.ini only
#define PROG_FILE_FIRST 6       // rows 6-94 and the added rows from 95 on: the settings file
#define PROG_FILE_ROWS (PROGLIST_ROWS - PROG_FILE_FIRST)

// Request codes of the inter-instance message to the program settings (receiver 2).
#define PROG_IPC_RELOAD 1       // reload the settings file
#define PROG_IPC_DIALOGOPEN 7   // answer 1 while the settings dialog is open

extern OPTENTRY proglist[PROGLIST_ROWS];

// Called after another instance's save made this one reload (the window applies the changes).
struct PROGHOOKS {
  void (*reloaded)();
};
void prog_SetHooks(const PROGHOOKS* hooks);

// Start-up: defaults into ProgOpts and ProgAdmin, and the file names from Main (workDir,
// progCfg, homeDir). Call again after changing those for tests.
void prog_Init();
void prog_SetDefaults(PROGOPTS* p);
// True when BrWinFont names a font other than its default: the separate viewers then use it,
// else the screen's own font.
bool prog_ViewerFontChosen();
const char* prog_SettingsFile();
const char* prog_AdminFile();

// Reads the settings file into ProgOpts; without one, imports the old version's files.
// 0 when a settings file was read or imported, 1 otherwise (the values in memory stay).
int prog_Load();
// Writes the settings file and tells the other instances to reload. 0 written, 1 failed.
int prog_Save();
// Reads admin.ini (if present) into ProgAdmin. 0 read, 1 absent.
int prog_LoadAdmin();
// Adds the start option RESTRICT's bits (1 both settings dialogs, 2 host directory,
// 4 right-button menu). Restrictions are never removed.
void prog_ApplyRestrictions(uint32_t bits);
// One "Key=value" line over the settings-file rows: 0 stored, 1 not (unknown keys reported).
int prog_SetOption(const char* line);
// The value of a settings-file key as its file line; unknown keys leave buffer unchanged.
// The password is never shown.
void prog_QueryOption(const char* key, char* buffer, size_t size);
// Handler of the program-settings inter-instance messages.
int prog_IpcMessage(int code);
// The settings dialog tells whether it is open (answered to other instances by code 7).
void prog_SetDialogOpen(bool open);

// Password protection: 1 when the protected function may go on.
int prog_AskPassword();
bool prog_HasPassword();
// Sets (empty: clears) the password; at most 8 characters are kept. 0 done.
int prog_SetPassword(const char* clear);
// true when the text matches the stored password (the hash, or an old clear-text value).
bool prog_CheckPassword(const char* clear);

// The program settings page: binds the settings-file rows (see opts_BindDialog) except the
// password, whose entry field shows a placeholder while a password is set. Leaving the
// placeholder keeps the password, emptying the field removes it, other text replaces it.
typedef struct os_window_* HWND;
void prog_BindDialog();
void prog_DialogFill(HWND page);
void prog_DialogRead(HWND page);
