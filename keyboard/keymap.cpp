// The key map table: its ".tky" file (header line, comment lines, one line per used entry),
// the lookup of a key event, doorway mode's PC keyboard codes, and the entry descriptions.
#include "keyboard/key.h"
#include "core/tevmain.h"
#include "tev/opts.h"
#include "tev/progopts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns key events into macro text through a table of scan codes, flags and remap strings, where
// scan code 0 marks a free entry. Loading clears the table and fills it from a file; saving and
// listing sort it in place; the lookup walks it from the start and takes the first entry that
// fits. The index of the last entry used is shared state: the lookup needs it for the event after
// an AltGr combination, and a sort resets it because entries move. Doorway mode bypasses the table
// and sends PC keyboard codes as bytes.
KEYSTATE Key;

void key_Clear() {
  memset(Key.map.entry, 0, sizeof Key.map.entry);
  Key.map.lastUsed = -1;
}

static STRING OptsDir() {
  return STRING(FILENAME(Main.workDir, ProgOpts.OptsPath[0] ? ProgOpts.OptsPath : "Options").c_str());
}

// "tev.key" of old installations moves into the options directory under the key file's name.
static void MoveOldKeyFile(const char* target) {
  // An existing target is never overwritten. A failed rename is just logged; key_Load then tries
  // to open the target and reports that.
  FILENAME old(Main.homeDir, "Options", "tev.key");
  if (!OSYS::FileExists(old) || OSYS::FileExists(target)) return;
  if (rename(old, target) != 0) os_LogStdErr("key_Load: tev.key not moved: %s\n", strerror(errno));
}

// False means the end of the file with nothing read: a blank line gives true and an empty string,
// and a last line without a line feed still counts.
static bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += (char)c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

// One entry line: "%02X|%02X|%d|%d|0|0|%[^\n]"; returns the number of fields read (5 is whole:
// scan, flags, the two ignored fields and the remap string; the "future" fields must be 0).
static int ParseEntry(const std::string& line, KEYENTRY* e) {
  unsigned scan = 0, flags = 0;
  int v1, v2, n = 0;
  const char* p = line.c_str();
  // sscanf does not count %n and reaches it only after the literal 0|0| has matched, so n still 0
  // tells that those fields differ. For 3B|00|-1|-1|0|0|abc it returns 4 and n is 16, where the
  // remap string starts.
  if (sscanf(p, "%02X|%02X|%d|%d|0|0|%n", &scan, &flags, &v1, &v2, &n) < 4 || n == 0) {
    // Second pass for a broken line: scan and flags are kept as far as they can be read. A blank
    // line gives EOF, turned into 0 fields.
    int fields = sscanf(p, "%02X|%02X|%d|%d", &scan, &flags, &v1, &v2);
    if (fields >= 1) e->scan = (USHORT)scan;
    if (fields >= 2) e->flags = (USHORT)flags;
    return fields < 0 ? 0 : fields;
  }
  e->scan = (USHORT)scan;
  e->flags = (USHORT)flags;
  const char* rest = p + n;
  if (!*rest) return 4; // no remap string
  // A remap string too long for the field is cut and still counts as whole.
  snprintf(e->remap, sizeof e->remap, "%s", rest);
  return 5;
}

int key_Load(const char* file) {
  char path[1024];
  if (!file || !*file) {
    STRING dir = OptsDir();
    FILENAME target(dir, Key.startFile[0] ? Key.startFile : "Standard.tky");
    MoveOldKeyFile(target);
    snprintf(path, sizeof path, "%s", target.c_str());
  } else {
    snprintf(path, sizeof path, "%s", file);
    // A name without a slash is tried as given first, then in the options directory; one with a
    // slash is used as it stands.
    if (!strchr(file, '/') && !OSYS::FileExists(file)) snprintf(path, sizeof path, "%s", FILENAME(OptsDir(), file).c_str());
  }
  FILE* f = os_FopenRegular(path);
  if (!f) {
    int err = errno;
    key_Services.fileError(path, err);
    return 0;
  }
  // Cleared only once the file is open, so a failed open leaves the current table in use.
  key_Clear();
  std::string line;
  bool old = false;
  // Compared as text: TEV3.70 sorts before TEV3.80 and is old, TEV4.15 is not. Entries of an old
  // file get the ignore flag below and so match in either state of Scroll Lock.
  if (ReadLine(f, line)) old = line.substr(0, 7) < std::string("TEV3.80");
  int used = 0;
  while (used < KEY_ENTRIES && ReadLine(f, line)) {
    if (line.compare(0, 2, "//") == 0) continue;
    KEYENTRY& e = Key.map.entry[used];
    int fields = ParseEntry(line, &e);
    if (old) e.flags |= KF_IGNORESCROLL;
    used++; // counted with what was parsed
    // A short line, a blank one included, ends the reading; the entries before it stay and the
    // result is still 1.
    if (fields < 5) {
      os_LogStdErr("key_Load(%s): reading ends at a line with %d fields\n", path, fields);
      break;
    }
  }
  fclose(f);
  snprintf(Key.map.file, sizeof Key.map.file, "%s", path);
  return 1;
}

