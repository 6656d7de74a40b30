// Runs on one node never overlap: a second run waits for the first.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/message_header.h"
#include "forwarder/run.h"
#include "host/env.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"

namespace {

using hctest::MakeHeader;
using hctest::MessageFile;
using hctest::WriteBytes;

std::string Dos(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// A node at 1/1 with one attach to routed 3/3: the first run turns it into a
// transit attach, a second run finds it in transit and only readdresses it.
void LayNode(const std::string& root) {
  hctest::MakeDirs(root + "/netmail");
  hctest::MakeDirs(root + "/files");
  WriteBytes(root + "/Hopcarry.Ctl", "NODE 1/1\nMSGS " + root + "/netmail\nFILES " + root +
                                         "/files\nROUTE-TO 2/2 3/3\n");
  WriteBytes(root + "/src/DATA.ZIP", "the data");
  WriteBytes(root + "/netmail/2.msg",
             MessageFile(MakeHeader("Sysop", "Bob", Dos(root + "/src/DATA.ZIP"), {1, 1}, {3, 3},
                                    hc::AttrFileAttached | hc::AttrLocal),
                         "Hi\r"));
}

// A run in the background; its output goes to `output` (default: nowhere).
pid_t Start(const std::string& root, const std::string& output = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    execl(HOPCARRY_BIN, HOPCARRY_BIN, "-E", "-F", (root + "/Hopcarry.Ctl").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The node with transit serial numbers and the dates of via lines made equal.
std::map<std::string, std::string> Normalized(const std::string& root) {
  static const std::regex transit("[0-9A-V]{8}\\.@HC");
  std::map<std::string, std::string> out;
  for (auto& [rel, bytes] : hctest::Snapshot(root))
    out[std::regex_replace(rel, transit, "T")] = std::regex_replace(bytes, transit, "T");
  return out;
}

TEST(RunLock, ASecondRunWaitsWhileTheNodeIsLocked) {
  hctest::TempDir tmp;
  std::string root = tmp / "node";
  LayNode(root);
  // Hold the node's lock as a running forwarder would.
  hctest::WriteBytes(root + "/netmail/HOPCARRY.LCK", "");
  auto before = hctest::Snapshot(root);
  // (Not handed down to the run: a descriptor it inherits is its own lock.)
  int fd = open((root + "/netmail/HOPCARRY.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  const std::string output = tmp / "run.out";
  pid_t pid = Start(root, output);
  usleep(300 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run did not wait for the lock";
  auto during = hctest::Snapshot(root);
  EXPECT_EQ(during, before) << "the run touched the node while another held it";
  // While it waits, it says so: once.
  const std::string waiting = "Waiting for another run to release '";
  std::string said = hctest::ReadBytes(output);
  EXPECT_NE(said.find(waiting), std::string::npos) << said;

  flock(fd, LOCK_UN);
  close(fd);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_NE(hctest::Snapshot(root), before);
  said = hctest::ReadBytes(output);
  size_t first = said.find(waiting);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(waiting, first + 1), std::string::npos) << said;
}

// The after-session hook holds the node's lock around crashmail and the
// forwarder; the run it starts inherits the hook's descriptor and goes on
// under that lock instead of waiting for itself. The lock stays the hook's.
TEST(RunLock, ARunUnderItsHooksLockGoesOnAndLeavesTheLockHeld) {
  hctest::TempDir tmp;
  std::string root = tmp / "node";
  LayNode(root);
  auto before = hctest::Snapshot(root);
  const std::string lockPath = root + "/netmail/HOPCARRY.LCK";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);  // inherited: no O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  pid_t pid = Start(root);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(50 * 1000);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the run waited for the lock its own hook holds";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(hctest::Snapshot(root), before);
  // Another process still finds the node locked.
  int other = open(lockPath.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB)) << "the run released its hook's lock";
  close(other);
  close(fd);
}

// The example's after-session hook (crashmail left out) takes the same lock
// as the forwarder: while a forwarder run started elsewhere (the timer's,
// cron's) holds the node, the hook and its steps wait.
TEST(RunLock, TheHookWaitsWhileARunHoldsTheNode) {
  hctest::TempDir tmp;
  std::string root = tmp / "node";
  LayNode(root);
  auto before = hctest::Snapshot(root);
  int fd = open((root + "/netmail/HOPCARRY.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  before = hctest::Snapshot(root);

  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("FIDO", root.c_str(), 1);
    setenv("HOPCARRY_CTL", (root + "/Hopcarry.Ctl").c_str(), 1);
    setenv("HOPCARRY", HOPCARRY_BIN, 1);
    setenv("CRASHMAIL", "true", 1);  // each crashmail step does nothing
    const std::string hook = std::string(HOPCARRY_SOURCE_DIR) + "/examples/binkd-crashmail/after-session";
    execl("/bin/sh", "sh", hook.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(500 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the hook did not wait for the node's lock";
  EXPECT_EQ(hctest::Snapshot(root), before) << "the hook's steps ran beside a forwarder run";

  flock(fd, LOCK_UN);
  close(fd);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_NE(hctest::Snapshot(root), before);
}

TEST(RunLock, TwoRunsAtOnceEndAsTwoRunsOneAfterTheOther) {
  hctest::TempDir tmp;
  // Names of one length, so that paths inside the files compare.
  std::string together = tmp / "runa", sequential = tmp / "runb";
  LayNode(together);
  LayNode(sequential);

  pid_t a = Start(together), b = Start(together);
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  EXPECT_EQ(Wait(Start(sequential)), 0);
  EXPECT_EQ(Wait(Start(sequential)), 0);

  auto t = Normalized(together), s = Normalized(sequential);
  // The paths inside the files name their own node directory.
  std::map<std::string, std::string> t2;
  for (auto& [rel, bytes] : t) {
    std::string b2 = bytes;
    for (const char* from : {"runa", "RUNA"})
      for (size_t p; (p = b2.find(from)) != std::string::npos;)
        b2.replace(p, 4, from[0] == 'r' ? "runb" : "RUNB");
    t2[rel] = b2;
  }
  EXPECT_EQ(t2, s);
}

// A lock file that another user (root) left, readable but not writable for
// the run's user, still locks: a second holder must wait. Run as nobody.
TEST(RunLock, ALockFileThatCanOnlyBeReadStillLocks) {
  hctest::TempDir tmp;
  ASSERT_EQ(0, chmod(tmp.path().c_str(), 0755));
  const std::string lockPath = tmp / "HOPCARRY.LCK";
  WriteBytes(lockPath, "");
  ASSERT_EQ(0, chmod(lockPath.c_str(), 0444));
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  fflush(stdout);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    if (getuid() == 0 && setuid(65534) != 0) _exit(100);
    auto env = host::NewPosixEnv();
    std::unique_ptr<host::FileLock> lock;
    if (env->LockFile(lockPath, true, &lock) != 0) _exit(101);
    if (write(ready[1], "x", 1) != 1) _exit(102);
    sleep(10);  // held until the test ends this process
    _exit(0);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1)) << "the lock was not taken";
  close(ready[0]);
  int fd = open(lockPath.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(0, flock(fd, LOCK_EX | LOCK_NB)) << "the lock did not hold";
  close(fd);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// A node whose lock file is not there yet, run by a user who may not make
// it (the netmail directory is root's): no lock, no run. Run as nobody.
TEST(RunLock, ALockFileThatCannotBeMadeStopsTheRun) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the forwarder as another user";
  hctest::TempDir tmp;
  std::string root = tmp / "node";
  LayNode(root);
  for (const std::string& p : {tmp.path(), root, root + "/netmail", root + "/files", root + "/src"})
    ASSERT_EQ(0, chmod(p.c_str(), 0755));
  // Readable for nobody, and nothing else.
  for (const char* f : {"/Hopcarry.Ctl", "/netmail/2.msg", "/src/DATA.ZIP"})
    ASSERT_EQ(0, chmod((root + f).c_str(), 0644));
  // A copy of the forwarder that nobody can reach: the build tree may lie
  // in a directory only its owner may enter (a clone in mktemp -d).
  const std::string prog = tmp / "Hopcarry";
  hctest::WriteBytes(prog, hctest::ReadBytes(HOPCARRY_BIN));
  ASSERT_EQ(0, chmod(prog.c_str(), 0755));
  auto before = hctest::Snapshot(root);
  const std::string output = tmp / "run.out";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    execl(prog.c_str(), prog.c_str(), "-E", "-F", (root + "/Hopcarry.Ctl").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(Wait(pid), 1);
  std::string said = hctest::ReadBytes(output);
  std::regex line("Hopcarry ERR 13: Can't lock '[^']*NETMAIL.HOPCARRY\\.LCK', nothing done\n");
  EXPECT_TRUE(std::regex_search(said, line)) << said;
  EXPECT_EQ(said.find("Scanning"), std::string::npos) << said;
  EXPECT_EQ(before, hctest::Snapshot(root));
}

// When no lock can be had the run stops before it changes anything, and
// says so with a status that is not 0.
TEST(RunLock, NoLockNoRun) {
  hctest::TempDir tmp;
  std::string root = tmp / "node";
  LayNode(root);
  auto before = hctest::Snapshot(root);
  auto posix = host::NewPosixEnv();
  host::FaultEnv env(posix.get());
  env.FailEvery(host::Call::kLock, EACCES);
  EXPECT_EQ(1, hc::RunHopcarry({"-E", "-F", root + "/Hopcarry.Ctl"}, env));
  std::regex line("Hopcarry ERR 13: Can't lock '[^']*NETMAIL.HOPCARRY\\.LCK', nothing done\n");
  EXPECT_TRUE(std::regex_search(env.output(), line)) << env.output();
  EXPECT_EQ(before, hctest::Snapshot(root));
}

}  // namespace
