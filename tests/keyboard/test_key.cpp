// Key processing: key map matching and files, doorway codes, F-key macros, built-in keys,
// accelerators and typed abbreviations. Key processing's outputs are watched through its
// service table.
#include "core/term.h"
#include "core/tevmain.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "keyboard/key.h"

#include <gtest/gtest.h>

#include "platform/os_picture.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Drives key processing with made-up key events and checks what comes out through its service
// table. SetUp swaps entries of that table for recorders that fill the globals below, so a test
// can send a key through Press, or call a matching, file or abbreviation function directly, and
// then read what was sent, posted or reported. The key table and the options are shared global
// state, which SetUp clears before each test. The dialog tests instead open the real dialog and
// work it from a second thread, because the call that shows it blocks until it is closed.
std::string g_sent;                 // bytes sent as typed
std::vector<std::string> g_macros;  // macro texts
std::vector<std::pair<ULONG, int>> g_events;
std::vector<ULONG> g_commands;
std::vector<std::string> g_notices;
int g_fileErrors;

// The recorders are globals because the service lambdas capture nothing. TearDown puts back the
// service table alone; the key table, the options and the recorders keep their last contents until
// the next SetUp clears them.
class Keys : public ::testing::Test {
protected:
  KEYSERVICES saved;
  std::string dir;
  void SetUp() override {
    saved = key_Services;
    key_Services.sendByte = [](UCHAR c) { g_sent += (char)c; };
    // A macro is recorded twice: whole in g_macros, so a test can count macros, and appended to
    // g_sent, so its place among singly sent bytes can be seen.
    key_Services.macroText = [](const char* t) {
      g_macros.push_back(t);
      g_sent += t;
    };
    key_Services.postEvent = [](ULONG e, UCHAR b, void*) { g_events.push_back({e, b}); };
    key_Services.postCommand = [](ULONG id) { g_commands.push_back(id); };
    // With these three hooks null, no device, emulation or script takes a key first. A test that
    // needs one installs its own after SetUp. The accelerator entry is not replaced here.
    key_Services.deviceKey = nullptr;
    key_Services.emulationKey = nullptr;
    key_Services.scriptWantsKey = nullptr;
    key_Services.notice = [](const char* t) { g_notices.push_back(t); };
    // The count is raised before it is converted, so the result is true from the first error on.
    key_Services.fileError = [](const char*, int) { return (bool)++g_fileErrors; };
    g_sent.clear();
    g_macros.clear();
    g_events.clear();
    g_commands.clear();
    g_notices.clear();
    g_fileErrors = 0;
    // Zeroed options are the baseline for the expected results: no F-key macros, no abbreviations,
    // F-keys unlocked and Alt keys not given to the host. Each test sets just what it needs.
    memset(&Opts, 0, sizeof Opts);
    memset(&ProgOpts, 0, sizeof ProgOpts);
    key_Clear();
    Key.paused = false;
    // Typed characters are remembered between calls for abbreviations, so a leftover word from one
    // test could change a match in the next.
    Key.typedLen = 0;
    // mkdtemp writes the unique name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/tevkeyXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { key_Services = saved; }
  // Writes the bytes exactly as given, so a test decides the line ends itself and can mix CR LF
  // with LF. Returns the full path.
  std::string Write(const char* name, const std::string& text) {
    std::string p = dir + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return p;
  }
};

// Builds a character event. Modifiers are merged into flags while the lock states travel in their
// own field, so a test can vary Num Lock without touching Ctrl, Alt or Shift.
KEYEVENT Char(UCHAR c, USHORT scan, USHORT mods = 0, UCHAR locks = 0) {
  KEYEVENT k{};
  k.flags = (USHORT)(OS_KEY_CHAR | OS_KEY_SCAN | mods);
  k.character = k.oemChar = c;
  k.scan = scan;
  k.locks = locks;
  k.repeat = 1;
  return k;
}
// Builds an event for a key without a character: character and oemChar stay zero and OS_KEY_CHAR
// is not set, so the key is known by vkey and scan alone.
KEYEVENT Virt(USHORT vk, USHORT scan, USHORT mods = 0, UCHAR locks = 0) {
  KEYEVENT k{};
  k.flags = (USHORT)(OS_KEY_VIRTUAL | OS_KEY_SCAN | mods);
  k.vkey = vk;
  k.scan = scan;
  k.locks = locks;
  k.repeat = 1;
  return k;
}
// The event is passed by address inside a message parameter. It points at this function's own
// copy, which lives just until the call returns.
int Press(KEYEVENT k) { return key_ProcessChar(nullptr, WM_CHAR, (MPARAM)&k, 0); }

TEST_F(Keys, KeyMapMatchingByModifiersAndLocks) {
  // Entry 0 ignores both locks, so it matches with them on or off, but it needs Ctrl and Shift
  // together. Entry 1 has no flags at all, which means Num Lock must be off, not that its state is
  // ignored.
  Key.map.entry[0] = {0x1E, KF_CTRL | KF_SHIFT | KF_IGNORENUM | KF_IGNORESCROLL, "ctrl-shift-a"};
  Key.map.entry[1] = {0x30, 0, "b-without-num"};
  struct { KEYEVENT k; int taken; const char* macro; } cases[] = {
      {Char(1, 0x1E, OS_KEY_CTRL | OS_KEY_SHIFT, OS_LOCK_NUM | OS_LOCK_SCROLL), 1, "ctrl-shift-a"},
      {Char(1, 0x1E, OS_KEY_CTRL | OS_KEY_SHIFT, 0), 1, "ctrl-shift-a"},
      {Char(1, 0x1E, OS_KEY_CTRL), 0, nullptr},
      {Char('b', 0x30, 0, OS_LOCK_NUM), 0, nullptr},
      {Char('b', 0x30, 0, 0), 1, "b-without-num"},
  };
  for (auto& c : cases) {
    g_macros.clear();
    EXPECT_EQ(key_ProcessKeymap(1, &c.k), c.taken);
    if (c.macro) {
      ASSERT_EQ(g_macros.size(), 1u);
      EXPECT_EQ(g_macros[0], c.macro);
    } else EXPECT_TRUE(g_macros.empty());
  }
}

TEST_F(Keys, KeystrokesThatArriveTwiceOnlyCountAsTaken) {
  // A result of 1 says that the key is taken, not that text went out: this character event for
  // Enter matches the entry, yet no macro may be sent for it.
  Key.map.entry[0] = {0x1C, KF_IGNORENUM | KF_IGNORESCROLL, "enter"};
  KEYEVENT enter = Char(13, 0x1C);
  EXPECT_EQ(key_ProcessKeymap(1, &enter), 1);
  EXPECT_TRUE(g_macros.empty());
}

TEST_F(Keys, AltGrFollowerIsDropped) {
  // The match on Ctrl+Alt arms a one-time drop of the plain character with the same scan code. The
  // three calls therefore depend on their order: macro, dropped, passed on.
  Key.map.entry[0] = {0x10, KF_CTRL | KF_ALT | KF_IGNORENUM | KF_IGNORESCROLL, "at"};
  KEYEVENT altgr = Char('@', 0x10, OS_KEY_CTRL | OS_KEY_ALT), plain = Char('@', 0x10);
  EXPECT_EQ(key_ProcessKeymap(1, &altgr), 1);
  EXPECT_EQ(key_ProcessKeymap(1, &plain), 1);
  EXPECT_EQ(key_ProcessKeymap(1, &plain), 0); // only the one right after
  EXPECT_EQ(g_macros.size(), 1u);
}

TEST_F(Keys, FilesOldHeadersAndBadLines) {
  // Flags 18 are Ctrl (10) plus Shift (08). Under the older header the loader adds the
  // ignore-scroll bit (40), giving 58; under the TEV4.15 header below, the same 18 stays 18.
  std::string old = Write("old.tky", "TEV3.70 // KEYBOARD\n// comment\n1E|18|-1|-1|0|0|x\n");
  ASSERT_EQ(key_Load(old.c_str()), 1);
  EXPECT_EQ(Key.map.entry[0].flags, 0x18 | KF_IGNORESCROLL);
  // The 1F line has too few fields. Its entry keeps the scan code already parsed, and loading
  // stops there, so the 20 line is not read although it is well formed. The load still returns 1.
  std::string cur = Write("cur.tky", "TEV4.15 // KEYBOARD\r\n1E|18|-1|-1|0|0|hello ^M world\r\n"
                                     "30|00|-1|-1|0|0|second\n1F|02|-1\n20|00|-1|-1|0|0|never\n");
  ASSERT_EQ(key_Load(cur.c_str()), 1);
  EXPECT_EQ(Key.map.entry[0].flags, 0x18);
  // Loading keeps ^M as two characters; it is not turned into a carriage return here.
  EXPECT_STREQ(Key.map.entry[0].remap, "hello ^M world");
  EXPECT_STREQ(Key.map.entry[1].remap, "second");
  EXPECT_EQ(Key.map.entry[2].scan, 0x1F); // counted with what was parsed
  EXPECT_EQ(Key.map.entry[3].scan, 0);    // reading ended before it
  // A remap string of full length is cut to the entry, never beyond.
  std::string longLine = "TEV4.15 // KEYBOARD\n1E|00|-1|-1|0|0|" + std::string(1000, 'z') + "\n";
  ASSERT_EQ(key_Load(Write("long.tky", longLine).c_str()), 1);
  // One byte of the entry is left for the terminating NUL.
  EXPECT_EQ(strlen(Key.map.entry[0].remap), (size_t)KEY_REMAPLEN - 1);
  // An unreadable file leaves the table alone.
  Key.map.entry[5] = {0x44, 0, "kept"};
  EXPECT_EQ(key_Load((dir + "/missing.tky").c_str()), 0);
  EXPECT_EQ(g_fileErrors, 1);
  EXPECT_STREQ(Key.map.entry[5].remap, "kept");
}

TEST_F(Keys, SaveSortsAndReadsBack) {
  // The entries sit at scattered indexes and out of order. Saving closes the gaps and sorts by
  // scan code, then by flags: 1E|08, 1E|10, 30|08.
  Key.map.entry[3] = {0x30, 0x08, "b"};
  Key.map.entry[7] = {0x1E, 0x10, "a|x"};
  Key.map.entry[9] = {0x1E, 0x08, "a2"};
  std::string p = dir + "/s.tky";
  ASSERT_EQ(key_Save(p.c_str()), 1);
  std::string text;
  ASSERT_TRUE(os_ReadFile(p.c_str(), text));
  EXPECT_EQ(text, "TEV4.15 // KEYBOARD\n// scancode|flags|void|void|future|future|remap-string\n"
                  "// flags= binary 0,Ignore-Scroll,Alt,Ctrl,Shift,Ignore-Num,Scroll,Num\n"
                  "1E|08|-1|-1|0|0|a2\n1E|10|-1|-1|0|0|a|x\n30|08|-1|-1|0|0|b\n");
  key_Clear();
  ASSERT_EQ(key_Load(p.c_str()), 1);
  // The second line of the file lands in entry 1. Its text contains the separator, which works
  // because the remap string is the last field and takes the rest of the line, bars included.
  EXPECT_STREQ(Key.map.entry[1].remap, "a|x");
}

TEST_F(Keys, FKeyMacrosAndTheLock) {
  // Shift+F3 belongs to slot 14. The posted event carries that slot number rather than the macro
  // text.
  strcpy(Opts.FKey[14], "macro");
  Press(Virt(OS_VK_F3, 0x3D, OS_KEY_SHIFT));
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0], std::make_pair(ULONG(EV_FUNCTIONKEY), 14));
  ProgOpts.FKeysLocked = 1;
  g_events.clear();
  Press(Virt(OS_VK_F3, 0x3D, OS_KEY_SHIFT));
  EXPECT_TRUE(g_events.empty());
  // The notices were not cleared between the two presses, so a count of one also shows that the
  // unlocked press gave none.
  EXPECT_EQ(g_notices.size(), 1u);
}

