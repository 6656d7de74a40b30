// Bad input through the real programs: damaged message files, control files
// and FLO files for the forwarder, damaged earlier-version messages for the
// converter. Each input is refused with a clear error line or handled as the
// forwarder's rules say; no run crashes or hangs, and no file changes that
// should not.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "support/files.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using namespace std::string_literals;
using hc::NodeAddress;
using Tree = std::map<std::string, std::string>;

// The attach bit alone, the attribute of most headers here. Cases that need more add bits to it,
// such as FA | hc::AttrCrash.
constexpr uint16_t FA = hc::AttrFileAttached;

// Runs a program under a time limit. A crash shows as status 128 and more
// (the signal's number added); a hang is killed after a minute (137).
hctest::RunResult RunLimited(const std::string& binary, const std::vector<std::string>& args,
                             const std::string& cwd) {
  // KILL cannot be caught or ignored, so even a program stuck in a signal handler ends at 60
  // seconds. The options of timeout must stand before the binary, because everything behind it
  // goes to the program as its own arguments.
  std::vector<std::string> all = {"-s", "KILL", "60", binary};
  all.insert(all.end(), args.begin(), args.end());
  return hctest::RunProgram("/usr/bin/timeout", all, cwd);
}

// Every file of the node but the run lock, which a run leaves behind.
Tree Files(const hctest::TempDir& dir) {
  // Keys are paths relative to the node's directory and values are the files' whole bytes, so
  // comparing two trees compares names and contents at once.
  Tree t = hctest::Snapshot(dir.path());
  for (auto it = t.begin(); it != t.end();) {
    const std::string& rel = it->first;
    // The length check comes first: for a shorter path, size() - 12 would wrap round and compare
    // would throw. Only the end of the path is tested, so the lock is found in whatever directory
    // it lies.
    bool lock = rel.size() >= 12 && rel.compare(rel.size() - 12, 12, "HOPCARRY.LCK") == 0;
    // erase returns the entry behind the removed one, so the loop must not step on again after it.
    // rel points into the entry and is dead once it is erased, which is why the answer is kept in
    // lock first.
    it = lock ? t.erase(it) : std::next(it);
  }
  return t;
}

// The names of the files that differ between two snapshots.
std::string Differences(const Tree& before, const Tree& after) {
  // An empty result means that the trees are equal. The text holds names and no contents, so a
  // failed check stays readable even when a 70,000 byte message changed.
  std::string out;
  // This pass finds removed and changed files. A file that is new in `after` has no entry here, so
  // the second loop looks for those.
  for (const auto& [rel, bytes] : before) {
    auto it = after.find(rel);
    if (it == after.end()) out += "removed " + rel + "\n";
    else if (it->second != bytes) out += "changed " + rel + "\n";
  }
  for (const auto& [rel, bytes] : after)
    if (before.count(rel) == 0) out += "added " + rel + "\n";
  return out;
}

// A stored message as a rewrite leaves it: the header, then a text ended by
// its one NUL, and nothing behind it.
bool IsStoredMessage(const std::string& bytes) {
  // The search starts behind the header, whose padded fields may hold NULs of their own. The first
  // NUL found must be the last byte, which rules out a missing NUL as well as bytes behind it. The
  // size check also matters for an empty string: there find gives npos and size() - 1 wraps to the
  // same value, so the comparison alone would hold.
  return bytes.size() > hc::kHeaderSize && bytes.find('\0', hc::kHeaderSize) == bytes.size() - 1;
}

// Returns a string with its own storage, so it may be used after a header made on the spot, as in
// Header below, is gone.
std::string Bytes(const hc::MessageHeader& h) { return std::string(hc::HeaderBytes(h)); }

// The names Sender and Sysop are fixed, and expected lines such as "From: Sender on 2/2" depend on
// them. Only the header is returned: the case adds the text and its closing NUL, or leaves them
// out on purpose.
std::string Header(const std::string& subject, NodeAddress orig, NodeAddress dest,
                   uint16_t attribute = FA) {
  return Bytes(hctest::MakeHeader("Sender", "Sysop", subject, orig, dest, attribute));
}

// A header whose four text fields are full to their last byte, no NUL in any.
std::string FullFieldsHeader(const std::string& subjectByte, NodeAddress dest) {
  // The header is first built with empty fields, then each field is overwritten over its full
  // sizeof, which leaves no room for a NUL. Only the first character of subjectByte is used. An
  // orphan rewrite has to keep the fields as one run: 36 F, 36 T, 72 S and 20 D.
  hc::MessageHeader h = hctest::MakeHeader("", "", "", {2, 2}, dest, FA);
  std::memset(h.fromUserName, 'F', sizeof h.fromUserName);
  std::memset(h.toUserName, 'T', sizeof h.toUserName);
  std::memset(h.subject, subjectByte[0], sizeof h.subject);
  std::memset(h.dateTime, 'D', sizeof h.dateTime);
  return Bytes(h);
}

// The hex escape ends at the H, which is no hex digit. A value that began with A to F or a digit
// would be swallowed by an escape placed directly before it. The values are origin, destination
// and file name, as in "2/2 3/3 A.ZIP".
std::string Kludge(const std::string& values) { return "\x01HOPCARRY: " + values + "\r"; }

// ---- Message files ----

// The node of every message case: 1/1, routing 3/3 through 2/2 and
// -32768/32767 through -1/-2. 6.MSG, a plain attach, names the transit file
// so that the clean-up keeps it whatever 5.MSG holds. FILES\SUB.@HC is a
// directory that a message from another node may name.
const char kMessageNodeCtl[] =
    "NODE 1/1\nMSGS netmail\nFILES files\nROUTE-TO 2/2 3/3\nROUTE-TO -1/-2 -32768/32767\n";
