// Whole sessions: the real program on the Local Shell device, whose program is the far side
// of the demo protocol (peer.py on the pty). Downloads and uploads go through the demo protocol
// plug-in with the progress window, the existing-file rules and the transfer script; text is
// sent to a recorder of the bytes; pictures are previewed while they are written.
#include "session.h"

#include "comm/io.h"
#include "platform/os_gui.h"
#include "platform/os_picture.h"
#include "shell/tap.h"
#include "tev/cmdids.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "tev/subsys_xfr.h"
#include "transfer/asc.h"
#include "transfer/xfer.h"

#include <QBuffer>
#include <QImage>

#include <dlfcn.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

namespace {
using namespace tevtest;

// Runs the program inside the test process through RunSession, which takes two callbacks: one
// fills the work directory before the program starts, the other acts while it runs. The acting
// callback usually waits for the peer's READY, sets options, starts a transfer and waits for a
// file and then for the idle state. Settings, menus and windows belong to the program's main
// thread, so they are reached through OnMain. The resulting files are mostly compared after
// RunSession has returned.
const int kDemo = 6;

// True as soon as the file has been created, perhaps before its content is complete. Tests that
// read a download therefore also wait for the transfer to end.
bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
// The temporary stream is closed at the end of the statement, so the content is complete for the
// next reader. Missing directories are not created and a failure is not reported, so the directory
// has to exist first.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The generator gives the same bytes for the same seed, so a test rebuilds the expected content
// instead of keeping it. The bytes cover the whole range, including zero and control characters.
std::string Pattern(size_t n, int seed) {
  std::string s(n, 0);
  std::mt19937 r((unsigned)seed);
  for (auto& c : s) c = (char)(r() & 0xFF);
  return s;
}

// The device runs the peer with the arguments written to peer.args in the work directory.
std::vector<std::string> Args() {
  // The command line stays the same for all scenarios; what the peer does is decided by peer.args,
  // which has to be written before the program starts.
  return {"/U", "/Q", "/LOGIT", std::string("/DEV:Local Shell@[11]python3 ") + TEVXFER_PEER + " @peer.args"};
}

// Writes one argument per line, so an argument may hold blanks but no line end. It also creates
// the two transfer directories, so call it before putting files into them. A directory that is
// already there does no harm.
void PeerArgs(const SESSIONDIRS& d, const std::vector<std::string>& args) {
  std::string s;
  for (auto& a : args) s += a + "\n";
  Put(d.work + "/peer.args", s);
  mkdir((d.work + "/Download").c_str(), 0700);
  mkdir((d.work + "/Upload").c_str(), 0700);
}

// Settings every test wants: no waiting after a transfer, the demo protocol active.
void Common(const char* options) {
  OnMain([&] {
    Opts.ZNoWait = 1;
    Opts.ActiveTransfer = kDemo;
    snprintf(Opts.TransferOpts[kDemo], sizeof Opts.TransferOpts[kDemo], "%s", options);
  });
}

// Asks on the main thread until no transfer is active, and gives false when the time runs out.
// Before a transfer has begun the state is 0 as well, so first wait for a sign that it ran, such
// as its file.
bool WaitIdle(int ms = 20000) {
  return WaitFor([] {
    int s = 0;
    OnMain([&] { s = xfer_State(); });
    return s == 0;
  }, ms);
}

TEST(TransferSession, DownloadKeepsSenderNamesSafeAndFollowsTheExistingFileRules) {
  SESSIONDIRS dirs;
  int rc = RunSession(Args(), [&] {
    // A failed ASSERT leaves only this lambda. The checks after RunSession still run and may
    // report further failures.
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    OnMain([] {
      // A file with the sender's date is skipped and a newer one leads to a rename. With RenameOld
      // it is the old file that gets the new name, so the incoming one keeps its own.
      Opts.ExistActionSameDate = XFER_SKIP;
      Opts.ExistActionNewerDate = XFER_RENAME;
      Opts.RenameOld = 1;
      // Patterns for the extension: week.MO1 fits MO? and goes to Alt instead of Download.
      snprintf(Opts.TransAltDir, sizeof Opts.TransAltDir, "QW?|MO?|TU?");
      snprintf(ProgOpts.DownloadAltPath, sizeof ProgOpts.DownloadAltPath, "Alt");
    });
    term_PostEvent(CMD_DOWNLOAD, 0, nullptr); // Transfer > Download
    // last.txt is the last file of the batch, so once it exists the others have been dealt with.
    // The wait for idle then covers its own content.
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/Download/last.txt"); }));
    ASSERT_TRUE(WaitIdle());
  }, &dirs, [](const SESSIONDIRS& d) {
    // Each pair is the name announced to the receiver and the local file it is read from. The
    // doubled backslash puts \x1b into peer.args as text; the name finally stored has an
    // underscore in place of the escape character.
    PeerArgs(d, {"send", "good.txt=src/good", "../../evil.txt=src/evil", "/tmp/abs.txt=src/abs",
                 "sub/dir/flat.txt=src/flat", "esc\\x1b[2Jname.txt=src/esc", "same.txt=src/same",
                 "FILE.ZIP=src/zip", "week.MO1=src/week", "last.txt=src/last"});
    mkdir((d.work + "/src").c_str(), 0700);
    mkdir((d.work + "/Alt").c_str(), 0700);
    for (const char* n : {"good", "evil", "abs", "flat", "esc", "same", "zip", "week", "last"})
      Put(d.work + "/src/" + n, std::string("content of ") + n + Pattern(3000, n[0]));
    mkdir((d.work + "/Download").c_str(), 0700);
    // same.txt exists with the sender's date; FILE.ZIP exists and is older than the sender's.
    Put(d.work + "/Download/same.txt", "kept");
    // Gives same.txt the modification time of the sender's file. Without this its date would be
    // the moment of writing, and the same-date rule would not be certain to apply.
    struct stat st;
    stat((d.work + "/src/same").c_str(), &st);
    struct utimbuf t = {st.st_mtime, st.st_mtime};
    utime((d.work + "/Download/same.txt").c_str(), &t);
    Put(d.work + "/Download/FILE.ZIP", "older zip");
    // 1000000 seconds is a day in January 1970, so the sender's file is newer in any case.
    struct utimbuf old = {1000000, 1000000};
    utime((d.work + "/Download/FILE.ZIP").c_str(), &old);
  });
  EXPECT_EQ(rc, 0);
  std::string dl = dirs.work + "/Download/";
  auto content = [&](const char* n) { return std::string("content of ") + n + Pattern(3000, n[0]); };
  // Compared with == inside EXPECT_TRUE, so a failure names the file and does not print 3000
  // random bytes.
  EXPECT_TRUE(ReadFile(dl + "good.txt") == content("good")) << dl + "good.txt";
  EXPECT_TRUE(ReadFile(dl + "evil.txt") == content("evil")) << dl + "evil.txt";
  EXPECT_FALSE(Exists(dirs.work + "/evil.txt"));
  EXPECT_TRUE(ReadFile(dl + "abs.txt") == content("abs")) << dl + "abs.txt";
  // /tmp is shared with other programs, so a file of that name alone is no failure; it must also
  // hold this test's content.
  EXPECT_FALSE(Exists("/tmp/abs.txt") && ReadFile("/tmp/abs.txt") == content("abs"));
  EXPECT_TRUE(ReadFile(dl + "flat.txt") == content("flat")) << dl + "flat.txt";
  EXPECT_FALSE(Exists(dl + "sub"));
  EXPECT_TRUE(ReadFile(dl + "esc_[2Jname.txt") == content("esc")) << dl + "esc_[2Jname.txt";
  EXPECT_EQ(ReadFile(dl + "same.txt"), "kept");
  // The new name replaces the last character of the extension by a number: ZIP becomes ZI1.
  EXPECT_EQ(ReadFile(dl + "FILE.ZI1"), "older zip");
  EXPECT_TRUE(ReadFile(dl + "FILE.ZIP") == content("zip")) << dl + "FILE.ZIP";
  EXPECT_TRUE(ReadFile(dirs.work + "/Alt/week.MO1") == content("week")) << dirs.work + "/Alt/week.MO1";
  // Not every file system keeps user attributes. A probe file beside the download finds out, so a
  // missing comment fails the test only where one could have been stored.
  std::string comment, probe = dirs.work + "/xattr-probe";
  Put(probe, "");
  if (!os_SetFileComment(probe.c_str(), "probe")) {
    printf("this file system keeps no user attributes: the comment is not checked\n");
  } else if (os_QueryFileComment((dl + "good.txt").c_str(), comment)) {
    EXPECT_EQ(comment.rfind("Downloaded by TEV\nHost: ", 0), 0u) << comment;
    EXPECT_NE(comment.find("\nDate: "), std::string::npos);
    EXPECT_NE(comment.find("\nTime: "), std::string::npos);
  } else {
    ADD_FAILURE() << "no comment attribute on the downloaded file";
  }
}

TEST(TransferSession, UploadOfSeveralFilesReportsProgressInOrder) {
  SESSIONDIRS dirs;
  std::vector<int> log;
  std::string screen;
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]m");
    int r = -1;
    OnMain([&] {
      // Files with this extension are removed from the Upload directory after they have been sent;
      // a.txt has to stay.
      snprintf(Opts.TransAutoRemove, sizeof Opts.TransAutoRemove, "TMP");
      r = xfer_Upload("*", kDemo, Opts.TransferOpts[kDemo], 0);
      // Read in the same main-thread call, right after the upload has returned, so it is the log
      // of this transfer.
      log = xfer_WinLog();
    });
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/got/c.TMP"); }));
    // Taken while the program still runs, and checked after it has ended.
    screen = Screen();
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"recv", "got"});
    mkdir((d.work + "/got").c_str(), 0700);
    Put(d.work + "/Upload/a.txt", Pattern(3000, 1));
    Put(d.work + "/Upload/b.txt", "small");
    Put(d.work + "/Upload/c.TMP", "scratch");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(ReadFile(dirs.work + "/got/a.txt") == Pattern(3000, 1)) << dirs.work + "/got/a.txt";
  EXPECT_EQ(ReadFile(dirs.work + "/got/b.txt"), "small");
  EXPECT_EQ(ReadFile(dirs.work + "/got/c.TMP"), "scratch");
  EXPECT_TRUE(Exists(dirs.work + "/Upload/a.txt"));
  EXPECT_FALSE(Exists(dirs.work + "/Upload/c.TMP")); // offered for deletion by its extension
  EXPECT_NE(screen.find("[deleted]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Demo Upload"), std::string::npos) << screen;
  // Repeated progress messages of one file count once.
  std::vector<int> order;
  // The number of 10s depends on how the file is cut into blocks, so a run of them shrinks to one:
  // 8, 10, 10, 12 becomes 8, 10, 12.
  for (int m : log)
    if (order.empty() || !(m == 10 && order.back() == 10)) order.push_back(m);
  // Five messages open the transfer, the group 7, 8, 10, 12 comes once for each of the three
  // files, and 13 ends it.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 14, 7, 8, 10, 12, 7, 8, 10, 12, 7, 8, 10, 12, 13}));
}

