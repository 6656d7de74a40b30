// The transit store clean-up: which transit files go, in both forms, and
// that nothing goes when the netmail area was not read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "common/format.h"
#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using namespace std::string_literals;
using hc::NodeAddress;
using hctest::Exists;
using hctest::TempDir;
using hctest::WriteBytes;

constexpr uint16_t FA = hc::AttrFileAttached;

const char kControl[] = "NODE 1/1\nMSGS netmail\nFILES files\nOUTBOUND outbound\n";

void PutMessage(const TempDir& dir, const std::string& name, const std::string& subject,
                uint16_t attribute, NodeAddress orig = {2, 2}) {
  hc::MessageHeader h = hctest::MakeHeader("Sender", "Sysop", subject, orig, {1, 1}, attribute);
  WriteBytes(dir / ("netmail/" + name), hctest::MessageFile(h, "Hi\r"));
}

// What the clean-up printed, behind its heading.
std::string CleanupOutput(const std::string& output) {
  const std::string heading = "\nDiscarding old in-transit files...\n";
  size_t from = output.find(heading);
  size_t to = output.find("\nProcessing Attach Messages...\n");
  if (from == std::string::npos || to == std::string::npos) return "no clean-up in: " + output;
  from += heading.size();
  return output.substr(from, to - from);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct ReferenceCase {
  const char* file;     // a transit file in FILES, as spelled on disk
  const char* message;  // the message that attaches it ("" for none)
  std::string subject;
  uint16_t attribute;
  NodeAddress orig;
  bool kept;
};

// Listed in this order (the capitalised names' byte order).
const ReferenceCase kReferenceCases[] = {
    {"0101ABCD.@HC", "10.msg", "C:\\OTHER\\0101ABCD.@HC", FA, {2, 2}, true},  // directory ignored
    {"0101ABCE.@HC", "11.msg", "FILES\\0101abce.@hc", FA, {2, 2}, true},  // other case
    {"0101abcf.@hc", "12.msg", "0101ABCF.@HC", FA, {2, 2}, true},  // listed in capitals
    {"0101ABD0.@HC", "", "", 0, {2, 2}, false},                    // attached by nothing
    {"0101ABD1.@HC", "13.msg", "0101ABD1.@HC", FA | hc::AttrSent, {2, 2}, false},
    {"0101ABD2.@HC", "14.msg", "0101ABD2.@HC", FA | hc::AttrOrphan, {2, 2}, true},  // waits
    {"0101ABD3.@HC", "15.msg", "0101ABD3.@HC", FA | hc::AttrCrash, {1, 1}, true},  // local crash
    {"0101ABD4.@HC", "0099.msg", "0101ABD4.@HC", FA | hc::AttrSent, {2, 2}, true},  // no number
    {"0101ABD5.@HC", "16.msg", "0101ABD5.@HC", 0, {2, 2}, false},  // not an attach
    {"0101ABD6.@HC", "17.msg", "C:/X/0101ABD6.@HC", FA, {2, 2}, true},  // a slash separates too
    {"0101ABD7.@HC", "18.msg", "0101ABD7.@HC extra", FA, {2, 2}, false},  // whole name only
};

TEST(TransitCleanupTest, UnreferencedFilesGo) {
  TempDir dir;
  WriteBytes(dir / "Hopcarry.Ctl", kControl);
  std::string expected;
  for (const ReferenceCase& c : kReferenceCases) {
    WriteBytes(dir / ("files/"s + c.file), "data");
    if (*c.message) PutMessage(dir, c.message, c.subject, c.attribute, c.orig);
    if (!c.kept) expected += "Deleting FILES\\" + Upper(c.file) + ", unreferenced transit file\n";
  }
  WriteBytes(dir / "files/KEEP.ZIP", "");
  WriteBytes(dir / "files/0101ABD8.@HC/inside", "");  // a directory is no transit file
  WriteBytes(dir / "outbound/0101ABD9.@HC", "");

  hctest::RunResult r = hctest::RunHopcarry({"-D"}, dir.path());
  EXPECT_EQ(CleanupOutput(r.output), expected);
  for (const ReferenceCase& c : kReferenceCases)
    EXPECT_EQ(Exists(dir / ("files/"s + c.file)), c.kept) << c.file;
  EXPECT_TRUE(Exists(dir / "files/KEEP.ZIP"));
  EXPECT_TRUE(Exists(dir / "files/0101ABD8.@HC/inside"));
  EXPECT_TRUE(Exists(dir / "outbound/0101ABD9.@HC"));
}

TEST(TransitCleanupTest, EmptyNetmailAreaLeavesNothingReferenced) {
  TempDir dir;
  WriteBytes(dir / "Hopcarry.Ctl", kControl);
  hctest::MakeDirs(dir / "netmail");
  WriteBytes(dir / "files/0101ABCD.@HC", "data");
  WriteBytes(dir / "files/0101ABCE.@HC", "");
  hctest::RunResult r = hctest::RunHopcarry({}, dir.path());
  EXPECT_EQ(CleanupOutput(r.output), "");  // deletions are reported only with -D
  EXPECT_FALSE(Exists(dir / "files/0101ABCD.@HC"));
  EXPECT_FALSE(Exists(dir / "files/0101ABCE.@HC"));
}

// With -O the outbound is cleaned too: empty transit files (sent and
// truncated by the mailer), and those this node made that nothing names
// (sent by a tosser, which copies them). FILES is cleaned as in the other
// form. So is the export's own directory in the outbound, where the FLO
// export keeps its transit files now; the outbound itself holds an older
// version's, and the tosser's copies where it packs into the outbound.
TEST(TransitCleanupTest, OpusFormCleansTheOutboundToo) {
  for (const std::string sub : {"HOPCARRY/", ""}) {
    SCOPED_TRACE("outbound/" + sub);
    TempDir dir;
    WriteBytes(dir / "Hopcarry.Ctl", kControl);
    hctest::MakeDirs(dir / "netmail");
    hctest::MakeDirs(dir / "outbound/HOPCARRY");
    const std::string at = "outbound/" + sub;
    const std::string text = sub.empty() ? "OUTBOUND\\" : "OUTBOUND\\HOPCARRY\\";
    WriteBytes(dir / (at + "0001ABCD.@HC"), "");
    WriteBytes(dir / (at + "0001abce.@hc"), "x");      // another node's
    WriteBytes(dir / (at + "0101ABCF.@HC"), "sent");   // made here, named by nothing
    WriteBytes(dir / (at + "0101ABD0.@HC"), "listed");  // listed in a FLO file
    WriteBytes(dir / (at + "0101ABD1.@HC"), "named");   // a message names it
    WriteBytes(dir / "outbound/00020002.FLO", text + "0101ABD0.@HC\r\n");
    hctest::WriteBytes(dir / "netmail/3.msg",
                       hctest::MessageFile(hctest::MakeHeader("Hopcarry", "Hopcarry",
                                                              dir.path() + "/" + at + "0101ABD1.@HC",
                                                              {1, 1}, {2, 2}, FA | hc::AttrLocal),
                                           "\x01HOPCARRY: 1/1 3/3 A.ZIP\rHi\r"));
    WriteBytes(dir / (at + "EMPTY.ZIP"), "");
    WriteBytes(dir / "files/0101ABD2.@HC", "");  // made here, named by nothing

    hctest::RunResult r = hctest::RunHopcarry({"-D", "-O"}, dir.path());
    EXPECT_EQ(CleanupOutput(r.output),
              "Length of '" + text + "0001ABCD.@HC' is 0 bytes\n"
              "'" + text + "0001ABCD.@HC' removed\n"
              "Length of '" + text + "0001ABCE.@HC' is 1 bytes\n"
              "Length of '" + text + "0101ABCF.@HC' is 4 bytes\n"
              "Length of '" + text + "0101ABD0.@HC' is 6 bytes\n"
              "Length of '" + text + "0101ABD1.@HC' is 5 bytes\n"
              "Deleting " + text + "0101ABCF.@HC, unreferenced transit file\n"
              "Deleting FILES\\0101ABD2.@HC, unreferenced transit file\n");
    EXPECT_FALSE(Exists(dir / (at + "0001ABCD.@HC")));
    EXPECT_TRUE(Exists(dir / (at + "0001abce.@hc")));
    EXPECT_FALSE(Exists(dir / (at + "0101ABCF.@HC")));
    EXPECT_TRUE(Exists(dir / (at + "0101ABD0.@HC")));
    EXPECT_TRUE(Exists(dir / (at + "0101ABD1.@HC")));
    EXPECT_TRUE(Exists(dir / (at + "EMPTY.ZIP")));
    EXPECT_FALSE(Exists(dir / "files/0101ABD2.@HC"));
  }

  TempDir dir;
  WriteBytes(dir / "Hopcarry.Ctl", kControl);
  hctest::MakeDirs(dir / "netmail");
  // Nothing of this node's goes while a FLO file could not be read (its
  // node busy) or an export journal waits to be settled.
  WriteBytes(dir / "outbound/HOPCARRY/0101ABD3.@HC", "sent");
  WriteBytes(dir / "outbound/00040004.FLO", "A.ZIP\r\n");
  WriteBytes(dir / "outbound/00040004.bsy", "");
  hctest::RunHopcarry({"-O", "-E"}, dir.path());
  EXPECT_TRUE(Exists(dir / "outbound/HOPCARRY/0101ABD3.@HC"));
  std::remove((dir / "outbound/00040004.bsy").c_str());
  WriteBytes(dir / "outbound/HOPCARRY.JNL", "");
  hctest::RunHopcarry({"-O"}, dir.path());
  EXPECT_TRUE(Exists(dir / "outbound/HOPCARRY/0101ABD3.@HC"));
}

// Mail in flight: a transit file another node made may lie here before its
// message is tossed. It is kept, and goes, with a line, only once it is a
// week old, or at once when a message that is done names it.
TEST(TransitCleanupTest, AnotherNodesTransitFileIsKeptForAWeek) {
  TempDir dir;
  WriteBytes(dir / "Hopcarry.Ctl", kControl);
  hctest::MakeDirs(dir / "netmail");
  WriteBytes(dir / "files/0202AAA1.@HC", "in flight");
  WriteBytes(dir / "files/0202AAA2.@HC", "left long ago");
  WriteBytes(dir / "files/0202AAA3.@HC", "sent on");
  WriteBytes(dir / "files/0202AAA4.@HC", "almost a week");
  const int64_t now = time(nullptr);
  for (auto [name, age] : {std::pair{"0202AAA2.@HC", 8 * 86400}, {"0202AAA4.@HC", 6 * 86400}}) {
    struct timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / ("files/"s + name)).c_str(), times, 0));
  }
  // Sent and Local: passed on here and exported by the tosser.
  PutMessage(dir, "3.msg", "0202AAA3.@HC", FA | hc::AttrSent | hc::AttrLocal, {1, 1});

  hctest::RunResult r = hctest::RunHopcarry({}, dir.path());
  EXPECT_EQ(CleanupOutput(r.output),
            "Deleting FILES\\0202AAA2.@HC, another node's transit file older than seven days\n");
  EXPECT_TRUE(Exists(dir / "files/0202AAA1.@HC"));
  EXPECT_FALSE(Exists(dir / "files/0202AAA2.@HC"));
  EXPECT_FALSE(Exists(dir / "files/0202AAA3.@HC"));
  EXPECT_TRUE(Exists(dir / "files/0202AAA4.@HC"));
}