// Lies in files/ with known contents. A case that uses it as its subject has a real file behind
// the message, so a wrong rename, copy or deletion shows up as a difference in the tree.
const char kTransit[] = "0000000A.@HC";

// Built by position in Unchanged and Rewritten, so a new or moved field must be matched in both.
struct MessageCase {
  // Becomes part of the test's name through CaseName, so it must be unique among the message cases
  // even after punctuation has turned into underscores.
  const char* name;
  std::string bytes;                    // of 5.MSG
  std::vector<std::string> printed;     // each appears in the output
  std::vector<std::string> notPrinted;  // none appears
  bool rewritten;                       // 5.MSG is written anew
  // Looked at only when `rewritten` is set; it may be any stretch of the new file, header bytes
  // included.
  std::string kept;                     // bytes the rewritten file holds
};

// 5.MSG is refused or left to the mailer: not a byte of it changes.
MessageCase Unchanged(const char* name, std::string bytes, std::vector<std::string> printed,
                      std::vector<std::string> notPrinted = {}) {
  // The empty last value is never searched for, because the test compares the whole file byte for
  // byte when `rewritten` is false.
  return {name, std::move(bytes), std::move(printed), std::move(notPrinted), false, ""};
}

// 5.MSG is written anew as a valid stored message that holds `kept`.
MessageCase Rewritten(const char* name, std::string bytes, std::vector<std::string> printed,
                      std::string kept) {
  // Has no list of lines that must be absent. All files other than 5.MSG still have to stay as
  // they were.
  return {name, std::move(bytes), std::move(printed), {}, true, std::move(kept)};
}