TEST(TransferSession, ExistingFileAsksAndNewNameKeepsBoth) {
  SESSIONDIRS dirs;
  std::string png = std::string(TEVXFER_OUT) + "/exists.png";
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]dr");
    OnMain([] { os_SetUnattended(false); }); // somebody is there to answer
    term_PostEvent(CMD_DOWNLOAD, 0, nullptr);
    HWND d = nullptr;
    // The download stops at the question, so the dialog stays open until the click below answers
    // it.
    ASSERT_TRUE(WaitFor([&] { return (d = os_QueryActiveDialog()) != nullptr; }));
    STRING resume;
    OnMain([&] {
      os_WindowSnapshot(d, png.c_str());
      EXPECT_STREQ(os_QueryWindowText(d).c_str(), "FILE EXISTS!");
      EXPECT_NE(std::string(os_QueryDlgItemText(d, 100).c_str()).find("same.txt"), std::string::npos);
      EXPECT_TRUE(os_DlgClickItem(d, 101)); // New Name
    });
    // txt becomes tx1. The incoming file takes the new name here, and the old one stays as it was.
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/Download/same.tx1"); }));
    ASSERT_TRUE(WaitIdle());
    OnMain([] { os_SetUnattended(true); });
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "same.txt=src"});
    Put(d.work + "/src", "the new one");
    Put(d.work + "/Download/same.txt", "the old one");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(dirs.work + "/Download/same.txt"), "the old one");
  EXPECT_EQ(ReadFile(dirs.work + "/Download/same.tx1"), "the new one");
  EXPECT_TRUE(Exists(png));
}

