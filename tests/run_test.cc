// The command line, the banner and the exit status of the forwarder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <cerrno>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "common/stored_message.h"
#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hctest::RunHopcarry;
using hctest::TempDir;
using hctest::WithoutBanner;

std::string Unreadable(const std::string& path) {
  return "Hopcarry ERROR: Unable to read Control file '" + path + "': No such file or directory\n";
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
    {{"/D", "D"}, Unreadable("Hopcarry.Ctl")},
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
      "Processing messages, \\d\\d/\\d\\d/\\d\\d\\d\\d \\d\\d:\\d\\d:\\d\\d\n\n"
      "Hopcarry ERROR: .*\n");
  EXPECT_TRUE(std::regex_match(r.output, shape)) << r.output;
}

TEST(RunTest, CompleteRunExitsZero) {
  TempDir dir;
  hctest::WriteBytes(dir / "Hopcarry.Ctl", "NODE 1/1\n");
  hctest::RunResult r = RunHopcarry({}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERR"), std::string::npos) << r.output;
}

// The path keeps its case; the contents of the file are upper-cased.
TEST(RunTest, ControlFilePathKeepsLowerCase) {
  TempDir dir;
  hctest::WriteBytes(dir / "cfg/my.ctl", "node 1/2\nmsgs netmail\n");
  hctest::RunResult r = RunHopcarry({"-D", "-f", "cfg\\my.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);  // the netmail directory is missing: the scan says so
  std::string want =
      "Debug flag set\nControl file is: cfg\\my.ctl\nNode statement, Address: 1/2\n"
      "Message directory is: NETMAIL\\\n";
  EXPECT_EQ(WithoutBanner(r.output).substr(0, want.size()), want) << r.output;
  // No netmail directory: nothing to lock, and no complaint about it.
  EXPECT_EQ(r.output.find("lock"), std::string::npos) << r.output;
}

// A node with a message, a transit file and a control file naming them: what
// a command line that must not run could damage.
void MakeSmallNode(const TempDir& dir, const std::string& extraStatements = "") {
  hctest::MakeDirs(dir / "netmail");
  hctest::MakeDirs(dir / "files");
  hctest::WriteBytes(dir / "Hopcarry.Ctl", "NODE 1/1\nMSGS netmail\nFILES files\n" +
                                               extraStatements);
  hctest::WriteBytes(dir / "netmail/1.msg",
                     hctest::MessageFile(hctest::MakeHeader("Sysop", "Sysop", "A.ZIP", {1, 1},
                                                            {2, 2}, 0x0010),
                                         "text\r"));
  hctest::WriteBytes(dir / "files/0101ABCD.@HC", "stale transit file");
}

// Usage and version: printed, exit 0, and no file read, written or locked.
TEST(RunTest, HelpAndVersionTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},     {{"-h"}, true},        {{"-?"}, true},
      {{"-E", "-Help"}, true}, {{"--version"}, false}, {{"-V"}, false},
      {{"-D", "-v"}, false},  {{"--help", "-V"}, true},
  };
  TempDir dir;
  MakeSmallNode(dir);
  const auto before = hctest::Snapshot(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    hctest::RunResult r = RunHopcarry(c.args, dir.path());
    EXPECT_EQ(r.status, 0);
    if (c.help) {
      EXPECT_TRUE(r.output.starts_with("usage: Hopcarry [-D] [-E] [-N] [-O] [-F control-file]\n"))
          << r.output;
    } else {
      EXPECT_EQ(r.output, "Hopcarry 1.00\n");
    }
    EXPECT_EQ(hctest::Snapshot(dir.path()), before);  // no lock file either

    auto base = host::NewPosixEnv();
    host::FaultEnv env(base.get());
    EXPECT_EQ(hc::RunHopcarry(c.args, env), 0);
    EXPECT_EQ(env.calls(), 0u);
  }
  // Behind -F the word is the control file's path, not a request.
  hctest::RunResult r = RunHopcarry({"-F", "--help"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(WithoutBanner(r.output), Unreadable("--help"));
}

// A mistyped option is no dry run and no debug run: it is refused with the
// usage and a line that names it, before anything is read or changed.
TEST(RunTest, UnknownOptionsAreRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"--dry-run"}, {"--debug"}, {"-X"}, {"-"}, {"-E", "--check-all"}, {"-N", "-Q", "-D"},
      {"-F", "Hopcarry.Ctl", "-x"},
  };
  TempDir dir;
  MakeSmallNode(dir, "ROUTE-TO 2/2 3/3\n");
  const auto before = hctest::Snapshot(dir.path());
  for (const auto& args : refused) {
    std::string bad;
    for (const std::string& a : args)
      if (bad.empty() && a.starts_with("-") && a != "-E" && a != "-N" && a != "-F") bad = a;
    SCOPED_TRACE(bad);
    hctest::RunResult r = RunHopcarry(args, dir.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Hopcarry ERROR: Unknown option '" + bad + "', nothing done\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("usage: Hopcarry [-D]"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Scanning"), std::string::npos) << r.output;
    EXPECT_EQ(hctest::Snapshot(dir.path()), before);  // not even the lock file
  }
  // The known options in their forms still run.
  hctest::RunResult r = RunHopcarry({"-dxyz", "-n", "--check"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
}

// Without an address to run as, nothing is forwarded: a control file
// without NODE, or with one whose word is no net/node, stops the run before
// it changes anything (here: the clean-up would remove a stale file).
TEST(RunTest, NoNodeAddressNoRun) {
  struct Case {
    std::string node;  // the NODE statement, if any
    std::string line;
  };
  const std::string noNode = "Hopcarry ERROR: No NODE statement in control file, nothing done\n";
  const std::string unread =
      "Hopcarry ERROR: Can't read the NODE statement in control file, nothing done\n";
  const Case cases[] = {
      {"", noNode},
      {"NODE\n", "Bad NODE statement in control file, line 3\n" + unread},
      {"NODE 1:2/3x\n", "Bad node address '1:2/3X' in control file, line 3\n" + unread},
      {"NODE two/two\n", "Bad node address 'TWO/TWO' in control file, line 3\n" + unread},
      {"NODE 70000/1\n", "Bad node address '70000/1' in control file, line 3\n" + unread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    TempDir dir;
    MakeSmallNode(dir);
    std::string ctl = hctest::ReadBytes(dir / "Hopcarry.Ctl");
    ctl.replace(0, ctl.find('\n') + 1, "");  // without its NODE 1/1
    hctest::WriteBytes(dir / "Hopcarry.Ctl", ctl + c.node);
    const auto before = hctest::Snapshot(dir.path());
    hctest::RunResult r = RunHopcarry({"-E"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(WithoutBanner(r.output), "Export flag set\n" + c.line);
    EXPECT_EQ(hctest::Snapshot(dir.path()), before);
    // --check names the same problem.
    r = RunHopcarry({"--check"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.output;
  }
}

// A line longer than a piece is read in pieces; an unknown word that begins
// a later piece is reported as any unknown statement, by a run and --check.
TEST(RunTest, AStatementInTheTailOfALongLineIsReported) {
  TempDir dir;
  MakeSmallNode(dir, "KILL " + std::string(126, 'K') + "ROUTE 2/2 3/3\n");
  const std::string line = "Unknown statement 'ROUTE' in control file, line 4\n";
  hctest::RunResult r = RunHopcarry({"--check"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Check: problems found"), std::string::npos) << r.output;
  r = RunHopcarry({}, dir.path());
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
}

// The reason a control file cannot be read is in its line.
TEST(RunTest, AnUnreadableControlFileSaysWhy) {
  TempDir dir;
  hctest::MakeDirs(dir / "ctl.d");
  hctest::RunResult r = RunHopcarry({"-F", "ctl.d"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(WithoutBanner(r.output),
            "Hopcarry ERROR: Unable to read Control file 'ctl.d': Is a directory\n");
}

// A message that root wrote, on a node the forwarder runs on as its own
// user: the rewrite cannot keep the owner, and its line says so with the
// error number; the message stays as it was.
TEST(RunTest, ARewriteThatCannotKeepTheOwnerSaysSo) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to write a message as root";
  TempDir dir;
  MakeSmallNode(dir, "ROUTE-TO 2/2 3/3\n");
  hctest::WriteBytes(dir / "src/A.ZIP", "data");
  hctest::WriteBytes(dir / "netmail/2.msg",
                     hctest::MessageFile(hctest::MakeHeader("Sysop", "Sysop", dir / "src/A.ZIP",
                                                            {1, 1}, {3, 3}, 0x0110),
                                         "text\r"));
  for (const std::string& d : {dir.path(), dir / "src"}) ASSERT_EQ(0, chmod(d.c_str(), 0755));
  for (const char* d : {"netmail", "files"}) ASSERT_EQ(0, chown((dir / d).c_str(), 65534, 65534));
  for (const char* f : {"Hopcarry.Ctl", "netmail/1.msg", "netmail/2.msg", "src/A.ZIP"})
    ASSERT_EQ(0, chmod((dir / f).c_str(), 0644));
  const std::string before = hctest::ReadBytes(dir / "netmail/2.msg");
  hctest::RunResult r = hctest::RunProgram(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", HOPCARRY_BIN, "-E"},
      dir.path());
  EXPECT_EQ(r.status, 2) << r.output;
  std::regex line("Hopcarry ERR 1: Can't keep the owner of [^ ]*NETMAIL.2\\.MSG, left as it was\n",
                  std::regex::icase);
  EXPECT_TRUE(std::regex_search(r.output, line)) << r.output;
  EXPECT_EQ(hctest::ReadBytes(dir / "netmail/2.msg"), before);
}

// 0 without an error line, 2 with one; a mistyped statement is one.
TEST(RunTest, ExitStatusTellsOfErrorLines) {
  TempDir dir;
  MakeSmallNode(dir);
  hctest::RunResult r = RunHopcarry({}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;

  MakeSmallNode(dir, "ROUTE 2/2 3/3\n");
  r = RunHopcarry({}, dir.path());
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("\nUnknown statement 'ROUTE' in control file, line 4\n"),
            std::string::npos)
      << r.output;
}

// Under systemd (standard output is the stream JOURNAL_STREAM names) the
// error lines carry the journal's error priority, and only they; anywhere
// else nothing is marked.
TEST(RunTest, ErrorLinesReachTheJournalAsErrors) {
  TempDir dir;
  MakeSmallNode(dir, "ROUTE 2/2 3/3\nSEND-TO 99999/1\n");
  hctest::RunResult r =
      hctest::RunProgram(HOPCARRY_BIN, {}, dir.path(), hctest::JournalStream::kStdout);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.output.starts_with("Hopcarry V1.00")) << r.output;
  EXPECT_NE(r.output.find("\n<3>Unknown statement 'ROUTE' in control file, line 4\n"
                          "<3>Bad node address '99999/1' in control file, line 5\n"),
            std::string::npos)
      << r.output;
  std::string unmarked = r.output;
  for (size_t at; (at = unmarked.find("<3>")) != std::string::npos;) unmarked.erase(at, 3);
  EXPECT_EQ(hctest::StatusOfRun(unmarked), 2);
  // Every marked line is an error line, and every error line is marked.
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    bool marked = line.starts_with("<3>");
    EXPECT_EQ(marked, hctest::StatusOfRun(marked ? line.substr(3) : line) != 0) << line;
  }

  for (auto journal : {hctest::JournalStream::kOther, hctest::JournalStream::kUnset}) {
    r = hctest::RunProgram(HOPCARRY_BIN, {}, dir.path(), journal);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.find("<3>"), std::string::npos) << r.output;
  }
}

// --check reads the control file and its directories, reports, and changes
// nothing: no lock, no clean-up of the stale transit file, no message.
TEST(RunTest, CheckReportsAndChangesNothing) {
  TempDir dir;
  MakeSmallNode(dir, "ROUTE-TO 2/2 3/3\nKILL FILEFIX\n");
  auto before = hctest::Snapshot(dir.path());
  hctest::RunResult r = RunHopcarry({"--check"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(WithoutBanner(r.output),
            "Node statement, Address: 1/1\n"
            "Message directory is: NETMAIL\\\n"
            "File directory is: FILES\\\n"
            "3/3 will be routed to 2/2\n"
            "messages from 'FILEFIX' will killed\n"
            "MSGS directory 'NETMAIL\\': 1 files *.MSG\n"
            "FILES directory 'FILES\\': 1 files *.@HC\n"
            "ARCMAIL is not set\n"
            "OUTBOUND is not set\n"
            "This node is 1/1\n"
            "Check: no problems found\n");
  EXPECT_EQ(hctest::Snapshot(dir.path()), before);

  // Every problem is reported, and the check still changes nothing.
  hctest::WriteBytes(dir / "Hopcarry.Ctl",
                     "MSGS netmail\nFILES nowhere\nOUTBOUND netmail/1.msg\nROUTE 2/2 3/3\n");
  before = hctest::Snapshot(dir.path());
  r = RunHopcarry({"--check", "-E", "-O"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.output;
  for (const char* line : {
           "Unknown statement 'ROUTE' in control file, line 4\n",
           "Hopcarry ERROR: No NODE statement in control file\n",
           "Hopcarry ERR 2: Can't list FILES directory 'NOWHERE\\'\n",
           "Hopcarry ERR 20: Can't list OUTBOUND directory 'NETMAIL/1.MSG\\'\n",
           "Check: problems found, see the lines above\n",
       })
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  EXPECT_EQ(r.output.find("Scanning"), std::string::npos) << r.output;
  EXPECT_EQ(hctest::Snapshot(dir.path()), before);

  r = RunHopcarry({"--check", "-F", "missing.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(WithoutBanner(r.output), Unreadable("missing.ctl"));
}

// --check warns of what makes every file fail later: a FILES or OUTBOUND
// too deep for a transit path to fit a subject, and a neighbour routed
// through itself (its new attaches would travel under transit names). A
// directory whose transit paths just fit, and a real route, are quiet.
TEST(RunTest, CheckWarnsOfDeepDirectoriesAndRoutesThroughThemselves) {
  TempDir dir;
  // + separator + 12-character transit name; the outbound's transit files
  // are in its HOPCARRY directory.
  const std::string fits(71 - 12 - 1, 'f');
  const std::string deep(71 - 12 - 9, 'd');
  hctest::MakeDirs(dir / fits);
  hctest::MakeDirs(dir / deep);
  MakeSmallNode(dir, "ROUTE-TO 3/3 3/3\nROUTE-TO 2/2 4/4\nROUTE-TO 5/5 5/5\n");
  hctest::WriteBytes(dir / "Hopcarry.Ctl", hctest::ReadBytes(dir / "Hopcarry.Ctl") +
                                               "FILES " + fits + "\nOUTBOUND " + deep + "\n");
  hctest::RunResult r = RunHopcarry({"--check"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  std::string upper = deep;
  for (char& c : upper) c = 'D';
  EXPECT_NE(r.output.find("Warning: OUTBOUND directory '" + upper +
                          "\\' is too deep: a transit path there takes 72 characters, a "
                          "subject holds 71\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Warning: FILES"), std::string::npos) << r.output;
  const size_t three = r.output.find("Warning: 3/3 is routed through itself: name it in SEND-TO instead\n");
  const size_t five = r.output.find("Warning: 5/5 is routed through itself: name it in SEND-TO instead\n");
  EXPECT_NE(three, std::string::npos) << r.output;
  EXPECT_NE(five, std::string::npos) << r.output;
  EXPECT_LT(three, five) << r.output;
  EXPECT_EQ(r.output.find("4/4 is routed through"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("2/2 is routed through"), std::string::npos) << r.output;
}

// Everything on a node as the tree holds it: bytes, and when each file was
// last written and how many names it has, so that a file written anew with
// the same bytes, or a second name, shows too.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = e.path().string().substr(root.size());
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) {
      out[rel] = "<gone while looked at>";
      continue;
    }
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_nlink) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += " " + hctest::ReadBytes(e.path().string());
    out[rel] = what;
  }
  return out;
}

// -N is a dry run: with every kind of message, FLO entry and leftover on
// the node, it reports the steps it would take and changes nothing at all.
TEST(RunTest, DryRunReportsEveryStepAndChangesNothing) {
  TempDir dir;
  const std::string root = dir.path();
  hctest::WriteBytes(dir / "Hopcarry.Ctl",
                     "NODE 2/2\nMSGS " + root + "/netmail\nFILES " + root + "/files\nARCMAIL " +
                         root + "/arcmail\nOUTBOUND " + root + "/outbound\n"
                         "ROUTE-TO 3/3 5/5\nKILL ROBOT\n");
  constexpr uint16_t FA = hc::AttrFileAttached, L = hc::AttrLocal;
  auto put = [&](int n, const std::string& from, const std::string& subject,
                 hc::NodeAddress orig, hc::NodeAddress dest, uint16_t attr,
                 const std::string& text) {
    hctest::WriteBytes(dir / ("netmail/" + std::to_string(n) + ".msg"),
                       hctest::MessageFile(hctest::MakeHeader(from, "Sysop", subject, orig, dest,
                                                              attr),
                                           text));
  };
  auto kludge = [](hc::NodeAddress start, hc::NodeAddress final, const std::string& name) {
    return hc::TransitKludge(start, final, name) + "Hi\r";
  };
  // Sent on: a copy and a move.
  hctest::WriteBytes(dir / "src/REPORT.TXT", "report");
  put(1, "Sysop", root + "/src/REPORT.TXT", {2, 2}, {5, 5}, FA | L, "Hi\r");
  hctest::WriteBytes(dir / "arcmail/00050005.MO0", "bundle");
  put(2, "ARCmail", "00050005.MO0", {2, 2}, {5, 5}, FA | L, "");
  // Arrived: its own name back, a killed sender, its own name already.
  hctest::WriteBytes(dir / "files/01010001.@HC", "arrived");
  put(3, "Sysop", "01010001.@HC", {3, 3}, {2, 2}, FA, kludge({1, 1}, {2, 2}, "NEWS.ZIP"));
  hctest::WriteBytes(dir / "files/01010002.@HC", "killed");
  put(4, "ROBOT", "01010002.@HC", {3, 3}, {2, 2}, FA, kludge({1, 1}, {2, 2}, "ROBOT.ZIP"));
  hctest::WriteBytes(dir / "files/SAME.ZIP", "same");
  put(5, "Sysop", "SAME.ZIP", {3, 3}, {2, 2}, FA, kludge({1, 1}, {2, 2}, "same.zip"));
  // Passed on, an orphan, a direct attach.
  hctest::WriteBytes(dir / "files/01010003.@HC", "passing");
  put(6, "Sysop", "01010003.@HC", {1, 1}, {2, 2}, FA, kludge({1, 1}, {5, 5}, "PASS.ZIP"));
  hctest::WriteBytes(dir / "files/01010004.@HC", "orphan");
  put(7, "Sysop", "01010004.@HC", {1, 1}, {2, 2}, FA, kludge({1, 1}, {9, 9}, "LOST.ZIP"));
  put(8, "Sysop", root + "/src/REPORT.TXT", {2, 2}, {7, 7}, FA | L, "Hi\r");
  // Left behind: a transit file nothing names, an empty sent one, a move a
  // crash left with two names, a hidden temporary file a day old.
  hctest::WriteBytes(dir / "files/01010005.@HC", "stray");
  hctest::WriteBytes(dir / "outbound/01010006.@HC", "");
  hctest::WriteBytes(dir / "arcmail/OLD.MO1", "old bundle");
  std::filesystem::create_hard_link(dir / "arcmail/OLD.MO1", dir / "files/01010007.@HC");
  put(9, "ARCmail", root + "/files/01010007.@HC", {2, 2}, {3, 3}, FA | L,
      kludge({2, 2}, {5, 5}, "OLD.MO1"));
  hctest::WriteBytes(dir / "netmail/HOPCARRY.MOV", "#\t" + root + "/netmail/9.msg\t" + root +
                                                       "/files/01010007.@HC\t" + root +
                                                       "/arcmail/OLD.MO1\n");
  hctest::WriteBytes(dir / "netmail/.3.msg.1.tmp", "cut off");
  const auto dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(dir / "netmail/.3.msg.1.tmp", dayAgo);
  // FLO entries: a copy, a move, one sent and removed; and a journal line a
  // crash left, whose message was never written.
  hctest::WriteBytes(dir / "src/A.ZIP", "a");
  hctest::WriteBytes(dir / "src/B.ZIP", "b");
  hctest::WriteBytes(dir / "src/C.ZIP", "c");
  hctest::WriteBytes(dir / "outbound/00050005.FLO",
                     root + "/src/A.ZIP\r\n#" + root + "/src/B.ZIP\r\n^" + root + "/src/C.ZIP\r\n");
  hctest::WriteBytes(dir / "outbound/01010008.@HC", "a");
  hctest::WriteBytes(dir / "outbound/HOPCARRY.JNL",
                     "00050005.FLO\t30\t01010008.@HC\t-" + root + "/src/A.ZIP\n");

  const auto before = Tree(root);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-N", "-E"}, {"-N", "-O", "-E"}, {"-D", "-N", "-O", "-E"}}) {
    hctest::RunResult r = RunHopcarry(args, root);
    SCOPED_TRACE(r.output);
    const auto after = Tree(root);
    std::string changed;
    for (const auto& [rel, what] : after)
      if (!before.count(rel) || before.at(rel) != what) changed += " " + rel;
    for (const auto& [rel, what] : before)
      if (!after.count(rel)) changed += " -" + rel;
    EXPECT_EQ(changed, "");
    for (const char* step : {"Would write '", "Would link '", "Would delete '"})
      EXPECT_NE(r.output.find(step), std::string::npos) << step;
    // The messages it would rewrite: originated (1, 2), passed on (6), made
    // an orphan (7).
    for (int n : {1, 2, 6, 7}) {
      std::regex rewrite("Would write '[^']*NETMAIL\\\\" + std::to_string(n) + "\\.MSG'\n",
                         std::regex::icase);
      EXPECT_TRUE(std::regex_search(r.output, rewrite)) << "message #" << n;
    }
  }
  // The same node really run: there was work to do.
  RunHopcarry({"-O", "-E"}, root);
  EXPECT_NE(Tree(root), before);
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
            "Processing messages, 03/05/1987 09:05:03\n\n"
            "Export flag set\n" +
                Unreadable(path));
}

TEST_F(InProcessRun, LockFailure) {
  std::string path = ControlFile("NODE 1/1\nMSGS " + dir_.path() + "\n");
  // The control file upper-cases the directory and appends a backslash.
  std::string lock = dir_.path() + "\\HOPCARRY.LCK";
  for (char& c : lock) c = char(std::toupper(static_cast<unsigned char>(c)));

  // No lock, no run: it stops before it changes anything.
  env_.FailEvery(host::Call::kLock, EACCES);
  EXPECT_EQ(hc::RunHopcarry({"-F", path}, env_), 1);
  EXPECT_NE(env_.output().find("Hopcarry ERR 13: Can't lock '" + lock + "', nothing done\n"),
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
