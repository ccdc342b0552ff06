// The transfer manager's pieces that need no session: the reduction of a sender's file name,
// the existing-file rules of the name check, new names, the sender's line-end conversion, the
// piece sizes of a file send, the shared file-open service and the preview events.
#include "comm/io.h"
#include "comm/subsys.h"
#include "core/tevmain.h"
#include "shell/tap.h"
#include "tev/opts.h"
#include "tev/progopts.h"
#include "tev/subsys_xfr.h"
#include "tev/tapview.h"
#include "transfer/asc.h"
#include "transfer/xfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "platform/os_syscalls.h" // after the standard headers: its macros shadow their names

namespace {
std::string TempDir() {
  char t[] = "/tmp/tevxferXXXXXX";
  return mkdtemp(t);
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

TEST(SafeName, SenderNamesStayInsideTheDirectory) {
  struct ROW {
    const char* sent;
    bool dirs;
    const char* want; // nullptr: nothing usable
  } rows[] = {
      {"report.txt", false, "report.txt"},
      {"../../etc/passwd", false, "passwd"},
      {"../../etc/passwd", true, "etc/passwd"},
      {"/etc/cron.d/job", false, "job"},
      {"/etc/cron.d/job", true, "etc/cron.d/job"},
      {"C:\\DOS\\AUTOEXEC.BAT", false, "AUTOEXEC.BAT"},
      {"C:\\DOS\\AUTOEXEC.BAT", true, "DOS/AUTOEXEC.BAT"},
      {"sub/./dir//file.bin", true, "sub/dir/file.bin"},
      {"a/../../b", true, "a/b"},
      {"..", false, nullptr},
      {"../", true, nullptr},
      {"", false, nullptr},
      {"/", true, nullptr},
      {"esc\x1b[31mred\x07.txt", false, "esc_[31mred_.txt"},
      {"tab\tname\r\n", false, "tab_name__"},
      {"dots...", false, "dots"},
      {"  blank  ", false, "blank"},
      {"x\x7f", false, "x_"},
  };
  for (const ROW& r : rows) {
    std::string out;
    bool ok = xfer_SafeName(r.sent, r.dirs, out);
    if (!r.want) {
      EXPECT_FALSE(ok) << r.sent << " gave " << out;
      continue;
    }
    EXPECT_TRUE(ok) << r.sent;
    EXPECT_EQ(out, r.want) << r.sent;
  }
  // A part longer than a file system allows is cut, keeping its extension.
  std::string out;
  ASSERT_TRUE(xfer_SafeName((std::string(4096, 'n') + ".zip").c_str(), false, out));
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out.substr(out.size() - 4), ".zip");
  // Deep trees keep their last 16 parts.
  std::string deep;
  for (int i = 0; i < 40; i++) deep += "d" + std::to_string(i) + "/";
  ASSERT_TRUE(xfer_SafeName((deep + "f").c_str(), true, out));
  EXPECT_EQ(std::count(out.begin(), out.end(), '/'), 15);
  EXPECT_EQ(out.rfind("d25/", 0), 0u);
}

TEST(NewName, CountsUpInTheLastCharacters) {
  std::string d = TempDir();
  std::string p = d + "/FILE.ZIP";
  std::string n = p;
  ASSERT_TRUE(xfer_NewName(n));
  EXPECT_EQ(n, d + "/FILE.ZI1");
  for (int i = 1; i <= 9; i++) Put(d + "/FILE.ZI" + std::to_string(i), "x");
  n = p;
  ASSERT_TRUE(xfer_NewName(n));
  EXPECT_EQ(n, d + "/FILE.Z10"); // two digits from 10 on
  std::string one = "Q";
  // A one-character path counts only to 9 (relative to the current directory).
  ASSERT_EQ(chdir(d.c_str()), 0);
  for (int i = 1; i <= 9; i++) Put(d + "/" + std::to_string(i), "x");
  EXPECT_FALSE(xfer_NewName(one));
}

// The name check without a session: download directory, exist actions, renaming.
class CheckPath : public ::testing::Test {
protected:
  void SetUp() override {
    os_SetUnattended(true);
    dir = TempDir();
    snprintf(ss_DownloadDir, SS_MAXFILE, "%s", dir.c_str());
    memset(&Opts, 0, sizeof Opts);
    memset(&ProgOpts, 0, sizeof ProgOpts);
    snprintf(Opts.TransAltDir, sizeof Opts.TransAltDir, "QW?|MO?|TU?|WE?|TH?|FR?|SA?|SU?");
  }
  // The check as a protocol calls it; "" when skipped.
  std::string Check(const std::string& in, long date, int* resume = nullptr) {
    std::vector<char> buf(XFR_MAXPATH, 0);
    snprintf(buf.data(), buf.size(), "%s", in.c_str());
    return xfer_CheckPath(buf.data(), date, resume, 1) == 0 ? std::string(buf.data()) : std::string();
  }
  std::string dir;
};

TEST_F(CheckPath, SenderNamesAreReducedIntoTheDownloadDirectory) {
  EXPECT_EQ(Check(dir + "/../../etc/passwd", 0), dir + "/passwd");
  EXPECT_EQ(Check("/etc/shadow", 0), dir + "/shadow");
  EXPECT_EQ(Check(dir + "/a/b/c.txt", 0), dir + "/c.txt"); // no directories by default
  EXPECT_EQ(Check(dir + "/..", 0), "");
  EXPECT_EQ(Check(std::string(5000, 'x'), 0), dir + "/" + std::string(255, 'x'));
  mkdir((dir + "/taken").c_str(), 0700);
  EXPECT_EQ(Check("taken", 0), ""); // a directory is never opened as the file
}

TEST_F(CheckPath, ExistActionsByDate) {
  std::string f = dir + "/same.txt";
  Put(f, "old");
  struct utimbuf t = {1000000, 1000000};
  utime(f.c_str(), &t);
  struct ROW {
    long date;
    int* action;
    int value;
    const char* want; // "" skipped, "=" same name, "1" renamed
    int resume;
  } rows[] = {
      {1000000, &Opts.ExistActionSameDate, XFER_SKIP, "", 0},
      {1000000, &Opts.ExistActionSameDate, XFER_OVERWRITE, "=", 0},
      {900000, &Opts.ExistActionOldDate, XFER_RENAME, "1", 0},
      {2000000, &Opts.ExistActionNewerDate, XFER_RESUMEIT, "=", 1},
      {0, &Opts.ExistActionNoDate, XFER_SKIP, "", 0},
      {0, &Opts.ExistActionNoDate, XFER_ASK, "", 0}, // nobody to ask: skipped
  };
  for (const ROW& r : rows) {
    Opts.ExistActionOldDate = Opts.ExistActionSameDate = Opts.ExistActionNewerDate = Opts.ExistActionNoDate = XFER_SKIP;
    *r.action = r.value;
    int resume = -1;
    std::string got = Check("same.txt", r.date, &resume);
    std::string want = !strcmp(r.want, "") ? "" : !strcmp(r.want, "=") ? f : dir + "/same.tx1";
    EXPECT_EQ(got, want) << r.date << " action " << r.value;
    if (!got.empty()) {
      EXPECT_EQ(resume, r.resume) << r.value;
    }
  }
  // Resume without a protocol that can resume is an overwrite.
  Opts.ExistActionSameDate = XFER_RESUMEIT;
  EXPECT_EQ(Check("same.txt", 1000000, nullptr), f);
  EXPECT_EQ(Get(f), "old"); // the check itself never touches the existing file
}

TEST_F(CheckPath, RenameOldMovesTheExistingFile) {
  Put(dir + "/FILE.ZIP", "existing");
  Opts.ExistActionNewerDate = XFER_RENAME;
  Opts.RenameOld = 1;
  EXPECT_EQ(Check("FILE.ZIP", (long)time(nullptr) + 100), dir + "/FILE.ZIP");
  EXPECT_EQ(Get(dir + "/FILE.ZI1"), "existing");
  EXPECT_FALSE(Exists(dir + "/FILE.ZIP"));
}

TEST_F(CheckPath, AlternateDirectoryByExtension) {
  std::string alt = TempDir();
  snprintf(ProgOpts.DownloadAltPath, sizeof ProgOpts.DownloadAltPath, "%s", alt.c_str());
  EXPECT_EQ(Check("week.MO1", 0), alt + "/week.MO1");
  EXPECT_EQ(Check("week.zip", 0), dir + "/week.zip");
}

TEST(LineEnd, EveryRuleGivesOneLineEndOfItsKind) {
  struct ROW {
    int mode;
    const char* in;
    const char* out;
  } rows[] = {
      {1, "a\nb\r\nc", "a\r\nb\r\nc"},
      {1, "a\rb\n\rc\r\r", "a\r\nb\r\nc\r\n\r\n"},
      {2, "a\nb\r\nc\n\r", "a\rb\rc\r"},
      {3, "a\r\nb\rc\n", "a\nb\nc\n"},
      {0, "a\r\n\n", "a\r\n\n"},
      {ASC_BINARY, "a\r\n\x1a", "a\r\n\x1a"},
  };
  for (const ROW& r : rows) {
    asc_ResetLineEnd();
    std::string out;
    for (const char* p = r.in; *p; p++) {
      BYTE two[2];
      int k = asc_ConvertLineEnd((BYTE)*p, r.mode, two);
      out.append((const char*)two, (size_t)k);
    }
    EXPECT_EQ(out, r.out) << "mode " << r.mode;
  }
  // The receive path's own P is not the sender's: a CR received does not swallow an LF sent.
  asc_ResetLineEnd();
  BYTE o[2];
  io_ConvertLineEnd(1, '\r', o);
  EXPECT_EQ(asc_ConvertLineEnd('\n', 1, o), 2);
}

TEST(SendPieces, SizeByDelayAndSpeed) {
  EXPECT_EQ(asc_PieceSize(500, 9600), 3);
  EXPECT_EQ(asc_PieceSize(300, 9600), 3);
  EXPECT_EQ(asc_PieceSize(299, 9600), 5);
  EXPECT_EQ(asc_PieceSize(100, 9600), 5);
  EXPECT_EQ(asc_PieceSize(1, 9600), 17);
  EXPECT_EQ(asc_PieceSize(0, 300), 8);
  EXPECT_EQ(asc_PieceSize(0, 1200), 17);
  EXPECT_EQ(asc_PieceSize(0, 38400), 65);
}

TEST(FileOpen, SharingRulesByMode) {
  std::string d = TempDir(), f = d + "/shared.bin";
  FILE* w = os_fopen(f.c_str(), "wb");
  ASSERT_TRUE(w);
  errno = 0;
  EXPECT_EQ(os_fopen(f.c_str(), "ab"), nullptr); // a second writer is refused
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(os_fopen(f.c_str(), "rb"), nullptr); // and a reader while it writes
  fputs("hello", w);
  fclose(w);
  FILE* r1 = os_fopen(f.c_str(), "rb");
  FILE* r2 = os_fopen(f.c_str(), "r");
  ASSERT_TRUE(r1 && r2); // readers share
  EXPECT_EQ(os_fopen(f.c_str(), "w"), nullptr); // nobody writes under them, nor truncates
  fclose(r2);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, 8, r1), 5u);
  fclose(r1);
  FILE* a = os_fopen(f.c_str(), "ab");
  ASSERT_TRUE(a);
  EXPECT_EQ(ftello(a), 5); // append starts at the end
  fputs("!", a);
  fclose(a);
  EXPECT_EQ(Get(f), "hello!");
  EXPECT_EQ(os_fopen((d + "/missing/x").c_str(), "wb"), nullptr);
}

