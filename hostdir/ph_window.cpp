// The host directory window (modeless, on the main thread: the terminal keeps running while
// it is open), the entry editor and the quick connection dialog.
#include "comm/io.h"
#include "display/emu.h"
#include "hostdir/calllog.h"
#include "hostdir/ph.h"
#include "hostdir/ph_iemsi.h"
#include "hostdir/ph_import.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "settings/progopts.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

namespace {
enum : ULONG {
  ID_TABS = 101, ID_LIST = 102, ID_CONNECT = 103, ID_NEW = 104, ID_EDIT = 105, ID_DELETE = 106,
  ID_CLONE = 107, ID_DUE = 108, ID_SAVE = 109, ID_AUTOSHOW = 110, ID_FIND = 121, ID_SORT = 123,
  ID_DESCENDING = 124, ID_IMPORT = 111, ID_PRINT = 112
};
enum { RESULT_CANCEL = 0, RESULT_SAVE = 1, RESULT_CONNECT = 2 };

// State of the one host directory window. WM_INITDLG sets dlg and Finish sets it back to null, so
// a null dlg means "closed". The section survives closing, and the next opening shows the same
// tab.
struct PHWINDOW {
  HWND dlg = nullptr;
  int section = 0;
  std::vector<int> rows; // handle of each list row
  // True while code, not the user, changes the controls; WM_CONTROL returns at once then. Without
  // it a programmatic selection could start another Fill or overwrite the sort options.
  bool filling = false;
};
PHWINDOW W;

HWND Owner() { return ph_Host().mainWindow ? ph_Host().mainWindow() : nullptr; }

// An unnamed section gets a number counted from 1, so index 0 gives "Section 1".
std::string SectionName(int i) {
  const char* s = ProgOpts.BookSections[i];
  if (s[0]) return s;
  return "Section " + std::to_string(i + 1);
}

// "today", "yesterday", a weekday, a date, "future??", "-" by local calendar days.
std::string LastCallText(int32_t when) {
  // Text 9411 holds 11 pieces: 0 today, 1 yesterday, 2 a future date, 3 no call yet, 4 to 10 the
  // weekdays from Sunday. A shorter text is padded with "?", so the indexing below stays in range.
  std::vector<std::string> t = os_SplitText(os_GetText(9411), '|');
  while (t.size() < 11) t.push_back("?");
  if (when == 0) return t[3];
  time_t now = time(nullptr), then = (time_t)when;
  struct tm a, b;
  localtime_r(&now, &a);
  localtime_r(&then, &b);
  // Days between the two local dates.
  struct tm da = a, db = b;
  // Both dates are moved to 12:00:00, so the time of day drops out of the difference. A call at
  // 23:50 seen at 00:10 is 20 minutes old but counts as one day: "yesterday".
  da.tm_hour = db.tm_hour = 12;
  da.tm_min = db.tm_min = da.tm_sec = db.tm_sec = 0;
  long days = (long)((mktime(&da) - mktime(&db)) / 86400);
  if (days < 0) return t[2];
  if (days == 0) return t[0];
  if (days == 1) return t[1];
  // tm_wday is 0 for Sunday, so a Wednesday (3) takes piece 7. Seven days back would give today's
  // weekday name again, so from there on the date is shown.
  if (days <= 6) return t[4 + (size_t)b.tm_wday];
  char d[32];
  strftime(d, sizeof d, "%Y-%m-%d", &b);
  return d;
}

// Takes the first word of the device name as a short label and replaces three first words that say
// little alone. An unknown or negative id gives an empty string.
std::string DeviceWord(int id) {
  const char* n = id >= 0 ? io_DeviceName(id) : nullptr;
  std::string w = n && *n ? n : "";
  w = w.substr(0, w.find(' '));
  if (w == "Named") w = "Pipe";
  else if (w == "Secure") w = "SSH";
  else if (w == "From") w = "File";
  return w;
}

// Returns exactly width + 2 bytes, which keeps the list columns aligned. With width 10, a text of
// 14 characters becomes its first 9, "~" and two spaces; a text of 4 gets 8 spaces.
std::string Column(const std::string& s, size_t width) {
  std::string c = s.size() > width ? s.substr(0, width - 1) + "~" : s;
  return c + std::string(width + 2 - c.size(), ' ');
}

// Compares by the chosen sort field, ascending; Fill applies the descending order. The case
// numbers are the row numbers of the ID_SORT list, because WindowProc stores the selected row as
// the field. Row 0 and unknown values sort by name.
int SortKeyCompare(const PHONEBOOK& a, const PHONEBOOK& b) {
  switch (ProgOpts.PhoneBookSortField) {
  case 1: return strcasecmp(a.number, b.number);
  case 2: return a.lastcall < b.lastcall ? -1 : a.lastcall > b.lastcall;
  case 3: return a.calls < b.calls ? -1 : a.calls > b.calls;
  case 4: return a.totaltime < b.totaltime ? -1 : a.totaltime > b.totaltime;
  case 5: return strcasecmp(a.memo, b.memo);
  default: return ph_CompareNames(a.name, b.name);
  }
}

// calldue is a number of days, and 0 switches the reminder off. With 7, an entry becomes due once
// more than 604800 seconds have passed since the last call. An entry never called has lastcall 0
// and so is due at once.
bool Due(const PHONEBOOK& e) {
  if (e.calldue == 0) return false;
  return (long)time(nullptr) - e.lastcall > (long)e.calldue * 86400;
}

// Rebuilds the list from the table for the current section, selects the entry with the given
// handle, and sets the buttons. Pass -1 when no particular entry is wanted; the first row is then
// selected.
void Fill(int selectHandle) {
  if (!W.dlg) return;
  std::vector<PHONEBOOK> list;
  int count = 0;
  // The entries are copied while the table is locked, and the lock is released before the sorting
  // and the list calls.
  if (PHONEBOOK* t = PHTABLE::LockTable(&count)) {
    for (int i = 0; i < PH_ENTRIES; i++)
      if (t[i].name[0] && t[i].book == W.section) list.push_back(t[i]);
    PHTABLE::UnlockTable(t);
  }
  std::stable_sort(list.begin(), list.end(), [](const PHONEBOOK& a, const PHONEBOOK& b) {
    // Entries marked "first" stay on top in descending order too, because this test comes before
    // the sign is turned.
    if ((a.first != 0) != (b.first != 0)) return a.first != 0;
    int c = SortKeyCompare(a, b);
    if (ProgOpts.PhoneBookSortOrder) c = -c;
    // Equal keys fall back to the name, which stays ascending even when the order is descending.
    if (c == 0) c = ph_CompareNames(a.name, b.name);
    return c < 0;
  });
  W.filling = true;
  os_DlgListClear(W.dlg, ID_LIST);
  // rows must be cleared and refilled together with the list: row i of the list is looked up as
  // rows[i] everywhere else.
  W.rows.clear();
  int select = -1;
  for (PHONEBOOK& e : list) {
    std::string comment = e.memo;
    // An empty memo, or one that starts with a space, is replaced by the device word and the first
    // part of the call summary, up to its comma. A deviceid of -1 stands for the active device.
    if (comment.empty() || comment[0] == ' ') {
      comment = DeviceWord(e.deviceid == -1 ? Opts.ActiveDevice : e.deviceid);
      std::string calls;
      ph_CallSummary(e.lastcall, e.calls, e.totaltime, e.totalmoney, e.monthmoney, time(nullptr), &calls, nullptr,
                     nullptr);
      comment += " (" + calls.substr(0, calls.find(',')) + ")";
    }
    std::string row = std::string(Due(e) ? "! " : e.calldue ? "  " : "  ") + Column(ph_PlainName(e.name), 24) +
                      Column(e.number, 28) + Column(LastCallText(e.lastcall), 10) + comment;
    int at = os_DlgListAdd(W.dlg, ID_LIST, row.c_str());
    W.rows.push_back(e.handle);
    if (e.handle == selectHandle) select = at;
    // The copies contain passwords, so each is wiped as soon as its row is built.
    sodium_memzero(&e, sizeof e);
  }
  // The wanted entry may be deleted or lie in another section; the first row is taken then. An
  // empty list leaves -1.
  if (select < 0 && !W.rows.empty()) select = 0;
  os_DlgListSelect(W.dlg, ID_LIST, select);
  W.filling = false;
  bool any = os_DlgListSelected(W.dlg, ID_LIST) >= 0;
  bool ro = phFile.readOnly;
  // Connecting needs a selected row, no dialing in progress and no running transfer. A read-only
  // directory can still be used to connect and print, but not to change entries.
  os_EnableDlgItem(W.dlg, ID_CONNECT, any && !ph_Dialing() && !io.transfer);
  for (ULONG id : {ID_EDIT, ID_DELETE, ID_CLONE}) os_EnableDlgItem(W.dlg, id, any && !ro);
  os_EnableDlgItem(W.dlg, ID_PRINT, any);
  for (ULONG id : {ID_NEW, ID_SAVE, ID_IMPORT}) os_EnableDlgItem(W.dlg, id, !ro);
}

// The handles of the selected rows, in list order (one when MultiSel is off).
std::vector<int> SelectedHandles() {
  std::vector<int> h;
  for (int i : os_DlgListSelectedRows(W.dlg, ID_LIST))
    if (i >= 0 && i < (int)W.rows.size()) h.push_back(W.rows[(size_t)i]);
  return h;
}

// Returns -1 when the window is closed or no row is selected, so callers have to check what a
// lookup with it returns.
int SelectedHandle() {
  int i = W.dlg ? os_DlgListSelected(W.dlg, ID_LIST) : -1;
  return i >= 0 && i < (int)W.rows.size() ? W.rows[(size_t)i] : -1;
}

// Closes the window and either drops or keeps the changes made in it. The result decides: cancel
// reloads the table, save writes it, connect writes it and then starts the queue.
void Finish(int result) {
  HWND dlg = W.dlg;
  if (!dlg) return;
  // AutoShow is shared with the quick connection dialog: 1 means this window, 2 means that dialog.
  // Clearing the box here therefore resets a 1 but leaves a 2 alone. It must be read before the
  // window is destroyed.
  ProgOpts.AutoShow = os_QueryDlgItemCheck(dlg, ID_AUTOSHOW) ? 1 : (ProgOpts.AutoShow == 1 ? 0 : ProgOpts.AutoShow);
  // Cleared before the window is destroyed, so a nested call to Finish, Fill or
  // ph_HostDirectoryRefresh finds the window closed and returns.
  W.dlg = nullptr;
  W.rows.clear();
  os_DestroyWindow(dlg);
  HMENU menu = ph_Host().fileMenu ? ph_Host().fileMenu() : nullptr;
  if (result == RESULT_CANCEL) {
    // Undoes what was changed in the window; without a file yet, back to an empty directory.
    if (OSYS::FileExists(phFile.path.c_str())) {
      _phLoad(phFile.path.c_str());
    } else {
      int count = 0;
      if (PHONEBOOK* t = PHTABLE::LockTable(&count)) {
        for (int i = 0; i < PH_ENTRIES; i++) PHTABLE::ClearItem(&t[i]);
        PHTABLE::UnlockTable(t);
      }
    }
  } else {
    ph_Broadcast(5, 0);
    if (!phFile.readOnly) _phSave(phFile.path.c_str(), true);
  }
  // Built after the reload or save, so the menu matches the table that is now in effect.
  ph_BuildQuickMenu(menu);
  os_LogStdErr("PHONEBK-4 rc= %d, canwrite= %d\n", result, (int)!phFile.readOnly);
  // Comes last: the window is gone, the table saved and the menu rebuilt before the first call
  // starts.
  if (result == RESULT_CONNECT) ph_CallQueue();
}

// Edits a local entry and stores it in the table after OK, so a cancelled editor leaves nothing
// behind. A clone starts from the selected entry with its call counters at zero; a plain new entry
// takes its defaults from the current options.
void NewEntry(bool clone) {
  PHONEBOOK e{};
  if (clone) {
    if (!PHTABLE::ItemCopy(SelectedHandle(), &e)) return;
    e.calls = e.lastcall = e.totaltime = e.totalmoney = e.monthmoney = 0;
  } else {
    e.book = W.section;
    e.deviceid = -1;
    snprintf(e.username, sizeof e.username, "%s", ProgOpts.IemsiUsername);
    e.IemsiBits = ProgOpts.IemsiDefault;
    e.emu = Opts.ActiveEmulation;
    e.charset = 0;
    e.protocol = Opts.ActiveTransfer;
  }
  // A clone needs a handle of its own, as the list, the queue and the broadcasts refer to entries
  // by handle.
  e.handle = ph_NewHandle();
  e.menuid = 0;
  if (ph_EditEntry(W.dlg, &e)) {
    int h = PHTABLE::StoreAsNew(&e);
    if (h == -1) os_MessageBox(W.dlg, os_GetText(9530), OS_MB_ERROR);
    // The editor may have put the entry into another section, so the window follows it there.
    // W.section is set before the tab is selected: the tab handler then sees no change and does
    // not fill the list a second time.
    if (e.book != W.section && h != -1) {
      W.section = e.book;
      os_DlgTabSelect(W.dlg, ID_TABS, W.section);
    }
    Fill(h);
  }
  // The local copy holds the password, so it is cleared whether or not it was stored.
  PHTABLE::ClearItem(&e);
}

void ChangeMultiple(const std::vector<int>& handles); // below

void EditEntry() {
  std::vector<int> several = SelectedHandles();
  // ChangeMultiple returns no result, so the broadcasts and the refill also run after its dialog
  // was cancelled.
  if (several.size() > 1) {
    ChangeMultiple(several);
    for (int h : several) ph_Broadcast(6, (ULONG)h);
    Fill(SelectedHandle());
    return;
  }
  int h = SelectedHandle();
  PHONEBOOK e;
  // The editor works on a copy, so no entry stays locked while its dialog is open. The entry is
  // locked again for writing, and nothing is stored if that fails.
  if (!PHTABLE::ItemCopy(h, &e)) return;
  if (ph_EditEntry(W.dlg, &e)) {
    if (PHONEBOOK* it = PHTABLE::LockItem(h)) {
      *it = e;
      it->menuid = 0;
      PHTABLE::UnlockItem(it);
    }
    ph_Broadcast(6, (ULONG)h);
    Fill(h);
  }
  PHTABLE::ClearItem(&e);
}

// Clears the entries in the table and does not touch the file. Closing the window with cancel
// loads the file again and so brings them back; save or connect makes the deletion final.
void DeleteEntry() {
  std::vector<int> handles = SelectedHandles();
  if (handles.empty()) return;
  if (ProgOpts.SafAskPhbkDel && os_MessageBox(W.dlg, os_GetText(10002), OS_MB_OKCANCEL) != OS_MBID_OK) return;
  for (int h : handles) {
    if (PHONEBOOK* it = PHTABLE::LockItem(h)) {
      PHTABLE::ClearItem(it);
      PHTABLE::UnlockItem(it);
    }
  }
  Fill(-1);
}

// Selects the first row whose plain name begins with the text, ignoring case. It runs on every
// change of the search field; an empty text or no match leaves the selection as it is.
void Find(const std::string& text) {
  if (text.empty()) return;
  for (size_t i = 0; i < W.rows.size(); i++) {
    PHONEBOOK e;
    if (!PHTABLE::ItemCopy(W.rows[i], &e)) continue;
    std::string n = ph_PlainName(e.name);
    PHTABLE::ClearItem(&e);
    if (strncasecmp(n.c_str(), text.c_str(), text.size()) == 0) {
      os_DlgListSelect(W.dlg, ID_LIST, (int)i);
      return;
    }
  }
}

MRESULT WindowProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
  case WM_INITDLG: {
    // Set here and not after os_LoadDlg, because the Fill at the end of this case needs it and
    // does nothing while it is null.
    W.dlg = dlg;
    os_DlgListSetMultiple(dlg, ID_LIST, ProgOpts.MultiSel != 0);
    os_SetDlgItemFont(dlg, ID_LIST, ProgOpts.PhoneBookFont);
    for (int i = 0; i < PROGOPTS_BOOKSECTIONS; i++)
      os_DlgTabAddPage(dlg, ID_TABS, 19233, SectionName(i).c_str(), nullptr, nullptr);
    // The order of the pieces in text 9422 has to match the cases of SortKeyCompare, since the row
    // number itself is stored as the sort field.
    for (const std::string& s : os_SplitText(os_GetText(9422), '|')) os_DlgListAdd(dlg, ID_SORT, s.c_str());
    // The sort handler reads both sort controls. If it ran between the next two calls, it would
    // overwrite the stored order with a check box not yet set.
    W.filling = true;
    os_DlgListSelect(dlg, ID_SORT, ProgOpts.PhoneBookSortField);
    os_SetDlgItemCheck(dlg, ID_DESCENDING, ProgOpts.PhoneBookSortOrder ? 1 : 0);
    os_SetDlgItemCheck(dlg, ID_AUTOSHOW, ProgOpts.AutoShow == 1);
    os_DlgTabSelect(dlg, ID_TABS, W.section);
    W.filling = false;
    if (phFile.readOnly) {
      std::string title = std::string("Host Directory [") + os_GetText(10360) + "]";
      os_SetWindowText(dlg, title.c_str());
    }
    Fill(-1);
    return 0;
  }
  case WM_CONTROL: {
    // The low 16 bits carry the control id, the high 16 bits the notification code.
    ULONG id = (ULONG)mp1 & 0xFFFF, code = (ULONG)mp1 >> 16;
    if (W.filling) return 0;
    if (id == ID_TABS && code == OS_CN_SELECT) {
      int s = os_DlgTabSelected(dlg, ID_TABS);
      if (s >= 0 && s != W.section) {
        W.section = s;
        Fill(-1);
      }
    } else if (id == ID_LIST && code == OS_CN_ENTER) {
      // Posted rather than called, so the list's notification has returned before Finish destroys
      // the window the list belongs to.
      os_PostMsg(dlg, WM_COMMAND, (MPARAM)ID_CONNECT, 1);
    } else if (id == ID_LIST && code == OS_CN_SELECT) {
      bool any = os_DlgListSelected(dlg, ID_LIST) >= 0;
      os_EnableDlgItem(dlg, ID_CONNECT, any && !ph_Dialing() && !io.transfer);
    } else if (id == ID_FIND && (code == OS_CN_CHANGED || code == OS_CN_ENTER)) {
      // Pressing Enter repeats the search, which again starts at the first row.
      Find(os_QueryDlgItemText(dlg, ID_FIND).c_str());
    } else if ((id == ID_SORT && code == OS_CN_SELECT) || (id == ID_DESCENDING && code == OS_CN_CLICKED)) {
      int f = os_DlgListSelected(dlg, ID_SORT);
      if (f >= 0) ProgOpts.PhoneBookSortField = f;
      ProgOpts.PhoneBookSortOrder = os_QueryDlgItemCheck(dlg, ID_DESCENDING) ? 1 : 0;
      // The handle is read from the old rows before Fill rebuilds them, so the same entry stays
      // selected at its new place.
      Fill(SelectedHandle());
    }
    return 0;
  }
  case WM_COMMAND:
    switch ((ULONG)mp1) {
    case ID_CONNECT: {
      std::vector<int> handles = SelectedHandles();
      // Checked again although the button may be disabled: Enter in the list posts this command
      // whatever the state of the button.
      if (handles.empty() || ph_Dialing() || io.transfer) return 0;
      // The queue must be filled before Finish, which starts it as its last step.
      for (size_t i = handles.size(); i-- > 0;) ph_QueueAdd(handles[i]); // from the last to the first
      Finish(RESULT_CONNECT);
      return 0;
    }
    case ID_NEW: NewEntry(false); return 0;
    case ID_CLONE:
      if (SelectedHandles().size() == 1) NewEntry(true);
      return 0;
    case ID_EDIT: EditEntry(); return 0;
    case ID_DELETE: DeleteEntry(); return 0;
    case ID_PRINT: {
      std::vector<int> handles = SelectedHandles();
      if (!handles.empty()) ph_PrintEntries(handles);
      return 0;
    }
    // Looks from the top each time, so it selects the first due entry in list order and pressing
    // it again stays there.
    case ID_DUE:
      for (size_t i = 0; i < W.rows.size(); i++) {
        PHONEBOOK e;
        if (PHTABLE::ItemCopy(W.rows[i], &e) && Due(e)) {
          os_DlgListSelect(dlg, ID_LIST, (int)i);
          PHTABLE::ClearItem(&e);
          break;
        }
        PHTABLE::ClearItem(&e);
      }
      return 0;
    // ph_Import gets the current section and may change it. A result of 0 or less leaves the
    // window as it was.
    case ID_IMPORT: { // the list then shows the section imported into
      int section = W.section;
      if (phFile.readOnly || ph_Import(dlg, &section) <= 0) return 0;
      W.section = section;
      W.filling = true;
      os_DlgTabSelect(dlg, ID_TABS, section);
      W.filling = false;
      Fill(-1);
      return 0;
    }
    case ID_SAVE: Finish(RESULT_SAVE); return 0;
    case OS_DID_CANCEL: Finish(RESULT_CANCEL); return 0;
    }
    return 0;
  case WM_CLOSE:
    Finish(RESULT_CANCEL);
    return 0;
  }
  return os_DefWindowProc(dlg, msg, mp1, mp2);
}
} // namespace

