// Attach forwarding through the binary: a node directory before and after
// one run, for every class, its failures and its edge cases; the faults
// that a disk or a clock must supply are injected in-process.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/format.h"
#include "common/message_header.h"
#include "common/stored_message.h"
#include "common/file_checksum.h"
#include "forwarder/attach_check.h"
#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/mailer.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using hc::MessageHeader;
using hc::NodeAddress;
using hctest::TestNode;

// Short names for the attribute bits, so that an expected header reads as a sum such as FA | L |
// S. L together with S marks an attach that the tosser is to leave alone.
constexpr uint16_t FA = hc::AttrFileAttached;
constexpr uint16_t L = hc::AttrLocal;
constexpr uint16_t P = hc::AttrPrivate;
constexpr uint16_t C = hc::AttrCrash;
constexpr uint16_t S = hc::AttrSent;

// Addresses as net and node. The fixture's node is N22; N11 is where the attaches in transit
// began, N33 is the hop the routes lead through, and N99 is named by no statement in kStatements,
// so a message for it has no route.
constexpr NodeAddress N11{1, 1}, N22{2, 2}, N33{3, 3}, N44{4, 4}, N55{5, 5}, N88{8, 8},
    N99{9, 9};

// Node 2/2 routes 4/4 and 5/5 (and, harmlessly, itself) via 3/3, may send
// straight to 4/4 and 8/8 (8/8 has no route), and kills ROBOT's messages.
const char* kStatements = "ROUTE-TO 3/3 4/4 5/5 2/2\r\nSEND-TO 4/4 8/8\r\nKILL ROBOT\r\n";

// Eight bytes: four letters, then 0x1A, CR, LF and 0xFF. Handled as text, the file would be cut at
// the 0x1A, lose the CR before the LF and have the top bit of its last byte cleared, so only a
// copy of the raw bytes compares equal.
const std::string kData("file\x1A\r\n\xFF", 8);
const std::string kTransit = "0101ABCD.@HC";  // made at 1/1
const std::string kText = "Hi\r";
// The line of an attach held from the tosser until it can go.
const std::string kHold = "\x01HCHELD\r";
// The file check a forwarded attach of kData, or of an empty file, carries.
const std::string kDataCheck = "\x01HCFILE: 8 A3FD6BD0\r";
// The CRC of no bytes is 0. This line is expected where a second ARCmail message moves the empty
// file that the first move left at the source.
const std::string kEmptyCheck = "\x01HCFILE: 0 00000000\r";

// The origin comes before the destination; swapped, the two still compile. The recipient is Sysop
// throughout, as no case here depends on it.
MessageHeader Hdr(const std::string& from, const std::string& subject, NodeAddress orig,
                  NodeAddress dest, uint16_t attribute) {
  return hctest::MakeHeader(from, "Sysop", subject, orig, dest, attribute);
}
std::string Msg(const MessageHeader& h, const std::string& text) {
  return hctest::MessageFile(h, text);
}
// The line that carries an attach's start node, final node and own file name past the hops. The
// header's addresses change at a hop, so expected messages keep these three here.
std::string Kludge(NodeAddress start, NodeAddress final, const std::string& name) {
  return hc::TransitKludge(start, final, name);
}
// The header after a rewrite that changed some fields in place.
MessageHeader Edit(MessageHeader h, const std::function<void(MessageHeader&)>& change) {
  // h is a copy, so one base header can serve several expected messages without being changed by
  // them.
  change(h);
  return h;
}
void Subject(MessageHeader& h, const std::string& s) { hc::SetFieldText(h.subject, s); }
void Orig(MessageHeader& h, NodeAddress a) {
  h.origNet = a.net;
  h.origNode = a.node;
}
void Dest(MessageHeader& h, NodeAddress a) {
  h.destNet = a.net;
  h.destNode = a.node;
}

// Carries the date that Normalizer puts in place of a real one. A via line written by the run
// therefore compares equal whatever the clock said, and one laid down before the run passes
// through normalising unchanged.
std::string ViaFrom(const std::string& node) {
  return "via Hopcarry V1.00 on " + node + ", 01/01/87 12:00:00\n\r\n";
}

// Transit names made at 2/2 carry the clock; each distinct one becomes
// 0202*00k.@HC in the order it first appears (the forwarder's list order),
// and dates in via lines become one fixed date.
class Normalizer {
 public:
  // Takes the run's raw output. The right side of the assignment is evaluated first (C++17), so
  // size() is still the count before the insertion: the first name becomes 0202*001.@HC, the
  // second 0202*002.@HC. Up to nine names the placeholder is as long as the name, 12 characters,
  // so replacing it within a message's bytes leaves the fields behind it at their offsets.
  void Learn(const std::string& output) {
    // Only names made at 2/2 match. kTransit starts with 0101 and so stays readable in expected
    // output, and the star in a placeholder is outside the character class, so a placeholder is
    // never learned as a name.
    static const std::regex kName("0202[0-9A-V]{4}\\.@HC");
    for (std::sregex_iterator it(output.begin(), output.end(), kName), end; it != end; ++it)
      if (!names_.count(it->str()))
        names_[it->str()] = "0202*00" + std::to_string(names_.size() + 1) + ".@HC";
  }
  // Replaces the learned names, then the dates. The inner loop ends because a placeholder contains
  // no transit name. A name that Learn has not seen stays as it is, so a transit file the output
  // never mentioned shows up as a difference.
  std::string operator()(std::string s) const {
    for (const auto& [name, placeholder] : names_)
      for (size_t pos; (pos = s.find(name)) != std::string::npos;)
        s.replace(pos, name.size(), placeholder);
    static const std::regex kDate("\\d\\d/\\d\\d/[ \\d]?\\d\\d \\d\\d:\\d\\d:\\d\\d");
    return std::regex_replace(s, kDate, "01/01/87 12:00:00");
  }

 private:
  std::map<std::string, std::string> names_;
};

using Files = std::map<std::string, std::string>;  // path under the node -> bytes

// The node directory as a map to compare. Paths and contents are both normalised, since a transit
// name occurs as a file name and inside the messages. Only the lock file is left out; another
// leftover, such as a temporary or the move record HOPCARRY.MOV, stays in the map and fails the
// comparison.
Files NodeFiles(const TestNode& node, const Normalizer& norm) {
  Files out;
  for (const auto& [rel, bytes] : hctest::Snapshot(node.root)) {
    if (rel == "netmail/HOPCARRY.LCK") continue;
    out[norm(rel)] = norm(bytes);
  }
  return out;
}

// The lines of the attach phase, behind its heading.
std::string AttachLines(const std::string& output) {
  // Without the heading the whole output comes back behind a marker. A case that expects no lines
  // thus cannot pass because the run stopped before the attach phase, and the failure shows what
  // was printed instead.
  const std::string heading = "\nProcessing Attach Messages...\n";
  size_t pos = output.find(heading);
  return pos == std::string::npos ? "<no attach phase>\n" + output
                                  : output.substr(pos + heading.size());
}

// One run and its result. `before` is laid over a fresh node directory; `changes` holds only the
// differences, so a file it does not name must come out byte for byte as it was. An empty string
// there means an empty file, and an empty map means that nothing may change.
struct Case {
  std::string name;
  std::vector<std::string> args;
  Files before;
  std::string output;  // {T1}, {T2}: the run's transit names in order
  std::map<std::string, std::optional<std::string>> changes;  // nullopt: gone
};

// Runs a Case and compares both the printed lines and the whole node directory. Run starts the
// built program and normalises the transit names it drew; RunInProcess calls the forwarder with a
// fixed clock and an injected failure, so the names are known beforehand. Both build the node
// directory anew, which keeps the cases of one table independent of each other.
class AttachForwardingTest : public ::testing::Test {
 protected:
  AttachForwardingTest() : node_{tmp_ / "node", N22} {}

  // Must build the same text as Normalizer::Learn does. k counts from 1 in the order in which the
  // names first appear in the output, which need not be the order of the message numbers.
  std::string T(int k) const { return "0202*00" + std::to_string(k) + ".@HC"; }
  // F(), A() and N() give the files, ARCmail and message directories as the forwarder prints them,
  // with the separator at the end: expected lines append a bare name directly.
  std::string F() const { return node_.FilesDirText(); }
  // The files directory as a subject written for other programs names it:
  // its host path, with a slash behind.
  std::string FH() const { return node_.Files() + "/"; }
  std::string A() const { return node_.ArcmailDirText(); }
  std::string N() const { return node_.MessageDirText(); }

  // `statements` go into the control file behind kStatements.
  void Run(const Case& c, const std::string& statements = "") {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(node_.root);
    hctest::MakeNode(node_, std::string(kStatements) + statements);
    for (const auto& [rel, bytes] : c.before) hctest::WriteBytes(node_.root + "/" + rel, bytes);
    Normalizer none;
    // Taken before the run, so that files made by MakeNode, which a case does not list, are
    // checked for being unchanged too. No names are known yet; only dates are replaced here.
    Files expected = NodeFiles(node_, none);
    for (const auto& [rel, bytes] : c.changes) {
      if (bytes)
        expected[rel] = *bytes;
      else
        expected.erase(rel);
    }

    hctest::RunResult r = hctest::RunHopcarry(c.args, node_.root);
    // The exit status has to agree with the lines the same run printed, so a table row need not
    // state it: a run that prints an error line and still ends with 0 fails here.
    EXPECT_EQ(r.status, hctest::StatusOfRun(r.output));
    Normalizer norm;
    // Learns from the whole output, before any comparison. Names printed ahead of the attach phase
    // would count too, and would shift the numbers that T() stands for.
    norm.Learn(r.output);
    EXPECT_EQ(norm(AttachLines(r.output)), c.output);
    Files after = NodeFiles(node_, norm);
    Files want;
    // The expected state was built before the names were known, so it is normalised again.
    // Placeholders a case wrote with T() pass through unchanged; a real transit name laid down
    // beforehand gets its placeholder only now.
    for (const auto& [rel, bytes] : expected) want[norm(rel)] = norm(bytes);
    EXPECT_EQ(after, want);
  }

