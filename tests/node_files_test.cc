// The names of the node's files: those that parse, what they give, and those
// that must not parse.
#include "common/node_files.h"

#include <cstdint>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// ---- Messages ----

TEST(MessageNumber, FromTheListedName) {
  // The number comes from the leading digits alone, so a zero result is ambiguous: 0.MSG and
  // README.MSG both give it.
  EXPECT_EQ(hc::MessageNumberOf("12.MSG"), 12);
  EXPECT_EQ(hc::MessageNumberOf("0.MSG"), 0);
  EXPECT_EQ(hc::MessageNumberOf("README.MSG"), 0);
  // Reading stops at the first character that is no digit, so trailing junk does not spoil the
  // number; whether the name is well formed is a separate question.
  EXPECT_EQ(hc::MessageNumberOf("7A.MSG"), 7);
}

// The scan's one pass over a name gives what the two questions give.
TEST(MessageNumber, PlainNamesAndTheirNumbers) {
  // The number is expected even where the name is not plain, and it wraps to a signed 16-bit
  // value: 32768 comes back as -32768, and 65537 as 1 (65537 - 65536). A plain name has no leading
  // zero, is at most 32767 and ends right after .MSG in either case.
  struct Case {
    const char* name;
    int number;
    bool plain;
  } cases[] = {
      {"12.MSG", 12, true},     {"12.msg", 12, true},      {"0.MSG", 0, true},
      {"32767.MSG", 32767, true}, {"32768.MSG", -32768, false}, {"65537.MSG", 1, false},
      {"012.MSG", 12, false},   {"00.MSG", 0, false},      {"12.MSGX", 12, false},
      {"12.MS", 12, false},     {"12_MSG", 12, false},     {"README.MSG", 0, false},
      {".MSG", 0, false},       {"", 0, false},            {"99999999999999999999.MSG", -1, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
    // fails the row.
    bool plain = !c.plain;
    EXPECT_EQ(hc::MessageNumberOf(c.name, &plain), c.number) << c.name;
    EXPECT_EQ(plain, c.plain) << c.name;
    // The flag is optional; leaving it out must not change the number.
    EXPECT_EQ(hc::MessageNumberOf(c.name), c.number) << c.name;
    EXPECT_EQ(hc::IsPlainMessageName(c.name), c.plain) << c.name;
  }
}

TEST(NodeFileNames, PathsTheMapMakes) {
  // Directories are joined as given, so the caller supplies the trailing separator, and an empty
  // one yields a bare name. Flag paths swap the extension and put the eight digits in small
  // letters but leave the directory's case alone, while FloNodeKey lowers the directory too.
  // UnshareName puts its dot after the last separator of either kind, which makes the result a
  // hidden name. PathKey folds case and separators, so two spellings of one path compare equal.
  const std::pair<std::string, std::string> cases[] = {
      {hc::MessagePath("C:\\MAIL\\", 12), "C:\\MAIL\\12.msg"},
      {hc::MessagePath("", 32767), "32767.msg"},
      {hc::RunLockPath("M\\"), "M\\HOPCARRY.LCK"},
      {hc::MoveRecordPath("M\\"), "M\\HOPCARRY.MOV"},
      {hc::ConverterRecordPath("M\\"), "M\\FIXOLDHC.MOV"},
      {hc::ExportJournalPath("OUT\\"), "OUT\\HOPCARRY.JNL"},
      {hc::BusyFlagPath("OUT\\", "0001000F.CLO"), "OUT\\0001000f.bsy"},
      {hc::CallingFlagPath("OUT\\", "0001000f.flo"), "OUT\\0001000f.csy"},
      // A point's flag in its point directory, another zone's in its outbound.
      {hc::BusyFlagPath("OUT\\", "0003000F.PNT\\0000000A.FLO"), "OUT\\0003000F.PNT\\0000000a.bsy"},
      {hc::CallingFlagPath("OUT\\", "..\\Out.002\\0001000F.FLO"), "OUT\\..\\Out.002\\0001000f.csy"},
      {hc::FloNodeKey("0003000F.PNT\\0000000A.FLO"), "0003000f.pnt\\0000000a"},
      {hc::TwinName("FILE.ZIP", 2), "FILE.ZIP.2"},
      {hc::UnshareName("F\\381O00Q5.@HC"), "F\\.381O00Q5.@HC.own"},
      {hc::UnshareName("a/b/NAME"), "a/b/.NAME.own"},
      {hc::UnshareName("NAME"), ".NAME.own"},
      {hc::PathKey("c:\\Fido/netmail\\1.Msg"), "C:/FIDO/NETMAIL/1.MSG"},
  };
  for (const auto& [made, want] : cases) EXPECT_EQ(made, want);
}

// A hidden name is one whose file name part begins with a dot.
TEST(NodeFileNames, HiddenNames) {
  // A dot that belongs to the directory does not count, as in .\1.MSG, and a path ending in a
  // separator has an empty file name part.
  const std::pair<const char*, bool> cases[] = {
      {".1.MSG.123.tmp", true}, {"M\\.1.MSG.123.tmp", true}, {"a/.X.own", true},
      {"1.MSG", false},         {"M\\1.MSG", false},         {".\\1.MSG", false},
      {"M\\", false},          {"", false},
  };
  for (const auto& [path, hidden] : cases) EXPECT_EQ(hc::IsHiddenName(path), hidden) << path;
}

// ---- FLO files ----

TEST(NodeFileNames, FloFileNamesAndTheirNodes) {
  // Four hex digits of net, then four of node, each taken as signed 16 bits: 0001000F is 1/15, and
  // FFFF8000 is -1/-32768. A sign or a blank in front is refused although the length would fit.
  struct Case {
    const char* name;
    bool parses;
    hc::NodeAddress node;
    const char* key;
  } cases[] = {
      {"0001000F.FLO", true, {1, 15}, "0001000f"},
      {"0001000f.clo", true, {1, 15}, "0001000f"},
      {"FFFF8000.HLO", true, {-1, -32768}, "ffff8000"},
      {"00680038", true, {104, 56}, "00680038"},  // the eight digits are all it reads
      {"0001000G.FLO", false, {}, ""},
      {"0001000.FLO", false, {}, ""},
      {"+0010001.FLO", false, {}, ""},
      {" 0010001.FLO", false, {}, ""},
      {"0001000", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const Case& c : cases) {
    // No row expects 7/7, so a successful parse that failed to fill in the node would show.
    hc::NodeAddress node{7, 7};
    EXPECT_EQ(hc::FloDestination(c.name, &node), c.parses) << c.name;
    if (!c.parses) continue;
    EXPECT_EQ(node, c.node) << c.name;
    EXPECT_EQ(hc::FloNodeKey(c.name), c.key) << c.name;
  }
}

// The zone outbounds beside an outbound and the point directories in one.
TEST(NodeFileNames, ZoneOutboundsAndPointDirectories) {
  // The stem matches in either case, and the extension must be exactly three hex digits and not
  // zero: 00a is zone 10, FFF is 4095.
  const std::tuple<const char*, bool, int16_t> zones[] = {
      {"OUTB.002", true, 2}, {"outb.00a", true, 10}, {"OUTB.FFF", true, 4095},
      {"OUTB.000", false, 0}, {"OUTB.02", false, 0},  {"OUTB.0002", false, 0},
      {"OUTB.00G", false, 0}, {"OUTX.002", false, 0}, {"OUTB", false, 0},
  };
  EXPECT_EQ(hc::ZoneOutboundPattern("Outb"), "Outb.*");
  for (const auto& [name, parses, zone] : zones) {
    int16_t got = -1;
    EXPECT_EQ(hc::ZoneOfOutbound("Outb", name, &got), parses) << name;
    if (parses) {
      EXPECT_EQ(got, zone) << name;
    }
  }
  // The boss is read from the name like a FLO destination, net before node: 0003000F gives 3/15.
  const std::tuple<const char*, bool, hc::NodeAddress> points[] = {
      {"0003000F.PNT", true, {3, 15}}, {"0003000f.pnt", true, {3, 15}},
      {"0003000F.PN", false, {}},      {"0003000F.FLO", false, {}},
      {"000300.PNT", false, {}},
  };
  for (const auto& [name, parses, boss] : points) {
    hc::NodeAddress got{7, 7};
    EXPECT_EQ(hc::PointDirectoryBoss(name, &got), parses) << name;
    if (parses) {
      EXPECT_EQ(got, boss) << name;
    }
  }
}

// ---- Transit files ----

// A listed transit name is in capitals; only this node's, spelled so, give
// a serial.
TEST(NodeFileNames, OwnTransitNamesAndTheirSerials) {
  // Net and node take two base-32 digits each, 0-9 then A-V: 104 = 3*32 + 8 is "38" and 56 = 1*32
  // + 24 is "1O", hence the prefix 381O. The next four digits are the serial, so 00Q5 is 26*32 + 5
  // = 837 and VVVV is the highest, 1048575.
  struct Case {
    const char* name;
    bool own;     // IsOwnTransitName
    bool parses;  // OwnTransitSerial
    uint32_t serial;
  } cases[] = {
      {"381O00Q5.@HC", true, true, 26 * 32 + 5},
      {"381OVVVV.@HC", true, true, (1u << 20) - 1},
      {"381O0000.@HC", true, true, 0},
      {"381P00Q5.@HC", false, false, 0},  // another node
      {"381O00W5.@HC", true, false, 0},   // W is no digit
      {"381O00q5.@HC", true, false, 0},   // nor is a small letter
      {"381o00Q5.@HC", false, false, 0},
      {"381O00Q5.@hc", true, false, 0},
      {"381O00Q5.ZIP", true, false, 0},
      {"381O00Q.@HC", true, false, 0},
      {"381O00Q55.@HC", true, false, 0},
      {"381O00Q5.@HC.1", true, false, 0},  // a clash twin
      {"381O", true, false, 0},
      {"", false, false, 0},
  };
  for (const Case& c : cases) {
    // Ownership looks at the four-character prefix alone, so a name can be this node's own and
    // still give no serial.
    EXPECT_EQ(hc::IsOwnTransitName(c.name, {104, 56}), c.own) << c.name;
    uint32_t serial = 12345;
    EXPECT_EQ(hc::OwnTransitSerial(c.name, {104, 56}, &serial), c.parses) << c.name;
    if (c.parses) {
      EXPECT_EQ(serial, c.serial) << c.name;
    }
  }
}

TEST(NodeFileNames, TransitPaths) {
  // Any node's transit file counts here, with or without a directory in front; the ending must be
  // .@HC in capitals, dot included.
  const std::pair<const char*, bool> cases[] = {
      {"F\\381O00Q5.@HC", true}, {"381O00Q5.@HC", true}, {"/srv/in/0101ABCD.@HC", true},
      {"381O00Q5.@hc", false},    {"381O00Q5.@HC.1", false}, {"381O00Q5.HC", false},
      {"@HC", false},             {"", false},
  };
  for (const auto& [path, transit] : cases) EXPECT_EQ(hc::IsTransitPath(path), transit) << path;
}

}  // namespace
