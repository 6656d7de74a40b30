// The outbound scan: FLO files read into FloList, newest first, with the
// lines the scan prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "forwarder/outbound_scan.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/in_process_node.h"

namespace {

// FloList in one line: each file as "NAME net/node count:[entries]", each
// entry with its prefix character, from the heads of the lists.
std::string Describe(const std::vector<hc::FloFile>& list) {
  std::string out;
  for (const hc::FloFile& f : list) {
    if (!out.empty()) out += "; ";
    // FileCount is printed beside the entries rather than taken from their number, because the two
    // can differ: the count leaves out the done lines "~" and "!", while Entries still holds them.
    out += hc::Format("%s %d/%d %d:[", f.FileName.c_str(), f.Destination.net,
                      f.Destination.node, f.FileCount);
    for (size_t i = 0; i < f.Entries.size(); ++i) {
      if (i) out += " ";
      // '\0' stands for a line without a prefix; appended, it would be a real byte in the string
      // and the comparison would fail.
      if (f.Entries[i].Prefix != '\0') out += f.Entries[i].Prefix;
      out += f.Entries[i].Path;
    }
    out += "]";
  }
  return out;
}

// An outbound directory scanned in-process.
class Outbound : public hctest::InProcessNode {
 public:
  Outbound() {
    hctest::MakeDirs(dir_ / "out");
    // The closing backslash is needed: the expected messages have the file name directly behind
    // OutboundDir.
    ctx_.config.OutboundDir = dir_ / "out\\";
  }
  void Put(const std::string& name, const std::string& bytes) {
    hctest::WriteBytes(dir_ / ("out/" + name), bytes);
  }
  // Scans; returns what was printed.
  std::string Scan(bool debug) {
    // Each test scans once on a fresh node, so the output returned belongs to that scan alone.
    ctx_.run.DebugFlag = debug;
    hc::ScanOutbound(ctx_);
    return env_.output();
  }
  std::string Out() const { return ctx_.config.OutboundDir; }
  host::FaultEnv& env() { return env_; }
  hc::RunContext& ctx() { return ctx_; }
  const hctest::TempDir& dir() { return dir_; }

};

struct Case {
  const char* name;
  // Name and bytes of each file, written in this order.
  std::vector<std::pair<std::string, std::string>> files;
  std::string list;  // Describe(FloList)
};

// Must stay above kCases, whose initializer reads it: within one file, such objects are
// initialized from top to bottom.
const std::string kLong(300, 'L');

// The name holds net and node as four hex digits each, read as signed 16-bit numbers: 0001000F is
// 1/15, and in ffffabcd 0xABCD is 43981 - 65536 = -21555. Entries run from the last line to the
// first. Clearing the top bit turns 0xC1 into 0x41, "A". A file of zero bytes gives no FloFile,
// but one of empty lines gives a FloFile with count 0.
const Case kCases[] = {
    {"nothing there", {}, ""},
    {"two flavours for one node, newest first",
     {{"0001000F.FLO", "C:\\A.ZIP\r\n"}, {"0001000F.HLO", "C:\\B.ZIP\r\n"}},
     "0001000F.HLO 1/15 1:[C:\\B.ZIP]; 0001000F.FLO 1/15 1:[C:\\A.ZIP]"},
    {"zero bytes give no FloFile", {{"0001000F.FLO", ""}}, ""},
    {"only empty lines", {{"0001000F.FLO", "\r\n\r\n\n"}}, "0001000F.FLO 1/15 0:[]"},
    {"three lines, reversed", {{"0001000F.FLO", "C:\\A.ZIP\r\n\r\n#C:\\B.ZIP\r\n"}},
     "0001000F.FLO 1/15 2:[#C:\\B.ZIP C:\\A.ZIP]"},
    // A mailer's prefixes: "^" and "-" delete after sending, "~" and "!" are
    // done lines, which are no entries to be sent.
    {"prefixes of the mailer", {{"0001000F.FLO", "^C:\\OUT\\X.ZIP\r\n~Y\r\n-Z\n!W\n"}},
     "0001000F.FLO 1/15 2:[!W -Z ~Y ^C:\\OUT\\X.ZIP]"},
    {"# alone is an entry with an empty path", {{"0001000F.FLO", "#\r\n"}},
     "0001000F.FLO 1/15 1:[#]"},
    {"last line without a line end", {{"0001000F.FLO", "A\r\nC:\\LAST.ZIP"}},
     "0001000F.FLO 1/15 2:[C:\\LAST.ZIP A]"},
    {"LF alone ends a line, a lone CR stays", {{"0001000F.FLO", "A\nB\rC\r\n"}},
     "0001000F.FLO 1/15 2:[B\rC A]"},
    {"0x1A ends the file", {{"0001000F.FLO", "A\r\nB\x1A\r\nC\r\n"}},
     "0001000F.FLO 1/15 2:[B A]"},
    {"top bit cleared", {{"0001000F.FLO", "\xC1.ZIP\r\n"}}, "0001000F.FLO 1/15 1:[A.ZIP]"},
    {"a long line is kept whole", {{"0001000F.FLO", "#" + kLong + "\r\n"}},
     "0001000F.FLO 1/15 1:[#" + kLong + "]"},
    {"FFFF is -1, hex digits in any case; the name as on disk", {{"ffffabcd.clo", "A\r\n"}},
     "ffffabcd.clo -1/-21555 1:[A]"},
    {"names that differ only in case are two files",
     {{"0001000F.FLO", "A\r\n"}, {"0001000f.flo", "B\r\n"}},
     "0001000f.flo 1/15 1:[B]; 0001000F.FLO 1/15 1:[A]"},
    {"names that are no FLO file names are left out",
     {{"README.FLO", "A\r\n"}, {"0001000G.FLO", "A\r\n"}, {"0001.FLO", "A\r\n"},
      {"00010002.FLO", "B\r\n"}},
     "00010002.FLO 1/2 1:[B]"},
    {"other extensions are not listed",
     {{"00010002.FLX", "A\r\n"}, {"00010002.LO", "A\r\n"}, {"00010002.BSY", ""}}, ""},
};

TEST(OutboundScan, BuildsFloList) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new node for each case, so that neither files nor FloList carry over.
    Outbound ob;
    for (const auto& [name, bytes] : c.files) ob.Put(name, bytes);
    ob.Scan(false);
    EXPECT_EQ(Describe(ob.ctx().FloList), c.list);
  }
}