  // The whole forwarder in-process, with the clock fixed at serial 837 (the
  // first transit name of 2/2 is then 020200Q5.@HC) and one kind of call
  // failing.
  void RunInProcess(const Case& c, host::Call call, int err, const std::string& pathPart) {
    // Built up like Run, but without learning names: with the clock fixed, a case writes the
    // transit names out in full, and the dates alone are replaced in the files. The output is
    // compared as it is.
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(node_.root);
    hctest::MakeNode(node_, kStatements);
    for (const auto& [rel, bytes] : c.before) hctest::WriteBytes(node_.root + "/" + rel, bytes);
    Normalizer none;
    Files expected = NodeFiles(node_, none);
    for (const auto& [rel, bytes] : c.changes) {
      if (bytes)
        expected[rel] = *bytes;
      else
        expected.erase(rel);
    }
    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    host::FaultEnv env(base.get());
    // 837 is 26 * 32 + 5. In the digits 0-9 and A-V, 26 is Q, so the serial reads 00Q5 behind the
    // node's 0202. The next name drawn is 00Q6.
    env.SetClock({1987, 3, 5, 9, 5, 3}, 837);
    // The path part keeps the failure to the one file a case is about. An empty one leaves the
    // choice to the kind of call alone, for all paths.
    env.FailEvery(call, err, pathPart);
    std::vector<std::string> args = c.args;
    // The control file is given by name because this run is not started in the node directory the
    // way RunHopcarry of the test support is told to.
    args.insert(args.end(), {"-F", node_.ControlFile()});
    int status = hc::RunHopcarry(args, env);
    EXPECT_EQ(status, hctest::StatusOfRun(env.output()));
    env.ClearFaults();
    EXPECT_EQ(AttachLines(env.output()), c.output);
    EXPECT_EQ(NodeFiles(node_, none), expected);
  }

  // Declared before node_ because members are initialised in this order and node_'s root lies
  // inside tmp_; swapped, node_ would be built from a directory object that does not exist yet.
  hctest::TempDir tmp_;
  TestNode node_;
};

// Attaches that start at this node. One for a node without a route is left as it is and only
// reported; one for a routed node is copied or moved into the files directory under a transit
// name, and its message is readdressed to the first hop, but only with -E.
TEST_F(AttachForwardingTest, DirectAndOriginate) {
  // The file laid down is out/FILE.ARC, so this subject is found only if backslashes separate
  // directories and letter case is ignored.
  const std::string outPath = node_.root + "\\OUT\\FILE.ARC";
  const MessageHeader local = Hdr("Sysop", outPath, N22, N44, FA | L);
  // The same path as a Linux user writes it.
  const MessageHeader slashes = Hdr("Sysop", node_.root + "/out/FILE.ARC", N22, N44, FA | L);
  // These three headers name the same bare file and differ in one thing each. The exact sender
  // ARCmail moves the file and leaves an empty one; ARCMAIL only copies it; and the third, without
  // the Local bit, counts as a message written elsewhere, whose file may be named only by a bare
  // name.
  const MessageHeader arc = Hdr("ARCmail", "MAIL.ARC", N22, N55, FA | L);
  const MessageHeader arcUpper = Hdr("ARCMAIL", "MAIL.ARC", N22, N55, FA | L);
  const MessageHeader remoteBare = Hdr("Sysop", "MAIL.ARC", N22, N55, FA);
  // The hop is fixed at 3/3 because both 4/4 and 5/5 are routed through it. `name` is the bare
  // file name even where the subject holds a full path.
  auto sending = [&](int msg, NodeAddress final, const std::string& name, int t) {
    return "Message #" + std::to_string(msg) + ", Sending to " + std::to_string(final.net) +
           "/" + std::to_string(final.node) + " via 3/3\n\t(" + name + " as " + FH() + T(t) +
           ")\n";
  };
  // The message after it was sent on: the subject names the transit file, the header is addressed
  // to the hop, and the real destination survives only in the line put before the text. The check
  // line follows that line. The attributes stay as they were, so the message is still Local and
  // not Sent, as a tosser's export needs it.
  auto sent = [&](const MessageHeader& h, NodeAddress final, const std::string& name, int t,
                  const std::string& check = kDataCheck) {
    return Msg(Edit(h,
                    [&](MessageHeader& x) {
                      Subject(x, FH() + T(t));
                      Dest(x, N33);
                    }),
               Kludge(N22, final, name) + check + kText);
  };
  // For one case this directory takes the place of the usual files directory. Its name alone is 56
  // characters, and with the root before it and a transit name behind it the path no longer fits a
  // subject.
  const std::string longFiles = node_.root + "/files_" + std::string(50, 'x');
  // The control file upper-cases the directory, which does not exist: the
  // subject spells it so.
  std::string upperLongFiles = "files_" + std::string(50, 'x');
  // toupper is defined only for values of an unsigned char (and EOF), hence the cast: a plain char
  // may be negative.
  for (char& ch : upperLongFiles) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  upperLongFiles = node_.root + "/" + upperLongFiles + "/";

  // The first rows show the two flags: -D prints the line for a direct attach, and a routed one
  // stays untouched until -E is given. The dry run lists the steps of a move in their order: the
  // move record, a link under the transit name, the message, then the removal of the source, the
  // empty file in its place and the end of the record. The source is removed only after the
  // message names the transit file, so a step failing before that leaves the data where the old
  // message looks for it.
  const Case kCases[] = {
      {"nothing to do", {"-E"}, {}, "", {}},
      {"direct, debug line only",
       {"-D"},
       {{"netmail/1.msg", Msg(Hdr("Sysop", "C:\\X.ZIP", N22, N99, FA | L), kText)}},
       "Message #1, Direct to 9/9 (C:\\X.ZIP)\n",
       {}},
      {"direct, silent without debug",
       {"-E"},
       {{"netmail/1.msg", Msg(Hdr("Sysop", "C:\\X.ZIP", N22, N99, FA | L), kText)}},
       "",
       {}},
      {"routed, but no export flag",
       {"-D"},
       {{"out/FILE.ARC", kData}, {"netmail/1.msg", Msg(local, kText)}},
       "",
       {}},
      {"copy from a path written with slashes",
       {"-E"},
       {{"out/FILE.ARC", kData}, {"netmail/1.msg", Msg(slashes, kText)}},
       sending(1, N44, "FILE.ARC", 1),
       {{"files/" + T(1), kData}, {"netmail/1.msg", sent(slashes, N44, "FILE.ARC", 1)}}},
      // 4/4 is in SEND-TO too, yet the first hop is the route's via node.
      {"copy from a full path",
       {"-E"},
       {{"out/FILE.ARC", kData}, {"netmail/1.msg", Msg(local, kText)}},
       sending(1, N44, "FILE.ARC", 1),
       {{"files/" + T(1), kData}, {"netmail/1.msg", sent(local, N44, "FILE.ARC", 1)}}},
      {"ARCmail moves a bare name from the ARCmail directory",
       {"-E"},
       {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(arc, kText)}},
       sending(1, N55, "MAIL.ARC", 1),
       {{"arcmail/MAIL.ARC", ""},
        {"files/" + T(1), kData},
        {"netmail/1.msg", sent(arc, N55, "MAIL.ARC", 1)}}},
      {"ARCMAIL is another sender and copies",
       {"-E"},
       {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(arcUpper, kText)}},
       sending(1, N55, "MAIL.ARC", 1),
       {{"files/" + T(1), kData}, {"netmail/1.msg", sent(arcUpper, N55, "MAIL.ARC", 1)}}},
      // The list runs from the last listed file: 2 moves the data, 1 the
      // empty file left behind.
      {"two ARCmail messages, one file",
       {"-E"},
       {{"arcmail/MAIL.ARC", kData},
        {"netmail/1.msg", Msg(arc, kText)},
        {"netmail/2.msg", Msg(arc, kText)}},
       sending(2, N55, "MAIL.ARC", 1) + sending(1, N55, "MAIL.ARC", 2),
       {{"arcmail/MAIL.ARC", ""},
        {"files/" + T(1), kData},
        {"files/" + T(2), ""},
        {"netmail/2.msg", sent(arc, N55, "MAIL.ARC", 1)},
        {"netmail/1.msg", sent(arc, N55, "MAIL.ARC", 2, kEmptyCheck)}}},
      // An attach that cannot go yet is held from the tosser, which would
      // send it raw: marked Sent, with the line that tells the next run.
      {"copy, source missing: held",
       {"-E"},
       {{"netmail/1.msg", Msg(Hdr("Sysop", "NOPE.ARC", N22, N44, FA | L), kText)}},
       sending(1, N44, "NOPE.ARC", 1) + "Hopcarry ERR: Can't open " + A() +
           "NOPE.ARC, CopyFile source\n",
       {{"netmail/1.msg", Msg(Hdr("Sysop", "NOPE.ARC", N22, N44, FA | L | S), kHold + kText)}}},
      {"move, source missing: held",
       {"-E"},
       {{"netmail/1.msg", Msg(Hdr("ARCmail", "NOPE.ARC", N22, N44, FA | L), kText)}},
       sending(1, N44, "NOPE.ARC", 1) + "Hopcarry ERR: Can't rename " + A() + "NOPE.ARC to " +
           FH() + T(1) + "\n",
       {{"netmail/1.msg",
         Msg(Hdr("ARCmail", "NOPE.ARC", N22, N44, FA | L | S), kHold + kText)}}},
      {"not written here: a bare name is sent from the ARCmail directory",
       {"-E"},
       {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(remoteBare, kText)}},
       sending(1, N55, "MAIL.ARC", 1),
       {{"files/" + T(1), kData}, {"netmail/1.msg", sent(remoteBare, N55, "MAIL.ARC", 1)}}},
      {"not written here: a path is refused",
       {"-E"},
       {{"out/FILE.ARC", kData},
        {"netmail/1.msg", Msg(Hdr("Sysop", outPath, N22, N44, FA), kText)}},
       sending(1, N44, "FILE.ARC", 1) + "Hopcarry ERR: Won't send '" + outPath +
           "' for a message not written here\n",
       {}},
      {"not written here: a drive-relative name is refused",
       {"-E"},
       {{"netmail/1.msg", Msg(Hdr("Sysop", "C:FILE.ARC", N22, N44, FA), kText)}},
       sending(1, N44, "C:FILE.ARC", 1) +
           "Hopcarry ERR: Won't send 'C:FILE.ARC' for a message not written here\n",
       {}},
      // A dry run reports every step and takes none.
      {"dry run",
       {"-E", "-N"},
       {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(arc, kText)}},
       sending(1, N55, "MAIL.ARC", 1) + "Would write '" + N() + "HOPCARRY.MOV'\n" +
           "Would link '" + A() + "MAIL.ARC' to '" + node_.root + "/files/" + T(1) + "'\n" +
           "Would write '" + N() + "1.msg'\n" + "Would delete '" + A() + "MAIL.ARC'\n" +
           "Would write '" + A() + "MAIL.ARC'\n" + "Would delete '" + N() + "HOPCARRY.MOV'\n",
       {}},
  };
  for (const Case& c : kCases) Run(c);

  // Refused before any file is touched.
  Run({"transit path too long for the subject",
       {"-E"},
       {{"out/FILE.ARC", kData}, {"netmail/1.msg", Msg(local, kText)}},
       "Message #1, Sending to 4/4 via 3/3\n\t(FILE.ARC as " + upperLongFiles + T(1) +
           ")\nHopcarry ERROR: Path too long for message #1: '" + upperLongFiles + T(1) +
           "'\n",
       {}},
      "FILES " + longFiles + "\r\n");
}

