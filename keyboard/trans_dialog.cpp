// The translation profile dialog: two lists of 256 lines, reset, save, load, and the change
// dialog for one entry with its offer to map the other direction back.
#include "keyboard/trans.h"

#include "core/tevmain.h"
#include "platform/os_gui.h"
#include "tev/opts.h"

#include <cstdio>
#include <cstring>
#include <string>

// Edits the live translation tables in place, so changes take effect before the dialog is closed.
// On opening, both tables and the profile name are copied into one shared record, and Cancel or
// closing the window copies them back. A double click on a line runs a second dialog on a
// candidate value, which reaches the table only on OK and may then be mirrored into the other
// table. List positions equal character codes, which links a selected line to its table entry.
enum : ULONG {
  TD_DIALOG = 19302, TD_LISTIN = 101, TD_LISTOUT = 102, TD_RESETIN = 103, TD_RESETOUT = 104,
  TD_SAVEAS = 105, TD_LOAD = 106,
  TC_DIALOG = 19303, TC_TITLE = 201, TC_DEC = 202, TC_HEX = 203, TC_CHAR = 204
};

namespace {

// The character as the lists show it: in the Windows set (OEM converted when the session uses
// code page 437), a blank for the control codes (a tab or line feed would break the line), as
// UTF-8 for the toolkit.
std::string td_Char(int c) {
  char b = (char)(c < 32 || c == 127 ? ' ' : c);
  return WSTRING(&b, 1, Opts.CodePage == 437 ? 437 : 850).Utf8();
}

// The first three fields are the state to restore on Cancel. The others serve the change dialog,
// where value is the last valid input and the table is untouched until OK.
struct TRANSDLG {
  BYTE in[256], out[256];
  STRING file;
  bool updating; // change dialog: a field is being filled from another
  int c;         // change dialog: the entry being changed
  BYTE* table;
  int value;
};
TRANSDLG Dlg; // the dialog is modal: one at a time

void td_Fill(HWND dlg, ULONG list, const BYTE* table, int select) {
  os_DlgListClear(dlg, list);
  for (int c = 0; c < 256; c++) os_DlgListAdd(dlg, list, trans_ListLine(table, c).c_str());
  if (select >= 0) os_DlgListSelect(dlg, list, select);
}

void td_Title(HWND dlg) {
  STRING t;
  t.Printf("%s [%s]", "Character Translation Profile", trans_FileName());
  os_SetWindowText(dlg, t);
}

// The three fields of the change dialog from one value.
void tc_Show(HWND dlg, TRANSDLG* d, ULONG except) {
  // Filling a field can itself report a change; tc_Proc ignores those reports while the flag is
  // set, or the fields would keep updating one another. The field named by except is being typed
  // in and is left alone; 0 fills all three.
  d->updating = true;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", d->value);
  if (except != TC_DEC) os_SetDlgItemInt(dlg, TC_DEC, d->value);
  if (except != TC_HEX) os_SetDlgItemText(dlg, TC_HEX, hex);
  if (except != TC_CHAR) os_SetDlgItemText(dlg, TC_CHAR, d->value ? td_Char(d->value).c_str() : "");
  d->updating = false;
}

MRESULT tc_Proc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  TRANSDLG* d = (TRANSDLG*)os_WindowUser(dlg);
  switch (msg) {
  case WM_INITDLG: {
    // The record arrives in mp2 with this message alone, so it is kept with the window for later
    // ones.
    d = (TRANSDLG*)mp2;
    os_SetWindowUser(dlg, d);
    char head[64];
    std::snprintf(head, sizeof head, "%03d  '%s'  %02Xh", d->c, td_Char(d->c).c_str(), d->c);
    os_SetDlgItemText(dlg, TC_TITLE, head);
    tc_Show(dlg, d, 0);
    return 0;
  }
  case WM_CONTROL: {
    // The low 16 bits of mp1 hold the control's id, the high bits the notification code.
    ULONG id = (ULONG)mp1 & 0xFFFF, code = (ULONG)mp1 >> 16;
    if (!d || d->updating || code != OS_CN_CHANGED) break;
    LONG v = d->value;
    if (id == TC_DEC) {
      if (!os_QueryDlgItemInt(dlg, TC_DEC, &v) || v < 0 || v > 255) return 0;
    } else if (id == TC_HEX) {
      unsigned h;
      // Invalid or half-typed input returns without touching value. Typing 1FF sets 1 and then 31;
      // the third digit exceeds 255, so 31 stays and is what OK takes.
      if (std::sscanf(os_QueryDlgItemText(dlg, TC_HEX).c_str(), "%x", &h) != 1 || h > 255) return 0;
      v = (LONG)h;
    } else if (id == TC_CHAR) {
      WSTRING w(os_QueryDlgItemText(dlg, TC_CHAR).c_str());
      if (w.Length() != 1) return 0;
      // The same code page choice as in td_Char, so a character typed as the lists show it yields
      // its own code; one the page lacks is ignored.
      int b = os_UnicodeToCodePage(Opts.CodePage == 437 ? 437 : 850, w.c_str()[0]);
      if (b < 0) return 0;
      v = b;
    } else {
      break;
    }
    d->value = (int)v;
    tc_Show(dlg, d, id);
    return 0;
  }
  }
  return os_DefWindowProc(dlg, msg, mp1, mp2);
}