TEST(TransferSession, SelectedProtocolBringsItsMenuItems) {
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    bool shown = false, gone = true;
    int chosen = 0;
    OnMain([&] {
      HMENU bar = term_MenuBar();
      xfer_Select(kDemo);
      // Choosing the protocol adds its commands to the menu bar, and choosing -1 below takes them
      // away again.
      shown = os_MenuHasItem(bar, XFR_MENUCMD_FIRST);
      EXPECT_TRUE(os_MenuActivate(bar, XFR_MENUCMD_FIRST));
    });
    ASSERT_TRUE(WaitFor([&] {
      // RTLD_NOLOAD gives a handle only if the program has already loaded the plug-in. The count
      // therefore comes from the copy that received the menu command, and the test cannot load one
      // by accident.
      void* h = dlopen((Main.homeDir.Std() + "/xfrdemo.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
      auto count = h ? (int (*)())dlsym(h, "demo_MenuCommands") : nullptr;
      chosen = count ? count() : 0;
      return chosen == 1;
    }, 5000));
    OnMain([&] {
      xfer_Select(-1);
      gone = !os_MenuHasItem(term_MenuBar(), XFR_MENUCMD_FIRST);
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(gone);
  }, nullptr, [](const SESSIONDIRS& d) { PeerArgs(d, {"recv", "."}); });
  EXPECT_EQ(rc, 0);
}

// Presses a button of the progress window once the transfer has moved at least min bytes.
bool PressWhenMoved(ULONG button, long min, const char* png = nullptr) {
  bool ok = WaitFor([&] {
    long done = 0;
    OnMain([&] {
      // Control 103 shows the bytes moved so far. Without a window the value stays 0, so a
      // transfer that has not started yet keeps the wait going.
      if (HWND w = xfer_Window()) done = atol(os_QueryDlgItemText(w, 103).c_str());
    });
    return done >= min;
  });
  if (!ok) return false;
  OnMain([&] {
    // Fetched again, because the window seen during the wait may have closed since. In that case
    // no button is pressed and the answer is false.
    HWND w = xfer_Window();
    if (png) os_WindowSnapshot(w, png);
    ok = w && os_DlgClickItem(w, button);
  });
  return ok;
}

TEST(TransferSession, MenuItemThatAsksForADownloadGetsItFromTheManager) {
  SESSIONDIRS dirs;
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    OnMain([] {
      xfer_Select(kDemo);
      // The plug-in's second command requests the download itself; no CMD_DOWNLOAD is posted here.
      EXPECT_TRUE(os_MenuActivate(term_MenuBar(), XFR_MENUCMD_FIRST + 1));
    });
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/Download/fetched.txt"); }));
    ASSERT_TRUE(WaitIdle());
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "fetched.txt=src"});
    Put(d.work + "/src", "asked for from the menu");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(dirs.work + "/Download/fetched.txt"), "asked for from the menu");
}