// Attaches whose final node is this one. The transit file gets its own name back, the line with
// the addresses goes, and the message becomes an ordinary attach from its start node; the via
// lines stay. No flag is needed for this, unlike for sending.
TEST_F(AttachForwardingTest, Arrived) {
  // The header's origin is the last hop, 3/3, while the address line says 1/1. Both appear in the
  // printed line, and the arrived message is given 1/1 as its origin.
  const MessageHeader h = Hdr("Sysop", kTransit, N33, N22, FA | P);
  const std::string body = Kludge(N11, N22, "NEWS.ZIP") + kText + ViaFrom("1/1");
  auto arrivedLine = [](const std::string& name, const std::string& subject) {
    return "Message #1, Arrived from 1/1 via 3/3\n\t(" + name + " as " + subject + ")\n";
  };
  // What is left of an arrived message: its own name as subject, the start node as origin, and the
  // text with its via line but without the address line. The attributes are not touched.
  auto plain = [&](const MessageHeader& from, const std::string& name) {
    return Msg(Edit(from,
                    [&](MessageHeader& x) {
                      Subject(x, name);
                      Orig(x, N11);
                    }),
               kText + ViaFrom("1/1"));
  };
  // The sender that KILL ROBOT in kStatements names. The file still gets its own name; only the
  // message is deleted, and that comes last, so an earlier failure keeps it.
  const MessageHeader robot = Edit(h, [](MessageHeader& x) {
    hc::SetFieldText(x.fromUserName, "ROBOT");
  });
  // The same sender in mixed case is not killed: its message is kept and rewritten like that of
  // another sender.
  const MessageHeader lowerRobot = Edit(h, [](MessageHeader& x) {
    hc::SetFieldText(x.fromUserName, "Robot");
  });
  // Only the part behind the last backslash counts, for the subject as for the name in the address
  // line. The file is looked for as 0101ABCD.@HC in the files directory, and "..\..\CONFIG.SYS"
  // becomes CONFIG.SYS in that same directory.
  const MessageHeader withPath = Edit(h, [](MessageHeader& x) {
    Subject(x, "C:\\IN\\" + kTransit);
  });
  // Here the subject is already the file's own name. A rename to itself must not be taken for a
  // clash with another file, or the file would arrive beside itself as NEWS.ZIP.1.
  const MessageHeader sameName = Edit(h, [](MessageHeader& x) { Subject(x, "NEWS.ZIP"); });
  const MessageHeader robotSameName = Edit(robot, [](MessageHeader& x) { Subject(x, "NEWS.ZIP"); });
  // Differs from the name on disk only in letter case. The file keeps its spelling NEWS.ZIP, while
  // the subject takes the spelling of the address line, news.zip.
  const std::string lowerBody = Kludge(N11, N22, "news.zip") + kText + ViaFrom("1/1");
  const std::string renameFailed = "Hopcarry ERR %d: Can't rename '" + F() + kTransit +
                                   "' to '" + F() + "NEWS.ZIP'\n";
  // Puts the row's errno value in place of the first "%d", which stands ahead of the paths in the
  // text, so nothing in a path can be taken for it.
  auto withErr = [&](int err) {
    std::string s = renameFailed;
    s.replace(s.find("%d"), 2, std::to_string(err));
    return s;
  };

  // 2/2 is routed too; a final destination of this node still arrives.
  const Case kCases[] = {
      {"arrived",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(h, body)}},
       arrivedLine("NEWS.ZIP", kTransit),
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        {"netmail/1.msg", plain(h, "NEWS.ZIP")}}},
      {"killed sender",
       {"-D"},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(robot, body)}},
       arrivedLine("NEWS.ZIP", kTransit) + "Message #1 has been killed\n",
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        {"netmail/1.msg", std::nullopt}}},
      {"kill names are upper case",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(lowerRobot, body)}},
       arrivedLine("NEWS.ZIP", kTransit),
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        {"netmail/1.msg", plain(lowerRobot, "NEWS.ZIP")}}},
      {"own name taken by another file: nothing is replaced, it arrives beside it",
       {},
       {{"files/" + kTransit, kData},
        {"files/NEWS.ZIP", "older"},
        {"netmail/1.msg", Msg(h, body)}},
       arrivedLine("NEWS.ZIP", kTransit) + "Message #1: '" + F() +
           "NEWS.ZIP' is another file; this one arrives as '" + F() + "NEWS.ZIP.1'\n",
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP.1", kData},
        {"netmail/1.msg", plain(h, "NEWS.ZIP.1")}}},
      {"transit file missing",
       {},
       {{"netmail/1.msg", Msg(h, body)}},
       arrivedLine("NEWS.ZIP", kTransit) + withErr(ENOENT),
       {}},
      {"names are taken without their directories",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(withPath, Kludge(N11, N22, "..\\..\\CONFIG.SYS") + kText)}},
       arrivedLine("..\\..\\CONFIG.SYS", "C:\\IN\\" + kTransit),
       {{"files/" + kTransit, std::nullopt},
        {"files/CONFIG.SYS", kData},
        {"netmail/1.msg", Msg(Edit(withPath,
                                   [](MessageHeader& x) {
                                     Subject(x, "CONFIG.SYS");
                                     Orig(x, N11);
                                   }),
                              kText)}}},
      // A subject that already is the file's own name, in any letter case:
      // nothing is renamed, and the file keeps its only name.
      {"arrived under its own name",
       {},
       {{"files/NEWS.ZIP", kData}, {"netmail/1.msg", Msg(sameName, body)}},
       arrivedLine("NEWS.ZIP", "NEWS.ZIP"),
       {{"netmail/1.msg", plain(sameName, "NEWS.ZIP")}}},
      {"arrived under its own name in another case",
       {},
       {{"files/NEWS.ZIP", kData}, {"netmail/1.msg", Msg(sameName, lowerBody)}},
       arrivedLine("news.zip", "NEWS.ZIP"),
       {{"netmail/1.msg", plain(sameName, "news.zip")}}},
      {"killed sender, arrived under its own name",
       {},
       {{"files/NEWS.ZIP", kData}, {"netmail/1.msg", Msg(robotSameName, body)}},
       arrivedLine("NEWS.ZIP", "NEWS.ZIP"),
       {{"netmail/1.msg", std::nullopt}}},
      {"no own name in the kludge line",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(h, Kludge(N11, N22, "") + kText)}},
       arrivedLine("", kTransit) + "Hopcarry ERR " + std::to_string(EINVAL) +
           ": Can't rename '" + F() + kTransit + "' to '" + F() + "'\n",
       {}},
  };
  // The two failing rows, a missing transit file (ENOENT) and an empty own name (EINVAL), expect
  // no change at all: the message keeps its address line and its transit name, so a later run
  // meets it again in the same state.
  for (const Case& c : kCases) Run(c);
}

// Attaches whose final node is another one. The file stays in the files directory under its name;
// the message is readdressed to the next hop and signed with a via line. If no hop leads to the
// final node, the message is marked Orphan instead and otherwise left as it came.
TEST_F(AttachForwardingTest, InTransitAndOrphan) {
  const MessageHeader received = Hdr("Sysop", kTransit, N11, N22, FA | C | P);
  // `subject` is the one the message has when the line is printed: the host path if the file was
  // found, else the subject as received.
  auto transitLine = [](NodeAddress final, NodeAddress next, const std::string& subject) {
    auto a = [](NodeAddress n) { return std::to_string(n.net) + "/" + std::to_string(n.node); };
    return "Message #1, In-Transit from 1/1 to " + a(final) + " via " + a(next) +
           "\n\t(NEWS.ZIP as " + subject + ")\n";
  };
  // The message as passed on. The address line and the text stay as received, and this node's via
  // line goes behind everything already there, so the via lines list the hops in the order they
  // were passed.
  auto signedOn = [&](NodeAddress final, NodeAddress next, const std::string& text) {
    return Msg(Edit(received,
                    [&](MessageHeader& x) {
                      Subject(x, FH() + kTransit);
                      Orig(x, N22);
                      Dest(x, next);
                      // Crash is dropped and Local is set, while Private stays. Without Local a
                      // tosser would not export the message, as it takes only what is Local and
                      // not Sent.
                      x.attribute = FA | P | L;
                    }),
               Kludge(N11, final, "NEWS.ZIP") + text + ViaFrom("2/2"));
  };
  // Carries an address line already and comes from this node, so it was made here. Only the
  // destination changes, from the stale 9/9 to the hop for 5/5; the bare subject stays, and no via
  // line is added.
  const MessageHeader local = Hdr("Hopcarry", kTransit, N22, N99, FA | L | P);
  // SECRET.TXT is really laid down in the node directory, one level above the files directory. If
  // the path were followed, the file would be found and the message passed on; the case expects
  // the error and no change.
  const MessageHeader escaping = Hdr("Sysop", "..\\SECRET.TXT", N11, N22, FA);
  const MessageHeader orphan = Hdr("Sysop", kTransit, N33, N22, FA);
  // Only the Orphan bit is added. The header still shows the hop the message came from, and no via
  // line is written, since the message has not gone on.
  auto orphaned = [&](NodeAddress final) {
    return Msg(Edit(orphan, [](MessageHeader& x) { x.attribute |= hc::AttrOrphan; }),
               Kludge(N11, final, "NEWS.ZIP") + kText);
  };

  const Case kCases[] = {
      {"received, passed on via the route",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(received, Kludge(N11, N55, "NEWS.ZIP") + kText)}},
       transitLine(N55, N33, FH() + kTransit),
       {{"netmail/1.msg", signedOn(N55, N33, kText)}}},
      {"SEND-TO takes the shortcut; a second via line goes last",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg",
         Msg(received, Kludge(N11, N44, "NEWS.ZIP") + kText + ViaFrom("1/1"))}},
       transitLine(N44, N44, FH() + kTransit),
       {{"netmail/1.msg", signedOn(N44, N44, kText + ViaFrom("1/1"))}}},
      {"written here: readdressed only, file not looked for",
       {},
       {{"netmail/1.msg", Msg(local, Kludge(N22, N55, "NEWS.ZIP") + kText)}},
       "Message #1, In-Transit from 2/2 to 5/5 via 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n",
       {{"netmail/1.msg", Msg(Edit(local, [](MessageHeader& x) { Dest(x, N33); }),
                              Kludge(N22, N55, "NEWS.ZIP") + kText)}}},
      {"transit file missing",
       {},
       {{"netmail/1.msg", Msg(received, Kludge(N11, N55, "NEWS.ZIP") + kText)}},
       transitLine(N55, N33, FH() + kTransit) + "Hopcarry ERR: Can't locate '" + F() + kTransit +
           "'\n",
       {}},
      {"a received subject with a path is not looked for",
       {},
       {{"SECRET.TXT", "secret"},
        {"netmail/1.msg", Msg(escaping, Kludge(N11, N55, "NEWS.ZIP") + kText)}},
       transitLine(N55, N33, "..\\SECRET.TXT") + "Hopcarry ERR: Can't locate '" + F() +
           "..\\SECRET.TXT'\n",
       {}},
      {"orphan: no route to the final destination",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(orphan, Kludge(N11, N99, "NEWS.ZIP") + kText)}},
       "\nMessage #1, Orphan, 1/1 to 9/9 from 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n" +
           "Hopcarry ERROR: Message #1: no route to 9/9, kept as Orphan with its file\n",
       {{"netmail/1.msg", orphaned(N99)}}},
      {"SEND-TO without a route is a direct link: passed on to the node itself",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(received, Kludge(N11, N88, "NEWS.ZIP") + kText)}},
       transitLine(N88, N88, FH() + kTransit),
       {{"netmail/1.msg", signedOn(N88, N88, kText)}}},
  };
  // 4/4 has both a route through 3/3 and a SEND-TO. In transit the SEND-TO wins and the next hop
  // is 4/4 itself, whereas an attach that starts here goes through 3/3. 8/8 has only the SEND-TO,
  // which is enough to keep its message from becoming an orphan.
  for (const Case& c : kCases) Run(c);
}

