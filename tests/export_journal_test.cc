// The FLO export's journal, as a run that ended early leaves it: the next run
// sends nothing twice and loses nothing. Through the binary.
#include <gtest/gtest.h>

#include <string>

#include "common/message_header.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hctest::Exists;
using hctest::ReadBytes;
using hctest::WriteBytes;

class ExportJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(node_ / "Hopcarry.Ctl", "NODE 1/1\nMSGS netmail\nFILES files\nOUTBOUND outbound\n"
                                       "ROUTE-TO 2/2 3/3\n");
    hctest::MakeDirs(node_ / "netmail");
    hctest::MakeDirs(node_ / "files");
    WriteBytes(node_ / "src/NEWS.ZIP", "news");
    WriteBytes(node_ / "outbound/00030003.FLO", "src\\NEWS.ZIP\r\n");
  }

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

TEST_F(ExportJournal, ATransitFileWhoseMessageWasNeverWrittenIsTakenBackAndTheEntrySentAgain) {
  WriteBytes(node_ / "outbound/0101000A.@HC", "ne");  // a copy cut off
  WriteBytes(node_ / "outbound/HOPCARRY.JNL", "00030003.FLO\t1\t0101000A.@HC\t-src\\NEWS.ZIP\n");

  hctest::RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(Exists(node_ / "outbound/0101000A.@HC"));
  EXPECT_FALSE(Exists(node_ / "outbound/00030003.FLO")) << r.output;
  // A new message is never numbered 1.
  EXPECT_FALSE(Exists(node_ / "netmail/1.msg"));
  ASSERT_TRUE(Exists(node_ / "netmail/2.msg")) << r.output;
  std::string subject = hc::FieldText(hctest::HeaderOf(ReadBytes(node_ / "netmail/2.msg")).subject);
  EXPECT_EQ(ReadBytes(node_ / ("outbound/" + subject.substr(subject.find_last_of("\\/") + 1))),
            "news");
  EXPECT_FALSE(Exists(node_ / "outbound/HOPCARRY.JNL"));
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

}  // namespace