TEST_F(Keys, DoorwayCodes) {
  Opts.ScrlLock = 2;
  // Doorway codes are a NUL followed by a code byte, as in 00 5E for Ctrl+F1. These strings are
  // built with an explicit length of 2, since a plain C string would end at the NUL and come out
  // empty. Ctrl+C and a plain letter still go out as one byte.
  struct { KEYEVENT k; std::string want; } cases[] = {
      {Virt(OS_VK_F1, 0x3B, OS_KEY_CTRL, OS_LOCK_SCROLL), std::string("\0\x5E", 2)},
      {Char('1', 0x02, OS_KEY_ALT, OS_LOCK_SCROLL), std::string("\0\x78", 2)},
      {Char('x', 0x2D, OS_KEY_ALT, OS_LOCK_SCROLL), std::string("\0\x2D", 2)},
      {Virt(OS_VK_DELETE, 0x69, OS_KEY_ALT, OS_LOCK_SCROLL), std::string("\0\xA3", 2)},
      {Virt(OS_VK_TAB, 0x0F, OS_KEY_SHIFT, OS_LOCK_SCROLL), std::string("\x0F")},
      {Char(3, 0x2E, OS_KEY_CTRL, OS_LOCK_SCROLL), std::string("\x03")},
      {Char('a', 0x1E, 0, OS_LOCK_SCROLL), std::string("a")},
      {Char('a', 0x1E, 0, 0), std::string("a")}, // Scroll Lock off: ordinary typing
  };
  for (auto& c : cases) {
    g_sent.clear();
    Press(c.k);
    EXPECT_EQ(g_sent, c.want) << c.k.scan;
  }
}