TEST(TransferSession, CancelAbortsTheDownload) {
  SESSIONDIRS dirs;
  std::string png = std::string(TEVXFER_OUT) + "/progress.png";
  // Removes the picture of an earlier run, so the check at the end proves that this run wrote one.
  remove(png.c_str());
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    term_PostEvent(CMD_DOWNLOAD, 0, nullptr);
    // Cancels after 3 KB of 60. The delay given to the peer keeps the transfer going long enough
    // for the click to arrive in time.
    ASSERT_TRUE(PressWhenMoved(OS_DID_CANCEL, 3 * 1024, png.c_str()));
    ASSERT_TRUE(WaitIdle());
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "--delay", "150", "big.bin=big", "after.bin=big"});
    Put(d.work + "/big", Pattern(60 * 1024, 7));
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(Exists(dirs.work + "/Download/big.bin")); // the unfinished file does not stay
  // The second file of the batch must not start either: Cancel ends the whole transfer, unlike the
  // skip button.
  EXPECT_FALSE(Exists(dirs.work + "/Download/after.bin"));
  EXPECT_TRUE(Exists(png));
}

TEST(TransferSession, LostLineCancelsTheTransfer) {
  SESSIONDIRS dirs;
  int r = 0;
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    // Called directly instead of through a posted command, because the result is what matters. The
    // call returns only when the transfer is over.
    OnMain([&] { r = xfer_Download(nullptr, kDemo, Opts.TransferOpts[kDemo], 0); });
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "--die-after", "3", "cut.bin=big"});
    Put(d.work + "/big", Pattern(20 * 1024, 9));
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(r, 1); // cancelled for the user, not run into the protocol's time-out
  EXPECT_FALSE(Exists(dirs.work + "/Download/cut.bin"));
}

