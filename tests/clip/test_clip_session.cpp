// Whole sessions: TevMain runs on the main thread with the Local Shell device; a driver thread
// acts as the user. A recorder program on the pty (raw mode) keeps every byte the host gets,
// so copies, clicks and the four pastes are checked byte for byte at the far end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/io.h"
#include "core/term.h"
#include "core/tevmain.h"
#include "core/misc.h"
#include "display/capture.h"
#include "display/emu.h"
#include "display/scroll.h"
#include "display/snip.h"
#include "display/vio.h"
#include "display/winclip.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "session.h"

namespace {
std::string g_work;

using namespace tevtest;

// Keeps what the host receives in raw mode until it has been quiet for a second.
const char* kRecorder = R"(import os, sys, select, termios, time, tty
fd = 0
old = termios.tcgetattr(fd)
tty.setraw(fd)
if len(sys.argv) > 3: os.write(1, b'\x1b[?2004h')
os.write(1, ('READY-' + sys.argv[2] + '\r\n').encode())
data = b''
last = time.time()
while True:
    r, _, _ = select.select([fd], [], [], 0.1)
    if r:
        b = os.read(fd, 65536)
        if not b: break
        data += b
        last = time.time()
    elif time.time() - last > (1.5 if data else 20):
        break
open(sys.argv[1], 'wb').write(data)
if len(sys.argv) > 3: os.write(1, b'\x1b[?2004l')
termios.tcsetattr(fd, termios.TCSADRAIN, old)
os.write(1, ('DONE-' + sys.argv[2] + '\r\n').encode())
)";

// Starts the recorder n, runs act once it is ready, and returns what the host received.
std::string Record(int n, const std::function<void()>& act, bool bracketed = false) {
  std::string out = g_work + "/rec" + std::to_string(n);
  Type("python3 rec.py " + out + " " + std::to_string(n) + (bracketed ? " b" : "") + "\r");
  if (!WaitText("READY-" + std::to_string(n) + "\n")) {
    ADD_FAILURE() << "recorder " << n << " did not start\n" << Screen();
    return "";
  }
  act();
  if (!WaitText("DONE-" + std::to_string(n), 60000)) ADD_FAILURE() << "recorder " << n << " did not end";
  return ReadFile(out);
}

void Paste(ULONG command, const std::string& clip) {
  os_ClipWrite(clip.data(), clip.size());
  term_PostEvent(command, 0, nullptr);
}

// The same, carried out before it returns: a second paste cannot overwrite the clipboard first.
void PasteNow(ULONG command, const std::string& clip) {
  os_ClipWrite(clip.data(), clip.size());
  OnMain([command] { term_ProcessEvent(command, 0, nullptr); });
}

std::string Clip() {
  std::string s;
  os_ClipRead(s);
  return s;
}

USHORT NoModifiers() { return 0; }

int RunSession(const std::function<void()>& driver) {
  SESSIONDIRS dirs;
  int rc = tevtest::RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell"}, [&] {
    if (WaitText("tev$")) {
      OnMain([] {
        Opts.AsciiCRLF = 0;
        Opts.AsciiDelay = 0;
        Opts.Echo = 0;
        ProgOpts.ClipNoAddCR = ProgOpts.ClipIndent = ProgOpts.QuoteSmart = ProgOpts.ClipQuick = 0;
        ProgOpts.NoClickSend = 0;
        ProgOpts.QuoteWidth = 20;
      });
      driver();
    } else {
      ADD_FAILURE() << "session did not start\n" << Screen();
    }
  }, &dirs, [](const SESSIONDIRS& d) {
    g_work = d.work;
    setenv("TEV_LOG", (g_work + "/tev.log").c_str(), 1);
    setenv("TEMP", g_work.c_str(), 1);
    std::ofstream(g_work + "/rec.py") << kRecorder;
    wc_Modifiers = NoModifiers;
  });
  std::error_code ec;
  std::filesystem::remove_all(dirs.work, ec);
  return rc;
}