// The file check: only the file that was sent is passed on or given its own
// name; a twin the mailer stored beside a stale file is found by its CRC.
TEST_F(AttachForwardingTest, FileCheck) {
  // The two headers differ in what the address line behind them says: this one is paired with a
  // line whose final node is 2/2, the next with one for 5/5, so the same check is tried on arrival
  // and on passing on.
  const MessageHeader arriving = Hdr("Sysop", kTransit, N33, N22, FA | P);
  const MessageHeader received = Hdr("Sysop", kTransit, N11, N22, FA | C | P);
  // The name under which a second file of the same transit name is stored when the first is still
  // there: numbers are added from .1 upwards.
  const std::string twin = kTransit + ".1";
  const std::string arrivingBody = Kludge(N11, N22, "NEWS.ZIP") + kDataCheck + kText;
  const std::string passingBody = Kludge(N11, N55, "NEWS.ZIP") + kDataCheck + kText;
  const std::string arrivedLine =
      "Message #1, Arrived from 1/1 via 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n";
  // Passed on, the subject names the file by its host path.
  auto transitLine = [](const std::string& subject) {
    // The subject given tells how far the run came. A file that passed its check is printed with
    // its host path, as the message now names it; where the check stops the message, the received
    // bare name is printed.
    return "Message #1, In-Transit from 1/1 to 5/5 via 3/3\n\t(NEWS.ZIP as " + subject + ")\n";
  };
  // The arrived message is a plain attach, without the check line.
  const std::string plain = Msg(Edit(arriving,
                                     [](MessageHeader& x) {
                                       Subject(x, "NEWS.ZIP");
                                       Orig(x, N11);
                                     }),
                                kText);
  // The check line is part of passingBody and goes on unchanged, so the next node can test the
  // file in the same way. The subject varies because a twin goes on under a new transit name.
  auto signedOn = [&](const std::string& subject) {
    return Msg(Edit(received,
                    [&](MessageHeader& x) {
                      Subject(x, FH() + subject);
                      Orig(x, N22);
                      Dest(x, N33);
                      x.attribute = FA | P | L;
                    }),
               passingBody + ViaFrom("2/2"));
  };
  // `what` is what was found on disk; the rest is what the check line of kData promised. The file
  // named is the one under the transit name, or the twin where that is the only one.
  auto mismatch = [&](const std::string& name, const std::string& what) {
    return "Hopcarry ERROR: Message #1: '" + F() + name + "' is " + what +
           ", the file sent was 8 bytes, CRC A3FD6BD0\n";
  };
  const std::string twinUsed =
      "Message #1: '" + F() + twin + "' is the file sent; '" + F() + kTransit + "' is left alone\n";
  // Without a check line there is nothing to choose by, so neither file is used and the message
  // waits. With a single file and no check line, the file is taken as it is.
  const std::string noTell = "Hopcarry ERROR: Message #1: both '" + F() + kTransit + "' and '" +
                             F() + twin + "' are there, and no size and CRC tell which was sent\n";

  // The file under the transit name is tried first, then .1 and on until a number is missing: a .2
  // without a .1 is not found. "old" has 3 bytes, not 8, so the size alone rules it out, while the
  // file ending in 0xFE has the right size and fails by its CRC. In the row with the unreadable
  // line the CRC has seven digits instead of eight; the line counts as text, stays in the message,
  // and the file arrives unchecked.
  const Case kCases[] = {
      {"arrival: the file matches; the message loses the line",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine,
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        {"netmail/1.msg", plain}}},
      {"arrival: same size, other bytes",
       {},
       {{"files/" + kTransit, std::string("file\x1A\r\n\xFE", 8)},
        {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine + mismatch(kTransit, "8 bytes, CRC D4FA5B46"),
       {}},
      {"arrival: a cut-off file",
       {},
       {{"files/" + kTransit, "file"}, {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine + mismatch(kTransit, "4 bytes, CRC 8C9F3610"),
       {}},
      {"arrival: the mailer's twin is the file sent",
       {},
       {{"files/" + kTransit, "old"},
        {"files/" + twin, kData},
        {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine + twinUsed,
       {{"files/" + twin, std::nullopt}, {"files/NEWS.ZIP", kData}, {"netmail/1.msg", plain}}},
      {"arrival: the twin after a gap in the numbers is not looked for",
       {},
       {{"files/" + kTransit, "old"},
        {"files/" + kTransit + ".2", kData},
        {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine + mismatch(kTransit, "3 bytes, CRC 3F5DD4E5"),
       {}},
      {"arrival: neither the file nor its twin",
       {},
       {{"files/" + kTransit, "old"},
        {"files/" + twin, "older"},
        {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine + mismatch(kTransit, "3 bytes, CRC 3F5DD4E5"),
       {}},
      {"arrival: only a twin that does not match",
       {},
       {{"files/" + twin, "older"}, {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine + mismatch(twin, "5 bytes, CRC 45EFB334"),
       {}},
      {"arrival from an older node: a twin stops it",
       {},
       {{"files/" + kTransit, kData},
        {"files/" + twin, "older"},
        {"netmail/1.msg", Msg(arriving, Kludge(N11, N22, "NEWS.ZIP") + kText)}},
       arrivedLine + noTell,
       {}},
      {"a line that does not read is no check",
       {},
       {{"files/" + kTransit, "old"},
        {"netmail/1.msg",
         Msg(arriving, Kludge(N11, N22, "NEWS.ZIP") + "\x01HCFILE: 8 A3FD6BD\r" + kText)}},
       arrivedLine,
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", "old"},
        {"netmail/1.msg", Msg(Edit(arriving,
                                   [](MessageHeader& x) {
                                     Subject(x, "NEWS.ZIP");
                                     Orig(x, N11);
                                   }),
                              "\x01HCFILE: 8 A3FD6BD\r" + kText)}}},
      {"pass-on: the file matches and the line goes on unchanged",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(received, passingBody)}},
       transitLine(FH() + kTransit),
       {{"netmail/1.msg", signedOn(kTransit)}}},
      {"pass-on: a damaged file stops the message",
       {},
       {{"files/" + kTransit, "file"}, {"netmail/1.msg", Msg(received, passingBody)}},
       transitLine(kTransit) + mismatch(kTransit, "4 bytes, CRC 8C9F3610"),
       {}},
      // Under a transit name of this node's: a clash name would travel on
      // to nodes whose clean-up never matches it.
      {"pass-on: the twin goes on under a new transit name",
       {},
       {{"files/" + kTransit, "old"},
        {"files/" + twin, kData},
        {"netmail/1.msg", Msg(received, passingBody)}},
       transitLine(FH() + T(1)) + twinUsed,
       {{"files/" + twin, std::nullopt},
        {"files/" + T(1), kData},
        {"netmail/1.msg", signedOn(T(1))}}},
      {"pass-on from an older node: a twin stops it",
       {},
       {{"files/" + kTransit, kData},
        {"files/" + twin, "older"},
        {"netmail/1.msg", Msg(received, Kludge(N11, N55, "NEWS.ZIP") + kText)}},
       transitLine(kTransit) + noTell,
       {}},
  };
  for (const Case& c : kCases) Run(c);

  // A file that cannot be read is never taken for the one sent, and a move
  // whose file cannot be read for its check is taken back.
  const std::string cantRead = "Hopcarry ERR " + std::to_string(EIO) + ": Can't read '" + F();
  // The failure is tied to the transit file, so the message itself is still read. With no way to
  // compare the file, nothing is renamed or rewritten, and the next run can try again.
  RunInProcess({"arrival: the file cannot be read",
                {},
                {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(arriving, arrivingBody)}},
                arrivedLine + cantRead + kTransit + "'\n",
                {}},
               host::Call::kRead, EIO, kTransit);
  // The failing path is the new transit name, so the file has already been moved when its check is
  // read. The case lists no change for arcmail/MAIL.ARC and no file under files/: the move has to
  // be undone completely. The message is then held, because as a local attach it would otherwise
  // be exported with its file not converted.
  RunInProcess({"move: the file cannot be read for its check",
                {"-E"},
                {{"arcmail/MAIL.ARC", kData},
                 {"netmail/1.msg", Msg(Hdr("ARCmail", "MAIL.ARC", N22, N55, FA | L), kText)}},
                "Message #1, Sending to 5/5 via 3/3\n\t(MAIL.ARC as " + FH() +
                    "020200Q5.@HC)\nHopcarry ERR " + std::to_string(EIO) + ": Can't read '" +
                    FH() + "020200Q5.@HC'\n",
                {{"netmail/1.msg",
                  Msg(Hdr("ARCmail", "MAIL.ARC", N22, N55, FA | L | S), kHold + kText)}}},
               host::Call::kRead, EIO, "020200Q5");
  // A files directory that is full: the copy fails, and the attach is held
  // from the tosser (its message, elsewhere, still takes the hold).
  RunInProcess({"copy: the files directory is full",
                {"-E"},
                {{"arcmail/MAIL.ARC", kData},
                 {"netmail/1.msg", Msg(Hdr("Sysop", "MAIL.ARC", N22, N55, FA | L), kText)}},
                "Message #1, Sending to 5/5 via 3/3\n\t(MAIL.ARC as " + FH() +
                    "020200Q5.@HC)\nHopcarry ERR: Can't write " + FH() +
                    "020200Q5.@HC, CopyFile dest\n",
                {{"netmail/1.msg",
                  Msg(Hdr("Sysop", "MAIL.ARC", N22, N55, FA | L | S), kHold + kText)}}},
               host::Call::kAppend, ENOSPC, "020200Q5");
  // A twin that cannot get its new transit name stays as it was, and so
  // does its message.
  RunInProcess({"pass-on: the twin cannot get its new name",
                {},
                {{"files/" + kTransit, "old"},
                 {"files/" + twin, kData},
                 {"netmail/1.msg", Msg(received, passingBody)}},
                transitLine(kTransit) + twinUsed + "Hopcarry ERR " + std::to_string(EACCES) +
                    ": Can't rename '" + F() + twin + "' to '" + F() + "020200Q5.@HC'\n",
                {}},
               host::Call::kLink, EACCES, twin);
}

// Routing loops and second copies: an attach that has been here before is
// stopped and kept; a second copy of one that goes on, or that arrived,
// sends or renames nothing again; a second file of an arrived name takes a
// free name beside it.
TEST_F(AttachForwardingTest, LoopsSecondCopiesAndSecondFiles) {
  // A copy of this message is told by what it carries and not by its number: the rows lay the same
  // bytes down as messages 1 and 2.
  const MessageHeader received = Hdr("Sysop", kTransit, N33, N22, FA | C | P);
  const std::string passing = Kludge(N11, N55, "NEWS.ZIP") + kDataCheck + kText;
  auto transitLine = [&](int n) {
    return "Message #" + std::to_string(n) + ", In-Transit from 1/1 to 5/5 via 3/3\n\t(NEWS.ZIP as " +
           FH() + kTransit + ")\n";
  };
  // Signed by this node but still addressed to 2/2, not to the hop. The row for an earlier run
  // starts from this and expects 3/3 afterwards with still only one via line: a message of this
  // node's own is readdressed, not signed a second time, and its via line of 2/2 is not taken for
  // a loop.
  const MessageHeader signedHeader = Edit(received, [&](MessageHeader& x) {
    Subject(x, FH() + kTransit);
    Orig(x, N22);
    x.attribute = FA | P | L;
  });
  const std::string signedOn = Msg(Edit(signedHeader, [](MessageHeader& x) { Dest(x, N33); }),
                                   passing + ViaFrom("2/2"));
  // The higher number gives way. Its line is printed first because the messages are worked through
  // from the last one listed.
  auto settledCopy = [&](int n, int first) {
    return "Message #" + std::to_string(n) + ", a second copy of message #" +
           std::to_string(first) + ", settled: its file goes once\n";
  };
  // Sent keeps the tosser from exporting the copy, and Local goes with it. The message is not
  // deleted, and its subject, addresses and text stay as received.
  auto markedDone = [&](const MessageHeader& h, const std::string& body) {
    return Msg(Edit(h, [](MessageHeader& x) { x.attribute |= hc::AttrSent | L; }), body);
  };
  auto orphaned = [&](const MessageHeader& h, const std::string& body) {
    return Msg(Edit(h, [](MessageHeader& x) { x.attribute |= hc::AttrOrphan; }), body);
  };
  // The first sign of a loop: a received message that already has a via line of this node. That
  // 3/3 signed it later does not hide it.
  const std::string looped = passing + ViaFrom("2/2") + ViaFrom("3/3");
  // The second sign: no via line of 2/2, as a start node does not sign, but the address line gives
  // 2/2 as the start. A message that began here has come back.
  const std::string cameBack = Kludge(N22, N55, "NEWS.ZIP") + kDataCheck + kText + ViaFrom("3/3");
  // Both signs print the same reason; only the start node in the first line differs.
  auto loopLines = [&](const std::string& start) {
    return "\nMessage #1, Loop, " + start + " to 5/5 from 3/3\n\t(NEWS.ZIP as " + kTransit +
           ")\nHopcarry ERROR: Message #1: routing loop, it has passed 2/2 before, kept as Orphan "
           "with its file\n";
  };

  const MessageHeader arriving = Hdr("Sysop", kTransit, N33, N22, FA | P);
  const std::string arrivingBody = Kludge(N11, N22, "NEWS.ZIP") + kDataCheck + kText;
  auto arrivedLine = [&](int n) {
    return "Message #" + std::to_string(n) + ", Arrived from 1/1 via 3/3\n\t(NEWS.ZIP as " +
           kTransit + ")\n";
  };
  // The name is a parameter because a second file or a settled copy is given the name of the file
  // it really belongs to, such as NEWS.ZIP.1.
  auto plain = [&](const std::string& name) {
    return Msg(Edit(arriving,
                    [&](MessageHeader& x) {
                      Subject(x, name);
                      Orig(x, N11);
                    }),
               kText);
  };
  // Printed when a file of the wanted name, or of that name with a number, already has the size
  // and CRC of the check line. The message is rewritten as arrived, but no file is renamed: a
  // transit file that is still there stays for now.
  auto settledArrival = [&](int n, const std::string& name) {
    return "Message #" + std::to_string(n) + ": '" + F() + name +
           "' arrived here before; this second copy is settled\n";
  };

  // With two arrivals in one run, message 2 is handled first and takes the transit file as
  // NEWS.ZIP; message 1 then finds no transit file, but a NEWS.ZIP that fits its check, and is
  // settled. Where NEWS.ZIP and NEWS.ZIP.1 both hold other bytes, the file becomes NEWS.ZIP.2.
  // When the first copy was already sent, only the second message changes, and no line for passing
  // on is printed.
  const Case kCases[] = {
      {"a via line of this node: stopped and kept",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(received, looped)}},
       loopLines("1/1"),
       {{"netmail/1.msg", orphaned(received, looped)}}},
      {"back at its start node: stopped and kept",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", Msg(received, cameBack)}},
       loopLines("2/2"),
       {{"netmail/1.msg", orphaned(received, cameBack)}}},
      {"two copies received at a hop: the file goes once",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(received, passing)},
        {"netmail/2.msg", Msg(received, passing)}},
       settledCopy(2, 1) + transitLine(1),
       {{"netmail/1.msg", signedOn}, {"netmail/2.msg", markedDone(received, passing)}}},
      {"a copy of one passed on in an earlier run",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(signedHeader, passing + ViaFrom("2/2"))},
        {"netmail/2.msg", Msg(received, passing)}},
       settledCopy(2, 1) + transitLine(1),
       {{"netmail/1.msg", signedOn}, {"netmail/2.msg", markedDone(received, passing)}}},
      {"a copy of one passed on and sent already",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg",
         Msg(Edit(signedHeader, [](MessageHeader& x) { x.attribute |= hc::AttrSent; }),
             passing + ViaFrom("2/2"))},
        {"netmail/2.msg", Msg(received, passing)}},
       settledCopy(2, 1),
       {{"netmail/2.msg", markedDone(received, passing)}}},
      {"arrival: the same file arrived before, its transit file gone",
       {},
       {{"files/NEWS.ZIP", kData}, {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine(1) + settledArrival(1, "NEWS.ZIP"),
       {{"netmail/1.msg", plain("NEWS.ZIP")}}},
      {"arrival: two copies in one run, one file",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(arriving, arrivingBody)},
        {"netmail/2.msg", Msg(arriving, arrivingBody)}},
       arrivedLine(2) + arrivedLine(1) + settledArrival(1, "NEWS.ZIP"),
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        {"netmail/1.msg", plain("NEWS.ZIP")},
        {"netmail/2.msg", plain("NEWS.ZIP")}}},
      {"arrival: the same file arrived before beside another",
       {},
       {{"files/" + kTransit, kData},
        {"files/NEWS.ZIP", "other"},
        {"files/NEWS.ZIP.1", kData},
        {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine(1) + settledArrival(1, "NEWS.ZIP.1"),
       {{"netmail/1.msg", plain("NEWS.ZIP.1")}}},
      {"arrival: a third file of one name takes the next free name",
       {},
       {{"files/" + kTransit, kData},
        {"files/NEWS.ZIP", "other"},
        {"files/NEWS.ZIP.1", "another"},
        {"netmail/1.msg", Msg(arriving, arrivingBody)}},
       arrivedLine(1) + "Message #1: '" + F() + "NEWS.ZIP' is another file; this one arrives as '" +
           F() + "NEWS.ZIP.2'\n",
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP.2", kData},
        {"netmail/1.msg", plain("NEWS.ZIP.2")}}},
  };
  for (const Case& c : kCases) Run(c);

  // A message that cannot be read may be the copy that went: a received
  // attach waits until it can be told.
  RunInProcess({"the copy that went cannot be read",
                {},
                {{"files/" + kTransit, kData},
                 {"netmail/1.msg",
                  Msg(Edit(signedHeader, [](MessageHeader& x) { x.attribute |= hc::AttrSent; }),
                      passing + ViaFrom("2/2"))},
                 {"netmail/2.msg", Msg(received, passing)}},
                "Message #2, left for the next run: a message that could not be read may be a "
                "copy of it\n",
                {}},
               host::Call::kOpenRead, EIO, "1.MSG");
}

