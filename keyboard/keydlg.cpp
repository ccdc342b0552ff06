// The key map dialog ("Keyboard Profile"): a button per key, the modifiers that must be held,
// the lock states, and the remapping dialog for one key's text. Cancel restores the table as
// it was when the dialog opened.
#include "core/term.h"
#include "core/tevmain.h"
#include "tev/progopts.h"
#include "keyboard/key.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {
enum : ULONG {
  ID_SAVE = 1, ID_CANCEL = 2, ID_LOAD = 110, ID_SAVEAS = 111, ID_SHOW = 112, ID_PRINT = 113,
  ID_SHIFT = 120, ID_CTRL = 121, ID_ALT = 122,
  // The six lock radio ids must stay consecutive and in this order, because BuildTemplate computes
  // them as ID_NUMON + i beside its list of labels.
  ID_NUMON = 130, ID_NUMOFF = 131, ID_NUMIGNORE = 132,
  ID_SCROLLON = 133, ID_SCROLLOFF = 134, ID_SCROLLIGNORE = 135,
  // Scan 0x1E gets id 1030. KeyDlgProc takes 1001 to 1255 as keys, so other controls must stay
  // below 1000.
  ID_KEYBASE = 1000 // + scan code
};

// Keyboard rows: scan codes left to right, 0 a gap.
const USHORT kRows[][16] = {
    {0x01, 0, 0x3B, 0x3C, 0x3D, 0x3E, 0, 0x3F, 0x40, 0x41, 0x42, 0, 0x43, 0x44, 0x57, 0x58},
    {0x29, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
    {0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C},
    {0x3A, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2B},
    {0x56, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x39},
    {0x68, 0x60, 0x62, 0, 0x45, 0x5C, 0x37, 0x4A, 0, 0x59},
    {0x69, 0x65, 0x67, 0, 0x47, 0x48, 0x49, 0x4E},
    {0, 0x61, 0, 0, 0x4B, 0x4C, 0x4D},
    {0x63, 0x66, 0x64, 0, 0x4F, 0x50, 0x51, 0x5A},
    {0, 0, 0, 0, 0x52, 0x53},
};

struct KEYDLG {
  KEYMAP backup;
  std::string title;
};

// Puts a backslash before each quote and backslash, so that a key label or file name cannot end
// the template string early: a"b becomes "a\"b".
std::string Quote(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

// Names too long for a key button, shortened there.
std::string KeyLabel(USHORT scan) {
  // No modifiers and both locks ignored, since the comparison below needs the bare key name.
  KEYENTRY e{scan, KF_IGNORENUM | KF_IGNORESCROLL, ""};
  std::string label = key_Describe(e).c_str();
  static const struct { const char* name; const char* shown; } kShort[] = {
      {"Backspace", "BkSp"}, {"CapsLock", "Caps"}, {"NumLock", "NumLk"}, {"ScrollLock", "ScrLk"}};
  for (auto& s : kShort)
    if (label == s.name) return s.shown;
  return label;
}

// Builds the key buttons first, because the dialog line that precedes them in the text needs the
// width they take. The height is fixed at 520: ten rows put the bottom buttons at y 418 to 446,
// and each further row moves them down by 34.
std::string BuildTemplate(const char* file) {
  std::string keys;
  LONG y = 10, right = 0;
  for (const auto& row : kRows) {
    LONG x = 10;
    for (USHORT scan : row) {
      if (scan) {
        keys += "button " + std::to_string(ID_KEYBASE + scan) + " " + std::to_string(x) + " " + std::to_string(y) +
                " 48 30 " + Quote(KeyLabel(scan)) + "\n";
        right = std::max<LONG>(right, x + 48);
      }
      // Gaps advance x too, which keeps the columns aligned. Short rows are filled with zeros and
      // add no buttons at their end.
      x += 52;
    }
    y += 34;
  }
  // as wide as the widest row of keys (or the buttons below), with the margin on the right too
  LONG width = std::max<LONG>(right, 10 + 6 * 120 - 10) + 10;
  std::string t = "dialog 19300 " + Quote(std::string("Keyboard Profile [") + (file ? file : "") + "]") + " " +
                  std::to_string(width) + " 520\n" + keys;
  y += 6;
  t += "check " + std::to_string(ID_SHIFT) + " 10 " + std::to_string(y) + " 80 24 \"Shift\"\n";
  t += "check " + std::to_string(ID_CTRL) + " 100 " + std::to_string(y) + " 80 24 \"Ctrl\"\n";
  t += "check " + std::to_string(ID_ALT) + " 190 " + std::to_string(y) + " 80 24 \"Alt\"\n";
  const char* names[] = {"Num: on", "Num: off", "Num: any", "Scroll: on", "Scroll: off", "Scroll: any"};
  // For i = 4 this gives id 134, "Scroll: off", at x 400 on the second line, in group 2. The
  // groups keep the Num choice independent of the Scroll choice.
  for (int i = 0; i < 6; i++)
    t += "radio " + std::to_string(ID_NUMON + i) + " " + std::to_string(290 + (i % 3) * 110) + " " +
         std::to_string(y + (i / 3) * 26) + " 104 24 " + Quote(names[i]) + " group " + std::to_string(1 + i / 3) + "\n";
  y += 62;
  const struct { ULONG id; const char* text; } buttons[] = {{ID_SAVE, "Save"}, {ID_CANCEL, "Cancel"},
      {ID_LOAD, "Load..."}, {ID_SAVEAS, "Save As..."}, {ID_SHOW, "Show ..."}, {ID_PRINT, "Print"}};
  LONG x = 10;
  for (auto& b : buttons) {
    t += "button " + std::to_string(b.id) + " " + std::to_string(x) + " " + std::to_string(y) + " 110 28 " + Quote(b.text) + "\n";
    x += 120;
  }
  return t;
}

// A lock with neither "on" nor "off" chosen counts as ignored. Shift with both locks on "any"
// gives 0x08 | 0x04 | 0x40 = 0x4C.
USHORT FlagsFromBoxes(HWND d) {
  USHORT f = 0;
  if (os_QueryDlgItemCheck(d, ID_SHIFT)) f |= KF_SHIFT;
  if (os_QueryDlgItemCheck(d, ID_CTRL)) f |= KF_CTRL;
  if (os_QueryDlgItemCheck(d, ID_ALT)) f |= KF_ALT;
  if (os_QueryDlgItemCheck(d, ID_NUMON)) f |= KF_NUM;
  else if (!os_QueryDlgItemCheck(d, ID_NUMOFF)) f |= KF_IGNORENUM;
  if (os_QueryDlgItemCheck(d, ID_SCROLLON)) f |= KF_SCROLL;
  else if (!os_QueryDlgItemCheck(d, ID_SCROLLOFF)) f |= KF_IGNORESCROLL;
  return f;
}

std::string OptsDir() {
  return FILENAME(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options").c_str();
}

void ShowList() {
  STRING list = key_List();
  os_MessageBox(Main.hwndMainWin, list.IsEmpty() ? "(no keys remapped)" : list.c_str(), OS_MB_INFO);
}

void PrintList() {
  STRING list = key_List();
  HPRINTER p = nullptr;
  if (os_PrinterOpen(&p, ProgOpts.Printer, "Keyboard Profile") != 0) {
    os_MessageBox(Main.hwndMainWin, "The printer cannot be opened.", OS_MB_ERROR);
    return;
  }
  os_PrinterWrite(p, list.c_str(), list.Length());
  os_PrinterClose(p);
}

MRESULT KeyDlgProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* st = (KEYDLG*)os_WindowUser(d);
  if (msg == WM_INITDLG) {
    os_SetDlgItemCheck(d, ID_NUMIGNORE, 1);
    os_SetDlgItemCheck(d, ID_SCROLLIGNORE, 1);
    return 0;
  }
  if (msg == WM_CHAR && mp1) { // a key pressed on the keyboard picks its button
    const KEYEVENT* k = (const KEYEVENT*)mp1;
    // Key releases and events without a scan code pick nothing, so one key press opens the
    // remapping dialog at most once.
    if (!(k->flags & OS_KEY_UP) && k->scan) {
      // The boxes must be set before the click, because the key's command handler reads the flags
      // from them. The lock radios keep what the user chose.
      os_SetDlgItemCheck(d, ID_SHIFT, (k->flags & OS_KEY_SHIFT) ? 1 : 0);
      os_SetDlgItemCheck(d, ID_CTRL, (k->flags & OS_KEY_CTRL) ? 1 : 0);
      os_SetDlgItemCheck(d, ID_ALT, (k->flags & OS_KEY_ALT) ? 1 : 0);
      // Pause goes by its virtual key, so it finds its button at 0x59 whatever scan code the event
      // carries.
      USHORT scan = (k->flags & OS_KEY_VIRTUAL) && k->vkey == OS_VK_PAUSE ? 0x59 : k->scan;
      os_DlgClickItem(d, ID_KEYBASE + scan);
      return 1;
    }
    return 0;
  }
  if (msg != WM_COMMAND) return os_DefWindowProc(d, msg, mp1, mp2);
  ULONG id = (ULONG)mp1;
  std::string path;
  switch (id) {
  case ID_SAVE:
    key_Save(nullptr);
    os_DismissDlg(d, OS_DID_OK);
    return 0;
  case ID_CANCEL:
    // Copies back the whole table with its file name, which undoes single edits as well as a
    // profile loaded meanwhile. Files written by Save As stay as they are.
    if (st) Key.map = st->backup;
    os_DismissDlg(d, OS_DID_CANCEL);
    return 0;
  case ID_LOAD:
    if (os_FileDialog(d, "Load Keyboard Profile", OptsDir().c_str(), "*.tky", false, path)) key_Load(path.c_str());
    return 0;
  case ID_SAVEAS:
    if (os_FileDialog(d, "Save Keyboard Profile", OptsDir().c_str(), "*.tky", true, path)) key_Save(path.c_str());
    return 0;
  case ID_SHOW:
    ShowList();
    return 0;
  case ID_PRINT:
    PrintList();
    return 0;
  }
  // Id 1000 itself is excluded, since scan code 0 marks a free entry.
  if (id > ID_KEYBASE && id < ID_KEYBASE + 0x100) {
    key_EditKey(d, (USHORT)(id - ID_KEYBASE), FlagsFromBoxes(d));
    return 0;
  }
  (void)mp2;
  return 0;
}

MRESULT RemapProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) { return os_DefWindowProc(d, msg, mp1, mp2); }
} // namespace