TEST(TransferSession, SkipGoesOnWithTheNextFile) {
  SESSIONDIRS dirs;
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    term_PostEvent(CMD_DOWNLOAD, 0, nullptr);
    // Button 113 gives up the current file only. The unfinished one.bin is removed and the batch
    // goes on with two.txt.
    ASSERT_TRUE(PressWhenMoved(113, 2 * 1024));
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/Download/two.txt"); }));
    ASSERT_TRUE(WaitIdle());
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "--delay", "100", "one.bin=one", "two.txt=two"});
    Put(d.work + "/one", Pattern(40 * 1024, 3));
    Put(d.work + "/two", "second file");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(Exists(dirs.work + "/Download/one.bin"));
  EXPECT_EQ(ReadFile(dirs.work + "/Download/two.txt"), "second file");
}

TEST(TransferSession, TransferScriptRenamesTheIncomingFileAndRunsAfterIt) {
  SESSIONDIRS dirs;
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    OnMain([&] { snprintf(ProgOpts.RexxTransfer, sizeof ProgOpts.RexxTransfer, "%s/xfer.trx", dirs.work.c_str()); });
    term_PostEvent(CMD_DOWNLOAD, 0, nullptr);
    // The log is written by the call after the transfer, so waiting for it covers the renamed file
    // too.
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/post.log"); }));
    ASSERT_TRUE(WaitIdle());
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "in.txt=src"});
    Put(d.work + "/src", "scripted");
    // The arguments arrive in single quotes, so the script compares them with the quotes and
    // strips them from the name. The name returned by the PRE call replaces the announced one; the
    // POST call logs the direction and the final file.
    Put(d.work + "/xfer.trx",
        "/* transfer script */\n"
        "parse arg kind dir name\n"
        "name = strip(name, , \"'\")\n"
        "if kind = \"'PRE'\" & dir = \"'DOWNLOAD'\" then return name || '.renamed'\n"
        "if kind = \"'POST'\" then call lineout 'post.log', dir name\n"
        "return ''\n");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(dirs.work + "/Download/in.txt.renamed"), "scripted");
  EXPECT_FALSE(Exists(dirs.work + "/Download/in.txt"));
  std::string post = ReadFile(dirs.work + "/post.log");
  // The direction is logged with its quotes. The name is the full path with the new ending, while
  // the call before the transfer got only the name to change.
  EXPECT_NE(post.find("'DOWNLOAD' " + dirs.work + "/Download/in.txt.renamed"), std::string::npos) << post;
}

