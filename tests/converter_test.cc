// The converter FixOldHC: options, the six addressing lines of earlier
// messages, the conversion of a message with its transit file, the failures
// that must leave message and transit file agreeing, and a converted message
// arriving through the forwarder.
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/message_header.h"
#include "common/node_files.h"
#include "converter/convert_message.h"
#include "converter/converter.h"
#include "converter/converter_options.h"
#include "converter/old_addressing.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hctest::Exists;
using hctest::MakeHeader;
using hctest::MessageFile;
using hctest::ReadBytes;
using hctest::Snapshot;
using hctest::TempDir;
using hctest::WriteBytes;

// FLAGS is read as hexadecimal, so 191 stands for 0x0191. SENDER has two words on purpose: only
// the first, "Night", is taken over.
const char kNightOwlLines[] =
    "Forwarded by Hopcarry\n"
    "DEST: 104/56\n"
    "ORIG: 100/1\n"
    "FLAGS: 191\n"
    "FILE: NEWS.ZIP\n"
    "SENDER: Night Owl\n";

// A message as the earlier forwarder left it: from "Hopcarry", the old
// transit path as subject, the six lines and `rest` as body.
std::string OldMessage(const std::string& oldTransit, const std::string& lines,
                       const std::string& rest) {
  // Origin, destination and attributes of this header agree with those in kNightOwlLines only in
  // part: the attribute word is a different one, so a test can see that FLAGS replaces it.
  hc::MessageHeader h = MakeHeader("Hopcarry", "Sysop", oldTransit, {100, 1}, {104, 56},
                                   hc::AttrFileAttached | hc::AttrKillSent);
  // MessageFile puts a NUL behind the body; BodyEndingAfterTheSixthLine removes it again to get a
  // message without one.
  return MessageFile(h, lines + rest);
}

// The arguments are whole lines with their keywords, so a caller can misspell, swap or empty one
// of them. The first line is fixed, and every line, the sixth included, ends in LF.
std::string Lines(const std::string& dest, const std::string& orig, const std::string& flags,
                  const std::string& file, const std::string& sender) {
  return "Forwarded by Hopcarry\n" + dest + "\n" + orig + "\n" + flags + "\n" + file + "\n" +
         sender + "\n";
}

// ---- The six lines ----

TEST(OldAddressing, NightOwlLines) {
  hc::OldAddressing a;
  // "Hello\r" behind the six lines shows where reading stops: restOffset has to point at its first
  // byte.
  std::string body = std::string(kNightOwlLines) + "Hello\r";
  ASSERT_TRUE(hc::ReadOldAddressing(body, &a));
  EXPECT_EQ(a.FinalDestination, (hc::NodeAddress{104, 56}));
  EXPECT_EQ(a.StartNode, (hc::NodeAddress{100, 1}));
  EXPECT_EQ(a.attribute, 0x0191);
  EXPECT_EQ(a.OriginalFileName, "NEWS.ZIP");
  EXPECT_TRUE(a.hasSender);
  EXPECT_EQ(a.sender, "Night");
  EXPECT_EQ(body.substr(a.restOffset), "Hello\r");
}

// A body that must be accepted, with each value expected from it. `rest` is the text from
// restOffset to the end.
struct GoodLines {
  const char* name;
  std::string body;
  hc::NodeAddress dest, orig;
  uint16_t attribute;
  std::string file;
  std::string sender;  // "" when SENDER gives no word
  std::string rest;
};

TEST(OldAddressing, ReadsTheFormsOfTheLines) {
  // With its line end this makes 79 bytes, the longest first line that is read in one piece. One
  // character more, as in the test of refused lines, and the DEST line is no longer the second.
  const std::string line78(78, 'x');
  // FLAGS 10191 is the hexadecimal number 0x10191, of which the low 16 bits, 0x0191, remain. The
  // last two lines are not held to their keywords: NAME and FROM are accepted but give no word,
  // unlike DEST, ORIG and FLAGS, whose keywords must be right.
  const GoodLines cases[] = {
      {"cr lf line ends", "x\r\nDEST: 1/2\r\nORIG: 3/4\r\nFLAGS: 10\r\nFILE: A.ZIP\r\nSENDER: Bob\r\nrest",
       {1, 2}, {3, 4}, 0x10, "A.ZIP", "Bob", "rest"},
      {"no blank, tabs, 0x, more words",
       "x\nDEST:1/2\nORIG:\t-3/ 4\nFLAGS: 0x1F\nFILE:A.ZIP B.ZIP\nSENDER:  Bob Smith\n",
       {1, 2}, {-3, 4}, 0x1F, "A.ZIP", "Bob", ""},
      {"flags wrap into 16 bits", "x\nDEST: 1/2\nORIG: 3/4\nFLAGS: 10191\nFILE: A\nSENDER: B\n",
       {1, 2}, {3, 4}, 0x0191, "A", "B", ""},
      {"file and sender without a word", "x\nDEST: 1/2\nORIG: 3/4\nFLAGS: 0\nFILE:\nSENDER: \n",
       {1, 2}, {3, 4}, 0, "", "", ""},
      {"other keywords on the word lines", "x\nDEST: 1/2\nORIG: 3/4\nFLAGS: 0\nNAME: A\nFROM: B\nr",
       {1, 2}, {3, 4}, 0, "", "", "r"},
      {"first line of 79 bytes", line78 + "\nDEST: 1/2\nORIG: 3/4\nFLAGS: 1\nFILE: A\nSENDER: B\n",
       {1, 2}, {3, 4}, 1, "A", "B", ""},
      {"sixth line ended by the text's end", "x\nDEST: 1/2\nORIG: 3/4\nFLAGS: 1\nFILE: A\nSENDER: B",
       {1, 2}, {3, 4}, 1, "A", "B", ""},
  };
  for (const GoodLines& c : cases) {
    SCOPED_TRACE(c.name);
    hc::OldAddressing a;
    ASSERT_TRUE(hc::ReadOldAddressing(c.body, &a));
    EXPECT_EQ(a.FinalDestination, c.dest);
    EXPECT_EQ(a.StartNode, c.orig);
    EXPECT_EQ(a.attribute, c.attribute);
    EXPECT_EQ(a.OriginalFileName, c.file);
    // An empty expected sender stands for a line without a word, and then hasSender has to be
    // false as well.
    EXPECT_EQ(a.hasSender, !c.sender.empty());
    EXPECT_EQ(a.sender, c.sender);
    // When the sixth line ends with the text, restOffset equals its length; substr allows that and
    // gives an empty string.
    EXPECT_EQ(c.body.substr(a.restOffset), c.rest);
  }
}