bool ph_HostDirectoryOpen() { return W.dlg != nullptr; }
HWND ph_HostDirectoryWindow() { return W.dlg; }

// Does nothing while the window is closed. A handle of 0 keeps the current selection.
void ph_HostDirectoryRefresh(int handle) {
  if (W.dlg) Fill(handle ? handle : SelectedHandle());
}

void ph_Broadcast(ULONG code, ULONG value) {
  if (ph_Host().broadcast) ph_Host().broadcast(code, value);
}

void ph_HostDirectory() {
  if (ProgAdmin.DisableHostDirectory) {
    os_LogStdErr("PHONEBK: the host directory is disabled\n");
    return;
  }
  // There is one window at most; a second request brings up the open one.
  if (W.dlg) {
    os_ShowWindow(W.dlg, true);
    return;
  }
  // The scratch entry is emptied for a fresh start, but left alone while dialing is in progress.
  if (!ph_Dialing()) {
    if (PHONEBOOK* s = PHTABLE::LockItem(PH_SCRATCH)) {
      PHTABLE::ClearItem(s);
      PHTABLE::UnlockItem(s);
    }
  }
  ph_QueueResetCounters();
  // Whether the file can be written: an existing file that is not writable, or a directory
  // where it cannot be made.
  const char* path = phFile.path.c_str();
  // Must be set before the dialog is loaded, because WM_INITDLG uses it for the title and Fill for
  // the buttons. A directory that does not exist yet does not make the host directory read-only.
  phFile.readOnly = OSYS::FileExists(path) ? access(path, W_OK) != 0
                                          : access(FILENAME(path).Directory().c_str(), W_OK) != 0 &&
                                                OSYS::DirExists(FILENAME(path).Directory());
  HWND dlg = os_LoadDlg(Owner(), 19230, WindowProc, nullptr);
  if (!dlg) return;
  os_ShowWindow(dlg, true);
}