TEST(TransferSession, ScriptCommandsDownloadAndUpload) {
  SESSIONDIRS dirs;
  for (const char* mode : {"send", "recv"}) {
    int rc = RunSession(Args(), [&] {
      ASSERT_TRUE(WaitText("READY"));
      Common("[6]");
      // The event carries a heap copy of the script name, which is handed over and not freed here.
      term_PostEvent(CMD_STARTSCRIPT, 0, strdup("t.trx"));
      // The script writes the function's result, so this file appears only after the transfer
      // function has returned.
      ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/script.txt"); }));
      ASSERT_TRUE(WaitIdle());
    }, &dirs, [&](const SESSIONDIRS& d) {
      bool send = !strcmp(mode, "send");
      PeerArgs(d, send ? std::vector<std::string>{"send", "by-script.txt=src"} : std::vector<std::string>{"recv", "got"});
      mkdir((d.work + "/got").c_str(), 0700);
      Put(d.work + "/src", "fetched by a script");
      Put(d.work + "/Upload/up.txt", "sent by a script");
      // The download script passes the option d after the protocol name, since the common options
      // set above leave it out.
      Put(d.work + "/t.trx", send ? "/* download */\ncall lineout 'script.txt', TevDownload('demo:d', '')\n"
                                  : "/* upload */\ncall lineout 'script.txt', TevUpload('demo', 'up.txt')\n");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(dirs.work + "/script.txt"), "##OK##\n") << mode;
    if (!strcmp(mode, "send")) EXPECT_EQ(ReadFile(dirs.work + "/Download/by-script.txt"), "fetched by a script");
    else EXPECT_EQ(ReadFile(dirs.work + "/got/up.txt"), "sent by a script");
  }
}

TEST(TransferSession, MissingDownloadDirectoryStopsTheDownload) {
  SESSIONDIRS dirs;
  int r = 0;
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    Common("[6]d");
    OnMain([&] {
      // This directory does not exist. The download has to fail with a nonzero result and must not
      // create it.
      snprintf(ProgOpts.DownloadPath, sizeof ProgOpts.DownloadPath, "not-there");
      r = xfer_Download(nullptr, kDemo, Opts.TransferOpts[kDemo], 0);
    });
  }, &dirs, [](const SESSIONDIRS& d) { PeerArgs(d, {"send", "x.txt=peer.args"}); });
  EXPECT_EQ(rc, 0);
  EXPECT_NE(r, 0);
  EXPECT_FALSE(Exists(dirs.work + "/not-there"));
}

// The recorder's lines: (ms since the first byte, byte).
std::vector<std::pair<int, int>> Recorded(const std::string& path) {
  // Reading stops at the first line that is not two numbers, and a missing file gives an empty
  // list.
  std::vector<std::pair<int, int>> r;
  std::ifstream f(path);
  int t, b;
  while (f >> t >> b) r.push_back({t, b});
  return r;
}

