// Pages made from an option table: which rows a page shows, with their labels, and the
// template text, binding and pair lists that follow from the rows. Shared by the two
// notebooks of the dialogs module.
#pragma once

#include <string>
#include <vector>

#include "platform/os_gui.h"
#include "settings/opts.h"
#include "shell/fontcat.h"

// One row on a page. The control follows from the row: a flag row a check box, a number row a
// number field or (radio id range) a group of radio buttons, a string row an entry field, an
// array row one entry field per element.
struct DLGITEM {
  const char* key;        // the row's name in the table
  const char* label;      // radio rows: "Label|choice 0|choice 1..."; arrays: "%d" = element + 1
  ULONG id = 0;           // the control of a row the table binds to none (its dlgid 0); pair
                          // lists: the list (the entry fields are id + 1 and id + 2)
  int32_t lo = 0, hi = 0; // the range of such a number row
  const char* key2 = nullptr; // a pair list: this second array is edited beside the first;
                              // label "List title|first field|second field"
  bool readOnly = false;  // shown, never read back (restrictions set by the administrator)
  const char* const* names = nullptr; // arrays: a label for each element (else label and "%d")
  bool fontList = false;  // a font description row: a list of the fixed-pitch fonts (id: the list)
  ULONG choices = 0;      // a number row shown as a list of the "|" parts of this text, the
                          // value being the row's index (id: the list)
  // A string row with a list of values to pick from (id: the list, entry: the field that shows
  // and edits the value). Each row is (shown text, value).
  void (*suggest)(std::vector<std::pair<std::string, std::string>>& rows) = nullptr;
  ULONG entry = 0;
};

struct DLGPAGEDEF {
  ULONG templateId;
  const char* title;
  const DLGITEM* items;
  int count;
};

// The page size every notebook page is laid out for.
#define DLG_PAGE_CX 840
#define DLG_PAGE_CY 440

// A pair list being edited: copies of both arrays, the element shown in the entry fields.
struct DLGPAIRS {
  const OPTENTRY* a;
  const OPTENTRY* b;
  ULONG list, entryA, entryB;
  std::vector<std::string> va, vb;
  int current = -1;
};

// A font list: the catalogue's rows shown for a font description row.
struct DLGFONTLIST {
  const OPTENTRY* row;
  ULONG list;
  std::vector<OT_FONTENTRY> rows;
};

// A list of texts for a number row.
struct DLGCHOICELIST {
  const OPTENTRY* row;
  ULONG list;
  ULONG text;
};

// A list of values to pick for a string row, and the entry field that holds the value.
struct DLGSUGGEST {
  const OPTENTRY* row;
  ULONG list, entry;
  void (*suggest)(std::vector<std::pair<std::string, std::string>>& rows);
  std::vector<std::string> values; // by list row
};

// A generated page's state (the page's user pointer).
struct DLGGENPAGE {
  const DLGPAGEDEF* def;
  const OPTENTRY* table;
  int rows;
  std::vector<OPTENTRY> bound;  // rows bound under a control id of the page's own
  std::vector<DLGPAIRS> pairs;
  std::vector<DLGFONTLIST> fontLists;
  std::vector<DLGCHOICELIST> choiceLists;
  std::vector<DLGSUGGEST> suggests;
  std::vector<const OPTENTRY*> readOnly;
  HWND page = nullptr;
};

// The row of a table by its name, or null.
const OPTENTRY* dlg_FindRow(const OPTENTRY* table, int rows, const char* key);
// Template text of a generated page.
std::string dlg_PageTemplate(const DLGPAGEDEF& def, const OPTENTRY* table, int rows);
// Prepares the state of a generated page and binds its own control ids (opts_BindDialog adds
// them to the rows bound so far).
void dlg_GenPageInit(DLGGENPAGE* g, const DLGPAGEDEF* def, const OPTENTRY* table, int rows);
// Adds the page to the notebook; its procedure runs the pair lists.
HWND dlg_GenPageAdd(HWND dialog, DLGGENPAGE* g);
// Values into the page's pair lists and read-only rows (the bound rows are filled by
// opts_DialogFill); the pair lists back into their arrays.
void dlg_GenPageFill(DLGGENPAGE* g);
void dlg_GenPageRead(DLGGENPAGE* g);
// Template quoting: the text between double quotes, with its escapes.
std::string dlg_Quote(const std::string& text);

// The defaults of a page's procedure: its user pointer at WM_INITDLG, its buttons to the
// notebook, everything else to the platform's default.
MRESULT dlg_PageDefault(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);
inline ULONG dlg_ControlId(MPARAM mp1) { return (ULONG)(uintptr_t)mp1 & 0xFFFF; }
inline ULONG dlg_ControlCode(MPARAM mp1) { return (ULONG)(uintptr_t)mp1 >> 16; }

// A notebook (the dialog's user pointer): OK reads the pages and dismisses with 1, Cancel and
// the close box dismiss with 0, Help shows the topic of the page on display; other buttons go
// to command.
struct DLGNOTEBOOK {
  const ULONG* topics;  // help topic of each page, in notebook order
  int count;
  ULONG own;            // the notebook's own topic
  void (*read)(void* state);
  void (*command)(HWND dialog, ULONG id, void* state);
  void (*pageShown)(void* state); // another page came to the front (may be null)
  void* state;
};
MRESULT dlg_NotebookProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