TEST_F(Keys, BuiltInKeys) {
  // An event of 0 means the row names none, and then only the sent bytes are compared.
  struct { KEYEVENT k; std::string sent; ULONG event; } cases[] = {
      {Virt(OS_VK_BACKSPACE, 0x0E), "\x08", 0},
      {Virt(OS_VK_BACKSPACE, 0x0E, OS_KEY_CTRL), "\x7F", 0},
      {Virt(OS_VK_ESC, 0x01), "\x1B", 0},
      {Virt(OS_VK_DELETE, 0x69), "\x7F", 0},
      {Virt(OS_VK_ENTER, 0x1C), "\r", 0},
      {Char('c', 0x2E, OS_KEY_CTRL), "\x03", 0},
      {Char('x', 0x2D), "x", 0},
      {Virt(OS_VK_PAGEUP, 0x62, OS_KEY_SHIFT), "", CMD_SCROLLBACK},
      {Virt(OS_VK_PAGEUP, 0x62, OS_KEY_ALT), "", CMD_SCROLLBACKWINDOW},
      {Char('c', 0x2E, OS_KEY_ALT), "", CMD_SHOWCHAT},
  };
  for (auto& c : cases) {
    g_sent.clear();
    g_events.clear();
    Press(c.k);
    EXPECT_EQ(g_sent, c.sent);
    if (c.event) {
      ASSERT_EQ(g_events.size(), 1u);
      EXPECT_EQ(g_events[0].first, c.event);
    }
  }
  g_commands.clear();
  // Ctrl+PgDn stands apart from the table because it arrives through postCommand, while the
  // table's commands arrive through postEvent.
  Press(Virt(OS_VK_PAGEDOWN, 0x67, OS_KEY_CTRL));
  EXPECT_EQ(g_commands, std::vector<ULONG>{CMD_DOWNLOAD});
}

