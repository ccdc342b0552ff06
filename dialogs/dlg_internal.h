// The hand-laid pages of the session profile: the three subsystem pages around the plug-ins'
// own pages, and the colour and font pages with their previews.
#pragma once

#include <string>
#include <vector>

#include "dialogs/dlg.h"
#include "dialogs/dlg_pages.h"
#include "shell/fontcat.h"

#define DLG_SUBOPTS 128  // the buffer a plug-in page edits

// Device, emulation or transfer page: the list of subsystems of the kind, the chosen one's
// own page in the frame 20600, and the option strings being edited (by id).
struct DLGSUBPAGE {
  int kind = 0;                // SS_DEVICE, SS_EMULATION, SS_TRANSFER
  ULONG list = 0;
  int32_t* active = nullptr;   // Opts.ActiveDevice ...
  char* opts = nullptr;        // Opts.DeviceOpts ... (count elements of size bytes)
  int count = 0, size = 0;
  std::vector<int> ids;        // subsystem id of each list row
  std::vector<std::string> work; // option strings being edited, by id
  char buffer[DLG_SUBOPTS] = ""; // the shown plug-in page's buffer
  std::string given;             // what it was given
  int shown = -1;              // id whose page is shown
  HWND page = nullptr, plugin = nullptr;
};
HWND dlg_SubPageAdd(HWND dialog, DLGSUBPAGE* s, ULONG templateId);
void dlg_SubPageFill(DLGSUBPAGE* s);
void dlg_SubPageRead(DLGSUBPAGE* s);
// The transfer page's lists of actions and line ends (the rows bound to no control).
void dlg_TransferListsFill(HWND page);
void dlg_TransferListsRead(HWND page);

// Colours and fonts.
struct DLGLOOK {
  HWND colours = nullptr, fonts = nullptr, dialog = nullptr;
  std::vector<OT_FONTENTRY> list; // the font list's rows
  LONG codePage = -1;             // the list was made for it
  bool bold = false;
  std::string font;               // the font description chosen
  ULONG colors[16] = {};          // the colour table being edited
  bool settingRgb = false;        // the number fields are being set, not typed in
};
void dlg_LookAdd(HWND dialog, DLGLOOK* look);
void dlg_LookFill(DLGLOOK* look);
void dlg_LookRead(DLGLOOK* look);
// The font list and character set again when the code page changed elsewhere.
void dlg_LookFollowCodePage(DLGLOOK* look);
// Fills a list with the fixed-pitch fonts of the code page (the font of desc selected, listed
// first when the catalogue does not offer it); the index selected. The rows are kept in rows.
int dlg_FillFontList(HWND page, ULONG id, LONG codePage, bool bold, const char* desc, std::vector<OT_FONTENTRY>& rows);
// The font description of a row ("" for none).
std::string dlg_FontRowDesc(const std::vector<OT_FONTENTRY>& rows, int row);
// The code pages of the character set list (text 10346), in its order.
extern const LONG dlg_CodePages[5];