// An orphan's file waits with it: after the route and hcmsg unorphan, the
// next run sends it on.
TEST_F(AttachForwardingTest, AnOrphanKeepsItsFileUntilItsRouteComes) {
  // Several runs over one node directory are needed here, so the fixture's Run, which starts from
  // a fresh directory and expects one result, does not serve.
  std::filesystem::remove_all(node_.root);
  hctest::MakeNode(node_, kStatements);
  // The Sent bit on a received message does not mean that it is done: it is still passed on, and
  // the last check of this test expects the bit to be gone.
  const MessageHeader received = Hdr("Sysop", kTransit, N11, N22, FA | hc::AttrSent);
  hctest::WriteBytes(node_.Files() + "/" + kTransit, kData);
  hctest::WriteBytes(node_.Netmail() + "/1.msg",
                     Msg(received, Kludge(N11, N99, "NEWS.ZIP") + kDataCheck + kText));

  // Marking the orphan is reported as an error, hence status 2. The next run finds the bit set,
  // says nothing more and ends with 0.
  hctest::RunResult r = hctest::RunHopcarry({}, node_.root);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("Hopcarry ERROR: Message #1: no route to 9/9, kept as Orphan with its "
                          "file\n"),
            std::string::npos)
      << r.output;
  r = hctest::RunHopcarry({}, node_.root);  // the orphan is left alone
  EXPECT_EQ(r.status, 0) << r.output;
  // The clean-up of that second run must still count the orphan as a user of the file, or the file
  // would be gone before the route comes.
  EXPECT_EQ(hctest::ReadBytes(node_.Files() + "/" + kTransit), kData);
  r = hctest::RunProgram(HCMSG_BIN, {"list"}, node_.root);
  EXPECT_NE(r.output.find("orphan: no route to 9/9"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(kTransit + "          8 bytes  named by #1\n"), std::string::npos)
      << r.output;

  // The new statement goes behind the existing ones. By itself it changes nothing for this
  // message, because a run passes over a message marked Orphan without looking for a route again.
  hctest::WriteBytes(node_.ControlFile(),
                     hctest::ReadBytes(node_.ControlFile()) + "ROUTE-TO 3/3 9/9\r\n");
  // Clears the mark, after which the message is an ordinary one in transit. The file was never
  // moved, so the next run finds it under the name the message gives.
  r = hctest::RunProgram(HCMSG_BIN, {"unorphan", node_.Netmail() + "/1.msg"}, node_.root);
  EXPECT_EQ(r.status, 0) << r.output;
  r = hctest::RunHopcarry({}, node_.root);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Message #1, In-Transit from 1/1 to 9/9 via 3/3\n"), std::string::npos)
      << r.output;
  hc::MessageHeader h = hctest::HeaderOf(hctest::ReadBytes(node_.Netmail() + "/1.msg"));
  EXPECT_EQ(hc::FieldText(h.subject), FH() + kTransit);
  // Neither Orphan nor Sent is left, and Local is set: in this state a tosser exports the message.
  EXPECT_EQ(h.attribute, FA | L);
}