TEST_F(Keys, PauseTwiceStopsAndRestarts) {
  Press(Virt(OS_VK_PAUSE, 0x45));
  EXPECT_TRUE(Key.paused);
  Press(Virt(OS_VK_PAUSE, 0x45));
  EXPECT_FALSE(Key.paused);
}

TEST_F(Keys, Accelerators) {
  key_Services.accelerator = saved.accelerator;
  // Shift matters for some letters only: Alt+D gives the same command with and without it, while
  // Alt+Q and Alt+Shift+Q differ. A key without an accelerator gives 0.
  struct { KEYEVENT k; ULONG cmd; } cases[] = {
      {Char('d', 0x20, OS_KEY_ALT), CMD_HOSTDIRECTORY}, {Char('D', 0x20, OS_KEY_ALT | OS_KEY_SHIFT),
       CMD_HOSTDIRECTORY},
      {Char('q', 0x10, OS_KEY_ALT), CMD_PASTEQUOTED}, {Char('Q', 0x10, OS_KEY_ALT | OS_KEY_SHIFT),
       CMD_PASTECISQUOTED},
      {Virt(OS_VK_INSERT, 0x68, OS_KEY_SHIFT), CMD_PASTE}, {Virt(OS_VK_F8, 0x42,
       OS_KEY_CTRL | OS_KEY_SHIFT), CMD_EDITPROFILE},
      {Char('+', 0x4E, OS_KEY_ALT), CMD_STARTSCRIPT}, {Char('x', 0x2D), 0},
  };
  for (auto& c : cases) EXPECT_EQ(term_AcceleratorCommand(&c.k), c.cmd) << (int)c.k.character;
}