// The addresses choose the path through the forwarder. A header to 1/1 with a transit kludge has
// arrived when the kludge ends at 1/1, is in transit when it ends at a routed node (3/3 or
// -32768/32767), and is an orphan for a node without a route, such as 9/9. Without a kludge, 4/4
// is sent direct and 3/3 goes through the routing.
std::vector<MessageCase> MessageCases() {
  // 70,000 bytes is more than a 16-bit length can count (65,535), so a length cut to 16 bits would
  // show in the printed size and in the rewritten text.
  const std::string text70k = [] {
    std::string t;
    while (t.size() < 70000) t += "Line of a long message text.\r";
    // The loop stops at 70,006 bytes, 2,414 lines of 29. Cutting to exactly 70,000 takes the CR
    // off the last line, so in the transit case the "via" line must follow that text with nothing
    // between.
    t.resize(70000);
    return t;
  }();
  // "MSGID: " has 7 characters, so 10,000 bytes stand between the 0x01 and the CR, 10,002 in all.
  // Reading splits the line behind the 0x01 and 79 bytes and adds a CR there. With "Hi\r" the
  // length printed is 10,002 + 1 + 3 = 10,006, although the unchanged file holds no such extra CR.
  // The transit kludge is not counted.
  const std::string kludge10k = "\x01MSGID: " + std::string(10000 - 7, 'X') + "\r";
  // Behind the 0x01, "HOPCARRY: " takes 10 bytes and "2/2 3/3 " takes 8, so 79 - 18 = 61
  // characters of the name are read as the file name. The other 139 become text with their CR, and
  // "Hi\r" makes it 139 + 1 + 3 = 143 bytes.
  const std::string name200(200, 'N');
  // The literal is split because b and c are hex digits and would otherwise be read as part of the
  // escape before them. It holds 9 bytes, the text length both cases expect; a reader that took
  // 0x1A as the end of the file would stop after the first.
  const std::string oddBytes = "a\x1A" "b\xFF" "c\xFF\x1A\r\x1A";
  // Expected for 0 and for 189 bytes, while 190 bytes, a bare header, must pass as a message with
  // a text of length 0. The path is printed in upper case with a backslash, though the file on
  // disk is netmail/5.msg.
  const std::string tooShort = "Hopcarry ERROR: 'NETMAIL\\5.MSG' is too short for a message\n";
  // A message that can't be read might name a transit file, so the run must not treat files as
  // unused after it. Both cases of a short file expect this line too.
  const std::string notRead = "Hopcarry ERROR: netmail area not fully read, transit files kept\n";
  // A print that ran past the 36 byte field would show T, the next field's filling, before " on ".
  const std::string fullFrom = "\tFrom: " + std::string(36, 'F') + " on 2/2\n";
  // Ends before the address, which the case adds, because the destination differs from case to
  // case.
  const std::string fullTo = "\tTo: " + std::string(36, 'T') + " on ";
  const std::string fullSubject(72, 'S');

  // Numbers in a kludge keep their low 16 bits, read as signed: 99999 - 2 * 65536 = -31073, -99999
  // + 2 * 65536 = 31073 and 65539 - 65536 = 3. The rewritten kludge therefore holds the wrapped
  // numbers. ERR 2, 21 and 22 are the Linux error numbers for no such file, is a directory and
  // invalid argument. The closing NUL is added as a char, since a plain literal "\0" would count
  // as an empty string.
  return {
      Unchanged("empty file", "", {tooShort, notRead}, {"Summary for message #5"}),
      Unchanged("189 bytes", Header("A.ZIP", {2, 2}, {4, 4}).substr(0, 189), {tooShort, notRead},
                {"Summary for message #5"}),
      Unchanged("190 bytes, header only", Header("A.ZIP", {2, 2}, {4, 4}),
                {"\tText length: 0 bytes\n", "Message #5, Direct to 4/4 (A.ZIP)\n"}, {tooShort}),
      Unchanged("190 bytes, header only, to a routed node", Header("A.ZIP", {2, 2}, {3, 3}),
                {"\tText length: 0 bytes\n", "Hopcarry ERR: Can't open A.ZIP, CopyFile source\n"}),

      // Text fields without a NUL show their own bytes and nothing behind.
      Unchanged("no NUL in the text fields, direct", FullFieldsHeader("S", {4, 4}) + "Hi\r" + '\0',
                {fullFrom, fullTo + "4/4\n", "\tTransit File: " + fullSubject + "\n",
                 "Message #5, Direct to 4/4 (" + fullSubject + ")\n"}),
      Unchanged("no NUL in the text fields, in transit",
                FullFieldsHeader("S", {1, 1}) + Kludge("2/2 3/3 A.ZIP") + "Hi\r" + '\0',
                {fullFrom, "\tTransit File: " + fullSubject + "\n",
                 // The subject it would go on with: the file's host path.
                 "/files/" + fullSubject + ")\n",
                 "Hopcarry ERR: Can't locate 'FILES\\" + fullSubject + "'\n"}),
      Unchanged("no NUL in the text fields, arrived",
                FullFieldsHeader("S", {1, 1}) + Kludge("2/2 1/1 A.ZIP") + "Hi\r" + '\0',
                {"Message #5, Arrived from 2/2 via 2/2\n\t(A.ZIP as " + fullSubject + ")\n",
                 "Hopcarry ERR 2: Can't rename 'FILES\\" + fullSubject + "' to 'FILES\\A.ZIP'\n"}),
      Unchanged("no NUL in the text fields, to a routed node",
                FullFieldsHeader("S", {3, 3}) + "Hi\r" + '\0',
                {"Hopcarry ERR: Can't open " + fullSubject + ", CopyFile source\n"}),
      Rewritten("no NUL in the text fields, orphan",
                FullFieldsHeader("S", {1, 1}) + Kludge("2/2 9/9 A.ZIP") + "Hi\r" + '\0',
                {fullFrom, "\nMessage #5, Orphan, 2/2 to 9/9 from 2/2\n"},
                std::string(36, 'F') + std::string(36, 'T') + fullSubject + std::string(20, 'D')),

      // Names from another node that cannot stand for a file of FilesDir.
      Unchanged("arrived, the transit name is a directory",
                Header("SUB.@HC", {2, 2}, {1, 1}) + Kludge("2/2 1/1 B.ZIP") + '\0',
                {"Hopcarry ERR 21: Can't read 'FILES\\SUB.@HC'\n"}),
      Unchanged("in transit, the transit name is a directory",
                Header("SUB.@HC", {2, 2}, {1, 1}) + Kludge("2/2 3/3 B.ZIP") + '\0',
                {"Hopcarry ERR: Can't locate 'FILES\\SUB.@HC'\n"}),
      Unchanged("arrived under the name ..",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 1/1 ..") + '\0',
                {"Hopcarry ERR 22: Can't rename 'FILES\\0000000A.@HC' to 'FILES\\..'\n"}),
      Unchanged("arrived without a name", Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 1/1") + '\0',
                {"Hopcarry ERR 22: Can't rename 'FILES\\0000000A.@HC' to 'FILES\\'\n"}),

      Unchanged("text without its NUL", Header("A.ZIP", {2, 2}, {4, 4}) + "Hi there\r",
                {"\tText length: 9 bytes\n"}),
      Rewritten("text without its NUL, orphan",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 9/9 A.ZIP") + "Hi there\r",
                {"\tText length: 9 bytes\n"}, Kludge("2/2 9/9 A.ZIP") + "Hi there\r"s + '\0'),

      Unchanged("0x1A and 0xFF in the text", Header("A.ZIP", {2, 2}, {4, 4}) + oddBytes + '\0',
                {"\tText length: 9 bytes\n"}),
      Rewritten("0x1A and 0xFF in the text, in transit",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 3/3 A.ZIP") + oddBytes + '\0',
                {"Message #5, In-Transit from 2/2 to 3/3 via 2/2\n"},
                Kludge("2/2 3/3 A.ZIP") + oddBytes + "via Hopcarry V1.00 on 1/1, "),

      // Extreme and negative addresses.
      Unchanged("extreme addresses in the header",
                Header("A.ZIP", {-32768, -32768}, {32767, 32767}),
                {"\tFrom: Sender on -32768/-32768\n", "\tTo: Sysop on 32767/32767\n",
                 "Message #5, Direct to 32767/32767 (A.ZIP)\n"}),
      Unchanged("no address in the header",
                Header("A.ZIP", {-1, -1}, {-1, -1}, FA | hc::AttrCrash),
                {"\tFrom: Sender on -1/-1\n", "Message #5, Direct to -1/-1 (A.ZIP)\n"}),
      Rewritten("extreme addresses in the transit kludge, orphan",
                Header(kTransit, {-32768, 32767}, {1, 1}) +
                    Kludge("-32768/-32768 32767/32767 A.ZIP") + '\0',
                {"\tFinal Destination: 32767/32767\n", "\tStarting Node: -32768/-32768\n",
                 "\nMessage #5, Orphan, -32768/-32768 to 32767/32767 from -32768/32767\n"},
                Kludge("-32768/-32768 32767/32767 A.ZIP") + '\0'),
      Rewritten("no address in the transit kludge, orphan",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("-1/-1 -1/-1 A.ZIP") + '\0',
                {"\nMessage #5, Orphan, -1/-1 to -1/-1 from 2/2\n"},
                Kludge("-1/-1 -1/-1 A.ZIP") + '\0'),
      Rewritten("numbers beyond 16 bits wrap as they are read",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("99999/-99999 65539/1 A.ZIP") + '\0',
                {"\tFinal Destination: 3/1\n", "\tStarting Node: -31073/31073\n"},
                Kludge("-31073/31073 3/1 A.ZIP") + '\0'),
      Rewritten("an extreme node routed through a negative one",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 -32768/32767 A.ZIP") + "Hi\r" + '\0',
                {"Message #5, In-Transit from 2/2 to -32768/32767 via -1/-2\n"},
                Kludge("2/2 -32768/32767 A.ZIP") + "Hi\r"),

      // Long lines and long texts are kept whole: a kludge line is read as
      // its first 79 bytes, and the rest of it follows as text.
      Unchanged("kludge line of 10,000 bytes",
                Header("A.ZIP", {2, 2}, {4, 4}) + kludge10k + "Hi\r" + '\0',
                {"\tText length: 10006 bytes\n"}),
      Rewritten("kludge line of 10,000 bytes, in transit",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 3/3 A.ZIP") + kludge10k + "Hi\r" +
                    '\0',
                {"\tText length: 10006 bytes\n"},
                kludge10k.substr(0, 80) + "\r" + kludge10k.substr(80) + "Hi\rvia Hopcarry"),
      Unchanged("text of 70,000 bytes", Header("A.ZIP", {2, 2}, {4, 4}) + text70k + '\0',
                {"\tText length: 70000 bytes\n"}),
      Rewritten("text of 70,000 bytes, in transit",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 3/3 A.ZIP") + text70k + '\0',
                {"\tText length: 70000 bytes\n"},
                Kludge("2/2 3/3 A.ZIP") + text70k + "via Hopcarry"),
      Rewritten("transit kludge with a name of 200 characters",
                Header(kTransit, {2, 2}, {1, 1}) + Kludge("2/2 3/3 " + name200) + "Hi\r" + '\0',
                {"\tOriginal File: " + std::string(61, 'N') + "\n",
                 "\tText length: " + std::to_string(200 - 61 + 4) + " bytes\n"},
                Kludge("2/2 3/3 " + std::string(61, 'N')) + std::string(139, 'N') +
                    "\rHi\rvia Hopcarry"),
  };
}