// A stopped loop waits, with its file, where the operator sees it.
TEST_F(AttachForwardingTest, AStoppedLoopIsListedWithItsFile) {
  std::filesystem::remove_all(node_.root);
  hctest::MakeNode(node_, kStatements);
  hctest::WriteBytes(node_.Files() + "/" + kTransit, kData);
  // 5/5 does have a route, so the via line of 2/2 is the only thing that stops this message.
  hctest::WriteBytes(node_.Netmail() + "/1.msg",
                     Msg(Hdr("Sysop", kTransit, N33, N22, FA | hc::AttrSent),
                         Kludge(N11, N55, "NEWS.ZIP") + kText + ViaFrom("2/2")));
  hctest::RunResult r = hctest::RunHopcarry({}, node_.root);
  // As with an orphan without a route, stopping the message is an error in the run that does it
  // and silent in the next.
  EXPECT_EQ(r.status, 2) << r.output;
  r = hctest::RunHopcarry({}, node_.root);
  EXPECT_EQ(r.status, 0) << r.output;
  r = hctest::RunProgram(HCMSG_BIN, {"list"}, node_.root);
  // A stopped loop and an orphan without a route carry the same attribute bit, so the list has to
  // find the reason from the message itself. It must not say that there is no route, as adding one
  // would not help.
  EXPECT_NE(r.output.find("         stopped: a routing loop, it has passed 2/2 before (see its via "
                          "lines)\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(kTransit + "          8 bytes  named by #1\n"), std::string::npos)
      << r.output;
}

// An attach for a routed node that cannot go yet (its file unreadable or
// missing, the files directory full) is held from the tosser, which exports
// only what is Local and not Sent, and goes by the first run that can send
// it; a plain attach made by a tosser's export (Sent, no hold line) is never
// taken for one.
TEST_F(AttachForwardingTest, HeldAttachGoesOnceItsFileIsThere) {
  // Three runs over one directory: two while the file is missing and one after it has appeared.
  hctest::MakeNode(node_, kStatements);
  const std::string path = node_.root + "/out/REPORT.TXT";
  const MessageHeader local = Hdr("Sysop", path, N22, N44, FA | L);
  hctest::WriteBytes(node_.Netmail() + "/1.msg", Msg(local, kText));
  // Also Local, Sent and for a routed node, with the same path as its subject; it lacks only the
  // hold line. It must stay the same in all runs, above all in the last, when its file exists and
  // sending it again would be possible.
  const std::string exported = Msg(Hdr("Sysop", path, N22, N55, FA | L | S), kText);
  hctest::WriteBytes(node_.Netmail() + "/2.msg", exported);
  auto message = [&](int n) { return hctest::ReadBytes(node_.Netmail() + "/" + std::to_string(n) + ".msg"); };

  // The second run starts from the message as the first one held it. It has to try again and
  // report again, yet the message must come out the same, with one hold line and not two.
  for (int run = 0; run < 2; ++run) {
    hctest::RunResult r = hctest::RunHopcarry({"-E"}, node_.root);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("Hopcarry ERR: Can't open " + path + ", CopyFile source\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(message(1), Msg(Hdr("Sysop", path, N22, N44, FA | L | S), kHold + kText)) << run;
    EXPECT_EQ(message(2), exported);
  }

  hctest::WriteBytes(path, kData);
  hctest::RunResult r = hctest::RunHopcarry({"-E"}, node_.root);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string now = message(1);
  MessageHeader h = hctest::HeaderOf(now);
  // Sent, which was set only to hold the message, has been taken off again, so the tosser now
  // exports it.
  EXPECT_EQ(h.attribute, FA | L) << r.output;
  const std::string subject = hc::FieldText(h.subject);
  // rfind with position 0 tests for a prefix. The name behind it depends on the clock, so it is
  // not compared; the file is read through the subject, which also proves that the subject is a
  // usable host path.
  EXPECT_EQ(subject.rfind(FH(), 0), 0u) << subject;
  EXPECT_EQ(hctest::ReadBytes(subject), kData);
  // The hold line is gone and the address and check lines stand in its place. The check is of the
  // file as it is now, and the last byte is the NUL that ends the message text.
  EXPECT_EQ(now.substr(hc::kHeaderSize), Kludge(N22, N44, "REPORT.TXT") + kDataCheck + kText +
                                             std::string(1, '\0'));
  EXPECT_EQ(message(2), exported);
}

// A tosser whose packet directory is the files directory copies a passed-on
// file onto itself and empties it, and marks its message Sent. The clean-up
// keeps the damaged transit file and says so every run, rather than delete
// the last of it as a file whose message is done.
TEST_F(AttachForwardingTest, PassedOnFileEmptiedByTheTosserIsKept) {
  hctest::MakeNode(node_, kStatements);
  // Local is missing and 5/5 is another node, so the first run treats it as an attach in transit
  // and makes the state that the tosser then damages.
  const MessageHeader received = Hdr("Sysop", kTransit, N11, N22, FA | S);
  hctest::WriteBytes(node_.Files() + "/" + kTransit, kData);
  hctest::WriteBytes(node_.Netmail() + "/1.msg",
                     Msg(received, Kludge(N11, N55, "NEWS.ZIP") + kDataCheck + kText));
  hctest::RunResult r = hctest::RunHopcarry({"-E"}, node_.root);
  EXPECT_EQ(r.status, 0) << r.output;
  std::string bytes = hctest::ReadBytes(node_.Netmail() + "/1.msg");
  MessageHeader h = hctest::HeaderOf(bytes);
  // An ASSERT, because the rest writes to the file under this name: if the message had not been
  // passed on, the later checks would say nothing.
  ASSERT_EQ(hc::FieldText(h.subject), FH() + kTransit) << r.output;

  // What the tosser does.
  h.attribute |= S;
  // Msg adds the closing NUL itself, so the one read from the file is cut off along with the
  // header; otherwise the text would end in two.
  hctest::WriteBytes(node_.Netmail() + "/1.msg",
                     Msg(h, bytes.substr(hc::kHeaderSize, bytes.size() - hc::kHeaderSize - 1)));
  hctest::WriteBytes(node_.Files() + "/" + kTransit, "");
  // Run twice to show that the error is neither printed only once nor followed by a deletion in
  // the next run. The message is marked Sent, so without the comparison with its check line the
  // file would count as finished with.
  for (int run = 0; run < 2; ++run) {
    r = hctest::RunHopcarry({"-E"}, node_.root);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("Hopcarry ERROR: Message #1: '" + F() + kTransit +
                            "' is 0 bytes, CRC 00000000, the file sent was 8 bytes, CRC A3FD6BD0\n"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(hctest::Exists(node_.Files() + "/" + kTransit)) << run;
  }
}

// What stays on disk when one step of the work fails, and which transit names may be drawn. The
// rule behind the rows: after a failure the message names a file that holds its data, either under
// the old name or under the new one.
TEST_F(AttachForwardingTest, FaultsAndClashes) {
  // The first two names the fixed clock gives, from serials 837 and 838. A row that expects t2
  // shows that t1 was passed over.
  const std::string t1 = "020200Q5.@HC", t2 = "020200Q6.@HC";
  const std::string msgPath = node_.MessageDirText() + "1.msg";
  // The two headers differ only in the sender's name, which decides between copying the file and
  // moving it.
  const MessageHeader copy = Hdr("Sysop", "MAIL.ARC", N22, N55, FA | L);
  const MessageHeader move = Hdr("ARCmail", "MAIL.ARC", N22, N55, FA | L);
  auto sending = [&](const std::string& t) {
    return "Message #1, Sending to 5/5 via 3/3\n\t(MAIL.ARC as " + FH() + t + ")\n";
  };
  auto sent = [&](const MessageHeader& h, const std::string& t) {
    return Msg(Edit(h,
                    [&](MessageHeader& x) {
                      Subject(x, FH() + t);
                      Dest(x, N33);
                    }),
               Kludge(N22, N55, "MAIL.ARC") + kDataCheck + kText);
  };
  // Another attach already holds the first name; a plain attach keeps it
  // referenced through the clean-up.
  const std::string holder = Msg(Hdr("Sysop", t1, N22, N99, FA | L), kText);
  const MessageHeader robot = Hdr("ROBOT", kTransit, N33, N22, FA);
  // The same line is expected for a message being sent and for one arriving, as both are rewritten
  // by way of the same kind of call.
  const std::string cantWrite = "Hopcarry ERROR: Can't write " + msgPath + "\n";

  // A row with kList and an err of 0 expects a run without a failure; it stands here because it
  // needs the fixed clock and known transit names.
  struct FaultCase {
    Case c;
    host::Call call;
    int err;
    std::string pathPart;
  };
  // kRenameReplacing is the step that puts a rewritten message in place of the old one, so failing
  // it stands for a message that cannot be written. The copy then has to be removed and a moved
  // file brought back, which is why these rows list no changes. The move record seen in one row is
  // a single line: a #, the message, the transit file and the source, separated by tabs.
  const FaultCase kCases[] = {
      {{"a transit name in use is skipped",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData}, {"files/" + t1, "other attach"},
         {"netmail/1.msg", Msg(copy, kText)}, {"netmail/2.msg", holder}},
        sending(t2),
        {{"files/" + t2, kData}, {"netmail/1.msg", sent(copy, t2)}}},
       host::Call::kList, 0, ""},
      // The file of a message sent already is gone, but a copy may still
      // travel under its name: a new file does not take it.
      {{"a transit name a sent message names is skipped",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData},
         {"netmail/1.msg", Msg(copy, kText)},
         {"netmail/2.msg", Msg(Hdr("Sysop", t1, N22, N99, FA | L | hc::AttrSent), kText)}},
        sending(t2),
        {{"files/" + t2, kData}, {"netmail/1.msg", sent(copy, t2)}}},
       host::Call::kList, 0, ""},
      // A file sent earlier, its message gone (killed once sent): the
      // clean-up removes it, and its name, which a copy may still travel
      // under, is not drawn again though the clock has not moved on.
      {{"a transit name of a file the clean-up removes is not drawn again",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData},
         {"files/" + t1, "sent earlier"},
         {"netmail/1.msg", Msg(copy, kText)}},
        sending(t2),
        {{"files/" + t1, std::nullopt},
         {"files/" + t2, kData},
         {"netmail/1.msg", sent(copy, t2)}}},
       host::Call::kList, 0, ""},
      // No message would name the copy: it goes again.
      {{"copy, message cannot be written",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(copy, kText)}},
        sending(t1) + cantWrite,
        {}},
       host::Call::kRenameReplacing, EIO, ""},
      // The data stays at its source, whole.
      {{"move, message cannot be written",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(move, kText)}},
        sending(t1) + cantWrite,
        {}},
       host::Call::kRenameReplacing, EIO, ""},
      // A source that cannot be removed (a read-only ARCmail directory) is
      // emptied in place once the transit file has data of its own.
      {{"move, source cannot be removed",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(move, kText)}},
        sending(t1),
        {{"arcmail/MAIL.ARC", ""}, {"files/" + t1, kData}, {"netmail/1.msg", sent(move, t1)}}},
       host::Call::kDelete, EACCES, "MAIL.ARC"},
      // The message names the transit file, which holds the data. The
      // source's removal was never made durable: the move record stays for
      // the next run to settle.
      {{"move, source cannot be made anew",
        {"-E"},
        {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(move, kText)}},
        sending(t1) + "Hopcarry ERR: Can't truncate '" + A() + "MAIL.ARC'\n",
        {{"arcmail/MAIL.ARC", std::nullopt},
         {"files/" + t1, kData},
         {"netmail/1.msg", sent(move, t1)},
         {"netmail/HOPCARRY.MOV", "#\t" + N() + "1.msg\t" + FH() + t1 + "\t" + A() + "MAIL.ARC\n"}}},
       host::Call::kOpenWrite, EACCES, "MAIL.ARC"},
      // As above: the next run tries again.
      {{"killed sender, message cannot be deleted",
        {},
        {{"files/" + kTransit, kData},
         {"netmail/1.msg", Msg(robot, Kludge(N11, N22, "NEWS.ZIP") + kText)}},
        "Message #1, Arrived from 1/1 via 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n" +
            "Hopcarry ERR " + std::to_string(EACCES) + ": Can't delete '" + msgPath + "'\n",
        {}},
       host::Call::kDelete, EACCES, "1.msg"},
      // The file takes its transit name again, which the message still names.
      {{"arrived, message cannot be written",
        {},
        {{"files/" + kTransit, kData},
         {"netmail/1.msg", Msg(Hdr("Sysop", kTransit, N33, N22, FA),
                               Kludge(N11, N22, "NEWS.ZIP") + kText)}},
        "Message #1, Arrived from 1/1 via 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n" + cantWrite,
        {}},
       host::Call::kRenameReplacing, EIO, ""},
  };
  for (const FaultCase& f : kCases) RunInProcess(f.c, f.call, f.err, f.pathPart);
}