// A mailer that lower-cases received names leaves 0101aaaa.@hc; a subject
// written as the file's host path, spelled as on disk, still names it, this
// node's at once as another node's once old.
TEST(TransitCleanupTest, AHostPathSubjectNamesItsFileWhateverTheCase) {
  TempDir dir;
  WriteBytes(dir / "Hopcarry.Ctl", kControl);
  const int64_t now = time(nullptr);
  for (const char* name : {"0101aaaa.@hc", "0202bbbb.@hc"}) {
    WriteBytes(dir / ("files/"s + name), "on its way");
    struct timespec times[2] = {{now - 8 * 86400, 0}, {now - 8 * 86400, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / ("files/"s + name)).c_str(), times, 0));
  }
  // Passed on here (Local), waiting for the tosser.
  PutMessage(dir, "2.msg", dir / "files/0101aaaa.@hc", FA | hc::AttrLocal, {1, 1});
  PutMessage(dir, "3.msg", dir / "files/0202bbbb.@hc", FA | hc::AttrLocal, {1, 1});

  hctest::RunResult r = hctest::RunHopcarry({"-D"}, dir.path());
  EXPECT_EQ(CleanupOutput(r.output), "");
  EXPECT_TRUE(Exists(dir / "files/0101aaaa.@hc"));
  EXPECT_TRUE(Exists(dir / "files/0202bbbb.@hc"));
}