// Carries no state of its own; it ties the test below to its type of case. Each case gets a fresh
// directory inside the test body.
class MessageInput : public testing::TestWithParam<MessageCase> {};

// Builds a node, takes a snapshot, runs the forwarder once and compares the output and the tree
// with what the case expects.
TEST_P(MessageInput, RefusedOrHandled) {
  const MessageCase& c = GetParam();
  hctest::TempDir node;
  hctest::WriteBytes(node / "Hopcarry.Ctl", kMessageNodeCtl);
  hctest::WriteBytes(node / ("files/"s + kTransit), "transit data");
  hctest::WriteBytes(node / "files/A.ZIP", "plain data");
  // Writing a file below it is what makes SUB.@HC a directory, and the file inside shows whether
  // the directory was touched.
  hctest::WriteBytes(node / "files/SUB.@HC/INSIDE.TXT", "inside a directory");
  hctest::WriteBytes(node / "netmail/6.msg",
                     hctest::MessageFile(hctest::MakeHeader("Sender", "Sysop", kTransit, {2, 2},
                                                            {4, 4}, FA),
                                         "keep\r"));
  hctest::WriteBytes(node / "netmail/5.msg", c.bytes);
  // Must come after the last write and before the run, or the test's own files would count as
  // changes.
  const Tree before = Files(node);

  hctest::RunResult r = RunLimited(HOPCARRY_BIN, {"-D", "-E"}, node.path());
  // The status expected is worked out from the output itself, so a run that prints errors may pass
  // but must end with the matching status. A crash or a kill gives 128 or more and fails here.
  EXPECT_EQ(r.status, hctest::StatusOfRun(r.output)) << r.output;
  // Bad input in one message must not stop the run before it handles the attach messages, even
  // when 5.MSG is refused.
  EXPECT_NE(r.output.find("\nProcessing Attach Messages...\n"), std::string::npos) << r.output;
  // Each string may stand anywhere in the output; their order is not checked.
  for (const std::string& line : c.printed)
    EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << "\n" << r.output;
  for (const std::string& line : c.notPrinted)
    EXPECT_EQ(r.output.find(line), std::string::npos) << "printed: " << line << "\n" << r.output;

  Tree after = Files(node);
  const std::string message = "netmail/5.msg";
  if (c.rewritten) {
    // Has to be fatal: if the file were gone, after[message] below would quietly add an empty
    // entry in its place.
    ASSERT_EQ(after.count(message), 1u);
    // A reference into the tree, not a copy, so the checks on it must come before the entry is
    // overwritten below.
    const std::string& bytes = after[message];
    EXPECT_TRUE(IsStoredMessage(bytes)) << bytes.size() << " bytes";
    EXPECT_NE(bytes.find(c.kept), std::string::npos) << "5.msg does not hold the text whole";
    // Puts the old bytes back, so that the one permitted change drops out and the last check
    // covers all other files. In a case that is not rewritten, 5.MSG itself is compared there too.
    after[message] = before.at(message);
  }
  EXPECT_EQ(Differences(before, after), "");
}

// ---- Control files ----