// Records without a destructive step are made durable together: whatever
// fails at that point, each record's lines stay where a record done on its
// own prints them, and a message that is not written leaves no copy.
TEST_F(AttachForwardingTest, BatchedRecordsFailAsOnTheirOwn) {
  // Message 2 comes first in the list and takes t1, message 1 takes t2.
  const std::string t1 = "020200Q5.@HC", t2 = "020200Q6.@HC";
  const MessageHeader copy = Hdr("Sysop", "MAIL.ARC", N22, N55, FA | L);
  // Only the fixed part with the number goes through Format; the path is appended, so a percent
  // sign in it cannot be read as a conversion.
  auto sending = [&](int n, const std::string& t) {
    return hc::Format("Message #%d, Sending to 5/5 via 3/3\n\t(MAIL.ARC as ", n) + FH() + t +
           ")\n";
  };
  auto sent = [&](const std::string& t) {
    return Msg(Edit(copy,
                    [&](MessageHeader& x) {
                      Subject(x, FH() + t);
                      Dest(x, N33);
                    }),
               Kludge(N22, N55, "MAIL.ARC") + kDataCheck + kText);
  };
  // Gives the message path as the forwarder prints it. Each case puts this line straight behind
  // the sending line of the same message, although the failure is found only when the batch is
  // finished.
  auto cantWrite = [&](int n) {
    return hc::Format("Hopcarry ERROR: Can't write %s%d.msg\n", node_.MessageDirText().c_str(), n);
  };
  // Both messages copy the same source, which stays in place, so one of them failing cannot take
  // the file from the other.
  const Files two = {{"arcmail/MAIL.ARC", kData},
                     {"netmail/1.msg", Msg(copy, kText)},
                     {"netmail/2.msg", Msg(copy, kText)}};
  // The copy made as t1 must be gone, but message 1 still uses t2: a name that was drawn is not
  // given out again within the run, even if its message failed.
  RunInProcess({"the first of two messages cannot be written", {"-E"}, two,
                sending(2, t1) + cantWrite(2) + sending(1, t2),
                {{"files/" + t2, kData}, {"netmail/1.msg", sent(t2)}}},
               host::Call::kRenameReplacing, EIO, "2.msg");
  // The reverse: message 2 was done before the failure and keeps its result. That t2 is missing
  // from the changes means the copy made for message 1 was removed.
  RunInProcess({"the second of two messages cannot be written", {"-E"}, two,
                sending(2, t1) + sending(1, t2) + cantWrite(1),
                {{"files/" + t1, kData}, {"netmail/2.msg", sent(t1)}}},
               host::Call::kRenameReplacing, EIO, "1.msg");
  // With the flush failing for every path, neither message may be rewritten and neither copy may
  // stay. Each message still gets its own error line rather than one for the batch.
  RunInProcess({"nothing can be made durable", {"-E"}, two,
                sending(2, t1) + cantWrite(2) + sending(1, t2) + cantWrite(1), {}},
               host::Call::kSyncFs, EIO, "");
}

// A batch that copied a file and rewrote messages, all on one file system,
// is made durable by one syncfs of it, not one for each directory.
class SyncfsCounter : public host::FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  // Counts and then passes the call on, so the run behaves as it would without the counter.
  int SyncFileSystemOf(const std::string& path) override {
    ++count;
    return FaultEnv::SyncFileSystemOf(path);
  }
  int count = 0;
};

TEST_F(AttachForwardingTest, OneSyncfsForOneFileSystem) {
  hctest::MakeNode(node_, kStatements);
  hctest::WriteBytes(node_.root + "/arcmail/MAIL.ARC", kData);
  // Both messages name the same source and need no move, so nothing here has to be made durable
  // ahead of the rest.
  const MessageHeader copy = Hdr("Sysop", "MAIL.ARC", N22, N55, FA | L);
  hctest::WriteBytes(node_.Netmail() + "/1.msg", Msg(copy, kText));
  hctest::WriteBytes(node_.Netmail() + "/2.msg", Msg(copy, kText));
  std::unique_ptr<host::Env> base = host::NewPosixEnv();
  // Whether a syncfs can be relied on depends on the system the test runs on. Where it cannot, the
  // forwarder has to flush in another way and the count would mean nothing, so the test is skipped
  // and not failed.
  bool flushes = false;
  ASSERT_EQ(base->SyncFileSystemFlushes(node_.Netmail() + "/x", &flushes), 0);
  if (!flushes) GTEST_SKIP() << "no syncfs that flushes here";
  SyncfsCounter env(base.get());
  ASSERT_EQ(hc::RunHopcarry({"-E", "-F", node_.ControlFile()}, env), 0) << env.output();
  // The run wrote two copies into the files directory and two messages into the netmail directory;
  // one call for each directory would give 2.
  EXPECT_EQ(env.count, 1) << env.output();
}

// Another program still writing a message: after the scan has read it (at
// the clean-up's listing of the files directory), more bytes arrive. No
// rewrite or deletion may lose them: the message and its file stay as they
// were, for the next run.
class WriterAtWork : public host::FaultEnv {
 public:
  // The two paths are in different spellings on purpose: the message is written by the test and
  // needs its host path, while filesDir is compared with what the forwarder passes and must be
  // spelled as the forwarder spells it.
  WriterAtWork(host::Env* base, std::string message, std::string filesDir)
      : FaultEnv(base), message_(std::move(message)), filesDir_(std::move(filesDir)) {}
  // The listing of the transit store, between the scan and the work.
  int ListDirectory(const std::string& dir, const std::string& wildcard,
                    std::vector<host::ListedFile>* files) override {
    // Written before the listing is passed on, so the bytes are there by the time the forwarder
    // goes on to its work.
    Write(dir);
    return FaultEnv::ListDirectory(dir, wildcard, files);
  }
  // The files directory can be listed through this call as well as the one above, so both are
  // covered; otherwise the write might never happen.
  int ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                         std::vector<host::ListedFile>* files) override {
    Write(dir);
    return FaultEnv::ListDirectoryNames(dir, wildcard, files);
  }
  static constexpr const char* kLate = "the writer's last bytes";

 private:
  // Acts once: a run may list the directory again, and the expected message has the late bytes
  // only one time. done_ is set before the write. If the directory is never listed under this
  // spelling, nothing is written and the test fails for want of the error line.
  void Write(const std::string& dir) {
    if (dir == filesDir_ && !done_) {
      done_ = true;
      hctest::WriteBytes(message_, hctest::ReadBytes(message_) + kLate);
    }
  }
  std::string message_, filesDir_;
  bool done_ = false;
};

