// The FLO export's journal, as a run that ended early leaves it: the next run
// sends nothing twice and loses nothing. Through the binary.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "common/message_header.h"
#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hctest::Exists;
using hctest::ReadBytes;
using hctest::WriteBytes;

// A host path as a DOS user writes it in a FLO file.
std::string Dos(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Node 1/1, routing 3/3 via 2/2, with one FLO entry for 3/3.
void MakeNode(const hctest::TempDir& node) {
  WriteBytes(node / "Hopcarry.Ctl", "NODE 1/1\nMSGS netmail\nFILES files\nOUTBOUND outbound\n"
                                    "ROUTE-TO 2/2 3/3\n");
  hctest::MakeDirs(node / "netmail");
  hctest::MakeDirs(node / "files");
  WriteBytes(node / "src/NEWS.ZIP", "news");
  WriteBytes(node / "outbound/00030003.FLO", "src\\NEWS.ZIP\r\n");
}

class ExportJournal : public ::testing::Test {
 protected:
  void SetUp() override { MakeNode(node_); }

  // A message as the export writes it, naming a transit file.
  std::string ExportMessage(const std::string& transit) {
    return hctest::MessageFile(
        hctest::MakeHeader("Hopcarry", "Hopcarry", "OUTBOUND\\" + transit, {1, 1}, {2, 2}, 0x0191),
        "\x01HOPCARRY: 1/1 3/3 NEWS.ZIP\r");
  }

  hctest::RunResult Run() { return hctest::RunHopcarry({"-O", "-E"}, node_.path()); }

  hctest::TempDir node_;
};

TEST_F(ExportJournal, AnEntrySentOnBeforeTheRunEndedLeavesItsFloFileWithoutASecondMessage) {
  // The run ended after the message was written, before the FLO file was.
  WriteBytes(node_ / "outbound/0101000A.@HC", "news");
  WriteBytes(node_ / "netmail/1.msg", ExportMessage("0101000A.@HC"));
  WriteBytes(node_ / "outbound/HOPCARRY.JNL", "00030003.FLO\t1\t0101000A.@HC\t-src\\NEWS.ZIP\n");

  hctest::RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Exists(node_ / "outbound/00030003.FLO")) << r.output;
  EXPECT_FALSE(Exists(node_ / "netmail/2.msg")) << r.output;
  EXPECT_FALSE(Exists(node_ / "outbound/HOPCARRY.JNL"));
  EXPECT_EQ(ReadBytes(node_ / "outbound/0101000A.@HC"), "news");
  EXPECT_EQ(ReadBytes(node_ / "src/NEWS.ZIP"), "news");
}

// The journal names the transit file by its path from the outbound: in the
// export's directory, or (written by an older version) in the outbound
// itself.
TEST_F(ExportJournal, ATransitFileWhoseMessageWasNeverWrittenIsTakenBackAndTheEntrySentAgain) {
  for (const std::string transit : {"HOPCARRY\\0101000A.@HC", "0101000A.@HC"}) {
    SCOPED_TRACE(transit);
    hctest::TempDir node;
    MakeNode(node);
    hctest::MakeDirs(node / "outbound/HOPCARRY");
    std::string onDisk = transit;
    for (char& c : onDisk)
      if (c == '\\') c = '/';
    WriteBytes(node / ("outbound/" + onDisk), "ne");  // a copy cut off
    WriteBytes(node / "outbound/HOPCARRY.JNL", "00030003.FLO\t1\t" + transit + "\t-src\\NEWS.ZIP\n");

    hctest::RunResult r = hctest::RunHopcarry({"-O", "-E"}, node.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Exists(node / "outbound/0101000A.@HC"));
    EXPECT_FALSE(Exists(node / "outbound/HOPCARRY/0101000A.@HC"));
    EXPECT_FALSE(Exists(node / "outbound/00030003.FLO")) << r.output;
    // A new message is never numbered 1.
    EXPECT_FALSE(Exists(node / "netmail/1.msg"));
    ASSERT_TRUE(Exists(node / "netmail/2.msg")) << r.output;
    std::string subject = hc::FieldText(hctest::HeaderOf(ReadBytes(node / "netmail/2.msg")).subject);
    EXPECT_EQ(subject.rfind(node.path() + "/outbound/HOPCARRY/", 0), 0u) << subject;
    EXPECT_EQ(ReadBytes(subject), "news");
    EXPECT_FALSE(Exists(node / "outbound/HOPCARRY.JNL"));
  }
}