// The node of the control file cases: 6.MSG, a plain attach, names the
// transit file, so that a control file read right leaves every file as it is.
void MakeControlNode(const hctest::TempDir& node) {
  // Writes no control file: the test adds the one of its case.
  hctest::WriteBytes(node / ("files/"s + kTransit), "transit data");
  hctest::WriteBytes(node / "netmail/6.msg",
                     hctest::MessageFile(hctest::MakeHeader("Sender", "Sysop", kTransit, {2, 2},
                                                            {4, 4}, FA),
                                         "keep\r"));
}

// Filled by position in ControlCases.
struct ControlCase {
  const char* name;
  std::string control;                  // Hopcarry.Ctl
  std::vector<std::string> args;        // behind -D
  // 0 stands for a run that goes on, whose real status is then worked out from its output and may
  // be 2. Any other value is the exact status of a run that stops early.
  int status;
  std::vector<std::string> printed;     // each appears in the output
  std::vector<std::string> notPrinted;  // none appears
};

std::vector<ControlCase> ControlCases() {
  const std::string dirs = "MSGS netmail\nFILES files\n";
  std::string allBytes;
  // Holds the end mark 0x1A at offset 26, in front of the NODE statement that follows in the case.
  for (int b = 0; b < 256; ++b) allBytes.push_back(char(b));
  std::string noEndMark;
  // Four rounds of 255 values, 1,020 bytes. Each round holds a line feed, so the garbage forms
  // several lines, and the good statements behind it must still be read.
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b)
      if (b != 0x1A) noEndMark.push_back(char(b));
  // Grows to 100,000 characters: 12 for "ROUTE-TO 2/2" and 24,997 times " 3/3". It has no line end
  // and stands last in its file.
  std::string manyRoutes = "ROUTE-TO 2/2";
  while (manyRoutes.size() < 100000) manyRoutes += " 3/3";
  const std::string kills = std::string(126, 'A');
  // Appears only if the message directory was read from the control file, since that is where
  // 6.MSG lies.
  const std::string scanned = "\nSummary for message #6:\n";

  // The s suffix keeps the bytes behind a NUL in the literal; the run must ignore the rest of such
  // a line. Clearing the top bit turns CD D3 C7 D3 into 4D 53 47 53, "MSGS". An address beyond 16
  // bits is refused here, unlike in a message's kludge, where it wraps. With CR alone the whole
  // file is one line, so only its NODE statement counts.
  return {
      {"NUL bytes",
       "NODE 1/1\0 2/2\nMSGS netmail\0junk\nFILES files\nROUTE-TO 2/2 3/3\0 4/4\nKILL \0SYSOP\n"s,
       {}, 0,
       {"Node statement, Address: 1/1\n", "Message directory is: NETMAIL\\\n",
        "3/3 will be routed to 2/2\n", "Bad KILL statement in control file\n", scanned},
       {"4/4 will be routed", "2/2 will be routed", "SYSOP"}},
      {"a line of 100,000 characters",
       "NODE 1/1\n" + dirs + "KILL " + std::string(100000, 'A') + "\nROUTE-TO 2/2 3/3\n", {}, 0,
       {"messages from '" + kills + "' will killed\n", "3/3 will be routed to 2/2\n", scanned},
       {"messages from '" + kills + "A"}},
      {"a last line of 100,000 characters without a line end",
       "NODE 1/1\n" + dirs + manyRoutes, {}, 0,
       {"3/3 will be routed to 2/2\n", "Bad node address '3/' in control file, line 4\n",
        "Unknown statement '3/3' in control file, line 4\n", scanned},
       {}},
      // The end mark hides the NODE statement: no address, no run.
      {"binary garbage, bytes 0 to 255", allBytes + "NODE 1/1\n" + dirs, {}, 1,
       {"Hopcarry ERROR: No NODE statement in control file, nothing done\n"},
       {"Node statement", "directory is", "Scanning"}},
      {"binary garbage without the end mark", noEndMark + "\nNODE 1/1\n" + dirs, {}, 0,
       {"Node statement, Address: 1/1\n", "Message directory is: NETMAIL\\\n", scanned}, {}},
      {"only end marks", "\x1A\x1A\x1A", {}, 1,
       {"Hopcarry ERROR: No NODE statement in control file, nothing done\n"},
       {"Node statement", "directory is", "routed", "Bad", "Scanning"}},
      {"an end mark after the first line", "NODE 1/1\n\x1A" + dirs, {}, 0,
       {"Node statement, Address: 1/1\n"}, {"directory is"}},
      {"line ends of CR alone", "NODE 1/1\rMSGS netmail\rFILES files\rROUTE-TO 2/2 3/3\r", {}, 0,
       {"Node statement, Address: 1/1\n"}, {"directory is", "routed"}},
      {"top bits are cleared", "NODE 1/1\n\xCD\xD3\xC7\xD3 netmail\nFILES files\n", {}, 0,
       {"Message directory is: NETMAIL\\\n", scanned}, {}},
      {"node words that do not read",
       "NODE 99999/-99999\n" + dirs + "ROUTE-TO 1/x 3/3\nSEND-TO 70000/1 -/- 5/5\n", {}, 1,
       {"Bad node address '99999/-99999' in control file, line 1\n",
        "Bad node address '1/X' in control file, line 4\n",
        "Bad node address '70000/1' in control file, line 5\n",
        "Bad node address '-/-' in control file, line 5\n", "Forwarded files can be sent to 5/5\n",
        "Hopcarry ERROR: Can't read the NODE statement in control file, nothing done\n"},
       {"will be routed", "Node statement, Address: -31073", "Scanning"}},
      {"a directory as the control file", "", {"-F", "netmail"}, 1,
       {"Hopcarry ERROR: Unable to read Control file 'netmail': Is a directory\n"}, {"Scanning"}},
  };
}