// ---- the entry editor ------------------------------------------------------------------------
namespace {
// The device and emulation lists of a dialog, with the id of each row.
void FillSubsystems(HWND d, ULONG deviceList, ULONG emuList, std::vector<int>& deviceIds, std::vector<int>& emuIds) {
  // Takes up to 64 devices and 64 emulations. The ids are appended, so a caller can put a row of
  // its own first, as long as it adds the matching id too.
  const char* names[64];
  int ids[64];
  int n = io_QueryDeviceList(names, ids, 64);
  for (int i = 0; i < n; i++) {
    os_DlgListAdd(d, deviceList, names[i]);
    deviceIds.push_back(ids[i]);
  }
  n = em_QueryList(names, ids, 64);
  for (int i = 0; i < n; i++) {
    os_DlgListAdd(d, emuList, names[i]);
    emuIds.push_back(ids[i]);
  }
}

enum : ULONG {
  E_NAME = 101, E_CONN = 103, E_PORT = 105, E_DEVICE = 107, E_USER = 109, E_PASSWORD = 111, E_KEYFILE = 113,
  E_GLOBAL = 114, E_MEMO = 116, E_SECTION = 118, E_EMU = 120, E_SCRIPT = 122, E_PROFILE = 124, E_FKEYON = 125,
  E_FKEY = 126, E_DUE = 128, E_QACCESS = 129, E_FIRST = 130, E_WINDOW = 132, E_CODEPAGE = 141, E_KEYMAP = 143,
  E_TRANSLATE = 145, E_LOGNAME = 147, E_DLPATH = 149, E_ULPATH = 151, E_ATPOS = 152, E_POS = 153, E_CURRENT = 154,
  E_CALLS = 156, E_TIME = 158, E_MONEY = 160, E_MONTHMONEY = 162, E_SUMMARY = 163, E_IEMSI = 170, E_IEMSIBITS = 171
};
// Code page list rows: <DEFAULT>, then the items of text 10346. The last three are the
// Eastern European, Greek and Cyrillic pages the screen can show.
const int kCodePages[] = {0, 850, 437, 1250, 1280, 1251};

// The replacement for an empty field is real text in the control. An empty keymap is shown as
// "Standard.tky", and OK stores that name through GetText.
void SetText(HWND d, ULONG id, const char* field, const char* shown) { os_SetDlgItemText(d, id, field[0] ? field : shown); }
// A text longer than the field is cut to size - 1 characters and stays terminated.
void GetText(HWND d, ULONG id, char* field, size_t size) {
  snprintf(field, size, "%s", os_QueryDlgItemText(d, id).c_str());
}
// Input that is not a number gives 0; a number is brought into the range. With 0 to 99999, 120000
// becomes 99999.
int32_t GetNumber(HWND d, ULONG id, int32_t lo, int32_t hi) {
  LONG v = 0;
  return os_QueryDlgItemInt(d, id, &v) ? std::clamp((int32_t)v, lo, hi) : 0;
}
// Lives on the stack of ph_EditEntry while the dialog runs. The entry behind e is written on OK
// alone, after the checks have passed.
struct EDITSTATE {
  PHONEBOOK* e;
  std::vector<int> deviceIds; // combo row -> device id (row 0: <DEFAULT>, -1)
  std::vector<int> emuIds;
  int iemsiBits = 0;          // as the IEMSI requests dialog left them
};

// Row numbers are turned back into values later, so the rows must stay in step with deviceIds,
// emuIds, the section numbers, newwindow (0 to 2) and kCodePages.
void FillLists(HWND d, EDITSTATE* s) {
  os_DlgListAdd(d, E_DEVICE, os_GetText(10298));
  s->deviceIds = {-1};
  FillSubsystems(d, E_DEVICE, E_EMU, s->deviceIds, s->emuIds);
  for (int i = 0; i < PROGOPTS_BOOKSECTIONS; i++) os_DlgListAdd(d, E_SECTION, SectionName(i).c_str());
  for (const char* w : {"In this window", "In a new window when online", "Always in a new window"})
    os_DlgListAdd(d, E_WINDOW, w);
  os_DlgListAdd(d, E_CODEPAGE, os_GetText(10298));
  for (const std::string& c : os_SplitText(os_GetText(10346), '|')) os_DlgListAdd(d, E_CODEPAGE, c.c_str());
}

MRESULT EditProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* s = (EDITSTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG: {
    // The state comes with the message here; later messages get it from os_WindowUser.
    s = (EDITSTATE*)mp2;
    PHONEBOOK* e = s->e;
    FillLists(d, s);
    os_SetDlgItemText(d, E_NAME, e->name);
    std::string number = e->number;
    // The number holds address and port in one field: "host:23" is shown as "host" and "23".
    // Without a colon the whole text is the address and the port stays empty. OK joins the two
    // again.
    size_t colon = number.find(':');
    os_SetDlgItemText(d, E_CONN, number.substr(0, colon).c_str());
    os_SetDlgItemText(d, E_PORT, colon == std::string::npos ? "" : number.substr(colon + 1).c_str());
    // A device id that is not in the list shows as row 0, the default device, and OK then stores
    // -1.
    auto dev = std::find(s->deviceIds.begin(), s->deviceIds.end(), (int)e->deviceid);
    os_DlgListSelect(d, E_DEVICE, dev == s->deviceIds.end() ? 0 : (int)(dev - s->deviceIds.begin()));
    os_SetDlgItemText(d, E_USER, e->username);
    // The length is limited to the field, so a password that fills it without a terminating zero
    // is not read past its end.
    std::string pw(e->password, strnlen(e->password, sizeof e->password));
    os_SetDlgItemText(d, E_PASSWORD, pw.c_str());
    sodium_memzero(pw.data(), pw.size());
    os_SetDlgItemText(d, E_KEYFILE, e->authfile);
    os_SetDlgItemCheck(d, E_GLOBAL, e->authglobal ? 1 : 0);
    os_SetDlgItemText(d, E_MEMO, e->memo);
    os_DlgListSelect(d, E_SECTION, std::clamp((int)e->book, 0, PROGOPTS_BOOKSECTIONS - 1));
    auto emu = std::find(s->emuIds.begin(), s->emuIds.end(), (int)e->emu);
    // An unknown emulation leaves the list without a selection, and OK then keeps the stored
    // value.
    if (emu != s->emuIds.end()) os_DlgListSelect(d, E_EMU, (int)(emu - s->emuIds.begin()));
    std::string script = e->script;
    // Script and parameter share one input line, separated by a space; OK splits them again.
    if (e->scriptparm[0]) script += std::string(" ") + e->scriptparm;
    os_SetDlgItemText(d, E_SCRIPT, script.c_str());
    // The default profile is stored as text 10298 or as an empty field but shown as
    // "Standard.tev". OK turns that name back into the text.
    bool ownProfile = e->optfile[0] && strcasecmp(e->optfile, os_GetText(10298)) != 0;
    os_SetDlgItemText(d, E_PROFILE, ownProfile ? e->optfile : "Standard.tev");
    os_SetDlgItemCheck(d, E_FKEYON, e->ctrlfkey ? 1 : 0);
    os_SetDlgItemInt(d, E_FKEY, e->ctrlfkey);
    os_SetDlgItemInt(d, E_DUE, e->calldue);
    os_SetDlgItemCheck(d, E_QACCESS, e->qaccess ? 1 : 0);
    os_SetDlgItemCheck(d, E_FIRST, e->first ? 1 : 0);
    os_DlgListSelect(d, E_WINDOW, std::clamp((int)e->newwindow, 0, 2));
    int cp = 0;
    for (int i = 0; i < (int)ARRAYMAX(kCodePages); i++)
      if (kCodePages[i] == e->charset) cp = i;
    os_DlgListSelect(d, E_CODEPAGE, cp);
    SetText(d, E_KEYMAP, e->keyboard, "Standard.tky");
    SetText(d, E_TRANSLATE, e->translate, "Standard.ttr");
    SetText(d, E_LOGNAME, e->logname, "");
    SetText(d, E_DLPATH, e->dlpath, "");
    SetText(d, E_ULPATH, e->ulpath, "");
    os_SetDlgItemCheck(d, E_ATPOS, e->donewwinpos ? 1 : 0);
    SetText(d, E_POS, e->newwinpos, "");
    os_SetDlgItemInt(d, E_CALLS, e->calls);
    os_SetDlgItemInt(d, E_TIME, e->totaltime);
    os_SetDlgItemInt(d, E_MONEY, e->totalmoney);
    os_SetDlgItemInt(d, E_MONTHMONEY, e->monthmoney);
    {
      std::string calls, totals, month;
      ph_CallSummary(e->lastcall, e->calls, e->totaltime, e->totalmoney, e->monthmoney, time(nullptr), &calls,
                     &totals, &month);
      os_SetDlgItemText(d, E_SUMMARY, (calls + "\n" + totals + "\n" + month).c_str());
    }
    os_SetDlgItemCheck(d, E_IEMSI, e->IemsiWanted ? 1 : 0);
    s->iemsiBits = e->IemsiBits;
    os_DlgFocusItem(d, E_NAME);
    return 0;
  }
  case WM_COMMAND:
    if ((ULONG)mp1 == OS_DID_OK) {
      // All input goes into a copy first, so a failed check can return with the caller's entry
      // untouched.
      PHONEBOOK e = *s->e;
      std::string name = os_QueryDlgItemText(d, E_NAME).c_str();
      if (name.empty()) {
        os_MessageBox(d, "Bad value!", OS_MB_ERROR);
        os_DlgFocusItem(d, E_NAME);
        return 0;
      }
      int row = os_DlgListSelected(d, E_DEVICE);
      if (row < 0 || row >= (int)s->deviceIds.size()) {
        os_MessageBox(d, os_GetText(9459), OS_MB_ERROR);
        return 0;
      }
      int device = s->deviceIds[(size_t)row];
      snprintf(e.name, sizeof e.name, "%s", name.c_str());
      std::string conn = os_QueryDlgItemText(d, E_CONN).c_str(), port = os_QueryDlgItemText(d, E_PORT).c_str();
      // For devices 1, 2 and 7 the port is dropped. For the others "host" and "23" become
      // "host:23", the form WM_INITDLG takes apart.
      if (!port.empty() && device != 1 && device != 2 && device != 7) conn += ":" + port;
      snprintf(e.number, sizeof e.number, "%s", conn.c_str());
      // With the default device the entry carries no device options of its own.
      if (device == -1) {
        e.deviceid = -1;
        e.deviceopts[0] = 0;
      } else {
        char prefix[16];
        snprintf(prefix, sizeof prefix, "[%d]", device);
        // Device options start with the device id in brackets, such as "[3]" for device 3. They
        // are kept if they belong to the chosen device; otherwise the standard options replace
        // them, so options of one device do not reach another.
        if (e.deviceid != device || strncmp(e.deviceopts, prefix, strlen(prefix)) != 0)
          io_QueryStdOptions(device, e.deviceopts);
        e.deviceid = device;
      }
      snprintf(e.username, sizeof e.username, "%s", os_QueryDlgItemText(d, E_USER).c_str());
      STRING pw = os_QueryDlgItemText(d, E_PASSWORD);
      // The whole field is zeroed first, so no end of a longer old password remains, and the copy
      // leaves at least one zero at the end.
      memset(e.password, 0, sizeof e.password);
      memcpy(e.password, pw.c_str(), std::min(pw.Length(), sizeof e.password - 1));
      sodium_memzero(pw.Std().data(), pw.Length());
      snprintf(e.authfile, sizeof e.authfile, "%s", os_QueryDlgItemText(d, E_KEYFILE).c_str());
      e.authglobal = os_QueryDlgItemCheck(d, E_GLOBAL) ? 1 : 0;
      snprintf(e.memo, sizeof e.memo, "%s", os_QueryDlgItemText(d, E_MEMO).c_str());
      e.book = std::max(0, os_DlgListSelected(d, E_SECTION));
      int emu = os_DlgListSelected(d, E_EMU);
      if (emu >= 0 && emu < (int)s->emuIds.size()) e.emu = s->emuIds[(size_t)emu];
      std::string script = os_QueryDlgItemText(d, E_SCRIPT).c_str();
      e.script[0] = e.scriptparm[0] = 0;
      // If the whole line names an existing file it is the script, so paths with spaces work.
      // Otherwise it is cut at the first space: "login  abc" gives the script "login" and the
      // parameter "abc", limited to 64 characters.
      if (!script.empty() && !OSYS::FileExists(script.c_str())) {
        size_t sp = script.find(' ');
        if (sp != std::string::npos) {
          std::string parm = script.substr(sp + 1);
          parm.erase(0, parm.find_first_not_of(' '));
          snprintf(e.scriptparm, sizeof e.scriptparm, "%.64s", parm.c_str());
          script.resize(sp);
        }
      }
      snprintf(e.script, sizeof e.script, "%s", script.c_str());
      std::string profile = os_QueryDlgItemText(d, E_PROFILE).c_str();
      bool standard = profile.empty() || strcasecmp(profile.c_str(), "Standard.tev") == 0;
      snprintf(e.optfile, sizeof e.optfile, "%s", standard ? os_GetText(10298) : profile.c_str());
      LONG v = 0;
      bool fkey = os_QueryDlgItemCheck(d, E_FKEYON) && os_QueryDlgItemInt(d, E_FKEY, &v);
      // 0 means no function key, so a cleared box and an unreadable number both end as 0.
      e.ctrlfkey = fkey ? std::clamp((int)v, 0, 12) : 0;
      e.calldue = os_QueryDlgItemInt(d, E_DUE, &v) ? std::clamp((int)v, 0, 365) : 0;
      e.qaccess = os_QueryDlgItemCheck(d, E_QACCESS) ? 1 : 0;
      e.first = os_QueryDlgItemCheck(d, E_FIRST) ? 1 : 0;
      e.newwindow = std::clamp(os_DlgListSelected(d, E_WINDOW), 0, 2);
      int cp = os_DlgListSelected(d, E_CODEPAGE);
      e.charset = cp >= 0 && cp < (int)ARRAYMAX(kCodePages) ? kCodePages[cp] : 0;
      GetText(d, E_KEYMAP, e.keyboard, sizeof e.keyboard);
      GetText(d, E_TRANSLATE, e.translate, sizeof e.translate);
      GetText(d, E_LOGNAME, e.logname, sizeof e.logname);
      GetText(d, E_DLPATH, e.dlpath, sizeof e.dlpath);
      GetText(d, E_ULPATH, e.ulpath, sizeof e.ulpath);
      e.donewwinpos = os_QueryDlgItemCheck(d, E_ATPOS) ? 1 : 0;
      GetText(d, E_POS, e.newwinpos, sizeof e.newwinpos);
      e.calls = GetNumber(d, E_CALLS, 0, 99999);
      e.totaltime = GetNumber(d, E_TIME, 0, 999999999);
      e.totalmoney = GetNumber(d, E_MONEY, 0, 9999999);
      e.monthmoney = GetNumber(d, E_MONTHMONEY, 0, 9999999);
      e.IemsiWanted = os_QueryDlgItemCheck(d, E_IEMSI) ? 1 : 0;
      e.IemsiBits = s->iemsiBits;
      *s->e = e;
      PHTABLE::ClearItem(&e);
      os_DismissDlg(d, OS_DID_OK);
      return 0;
    }
    if ((ULONG)mp1 == OS_DID_CANCEL) {
      os_DismissDlg(d, OS_DID_CANCEL);
      return 0;
    }
    // The subdialog works on a temporary entry with just the name, the flag and the bits. Its
    // result goes into the state and the check box, not into the entry, so cancelling the editor
    // drops it as well.
    if ((ULONG)mp1 == E_IEMSIBITS) { // the requests, and the flag, in their own dialog
      PHONEBOOK t{};
      snprintf(t.name, sizeof t.name, "%s", os_QueryDlgItemText(d, E_NAME).c_str());
      t.IemsiWanted = os_QueryDlgItemCheck(d, E_IEMSI) ? 1 : 0;
      t.IemsiBits = s->iemsiBits;
      if (ph_IemsiSettings(d, &t)) {
        s->iemsiBits = t.IemsiBits;
        os_SetDlgItemCheck(d, E_IEMSI, t.IemsiWanted);
      }
      return 0;
    }
    if ((ULONG)mp1 == E_CURRENT) { // the main window's rectangle, y from the top of the screen
      OS_SWP swp{};
      if (os_QueryWinPos(Owner(), &swp)) {
        char pos[32];
        // Window positions count y from the bottom of the screen. On a screen 1080 high, a window
        // with y 100 and height 800 has its top at 1080 - 100 - 800 = 180.
        LONG top = os_QuerySysValue(SV_CYSCREEN) - swp.y - swp.cy;
        snprintf(pos, sizeof pos, "%d,%d,%d,%d", (int)swp.x, (int)top, (int)swp.cx, (int)swp.cy);
        os_SetDlgItemText(d, E_POS, pos);
      }
      return 0;
    }
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}
} // namespace