static bool EntryBefore(const KEYENTRY& a, const KEYENTRY& b) {
  if ((a.scan == 0) != (b.scan == 0)) return b.scan == 0; // free entries last
  if (a.scan != b.scan) return a.scan < b.scan;
  return a.flags < b.flags;
}

int key_Save(const char* file) {
  // Sorting moves entries, so an index obtained earlier, from key_FindOrAdd for instance, no
  // longer holds afterwards; lastUsed is reset for the same reason.
  std::stable_sort(std::begin(Key.map.entry), std::end(Key.map.entry), EntryBefore);
  Key.map.lastUsed = -1;
  char path[1024];
  if (file && *file) snprintf(path, sizeof path, "%s", file);
  else if (Key.map.file[0]) snprintf(path, sizeof path, "%s", Key.map.file);
  else snprintf(path, sizeof path, "%s", FILENAME(OptsDir(), "Standard.tky").c_str());
  STRING text;
  text.Printf("TEV%s // KEYBOARD\n", TEV_VERSION);
  text += "// scancode|flags|void|void|future|future|remap-string\n";
  text += "// flags= binary 0,Ignore-Scroll,Alt,Ctrl,Shift,Ignore-Num,Scroll,Num\n";
  // Entries without a remap string are left out: ParseEntry returns 4 for such a line, and
  // key_Load would stop reading there.
  for (const KEYENTRY& e : Key.map.entry)
    if (e.scan && e.remap[0]) text.AppendPrintf("%02X|%02X|-1|-1|0|0|%s\n", e.scan, e.flags, e.remap);
  if (!os_WriteFile(path, text.c_str(), text.Length())) {
    key_Services.fileError(path, errno);
    return 0;
  }
  snprintf(Key.map.file, sizeof Key.map.file, "%s", path);
  return 1;
}

// The whole table is searched for the exact scan and flags before a free entry is taken, so an
// existing entry behind a gap is found and not duplicated. The ignore flags take part in the
// comparison.
int key_FindOrAdd(USHORT scan, USHORT flags) {
  for (int i = 0; i < KEY_ENTRIES; i++)
    if (Key.map.entry[i].scan == scan && Key.map.entry[i].flags == flags) return i;
  for (int i = 0; i < KEY_ENTRIES; i++)
    if (Key.map.entry[i].scan == 0) {
      Key.map.entry[i].scan = scan;
      Key.map.entry[i].flags = flags;
      Key.map.entry[i].remap[0] = 0;
      return i;
    }
  return -1; // "Table full!"
}

static USHORT KeyState(const OS_KEYEVENT* k) {
  USHORT s = 0;
  if (k->locks & OS_LOCK_NUM) s |= KF_NUM;
  if (k->locks & OS_LOCK_SCROLL) s |= KF_SCROLL;
  if (k->flags & OS_KEY_SHIFT) s |= KF_SHIFT;
  if (k->flags & OS_KEY_CTRL) s |= KF_CTRL;
  if (k->flags & OS_KEY_ALT) s |= KF_ALT;
  return s;
}

// The Pause key arrives with Num Lock's scan code; the table knows it as 59.
static USHORT MapScan(const OS_KEYEVENT* k) {
  if ((k->flags & OS_KEY_VIRTUAL) && k->vkey == OS_VK_PAUSE) return 0x59;
  return k->scan;
}

