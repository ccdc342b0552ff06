// The platform's system services: file names, the INI store, semaphores, the named mutex
// across processes, instance numbers of several processes, file find, fault injection.
#include "platform/os_syscalls.h"
#include "platform/vplat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <csignal>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::string TempDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array. The result
  // points into it and is copied into the returned string before the array goes away.
  char tmpl[] = "/tmp/tevplatXXXXXX";
  return mkdtemp(tmpl);
}

TEST(FileName, Joins) {
  // A part that begins with a slash discards what stands before it, null and empty parts are
  // skipped without leaving a double slash, and backslashes turn into slashes.
  struct { const char *a, *b, *c, *want; } cases[] = {
      {"/home/u", "Options", "Standard.tev", "/home/u/Options/Standard.tev"},
      {"/home/u/", "Options/", "x", "/home/u/Options/x"},
      {"/home/u", "/abs/opts", "x", "/abs/opts/x"},
      {"/home/u", "Options", "/etc/file", "/etc/file"},
      {"/home/u", "", "x", "/home/u/x"},
      {nullptr, nullptr, "x", "x"},
      {"/w", "Opt\\Sub", "f.tev", "/w/Opt/Sub/f.tev"},
  };
  for (auto& c : cases) EXPECT_STREQ(FILENAME(c.a, c.b, c.c).c_str(), c.want);
  FILENAME f("/a/b", "name.tar.gz");
  EXPECT_STREQ(f.Name(), "name.tar.gz");
  EXPECT_STREQ(f.Directory().c_str(), "/a/b");
  // Only the last suffix counts, and it includes its dot: "name.tar.gz" gives ".gz".
  EXPECT_STREQ(f.Extension(), ".gz");
}

