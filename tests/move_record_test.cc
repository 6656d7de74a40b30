// The move record: a move into the transit store that a failed step left
// half done is finished by a later run from what that run reads and finds,
// never taken for done. The whole forwarder in-process, with faults
// injected, then a run without them.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "common/stored_message.h"
#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/node_dir.h"
#include "support/programs.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string kData("file\x1A\r\n\xFF", 8);

Files NodeFiles(const std::string& root) {
  Files files = hctest::Snapshot(root);
  files.erase("netmail/HOPCARRY.LCK");
  return files;
}

// One run of the forwarder with every call of one kind (on paths holding
// `pathPart`) failing, then one without faults.
struct Fault {
  const char* name;
  host::Call call;
  int err;
  const char* pathPart;
  int status;  // of the run with the fault
};

TEST(MoveRecord, AHalfDoneMoveIsNeverSettledAsDone) {
  const Fault kFaults[] = {
      {"the message's directory entry cannot be made durable", host::Call::kSyncDir, EIO, "1.msg", 2},
      {"the source's directory cannot be made durable", host::Call::kSyncDir, EIO, "MAIL.ARC", 2},
      // Emptied in place once the transit file has data of its own.
      {"the source cannot be removed", host::Call::kDelete, EACCES, "MAIL.ARC", 0},
  };
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    hctest::TempDir tmp;
    hctest::TestNode node{tmp / "node", {2, 2}};
    hctest::MakeNode(node, "ROUTE-TO 3/3 5/5\r\n");
    hctest::WriteBytes(node.Arcmail() + "/MAIL.ARC", kData);
    hctest::WriteBytes(node.Netmail() + "/1.msg",
                       hctest::MessageFile(hctest::MakeHeader("ARCmail", "Sysop", "MAIL.ARC", {2, 2}, {5, 5},
                                                              hc::AttrFileAttached | hc::AttrLocal),
                                           "Hi\r"));
    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    for (bool faulty : {true, false}) {
      host::FaultEnv env(base.get());
      if (faulty) env.FailEvery(f.call, f.err, f.pathPart);
      int status = hc::RunHopcarry({"-E", "-F", node.ControlFile()}, env);
      // The failed step is reported; the run without faults has none.
      EXPECT_EQ(status, faulty ? f.status : 0) << env.output();
    }
    // The data is in one place only: the transit file the message names.
    Files after = NodeFiles(node.root);
    hc::MessageHeader h = hctest::HeaderOf(after["netmail/1.msg"]);
    const std::string subject = hc::FieldText(h.subject);
    ASSERT_EQ(subject.rfind(node.Files() + "/", 0), 0u) << subject;
    EXPECT_EQ(after["files/" + subject.substr(node.Files().size() + 1)], kData);
    EXPECT_EQ(after["arcmail/MAIL.ARC"], "");
    EXPECT_EQ(after.count("netmail/HOPCARRY.MOV"), 0u);
    for (const auto& [rel, bytes] : after)
      EXPECT_TRUE(rel.rfind("files/", 0) != 0 || rel == "files/" + subject.substr(node.Files().size() + 1))
          << "a file left over: " << rel;
  }
}

}  // namespace

namespace {

// The same for a "#" entry of a FLO file, through the export's journal.
TEST(MoveRecord, AHalfDoneExportMoveIsNeverSettledAsDone) {
  const Fault kFaults[] = {
      {"the message's directory entry cannot be made durable", host::Call::kSyncDir, EIO, ".msg", 2},
      {"the source's directory cannot be made durable", host::Call::kSyncDir, EIO, "B.ZIP", 2},
      {"the source cannot be removed", host::Call::kDelete, EACCES, "B.ZIP", 0},
  };
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    hctest::TempDir tmp;
    const std::string root = tmp / "node";
    for (const char* d : {"netmail", "outbound", "queue"}) hctest::MakeDirs(root + "/" + d);
    hctest::WriteBytes(root + "/Hopcarry.Ctl",
                       "NODE 1/1\nMSGS " + root + "/netmail\nOUTBOUND " + root +
                           "/outbound\nROUTE-TO 2/2 3/3\n");
    hctest::WriteBytes(root + "/queue/B.ZIP", kData);
    hctest::WriteBytes(root + "/outbound/00030003.FLO", "#" + root + "/queue/B.ZIP\r\n");
    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    for (bool faulty : {true, false}) {
      host::FaultEnv env(base.get());
      if (faulty) env.FailEvery(f.call, f.err, f.pathPart);
      int status = hc::RunHopcarry({"-O", "-E", "-F", root + "/Hopcarry.Ctl"}, env);
      // The failed step is reported; the run without faults has none.
      EXPECT_EQ(status, faulty ? f.status : 0) << env.output();
    }
    Files after = NodeFiles(root);
    EXPECT_EQ(after["queue/B.ZIP"], "");
    EXPECT_EQ(after.count("outbound/00030003.FLO"), 0u);
    EXPECT_EQ(after.count("outbound/HOPCARRY.JNL"), 0u);
    int transits = 0;
    for (const auto& [rel, bytes] : after)
      if (rel.rfind("outbound/", 0) == 0 && bytes == kData) ++transits;
    EXPECT_EQ(transits, 1);
  }
}

}  // namespace