TEST(TransitCleanupTest, DirectoriesThatCannotBeListed) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"-D"}, ""},        // no FILES directory: nothing to do
      {{"-D", "-O"}, ""},  // no OUTBOUND directory
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "Hopcarry.Ctl", kControl);
    hctest::MakeDirs(dir / "netmail");
    hctest::RunResult r = hctest::RunHopcarry(c.args, dir.path());
    EXPECT_EQ(CleanupOutput(r.output), c.output);
  }
}

// A node run in-process, so that a fault can be injected into the scan.
struct FaultCase {
  const char* name;
  host::Call call;
  const char* pathPart;  // "" for no fault
  bool missingNetmail;
  bool shortFile;
  bool kept;
};

const FaultCase kFaultCases[] = {
    {"nothing wrong", host::Call::kList, "", false, false, false},
    {"netmail listing fails", host::Call::kList, "NETMAIL", false, false, true},
    {"netmail directory missing", host::Call::kList, "", true, false, true},
    {"message cannot be opened", host::Call::kOpenRead, "5.MSG", false, false, true},
    {"message cannot be read", host::Call::kRead, "5.MSG", false, false, true},
    {"message too short", host::Call::kList, "", false, true, true},
};

TEST(TransitCleanupTest, NetmailNotFullyReadKeepsEverything) {
  const std::string kKept =
      "Hopcarry ERROR: netmail area not fully read, transit files kept\n";
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "Hopcarry.Ctl", "NODE 1/1\nMSGS " + dir.path() + "/netmail\nFILES " +
                                         dir.path() + "/files\n");
    if (!c.missingNetmail) PutMessage(dir, "5.msg", "A.ZIP", FA);
    if (c.shortFile) WriteBytes(dir / "netmail/6.msg", "short");
    WriteBytes(dir / "files/0101ABCD.@HC", "data");

    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    host::FaultEnv env(base.get());
    if (*c.pathPart) env.FailEvery(c.call, EIO, c.pathPart);
    int status = hc::RunHopcarry({"-D", "-F", dir / "Hopcarry.Ctl"}, env);
    EXPECT_EQ(status, hctest::StatusOfRun(env.output()));
    EXPECT_EQ(Exists(dir / "files/0101ABCD.@HC"), c.kept);
    std::string cleanup = CleanupOutput(env.output());
    if (c.kept) {
      EXPECT_EQ(cleanup, kKept);
    } else {
      EXPECT_EQ(cleanup, "Deleting " + Upper(dir.path()) + "/FILES\\0101ABCD.@HC, "
                         "unreferenced transit file\n");
    }
  }
}

}  // namespace