TEST(Ini, RoundTripKeepsNamesByteForByte) {
  std::string dir = TempDir();
  std::string ini = dir + "/tev.ini";
  // Points the store at a file in the temporary directory, so the test does not touch the user's
  // settings.
  setenv("TEV_INI", ini.c_str(), 1);
  // The trailing space is part of the name: this section and "Tev-A-Tel" must hold separate values
  // for the same key.
  const char* sec = "Tev-A-Tel ";
  os_IniMgr(OS_INI_WRITE, 0, sec, "MainWin", (char*)"1 2 3 4 0", -1, 0);
  os_IniMgr(OS_INI_WRITE, 0, "Tev-A-Tel", "MainWin", (char*)"other", -1, 0);
  // A line break, a backslash and an equals sign would each upset a file of key=value lines if
  // they were stored as they are.
  os_IniMgr(OS_INI_WRITE, 0, sec, "Multi", (char*)"a\r\nb\\c=d", -1, 0);
  char buf[64];
  EXPECT_EQ(os_IniMgr(OS_INI_READ, 0, sec, "MainWin", buf, sizeof buf, 0), 9);
  EXPECT_STREQ(buf, "1 2 3 4 0");
  os_IniMgr(OS_INI_READ, 0, "Tev-A-Tel", "MainWin", buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "other");
  os_IniMgr(OS_INI_READ, 0, sec, "Multi", buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "a\r\nb\\c=d");
  // A short buffer is filled, never overrun.
  char small[4];
  // Four bytes hold three characters and the closing NUL, and the count returned leaves the NUL
  // out.
  EXPECT_EQ(os_IniMgr(OS_INI_READ, 0, sec, "MainWin", small, sizeof small, 0), 3);
  EXPECT_STREQ(small, "1 2");
  // Writing nothing deletes the key; no key deletes the section.
  os_IniMgr(OS_INI_WRITE, 0, sec, "MainWin", nullptr, 0, 0);
  EXPECT_EQ(os_IniMgr(OS_INI_READ, 0, sec, "MainWin", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "");
  os_IniMgr(OS_INI_WRITE, 0, "Tev-A-Tel", nullptr, nullptr, 0, 0);
  EXPECT_EQ(os_IniMgr(OS_INI_READ, 0, "Tev-A-Tel", "MainWin", buf, sizeof buf, 0), 0);
  // Deleting "Tev-A-Tel" must leave the section whose name differs by just the trailing space.
  EXPECT_GT(os_IniMgr(OS_INI_READ, 0, sec, "Multi", buf, sizeof buf, 0), 0);
  // Once-flags answer their earlier state.
  EXPECT_EQ(os_IniFlag(sec, 100, 1), 0);
  EXPECT_EQ(os_IniFlag(sec, 100, 1), 1);
  // With 0 as the last argument the flag is asked for but not set, so the second call still
  // answers 0.
  EXPECT_EQ(os_IniFlag(sec, 101, 0), 0);
  EXPECT_EQ(os_IniFlag(sec, 101, 0), 0);
  OS_SWP swp{5, 6, 700, 500, 2048}, back{};
  os_IniWriteWindowPos(sec, "Pos", &swp);
  ASSERT_TRUE(os_IniReadWindowPos(sec, "Pos", &back));
  EXPECT_EQ(back.cx, 700);
  EXPECT_EQ(back.flags, 2048u);
  // The file itself carries the section with its trailing space.
  std::string text;
  ASSERT_TRUE(os_ReadFile(ini.c_str(), text));
  EXPECT_NE(text.find("[Tev-A-Tel ]\n"), std::string::npos);
  unsetenv("TEV_INI");
}

TEST(Semaphores, PostWaitResetAndTimeouts) {
  EVENTSEM s;
  EXPECT_EQ(s.Wait(0), OS_TIMEOUT);
  ULONG t0 = os_RelTime();
  EXPECT_EQ(s.Wait(60), OS_TIMEOUT);
  // The limit is a little below 60 so that rounding of the clock does not fail the test.
  EXPECT_GE(os_RelTime() - t0, 55u);
  std::thread poster([&] {
    os_Sleep(20);
    s.Post();
  });
  EXPECT_EQ(s.Wait(5000), 0);
  poster.join();
  EXPECT_EQ(s.Wait(0), 0); // stays posted
  s.Reset();
  EXPECT_EQ(s.Wait(0), OS_TIMEOUT);

  FASTMUTEX m;
  m.Lock();
  m.Lock(); // recursive
  // Starts as true, so that a false afterwards must come from TryLock.
  std::atomic<bool> got{true};
  // The attempt needs a thread of its own, because the owner could take the recursive lock again
  // at once.
  std::thread other([&] { got = m.TryLock(30); });
  other.join();
  EXPECT_FALSE(got);
  m.Unlock();
  m.Unlock();
  // The thread that takes the lock also releases it, so m is free when it is destroyed.
  std::thread other2([&] { got = m.TryLock(30); if (got) m.Unlock(); });
  other2.join();
  EXPECT_TRUE(got);
}

TEST(NamedMutex, ExcludesAnotherProcessAndTimesOut) {
  std::string dir = TempDir();
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  HMTX m;
  ASSERT_EQ(os_MuxSemCreateNamed(&m, "OrTevIpc"), 0);
  ASSERT_EQ(os_MuxSemObtainTimed(m, 1000), 0);
  EXPECT_EQ(os_MuxSemObtainTimed(m, 0), 0); // recursive within the process
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t pid = fork();
  if (pid == 0) {
    HMTX c;
    os_MuxSemCreateNamed(&c, "OrTevIpc");
    // The parent gets T only for a timeout; X covers a lock that was wrongly granted as well as
    // any other error.
    char r = os_MuxSemObtainTimed(c, 100) == OS_TIMEOUT ? 'T' : 'X';
    (void)!write(fromChild[1], &r, 1);
    // Blocks until the parent has released the mutex and written its byte, so the second attempt
    // starts in a known state.
    char go;
    (void)!read(toChild[0], &go, 1);
    r = os_MuxSemObtainTimed(c, 3000) == 0 ? 'O' : 'X';
    (void)!write(fromChild[1], &r, 1);
    // _exit ends the child without running the exit handlers and buffered output it inherited from
    // the test program. The mutex is deliberately still held here.
    _exit(0);
  }
  char r = 0;
  ASSERT_EQ(read(fromChild[0], &r, 1), 1);
  EXPECT_EQ(r, 'T'); // held here, so the other process times out
  // Two releases match the two obtains above; after the first one alone the child would still be
  // shut out.
  os_MuxSemRelease(m);
  os_MuxSemRelease(m);
  (void)!write(toChild[1], "g", 1);
  ASSERT_EQ(read(fromChild[0], &r, 1), 1);
  EXPECT_EQ(r, 'O');
  int status;
  waitpid(pid, &status, 0);
  // The kernel released the child's lock when it ended.
  EXPECT_EQ(os_MuxSemObtainTimed(m, 1000), 0);
  os_MuxSemRelease(m);
  os_MuxSemClose(m);
  struct stat st;
  ASSERT_EQ(stat(OSYS::RuntimeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(Instances, ThreeProcessesTakeTheLowestFreeSlots) {
  std::string dir = TempDir();
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  int out[2], hold[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(hold), 0);
  auto spawn = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      // The child must drop its own copy of the write end: a pipe reports its end only when all
      // write ends are closed, so the read below would otherwise not return.
      close(hold[1]);
      char n = (char)os_QueryNumTEVs();
      (void)!write(out[1], &n, 1);
      char c;
      (void)!read(hold[0], &c, 1); // keeps its slot until the test lets go
      _exit(0);
    }
    char n = -1;
    // Waiting for the number before going on makes the processes take their slots one after
    // another, so a, b and c get 0, 1 and 2.
    EXPECT_EQ(read(out[0], &n, 1), 1);
    return std::make_pair(pid, (int)n);
  };
  auto a = spawn(), b = spawn(), c = spawn();
  EXPECT_EQ(a.second, 0);
  EXPECT_EQ(b.second, 1);
  EXPECT_EQ(c.second, 2);
  // The middle one ends: its slot is the next one given out.
  kill(b.first, SIGKILL);
  // The process must be gone before the next one starts, or its slot could still be taken.
  waitpid(b.first, nullptr, 0);
  auto d = spawn();
  EXPECT_EQ(d.second, 1);
  // Closing the last write end wakes all the waiting children, which then exit and can be
  // collected.
  close(hold[1]);
  for (pid_t p : {a.first, c.first, d.first}) waitpid(p, nullptr, 0);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(Files, FindMatchesWithoutRegardToCase) {
  std::string dir = TempDir();
  for (const char* n : {"devNVT.so", "DEVdisk.so", "emuplain.so", "dev.txt"}) {
    std::string p = dir + "/" + n;
    ASSERT_TRUE(os_WriteFile(p.c_str(), "x", 1));
  }
  OS_FINDBUF fb;
  snprintf(fb.name, sizeof fb.name, "%s/dev*.so", dir.c_str());
  int found = 0;
  // The first argument picks the step: 0 starts the search, 1 fetches the next match, 2 ends it.
  // Of the four files, devNVT.so and DEVdisk.so match.
  for (int rc = os_FileFindMgr(0, &fb); rc == 0; rc = os_FileFindMgr(1, &fb)) found++;
  os_FileFindMgr(2, &fb);
  EXPECT_EQ(found, 2);
}

ssize_t FailingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(Files, FullDiskLeavesTheOldFileAndReportsIt) {
  std::string dir = TempDir();
  std::string p = dir + "/keep.txt";
  ASSERT_TRUE(os_WriteFile(p.c_str(), "old", 3));
  // os_syscalls is a table shared by the whole program, so the real calls are put back before the
  // file is read again.
  os_syscalls.write = FailingWrite;
  EXPECT_FALSE(os_WriteFile(p.c_str(), "new", 3));
  EXPECT_EQ(errno, ENOSPC);
  os_syscalls = os_syscallsReal;
  std::string text;
  ASSERT_TRUE(os_ReadFile(p.c_str(), text));
  EXPECT_EQ(text, "old");
  std::string tmp = p + ".tmp~";
  EXPECT_FALSE(OSYS::FileExists(tmp.c_str()));
}

TEST(SharedMemory, SecondMappingSeesTheFirst) {
  // The process id keeps test programs running at the same time from sharing one block.
  std::string name = "test" + std::to_string(getpid());
  bool created = false;
  auto* a = (char*)os_SharedMemoryCreate(name.c_str(), 4096, &created);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(created);
  strcpy(a, "hello");
  auto* b = (char*)os_SharedMemoryCreate(name.c_str(), 4096, &created);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(created);
  EXPECT_STREQ(b, "hello");
  os_SharedMemoryFree(a, 4096);
  os_SharedMemoryFree(b, 4096);
  // The system-wide name also carries the user id; unlinking it keeps the block from outliving the
  // test.
  std::string shm = "/tev-" + std::to_string(getuid()) + "-" + name;
  shm_unlink(shm.c_str());
}
} // namespace