// Returns 1 when the table claims the key. With process 0 it is a pure query: no macro text is
// sent and lastUsed stays as it is.
int key_ProcessKeymap(int process, const OS_KEYEVENT* k) {
  if (k->flags & OS_KEY_UP) return 0;
  USHORT scan = MapScan(k);
  USHORT state = KeyState(k);
  int match = -1;
  for (int i = 0; i < KEY_ENTRIES && scan; i++) {
    const KEYENTRY& e = Key.map.entry[i];
    if (!e.scan || e.scan != scan) continue;
    // KeyState never sets the ignore flags, so they are masked out of both sides; an entry that
    // ignores a lock also drops that lock's bit. Shift, Ctrl and Alt must agree exactly.
    USHORT mask = (USHORT)~(KF_IGNORENUM | KF_IGNORESCROLL);
    if (e.flags & KF_IGNORESCROLL) mask &= (USHORT)~KF_SCROLL;
    if (e.flags & KF_IGNORENUM) mask &= (USHORT)~KF_NUM;
    if ((e.flags & mask) == (state & mask)) {
      match = i;
      break;
    }
  }
  // Keystrokes that arrive twice: only the second message acts.
  bool hasChar = (k->flags & OS_KEY_CHAR) != 0;
  UCHAR c = k->character;
  // For Tab the message without a character is the idle one; for Return, Enter and Ctrl+]
  // (character 29) it is the one with it. The idle message still reports a match, but sends no
  // macro text.
  bool twice = (scan == 0x0F && !hasChar) || (hasChar && scan == 0x1C && (c == 10 || c == 13)) ||
               (hasChar && scan == 0x1B && c == 29) || (hasChar && scan == 0x5A && c == 13);
  if (twice) return match >= 0 ? 1 : 0;
  if (!process) return match >= 0 ? 1 : 0;
  if (match >= 0) {
    Key.map.lastUsed = match;
    key_Services.macroText(Key.map.entry[match].remap);
    return 1;
  }
  int last = Key.map.lastUsed;
  // Applies when the last entry used needs Ctrl and Alt and the same scan code now comes without
  // either. Resetting lastUsed swallows one such character, so the next plain press of the key
  // gets through.
  if (last >= 0 && Key.map.entry[last].scan == scan &&
      (Key.map.entry[last].flags & (KF_CTRL | KF_ALT)) == (KF_CTRL | KF_ALT) &&
      !(k->flags & (OS_KEY_CTRL | OS_KEY_ALT))) {
    Key.map.lastUsed = -1; // the character some keyboards send after an AltGr combination
    return 1;
  }
  return 0;
}

bool key_DoorwayActive(const OS_KEYEVENT* k) { return Opts.ScrlLock == 2 && (k->locks & OS_LOCK_SCROLL); }

