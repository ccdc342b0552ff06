// The platform's guarded opens: lock and state files never through a link or onto a file that
// is not ours, settings files never blocking on a FIFO or a device.
#include "platform/vplat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test its own directory: mkdtemp replaces the six X in place, and the destructor
// removes the tree even when an ASSERT leaves the test early.
struct TMPDIR {
  std::string path;
  TMPDIR() {
    char t[] = "/tmp/tevopensXXXXXX";
    path = mkdtemp(t);
  }
  ~TMPDIR() {
    if (system(("rm -rf '" + path + "'").c_str())) {
    }
  }
};

TEST(Opens, PrivateFilesAreRegularFilesOfOursAndNoLinks) {
  TMPDIR d;
  // The link points at a name that is never created, so an open that followed it with creation
  // would make that file; the access check at the end looks for it.
  std::string file = d.path + "/a.lock", link = d.path + "/b.lock", target = d.path + "/elsewhere",
              fifo = d.path + "/c.lock", dir = d.path + "/d.lock";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  int fd = os_OpenPrivate(file.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  // Holds a reference, which works because the strings are locals that outlive the loop.
  struct ROW { const std::string& path; const char* what; };
  for (const ROW& r : {ROW{link, "link"}, ROW{fifo, "FIFO"}, ROW{dir, "directory"}}) {
    errno = 0;
    EXPECT_EQ(os_OpenPrivate(r.path.c_str(), O_RDWR), -1) << r.what;
    EXPECT_NE(errno, 0) << r.what;
  }
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "a file was made through the link";
}

TEST(Opens, SettingsReadsTakeOnlyRegularFiles) {
  TMPDIR d;
  std::string file = d.path + "/Standard.tev", fifo = d.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(os_WriteFile(file.c_str(), "TEV 4.15\n", 9));
  std::string text;
  EXPECT_TRUE(os_ReadFile(file.c_str(), text));
  EXPECT_EQ(text, "TEV 4.15\n");
  // Owns its string, unlike the row above, because some paths here are temporaries.
  struct ROW { std::string path; int err; };
  // Nobody writes to the FIFO, so a plain blocking open would hang the test here instead of
  // failing it.
  for (const ROW& r : {ROW{fifo, EINVAL}, ROW{d.path, EISDIR}, ROW{"/dev/null", EINVAL}, ROW{d.path + "/none", ENOENT}}) {
    errno = 0;
    EXPECT_FALSE(os_ReadFile(r.path.c_str(), text)) << r.path;
    EXPECT_EQ(errno, r.err) << r.path;
    errno = 0;
    EXPECT_EQ(os_FopenRegular(r.path.c_str()), nullptr) << r.path;
    EXPECT_EQ(errno, r.err) << r.path;
  }
}

} // namespace