TEST(OldAddressing, RefusesMissingOrUnreadableLines) {
  const std::string line79(79, 'x');
  // Each body has one fault, so a row that is accepted points straight at the check that is
  // missing. Most rows spoil one of DEST, ORIG and FLAGS, because FILE and SENDER may be without a
  // word.
  const std::pair<const char*, std::string> cases[] = {
      {"empty body", ""},
      {"five lines", "x\nDEST: 1/2\nORIG: 3/4\nFLAGS: 1\nFILE: A\n"},
      {"dest without node", Lines("DEST: 104", "ORIG: 3/4", "FLAGS: 1", "FILE: A", "SENDER: B")},
      {"dest without value", Lines("DEST:", "ORIG: 3/4", "FLAGS: 1", "FILE: A", "SENDER: B")},
      {"dest without colon", Lines("DEST 1/2", "ORIG: 3/4", "FLAGS: 1", "FILE: A", "SENDER: B")},
      {"dest in lower case", Lines("dest: 1/2", "ORIG: 3/4", "FLAGS: 1", "FILE: A", "SENDER: B")},
      {"orig without value", Lines("DEST: 1/2", "ORIG:", "FLAGS: 1", "FILE: A", "SENDER: B")},
      {"origin keyword", Lines("DEST: 1/2", "ORIGIN: 3/4", "FLAGS: 1", "FILE: A", "SENDER: B")},
      {"flags not hex", Lines("DEST: 1/2", "ORIG: 3/4", "FLAGS: zz", "FILE: A", "SENDER: B")},
      {"lines swapped", Lines("ORIG: 3/4", "DEST: 1/2", "FLAGS: 1", "FILE: A", "SENDER: B")},
      // 79 bytes are read, the LF is read as the second line.
      {"first line of 80 bytes", line79 + "\nDEST: 1/2\nORIG: 3/4\nFLAGS: 1\nFILE: A\nSENDER: B\n"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    hc::OldAddressing a;
    EXPECT_FALSE(hc::ReadOldAddressing(body, &a));
  }
}

// ---- Command line, through the binary ----

const std::string kUsage =
    "\nFixOldHC - Fix file attach messages from Hopcarry V0\n"
    "\tusage: FixOldHC -a net/node -f <net file dir> -m <net mail dir>\n\n";
// Goes out in front of kUsage and with exit status 1; usage that was asked for comes alone and
// with status 0.
const std::string kRefused =
    "FixOldHC ERROR: Needs -a net/node, -f <dir> and -m <dir>; nothing converted\n";

// The complaint names the option exactly as it was typed, its dashes included.
std::string Unknown(const std::string& option) {
  return "FixOldHC ERROR: Unknown option '" + option + "', nothing converted\n";
}

TEST(ConverterBinary, NoArgumentsPrintsUsageAndReadsNothing) {
  TempDir node;
  // The message and its transit file could be converted as they stand, so the unchanged snapshot
  // shows that the run did not try.
  WriteBytes(node / "1.MSG", OldMessage("OLD.001", kNightOwlLines, ""));
  WriteBytes(node / "OLD.001", "data");
  auto before = Snapshot(node.path());
  hctest::RunResult r = hctest::RunFixOldHC({}, node.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "\nFixOldHC - Fix file attach messages from Hopcarry V0\n"
            "\tusage: FixOldHC -a net/node -f <net file dir> -m <net mail dir>\n\n");
  EXPECT_EQ(Snapshot(node.path()), before);

  // The same call in-process, where the host layer can be counted; the snapshot alone would not
  // show a file that was merely read.
  auto base = host::NewPosixEnv();
  host::FaultEnv env(base.get());
  EXPECT_EQ(hc::RunFixOldHC({}, env), 0);
  // Printing is not among the counted calls: the count is 0 although the run prints its usage.
  EXPECT_EQ(env.calls(), 0u);
}

// Usage, version, and a conversion refused for want of -a, -f or -m: the
// message and its transit file stay as they are, nothing is read.
TEST(ConverterBinary, HelpVersionAndRefusalConvertNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  // The order of options matters little here: --help counts behind a good -a too, and an unknown
  // option refuses the run whether it stands first, last or between the others. The address -1/-1
  // is refused because it cannot be told from one that was never given.
  const Case cases[] = {
      {{"--help"}, 0, kUsage},
      {{"-h"}, 0, kUsage},
      {{"-?"}, 0, kUsage},
      {{"-a", "1/1", "--help"}, 0, kUsage},
      {{"--version"}, 0, "FixOldHC 1.00\n"},
      {{"-V"}, 0, "FixOldHC 1.00\n"},
      {{"-f", "FILES", "-m", "."}, 1, kRefused + kUsage},
      {{"-a", "1/1", "-m", "."}, 1, kRefused + kUsage},
      {{"-a", "1/1", "-f", "FILES"}, 1, kRefused + kUsage},
      {{"-a", "-1/-1", "-f", "FILES", "-m", "."}, 1, kRefused + kUsage},
      // Beyond 16 bits: it would wrap into another node's address.
      {{"-a", "99999/1", "-f", "FILES", "-m", "."}, 1, kRefused + kUsage},
      {{"-a", "1", "-f", "FILES", "-m", "."}, 1, kRefused + kUsage},
      // A complete command line with a mistyped option converts nothing.
      {{"-a", "1/1", "-f", "FILES", "-m", ".", "-x"}, 1, Unknown("-x") + kUsage},
      {{"--dry-run", "-a", "1/1", "-f", "FILES", "-m", "."}, 1, Unknown("--dry-run") + kUsage},
      {{"-a", "1/1", "-f", "FILES", "-m", ".", "-"}, 1, Unknown("-") + kUsage},
      {{"-d", "-Q", "-a", "1/1", "-f", "FILES", "-m", "."}, 1, Unknown("-Q") + kUsage},
  };
  TempDir node;
  WriteBytes(node / "1.MSG", OldMessage("OLD.001", kNightOwlLines, ""));
  WriteBytes(node / "OLD.001", "data");
  // With FILES in place and a convertible message in ".", a run that went ahead in spite of its
  // options would alter the snapshot.
  hctest::MakeDirs(node / "FILES");
  // Taken once for all rows: none of them may change the node, so every later comparison is still
  // against the first state.
  auto before = Snapshot(node.path());
  for (const Case& c : cases) {
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    hctest::RunResult r = hctest::RunFixOldHC(c.args, node.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(Snapshot(node.path()), before);

    auto base = host::NewPosixEnv();
    host::FaultEnv env(base.get());
    // Both ways of running must agree, the binary for its exit status and text, the function for
    // its status and for leaving the host alone.
    EXPECT_EQ(hc::RunFixOldHC(c.args, env), c.status);
    EXPECT_EQ(env.calls(), 0u);
  }
}

// One command line with the settings it must produce. `reports` is the part printed while the
// options are read, before the run is refused.
struct OptionCase {
  std::vector<std::string> args;
  std::string reports;  // printed before "Scanning NetMail area...\n"
  hc::NodeAddress own;
  bool debug;
  std::string filesDir, messageDir;
};

TEST(ConverterBinary, OptionTable) {
  const hc::NodeAddress none = hc::kNoAddress;
  // Reports appear only for options read after -d: "-d -a 1/2" prints the address, "-a 1/2 -d"
  // does not, yet both store it. An option word may be longer than its letter, as in -Debug and
  // -Address. "word" and "/d" are passed over in silence. An address of "3" alone keeps -1 as its
  // node.
  const OptionCase cases[] = {
      {{"-d", "-m", "C:\\MAIL"}, "Debug flag set\nNet Mail Directory is: C:\\MAIL\\\n",
       none, true, "", "C:\\MAIL\\"},
      {{"-d", "-m", "C:\\MAIL\\"}, "Debug flag set\nNet Mail Directory is: C:\\MAIL\\\n",
       none, true, "", "C:\\MAIL\\"},
      {{"-d", "-f", "C:\\FILES"}, "Debug flag set\nNet Files Directory is: C:\\FILES\\\n",
       none, true, "C:\\FILES\\", ""},
      {{"-D", "-F", "C:\\FILES\\", "-M", "M"},
       "Debug flag set\nNet Files Directory is: C:\\FILES\\\nNet Mail Directory is: M\\\n",
       none, true, "C:\\FILES\\", "M\\"},
      {{"-Debug"}, "Debug flag set\n", none, true, "", ""},
      {{"word", "/d"}, "", none, false, "", ""},
      {{"-a", "1/2", "-d"}, "Debug flag set\n", {1, 2}, true, "", ""},
      {{"-d", "-a", "1/2"}, "Debug flag set\nAddress is 1/2\n", {1, 2}, true, "", ""},
      {{"-d", "-Address", "3"}, "Debug flag set\nAddress is 3/-1\n", {3, -1}, true, "", ""},
      {{"-m", "C:\\MAIL", "-f", "F", "-d"}, "Debug flag set\n", none, true, "F\\", "C:\\MAIL\\"},
      // A value is the next argument, whatever it looks like.
      {{"-m", "-d"}, "", none, false, "", "-d\\"},
      // A value option given last, with nothing behind it.
      {{"-d", "-m"}, "Debug flag set\n", none, true, "", ""},
      {{"-d", "-a"}, "Debug flag set\n", none, true, "", ""},
      {{"-f"}, "", none, false, "", ""},
  };
  for (const OptionCase& c : cases) {
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // None of these gives all of -a, -f and -m: nothing is converted.
    TempDir node;
    hctest::RunResult r = hctest::RunFixOldHC(c.args, node.path());
    EXPECT_EQ(r.status, 1);
    // The refusal and the usage follow the reports directly, without the "Scanning" line, since
    // the area is never opened.
    EXPECT_EQ(r.output, c.reports + kRefused + kUsage);

    auto base = host::NewPosixEnv();
    host::FaultEnv env(base.get());
    // Only the options are read here, so the output checked next is the reports without the
    // refusal, and the settings can be looked at one by one.
    hc::ConverterSettings s = hc::ReadConverterOptions(c.args, env);
    EXPECT_EQ(env.output(), c.reports);
    EXPECT_EQ(s.OwnAddress, c.own);
    EXPECT_EQ(s.DebugFlag, c.debug);
    EXPECT_EQ(s.FilesDir, c.filesDir);
    EXPECT_EQ(s.MessageDir, c.messageDir);
  }
}

// ---- Messages through the binary ----

// A node directory with NETMAIL and FILES, the converter run in it.
class ConverterNode : public ::testing::Test {
 protected:
  void SetUp() override {
    hctest::MakeDirs(node_ / "NETMAIL");
    hctest::MakeDirs(node_ / "FILES");
  }
  // The tests reach files by the host's "/" paths, while the converter builds and prints its own
  // with a backslash, as in NETMAIL\1.MSG.
  std::string Mail(const std::string& name) const { return node_ / ("NETMAIL/" + name); }
  std::string Files(const std::string& name) const { return node_ / ("FILES/" + name); }
  hctest::RunResult Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-a", "104/56", "-f", "FILES", "-m", "NETMAIL"};
    // Extra arguments go in front because -d makes the options behind it report themselves;
    // appended at the end it would leave those lines out of the expected output.
    args.insert(args.begin(), extra.begin(), extra.end());
    return hctest::RunFixOldHC(args, node_.path());
  }
  // The transit files that FILES holds.
  std::vector<std::string> TransitFiles() const {
    std::vector<std::string> out;
    // A transit name is eight characters and ".@HC", such as 381O00Q5.@HC, hence the length of 12
    // and the extension at position 8.
    for (auto& [rel, bytes] : Snapshot(node_ / "FILES"))
      if (rel.size() == 12 && rel.substr(8) == ".@HC") out.push_back(rel);
    return out;
  }

  TempDir node_;
};

TEST_F(ConverterNode, ForeignMessagesStayByteForByte) {
  // Near misses of the sender "Hopcarry": other capitals, one letter short, a blank in front. The
  // comparison has to be exact, because a message taken by mistake would be rewritten.
  const char* senders[] = {"Sysop", "hopcarry", "Hopcarr", "HOPCARRY", " Hopcarry"};
  int n = 1;
  for (const char* from : senders) {
    // Apart from the sender everything is fit for conversion, the six lines and the transit file
    // included, so the name alone keeps these messages as they are.
    hc::MessageHeader h = MakeHeader(from, "Sysop", "FILES\\OLD.001", {100, 1}, {104, 56},
                                     hc::AttrFileAttached);
    WriteBytes(Mail(std::to_string(n++) + ".MSG"), MessageFile(h, kNightOwlLines));
  }
  WriteBytes(Files("OLD.001"), "data");
  auto before = Snapshot(node_.path());
  hctest::RunResult r = Run({"-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Snapshot(node_.path()), before);
  // The messages are read in the order of their numbers, and after "Message is from" nothing more
  // is said about a foreign one.
  EXPECT_EQ(r.output,
            "Debug flag set\nAddress is 104/56\nNet Files Directory is: FILES\\\n"
            "Net Mail Directory is: NETMAIL\\\nScanning NetMail area...\n"
            "Reading message file NETMAIL\\1.MSG\nMessage is from Sysop\n"
            "Reading message file NETMAIL\\2.MSG\nMessage is from hopcarry\n"
            "Reading message file NETMAIL\\3.MSG\nMessage is from Hopcarr\n"
            "Reading message file NETMAIL\\4.MSG\nMessage is from HOPCARRY\n"
            "Reading message file NETMAIL\\5.MSG\nMessage is from  Hopcarry\n");
}

TEST_F(ConverterNode, ConvertsEveryMessageOfTheArea) {
  // Within one second the clock gives both the same name; the second takes
  // the next serial number.
  WriteBytes(Mail("3.MSG"), OldMessage("FILES\\V0FILE.003", kNightOwlLines, "Three\r"));
  WriteBytes(Mail("4.MSG"), OldMessage("FILES\\V0FILE.004",
                                       Lines("DEST: 104/56", "ORIG: 7/8", "FLAGS: 11",
                                             "FILE: FOUR.ARC", "SENDER: Sysop"),
                                       ""));
  // A message from someone else in the same area; it must not appear in the output.
  WriteBytes(Mail("5.MSG"), MessageFile(MakeHeader("Sysop", "Me", "X", {1, 1}, {2, 2}, 0), "Hi"));
  WriteBytes(Files("V0FILE.003"), "three");
  WriteBytes(Files("V0FILE.004"), "four");
  hctest::RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "Scanning NetMail area...\n"
            "Converting Hopcarry addressing info for message #3...\n"
            "Converting Hopcarry addressing info for message #4...\n");
  std::vector<std::string> transit = TransitFiles();
  ASSERT_EQ(transit.size(), 2u);
  EXPECT_FALSE(Exists(Files("V0FILE.003")));
  EXPECT_FALSE(Exists(Files("V0FILE.004")));

  // The binary runs on the real clock, so the new names cannot be foretold. They are taken from
  // the subjects, which also tells which message owns which transit file.
  std::map<std::string, std::string> subjects;
  for (const char* m : {"3.MSG", "4.MSG"}) {
    hc::MessageHeader h = hctest::HeaderOf(ReadBytes(Mail(m)));
    subjects[m] = hc::FieldText(h.subject);
  }
  ASSERT_EQ(subjects["3.MSG"].substr(0, 6), "FILES\\");
  ASSERT_EQ(subjects["4.MSG"].substr(0, 6), "FILES\\");
  // Equal subjects would mean that one transit file had replaced the other.
  EXPECT_NE(subjects["3.MSG"], subjects["4.MSG"]);
  // Position 6 is behind "FILES\", which leaves the bare file name.
  EXPECT_EQ(ReadBytes(Files(subjects["3.MSG"].substr(6))), "three");
  EXPECT_EQ(ReadBytes(Files(subjects["4.MSG"].substr(6))), "four");
  // The final destination in base 32 with the digits 0-9 and A-V: 104 = 3*32 + 8 gives "38", and
  // 56 = 1*32 + 24 gives "1O".
  for (auto& name : transit) EXPECT_EQ(name.substr(0, 4), "381O");  // 104/56

  std::string four = ReadBytes(Mail("4.MSG"));
  hc::MessageHeader h4 = hctest::HeaderOf(four);
  EXPECT_EQ(hc::FieldText(h4.fromUserName), "Sysop");
  // FLAGS 11 is 0x11 and replaces the whole attribute word; the attributes that OldMessage() set
  // are not merged into it.
  EXPECT_EQ(h4.attribute, 0x11);
  // The six lines become one that starts with SOH and ends in CR: origin, destination, file name.
  // The origin 7/8 comes from ORIG and not from the header, which says 100/1. The NUL is added as
  // a character because one inside the literal would end it.
  EXPECT_EQ(four.substr(hc::kHeaderSize), std::string("\x01HOPCARRY: 7/8 104/56 FOUR.ARC\r") + '\0');
}

TEST_F(ConverterNode, BadAddressingLinesLeaveTheMessage) {
  const std::string lines[] = {
      "x\nDEST: 1/2\nORIG: 3/4\n",
      Lines("DEST: 104", "ORIG: 3/4", "FLAGS: 1", "FILE: A", "SENDER: B"),
      Lines("DEST: 1/2", "ORIG:", "FLAGS: 1", "FILE: A", "SENDER: B"),
      Lines("DEST: 1/2", "ORIG: 3/4", "FLAGS: zz", "FILE: A", "SENDER: B"),
      // The message text ends at its NUL, before the sixth line.
      "x\nDEST: 1/2\nORIG: 3/4\nFLAGS: 1\nFILE: A\n" + std::string(1, '\0') + "SENDER: B\n",
  };
  int n = 1;
  for (const std::string& l : lines)
    WriteBytes(Mail(std::to_string(n++) + ".MSG"), OldMessage("FILES\\OLD.001", l, "rest\r"));
  // It starts with the sender's name and so is recognised as one to convert, but has neither a
  // full header nor a body. It must give the same complaint as the others and not be read past its
  // end.
  WriteBytes(Mail("6.MSG"), "Hopcarry");  // shorter than a header
  WriteBytes(Files("OLD.001"), "data");
  auto before = Snapshot(node_.path());
  hctest::RunResult r = Run();
  // Status 2 stands for a run that went through the area but had errors, as against 1 for a
  // command line that was refused.
  EXPECT_EQ(r.status, 2);
  std::string expected = "Scanning NetMail area...\n";
  // One message's failure does not end the run: all six are tried and reported in turn.
  for (int i = 1; i <= 6; ++i)
    expected += "Converting Hopcarry addressing info for message #" + std::to_string(i) +
                "...\nFixOldHC ERROR: Message #" + std::to_string(i) +
                " has no valid addressing lines\n";
  EXPECT_EQ(r.output, expected);
  EXPECT_EQ(Snapshot(node_.path()), before);
}

TEST_F(ConverterNode, WordsTooLongForTheirFieldsLeaveTheMessage) {
  // Each is one character too long: the sender field takes 35 characters and a NUL. The file name
  // is held to 71 because it becomes the subject again at its final destination.
  const std::string sender36(36, 's'), file72(72, 'f');
  WriteBytes(Mail("1.MSG"), OldMessage("FILES\\OLD.001",
                                       Lines("DEST: 1/2", "ORIG: 3/4", "FLAGS: 1", "FILE: A",
                                             "SENDER: " + sender36),
                                       ""));
  WriteBytes(Mail("2.MSG"), OldMessage("FILES\\OLD.001",
                                       Lines("DEST: 1/2", "ORIG: 3/4", "FLAGS: 1",
                                             "FILE: " + file72, "SENDER: B"),
                                       ""));
  WriteBytes(Files("OLD.001"), "data");
  auto before = Snapshot(node_.path());
  hctest::RunResult r = Run();
  EXPECT_EQ(r.output,
            "Scanning NetMail area...\n"
            "Converting Hopcarry addressing info for message #1...\n"
            "FixOldHC ERROR: Message #1: sender '" + sender36 +
                "' is longer than 35 characters\n"
                "Converting Hopcarry addressing info for message #2...\n"
                "FixOldHC ERROR: Message #2: file name '" + file72 +
                "' is longer than 71 characters\n");
  EXPECT_EQ(Snapshot(node_.path()), before);

  // A files directory that leaves no room for the transit name.
  WriteBytes(Mail("3.MSG"), OldMessage("FILES\\OLD.001", kNightOwlLines, ""));
  // A new snapshot, since the third message was added after the first one.
  before = Snapshot(node_.path());
  // 60 characters, a backslash and a 12-character transit name make 73, two more than the 71 a
  // subject can hold.
  const std::string longDir(60, 'D');
  r = hctest::RunFixOldHC({"-a", "1/1", "-f", longDir, "-m", "NETMAIL"}, node_.path());
  // The name begins with 0101 for node 1/1, and its other half comes from the clock. So only the
  // text up to there and the end of the output are compared; messages 1 and 2 complain again
  // before it.
  EXPECT_NE(r.output.find("Converting Hopcarry addressing info for message #3...\n"
                          "FixOldHC ERROR: Message #3: new subject '" + longDir + "\\0101"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(r.output.ends_with("' is longer than 71 characters\n")) << r.output;
  // The length is found out before anything is renamed, or the transit file would already have
  // moved.
  EXPECT_EQ(Snapshot(node_.path()), before);
}

TEST_F(ConverterNode, WordsThatJustFitAreConverted) {
  // The counterparts of the test above: 35 and 71 characters, the longest that fit, have to come
  // through whole.
  const std::string sender35(35, 's'), file71(71, 'f');
  WriteBytes(Mail("1.MSG"), OldMessage("FILES\\OLD.001",
                                       Lines("DEST: 1/2", "ORIG: 3/4", "FLAGS: 1",
                                             "FILE: " + file71, "SENDER: " + sender35),
                                       ""));
  WriteBytes(Files("OLD.001"), "data");
  Run();
  std::string bytes = ReadBytes(Mail("1.MSG"));
  hc::MessageHeader h = hctest::HeaderOf(bytes);
  EXPECT_EQ(hc::FieldText(h.fromUserName), sender35);
  EXPECT_EQ(bytes.substr(hc::kHeaderSize), "\x01HOPCARRY: 3/4 1/2 " + file71 + "\r" + '\0');
  EXPECT_FALSE(Exists(Files("OLD.001")));
}

// ---- In-process, with a fixed clock and injected faults ----

class ConverterFaults : public ::testing::Test {
 protected:
  ConverterFaults() : base_(host::NewPosixEnv()), env_(base_.get()) {
    // The 837 is the serial number the first transit name starts from. With the clock standing
    // still that name is known beforehand: 381O00Q5.@HC for node 104/56.
    env_.SetClock(host::LocalTime{1987, 12, 21, 2, 41, 0}, 837);
    hctest::MakeDirs(node_ / "NETMAIL");
    hctest::MakeDirs(node_ / "FILES");
  }
  std::string Mail(const std::string& name) const { return node_ / ("NETMAIL/" + name); }
  std::string Files(const std::string& name) const { return node_ / ("FILES/" + name); }
  // The path texts the converter builds: its directories end in a backslash.
  std::string FilesDir() const { return node_ / "FILES\\"; }
  std::string MailDir() const { return node_ / "NETMAIL\\"; }
  std::string OldTransit() const { return FilesDir() + "OLDNAME.001"; }
  void Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-a", "104/56", "-f", node_ / "FILES", "-m",
                                     node_ / "NETMAIL"};
    args.insert(args.begin(), extra.begin(), extra.end());
    // The output grows over several runs of one test. The exit status is compared with what this
    // run printed, so errors of an earlier run must stay out of it.
    const size_t from = env_.output().size();  // what this run prints
    int status = hc::RunFixOldHC(args, env_);
    // Every run of this fixture checks in passing that the exit status fits the printed text; a
    // test need not do it again.
    EXPECT_EQ(status, hctest::StatusOfRun(env_.output().substr(from))) << env_.output();
  }

  TempDir node_;
  // Must stand before env_, which holds a pointer to it: members are built in the order of their
  // declaration and destroyed in reverse.
  std::unique_ptr<host::Env> base_;
  host::FaultEnv env_;
};

TEST_F(ConverterFaults, NightOwlMessageGetsItsNewForm) {
  const std::string old = OldMessage(OldTransit(), kNightOwlLines, "Hello there\r");
  WriteBytes(Mail("12.MSG"), old);
  WriteBytes(Files("OLDNAME.001"), "news");
  Run({"-d"});

  // 104 = 3*32+8, 56 = 1*32+24, 837 = 26*32+5
  const std::string subject = FilesDir() + "381O00Q5.@HC";
  // Starts from the old header and changes only the fields that conversion may touch. Any other
  // byte that differs in the result fails the comparison.
  std::string expected = old.substr(0, hc::kHeaderSize);
  // Six bytes are replaced, "Hopcar" by "Night" and its NUL, so the "ry" of the old name stays
  // behind it. The length is given because the literal alone would stop at the NUL.
  expected.replace(0, 6, std::string("Night\0", 6));  // behind the NUL: as it was
  // The subject field begins at byte 72 of the header, and its text is written with a NUL.
  expected.replace(72, subject.size() + 1, subject + '\0');
  // The attribute word lies at bytes 186 and 187, low byte first: 0x0191 is stored as 91 01.
  expected[186] = '\x91';
  expected[187] = '\x01';
  expected += "\x01HOPCARRY: 100/1 104/56 NEWS.ZIP\r";
  expected += "Hello there\r";
  expected += '\0';
  EXPECT_EQ(ReadBytes(Mail("12.MSG")), expected);
  EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
  EXPECT_FALSE(Exists(Files("OLDNAME.001")));
  // The body count is taken behind the six lines and without the closing NUL: "Hello there" and
  // its CR are 12 bytes.
  EXPECT_EQ(env_.output(),
            "Debug flag set\nAddress is 104/56\nNet Files Directory is: " + FilesDir() +
                "\nNet Mail Directory is: " + MailDir() +
                "\nScanning NetMail area...\nReading message file " + MailDir() +
                "12.MSG\nMessage is from Hopcarry\n"
                "Converting Hopcarry addressing info for message #12...\n"
                "12 bytes of message body read\n");
}

TEST_F(ConverterFaults, BodyEndingAfterTheSixthLine) {
  // With the old text's NUL and without one.
  WriteBytes(Mail("1.MSG"), OldMessage(FilesDir() + "OLDNAME.001", kNightOwlLines, ""));
  std::string cut = OldMessage(FilesDir() + "OLDNAME.002", kNightOwlLines, "");
  // Removes the NUL at the end, so the file stops right behind the sixth line.
  cut.pop_back();
  WriteBytes(Mail("2.MSG"), cut);
  WriteBytes(Files("OLDNAME.001"), "news");
  WriteBytes(Files("OLDNAME.002"), "more");
  Run();
  const std::string kludge = "\x01HOPCARRY: 100/1 104/56 NEWS.ZIP\r";
  for (const char* m : {"1.MSG", "2.MSG"}) {
    SCOPED_TRACE(m);
    std::string bytes = ReadBytes(Mail(m));
    // The one byte beyond header and line is the NUL, which is written even where the old text had
    // none.
    ASSERT_EQ(bytes.size(), hc::kHeaderSize + kludge.size() + 1);
    EXPECT_EQ(bytes.substr(hc::kHeaderSize), kludge + '\0');
  }
  EXPECT_EQ(hc::FieldText(hctest::HeaderOf(ReadBytes(Mail("1.MSG"))).subject),
            FilesDir() + "381O00Q5.@HC");
  // The clock has not moved, but 00Q5 now belongs to the first message, so the second gets the
  // next number, 838.
  EXPECT_EQ(hc::FieldText(hctest::HeaderOf(ReadBytes(Mail("2.MSG"))).subject),
            FilesDir() + "381O00Q6.@HC");
  EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
  EXPECT_EQ(ReadBytes(Files("381O00Q6.@HC")), "more");
}

TEST_F(ConverterFaults, TakenNamesAreSkippedWithinOneSecond) {
  // 837 and 838 are taken; serial 2^20 - 1 wraps to 0000 behind it.
  WriteBytes(Files("381O00Q5.@HC"), "someone else's");
  WriteBytes(Files("381O00Q6.@HC"), "someone else's");
  for (const char* m : {"1.MSG", "2.MSG"}) {
    std::string transit = FilesDir() + "OLD." + m[0];
    WriteBytes(Mail(m), OldMessage(transit, kNightOwlLines, ""));
    // Each transit file holds its message's name, so the content shows afterwards which message it
    // came from.
    WriteBytes(Files(std::string("OLD.") + m[0]), m);
  }
  Run();
  // 839 = 26*32 + 7, the first free number behind the two taken ones.
  EXPECT_EQ(ReadBytes(Files("381O00Q7.@HC")), "1.MSG");
  EXPECT_EQ(ReadBytes(Files("381O00Q8.@HC")), "2.MSG");
  EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "someone else's");

  // 2^20 - 1 is the highest serial that four base-32 digits can hold, VVVV. With that name taken
  // too, the search has to go on at 0000 and not give up or run into a fifth digit.
  env_.SetClock(host::LocalTime{}, (1 << 20) - 1);
  WriteBytes(Files("381OVVVV.@HC"), "taken");
  WriteBytes(Mail("3.MSG"), OldMessage(FilesDir() + "OLD.3", kNightOwlLines, ""));
  WriteBytes(Files("OLD.3"), "3.MSG");
  // Messages 1 and 2 are still in the area but no longer come from "Hopcarry", so this run
  // converts only the third.
  Run();
  EXPECT_EQ(ReadBytes(Files("381O0000.@HC")), "3.MSG");
}

TEST_F(ConverterFaults, ManyMessagesWithinOneSecondCostTheSamePerMessage) {
  // With the clock standing still every message needs a name behind the ones
  // taken before it: the host calls of a run grow with the messages, not
  // with their square.
  auto callsFor = [this](int messages) {
    // Each measurement has its own node; a shared one would make the second run list the messages
    // of the first as well.
    TempDir node;
    hctest::MakeDirs(node / "NETMAIL");
    hctest::MakeDirs(node / "FILES");
    const std::string files = node / "FILES\\";
    for (int i = 1; i <= messages; ++i) {
      const std::string old = "OLD." + std::to_string(i);
      WriteBytes(node / ("NETMAIL/" + std::to_string(i) + ".MSG"),
                 OldMessage(files + old, kNightOwlLines, ""));
      WriteBytes(node / ("FILES/" + old), "x");
    }
    // The count starts after the files are laid out, so it covers the converter's run alone.
    env_.ResetCount();
    EXPECT_EQ(hc::RunFixOldHC({"-a", "104/56", "-f", node / "FILES", "-m", node / "NETMAIL"},
                              env_),
              0);
    // A run full of failed conversions might need few calls and pass the comparison for the wrong
    // reason.
    EXPECT_EQ(env_.output().find("ERROR"), std::string::npos) << env_.output();
    // The next measurement searches the output for "ERROR" and should find only its own.
    env_.ClearOutput();
    return env_.calls();
  };
  const uint64_t small = callsFor(50);
  const uint64_t large = callsFor(200);
  // Four times the messages may cost four times the calls, with half of the small run as slack,
  // 4.5 times in all. Trying every taken name again for each message would push the factor towards
  // 16.
  EXPECT_LE(large, small * 4 + small / 2) << small << " calls for 50 messages";
}

// A netmail area that cannot be read converts nothing, and the run says so
// instead of ending as one that found nothing to convert.
TEST_F(ConverterFaults, UnreadableAreaIsAnErrorNotAnEmptyArea) {
  const std::string old = OldMessage(OldTransit(), kNightOwlLines, "Hello there\r");
  WriteBytes(Mail("12.MSG"), old);
  WriteBytes(Files("OLDNAME.001"), "news");
  // The listing can fail when it is opened or while an entry is read. The second must not pass for
  // the end of a shorter area.
  for (host::Call kind : {host::Call::kList, host::Call::kListEntry}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Without this the fault of the first round would stay active and hide what the second one
    // does.
    env_.ClearFaults();
    env_.ClearOutput();
    env_.FailEvery(kind, EIO);
    Run();
    // The 5 is EIO as Linux numbers it. The directory is shown with its closing backslash, the way
    // the converter builds it.
    EXPECT_NE(env_.output().find("FixOldHC ERROR: Can't list '" + MailDir() + "', err = 5\n"),
              std::string::npos)
        << env_.output();
    EXPECT_EQ(ReadBytes(Mail("12.MSG")), old);
    EXPECT_EQ(ReadBytes(Files("OLDNAME.001")), "news");
  }
}

TEST_F(ConverterFaults, FailedRenameLeavesBoth) {
  const std::string old = OldMessage(OldTransit(), kNightOwlLines, "Hello\r");
  WriteBytes(Mail("12.MSG"), old);
  WriteBytes(Files("OLDNAME.001"), "news");
  // A transit file that is not there, and one the file system will not move.
  WriteBytes(Mail("13.MSG"), OldMessage(FilesDir() + "GONE.001", kNightOwlLines, ""));
  auto before = Snapshot(node_.path());
  // The fault is kept to paths with OLDNAME, so message 13 is not hit by it and fails by itself,
  // because its transit file does not exist.
  env_.FailEvery(host::Call::kLink, EXDEV, "OLDNAME");  // the new name is a second link first
  Run();
  // Neither message is rewritten when its file cannot be moved; a new subject would name a file
  // that is not there.
  EXPECT_EQ(Snapshot(node_.path()), before);
  // Both messages try the same name: the first attempt came to nothing and left 837 free for the
  // second.
  const std::string target = FilesDir() + "381O00Q5.@HC";
  EXPECT_EQ(env_.output(),
            "Scanning NetMail area...\n"
            "Converting Hopcarry addressing info for message #12...\n"
            "Hopcarry ERROR: Can't rename '" + OldTransit() + "' to '" + target +
                "', err = " + std::to_string(EXDEV) +
                "\nConverting Hopcarry addressing info for message #13...\n"
                "Hopcarry ERROR: Can't rename '" + FilesDir() + "GONE.001' to '" + target +
                "', err = " + std::to_string(ENOENT) + "\n");
}

// A step after the message's rewrite fails: the transit file keeps its old
// name beside the new one, and the next run removes that spare old name.
TEST_F(ConverterFaults, NextRunRemovesASpareOldName) {
  // `where` is the part of a path that the fault is kept to, so the other steps of the run go
  // through.
  struct Fault {
    const char* name;
    host::Call call;
    int err;
    const char* where;
  };
  const Fault faults[] = {
      {"old name not removed", host::Call::kDelete, EIO, "OLDNAME.001"},
      {"new message not made durable", host::Call::kSyncDir, EIO, "12.MSG"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // Each round lays out the old message and its transit file afresh, since the round before has
    // converted them.
    WriteBytes(Mail("12.MSG"), OldMessage(OldTransit(), kNightOwlLines, "Hello\r"));
    WriteBytes(Files("OLDNAME.001"), "news");
    env_.FailEvery(f.call, f.err, f.where);
    Run();
    env_.ClearFaults();
    // The rewritten message already names the new file, so that one must be there. The old name
    // may stay as a spare, but both may not be missing.
    EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
    EXPECT_TRUE(std::filesystem::exists(Files("OLDNAME.001")));
    // The message no longer comes from "Hopcarry", so this run does not convert it again. What
    // leads it to the spare name is the record FIXOLDHC.MOV in the message area.
    Run();
    EXPECT_FALSE(std::filesystem::exists(Files("OLDNAME.001")));
    // The record goes once the old name is removed; one left behind would be taken up again by
    // every later run.
    EXPECT_FALSE(std::filesystem::exists(Mail("FIXOLDHC.MOV")));
    EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
    EXPECT_EQ(hc::FieldText(hctest::HeaderOf(ReadBytes(Mail("12.MSG"))).subject),
              FilesDir() + "381O00Q5.@HC");
    // Frees 381O00Q5 for the next round, which would otherwise get 00Q6 and fail its checks.
    std::filesystem::remove(Files("381O00Q5.@HC"));
  }
}

// The next run's host layer, fresh as a new process's, finds the message
// area unreadable whenever it reads a message: a look-up of a message that
// needs a read of the area fails.
class MessageLookUpsFail : public host::FaultEnv {
 public:
  MessageLookUpsFail(host::Env* base, std::string area) : FaultEnv(base), area_(std::move(area)) {}
  int OpenForReading(const std::string& path,
                     std::unique_ptr<host::ReadableFile>* file) override {
    // Only message files are affected. The record itself opens normally, so the run gets as far as
    // looking up the message it names.
    if (path.find(".MSG") == std::string::npos) return FaultEnv::OpenForReading(path, file);
    // Takes effect for this one call: the object lives until the return expression has been
    // evaluated, and its end makes the area readable again.
    hctest::UnreadableDirectory unreadable(area_);
    return FaultEnv::OpenForReading(path, file);
  }

 private:
  std::string area_;
};

// A run left its record (the old name could not be removed), and the next
// one cannot look up the message the record names: the message is not
// taken for gone, which would take the new transit name back from under
// it, but the record is left for the run after, which settles it.
TEST_F(ConverterFaults, FailedLookUpLeavesTheRecord) {
  // The name is in small letters on purpose. The converter asks for 12.MSG, which does not match
  // as it stands, so the host layer has to read the area to find the file, and that read is what
  // fails later.
  WriteBytes(Mail("12.msg"), OldMessage(OldTransit(), kNightOwlLines, "Hello\r"));
  WriteBytes(Files("OLDNAME.001"), "news");
  env_.FailEvery(host::Call::kDelete, EIO, "OLDNAME.001");
  Run();
  env_.ClearFaults();
  // The rest of the test is about this record, so without it there is no point in going on.
  ASSERT_TRUE(std::filesystem::exists(Mail("FIXOLDHC.MOV")));
  const std::string target = FilesDir() + "381O00Q5.@HC";
  const std::vector<std::string> args = {"-a", "104/56", "-f", node_ / "FILES", "-m",
                                         node_ / "NETMAIL"};
  {
    auto base = host::NewPosixEnv();
    // A new host layer and not env_, which has worked in this area before and might answer without
    // reading it.
    MessageLookUpsFail next(base.get(), node_ / "NETMAIL");
    EXPECT_EQ(2, hc::RunFixOldHC(args, next));
    EXPECT_EQ(next.output(), "Scanning NetMail area...\n"
                             "FixOldHC ERROR: Can't settle '" + MailDir() + "FIXOLDHC.MOV', err = " +
                                 std::to_string(EACCES) + ", left for the next run\n");
  }
  EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
  // The message still names the new transit file, and the file is still there. Had the failed
  // look-up counted as a missing message, the file would have been moved back and the subject
  // would point nowhere.
  EXPECT_EQ(hc::FieldText(hctest::HeaderOf(ReadBytes(Mail("12.msg"))).subject), target);
  EXPECT_TRUE(std::filesystem::exists(Mail("FIXOLDHC.MOV")));
  auto base = host::NewPosixEnv();
  // The third run has no fault, finds the message and can finish what the record describes: the
  // old name goes first, then the record. Nothing is converted any more, so it does not matter
  // that this layer runs on the real clock.
  host::FaultEnv last(base.get());
  EXPECT_EQ(0, hc::RunFixOldHC(args, last)) << last.output();
  EXPECT_FALSE(std::filesystem::exists(Files("OLDNAME.001")));
  EXPECT_FALSE(std::filesystem::exists(Mail("FIXOLDHC.MOV")));
  EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
}

struct RewriteFault {
  const char* name;
  host::Call call;
  int err;
  // Chooses the form of the expected complaint. It is true only for the message's own replacement
  // file; a record that cannot be created is reported as "Can't write" with its error number.
  bool create;         // the replacement file could not be created
  const char* where;   // the path the fault is kept to
};

// A failed step of the message's replacement, or of the record of the
// rename that goes before it, leaves the node as it was.
TEST_F(ConverterFaults, FailedRewriteGivesTheTransitFileItsOldName) {
  // The first four rows strike steps of the message's replacement, the last two the record. By the
  // time the message is rewritten the transit file already has its new name, so those failures
  // have to undo that as well.
  const RewriteFault faults[] = {
      {"create", host::Call::kOpenWrite, EACCES, true, "12.MSG"},
      {"append", host::Call::kAppend, ENOSPC, false, "12.MSG"},
      {"sync", host::Call::kSync, EIO, false, "12.MSG"},
      {"rename over", host::Call::kRenameReplacing, EIO, false, "12.MSG"},
      {"record not created", host::Call::kOpenWrite, EACCES, false, "FIXOLDHC.MOV"},
      {"record not written", host::Call::kAppend, ENOSPC, false, "FIXOLDHC.MOV"},
  };
  const std::string old = OldMessage(OldTransit(), kNightOwlLines, "Hello\r");
  // Laid out once for all rows. Every round must restore the node, so each later round also tests
  // what the one before it left.
  WriteBytes(Mail("12.MSG"), old);
  WriteBytes(Files("OLDNAME.001"), "news");
  const std::string path = MailDir() + "12.MSG";
  for (const RewriteFault& f : faults) {
    SCOPED_TRACE(f.name);
    auto before = Snapshot(node_.path());
    env_.ClearOutput();
    env_.FailEvery(f.call, f.err, f.where);
    Run();
    env_.ClearFaults();
    // The snapshot covers both directories: no half-written message, no record and no second name
    // of the transit file may remain.
    EXPECT_EQ(Snapshot(node_.path()), before);
    // The complaint names the message by its full path, or the record when the fault was kept to
    // that.
    const std::string written = std::string(f.where) == "12.MSG" ? path : MailDir() + f.where;
    std::string line = f.create ? "FixOldHC ERROR: Can't open '" + path + "' for writing\n"
                                : "FixOldHC ERROR: Can't write '" + written +
                                      "', err = " + std::to_string(f.err) + "\n";
    EXPECT_EQ(env_.output(),
              "Scanning NetMail area...\n"
              "Converting Hopcarry addressing info for message #12...\n" + line);
  }
  // Without the fault the same message converts.
  Run();
  EXPECT_EQ(ReadBytes(Files("381O00Q5.@HC")), "news");
  EXPECT_EQ(hc::FieldText(hctest::HeaderOf(ReadBytes(Mail("12.MSG"))).subject),
            FilesDir() + "381O00Q5.@HC");
}

// ---- The converted area at the final destination ----

TEST_F(ConverterNode, ConvertedFilesArriveThroughTheForwarder) {
  WriteBytes(Mail("3.MSG"), OldMessage("FILES\\V0FILE.003", kNightOwlLines, "Three\r"));
  WriteBytes(Mail("4.MSG"), OldMessage("FILES\\V0FILE.004",
                                       Lines("DEST: 104/56", "ORIG: 7/8", "FLAGS: 191",
                                             "FILE: FOUR.ARC", "SENDER: Sysop"),
                                       ""));
  WriteBytes(Files("V0FILE.003"), "three");
  WriteBytes(Files("V0FILE.004"), "four");
  ASSERT_EQ(Run().status, 0);
  // Should the conversion have left fewer transit files, the forwarder's part would fail for a
  // reason that is not its own.
  ASSERT_EQ(TransitFiles().size(), 2u);

  // The node is the destination both messages name, 104/56, so the forwarder has to deliver the
  // files here and needs neither a route nor an outbound directory.
  WriteBytes(node_ / "Hopcarry.Ctl", "NODE 104/56\nMSGS NETMAIL\nFILES FILES\n");
  hctest::RunResult r = hctest::RunHopcarry({}, node_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // The name comes from the line the converter wrote into the body: the file travelled as 381O and
  // a serial number and gets its original name back on arrival.
  EXPECT_EQ(ReadBytes(Files("NEWS.ZIP")), "three") << r.output;
  EXPECT_EQ(ReadBytes(Files("FOUR.ARC")), "four") << r.output;
  // Delivery renames the transit files, so none of their names may be left.
  EXPECT_TRUE(TransitFiles().empty());

  std::string three = ReadBytes(Mail("3.MSG"));
  hc::MessageHeader h = hctest::HeaderOf(three);
  // The subject has gone from the old transit path to the new one and now to the plain file name,
  // which is why the converter refuses names that would not fit the field.
  EXPECT_EQ(hc::FieldText(h.subject), "NEWS.ZIP");
  EXPECT_EQ(hc::FieldText(h.fromUserName), "Night");
  EXPECT_EQ(h.origNet, 100);
  EXPECT_EQ(h.origNode, 1);
  // The forwarder has used the addressing line and taken it out, so the reader finds only the text
  // that stood behind the six old lines.
  EXPECT_EQ(three.substr(hc::kHeaderSize), std::string("Three\r") + '\0');
}

}  // namespace