TEST_F(AttachForwardingTest, AWriterStillAtWorkKeepsItsBytes) {
  // One header for each way in which the forwarder rewrites or deletes a message. `passing` and
  // `orphan` are alike; the final node given to `received` makes the difference.
  const MessageHeader arrived = Hdr("Sysop", kTransit, N33, N22, FA);
  const MessageHeader killed = Hdr("ROBOT", kTransit, N33, N22, FA);
  const MessageHeader passing = Hdr("Sysop", kTransit, N11, N22, FA);
  const MessageHeader orphan = Hdr("Sysop", kTransit, N11, N22, FA);
  const MessageHeader copy = Hdr("Sysop", "MAIL.ARC", N22, N55, FA | L);
  const MessageHeader move = Hdr("ARCmail", "MAIL.ARC", N22, N55, FA | L);
  auto received = [](const MessageHeader& h, NodeAddress final) {
    return Msg(h, Kludge(N11, final, "NEWS.ZIP") + kText);
  };
  // Has no output or changes of its own, since the expected result is the same for all rows:
  // nothing but the late bytes is different.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Files before;
  };
  const Row kRows[] = {
      {"arrival", {}, {{"files/" + kTransit, kData}, {"netmail/1.msg", received(arrived, N22)}}},
      {"arrival of a killed sender",
       {},
       {{"files/" + kTransit, kData}, {"netmail/1.msg", received(killed, N22)}}},
      {"pass on", {}, {{"files/" + kTransit, kData}, {"netmail/1.msg", received(passing, N55)}}},
      {"orphan", {}, {{"files/" + kTransit, kData}, {"netmail/1.msg", received(orphan, N99)}}},
      {"copy", {"-E"}, {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(copy, kText)}}},
      {"move", {"-E"}, {{"arcmail/MAIL.ARC", kData}, {"netmail/1.msg", Msg(move, kText)}}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(node_.root);
    hctest::MakeNode(node_, kStatements);
    for (const auto& [rel, bytes] : row.before) hctest::WriteBytes(node_.root + "/" + rel, bytes);
    Normalizer none;
    Files expected = NodeFiles(node_, none);
    // The comparison covers the whole directory, so it also catches a file already renamed, a copy
    // left behind or a move record not removed, and not only lost bytes in the message.
    expected["netmail/1.msg"] += WriterAtWork::kLate;
    std::unique_ptr<host::Env> base = host::NewPosixEnv();
    WriterAtWork env(base.get(), node_.root + "/netmail/1.msg", node_.FilesDirText());
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"-F", node_.ControlFile()});
    EXPECT_EQ(hc::RunHopcarry(args, env), 2);  // the line below is an error line
    EXPECT_NE(env.output().find("Hopcarry ERROR: '" + node_.MessageDirText() +
                                "1.msg' changed since it was read, left for the next run\n"),
              std::string::npos)
        << env.output();
    EXPECT_EQ(NodeFiles(node_, none), expected);
  }
}

// A tosser routes by INTL, not by the header: whenever the forwarder changes
// a message's addresses, INTL follows (zones kept), and an FMPT or TOPT line
// whose address changed goes. Every other line stays where it was.
TEST_F(AttachForwardingTest, AddressingKludgesFollowTheHeader) {
  // Lines that are no business of the forwarder. They stand behind the addressing lines in each
  // row and must come out unchanged and in the same place.
  const std::string tail = "\x01MSGID: 1:2/2 1234\rHi\r";
  const MessageHeader local = Hdr("Sysop", node_.root + "/out/FILE.ARC", N22, N44, FA | L);
  const MessageHeader received = Hdr("Sysop", kTransit, N11, N22, FA | hc::AttrSent);
  const MessageHeader arriving = Hdr("Sysop", kTransit, N33, N22, FA | hc::AttrSent);
  // INTL names the destination first and the origin second. Sending to 4/4 through 3/3 turns
  // "1:4/4 1:2/2" into "1:3/3 1:2/2": TOPT 7 goes with the old destination, FMPT 3 stays with the
  // unchanged origin, and both points are kept in the HCADDR line. Passing on turns "2:2/2 3:1/1"
  // into "2:3/3 3:2/2", each place keeping its zone, and both point lines go. The literals are
  // split before FMPT because a hex escape takes in all hex digits that follow, and F is one.
  const Case kCases[] = {
      {"originate: the destination becomes the via node",
       {"-E"},
       {{"out/FILE.ARC", kData},
        {"netmail/1.msg",
         Msg(local, "\x01INTL 1:4/4 1:2/2\r\x01TOPT 7\r\x01" "FMPT 3\r" + tail)}},
       // The points travel in the address line; the first hop is the node.
       "Message #1, Sending to 4/4.7 via 3/3\n\t(FILE.ARC as " + FH() + T(1) + ")\n",
       {{"files/" + T(1), kData},
        {"netmail/1.msg", Msg(Edit(local,
                                   [&](MessageHeader& x) {
                                     Subject(x, FH() + T(1));
                                     Dest(x, N33);
                                   }),
                              Kludge(N22, N44, "FILE.ARC") + kDataCheck +
                                  "\x01HCADDR: 1:2/2.3 1:4/4.7\r"
                                  "\x01INTL 1:3/3 1:2/2\r\x01" "FMPT 3\r" + tail)}}},
      {"pass on: both addresses change",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(received, Kludge(N11, N55, "NEWS.ZIP") +
                                            "\x01INTL 2:2/2 3:1/1\r\x01" "FMPT 4\r\x01TOPT 9\r" +
                                            tail)}},
       "Message #1, In-Transit from 1/1 to 5/5 via 3/3\n\t(NEWS.ZIP as " + FH() + kTransit +
           ")\n",
       {{"netmail/1.msg", Msg(Edit(received,
                                   [&](MessageHeader& x) {
                                     Subject(x, FH() + kTransit);
                                     Orig(x, N22);
                                     Dest(x, N33);
                                     x.attribute = FA | L;
                                   }),
                              Kludge(N11, N55, "NEWS.ZIP") + "\x01INTL 2:3/3 3:2/2\r" + tail +
                                  ViaFrom("2/2"))}}},
      {"arrival: the origin becomes the start node",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg", Msg(arriving, Kludge(N11, N22, "NEWS.ZIP") +
                                            "\x01INTL 1:2/2 1:3/3\r\x01" "FMPT 1\r\x01TOPT 2\r" +
                                            tail)}},
       "Message #1, Arrived from 1/1 via 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n",
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        // For point 2 of this node: left to the tosser, the file by its path.
        {"netmail/1.msg", Msg(Edit(arriving,
                                   [&](MessageHeader& x) {
                                     Subject(x, FH() + "NEWS.ZIP");
                                     Orig(x, N11);
                                     // Sent goes and Local comes, so that the tosser exports the
                                     // message to the point. The row after this one has no point,
                                     // and its message keeps the attributes it came with.
                                     x.attribute = FA | L;
                                   }),
                              "\x01INTL 1:2/2 1:1/1\r\x01TOPT 2\r" + tail)}}},
      {"an INTL that does not read as two addresses stays",
       {},
       {{"files/" + kTransit, kData},
        {"netmail/1.msg",
         Msg(arriving, Kludge(N11, N22, "NEWS.ZIP") + "\x01INTL 2/2 3/3\r" + tail)}},
       "Message #1, Arrived from 1/1 via 3/3\n\t(NEWS.ZIP as " + kTransit + ")\n",
       {{"files/" + kTransit, std::nullopt},
        {"files/NEWS.ZIP", kData},
        {"netmail/1.msg", Msg(Edit(arriving,
                                   [](MessageHeader& x) {
                                     Subject(x, "NEWS.ZIP");
                                     Orig(x, N11);
                                   }),
                              "\x01INTL 2/2 3/3\r" + tail)}}},
  };
  for (const Case& c : kCases) Run(c);
}

// A file's check is the same whichever way it is read: in parts by several
// threads (a large file), or from start to end (a small one), on the real
// host and through FaultEnv, whose count the threads share.
TEST(ChecksumFileTest, PartsAndWholeAgree) {
  hctest::TempDir tmp;
  std::unique_ptr<host::Env> posix = host::NewPosixEnv();
  host::FaultEnv faulty(posix.get());
  std::string data;
  // Nothing at all, a few bytes, and 64 MiB with an odd remainder, so the large file cannot be cut
  // into equal parts of an even size. The sizes grow, so data is only ever extended.
  for (size_t size : {size_t(0), size_t(5), (size_t(64) << 20) + 12345}) {
    SCOPED_TRACE(size);
    data.resize(size);
    // A fixed pattern, the same in each run: eight bits out of the product, starting at bit 13.
    // Byte 0 is 0x00 and byte 1 is 0xBB. The product is unsigned, so its overflow is well defined.
    for (size_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u) >> 13);
    const std::string path = tmp / "F.DAT";
    hctest::WriteBytes(path, data);
    // The reference value comes from the bytes in memory in a single call, without the file
    // reading that is under test.
    const hc::FileCheck want{size, hc::Crc32Update(0, data.data(), data.size())};
    // The cast gives both list entries the type host::Env*; with two different pointer types the
    // loop's list could not be deduced.
    for (host::Env* env : {posix.get(), static_cast<host::Env*>(&faulty)}) {
      hc::FileCheck got;
      EXPECT_EQ(hc::ChecksumFile(*env, path, &got), 0);
      EXPECT_EQ(got, want);
    }
  }
  // A value that no file here has, to show that a failed call returns the error and leaves the
  // caller's result alone.
  hc::FileCheck untouched{7, 7};
  EXPECT_EQ(hc::ChecksumFile(*posix, tmp / "NONE", &untouched), ENOENT);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(untouched, (hc::FileCheck{7, 7}));
}

}  // namespace