// The emulation here encodes every key it is offered, as a VT220 does for PgUp, Insert and
// Alt: keys the program owns never reach it, Alt with a letter no accelerator uses goes to
// the host as ESC and the letter, and the program setting gives every Alt key to the host.
std::string g_emulated;
std::vector<ULONG> g_accels;
TEST_F(Keys, ProgramKeysWinOverTheEmulationAndAltIsMeta) {
  // Returning 1 claims the key, so whatever shows up in g_emulated was offered to the emulation
  // before anything else took it.
  key_Services.emulationKey = [](const KEYEVENT* k) {
    g_emulated += (k->flags & OS_KEY_VIRTUAL) ? "<vk" + std::to_string(k->vkey) + ">" : std::string(1, (char)k->character);
    return 1;
  };
  // Looks the key up with the real accelerator table but records the command. The result tells key
  // processing whether the key was used.
  key_Services.accelerator = [](const KEYEVENT* k) {
    ULONG id = term_AcceleratorCommand(k);
    if (id) g_accels.push_back(id);
    return id ? 1 : 0;
  };
  // A row marked emulated is checked for reaching the emulation and nothing more; its other
  // columns are not compared. The other rows must leave g_emulated empty.
  struct { KEYEVENT k; int altToHost; std::string sent; ULONG event; ULONG accel; bool emulated; } cases[] = {
      {Virt(OS_VK_PAGEUP, 0x62, OS_KEY_SHIFT), 0, "", CMD_SCROLLBACK, 0, false},   // scrollback
      {Virt(OS_VK_PAGEDOWN, 0x67, OS_KEY_SHIFT), 0, "", 0, 0, false},    // not "6;2~"
      {Virt(OS_VK_PAGEUP, 0x62, OS_KEY_ALT), 0, "", CMD_SCROLLBACKWINDOW, 0, false},     // scrollback window
      {Virt(OS_VK_INSERT, 0x68, OS_KEY_SHIFT), 0, "", 0, CMD_PASTE, false},   // paste, not "2~"
      {Char('e', 0x12, OS_KEY_ALT), 0, "", 0, CMD_EDITOR, false},              // the editor
      {Char('f', 0x21, OS_KEY_ALT), 0, "\x1b" "f", 0, 0, true},          // the emulation may encode it
      {Virt(OS_VK_PAGEUP, 0x62), 0, "", 0, 0, true},                     // PgUp is the host's
      {Virt(OS_VK_F10, 0x44), 0, "", 0, 0, true},                        // no menu bar: F10 too
      {Char('e', 0x12, OS_KEY_ALT), 1, "\x1b" "e", 0, 0, false},         // the setting: bash's keys
      {Char('.', 0x34, OS_KEY_ALT), 1, "\x1b.", 0, 0, false},
      {Char('B', 0x30, OS_KEY_ALT | OS_KEY_SHIFT), 1, "\x1b" "B", 0, 0, false},
      {Char('b', 0x30, OS_KEY_ALT | OS_KEY_CTRL), 1, "", 0, 0, true},    // Ctrl+Alt is not Meta
  };
  for (auto& c : cases) {
    ProgOpts.AltKeysToHost = c.altToHost;
    g_sent.clear();
    g_events.clear();
    g_accels.clear();
    g_emulated.clear();
    Press(c.k);
    SCOPED_TRACE(testing::Message() << "vkey " << c.k.vkey << " char " << (int)c.k.character << " setting " << c.altToHost);
    if (c.emulated) {
      EXPECT_FALSE(g_emulated.empty());
      continue;
    }
    EXPECT_EQ(g_emulated, "");
    EXPECT_EQ(g_sent, c.sent);
    EXPECT_EQ(g_accels, c.accel ? std::vector<ULONG>{c.accel} : std::vector<ULONG>{});
    if (c.event) {
      ASSERT_EQ(g_events.size(), 1u);
      EXPECT_EQ(g_events[0].first, c.event);
    }
  }
  // Nobody takes Alt+f: the host gets ESC f.
  key_Services.emulationKey = nullptr;
  // The last row left this setting at 1. Without the reset, Alt+F would go to the host because of
  // the setting, and the case where nobody takes the key would not be tested.
  ProgOpts.AltKeysToHost = 0;
  g_sent.clear();
  EXPECT_EQ(Press(Char('f', 0x21, OS_KEY_ALT)), 1);
  // The literal is split because f is a hex digit: written together, the escape would read on as
  // 1bf.
  EXPECT_EQ(g_sent, "\x1b" "f");
}