class ControlInput : public testing::TestWithParam<ControlCase> {};

// Runs the forwarder on the case's control file over an otherwise good node. However much of it is
// understood, no file may change.
TEST_P(ControlInput, ReadAsFarAsItGoes) {
  const ControlCase& c = GetParam();
  hctest::TempDir node;
  MakeControlNode(node);
  hctest::WriteBytes(node / "Hopcarry.Ctl", c.control);
  const Tree before = Files(node);

  std::vector<std::string> args = {"-D"};
  // Placed behind -D; one case uses this to name another control file with -F.
  args.insert(args.end(), c.args.begin(), c.args.end());
  hctest::RunResult r = RunLimited(HOPCARRY_BIN, args, node.path());
  // A run that went on ends with 2 when it printed an error line.
  EXPECT_EQ(r.status, c.status == 0 ? hctest::StatusOfRun(r.output) : c.status) << r.output;
  // A run that stops for want of a node address or a readable control file never gets to this
  // stage, so the line is expected only of the others.
  if (c.status == 0) {
    EXPECT_NE(r.output.find("\nProcessing Attach Messages...\n"), std::string::npos) << r.output;
  }
  for (const std::string& line : c.printed)
    EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << "\n" << r.output;
  for (const std::string& line : c.notPrinted)
    EXPECT_EQ(r.output.find(line), std::string::npos) << "printed: " << line << "\n" << r.output;
  EXPECT_EQ(Differences(before, Files(node)), "");
}

// ---- FLO files ----

const char kFloNodeCtl[] =
    "NODE 1/1\nMSGS netmail\nFILES files\nOUTBOUND outbound\nROUTE-TO 2/2 3/3\n";
// The eight hex digits are the destination, 0003 and 0003 for 3/3, which the control file above
// routes through 2/2.
const char kRouted[] = "00030003.FLO";
// Stands for 4/4, which has no route, so its entries must stay where they are.
const char kUnrouted[] = "00040004.FLO";

struct FloCase {
  const char* name;
  std::string floName;               // in the outbound directory
  std::string bytes;
  // Without a value the test checks only that the file still exists, not what it holds.
  std::optional<std::string> after;  // the FLO file's bytes after the run, when known
  std::vector<std::string> printed;  // each appears in the output
  // The test counts new messages and new transit files separately, and both counts must equal this
  // number.
  size_t exported;                   // entries sent on: a message and a transit file each
};

std::vector<FloCase> FloCases() {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(char(b));
  // A FLO file from which no entry was sent on is not written back: it
  // stays byte for byte.

  std::string garbage;  // every byte value but the end mark, in a scrambled order
  // A fixed start value gives the same bytes in every run, so a failure can be repeated. The
  // unsigned 32-bit arithmetic wraps without undefined behaviour.
  for (uint32_t x = 12345; garbage.size() < 8192;) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after a few steps.
    char b = char(x >> 16);
    // An end mark would hide the bytes behind it from the reader, so it is left out and the whole
    // 8,192 bytes are worked through.
    if (b != '\x1A') garbage.push_back(b);
  }
  // "data\" and ".ZIP" take 9 characters, so the path is exactly 4,000 long, far more than a file
  // name may have on Linux.
  const std::string longPath = "data\\" + std::string(4000 - 9, 'x') + ".ZIP";
  // The s suffix keeps the NULs and what follows them. data/A.ZIP and data/B.ZIP exist, yet these
  // entries must neither send the one nor truncate the other.
  const std::string nuls = "data\\A.ZIP\0junk\r\n#data\\B.ZIP\0\r\n\0\r\n"s;
  // Only the end of the error line, since the path before it depends on the entry and on the
  // temporary directory.
  const std::string copyFailed = ", CopyFile source\n";
  const std::string notFlo = " is not a FLO file name\n";

  // A leading # asks for the file to be truncated once it is sent. In the last case one entry goes
  // out, so the file is written back without it, and the garbage line returns with its top bits
  // cleared: 0xFF becomes 0x7F. Where nothing is sent, even such bytes stay as they were.
  return {
      {"binary garbage, bytes 0 to 255", kRouted, allBytes, allBytes, {copyFailed}, 0},
      {"binary garbage, bytes 0 to 255, unrouted", kUnrouted, allBytes, allBytes,
       {"\nNo routing for this destination\n"}, 0},
      {"binary garbage without the end mark", kRouted, garbage, std::nullopt, {copyFailed}, 0},
      {"binary garbage without the end mark, unrouted", kUnrouted, garbage, std::nullopt, {}, 0},
      {"NUL bytes", kRouted, nuls, nuls, {copyFailed, "Hopcarry ERR: Can't rename "}, 0},
      {"NUL bytes, unrouted", kUnrouted, nuls, nuls, {}, 0},
      {"a path of 4,000 characters", kRouted, longPath + "\r\n", longPath + "\r\n",
       {"Hopcarry ERR: Can't open " + longPath + copyFailed}, 0},
      {"a path of 4,000 characters to truncate", kRouted, "#" + longPath + "\r\n", 
       "#" + longPath + "\r\n", {"Hopcarry ERR: Can't rename " + longPath + " to /"}, 0},
      {"a path of 4,000 characters, unrouted", kUnrouted, longPath + "\r\n", 
       longPath + "\r\n", {}, 0},
      {"a line of only #", kRouted, "#\r\n", "#\r\n", {"Hopcarry ERR: Can't rename  to "}, 0},
      {"a line of only #, unrouted", kUnrouted, "#\r\n", "#\r\n", {}, 0},
      {"a directory to send", kRouted, "data\r\n", "data\r\n",
       {"data, CopyFile source\n"}, 0},
      {"a directory to truncate", kRouted, "#data\r\n", "#data\r\n",
       {"Hopcarry ERR: Can't rename data to "}, 0},
      {"the parent directory to truncate", kRouted, "#..\r\n", "#..\r\n",
       {"Hopcarry ERR: Can't rename .. to "}, 0},
      {"line ends of CR alone", kRouted, "data\\A.ZIP\rdata\\B.ZIP\r",
       "data\\A.ZIP\rdata\\B.ZIP\r", {copyFailed}, 0},
      {"a name without hex digits", "README.FLO", "data\\A.ZIP\r\n", "data\\A.ZIP\r\n",
       {"Hopcarry ERROR: 'OUTBOUND\\README.FLO'" + notFlo}, 0},
      {"a name with one digit that is not hex", "0003000G.FLO", "data\\A.ZIP\r\n", "data\\A.ZIP\r\n",
       {"Hopcarry ERROR: 'OUTBOUND\\0003000G.FLO'" + notFlo}, 0},
      {"a name shorter than eight digits", "3.FLO", "data\\A.ZIP\r\n", "data\\A.ZIP\r\n",
       {"Hopcarry ERROR: 'OUTBOUND\\3.FLO'" + notFlo}, 0},
      {"a good entry behind garbage is still sent", kRouted,
       "\x01\x02\xFF\r\ndata\\A.ZIP\r\n", "\x01\x02\x7F\r\n", {}, 1},
  };
}