// The cell where text starts on the screen (column, row), or -1, -1.
std::pair<LONG, LONG> Find(const std::string& text) {
  auto rows = Rows();
  for (size_t y = 0; y < rows.size(); y++) {
    size_t x = rows[y].find(text);
    if (x != std::string::npos) return {(LONG)x, (LONG)y};
  }
  return {-1, -1};
}
} // namespace

TEST(ClipSession, PastesReachTheHostAsTheFormsSay) {
  std::vector<std::string> got;
  std::string longText, longWant;
  for (int i = 0; i < 2000; i++) {
    char b[64];
    std::snprintf(b, sizeof b, "line %05d of a long clipboard text ........\n", i);
    longText += b;
    b[std::strlen(b) - 1] = '\r';
    longWant += b;
  }
  int rc = RunSession([&] {
    got.push_back(Record(1, [] { Paste(CMD_PASTE, "one\ntwo"); }));
    got.push_back(Record(2, [] { Paste(CMD_PASTENOBREAKS, "one\r\ntwo\r\n"); }));
    got.push_back(Record(3, [] { Paste(CMD_PASTEQUOTED, "one\r\ntwo"); }));
    got.push_back(Record(4, [] { Paste(CMD_PASTECISQUOTED, "one\ntwo\n"); }));
    got.push_back(Record(5, [] { Paste(CMD_PASTE, std::string("x\0y\rz", 5)); }));
    got.push_back(Record(6, [&] { Paste(CMD_PASTE, longText); }));
    // a host that asks for bracketed paste gets it, without ESC
    got.push_back(Record(7, [] { Paste(CMD_PASTE, "a\x1b[31mb\n"); }, true));
    // the text send's line-end mode: CR/LF
    OnMain([] { Opts.AsciiCRLF = 1; });
    got.push_back(Record(8, [] { PasteNow(CMD_PASTENOBREAKS, "a\nb"); PasteNow(CMD_PASTE, "c\nd"); }));
    OnMain([] { Opts.AsciiCRLF = 0; });
  });
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], "one\rtwo\r");
  EXPECT_EQ(got[1], "one two ");
  EXPECT_EQ(got[2], "> one\r> two\r\r");
  EXPECT_EQ(got[3], ">> one\rtwo\r <<\r");
  EXPECT_EQ(got[4], "xy\rz\r") << "NULs dropped, the lone CR kept as the line end";
  EXPECT_EQ(got[5].size(), longWant.size());
  EXPECT_TRUE(got[5] == longWant) << "long paste differs";
  EXPECT_EQ(got[6], "\x1b[200~a[31mb\r\x1b[201~");
  EXPECT_EQ(got[7], "a bc\r\nd\r\n");
}