TEST(TransferSession, TextSendConvertsLineEndsAndKeepsItsDelays) {
  SESSIONDIRS dirs;
  // Holds each kind of line end, LF, CR LF and CR, and the byte 1A both in the middle and at the
  // very end.
  const std::string text = "a\x1a\nb\r\nc\rd\x1a";
  struct ROW {
    int mode;
    std::string want;
  } rows[] = {
      {1, "a\x1a\r\nb\r\nc\r\nd"}, {2, "a\x1a\rb\rc\rd"}, {3, "a\x1a\nb\nc\nd"},
      {0, "a\x1a\nb\r\nc\rd"},     {ASC_BINARY, text},
  };
  std::string all;
  // The recorder sees all six sends as one stream, so the expected texts are joined and their
  // total length tells it when to stop.
  for (auto& r : rows) all += r.want;
  const std::string delayed = "xyz\nuvwabcdefgh"; // mode 3, character delay 60, line delay 300
  all += delayed;
  int results[6] = {};
  int rc = RunSession(Args(), [&] {
    ASSERT_TRUE(WaitText("READY"));
    OnMain([&] {
      Opts.AsciiDelay2 = 300;
      for (int i = 0; i < 5; i++) results[i] = asc_SendFile((dirs.work + "/t.txt").c_str(), rows[i].mode, 0);
      results[5] = asc_SendFile((dirs.work + "/d.txt").c_str(), 3, 60);
    });
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/rec"); }));
  }, &dirs, [&](const SESSIONDIRS& d) {
    PeerArgs(d, {"record", "rec", std::to_string(all.size())});
    Put(d.work + "/t.txt", text);
    Put(d.work + "/d.txt", delayed);
  });
  EXPECT_EQ(rc, 0);
  for (int r : results) EXPECT_EQ(r, 1);
  auto rec = Recorded(dirs.work + "/rec");
  std::string got;
  for (auto& p : rec) got += (char)p.second;
  // Has to stop the test on a difference, because the times below are found by position in this
  // list.
  ASSERT_EQ(got, all);
  // Position of the first byte of the delayed text. gap(i) is the time between its bytes i-1 and
  // i, so i starts at 1.
  size_t at = all.size() - delayed.size();
  auto gap = [&](size_t i) { return rec[at + i].first - rec[at + i - 1].first; };
  // Byte 4 is the u after the line end. 60 and 300 ms are due before it; 330 leaves 30 ms for
  // inexact timing.
  EXPECT_GE(gap(4), 330); // after the line end: the character and the line delay
  EXPECT_GE(gap(8), 50);  // "uvwa" went out as one write of four, then the delay
  // Four writes with a delay each (and one line delay), not a delay per character (~1200 ms).
  EXPECT_LT(rec.back().first - rec[at].first, 1000);
}

TEST(TransferSession, StartSequenceStartsTheDownloadWhenTheSettingSaysAlways) {
  SESSIONDIRS dirs;
  int rc = RunSession(Args(), [&] {
    OnMain([] {
      // 2 means always, so the sequence sent by the peer starts the download even with nobody
      // there. The test posts no command of its own.
      ProgOpts.XferAutoStart = 2;
      Opts.ZAutoDownload = 1;
    });
    Common("[6]d");
    ASSERT_TRUE(WaitFor([&] { return Exists(dirs.work + "/Download/auto.txt"); }));
    ASSERT_TRUE(WaitIdle());
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "--start", "auto.txt=src"});
    Put(d.work + "/src", "started by the host");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(dirs.work + "/Download/auto.txt"), "started by the host");
}