// Double click on a line: the change dialog, then the offer to map the other way.
void td_Change(HWND dlg, TRANSDLG* d, bool inward) {
  ULONG list = inward ? TD_LISTIN : TD_LISTOUT;
  int c = os_DlgListSelected(dlg, list);
  if (c < 0 || c > 255) return;
  BYTE* table = trans_Table(inward ? 'I' : 'O');
  d->c = c;
  d->table = table;
  d->value = table[c];
  HWND cd = os_LoadDlg(dlg, TC_DIALOG, tc_Proc, d);
  // Nothing has been written to the table so far, so leaving here on Cancel needs no undo.
  if (!cd || os_ProcessDlg(cd) != OS_DID_OK) return;
  int n = d->value;
  table[c] = (BYTE)n;
  td_Fill(dlg, list, table, c);
  std::string mapping = trans_MappingText(n, c);
  // The text is used as a format with the mapping as its one argument, so a translated text must
  // hold a single %s.
  const char* fmt = os_GetText(10347);
  STRING q;
  q.Printf(*fmt ? fmt : "Do you want to insert a corresponding mapping\r\ninto the other table?\r\n"
                        "(The mapping will be: %s)\r\n", mapping.c_str());
  if (os_MessageBox(dlg, q, OS_MB_YESNO) == OS_MBID_YES) {
    BYTE* other = trans_Table(inward ? 'O' : 'I');
    // Reverse entry: if 65 now becomes 97 in one table, 97 becomes 65 in the other, replacing what
    // stood there.
    other[n] = (BYTE)c;
    td_Fill(dlg, inward ? TD_LISTOUT : TD_LISTIN, other, n);
  }
}

bool td_AskFile(HWND dlg, std::string& name) {
  name = FILENAME(trans_FileName()).Name();
  if (name.empty()) name = TRANS_DEFAULTFILE;
  // An empty name counts as cancelled; passed on, it would make trans_Save write to the remembered
  // file.
  return os_EntryBox(dlg, "Translation profile (*.TTR) in the options directory:", name, false) &&
         !name.empty();
}

} // namespace

// With 65 mapped to 97 the line reads 065 'A'  ->  097 'a'; an unchanged entry ends after the
// first quoted character.
std::string trans_ListLine(const BYTE* table, int c) {
  char buf[64];
  std::string line;
  std::snprintf(buf, sizeof buf, "%03d '", c);
  line = buf + td_Char(c) + "'";
  if (table[c] != c) {
    std::snprintf(buf, sizeof buf, " %s %03d '", " -> ", table[c]);
    line += buf + td_Char(table[c]) + "'";
  }
  return line;
}

std::string trans_MappingText(int n, int c) {
  char a[16], b[16];
  std::snprintf(a, sizeof a, "%03d '", n);
  std::snprintf(b, sizeof b, "' %s %03d '", " -> ", c);
  return a + td_Char(n) + b + td_Char(c) + "'";
}

MRESULT trans_DialogProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  TRANSDLG* d = (TRANSDLG*)os_WindowUser(dlg);
  switch (msg) {
  case WM_INITDLG:
    d = &Dlg;
    os_SetWindowUser(dlg, d);
    // Taken before any edit, as Cancel restores exactly these copies.
    std::memcpy(d->in, trans_Table('I'), 256);
    std::memcpy(d->out, trans_Table('O'), 256);
    d->file = trans_FileName();
    td_Title(dlg);
    td_Fill(dlg, TD_LISTIN, trans_Table('I'), -1);
    td_Fill(dlg, TD_LISTOUT, trans_Table('O'), -1);
    return 0;
  case WM_CONTROL:
    if (d && ((ULONG)mp1 >> 16) == OS_CN_ENTER) {
      ULONG id = (ULONG)mp1 & 0xFFFF;
      if (id == TD_LISTIN || id == TD_LISTOUT) td_Change(dlg, d, id == TD_LISTIN);
      return 0;
    }
    break;
  case WM_COMMAND: {
    if (!d) break;
    ULONG id = (ULONG)mp1;
    std::string name;
    switch (id) {
    case OS_DID_OK:
      trans_Save(nullptr);
      os_DismissDlg(dlg, 1);
      return 0;
    case OS_DID_CANCEL:
      // Restores the tables in memory and the remembered name; a profile written meanwhile through
      // TD_SAVEAS stays on disk.
      std::memcpy(trans_Table('I'), d->in, 256);
      std::memcpy(trans_Table('O'), d->out, 256);
      trans_SetFileName(d->file);
      os_DismissDlg(dlg, 0);
      return 0;
    case TD_RESETIN:
    case TD_RESETOUT: {
      BYTE* t = trans_Table(id == TD_RESETIN ? 'I' : 'O');
      for (int c = 0; c < 256; c++) t[c] = (BYTE)c;
      td_Fill(dlg, id == TD_RESETIN ? TD_LISTIN : TD_LISTOUT, t, -1);
      return 0;
    }
    case TD_SAVEAS:
      if (td_AskFile(dlg, name) && trans_Save(name.c_str()) == 0) td_Title(dlg);
      return 0;
    case TD_LOAD:
      if (td_AskFile(dlg, name) && trans_Init(name.c_str()) == 0) {
        td_Title(dlg);
        td_Fill(dlg, TD_LISTIN, trans_Table('I'), -1);
        td_Fill(dlg, TD_LISTOUT, trans_Table('O'), -1);
      }
      return 0;
    }
    break;
  }
  case WM_CLOSE:
    // Closing the window takes the Cancel path, so edits are undone there too.
    return trans_DialogProc(dlg, WM_COMMAND, OS_DID_CANCEL, 1);
  }
  return os_DefWindowProc(dlg, msg, mp1, mp2);
}

int trans_Dialog() {
  HWND dlg = os_LoadDlg(Main.hwndMainWin, TD_DIALOG, trans_DialogProc, nullptr);
  if (!dlg) return 0;
  // Gives the value passed to os_DismissDlg: 1 from OK, 0 from Cancel, the same 0 as when the
  // dialog cannot be loaded.
  return os_ProcessDlg(dlg);
}