TEST(OutboundScan, DebugLines) {
  Outbound ob;
  ob.Put("00000000.FLO", "");
  // The empty line is skipped and the bare "#" counts, which makes three files. The lines are
  // printed in file order, the reverse of their order in FloList.
  ob.Put("0001000F.FLO", "C:\\A.ZIP\r\n\r\n#C:\\B.ZIP\r\n#\r\n");
  ob.Put("0002FFFF.HLO", "\r\n");
  std::string out = ob.Out();
  EXPECT_EQ(ob.Scan(true),
            "\nScanning Opus Outbound area...\n"
            "FLO file 00000000.FLO is empty\n"
            "\nReading Opus FLO file " + out + "0001000F.FLO\n"
            "\nThese files are going to: 1/15\n"
            "\tsending: C:\\A.ZIP,(no truncate)\n"
            "\tsending: C:\\B.ZIP,(truncate)\n"
            "\tsending: ,(truncate)\n"
            "There are 3 files going to 1/15\n"
            "\nReading Opus FLO file " + out + "0002FFFF.HLO\n"
            "\nThese files are going to: 2/-1\n"
            "There are 0 files going to 2/-1\n");
}

TEST(OutboundScan, WithoutDebugOnlyHeadingAndErrors) {
  Outbound ob;
  ob.Put("0001000F.FLO", "C:\\A.ZIP\r\n");
  ob.Put("0001000F.HLO", "C:\\B.ZIP\r\n");
  ob.Put("NOTAFLO.FLO", "C:\\C.ZIP\r\n");
  // Only this one open fails; the scan must report it and go on to the remaining files.
  ob.env().FailEvery(host::Call::kOpenRead, EACCES, "0001000F.HLO");
  std::string out = ob.Out();
  EXPECT_EQ(ob.Scan(false),
            "\nScanning Opus Outbound area...\n"
            "Hopcarry ERROR: Can't open '" + out + "0001000F.HLO' for reading\n"
            "Hopcarry ERROR: '" + out + "NOTAFLO.FLO' is not a FLO file name\n");
  // Neither the file that failed to open nor the misnamed one leaves a FloFile behind.
  EXPECT_EQ(Describe(ob.ctx().FloList), "0001000F.FLO 1/15 1:[C:\\A.ZIP]");
}

TEST(OutboundScan, FileTooLargeForItsSizeIsNotRead) {
  Outbound ob;
  ob.Put("00010002.FLO", "");
  // One byte more than 32 bits can hold: cut to 32 bits, the size would be 1 and the file would
  // pass for a tiny one. The file must exist before it can be resized, hence the Put.
  std::filesystem::resize_file(ob.dir() / "out/00010002.FLO", (uint64_t(1) << 32) + 1);
  EXPECT_EQ(ob.Scan(false), "\nScanning Opus Outbound area...\n"
                            "Hopcarry ERROR: '" + ob.Out() + "00010002.FLO' is too large for a FLO file\n");
  EXPECT_TRUE(ob.ctx().FloList.empty());
}

TEST(OutboundScan, ChangesNoFile) {
  Outbound ob;
  ob.Put("0001000F.FLO", "C:\\A.ZIP\r\n#C:\\B.ZIP\r\n");
  // A name the scan rejects, so that the error path is covered as well.
  ob.Put("README.FLO", "x");
  // Taken after the last Put, so that a difference can come only from the scan.
  auto before = hctest::Snapshot(ob.dir().path());
  ob.Scan(true);
  EXPECT_EQ(hctest::Snapshot(ob.dir().path()), before);
}

TEST(OutboundScan, MissingDirectoryGivesOnlyTheHeading) {
  Outbound ob;
  // Replaces the directory the constructor made with one that doesn't exist. Unlike a file that
  // can't be opened, this prints no error line, even with debug on.
  ob.ctx().config.OutboundDir = ob.dir() / "nowhere\\";
  EXPECT_EQ(ob.Scan(true), "\nScanning Opus Outbound area...\n");
  EXPECT_TRUE(ob.ctx().FloList.empty());
}

}  // namespace
