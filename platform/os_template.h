// Readers of the platform's text resources, without any toolkit: menu templates
// (resources/menus.txt), dialog templates (resources/dialogs/<id>.dlg, or text a plug-in
// brings) and the header of PCM WAV files. The widget builders in os_menu.cpp and
// os_dialog.cpp and the sound player in os_devices.cpp work from what these return.
#pragma once

#include "platform/vplat.h"

#include <string>
#include <vector>

// Splits a template line into words; a quoted word keeps its blanks, "\t" "\"" "\\" are
// escapes. ok is false for an unclosed quote.
std::vector<std::string> os_TemplateWords(const std::string& line, bool* ok);

// ---- menus -------------------------------------------------------------------------------
struct OS_MENUNODE {
  enum KIND { ITEM, SEPARATOR, SUBMENU, BAR } kind = ITEM;
  ULONG id = 0;                    // item or separator id; for BAR the menu bar to embed
  std::string text;
  bool check = false;              // item shows a check mark
  std::vector<OS_MENUNODE> items;  // SUBMENU
};
struct OS_MENUTEMPLATE {
  bool bar = false;                // menubar (else popup)
  ULONG id = 0;
  std::vector<OS_MENUNODE> items;
};
// Reads every menu of a menus.txt text; bad lines are skipped and described in errors.
void os_ParseMenuTemplates(const std::string& text, std::vector<OS_MENUTEMPLATE>& out,
                           std::vector<std::string>& errors);

// ---- dialogs -----------------------------------------------------------------------------
struct OS_DLGITEM {
  std::string kind;      // label entry check radio list combo spin group button tabs progress (0..100)
                         // well (a colour swatch, checkable like a radio) preview (a painted area)
  ULONG id = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  std::string text;
  bool secret = false;   // entry: hidden input
  int limit = 0;         // entry: most characters, 0 = no limit
  long group = 0;        // radio, well: exclusive group number
  bool editable = false; // combo
  bool isDefault = false; // button
  long lo = 0, hi = 0;   // spin range
};
struct OS_DLGTEMPLATE {
  ULONG id = 0;
  std::string title;
  LONG cx = 0, cy = 0;
  std::vector<OS_DLGITEM> items;
};
// False when the text has no valid "dialog" statement first; bad control lines are skipped
// and described in errors (with their line numbers).
bool os_ParseDlgTemplate(const std::string& text, OS_DLGTEMPLATE* out, std::vector<std::string>& errors);

// ---- WAV files ---------------------------------------------------------------------------
struct OS_WAVINFO {
  unsigned rate = 0, channels = 0, bits = 0; // 8 or 16 bits, 1..8 channels
  size_t offset = 0, bytes = 0;              // the samples; a truncated file keeps what it has
};
// True for a plain PCM RIFF/WAVE file whose format the player can use.
bool os_ParseWav(const void* data, size_t n, OS_WAVINFO* out);
