// Date texts, transit names and the bytes of a rewritten message file.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/date_text.h"
#include "common/file_check.h"
#include "common/message_header.h"
#include "common/stored_message.h"
#include "common/node_files.h"
#include "forwarder/dry_run_env.h"
#include "forwarder/message_rewrite.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/in_process_node.h"
#include "support/message_files.h"

namespace {

using hc::NodeAddress;

// The start line a reader sees has the full year; the via line written into
// messages keeps the years counted from 1900 (2026 is 126), byte for byte.
TEST(DateTextTest, StartLineHasTheFullYearTheViaLineKeepsItsBytes) {
  // The fields run year, month, day, hour, minute, second, with the full year and the month
  // counted from 1, so 2026, 11, 9 comes out as 11/09/2026.
  const host::LocalTime t2026{2026, 11, 9, 7, 8, 9};
  EXPECT_EQ(hc::StartDateText(t2026), "11/09/2026 07:08:09\n");
  EXPECT_EQ(hc::StartDateText({1905, 1, 31, 23, 59, 59}), "01/31/1905 23:59:59\n");

  // The base environment is declared before the FaultEnv that holds a bare pointer to it, so it is
  // destroyed after it.
  auto base = host::NewPosixEnv();
  host::FaultEnv env(base.get());
  env.SetClock(t2026, 0);
  hc::RunContext ctx(env);
  ctx.config.OwnAddress = {2, 100};
  // ViaLine takes the date from the environment's clock and the address from the configuration, so
  // both have to be set before the call.
  EXPECT_EQ(hc::ViaLine(ctx), "via Hopcarry V1.00 on 2/100, 11/09/126 07:08:09\n\r\n");
}

TEST(DateTextTest, BothForms) {
  struct Case {
    host::LocalTime t;
    // Years since 1900, padded with a blank to two places but not cut to two: 1905 gives " 5" and
    // 2005 gives "105".
    const char* dateText;
    // Here the year is taken modulo 100, so 2005 gives " 5" like 1905, and day, year and time
    // parts are padded with blanks instead of zeros.
    const char* ftsDateText;
  };
  const Case kCases[] = {
      {{1987, 3, 5, 9, 5, 3}, "03/05/87 09:05:03\n", " 5 Mar 87   9: 5: 3"},
      {{1987, 12, 21, 2, 41, 0}, "12/21/87 02:41:00\n", "21 Dec 87   2:41: 0"},
      {{1905, 1, 31, 23, 59, 59}, "01/31/ 5 23:59:59\n", "31 Jan  5  23:59:59"},
      {{2005, 6, 1, 0, 0, 0}, "06/01/105 00:00:00\n", " 1 Jun  5   0: 0: 0"},
      {{2024, 2, 29, 12, 30, 45}, "02/29/124 12:30:45\n", "29 Feb 24  12:30:45"},
      {{2026, 11, 9, 7, 8, 9}, "11/09/126 07:08:09\n", " 9 Nov 26   7: 8: 9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dateText);
    EXPECT_EQ(hc::DateText(c.t), c.dateText);
    EXPECT_EQ(hc::FtsDateText(c.t), c.ftsDateText);
    // Padding keeps the width the same for every row: nine characters of date, two blanks, eight
    // of time.
    EXPECT_EQ(hc::FtsDateText(c.t).size(), 19u);
  }
  // The table counts from 0 while LocalTime counts months from 1, so month m is entry m - 1.
  EXPECT_STREQ(hc::MonthAbbreviations[0], "Jan");
  EXPECT_STREQ(hc::MonthAbbreviations[11], "Dec");
}

// Crc32Update starts from 0 and returns a finished CRC. Taking no bytes gives back 0, and
// 0xCBF43926 is the well-known check value of this CRC for the digits 1 to 9.
TEST(FileCheckTest, Crc32IsTheOneOfZlibAndFileEchoTools) {
  struct Case {
    std::string data;
    uint32_t crc;
  };
  const Case kCases[] = {
      {"", 0},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(hc::Crc32Update(0, c.data.data(), c.data.size()), c.crc) << c.data;
  // Taken in pieces of any size, as the blocks of a read come.
  const std::string big(100000, '\xA5');
  uint32_t whole = hc::Crc32Update(0, big.data(), big.size());
  for (size_t cut : {size_t(1), size_t(7), size_t(4096), size_t(65537)}) {
    uint32_t part = hc::Crc32Update(0, big.data(), cut);
    // The result for the first piece goes in as the start value for the rest. No closing step is
    // needed between pieces, so a caller may stop after any block and hold a valid CRC of what it
    // has read so far.
    EXPECT_EQ(hc::Crc32Update(part, big.data() + cut, big.size() - cut), whole) << cut;
  }
}

// The writer puts the size in decimal and the CRC as eight upper-case hex digits filled with
// zeros, so 0xA becomes 0000000A. The reader is then held to that same layout.
TEST(FileCheckTest, KludgeLine) {
  EXPECT_EQ(hc::FileCheckKludge({5000, 0x1C291CA3}), "\x01HCFILE: 5000 1C291CA3\r");
  EXPECT_EQ(hc::FileCheckKludge({0, 0xA}), "\x01HCFILE: 0 0000000A\r");
  EXPECT_EQ(hc::FileCheckKludge({UINT64_MAX, 0xFFFFFFFF}),
            "\x01HCFILE: 18446744073709551615 FFFFFFFF\r");
  // Older nodes take every line whose first eight characters are those of
  // the transit kludge's keyword for one.
  EXPECT_NE(std::string(hc::kFileCheckKeyword).substr(0, 8), "HOPCARRY");

  struct Case {
    const char* line;  // behind the 0x01, without the CR
    bool reads;
    hc::FileCheck check;
  };
  // One blank stands on each side of the size, the CRC has exactly eight hex digits, and nothing
  // may follow it, not even a blank or an LF. The reader is wider than the writer in one point: it
  // takes hex digits in lower case too.
  const Case kCases[] = {
      {"HCFILE: 5000 1C291CA3", true, {5000, 0x1C291CA3}},
      {"HCFILE: 0 00000000", true, {0, 0}},
      {"HCFILE: 7 abcdef01", true, {7, 0xABCDEF01}},
      {"HCFILE: 18446744073709551615 FFFFFFFF", true, {UINT64_MAX, 0xFFFFFFFF}},
      {"HCFILE: 18446744073709551616 FFFFFFFF", false, {}},  // beyond 64 bits
      {"HCFILE: 5000 1C291CA", false, {}},
      {"HCFILE: 5000 1C291CA30", false, {}},
      {"HCFILE: 5000 1C291CAG", false, {}},
      {"HCFILE: 5000  1C291CA3", false, {}},
      {"HCFILE: 5000 1C291CA3 ", false, {}},
      {"HCFILE:5000 1C291CA3", false, {}},
      {"HCFILE: -1 1C291CA3", false, {}},
      {"HCFILE:  1C291CA3", false, {}},
      {"hcfile: 5000 1C291CA3", false, {}},
      {"HCFILE: 5000 1C291CA3\n", false, {}},
      {"HCFILE: 5000", false, {}},
      {"", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // No row of the table expects 1 and 1, so a parse that fails and still writes to its result
    // shows up in the comparison below.
    hc::FileCheck got{1, 1};
    EXPECT_EQ(hc::ParseFileCheckLine(c.line, &got), c.reads);
    const hc::FileCheck untouched{1, 1};
    EXPECT_EQ(got, c.reads ? c.check : untouched);
  }
}

// A line is taken out from its 0x01 through its CR, or to the end of the text where the CR is
// missing, as in the third row. Every such line goes, not just the first.
TEST(FileCheckTest, TextWithoutTheLine) {
  struct Case {
    std::string text, without;
  };
  // In the fourth row the CRC has seven digits, so that line does not read and stays. The doubled
  // 0x01 shows where a removal begins: at the second one, which leaves the first in front of the
  // X.
  const Case kCases[] = {
      {"\x01HCFILE: 1 00000001\rHi\r", "Hi\r"},
      {"Hi\r\x01HCFILE: 1 00000001\r\x01HCFILE: 2 00000002\rHo\r", "Hi\rHo\r"},
      {"\x01MSGID: 1:2/3 4\r\x01HCFILE: 1 00000001", "\x01MSGID: 1:2/3 4\r"},
      // Lines that do not read stay, and so does every other kludge line.
      {"\x01HCFILE: 1 0000001\r\x01HCFILEX\r\x01\x01HCFILE: 1 00000001\rX",
       "\x01HCFILE: 1 0000001\r\x01HCFILEX\r\x01X"},
      {"no kludge at all", "no kludge at all"},
  };
  for (const Case& c : kCases) EXPECT_EQ(hc::TextWithoutFileCheck(c.text), c.without) << c.text;
}

// A value is written in base 32 with the digits 0 to 9 and A to V, highest first, keeping the low
// five bits for each digit asked for. 837 is 26 * 32 + 5, hence 00Q5; 1025 in two digits loses its
// 1024 and gives 01.
TEST(TransitNameTest, Digits) {
  struct Case {
    uint32_t value;
    int count;
    const char* digits;
  };
  const Case kCases[] = {
      {837, 4, "00Q5"},           {(1u << 20) - 1, 4, "VVVV"}, {1u << 20, 4, "0000"},
      {uint32_t(-1), 2, "VV"},    {1025, 2, "01"},             {1, 2, "01"},
      {0, 2, "00"},               {104, 2, "38"},              {56, 2, "1O"},
      {0xFFFFFFFF, 8, "03VVVVVV"},
  };
  for (const Case& c : kCases) EXPECT_EQ(hc::TransitDigits(c.value, c.count), c.digits);
}

TEST(TransitNameTest, Names) {
  // Seeded from the clock at the first name, then counted on, whatever the
  // clock says later.
  hc::TransitCounter counter;
  // The multiple of 2^20 falls out of a four-digit serial, which has 20 bits, so this clock stands
  // for serial 837, or 00Q5.
  const int64_t clock = (int64_t(7) << 20) + 837;
  // Two digits of net, two of node, four of serial: 104 is 3 * 32 + 8, or 38, and 56 is 32 + 24,
  // or 1O.
  EXPECT_EQ(hc::MakeTransitName({104, 56}, &counter, clock), "381O00Q5.@HC");
  EXPECT_EQ(hc::MakeTransitName({104, 56}, &counter, clock + 500), "381O00Q6.@HC");

  hc::TransitCounter wrap;
  EXPECT_EQ(hc::MakeTransitName({0, 0}, &wrap, (1 << 20) - 1), "0000VVVV.@HC");
  // The counter has passed VVVV and goes on at 0000. The clock given here plays no part, since the
  // counter already has its seed.
  EXPECT_EQ(hc::MakeTransitName({0, 0}, &wrap, 0), "00000000.@HC");

  // Net and node are cut to their low ten bits. -1 has all of them set and gives VV, -32768 has
  // none set and gives 00, and 1025 shares 01 with 1, so different addresses can have the same
  // prefix.
  EXPECT_EQ(hc::TransitNameFor({-1, 0}, 1), "VV000001.@HC");
  EXPECT_EQ(hc::TransitNameFor({1025, 1}, 2), "0101" "0002.@HC");
  EXPECT_EQ(hc::TransitNameFor({-32768, 32767}, 0xFFFFFFFF), "00VVVVVV.@HC");

  // The converter's first serial is the clock itself: the same second, the
  // same name.
  EXPECT_EQ(hc::TransitNameFor({104, 56}, uint32_t(clock)), "381O00Q5.@HC");
}

// Serials of this node's names seen before the first name lift the seed
// above them when they are at or ahead of the clock; older ones do not.
TEST(TransitNameTest, SeenSerialsLiftTheSeed) {
  const int64_t clock = (int64_t(7) << 20) + 837;  // serial 00Q5
  struct Case {
    const char* name;
    std::vector<uint32_t> seen;
    const char* first;
  } cases[] = {
      {"none seen", {}, "381O00Q5.@HC"},
      {"the clock's own serial", {837}, "381O00Q6.@HC"},
      {"the highest of several", {838, 840, 839}, "381O00Q9.@HC"},
      {"behind the clock", {836, 100}, "381O00Q5.@HC"},
      {"a few ahead, alone", {837 + 3}, "381O00Q9.@HC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hc::TransitCounter counter;
    // Serials have to be noted before the first name is made, because that name fixes the seed.
    // With 838, 840 and 839 noted the highest counts, and the first name gets 841, which is 00Q9.
    for (uint32_t s : c.seen) counter.NoteSerial(s);
    EXPECT_EQ(hc::MakeTransitName({104, 56}, &counter, clock), c.first);
  }
  hc::TransitCounter wrap;
  wrap.NoteSerial(2);  // just past the wrap, the clock just before it
  // Ahead is measured round the wrap. Serial 2 lies three steps past 1048575 although it is the
  // smaller number, so the first name gets 3.
  EXPECT_EQ(hc::MakeTransitName({0, 0}, &wrap, (1 << 20) - 1), "00000003.@HC");

  // OwnTransitSerial goes the other way, from a name to its serial. It refuses a name with another
  // node's prefix (1P is node 57), another extension, or a character past V such as W.
  uint32_t serial = 0;
  EXPECT_TRUE(hc::OwnTransitSerial("381O00Q5.@HC", {104, 56}, &serial));
  EXPECT_EQ(serial, 837u);
  EXPECT_FALSE(hc::OwnTransitSerial("381P00Q5.@HC", {104, 56}, &serial));
  EXPECT_FALSE(hc::OwnTransitSerial("381O00Q5.ZIP", {104, 56}, &serial));
  EXPECT_FALSE(hc::OwnTransitSerial("381O00W5.@HC", {104, 56}, &serial));
}

TEST(TransitKludgeTest, Layout) {
  std::string k = hc::TransitKludge({104, 56}, {107, 3}, "NODELIST.ARC");
  EXPECT_EQ(k, "\x01HOPCARRY: 104/56 107/3 NODELIST.ARC\r");
  // One byte for the 0x01, ten for the keyword with its colon and blank, seven and six for the
  // addresses with their blanks, twelve for the name and one for the CR.
  EXPECT_EQ(k.size(), 37u);
  EXPECT_EQ(hc::TransitKludge(hc::kNoAddress, hc::kNoAddress, ""),
            "\x01HOPCARRY: -1/-1 -1/-1 \r");
}

// A message directory with one forwarder's context over it, clock fixed at
// 21 December 1987 02:41:00.
class RewriteTest : public ::testing::Test, public hctest::InProcessNode {
 protected:
  RewriteTest() {
    // Both values name the same moment, the second one as seconds since 1970 with local time taken
    // as UTC.
    env_.SetClock({1987, 12, 21, 2, 41, 0}, 567052860);
    // The directory ends in its separator because the file name is appended to it directly. The
    // backslash has to lead to the same directory that the tests read through dir_.
    ctx_.config.MessageDir = dir_.path() + "\\";
    ctx_.config.OwnAddress = {104, 56};
    record_.Header = hctest::MakeHeader("Sysop", "Bob", "NODELIST.ARC", {104, 56}, {107, 3},
                                        hc::AttrFileAttached);
    // The file name 17.msg comes from this number; nothing in the header yields it.
    record_.MessageNumber = 17;
  }

  std::string Header() const { return std::string(hc::HeaderBytes(record_.Header)); }
  std::string File(const std::string& name = "17.msg") { return hctest::ReadBytes(dir_ / name); }

  // StartNode, FinalDestination and OriginalFileName are left at their defaults here. Tests that
  // expect kKludge set them first, and KludgeOfNoAddress relies on their not being set.
  hc::MessageRecord record_;
};

const char kVia[] = "via Hopcarry V1.00 on 104/56, 12/21/87 02:41:00\n\r\n";
const char kKludge[] = "\x01HOPCARRY: 104/56 107/3 NODELIST.ARC\r";

// The order in the file is header, kludge line, text, via line and one closing NUL. The text is
// neither searched nor changed, so a via line already in it stays and another follows.
TEST_F(RewriteTest, Layouts) {
  ASSERT_EQ(std::string(kVia).size(), 50u);
  struct Case {
    const char* name;
    std::string text;
    bool withKludge;
    bool withVia;
    std::string behindHeader;
  };
  const std::string body = "Hello\r";
  const Case kCases[] = {
      {"neither line, no text", "", false, false, std::string(1, '\0')},
      {"neither line, a text", body, false, false, body + '\0'},
      {"kludge", "", true, false, std::string(kKludge) + '\0'},
      {"via", "", false, true, std::string(kVia) + '\0'},
      {"both around the text", body, true, true, kKludge + body + kVia + '\0'},
      {"a text ending in a via line gets a second", body + kVia, false, true,
       body + kVia + kVia + '\0'},
      {"every byte of the text as it is", std::string("\x01\x80\xff\n", 4), false, false,
       std::string("\x01\x80\xff\n", 5)},
  };
  // All cases write the same 17.msg, so from the second one on each also replaces the file of the
  // case before, be it longer or shorter.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    record_.Text = c.text;
    record_.StartNode = {104, 56};
    record_.FinalDestination = {107, 3};
    record_.OriginalFileName = "NODELIST.ARC";
    EXPECT_TRUE(hc::RewriteMessage(ctx_, record_, c.withKludge, c.withVia));
    EXPECT_EQ(File(), Header() + c.behindHeader);
  }
  EXPECT_EQ(env_.output(), "");  // without DebugFlag nothing is printed
}

TEST_F(RewriteTest, NeitherLineIs191Bytes) {
  EXPECT_TRUE(hc::RewriteMessage(ctx_, record_, false, false));
  // The header takes 190 bytes, and the closing NUL is written even when there is no text.
  EXPECT_EQ(File().size(), 191u);
}

TEST_F(RewriteTest, KludgeOfNoAddress) {
  EXPECT_TRUE(hc::RewriteMessage(ctx_, record_, true, false));
  EXPECT_EQ(File(), Header() + "\x01HOPCARRY: -1/-1 -1/-1 \r" + '\0');
}

TEST_F(RewriteTest, LongerOldFileLeavesNothingBehind) {
  // The old name is in capitals while the rewrite asks for 17.msg, so the name has to be found
  // whatever its case, or a second file would appear. Were the old 5000 bytes overwritten without
  // being cut, 4809 of them would stay behind the new 191.
  hctest::WriteBytes(dir_ / "17.MSG", std::string(5000, 'x'));
  ctx_.run.DebugFlag = true;
  EXPECT_TRUE(hc::RewriteMessage(ctx_, record_, false, false));
  EXPECT_EQ(env_.output(), "Updating message #17\n");
  // The file keeps its spelling on disk, and no temporary file is left.
  std::map<std::string, std::string> want = {{"17.MSG", Header() + '\0'}};
  EXPECT_EQ(hctest::Snapshot(dir_.path()), want);
}

// A dry run (-N) writes nothing and says what it would write.
TEST_F(RewriteTest, DryRunWritesNothingAndReportsTheWrite) {
  // The dry run sits on top of env_, so its reports still collect in env_. ctx_ is bound to env_
  // itself, which is why a second context is made here with the same configuration.
  hc::DryRunEnv dry(env_);
  dry.Enable();
  hc::RunContext ctx(dry);
  ctx.config = ctx_.config;
  ctx.run.NoWriteFlag = true;
  const std::string path = ctx.config.MessageDir + "17.msg";
  // The call reports success although nothing was written, so a caller goes on as in a real run.
  EXPECT_TRUE(hc::RewriteMessage(ctx, record_, true, true));
  EXPECT_TRUE(hctest::Snapshot(dir_.path()).empty());
  hctest::WriteBytes(dir_ / "17.msg", "old");
  EXPECT_TRUE(hc::RewriteMessage(ctx, record_, false, false));
  EXPECT_EQ(File(), "old");
  EXPECT_EQ(env_.output(), "Would write '" + path + "'\nWould write '" + path + "'\n");
}

TEST_F(RewriteTest, MessageNumberZero) {
  // Zero is a message number like others, not a mark for a missing one.
  record_.MessageNumber = 0;
  EXPECT_TRUE(hc::RewriteMessage(ctx_, record_, false, false));
  EXPECT_EQ(File("0.msg"), Header() + '\0');
}

// A failure at any step of the replacement leaves the old file as it was.
TEST_F(RewriteTest, FailureAtEveryStepKeepsOldFile) {
  const std::string old = hctest::MessageFile(record_.Header, "old text\r");
  const std::string path = ctx_.config.MessageDir + "17.msg";
  const std::string cantOpen = "Hopcarry ERROR: Can't open " + path + " for writing\n";
  const std::string cantWrite = "Hopcarry ERROR: Can't write " + path + "\n";
  // The step that gives the new file the old one's mode and owner.
  const std::string cantKeep = "Hopcarry ERR 28: Can't keep the owner of " + path + ", left as it was\n";
  record_.Text = "new text\r";
  record_.StartNode = {104, 56};
  record_.FinalDestination = {107, 3};
  record_.OriginalFileName = "NODELIST.ARC";

  hctest::WriteBytes(dir_ / "17.msg", old);
  // A run without faults counts the calls a rewrite makes; the loop below then repeats the rewrite
  // once for each call and lets that one fail.
  env_.ResetCount();
  ASSERT_TRUE(hc::RewriteMessage(ctx_, record_, true, true));
  const uint64_t steps = env_.calls();
  ASSERT_GT(steps, 1u);

  std::set<std::string> seen;
  for (uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    // The old file is put back each time, since the counting run and possibly the round before
    // have replaced it.
    hctest::WriteBytes(dir_ / "17.msg", old);
    env_.ClearOutput();
    env_.ResetCount();
    // The count is reset just before, so n is counted from the start of this rewrite. ENOSPC is 28
    // on Linux, the number that stands in cantKeep.
    env_.FailNth(n, ENOSPC);
    bool ok = hc::RewriteMessage(ctx_, record_, true, true);
    env_.ClearFaults();
    std::map<std::string, std::string> want = {{"17.msg", old}};
    std::map<std::string, std::string> rewritten = {
        {"17.msg", Header() + kKludge + record_.Text + kVia + '\0'}};
    if (n == steps) {
      // The last step makes the directory entry durable behind the rename:
      // the new content is already whole in place. No temporary file stays.
      std::map<std::string, std::string> now = hctest::Snapshot(dir_.path());
      EXPECT_TRUE(now == want || now == rewritten);
      if (!ok) seen.insert(env_.output());
      continue;
    }
    EXPECT_FALSE(ok);
    // The whole directory is compared, not just 17.msg, so a temporary file left behind by the
    // failed step fails the test as well.
    EXPECT_EQ(hctest::Snapshot(dir_.path()), want);
    EXPECT_TRUE(env_.output() == cantOpen || env_.output() == cantWrite ||
                env_.output() == cantKeep)
        << env_.output();
    seen.insert(env_.output());
  }
  // Each of the three lines must have come up at least once, and no other, which shows that the
  // loop really reached opening, writing and keeping the owner.
  EXPECT_EQ(seen, (std::set<std::string>{cantOpen, cantWrite, cantKeep}));

  // Each kind of step on its own.
  struct KindCase {
    host::Call kind;
    const std::string& line;
  };
  const KindCase kKinds[] = {
      {host::Call::kOpenWrite, cantOpen},      {host::Call::kAppend, cantWrite},
      {host::Call::kSync, cantWrite},          {host::Call::kClose, cantWrite},
      {host::Call::kRenameReplacing, cantWrite},
  };
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(int(k.kind));
    hctest::WriteBytes(dir_ / "17.msg", old);
    env_.ClearOutput();
    // Here every call of the kind fails, not one chosen by its place, so the result does not
    // depend on how many calls of that kind a rewrite makes. A failed opening has its own line;
    // the later steps share one.
    env_.FailEvery(k.kind, EIO);
    EXPECT_FALSE(hc::RewriteMessage(ctx_, record_, true, true));
    env_.ClearFaults();
    EXPECT_EQ(env_.output(), k.line);
    std::map<std::string, std::string> want = {{"17.msg", old}};
    EXPECT_EQ(hctest::Snapshot(dir_.path()), want);
  }
}

}  // namespace