class FloInput : public testing::TestWithParam<FloCase> {};

// Runs the forwarder over one FLO file and checks three things: the file's new contents, the
// number of entries sent on, and that the data files are untouched.
TEST_P(FloInput, NoDataFileChanges) {
  const FloCase& c = GetParam();
  hctest::TempDir node;
  hctest::WriteBytes(node / "Hopcarry.Ctl", kFloNodeCtl);
  // No message is written in this test, so the directory has to be made by hand.
  hctest::MakeDirs(node / "netmail");
  // A.ZIP and B.ZIP are what the entries point at; their known contents show whether a bad entry
  // truncated or moved them.
  hctest::WriteBytes(node / "data/A.ZIP", "data of A");
  hctest::WriteBytes(node / "data/B.ZIP", "data of B");
  const std::string flo = "outbound/" + c.floName;
  hctest::WriteBytes(node / flo, c.bytes);
  const Tree before = Files(node);

  hctest::RunResult r = RunLimited(HOPCARRY_BIN, {"-D", "-O", "-E"}, node.path());
  EXPECT_EQ(r.status, hctest::StatusOfRun(r.output)) << r.output;
  EXPECT_NE(r.output.find("\nProcessing FLO files...\n"), std::string::npos) << r.output;
  for (const std::string& line : c.printed)
    EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << "\n" << r.output;

  Tree after = Files(node);
  // Fatal, because after[flo] below would otherwise create an empty entry and hide the loss.
  ASSERT_EQ(after.count(flo), 1u) << "the FLO file is gone";
  if (c.after) {
    EXPECT_EQ(after[flo], *c.after);
  }
  // The FLO file has been judged above, so its old bytes go back and it drops out of the last
  // comparison.
  after[flo] = c.bytes;

  // Only the FLO file changes; each entry sent on adds a message and a
  // transit file.
  size_t messages = 0, transits = 0;
  for (auto it = after.begin(); it != after.end();) {
    // Worked out before the erase below, after which the entry can no longer be read.
    bool added = before.count(it->first) == 0;
    if (added && it->first.rfind("netmail/", 0) == 0) ++messages;
    if (added && it->first.rfind("outbound/", 0) == 0 && it->first.find(".@HC") != std::string::npos)
      ++transits;
    it = added ? after.erase(it) : std::next(it);
  }
  EXPECT_EQ(messages, c.exported);
  EXPECT_EQ(transits, c.exported);
  // The added files are out of the tree by now, so this finds files that were removed or changed.
  EXPECT_EQ(Differences(before, after), "");
}

// ---- The converter ----

const char kOldTransit[] = "files\\OLD00001.TMP";

struct ConverterCase {
  const char* name;
  std::string bytes;                // of 5.MSG
  std::vector<std::string> printed;  // each appears in the output
};

// The sender's name is a parameter because the converter goes by it: cases from "Hopcarry" expect
// the converting line. The subject is the old path of the transit file.
std::string OldHeader(const std::string& from, const std::string& subject) {
  return Bytes(hctest::MakeHeader(from, "Sysop", subject, {100, 1}, {104, 56},
                                  FA | hc::AttrKillSent));
}