namespace {

// A file that arrived keeps no second name: when its transit name cannot be
// dropped (or the message's new state cannot be made durable), a later run
// drops it, and only it.
TEST(MoveRecord, AnArrivalLeavesNoSecondName) {
  const std::string kTransit = "0101ABCD.@HC";  // made at 1/1
  const Fault kFaults[] = {
      {"the transit name cannot be dropped", host::Call::kDelete, EACCES, kTransit.c_str(), 0},
      {"the message's new state cannot be made durable", host::Call::kSyncDir, EIO, "1.msg", 0},
  };
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    hctest::TempDir tmp;
    hctest::TestNode node{tmp / "node", {2, 2}};
    hctest::MakeNode(node, "ROUTE-TO 3/3 5/5\r\n");
    hctest::WriteBytes(node.Files() + "/" + kTransit, kData);
    hctest::WriteBytes(
        node.Netmail() + "/1.msg",
        hctest::MessageFile(
            hctest::MakeHeader("Sysop", "Sysop", kTransit, {3, 3}, {2, 2}, hc::AttrFileAttached),
            hc::TransitKludge({1, 1}, {2, 2}, "NEWS.ZIP") + "Hi\r"));
    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    for (bool faulty : {true, false}) {
      host::FaultEnv env(base.get());
      if (faulty) env.FailEvery(f.call, f.err, f.pathPart);
      int status = hc::RunHopcarry({"-F", node.ControlFile()}, env);
      EXPECT_EQ(status, faulty ? f.status : 0) << env.output();
    }
    Files after = NodeFiles(node.root);
    EXPECT_EQ(hc::FieldText(hctest::HeaderOf(after["netmail/1.msg"]).subject), "NEWS.ZIP");
    EXPECT_EQ(after["files/NEWS.ZIP"], kData);
    EXPECT_EQ(after.count("files/" + kTransit), 0u);
    EXPECT_EQ(after.count("netmail/HOPCARRY.MOV"), 0u);
  }
}

}  // namespace

namespace {

// A crash while a transit file got a copy of its own leaves the copy under
// its hidden name beside it; the next run removes it, and only it.
TEST(MoveRecord, ACopyACrashLeftGoes) {
  hctest::TempDir tmp;
  hctest::TestNode node{tmp / "node", {2, 2}};
  hctest::MakeNode(node, "ROUTE-TO 3/3 5/5\r\n");
  const std::string transit = node.Files() + "/020200Q5.@HC";
  hctest::WriteBytes(transit, kData);
  hctest::WriteBytes(node.Files() + "/.020200Q5.@HC.own", kData.substr(0, 3));
  hctest::WriteBytes(node.Arcmail() + "/MAIL.ARC", "");
  const std::string message = node.Netmail() + "/1.msg";
  hctest::WriteBytes(message,
                     hctest::MessageFile(hctest::MakeHeader("ARCmail", "Sysop", transit, {2, 2},
                                                            {3, 3}, hc::AttrFileAttached |
                                                                        hc::AttrLocal),
                                         hc::TransitKludge({2, 2}, {5, 5}, "MAIL.ARC") + "Hi\r"));
  hctest::WriteBytes(node.Netmail() + "/HOPCARRY.MOV",
                     "#\t" + message + "\t" + transit + "\t" + node.Arcmail() + "/MAIL.ARC\n");
  hctest::RunResult r = hctest::RunHopcarry({"-F", node.ControlFile()}, node.root);
  EXPECT_EQ(r.status, 0) << r.output;
  Files after = NodeFiles(node.root);
  EXPECT_EQ(after.count("files/.020200Q5.@HC.own"), 0u);
  EXPECT_EQ(after["files/020200Q5.@HC"], kData);
  EXPECT_EQ(after["arcmail/MAIL.ARC"], "");
  EXPECT_EQ(after.count("netmail/HOPCARRY.MOV"), 0u);
}

}  // namespace

namespace {

// Where files cannot have two names, a move goes by a rename. A run that
// ended between the rename and the message's rewrite left the data under
// the transit name only, with the message naming the source: the next run
// gives the data its source name back, and the move then goes through.
TEST(MoveRecord, ARenamedMoveThatEndedBeforeItsMessageIsTakenBack) {
  hctest::TempDir tmp;
  hctest::TestNode node{tmp / "node", {2, 2}};
  hctest::MakeNode(node, "ROUTE-TO 3/3 5/5\r\n");
  const std::string transit = node.Files() + "/020200Q5.@HC";
  const std::string source = node.Arcmail() + "/MAIL.ARC";
  hctest::WriteBytes(transit, kData);
  const std::string message = node.Netmail() + "/1.msg";
  hctest::WriteBytes(message,
                     hctest::MessageFile(hctest::MakeHeader("ARCmail", "Sysop", "MAIL.ARC", {2, 2},
                                                            {5, 5}, hc::AttrFileAttached |
                                                                        hc::AttrLocal),
                                         "Hi\r"));
  hctest::WriteBytes(node.Netmail() + "/HOPCARRY.MOV",
                     "#\t" + message + "\t" + transit + "\t" + source + "\n");
  hctest::RunResult r = hctest::RunHopcarry({"-E", "-F", node.ControlFile()}, node.root);
  EXPECT_EQ(r.status, 0) << r.output;
  Files after = NodeFiles(node.root);
  const std::string subject = hc::FieldText(hctest::HeaderOf(after["netmail/1.msg"]).subject);
  ASSERT_EQ(subject.rfind(node.Files() + "/", 0), 0u) << subject << "\n" << r.output;
  EXPECT_EQ(after["files/" + subject.substr(node.Files().size() + 1)], kData) << r.output;
  EXPECT_EQ(after["arcmail/MAIL.ARC"], "");
  EXPECT_EQ(after.count("netmail/HOPCARRY.MOV"), 0u);
}

}  // namespace