// ---- change multiple entries ---------------------------------------------------------------
namespace {
// Each id here is a check box; the control with its value has the next id, so M_ZONE + 1 is the
// zone input.
enum : ULONG {
  M_DEVICE = 101, M_ZONE = 103, M_BOOK = 105, M_EMU = 107, M_PROTOCOL = 109, M_DLPATH = 111, M_ULPATH = 113,
  M_PASSWORD = 115
};
struct MULTISTATE {
  const std::vector<int>* handles;
  std::vector<int> deviceIds, emuIds;
};

bool Checked(HWND d, ULONG id) { return os_QueryDlgItemCheck(d, id) != 0; }

// Every checked item must have a value; then it is set in each entry.
bool ApplyMultiple(HWND d, MULTISTATE* s) {
  int dev = os_DlgListSelected(d, M_DEVICE + 1), emu = os_DlgListSelected(d, M_EMU + 1);
  int book = os_DlgListSelected(d, M_BOOK + 1);
  LONG zone = 0, protocol = 0;
  std::string dl = os_QueryDlgItemText(d, M_DLPATH + 1).c_str(), ul = os_QueryDlgItemText(d, M_ULPATH + 1).c_str();
  STRING pw = os_QueryDlgItemText(d, M_PASSWORD + 1);
  // Everything is checked before the first entry is touched, so bad input changes none of them.
  // Unchecked items are not looked at.
  bool bad = (Checked(d, M_ZONE) && !os_QueryDlgItemInt(d, M_ZONE + 1, &zone)) ||
             (Checked(d, M_BOOK) && book < 0) || (Checked(d, M_EMU) && (emu < 0 || emu >= (int)s->emuIds.size())) ||
             (Checked(d, M_PROTOCOL) && !os_QueryDlgItemInt(d, M_PROTOCOL + 1, &protocol)) ||
             (Checked(d, M_DLPATH) && dl.empty()) || (Checked(d, M_ULPATH) && ul.empty()) ||
             (Checked(d, M_PASSWORD) && pw.IsEmpty());
  if (bad) {
    os_MessageBox(d, "Bad value!", OS_MB_ERROR);
    sodium_memzero(pw.Std().data(), pw.Length());
    return false;
  }
  if (Checked(d, M_DEVICE) && (dev < 0 || dev >= (int)s->deviceIds.size())) {
    os_MessageBox(d, os_GetText(9459), OS_MB_ERROR);
    return false;
  }
  for (int h : *s->handles) {
    PHONEBOOK* e = PHTABLE::LockItem(h);
    // A handle that no longer leads to an entry is skipped and the rest are still changed.
    if (!e) continue;
    if (Checked(d, M_DEVICE)) {
      e->deviceid = s->deviceIds[(size_t)dev];
      e->deviceopts[0] = 0;
      // The old options belong to the old device and were emptied above. The default device, -1,
      // keeps them empty.
      if (e->deviceid >= 0) io_QueryStdOptions(e->deviceid, e->deviceopts);
    }
    if (Checked(d, M_ZONE)) e->zone = std::clamp((int)zone, 0, 9);
    if (Checked(d, M_BOOK)) e->book = book;
    if (Checked(d, M_EMU)) e->emu = s->emuIds[(size_t)emu];
    if (Checked(d, M_PROTOCOL)) e->protocol = (int32_t)protocol;
    if (Checked(d, M_DLPATH)) snprintf(e->dlpath, sizeof e->dlpath, "%s", dl.c_str());
    if (Checked(d, M_ULPATH)) snprintf(e->ulpath, sizeof e->ulpath, "%s", ul.c_str());
    if (Checked(d, M_PASSWORD)) {
      memset(e->password, 0, sizeof e->password);
      memcpy(e->password, pw.c_str(), std::min(pw.Length(), sizeof e->password - 1));
    }
    PHTABLE::UnlockItem(e);
  }
  sodium_memzero(pw.Std().data(), pw.Length());
  return true;
}

MRESULT MultiProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* s = (MULTISTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG:
    s = (MULTISTATE*)mp2;
    os_DlgListAdd(d, M_DEVICE + 1, os_GetText(10298));
    s->deviceIds = {-1};
    FillSubsystems(d, M_DEVICE + 1, M_EMU + 1, s->deviceIds, s->emuIds);
    for (int i = 0; i < PROGOPTS_BOOKSECTIONS; i++) os_DlgListAdd(d, M_BOOK + 1, SectionName(i).c_str());
    return 0;
  case WM_COMMAND:
    if ((ULONG)mp1 == OS_DID_OK) {
      // After bad input the dialog stays open with what was typed.
      if (ApplyMultiple(d, s)) os_DismissDlg(d, OS_DID_OK);
      return 0;
    }
    if ((ULONG)mp1 == OS_DID_CANCEL) os_DismissDlg(d, OS_DID_CANCEL);
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}

void ChangeMultiple(const std::vector<int>& handles) {
  // The same protection as in ph_EditEntry, since this path does not go through it.
  if (ProgOpts.ProtectEditPhoneBk && prog_AskPassword() != 1) return;
  MULTISTATE s{&handles, {}, {}};
  HWND d = os_LoadDlg(W.dlg ? W.dlg : Owner(), 19232, MultiProc, &s);
  if (!d) return;
  os_ProcessDlg(d);
  os_DestroyWindow(d);
}
} // namespace