// A "^" entry whose source could not be removed was emptied in place (or,
// from another file system, the copy's source was): the run ended before
// the FLO file was written. The entry has been sent on; it must not go a
// second time as an empty file.
TEST_F(ExportJournal, ARemovedEntryLeftEmptyIsSentOnOnce) {
  WriteBytes(node_ / "outbound/00030003.FLO", "^src\\NEWS.ZIP\r\n");
  WriteBytes(node_ / "src/NEWS.ZIP", "");
  WriteBytes(node_ / "outbound/0101000A.@HC", "news");
  WriteBytes(node_ / "netmail/1.msg", ExportMessage("0101000A.@HC"));
  WriteBytes(node_ / "outbound/HOPCARRY.JNL", "00030003.FLO\t1\t0101000A.@HC\t^src\\NEWS.ZIP\n");

  hctest::RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Exists(node_ / "outbound/00030003.FLO")) << r.output;
  EXPECT_FALSE(Exists(node_ / "netmail/2.msg")) << r.output;
  EXPECT_FALSE(Exists(node_ / "outbound/HOPCARRY.JNL"));
  EXPECT_EQ(ReadBytes(node_ / "outbound/0101000A.@HC"), "news");
}

TEST_F(ExportJournal, AJournalThatCannotBeReadStopsTheExport) {
  hctest::MakeDirs(node_ / "outbound/HOPCARRY.JNL");  // a directory reads as no file
  hctest::RunResult r = Run();
  EXPECT_EQ(r.status, 2);  // the error line tells the operator
  EXPECT_NE(r.output.find("Can't read '"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("FLO files left for the next run"), std::string::npos);
  EXPECT_EQ(ReadBytes(node_ / "outbound/00030003.FLO"), "src\\NEWS.ZIP\r\n");
  EXPECT_FALSE(Exists(node_ / "netmail/1.msg"));
}

// What a run cannot read is no absence: a journal line whose FLO file or
// message could not be read is not settled, so the journal stays whole,
// nothing is exported or taken back, and a later run settles it.
TEST_F(ExportJournal, WhatCannotBeReadLeavesTheJournalForALaterRun) {
  struct Row {
    const char* name;
    host::Call call;
    const char* where;
  };
  const Row kRows[] = {
      {"outbound cannot be listed", host::Call::kList, "OUTBOUND"},
      {"FLO file cannot be read", host::Call::kOpenRead, "00030003.FLO"},
      {"message cannot be read", host::Call::kOpenRead, "1.msg"},
  };
  const std::string root = node_.path();
  WriteBytes(node_ / "Hopcarry.Ctl", "NODE 1/1\nMSGS " + root + "/netmail\nFILES " + root +
                                         "/files\nOUTBOUND " + root + "/outbound\nROUTE-TO 2/2 3/3\n");
  const std::string flo = Dos(root + "/src/NEWS.ZIP") + "\r\n";
  const std::string journal =
      "00030003.FLO\t1\t0101000A.@HC\t-" + Dos(root + "/src/NEWS.ZIP") + "\n";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // The run ended after the message was written, before the FLO file was.
    WriteBytes(node_ / "outbound/00030003.FLO", flo);
    WriteBytes(node_ / "outbound/0101000A.@HC", "news");
    WriteBytes(node_ / "netmail/1.msg", ExportMessage("0101000A.@HC"));
    WriteBytes(node_ / "outbound/HOPCARRY.JNL", journal);
    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    host::FaultEnv env(base.get());
    env.FailEvery(row.call, EIO, row.where);
    const std::vector<std::string> args = {"-O", "-E", "-F", root + "/Hopcarry.Ctl"};
    EXPECT_EQ(hc::RunHopcarry(args, env), 2);  // error lines were printed
    EXPECT_EQ(ReadBytes(node_ / "outbound/HOPCARRY.JNL"), journal) << env.output();
    EXPECT_EQ(ReadBytes(node_ / "outbound/00030003.FLO"), flo);
    EXPECT_EQ(ReadBytes(node_ / "outbound/0101000A.@HC"), "news");
    EXPECT_FALSE(Exists(node_ / "netmail/2.msg"));

    // Once it can be read, the journal is settled: sent once, nothing lost.
    env.ClearFaults();
    EXPECT_EQ(hc::RunHopcarry(args, env), 0);
    EXPECT_FALSE(Exists(node_ / "outbound/HOPCARRY.JNL")) << env.output();
    EXPECT_FALSE(Exists(node_ / "outbound/00030003.FLO"));
    EXPECT_FALSE(Exists(node_ / "netmail/2.msg"));
    EXPECT_EQ(ReadBytes(node_ / "outbound/0101000A.@HC"), "news");
  }
}

}  // namespace