TEST(ClipSession, ClicksMarkingsAndQuickPaste) {
  std::string click, quick, marked, window, edited, printed, log, leftover;
  int failed = -1;
  int rc = RunSession([&] {
    Type("echo mark-\"this\" line\r");
    ASSERT_TRUE(WaitText("\nmark-this line"));
    click = Record(1, [] {
      auto at = Find("READY-1");
      OnMain([&] {
        LONG cols = 80, rows = 24;
        em_QueryScreenSize(&cols, &rows);
        wc_PutToClip(WC_MODE_STREAM, at.first, at.second, at.first, at.second, cols, em_QueryString, Main.hwndTerm);
        wc_PutToClip(WC_MODE_STREAM, cols - 1, at.second, cols - 1, at.second, cols, em_QueryString, Main.hwndTerm);
        wc_PutToClip(WC_MODE_STREAM, at.first + 2, at.second, at.first + 2, at.second, cols, em_QueryString, Main.hwndTerm);
        // no click send while a transfer runs, nor with NoClickSend (the click is the emulation's)
        io.transfer = true;
        wc_PutToClip(WC_MODE_STREAM, at.first, at.second, at.first, at.second, cols, em_QueryString, Main.hwndTerm);
        io.transfer = false;
        ProgOpts.NoClickSend = 1;
        wc_PutToClip(WC_MODE_STREAM, at.first, at.second, at.first, at.second, cols, em_QueryString, Main.hwndTerm);
        ProgOpts.NoClickSend = 0;
      });
    });
    quick = Record(2, [&] {
      auto at = Find("mark-this");
      OnMain([&] {
        ProgOpts.ClipQuick = 1;
        wc_PutToClip(WC_MODE_STREAM, at.first + 9, at.second, at.first, at.second, 80, em_QueryString, Main.hwndTerm);
        ProgOpts.ClipQuick = 0;
      });
      marked = Clip();
    });
    term_PostEvent(CMD_COPYWINDOW, 0, nullptr); // Copy Window
    WaitFor([&] { return Clip().find("DONE-2") != std::string::npos; }, 5000);
    window = Clip();
    // Edit Clipboard: the editor appends to the file; the clipboard takes the file back
    std::string ed = g_work + "/ed.sh", pr = g_work + "/printed.txt";
    std::ofstream(ed) << "#!/bin/sh\nfor a; do f=$a; done\nprintf ' edited \\303\\251' >> \"$f\"\n";
    chmod(ed.c_str(), 0755);
    OnMain([&] {
      std::snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "%s", ed.c_str());
      std::snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "FILE:%s", pr.c_str());
      os_ClipWrite("to edit", 7);
      wc_EditClipboard();
      edited = Clip();
      for (auto& e : std::filesystem::directory_iterator(g_work))
        if (e.path().filename().string().rfind("TEV", 0) == 0) leftover = e.path().string();
      wc_PrintClipboard();
      printed = ReadFile(pr);
      os_ClipWrite("", 0);
      failed = wc_Paste(CMD_PASTE);
    });
    log = ReadFile(g_work + "/tev.log");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(click, "RA") << "the R and the A are sent, the blank is not";
  EXPECT_EQ(marked, "mark-this");
  EXPECT_EQ(quick, "mark-this") << "a one-row marking is sent at once with ClipQuick";
  EXPECT_NE(window.find("tev$ echo mark-\"this\" line\r\nmark-this line\r\n"), std::string::npos) << window;
  EXPECT_EQ(edited, "to edit edited \xc3\xa9") << "the editor's UTF-8 is kept";
  EXPECT_EQ(leftover, "") << "the editor's temporary file is removed";
  EXPECT_EQ(printed, "to edit edited \xc3\xa9") << "a printer file gets UTF-8 text";
  EXPECT_EQ(failed, 1);
  EXPECT_NE(log.find("Failed to use clipboard"), std::string::npos);
  EXPECT_NE(log.find("Text copied to clipboard"), std::string::npos);
}

