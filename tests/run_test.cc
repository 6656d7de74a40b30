// The command line, the banner and the exit status of the forwarder.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/programs.h"

namespace {

using hctest::RunHopcarry;
using hctest::TempDir;
using hctest::WithoutBanner;

std::string Unreadable(const std::string& path) {
  return "Hopcarry ERROR: Unable to read Control file '" + path + "'\n";
}

struct OptionCase {
  std::vector<std::string> args;
  std::string output;  // behind the banner; the control file is missing
};

// With no control file the run ends behind the options, and the error line
// shows the path the options left.
const OptionCase kOptionCases[] = {
    {{}, Unreadable("Hopcarry.Ctl")},
    {{"-N", "-D"}, "Debug flag set\n" + Unreadable("Hopcarry.Ctl")},
    {{"-D", "-N"}, "Debug flag set\nNoWrite flag set\n" + Unreadable("Hopcarry.Ctl")},
    {{"-Dxyz", "-nabc"}, "Debug flag set\nNoWrite flag set\n" + Unreadable("Hopcarry.Ctl")},
    {{"-O"}, Unreadable("Hopcarry.Ctl")},
    {{"-D", "-o"}, "Debug flag set\nOpus flag set\n" + Unreadable("Hopcarry.Ctl")},
    {{"-E"}, "Export flag set\n" + Unreadable("Hopcarry.Ctl")},
    {{"-D", "-e"}, "Debug flag set\nExport flag set\n" + Unreadable("Hopcarry.Ctl")},
    {{"-F", "-D"}, Unreadable("-D")},
    {{"-Ffoo", "bar"}, Unreadable("bar")},
    {{"-D", "-Ffoo", "bar"}, "Debug flag set\nControl file is: bar\n" + Unreadable("bar")},
    {{"-F", "a.ctl", "-F", "b.ctl"}, Unreadable("b.ctl")},
    {{"/D", "D", "-", "-X"}, Unreadable("Hopcarry.Ctl")},
    {{"-F"}, Unreadable("")},
    {{"-D", "-F"}, "Debug flag set\nControl file is: \n" + Unreadable("")},
    {{"-D", "-f", "cfg\\My.ctl"},
     "Debug flag set\nControl file is: cfg\\My.ctl\n" + Unreadable("cfg\\My.ctl")},
};

TEST(RunTest, OptionsWithoutControlFile) {
  TempDir dir;
  for (const OptionCase& c : kOptionCases) {
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    SCOPED_TRACE("args:" + args);
    hctest::RunResult r = RunHopcarry(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(WithoutBanner(r.output), c.output);
  }
  EXPECT_TRUE(hctest::Snapshot(dir.path()).empty());  // nothing was written
}

TEST(RunTest, BannerAndStartLine) {
  TempDir dir;
  hctest::RunResult r = RunHopcarry({}, dir.path());
  std::regex shape(
      "Hopcarry V1\\.00 - carries file attaches across the net, hop by hop\n"
      "Processing messages, \\d\\d/\\d\\d/[ \\d]\\d\\d? \\d\\d:\\d\\d:\\d\\d\n\n"
      "Hopcarry ERROR: .*\n");
  EXPECT_TRUE(std::regex_match(r.output, shape)) << r.output;
}

TEST(RunTest, CompleteRunExitsZero) {
  TempDir dir;
  hctest::WriteBytes(dir / "Hopcarry.Ctl", "");
  hctest::RunResult r = RunHopcarry({}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERR"), std::string::npos) << r.output;
}

// The path keeps its case; the contents of the file are upper-cased.
TEST(RunTest, ControlFilePathKeepsLowerCase) {
  TempDir dir;
  hctest::WriteBytes(dir / "cfg/my.ctl", "node 1/2\nmsgs netmail\n");
  hctest::RunResult r = RunHopcarry({"-D", "-f", "cfg\\my.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0);
  std::string want =
      "Debug flag set\nControl file is: cfg\\my.ctl\nNode statement, Address: 1/2\n"
      "Message directory is: NETMAIL\\\n";
  EXPECT_EQ(WithoutBanner(r.output).substr(0, want.size()), want) << r.output;
  // No netmail directory: nothing to lock, and no complaint about it.
  EXPECT_EQ(r.output.find("lock"), std::string::npos) << r.output;
}

// In-process, with the clock fixed and the lock refused.
class InProcessRun : public ::testing::Test {
 protected:
  InProcessRun() : base_(host::NewPosixEnv()), env_(base_.get()) {
    env_.SetClock({1987, 3, 5, 9, 5, 3}, 542000000);
  }
  std::string ControlFile(const std::string& content) {
    std::string path = dir_ / "Hopcarry.Ctl";
    hctest::WriteBytes(path, content);
    return path;
  }

  TempDir dir_;
  std::unique_ptr<host::Env> base_;
  host::FaultEnv env_;
};

TEST_F(InProcessRun, ExactBanner) {
  std::string path = dir_ / "missing.ctl";
  EXPECT_EQ(hc::RunHopcarry({"-E", "-F", path}, env_), 1);
  EXPECT_EQ(env_.output(),
            "Hopcarry V1.00 - carries file attaches across the net, hop by hop\n"
            "Processing messages, 03/05/87 09:05:03\n\n"
            "Export flag set\n" +
                Unreadable(path));
}

TEST_F(InProcessRun, LockFailure) {
  std::string path = ControlFile("MSGS " + dir_.path() + "\n");
  // The control file upper-cases the directory and appends a backslash.
  std::string lock = dir_.path() + "\\HOPCARRY.LCK";
  for (char& c : lock) c = char(std::toupper(static_cast<unsigned char>(c)));

  env_.FailEvery(host::Call::kLock, EACCES);
  EXPECT_EQ(hc::RunHopcarry({"-F", path}, env_), 0);
  EXPECT_NE(env_.output().find("Hopcarry ERR 13: Can't lock '" + lock + "'\n"),
            std::string::npos)
      << env_.output();

  // A netmail directory that is not there has nothing to guard.
  for (int err : {ENOENT, ENOTDIR}) {
    env_.ClearOutput();
    env_.FailEvery(host::Call::kLock, err);
    EXPECT_EQ(hc::RunHopcarry({"-F", path}, env_), 0);
    EXPECT_EQ(env_.output().find("lock"), std::string::npos) << env_.output();
  }
}

}  // namespace