ssize_t FullDisk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(FileOpen, FullDiskIsReportedByTheStream) {
  std::string d = TempDir();
  FILE* f = os_fopen((d + "/full").c_str(), "wb");
  ASSERT_TRUE(f);
  os_syscalls.write = FullDisk;
  std::string big(70000, 'x');
  size_t n = fwrite(big.data(), 1, big.size(), f);
  int flushed = fflush(f);
  os_syscalls = os_syscallsReal;
  EXPECT_TRUE(n < big.size() || flushed != 0);
  EXPECT_TRUE(ferror(f));
  fclose(f);
}

// The preview events, as the recording module in rechome/ received them.
struct TAPREC {
  int code;
  int64_t length;
  std::string data;
};

const std::vector<TAPREC>* Events() {
  void* h = dlopen((std::string(TEVXFER_RECHOME) + "/tapview.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  auto fn = (const std::vector<TAPREC>* (*)())dlsym(h, "taprec_Events");
  dlclose(h);
  return fn ? fn() : nullptr;
}

TEST(TapEvents, PicturesOpenedForWritingReachThePreview) {
  Main.homeDir = TEVXFER_RECHOME;
  memset(&Opts, 0, sizeof Opts);
  Opts.StartTap = 1;
  std::string d = TempDir();
  // Not a picture: nothing is loaded.
  FILE* f = tap_fopen((d + "/notes.jpeg.txt").c_str(), "wb");
  ASSERT_TRUE(f);
  tap_close(f);
  EXPECT_EQ(tap_QueryEntry(), nullptr);
  // A resumed picture of 2000 bytes: start, open (size 0), the existing bytes, then the new ones.
  std::string pic = d + "/PHOTO.JPEG";
  Put(pic, std::string(2000, 'p'));
  f = tap_fopen(pic.c_str(), "ab");
  ASSERT_TRUE(f);
  ASSERT_NE(tap_QueryEntry(), nullptr);
  tap_fwrite("new", 1, 3, f);
  tap_fseek(f, 10, SEEK_SET);
  EXPECT_EQ(tap_ftell(f), 10);
  tap_close(f);
  f = tap_fopen(pic.c_str(), "rb");
  char b[4];
  EXPECT_EQ(tap_fread(b, 1, 4, f), 4u);
  EXPECT_EQ(tap_getc(f), 'p');
  tap_close(f);
  const std::vector<TAPREC>* ev = Events();
  ASSERT_TRUE(ev);
  std::vector<int> codes;
  for (const TAPREC& e : *ev) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<int>{TAP_START, TAP_OPENWRITE, TAP_WRITE, TAP_WRITE, TAP_SEEK, TAP_CLOSE,
                                     TAP_OPENREAD, TAP_READ, TAP_READ, TAP_CLOSE}));
  ASSERT_EQ(ev->size(), 10u);
  const TAPSTART* s = (const TAPSTART*)(*ev)[0].data.data();
  EXPECT_EQ((*ev)[0].length, (int64_t)sizeof(TAPSTART));
  EXPECT_STREQ(s->product, "TEV");
  EXPECT_STREQ(s->version, "4.15");
  EXPECT_NE(s->tapModule64, 0u);
  EXPECT_EQ(s->tapModule, (uint32_t)s->tapModule64);
  EXPECT_EQ((*ev)[1].data, pic + std::string(1, '\0') + "0000000" + std::string(1, '\0'));
  EXPECT_EQ((*ev)[1].length, (int64_t)pic.size() + 9);
  EXPECT_EQ((*ev)[2].length, 2000);
  EXPECT_EQ((*ev)[3].data, "new");
  EXPECT_EQ((*ev)[4].length, 10);
  EXPECT_EQ((*ev)[6].data, pic + std::string(1, '\0') + "0002003" + std::string(1, '\0'));
  EXPECT_EQ((*ev)[8].data, "p");
  // Switching the option off unloads the preview at the next open.
  Opts.StartTap = 0;
  f = tap_fopen((d + "/x.gif").c_str(), "wb");
  tap_close(f);
  EXPECT_EQ(tap_QueryEntry(), nullptr);
}
} // namespace