// Edits the live table directly: it looks for an entry with exactly this scan code and these
// flags, and otherwise claims one through key_FindOrAdd. isNew remembers the claim, so that giving
// up releases a new entry but leaves an existing mapping alone.
int key_EditKey(HWND owner, USHORT scan, USHORT flags) {
  int i = -1;
  for (int n = 0; n < KEY_ENTRIES; n++)
    if (Key.map.entry[n].scan == scan && Key.map.entry[n].flags == flags) i = n;
  bool isNew = i < 0;
  if (isNew) i = key_FindOrAdd(scan, flags);
  if (i < 0) {
    os_MessageBox(owner, "Table full!", OS_MB_ERROR);
    return 0;
  }
  KEYENTRY& e = Key.map.entry[i];
  HWND d = os_LoadDlg(owner, 19301, RemapProc, nullptr);
  if (!d) {
    if (isNew) e.scan = 0;
    return 0;
  }
  os_SetDlgItemText(d, 101, key_Describe(e));
  os_SetDlgItemText(d, 102, e.remap);
  int rc = os_ProcessDlg(d);
  // The text has to be fetched while the window still exists.
  std::string text = os_QueryDlgItemText(d, 102).c_str();
  os_DestroyWindow(d);
  if (rc != OS_DID_OK) {
    if (isNew) e.scan = 0;
    return 0;
  }
  // The limit of 195 leaves room in the 236-byte remap field, so the copy below is never cut and
  // always gets its terminating zero.
  if (text.size() > KEY_EDITMAX) text.resize(KEY_EDITMAX);
  if (text.empty()) {
    e = KEYENTRY{}; // an empty text frees the entry
    return 1;
  }
  snprintf(e.remap, sizeof e.remap, "%s", text.c_str());
  return 1;
}

int key_Dialog(HWND owner) {
  auto st = std::make_unique<KEYDLG>();
  // The copy is taken before any message can change the table. It is over 60 KB, hence on the
  // heap, and the window holds a plain pointer to it, so st must outlive the window.
  st->backup = Key.map;
  std::string t = BuildTemplate(Key.map.file);
  HWND d = os_LoadDlgTemplate(owner, t.c_str(), KeyDlgProc, st.get(), false);
  if (!d) return 0;
  os_SetWindowUser(d, st.get());
  int rc = os_ProcessDlg(d);
  os_DestroyWindow(d);
  return rc;
}