TEST(ClipSession, SnippetsFromReceivedTextAndTheirWindow) {
  std::vector<std::string> list, first;
  std::string typed, lastFile, wrappedInList, wrappedCopy, title, emptyRow;
  int rows = -1, emptyRows = -1;
  bool opened = false, closed = false;
  int rc = RunSession([&] {
    term_PostEvent(CMD_SNIPPETS, 1, nullptr);
    opened = WaitFor([] {
      bool v = false;
      OnMain([&] { v = snip_Window() != nullptr && Opts.ShowSnippets == 1; });
      return v;
    }, 5000);
    OnMain([&] {
      if (!snip_Window()) return;
      // a new window says what it is for before anything was detected
      title = os_QueryWindowText(snip_Window()).Std();
      emptyRows = os_DlgListCount(snip_Window(), 101);
      emptyRow = os_DlgListText(snip_Window(), 101, 0).Std();
      os_WindowSnapshot(snip_Window(), (std::string(CLIP_OUT) + "/snippets_empty.png").c_str()); // for a look by eye
    });
    Type("printf 'see \\033[1mnotes.doc\\033[0m and mike@example.com\\n'\r");
    WaitFor([&] {
      OnMain([&] { list = snip_List(); });
      return list.size() >= 2;
    }, 5000);
    first = list;
    OnMain([&] {
      lastFile = snip_LastFile();
      if (snip_Window()) rows = os_DlgListCount(snip_Window(), 101);
    });
    typed = Record(1, [&] {
      OnMain([&] {
        auto l = snip_List();
        for (size_t i = 0; i < l.size(); i++)
          if (l[i] == "notes.doc") snip_Choose((int)i);
      });
    });
    // a word the screen wraps at its right edge is one word for the detector and the marking
    Type("printf '%75swrapped.txt \\n' ''\r");
    WaitFor([&] {
      OnMain([&] { list = snip_List(); });
      return list.size() >= 3;
    }, 5000);
    wrappedInList = list.back();
    auto rows = Rows();
    for (size_t y = 1; y < rows.size(); y++)
      if (rows[y].rfind("ed.txt", 0) == 0)
        OnMain([&] {
          wc_PutToClip(WC_MODE_STREAM, 75, (LONG)y - 1, 5, (LONG)y, 80, em_QueryString, Main.hwndTerm);
          wrappedCopy = Clip();
        });
    OnMain([&] { os_PostMsg(snip_Window(), WM_CLOSE, 0, 0); });
    closed = WaitFor([] {
      bool v = false;
      OnMain([&] { v = snip_Window() == nullptr && Opts.ShowSnippets == 0; });
      return v;
    }, 5000);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(opened);
  EXPECT_EQ(title, "Snippets");
  EXPECT_EQ(emptyRows, 1);
  EXPECT_EQ(emptyRow, "No snippets yet");
  std::vector<std::string> want = {"notes.doc", "mike@example.com"};
  EXPECT_EQ(first, want) << "escape sequences around a word are not part of it";
  EXPECT_EQ(lastFile, "notes.doc");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(typed, "notes.doc");
  EXPECT_EQ(wrappedInList, "wrapped.txt");
  EXPECT_EQ(wrappedCopy, "wrapped.txt");
  EXPECT_TRUE(closed);
}

// Line-drawing cells are code page 437 bytes; other programs get them as the characters shown.
TEST(ClipSession, BoxCharactersCopyAsUnicodeAndTheMiddleButtonPastesTheMarking) {
  std::string copied, selected, pasted, clipAfter;
  int rc = RunSession([&] {
    Type("printf 'BOX\\342\\224\\200\\342\\224\\202\\342\\226\\210END\\n'\r");
    ASSERT_TRUE(WaitText("\nBOX\xc4\xb3\xdb" "END"));
    pasted = Record(1, [&] {
      auto at = Find("BOX\xc4");
      LONG cw = 8, ch = 16;
      OnMain([&] { vio_QueryCellSize(&cw, &ch); });
      auto px = [&](LONG col) { return col * cw + cw / 2; };
      LONG py = at.second * ch + ch / 2;
      os_ClipWrite("", 0);
      // A press within 250 ms of the window getting the focus only focuses it, and the window
      // got it at start-up, which can be that recent on a quick machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      os_PostMouse(Main.hwndTerm, WM_BUTTON1DOWN, px(at.first), py, 0);
      os_PostMouse(Main.hwndTerm, WM_MOUSEMOVE, px(at.first + 8), py, 0);
      os_PostMouse(Main.hwndTerm, WM_BUTTON1UP, px(at.first + 8), py, 0);
      WaitFor([&] { return !Clip().empty(); }, 5000);
      copied = Clip();
      OnMain([&] { os_SelectionRead(selected); });
      // the middle button pastes the marking, not what the clipboard holds now
      os_ClipWrite("clipboard", 9);
      // a second marking, of plain text, for the host's sake: its bytes are in the Windows set
      os_PostMouse(Main.hwndTerm, WM_BUTTON1DOWN, px(at.first + 6), py, 0);
      os_PostMouse(Main.hwndTerm, WM_MOUSEMOVE, px(at.first + 8), py, 0);
      os_PostMouse(Main.hwndTerm, WM_BUTTON1UP, px(at.first + 8), py, 0);
      WaitFor([&] { return Clip() == "END"; }, 5000);
      os_ClipWrite("clipboard", 9);
      os_PostMouse(Main.hwndTerm, WM_BUTTON3DOWN, px(0), py, 0);
      os_PostMouse(Main.hwndTerm, WM_BUTTON3UP, px(0), py, 0);
    });
    clipAfter = Clip();
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(copied, "BOX\u2500\u2502\u2588END");
  EXPECT_EQ(selected, copied) << "marking sets the primary selection too";
  EXPECT_EQ(pasted, "END\r");
  EXPECT_EQ(clipAfter, "clipboard");
}

// Save Screen, a FILE: printer, the scrollback's editor file and the clipboard's edit file are
// UTF-8 text; the log keeps the received bytes, in a file only the user may read.
TEST(ClipSession, TextFilesForPeopleAreUtf8AndTheLogKeepsTheBytes) {
  std::string screen, printed, scrollDoc, editFile, logBytes;
  mode_t logMode = 0;
  int rc = RunSession([&] {
    std::string logPath = g_work + "/session.log";
    OnMain([&] { capture_SetLogName(logPath.c_str(), 1); });
    Type("printf 'BOX\\342\\224\\200\\342\\224\\202\\303\\251END\\n'\r");
    ASSERT_TRUE(WaitText("\nBOX\xc4\xb3"));
    std::string ed = g_work + "/ed.sh";
    // The scrollback's editor file is read directly below; only the clipboard's edit file is
    // copied, under another name first: the test waits for the final name, which appears whole.
    std::ofstream(ed) << "#!/bin/sh\nfor a; do f=$a; done\ncase \"$f\" in *scroll.txt) exit 0;; esac\ncp \"$f\" \"" << g_work << "/edit-copy.tmp\" && mv \""
                      << g_work << "/edit-copy.tmp\" \"" << g_work << "/edit-copy.txt\"\n";
    chmod(ed.c_str(), 0755);
    OnMain([&] {
      std::snprintf(ProgOpts.SaveScrFile, sizeof ProgOpts.SaveScrFile, "%s/screen.txt", g_work.c_str());
      std::snprintf(ProgOpts.Printer, sizeof ProgOpts.Printer, "FILE:%s/print.txt", g_work.c_str());
      std::snprintf(ProgOpts.ScrollEditFile, sizeof ProgOpts.ScrollEditFile, "%s/scroll.txt", g_work.c_str());
      std::snprintf(ProgOpts.EditorExe, sizeof ProgOpts.EditorExe, "%s", ed.c_str());
      msc_SaveScreen("$FILE");
      msc_SaveScreen("$PRINTER");
      sb_ToEditor();
      os_ClipWrite("\u2500 \u00e9", 6);
      wc_EditClipboard();
      capture_CloseLog();
    });
    screen = ReadFile(g_work + "/screen.txt");
    printed = ReadFile(g_work + "/print.txt");
    WaitFor([&] { return std::filesystem::exists(g_work + "/edit-copy.txt"); }, 5000);
    scrollDoc = ReadFile(g_work + "/scroll.txt");
    editFile = ReadFile(g_work + "/edit-copy.txt");
    logBytes = ReadFile(logPath);
    struct stat st{};
    if (stat(logPath.c_str(), &st) == 0) logMode = st.st_mode & 0777;
  });
  EXPECT_EQ(rc, 0);
  const std::string shown = "\nBOX\u2500\u2502\u00e9END\n";
  EXPECT_NE(screen.find(shown), std::string::npos) << screen;
  EXPECT_NE(printed.find(shown), std::string::npos) << printed;
  EXPECT_NE(scrollDoc.find(shown), std::string::npos) << scrollDoc;
  EXPECT_EQ(editFile, "\u2500 \u00e9");
  EXPECT_NE(logBytes.find("\nBOX\xe2\x94\x80\xe2\x94\x82\xc3\xa9" "END"), std::string::npos) << logBytes;
  EXPECT_EQ(logMode, 0600u);
}