TEST_F(Keys, TypedAbbreviation) {
  strcpy(Opts.AutoMacShort[0], "brb");
  strcpy(Opts.AutoMacLong[0], "be right back");
  std::string out;
  for (char c : std::string("brb ")) {
    // A nonzero result means the character was consumed and must not be sent as well.
    if (!key_AutoMacro((UCHAR)c)) g_sent += c;
  }
  // The screen then reads "be right back ": the shared "b" stays, "rb" is erased.
  EXPECT_EQ(g_sent, std::string("brb\b\be right back "));
  // Inside a word nothing happens.
  g_sent.clear();
  // The x in front makes the word xbrb, which is not the abbreviation, although it ends in the
  // same letters.
  for (char c : std::string("xbrb ")) {
    if (!key_AutoMacro((UCHAR)c)) g_sent += c;
  }
  EXPECT_EQ(g_sent, "xbrb ");
}

TEST_F(Keys, AbbreviationIncludingTheWordEnd) {
  // Slot 0 stays empty, so the search has to go past an empty slot to find this one.
  strcpy(Opts.AutoMacShort[1], "sig.");
  strcpy(Opts.AutoMacLong[1], "Regards");
  for (char c : std::string("sig.")) {
    if (!key_AutoMacro((UCHAR)c)) g_sent += c;
  }
  // Only the three letters of sig have been sent when the period completes the match. They share
  // no beginning with Regards, so all three are erased: three backspaces, then the full text.
  EXPECT_EQ(g_sent, "sig\b\b\bRegards"); // the word end itself is consumed
}

TEST_F(Keys, DescriptionAndList) {
  KEYENTRY e{0x1E, KF_SHIFT | KF_CTRL | KF_IGNORESCROLL | KF_NUM, "x"};
  std::string d = key_Describe(e).c_str();
  // The lock part appears for Num, which the entry requires to be on, and is left out for Scroll,
  // which it ignores. The key name comes from scan code 1E.
  EXPECT_EQ(d, "Num:On+Shift+Ctrl+A");
  Key.map.entry[2] = e;
  std::string list = key_List().c_str();
  EXPECT_NE(list.find("Num:On+Shift+Ctrl+A x\n"), std::string::npos);
}
} // namespace

