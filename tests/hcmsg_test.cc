// The message tool through its binary, beside the real forwarder: what it
// lists, that an orphan's mark goes only once the route is there, and that
// the messages it writes are the forwarder's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/message_header.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hc::AttrFileAttached;
using hc::AttrLocal;
using hc::AttrOrphan;
using hc::AttrSent;
using hctest::RunResult;

// The working directory matters: without -F the tool looks for Hopcarry.Ctl there first, so most
// tests pass the node's own directory.
RunResult Hcmsg(const std::vector<std::string>& args, const std::string& cwd) {
  return hctest::RunProgram(HCMSG_BIN, args, cwd);
}

// Node 1/1 routing 3/3 via 2/2, its directories beside its control file.
class HcmsgNode : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with empty netmail and
  // files directories and the single route to 3/3. The member dir_ is already constructed when
  // this body runs.
  HcmsgNode() {
    hctest::MakeDirs(dir_ / "netmail");
    hctest::MakeDirs(dir_ / "files");
    Control("ROUTE-TO 2/2 3/3\n");
  }
  // Writes the whole file, not an addition to it: a test that changes the routes must repeat those
  // it wants to keep. The argument may hold other statements too, such as OUTBOUND.
  void Control(const std::string& routes) {
    hctest::WriteBytes(dir_ / "Hopcarry.Ctl", "NODE 1/1\nMSGS netmail\nFILES files\n" + routes);
  }
  // The origin is fixed at 2/2, even for messages marked Local, which is why the listings below
  // show "2/2 ->" for each message. The number n becomes the file name and so the message number.
  void Put(int n, const std::string& subject, hc::NodeAddress dest, uint16_t attr,
           const std::string& text) {
    hctest::WriteBytes(dir_ / ("netmail/" + std::to_string(n) + ".msg"),
                       hctest::MessageFile(hctest::MakeHeader("Sysop", "Sysop", subject, {2, 2},
                                                              dest, attr),
                                           text));
  }
  std::string Msg(int n) { return dir_ / ("netmail/" + std::to_string(n) + ".msg"); }

  hctest::TempDir dir_;
};