// Runs the editor modally on the caller's entry and returns true after OK. On false, be it a
// refused password, a dialog that did not load or a cancel, the entry is unchanged. Storing it in
// the table is left to the caller.
bool ph_EditEntry(HWND owner, PHONEBOOK* entry) {
  if (ProgOpts.ProtectEditPhoneBk && prog_AskPassword() != 1) return false;
  EDITSTATE s{entry, {}, {}};
  HWND d = os_LoadDlg(owner ? owner : Owner(), 19231, EditProc, &s);
  if (!d) return false;
  int rc = os_ProcessDlg(d);
  os_DestroyWindow(d);
  return rc == OS_DID_OK;
}

// ---- quick connection ------------------------------------------------------------------------
namespace {
// The dial type boxes take the four ids from Q_DIAL0 on, 114 to 117, so Q_OPTIONS follows at 118.
enum : ULONG {
  Q_TO = 101, Q_DEVICE = 103, Q_PORT = 105, Q_EMU = 107, Q_USER = 109, Q_PASSWORD = 111, Q_GLOBAL = 112,
  Q_DIAL0 = 114, Q_OPTIONS = 118, Q_AUTOSHOW = 119
};
struct QUICKSTATE {
  std::vector<int> deviceIds, emuIds;
  // Empty means the user has not opened the settings for the selected device.
  char options[OPTS_DEVOPTSLEN];
};

int QuickDevice(HWND d, QUICKSTATE* s) {
  int row = os_DlgListSelected(d, Q_DEVICE);
  return row >= 0 && row < (int)s->deviceIds.size() ? s->deviceIds[(size_t)row] : -1;
}

// The port is used with devices 3 and 9, where ph_QuickConnect appends it to the address; for
// others the field and the control with the id before it are hidden.
void QuickShowPort(HWND d, QUICKSTATE* s) {
  int dev = QuickDevice(d, s);
  os_ShowDlgItem(d, Q_PORT, dev == 3 || dev == 9);
  os_ShowDlgItem(d, Q_PORT - 1, dev == 3 || dev == 9);
}

// Ids that are not in a list leave its selection unchanged. The port field is updated here as
// well, without relying on a notification from the list.
void QuickSelect(HWND d, QUICKSTATE* s, int device, int emu) {
  auto dv = std::find(s->deviceIds.begin(), s->deviceIds.end(), device);
  if (dv != s->deviceIds.end()) os_DlgListSelect(d, Q_DEVICE, (int)(dv - s->deviceIds.begin()));
  auto em = std::find(s->emuIds.begin(), s->emuIds.end(), emu);
  if (em != s->emuIds.end()) os_DlgListSelect(d, Q_EMU, (int)(em - s->emuIds.begin()));
  QuickShowPort(d, s);
}

MRESULT QuickProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* s = (QUICKSTATE*)os_WindowUser(d);
  switch (msg) {
  case WM_INITDLG: {
    s = (QUICKSTATE*)mp2;
    FillSubsystems(d, Q_DEVICE, Q_EMU, s->deviceIds, s->emuIds);
    ph_RecentConnections(2, nullptr);
    for (const PHRECENT& r : ph_Recent)
      if (r.device) os_DlgListAdd(d, Q_TO, r.connectTo);
    // The first recent connection fills the fields in advance. Without one, the current device and
    // emulation are offered.
    if (ph_Recent[0].device) {
      const PHRECENT& r = ph_Recent[0];
      os_SetDlgItemText(d, Q_TO, r.connectTo);
      os_SetDlgItemText(d, Q_PORT, r.port);
      os_SetDlgItemText(d, Q_USER, r.user);
      QuickSelect(d, s, r.device, r.emu);
    } else {
      QuickSelect(d, s, io_CurrentDevice(), Opts.ActiveEmulation);
    }
    os_SetDlgItemCheck(d, Q_DIAL0, 1);
    os_SetDlgItemCheck(d, Q_AUTOSHOW, ProgOpts.AutoShow == 2);
    os_DlgFocusItem(d, Q_TO);
    return 0;
  }
  case WM_CONTROL: {
    ULONG id = (ULONG)mp1 & 0xFFFF, code = (ULONG)mp1 >> 16;
    // Options set so far belong to the device selected before, so they are dropped.
    if (id == Q_DEVICE && code == OS_CN_SELECT) {
      QuickShowPort(d, s);
      s->options[0] = 0;
    } else if (id == Q_TO && code == OS_CN_SELECT) {
      int row = os_DlgListSelected(d, Q_TO);
      // The list leaves out slots with device 0, so k counts just the used ones. With devices 3, 0
      // and 9 in the slots, row 1 is the third slot.
      int k = 0;
      for (const PHRECENT& r : ph_Recent) {
        if (!r.device) continue;
        if (k++ != row) continue;
        os_SetDlgItemText(d, Q_PORT, r.port);
        os_SetDlgItemText(d, Q_USER, r.user);
        QuickSelect(d, s, r.device, r.emu);
        break;
      }
    }
    return 0;
  }
  case WM_COMMAND:
    if ((ULONG)mp1 == Q_OPTIONS) {
      int dev = QuickDevice(d, s);
      if (dev >= 0) {
        // The first time, editing starts from the active options of that device; reopening the
        // settings continues with what was set before.
        if (!s->options[0]) snprintf(s->options, sizeof s->options, "%s", Opts.DeviceOpts[dev]);
        io_DeviceSettings(dev, d, s->options);
      }
      return 0;
    }
    if ((ULONG)mp1 == OS_DID_OK || (ULONG)mp1 == OS_DID_CANCEL) {
      os_DismissDlg(d, (int)(ULONG)mp1);
      return 0;
    }
    return 0;
  }
  return os_DefWindowProc(d, msg, mp1, mp2);
}
} // namespace