std::vector<ConverterCase> ConverterCases() {
  // Five of the six lines that a convertible message needs. The first line is missing here, so a
  // case can put its own in front.
  const std::string lines = "DEST: 104/56\nORIG: 100/1\nFLAGS: 191\nFILE: NEWS.ZIP\nSENDER: Owl\n";
  const std::string good = "Forwarded by Hopcarry\n" + lines;
  const std::string noLines = "FixOldHC ERROR: Message #5 has no valid addressing lines\n";
  // Shows that the message was taken for one to convert, so the error expected with it comes from
  // the addressing lines or the rename.
  const std::string converting = "Converting Hopcarry addressing info for message #5...\n";
  hc::MessageHeader full = hctest::MakeHeader("", "Sysop", "", {100, 1}, {104, 56}, FA);
  // The order matters: the X filling goes in first and the eight letters over its start. The name
  // is then "Hopcarry" and 28 X, 36 bytes without a NUL.
  std::memset(full.fromUserName, 'X', sizeof full.fromUserName);
  std::memcpy(full.fromUserName, "Hopcarry", 8);
  // The addressing lines of this case are good, so the converter gets as far as the rename, and
  // its error must show the 72 S and nothing behind them.
  std::memset(full.subject, 'S', sizeof full.subject);

  // "SENDER: " takes 8 characters of the 79 read from a line, which leaves 71 of the 200 letters
  // for the error message. The limit of 35 is the 36 byte name field less its NUL. The number 21
  // is the Linux error for a directory.
  return {
      {"six lines of garbage",
       OldHeader("Hopcarry", kOldTransit) + "\x02\xFF\n\x7F\n\x1A\n\xFE\x80\n\x01\n\x03\n" + '\0',
       {converting, noLines}},
      {"a first line of 10,000 bytes",
       OldHeader("Hopcarry", kOldTransit) + std::string(10000, 'x') + "\n" + lines + '\0',
       {converting, noLines}},
      {"a NUL in the FLAGS line",
       OldHeader("Hopcarry", kOldTransit) +
           "Forwarded\nDEST: 104/56\nORIG: 100/1\nFLAGS: 1\0 91\nFILE: A.ZIP\nSENDER: Me\n"s + '\0',
       {converting, noLines}},
      {"a NUL in the DEST line",
       OldHeader("Hopcarry", kOldTransit) + "Forwarded\nDEST: \0" + lines, {converting, noLines}},
      {"shorter than a header", OldHeader("Hopcarry", kOldTransit).substr(0, 100),
       {converting, noLines}},
      {"a header and part of a line", OldHeader("Hopcarry", kOldTransit) + "Forw",
       {converting, noLines}},
      {"empty", "", {"Message is from \n"}},
      {"header fields without a NUL", Bytes(full) + good + '\0',
       {"Message is from Hopcarry" + std::string(28, 'X') + "\n",
        "Hopcarry ERROR: Can't rename '" + std::string(72, 'S') + "' to 'files\\"}},
      {"the old transit path names a directory", OldHeader("Hopcarry", "files\\OLDDIR") + good + '\0',
       {converting, "Hopcarry ERROR: Can't rename 'files\\OLDDIR' to 'files\\", ", err = 21\n"}},
      {"a sender of 200 characters",
       OldHeader("Hopcarry", kOldTransit) + "F\nDEST: 1/1\nORIG: 2/2\nFLAGS: 10\nFILE: A.ZIP\nSENDER: " +
           std::string(200, 'O') + "\n" + '\0',
       {converting, "FixOldHC ERROR: Message #5: sender '" + std::string(71, 'O') +
                        "' is longer than 35 characters\n"}},
  };
}

class ConverterInput : public testing::TestWithParam<ConverterCase> {};

// None of these messages may be converted: whatever the converter prints, the message and the
// transit files must come out byte for byte the same.
TEST_P(ConverterInput, LeavesTheMessageAlone) {
  const ConverterCase& c = GetParam();
  hctest::TempDir node;
  // A real file stands behind the old transit path, so a conversion that went ahead by mistake
  // would rename it and show up in the comparison.
  hctest::WriteBytes(node / "files/OLD00001.TMP", "transit data");
  hctest::WriteBytes(node / "files/OLDDIR/INSIDE.TXT", "inside a directory");
  hctest::WriteBytes(node / "netmail/5.msg", c.bytes);
  const Tree before = Files(node);

  hctest::RunResult r =
      RunLimited(FIXOLDHC_BIN, {"-d", "-a", "1/1", "-f", "files", "-m", "netmail"}, node.path());
  EXPECT_EQ(r.status, hctest::StatusOfRun(r.output)) << r.output;
  for (const std::string& line : c.printed)
    EXPECT_NE(r.output.find(line), std::string::npos) << "missing: " << line << "\n" << r.output;
  EXPECT_EQ(Differences(before, Files(node)), "");
}

// A failing case is shown by its name, not its bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
// Google Test finds these functions through the type of their argument, so they must stay in the
// same namespace as the case structs.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const FloCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const ConverterCase& c, std::ostream* os) { *os << c.name; }

// Google Test accepts only letters, digits and underscores in a test's name, and each name once in
// a suite. Every other character becomes one underscore, so "190 bytes, header only" gives
// 190_bytes__header_only, and two names that differ only in punctuation would clash.
std::string CaseName(const char* name) {
  std::string n;
  // The cast is needed because isalnum is undefined for negative values, which a plain char above
  // 0x7F can have.
  for (const char* p = name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// ValuesIn copies the cases, so the vector may be a temporary. The full name of a test reads like
// Cases/MessageInput.RefusedOrHandled/empty_file, which is what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Cases, MessageInput, testing::ValuesIn(MessageCases()),
                         [](const auto& c) { return CaseName(c.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, ControlInput, testing::ValuesIn(ControlCases()),
                         [](const auto& c) { return CaseName(c.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, FloInput, testing::ValuesIn(FloCases()),
                         [](const auto& c) { return CaseName(c.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, ConverterInput, testing::ValuesIn(ConverterCases()),
                         [](const auto& c) { return CaseName(c.param.name); });

}  // namespace