TEST_F(HcmsgNode, ListsMessagesAndTransitFilesWithTheirState) {
  // The HOPCARRY line holds the node that forwarded the file, its final destination and its
  // original name. The header is addressed to 1/1, this node, while the file is bound for 5/5.
  Put(2, "0202AAAA.@HC", {1, 1}, AttrFileAttached | AttrSent, "\x01HOPCARRY: 2/2 5/5 A.ZIP\rhi\r");
  Put(3, "0202BBBB.@HC", {1, 1}, AttrFileAttached | AttrOrphan,
      "\x01HOPCARRY: 2/2 5/5 B.ZIP\r");
  Put(4, "/src/C.ZIP", {3, 3}, AttrFileAttached | AttrLocal, "");
  Put(5, "", {4, 4}, 0, "plain netmail\r");
  hctest::WriteBytes(dir_ / "files/0202AAAA.@HC", "aaaa");
  // No message has this name as its subject, so it must be listed as a file the clean-up will
  // take.
  hctest::WriteBytes(dir_ / "files/0202CCCC.@HC", "cc");
  const auto before = hctest::Snapshot(dir_.path());

  RunResult r = Hcmsg({"list"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // The numbers in brackets are the attribute bits added up: FileAttached is 0x0010, Sent 0x0008,
  // Orphan 0x0040 and Local 0x0100, so #2 shows 0x0018 and #4 shows 0x0110. Each piece is looked
  // for separately, so the test fixes the wording and columns but not the order of the pieces.
  for (const char* line : {
           "Netmail area NETMAIL\\: 4 messages\n",
           "  #2     2/2 -> 1/1  Sent FileAttached (0x0018)  0202AAAA.@HC\n"
           "         forwarded to 5/5, received, to pass on\n",
           "  #3     2/2 -> 1/1  FileAttached Orphan (0x0050)  0202BBBB.@HC\n"
           "         orphan: no route to 5/5 (clear with unorphan)\n",
           "  #4     2/2 -> 3/3  FileAttached Local (0x0110)  /src/C.ZIP\n"
           "         attach to a routed node, forwarded by -E\n",
           "         no file attached\n",
           "Transit files in FILES\\: 2\n",
           "  0202AAAA.@HC          4 bytes  named by #2\n",
           "  0202CCCC.@HC          2 bytes  named by no message: the next run's clean-up removes it\n",
       })
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  EXPECT_EQ(hctest::Snapshot(dir_.path()), before);  // a listing changes nothing

  // With an outbound: the FLO export's directory (once an export made it)
  // and the outbound itself.
  Control("OUTBOUND outb\nROUTE-TO 2/2 3/3\n");
  hctest::MakeDirs(dir_ / "outb");
  r = Hcmsg({"list"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // The outbound exists but its HOPCARRY subdirectory does not yet, so the listing must pass over
  // it without a line or an error.
  EXPECT_EQ(r.output.find("HOPCARRY"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Transit files in OUTB\\: 0\n"), std::string::npos) << r.output;
  // The subject is a full host path here, not a bare name as in #2; the listing still has to match
  // it to the file and report "named by #6".
  Put(6, dir_ / "outb/HOPCARRY/0101DDDD.@HC", {2, 2}, AttrFileAttached | AttrLocal,
      "\x01HOPCARRY: 1/1 3/3 D.ZIP\r");
  hctest::WriteBytes(dir_ / "outb/HOPCARRY/0101DDDD.@HC", "ddd");
  r = Hcmsg({"list"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // Searched for as one string, so the order is fixed: the export directory first, then the
  // outbound. The outbound still counts 0 because a file in its subdirectory is not its own.
  EXPECT_NE(r.output.find("Transit files in OUTB\\HOPCARRY\\: 1\n"
                          "  0101DDDD.@HC          3 bytes  named by #6\n"
                          "Transit files in OUTB\\: 0\n"),
            std::string::npos)
      << r.output;
}

TEST_F(HcmsgNode, AnOrphanIsClearedOnlyOnceItsRouteIsThere) {
  const std::string text = "\x01HOPCARRY: 2/2 5/5 B.ZIP\rhello\r";
  // Sent is set beside Orphan so that the test can tell clearing one bit from resetting the whole
  // attribute.
  Put(3, "0202BBBB.@HC", {1, 1}, AttrFileAttached | AttrSent | AttrOrphan, text);
  hctest::WriteBytes(dir_ / "files/0202BBBB.@HC", "data");
  const std::string orphan = hctest::ReadBytes(Msg(3));

  RunResult r = Hcmsg({"unorphan", Msg(3)}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "hcmsg: " + Msg(3) +
                          ": no ROUTE-TO for 5/5 yet; the next run would mark it Orphan again\n");
  // A refusal must leave the file byte for byte as it was, mark included.
  EXPECT_EQ(hctest::ReadBytes(Msg(3)), orphan);

  Control("ROUTE-TO 2/2 3/3\nROUTE-TO 4/4 5/5\n");
  // Run from "/", so the control file has to come from -F and the message from its full path.
  r = Hcmsg({"unorphan", "-F", dir_ / "Hopcarry.Ctl", Msg(3)}, "/");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, Msg(3) + ": Orphan cleared; the next run forwards it to 5/5\n");
  // Only the mark changed.
  hc::MessageHeader h = hctest::HeaderOf(hctest::ReadBytes(Msg(3)));
  EXPECT_EQ(h.attribute, AttrFileAttached | AttrSent);
  // Behind the header the file holds the text and a closing NUL; comparing both shows that the
  // body was not rewritten.
  EXPECT_EQ(hctest::ReadBytes(Msg(3)).substr(hc::kHeaderSize), text + '\0');
  // A second unorphan is an error with status 1, not a silent success.
  r = Hcmsg({"unorphan", Msg(3)}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "hcmsg: " + Msg(3) + " is not marked Orphan\n");

  // The next run passes it on.
  r = hctest::RunHopcarry({}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Message #3, In-Transit from 2/2 to 5/5 via 4/4\n"), std::string::npos)
      << r.output;
}

TEST_F(HcmsgNode, AnAttachItWritesIsForwardedByTheNextRun) {
  hctest::WriteBytes(dir_ / "send/NEWS.ZIP", "news");
  // Message 7 is there to fix the new number: the attach takes the one after it, 8. In an empty
  // area the first message is 2, as the root test below shows.
  Put(7, "", {4, 4}, 0, "");
  RunResult r = Hcmsg({"attach", "3/3", dir_ / "send/NEWS.ZIP", "a test\n"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // The message's path as it is on disk.
  EXPECT_EQ(r.output, "Message #8 to 3/3 attaches " + (dir_ / "send/NEWS.ZIP") + ": " + Msg(8) +
                          "\n");
  hc::MessageHeader h = hctest::HeaderOf(hctest::ReadBytes(Msg(8)));
  EXPECT_EQ(h.attribute, AttrFileAttached | AttrLocal);
  // Net and node in one check: NODE 1/1 gives 1 * 100 + 1 = 101. The origin comes from the control
  // file, not from an argument.
  EXPECT_EQ(h.origNet * 100 + h.origNode, 101);
  // The line feed of the argument is stored as a carriage return, the line end of message text,
  // and a NUL closes it.
  EXPECT_EQ(hctest::ReadBytes(Msg(8)).substr(hc::kHeaderSize), std::string("a test\r") + '\0');

  r = hctest::RunHopcarry({"-E"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Message #8, Sending to 3/3 via 2/2\n"), std::string::npos) << r.output;
}

// attach refuses a file that is not there, or that the node's user (the
// owner of the netmail directory, who runs the forwarder) cannot read: the
// attach would fail at every run.
TEST_F(HcmsgNode, AttachRefusesAFileTheNodeCannotSend) {
  const auto before = hctest::Snapshot(dir_.path());
  RunResult r = Hcmsg({"attach", "3/3", dir_ / "send/NONE.ZIP"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "hcmsg: can't attach " + (dir_ / "send/NONE.ZIP") +
                          ": No such file or directory\n");
  EXPECT_EQ(hctest::Snapshot(dir_.path()), before);
  // The missing-file half above runs for any user; only the part that hands netmail to uid 65534
  // needs root.
  if (getuid() != 0) GTEST_SKIP() << "needs root to give the node to another user";
  hctest::WriteBytes(dir_ / "send/SECRET.ZIP", "secret");
  ASSERT_EQ(0, chmod((dir_ / "send/SECRET.ZIP").c_str(), 0600));
  // The node's directory is opened to others, so that it is not what bars uid 65534; the file
  // itself has mode 0600. Root could read the file, so the refusal shows that the tool judges by
  // the owner of netmail and not by its own rights.
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
  ASSERT_EQ(0, chown((dir_ / "netmail").c_str(), 65534, 65534));
  // Taken anew because the tree now holds SECRET.ZIP.
  const auto withSecret = hctest::Snapshot(dir_.path());
  r = Hcmsg({"attach", "3/3", dir_ / "send/SECRET.ZIP"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "hcmsg: can't attach " + (dir_ / "send/SECRET.ZIP") +
                          ": the node's user (uid 65534) can't read it: Permission denied\n");
  EXPECT_EQ(hctest::Snapshot(dir_.path()), withSecret);
}

// Run as root, hcmsg writes its messages as the node's user (the owner and
// group of the netmail directory), so that the forwarder run as that user
// can rewrite them.
TEST_F(HcmsgNode, AsRootItWritesMessagesAsTheNodesUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  hctest::WriteBytes(dir_ / "send/NEWS.ZIP", "news");
  // The directories and the file must be open to uid 65534, or attach would refuse the file as in
  // the test before.
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
  ASSERT_EQ(0, chmod((dir_ / "send").c_str(), 0755));
  ASSERT_EQ(0, chmod((dir_ / "send/NEWS.ZIP").c_str(), 0644));
  ASSERT_EQ(0, chown((dir_ / "netmail").c_str(), 65534, 65534));
  RunResult r = Hcmsg({"attach", "3/3", dir_ / "send/NEWS.ZIP"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.output;
  r = Hcmsg({"new", Msg(9), "A", "B", "1/1", "3/3", "FileAttached", "x"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.output;
  // Message 2 comes from attach, which chose the number itself; message 9 was written by new to
  // the path it was given.
  for (int n : {2, 9}) {
    struct stat st;
    ASSERT_EQ(0, stat(Msg(n).c_str(), &st)) << n;
    EXPECT_EQ(st.st_uid, 65534u) << n;
    EXPECT_EQ(st.st_gid, 65534u) << n;
  }
  // The forwarder, run as that user, forwards it.
  ASSERT_EQ(0, chown((dir_ / "files").c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod((dir_ / "Hopcarry.Ctl").c_str(), 0644));
  // Message 9 served only for the ownership check and is removed, so that the run has just the
  // attach to handle.
  ASSERT_EQ(0, unlink(Msg(9).c_str()));
  // Group and supplementary groups are dropped along with the user, so no right left over from
  // root can hide a file the node's user could not open.
  r = hctest::RunProgram("/usr/bin/setpriv",
                         {"--reuid=65534", "--regid=65534", "--clear-groups", HOPCARRY_BIN, "-E"},
                         dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Message #2, Sending to 3/3 via 2/2\n"), std::string::npos) << r.output;
}

// A forwarded attach received here and not marked Sent (as a user or a
// tool stored it) is passed on by the next run, and listed so.
TEST_F(HcmsgNode, AReceivedForwardedAttachWithoutSentIsListedAsPassedOn) {
  Put(2, "0202AAAA.@HC", {1, 1}, AttrFileAttached, "\x01HOPCARRY: 2/2 5/5 A.ZIP\rhi\r");
  // The route to 5/5 via 4/4 has to be there for the run to pass the file on; the fixture's own
  // routes have none.
  Control("ROUTE-TO 2/2 3/3\nROUTE-TO 4/4 5/5\n");
  hctest::WriteBytes(dir_ / "files/0202AAAA.@HC", "aaaa");
  RunResult r = Hcmsg({"list"}, dir_.path());
  EXPECT_NE(r.output.find("forwarded to 5/5, received, to pass on\n"), std::string::npos)
      << r.output;
  r = hctest::RunHopcarry({}, dir_.path());
  EXPECT_NE(r.output.find("Message #2, In-Transit from 2/2 to 5/5 via 4/4\n"), std::string::npos)
      << r.output;
}

// Without a control file in the current directory, the packaged one in
// /etc is the node's. Shown in a mount namespace of its own, so that the
// machine's /etc stays as it is.
TEST_F(HcmsgNode, FindsThePackagedControlFileFromAnyDirectory) {
  if (getuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  const std::string ctl = hctest::ReadBytes(dir_ / "Hopcarry.Ctl");
  // The directories are written as full paths because this file is copied to /etc/hopcarry, away
  // from the node's tree.
  hctest::WriteBytes(dir_ / "etc.ctl", "NODE 1/1\nMSGS " + (dir_ / "netmail") + "\nFILES " +
                                           (dir_ / "files") + "\n");
  hctest::MakeDirs(dir_ / "up");
  hctest::MakeDirs(dir_ / "work");
  // An empty directory to start from: the node's own directory holds a Hopcarry.Ctl, which would
  // be found first.
  hctest::MakeDirs(dir_ / "elsewhere");
  Put(2, "", {4, 4}, 0, "plain netmail\r");
  // The private mount keeps the overlay from spreading to the machine's own mounts, and writes to
  // /etc land in "up". Exit status 77 is the script's sign that the mounts failed, which turns
  // into a skip. The final exec makes the tool's status that of the script.
  const std::string script =
      "mount --make-rprivate / && mount -t overlay overlay -o lowerdir=/etc,upperdir=" +
      (dir_ / "up") + ",workdir=" + (dir_ / "work") + " /etc || exit 77; mkdir -p /etc/hopcarry && cp " +
      (dir_ / "etc.ctl") + " /etc/hopcarry/Hopcarry.Ctl && exec " + HCMSG_BIN + " list";
  RunResult r = hctest::RunProgram("/usr/bin/unshare", {"-m", "sh", "-c", script},
                                   dir_ / "elsewhere");
  if (r.status == 77) GTEST_SKIP() << "no overlay mount here";
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(": 1 messages\n"), std::string::npos) << r.output;
}

TEST(HcmsgCommandLine, UsageVersionAndMistakes) {
  hctest::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string start;
  };
  // Status 2 stands for a missing or unknown command or a missing argument, 1 for an unknown
  // option or a file that can't be read. No control file exists here, yet "list -x" must complain
  // of the option: options are judged before any file is opened.
  const Case cases[] = {
      {{"--help"}, 0, "usage: hcmsg list"},
      {{"-h"}, 0, "usage: hcmsg list"},
      {{"--version"}, 0, "hcmsg 1.00\n"},
      {{}, 2, "usage: hcmsg list"},
      {{"frobnicate"}, 2, "hcmsg: unknown command 'frobnicate'\nusage: hcmsg list"},
      {{"show"}, 2, "usage: hcmsg list"},
      {{"show", dir / "none.msg"}, 1, "hcmsg: can't read " + (dir / "none.msg") + " (error 2)"},
      {{"list"}, 1, "hcmsg: can't read control file 'Hopcarry.Ctl': No such file or directory"},
      // An option it does not know: the usage, a line naming it, status 1.
      {{"--dry-run"}, 1, "hcmsg: unknown option '--dry-run'\nusage: hcmsg list"},
      {{"list", "-x"}, 1, "hcmsg: unknown option '-x'\nusage: hcmsg list"},
      {{"attach", "--force", "3/3", "F"}, 1, "hcmsg: unknown option '--force'\nusage: hcmsg list"},
      {{"unorphan", "-F", "a.ctl", "-n", "1.msg"}, 1, "hcmsg: unknown option '-n'\nusage: hcmsg list"},
      {{"show", "-x", "1.msg"}, 1, "hcmsg: unknown option '-x'\nusage: hcmsg list"},
      {{"set", "-q", "+Sent"}, 1, "hcmsg: unknown option '-q'\nusage: hcmsg list"},
  };
  for (const Case& c : cases) {
    // The case without arguments has no first word to show, so it is named "(none)".
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    RunResult r = Hcmsg(c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.output.starts_with(c.start)) << r.output;
  }
  // None of these calls may leave a file behind, the failed attach and set included.
  EXPECT_TRUE(hctest::Snapshot(dir.path()).empty());
}

}  // namespace