TEST(TransferSession, StartSequenceIsIgnoredUnattendedByDefault) {
  SESSIONDIRS dirs;
  int rc = RunSession(Args(), [&] {
    Common("[6]d");
    OnMain([] { Opts.ZAutoDownload = 1; });
    // Proves that the start sequence has arrived. Without this the idle state below could just
    // mean that nothing was sent yet.
    ASSERT_TRUE(WaitText("DEMO-SEND"));
    // Nothing can be waited for when nothing should happen, so a wrongly started transfer gets 1.5
    // seconds to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int state = -1;
    OnMain([&] { state = xfer_State(); });
    EXPECT_EQ(state, 0);
  }, &dirs, [](const SESSIONDIRS& d) {
    PeerArgs(d, {"send", "--start", "auto.txt=src"});
    Put(d.work + "/src", "never");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(Exists(dirs.work + "/Download/auto.txt"));
}

// ---- the picture preview ------------------------------------------------------------------
typedef int (*QUERYFN)(int*, int*, int, int, unsigned*);

QUERYFN Query() {
  // Finds the preview module only if the program has loaded it, so a null result means that no
  // preview was started. Ask after opening the file through tap_fopen.
  void* h = dlopen((Main.homeDir.Std() + "/tapview.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  return h ? (QUERYFN)dlsym(h, "tapview_Query") : nullptr;
}

// A picture whose rows are noise: cut anywhere, the rows before the cut are known.
std::string Picture(const char* format, QImage* source) {
  // Red is noise, green is twice the row number and blue is constant, so a pixel from a wrong row
  // shows. The fixed seed gives the same picture in each run, and the source goes back to the
  // caller for comparison.
  QImage im(160, 120, QImage::Format_RGB32);
  std::mt19937 r(5);
  for (int y = 0; y < im.height(); y++)
    for (int x = 0; x < im.width(); x++) im.setPixel(x, y, qRgb((int)(r() & 255), y * 2, 200));
  *source = im;
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  im.save(&buf, format, 95);
  return std::string(b.constData(), (size_t)b.size());
}

// Compares red, green and blue one by one and ignores the alpha value.
bool Near(unsigned a, unsigned b, int tolerance) {
  return abs(qRed(a) - qRed(b)) <= tolerance && abs(qGreen(a) - qGreen(b)) <= tolerance &&
         abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST(TransferSession, PreviewShowsPngAndJpegWhileTheyAreWritten) {
  SESSIONDIRS dirs;
  std::string png = std::string(TEVXFER_OUT) + "/preview.png";
  int rc = RunSession({"/U", "/Q", "/LOGIT", "/DEV:Local Shell"}, [&] {
    for (const char* fmt : {"PNG", "JPEG"}) {
      QImage src;
      std::string bytes = Picture(fmt, &src);
      // PNG keeps the pixels exactly. JPEG changes them, and the noise in red makes that change
      // large.
      int tolerance = !strcmp(fmt, "PNG") ? 0 : 60;
      std::string file = dirs.work + "/Download/pic." + (strcmp(fmt, "PNG") ? "jpg" : "png");
      OnMain([&] {
        Opts.StartTap = 1;
        FILE* f = tap_fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        // Stops after 60 percent of the file: the top rows can be decoded by then, the last row
        // cannot.
        size_t half = bytes.size() * 6 / 10;
        // Writes pieces of 700 bytes, with a shorter last one so that exactly half bytes have gone
        // out.
        for (size_t at = 0; at < half; at += 700) tap_fwrite(bytes.data() + at, 1, std::min<size_t>(700, half - at), f);
        QUERYFN q = Query();
        ASSERT_TRUE(q) << "preview not loaded";
        // Waits longer than the 100 ms between two updates, so the single byte written next brings
        // the preview up to date with everything before it.
        os_Sleep(120);
        tap_fwrite(bytes.data() + half, 1, 1, f); // shown at most every 100 ms
        int w = 0, h = 0;
        unsigned top = 0, bottom = 0;
        ASSERT_TRUE(q(&w, &h, 3, 2, &top)) << fmt;
        q(nullptr, nullptr, 3, h - 1, &bottom);
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        EXPECT_TRUE(Near(top, src.pixel(3, 2), tolerance)) << fmt << std::hex << " " << top;
        // The mask removes the alpha value; only the grey itself is compared.
        EXPECT_EQ(bottom & 0xFFFFFF, 0x808080u) << fmt << " the part not yet written is grey";
        if (!strcmp(fmt, "PNG")) {
          void* hm = dlopen((Main.homeDir.Std() + "/tapview.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
          auto snap = (int (*)(const char*))dlsym(hm, "tapview_Snapshot");
          EXPECT_TRUE(snap && snap(png.c_str()));
        }
        // Goes on one byte after half, because that byte has already been written alone.
        tap_fwrite(bytes.data() + half + 1, 1, bytes.size() - half - 1, f);
        tap_close(f);
        // Closing shows the complete picture, so the last row is right without another wait.
        q(nullptr, nullptr, 3, h - 1, &bottom);
        EXPECT_TRUE(Near(bottom, src.pixel(3, h - 1), tolerance)) << fmt;
      });
    }
    // A corrupt picture shows nothing new and harms nothing.
    OnMain([&] {
      FILE* f = tap_fopen((dirs.work + "/Download/bad.gif").c_str(), "wb");
      // A valid signature followed by nonsense. The 18 bytes are the 17 characters and the zero
      // that ends the literal. The test passes if the program survives this and still ends with 0.
      tap_fwrite("GIF89a\xff\xff\xff garbage", 1, 18, f);
      tap_close(f);
    });
  }, &dirs, [](const SESSIONDIRS& d) { mkdir((d.work + "/Download").c_str(), 0700); });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(Exists(png));
}
} // namespace