namespace {

// Hidden temporary files a crash left behind go once plainly stale: their
// writer is gone, or they are a day old. Through the real program.
TEST(StaleTemporaries, GoOnceTheirWriterIsGoneOrADayHasPassed) {
  TempDir dir;
  WriteBytes(dir / "Hopcarry.Ctl", std::string(kControl) + "ARCMAIL arcmail\n");
  for (const char* d : {"netmail", "files", "outbound/HOPCARRY", "arcmail"})
    hctest::MakeDirs(dir / d);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  int status = 0;
  waitpid(gone, &status, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(getpid());
  struct Case {
    std::string path;
    bool old;
    bool stays;
  } cases[] = {
      {"netmail/.5.MSG." + dead + ".tmp", false, false},     // writer gone
      {"files/.0101000A.@HC." + dead + ".tmp", false, false},
      {"outbound/.00020002.FLO." + dead + ".tmp", false, false},
      {"outbound/HOPCARRY/.0101000B.@HC." + dead + ".tmp", false, false},
      {"arcmail/.0000FFF1.MO0." + dead + ".tmp", false, false},
      {"netmail/.6.MSG." + live + ".tmp", false, true},      // writer still at work
      {"netmail/.7.MSG." + live + ".tmp", true, false},      // a day old
      {"netmail/.notes.txt", true, true},                    // not one of ours
  };
  for (const Case& c : cases) {
    WriteBytes(dir / c.path, "partial");
    if (c.old) {
      struct timespec times[2] = {{time(nullptr) - 2 * 24 * 3600, 0}, {time(nullptr) - 2 * 24 * 3600, 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / c.path).c_str(), times, 0));
    }
  }
  hctest::RunResult r = hctest::RunHopcarry({"-O"}, dir.path());
  for (const Case& c : cases) EXPECT_EQ(c.stays, Exists(dir / c.path)) << c.path << "\n" << r.output;
}

}  // namespace