void ph_QuickConnect() {
  QUICKSTATE s{};
  HWND d = os_LoadDlg(Owner(), 19275, QuickProc, &s);
  if (!d) return;
  // The controls can still be read after the dialog loop ends, up to os_DestroyWindow, so all
  // input is fetched in between.
  int rc = os_ProcessDlg(d);
  if (rc != OS_DID_OK) {
    os_DestroyWindow(d);
    return;
  }
  int device = QuickDevice(d, &s);
  int row = os_DlgListSelected(d, Q_EMU);
  // Without a selected row the active emulation is used.
  int emu = row >= 0 && row < (int)s.emuIds.size() ? s.emuIds[(size_t)row] : Opts.ActiveEmulation;
  std::string to = os_QueryDlgItemText(d, Q_TO).c_str(), port = os_QueryDlgItemText(d, Q_PORT).c_str();
  std::string user = os_QueryDlgItemText(d, Q_USER).c_str();
  STRING pw = os_QueryDlgItemText(d, Q_PASSWORD);
  bool global = os_QueryDlgItemCheck(d, Q_GLOBAL) != 0;
  int dialType = 0;
  for (int i = 0; i < 4; i++)
    if (os_QueryDlgItemCheck(d, Q_DIAL0 + (ULONG)i)) dialType = i;
  // The counterpart to Finish: this box owns the value 2 and leaves a 1 alone.
  ProgOpts.AutoShow = os_QueryDlgItemCheck(d, Q_AUTOSHOW) ? 2 : (ProgOpts.AutoShow == 2 ? 0 : ProgOpts.AutoShow);
  os_DestroyWindow(d);
  // The password is not put into the recent connection. The address is copied before the port is
  // appended to it, because the port has a field of its own.
  PHRECENT r{};
  r.device = device;
  r.emu = emu;
  snprintf(r.connectTo, sizeof r.connectTo, "%s", to.c_str());
  snprintf(r.port, sizeof r.port, "%s", port.c_str());
  snprintf(r.user, sizeof r.user, "%s", user.c_str());
  ph_RecentConnections(1, &r);
  ph_RecentConnections(3, nullptr);
  if ((device == 3 || device == 9) && !port.empty()) to += ":" + port;
  std::string credentials;
  // Devices 8 and 9 get their login in one string, "user|password|*" with the global box ticked
  // and "user|password|" without.
  if (device == 9 || device == 8) credentials = user + "|" + pw.c_str() + "|" + (global ? "*" : "");
  sodium_memzero(pw.Std().data(), pw.Length());
  if (!to.empty() && device >= 0) {
    char cur[OPTS_NAMEMAX] = "";
    opts_CurrentName(cur, sizeof cur);
    size_t n = strlen(cur);
    // The choice is saved as the new default if the current profile's path ends in "Standard.tev",
    // which is 12 characters long. With another profile the call is made and the profile stays as
    // it is.
    if (n >= 12 && strcasecmp(cur + n - 12, "Standard.tev") == 0) {
      Opts.ActiveDevice = device;
      // Options left untouched are empty and must not replace the stored ones.
      if (s.options[0]) snprintf(Opts.DeviceOpts[device], sizeof Opts.DeviceOpts[device], "%s", s.options);
      Opts.ActiveEmulation = emu;
      opts_Save(cur);
    }
    ph_CallNumber(to.c_str(), device, s.options, emu, Opts.ActiveTransfer, dialType, credentials.c_str(), 0);
  }
  // Wiped after the call, because ph_CallNumber reads the string; it is also reached when no call
  // was made.
  sodium_memzero(credentials.data(), credentials.size());
}