namespace {
// The codes sent after a 0 byte, by modifier: F1 gives 0x3B alone, 0x54 with Shift, 0x5E with Ctrl
// and 0x68 with Alt.
struct DOORKEY {
  USHORT vkey;
  UCHAR normal, shift, ctrl, alt;
};
const DOORKEY kDoorKeys[] = {
    {OS_VK_F1, 0x3B, 0x54, 0x5E, 0x68}, {OS_VK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {OS_VK_F3, 0x3D, 0x56, 0x60, 0x6A}, {OS_VK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {OS_VK_F5, 0x3F, 0x58, 0x62, 0x6C}, {OS_VK_F6, 0x40, 0x59, 0x63, 0x6D},
    {OS_VK_F7, 0x41, 0x5A, 0x64, 0x6E}, {OS_VK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {OS_VK_F9, 0x43, 0x5C, 0x66, 0x70}, {OS_VK_F10, 0x44, 0x5D, 0x67, 0x71},
    {OS_VK_F11, 0x85, 0x87, 0x89, 0x8B}, {OS_VK_F12, 0x86, 0x88, 0x8A, 0x8C},
    {OS_VK_HOME, 0x47, 0x47, 0x77, 0x97}, {OS_VK_UP, 0x48, 0x48, 0x8D, 0x98},
    {OS_VK_PAGEUP, 0x49, 0x49, 0x84, 0x99}, {OS_VK_LEFT, 0x4B, 0x4B, 0x73, 0x9B},
    {OS_VK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D}, {OS_VK_END, 0x4F, 0x4F, 0x75, 0x9F},
    {OS_VK_DOWN, 0x50, 0x50, 0x91, 0xA0}, {OS_VK_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1},
    {OS_VK_INSERT, 0x52, 0x52, 0x92, 0xA2}, {OS_VK_DELETE, 0x53, 0x53, 0x93, 0xA3},
};
} // namespace

// While doorway mode is active each key press returns 1, even one that sends nothing; key releases
// return 0.
int ProcessDoorKey(const OS_KEYEVENT* k) {
  if (!key_DoorwayActive(k) || (k->flags & OS_KEY_UP)) return 0;
  bool shift = k->flags & OS_KEY_SHIFT, ctrl = k->flags & OS_KEY_CTRL, alt = k->flags & OS_KEY_ALT;
  if ((k->flags & OS_KEY_VIRTUAL) && k->vkey) {
    for (const DOORKEY& d : kDoorKeys)
      if (d.vkey == k->vkey) {
        key_Services.sendByte(0);
        // Alt wins over Ctrl and Ctrl over Shift: Alt+Shift+F1 sends 0 and 0x68.
        key_Services.sendByte(alt ? d.alt : ctrl ? d.ctrl : shift ? d.shift : d.normal);
        return 1;
      }
    // These three return below even when they carry a character, which would otherwise be sent a
    // second time.
    if (k->vkey == OS_VK_ESC) key_Services.sendByte(27);
    else if (k->vkey == OS_VK_BACKSPACE) key_Services.sendByte(8);
    else if (k->vkey == OS_VK_TAB && shift) key_Services.sendByte(15);
    // Other virtual keys send nothing of their own; a character they carry (Enter, Tab) goes on.
    if (!(k->flags & OS_KEY_CHAR) || k->vkey == OS_VK_ESC || k->vkey == OS_VK_BACKSPACE ||
        (k->vkey == OS_VK_TAB && shift))
      return 1;
  }
  if (k->flags & OS_KEY_CHAR) {
    UCHAR c = k->character;
    // Ctrl and Alt together, as AltGr sets them, fit neither branch, so the character itself is
    // sent.
    if (alt && !ctrl) {
      key_Services.sendByte(0);
      // The digit row is moved up, other keys send their scan code: Alt+1 (scan 2) sends 0 and
      // 0x78, Alt+A sends 0 and 0x1E.
      key_Services.sendByte((UCHAR)(k->scan < 15 ? k->scan + 0x76 : k->scan));
    } else if (ctrl && !alt) {
      if (c < 31) key_Services.sendByte(c & 31);
    } else if (c == 9 && shift) key_Services.sendByte(15);
    else key_Services.sendByte(c);
  }
  return 1;
}

// The label of a key: the character its scan code gives, else its name.
static const char* KeyLabel(USHORT scan) {
  static const struct { USHORT scan; const char* label; } names[] = {
      {0x01, "Esc"}, {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Return"}, {0x3A, "CapsLock"},
      {0x39, "Space"}, {0x45, "NumLock"}, {0x5A, "Enter"}, {0x60, "Home"}, {0x61, "Up"},
      {0x62, "PgUp"}, {0x63, "Left"}, {0x64, "Right"}, {0x65, "End"}, {0x66, "Down"},
      {0x67, "PgDn"}, {0x68, "Insert"}, {0x69, "Delete"}, {0x59, "Pause"}, {0x57, "F11"},
      {0x58, "F12"}, {0x5C, "Num/"}, {0x37, "Num*"}, {0x4A, "Num-"}, {0x4E, "Num+"},
      {0x47, "Num7"}, {0x48, "Num8"}, {0x49, "Num9"}, {0x4B, "Num4"}, {0x4C, "Num5"},
      {0x4D, "Num6"}, {0x4F, "Num1"}, {0x50, "Num2"}, {0x51, "Num3"}, {0x52, "Num0"},
      {0x53, "Num."}};
  for (auto& n : names)
    if (n.scan == scan) return n.label;
  static char fkey[4];
  // 0x3B gives F1 and 0x44 gives F10, which with its terminator just fills the four bytes.
  if (scan >= 0x3B && scan <= 0x44) {
    snprintf(fkey, sizeof fkey, "F%d", scan - 0x3A);
    return fkey;
  }
  // The main block, US layout, upper case.
  static const char row[] = "\0\0" "1234567890-=" "\0\0" "QWERTYUIOP[]" "\0\0" "ASDFGHJKL;'`" "\0\\" "ZXCVBNM,./";
  static char one[2];
  if (scan < sizeof row - 1 && row[scan]) {
    one[0] = row[scan];
    one[1] = 0;
    return one;
  }
  if (scan == 0x29) return "`";
  if (scan == 0x2B) return "\\";
  if (scan == 0x56) return "<";
  return "?";
}

STRING key_Describe(const KEYENTRY& e) {
  // Padding to six parts keeps the indexes below valid when the text is missing or has fewer
  // parts.
  std::vector<std::string> part = os_SplitText(os_GetText(10195), '|');
  while (part.size() < 6) part.push_back("");
  STRING d;
  // A lock the entry ignores is left out; otherwise its required state is shown as On or Off.
  if (!(e.flags & KF_IGNORENUM)) d.AppendPrintf("%s%s+", part[0].c_str(), (e.flags & KF_NUM) ? ":On" : ":Off");
  if (!(e.flags & KF_IGNORESCROLL)) d.AppendPrintf("%s%s+", part[1].c_str(), (e.flags & KF_SCROLL) ? ":On" : ":Off");
  if (e.flags & KF_SHIFT) d.AppendPrintf("%s+", part[3].c_str());
  if (e.flags & KF_CTRL) d.AppendPrintf("%s+", part[4].c_str());
  if (e.flags & KF_ALT) d.AppendPrintf("%s+", part[5].c_str());
  d += KeyLabel(e.scan);
  return d;
}

// Sorts the table itself, not a copy, so earlier indexes are void here as after key_Save.
STRING key_List() {
  std::stable_sort(std::begin(Key.map.entry), std::end(Key.map.entry), EntryBefore);
  Key.map.lastUsed = -1;
  STRING list;
  for (const KEYENTRY& e : Key.map.entry)
    if (e.scan) list.AppendPrintf("%25s %s%s", key_Describe(e).c_str(), e.remap, "\n");
  return list;
}