namespace {
// The dialogs, driven as a user would: a key's button, the modifier boxes, the remapping text.
TEST_F(Keys, DialogRemapsAKeyAndCancelRestores) {
  static char arg0[] = "test";
  static char* argv[] = {arg0, nullptr};
  ASSERT_EQ(os_Initialize(nullptr, 1, argv), 0);
  std::string file = dir + "/dlg.tky";
  snprintf(Key.map.file, sizeof Key.map.file, "%s", file.c_str());
  // Polls for up to five seconds (500 times 10 ms) and returns null if no dialog turns up. Passing
  // the outer dialog as notThis makes it wait for the one opened on top of it.
  auto waitDialog = [](HWND notThis) {
    for (int i = 0; i < 500; i++) {
      HWND d = os_QueryActiveDialog();
      if (d && d != notThis) return d;
      os_Sleep(10);
    }
    return (HWND) nullptr;
  };
  // key_Dialog does not return until the dialog closes, so the user's actions have to come from
  // another thread, started beforehand.
  std::thread user([&] {
    HWND d = waitDialog(nullptr);
    if (!d) return;
    os_SetDlgItemCheck(d, 121, 1); // Ctrl
    // Posted, as a click would arrive: the remapping dialog then runs inside its handling.
    os_PostMsg(d, WM_COMMAND, 1000 + 0x1E, 1);
    HWND r = waitDialog(d);
    if (!r) return;
    os_SetDlgItemText(r, 102, "ctrl-a^M");
    os_PostMsg(r, WM_COMMAND, 1, 1);
    // Save is posted once the outer dialog is active again, or after two seconds at most, so that
    // the remapping is finished before the table is saved.
    for (int i = 0; i < 200 && os_QueryActiveDialog() != d; i++) os_Sleep(10);
    os_PostMsg(d, WM_COMMAND, 1, 1); // Save
  });
  EXPECT_EQ(key_Dialog(nullptr), 1);
  user.join();
  std::string text;
  ASSERT_TRUE(os_ReadFile(file.c_str(), text));
  // Flags 54 are ignore-scroll (40), Ctrl (10) and ignore-num (04).
  EXPECT_NE(text.find("1E|54|-1|-1|0|0|ctrl-a^M\n"), std::string::npos) << text; // Ctrl, either lock state

  // Cancel puts the table back as it was.
  KEYMAP before = Key.map;
  std::thread user2([&] {
    HWND d = waitDialog(nullptr);
    if (!d) return;
    os_PostMsg(d, WM_COMMAND, 1000 + 0x30, 1);
    HWND r = waitDialog(d);
    if (!r) return;
    os_SetDlgItemText(r, 102, "b");
    os_PostMsg(r, WM_COMMAND, 1, 1);
    for (int i = 0; i < 200 && os_QueryActiveDialog() != d; i++) os_Sleep(10);
    os_PostMsg(d, WM_COMMAND, 2, 1);
  });
  key_Dialog(nullptr);
  user2.join();
  // Compares the raw bytes of all entries, so even leftovers behind the end of a string must be
  // restored.
  EXPECT_EQ(memcmp(&before.entry, &Key.map.entry, sizeof before.entry), 0);
}
} // namespace

// Every key of the dialog's keyboard lies inside the dialog and shows its name whole.
TEST_F(Keys, DialogShowsEveryKeyWhole) {
  static char arg0[] = "test";
  static char* argv[] = {arg0, nullptr};
  ASSERT_EQ(os_Initialize(nullptr, 1, argv), 0);
  std::vector<std::string> cut;
  int keys = 0;
  // The thread fills cut and keys, and the test reads them after the join, so they need no lock.
  std::thread user([&] {
    HWND d = nullptr;
    for (int i = 0; i < 500 && !(d = os_QueryActiveDialog()); i++) os_Sleep(10);
    if (!d) return;
    // Key buttons have the id 1000 plus the scan code. Scan codes without a button are skipped and
    // not counted.
    for (ULONG scan = 1; scan < 0x80; scan++) {
      HWND b = os_SubWin(d, 1000 + scan);
      if (!b) continue;
      keys++;
      if (!os_DlgItemShowsAll(d, 1000 + scan)) cut.push_back(os_QueryDlgItemText(d, 1000 + scan).Std());
    }
    for (ULONG id : {1u, 2u, 110u, 111u, 112u, 113u, 120u, 130u, 135u})
      if (!os_DlgItemShowsAll(d, id)) cut.push_back(os_QueryDlgItemText(d, id).Std());
    os_WindowSnapshot(d, (std::string(KEY_OUT) + "/keymap_dialog.png").c_str()); // for a look by eye
    os_PostMsg(d, WM_COMMAND, 2, 1);
  });
  key_Dialog(nullptr);
  user.join();
  // Without this count the test would also pass if no dialog or no buttons were found, since
  // nothing would be reported as cut off.
  EXPECT_GT(keys, 90);
  EXPECT_TRUE(cut.empty()) << cut.size() << " cut off, first: " << (cut.empty() ? "" : cut[0]);
}
