// The netmail scan: which messages are kept, how their texts and transit
// kludges are read, the message numbers, and what it prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/format.h"
#include "forwarder/netmail_scan.h"
#include "forwarder/run_context.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/in_process_node.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using namespace std::string_literals;
using hc::NodeAddress;
using hctest::TempDir;

// A message without this bit is dropped by the first test of the scan, so cases that look at
// anything later have to set it.
constexpr uint16_t FA = hc::AttrFileAttached;

// A node 1/1 whose netmail directory is NETMAIL.
class Node {
 public:
  // The control file lies in the directory the binary is run in and is found there without being
  // named. Its relative MSGS path is why messages are reported as NETMAIL\5.MSG.
  Node() { hctest::WriteBytes(dir_ / "Hopcarry.Ctl", "NODE 1/1\nMSGS netmail\nFILES files\n"); }

  // A message file `name` in the netmail directory: header, then `body`
  // exactly (its NUL included when the case wants one).
  void Put(const std::string& name, const std::string& subject, uint16_t attribute,
           const std::string& body, NodeAddress orig = {2, 2}) {
    hc::MessageHeader h = hctest::MakeHeader("Sender", "Sysop", subject, orig, {1, 1}, attribute);
    // No NUL is added here. Cases that want one write their body with the s suffix, because a
    // plain literal would end at its first NUL on the way into a string.
    hctest::WriteBytes(dir_ / ("netmail/" + name), std::string(hc::HeaderBytes(h)) + body);
  }
  // For files that are no message at all, such as one shorter than a header.
  void PutRaw(const std::string& name, const std::string& bytes) {
    hctest::WriteBytes(dir_ / ("netmail/" + name), bytes);
  }

  // What the scan printed in a run of the binary, behind its heading.
  std::string Scan(std::vector<std::string> args = {"-D", "-N"}) {
    // By default -D makes the scan print its decisions and -N keeps the run from writing, so the
    // same files can be scanned again afterwards.
    hctest::RunResult r = hctest::RunHopcarry(args, dir_.path());
    EXPECT_EQ(r.status, hctest::StatusOfRun(r.output));
    const std::string heading = "\nScanning NetMail area...\n";
    size_t from = r.output.find(heading);
    size_t to = r.output.find("\nDiscarding old in-transit files...\n");
    // The whole output is returned in place of the scan's part, so the caller's comparison fails
    // and shows what the run did print.
    if (from == std::string::npos || to == std::string::npos) return "no scan in: " + r.output;
    from += heading.size();
    // The second heading begins with its own newline, so the cut leaves the last line of the scan
    // complete.
    return r.output.substr(from, to - from);
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// The scan run in-process over the node's netmail directory, so that the
// lists can be looked at and faults injected.
class InProcess : public hctest::InProcessNode {
 public:
  explicit InProcess(const Node& node) {
    ctx_.config.OwnAddress = {1, 1};
    ctx_.config.MessageDir = node.dir() / "netmail/";
    // The directory is made here because a case may put no message into it at all, and a missing
    // directory would be another case than an empty one.
    hctest::MakeDirs(ctx_.config.MessageDir);
  }
  hc::RunContext& Scan() {
    // The debug flag is left off, so env().output() holds the heading and error lines but no
    // summaries, unlike Node::Scan with its default arguments.
    hc::ScanNetMail(ctx_);
    return ctx_;
  }
  host::FaultEnv& env() { return env_; }
  const std::string& dir() const { return ctx_.config.MessageDir; }
};

// The length is that of the text kept by the scan, not of the body in the file: a transit kludge
// and whatever follows the NUL are not counted.
std::string Summary(int number, const std::string& subject, const std::string& start,
                    const std::string& final, const std::string& original, size_t length,
                    const std::string& from = "2/2") {
  return hc::Format("\nSummary for message #%d:\n", number) +
         "\tFrom: Sender on " + from + "\n\tTo: Sysop on 1/1\n\tTransit File: " + subject + "\n" +
         "\tFinal Destination: " + final + "\n\tStarting Node: " + start + "\n" +
         "\tOriginal File: " + original + "\n" + hc::Format("\tText length: %zu bytes\n", length);
}

// A kept message without a transit kludge has no start, destination or original name, which print
// as -1/-1, -1/-1 and nothing.
std::string Kept(int number, size_t length, const std::string& from = "2/2") {
  return Summary(number, "A.ZIP", "-1/-1", "-1/-1", "", length, from);
}

// ---- Which messages are dropped ----

struct DropCase {
  // Each row gives one attribute word and sender. Where several reasons to drop apply, the
  // expected line shows which test comes first.
  const char* name;
  uint16_t attribute;
  NodeAddress orig;
  std::string output;  // for message 5 with the text "Hi\r"
};

// The tests run in the order no attach, orphan, local crashmail, sent. Crashmail counts as local
// when both net and node are this node's 1/1, so 2/1 and 1/2 are kept. Bits without a test of
// their own, such as 0x8000, do no harm.
const DropCase kDropCases[] = {
    {"no attach", 0, {2, 2}, "\tSkipping message #5, no file attached\n"},
    {"no attach comes first", hc::AttrSent | hc::AttrOrphan, {2, 2},
     "\tSkipping message #5, no file attached\n"},
    {"sent", FA | hc::AttrSent, {2, 2}, "\tSkipping message #5, marked SENT\n"},
    // Sent comes after every other test.
    {"orphan before sent", FA | hc::AttrSent | hc::AttrOrphan, {2, 2},
     "\tSkipping message #5, marked ORPHAN\n"},
    {"local crashmail before sent", FA | hc::AttrSent | hc::AttrCrash, {1, 1},
     "\tSkipping message #5, local crashmail\n"},
    {"sent and local", FA | hc::AttrSent | hc::AttrLocal, {1, 1},
     "\tSkipping message #5, marked SENT\n"},
    {"orphan", FA | hc::AttrOrphan, {2, 2}, "\tSkipping message #5, marked ORPHAN\n"},
    {"orphan before local crashmail", FA | hc::AttrOrphan | hc::AttrCrash, {1, 1},
     "\tSkipping message #5, marked ORPHAN\n"},
    {"local crashmail", FA | hc::AttrCrash, {1, 1}, "\tSkipping message #5, local crashmail\n"},
    {"crashmail from another net", FA | hc::AttrCrash, {2, 1}, Kept(5, 3, "2/1")},
    {"crashmail from another node", FA | hc::AttrCrash, {1, 2}, Kept(5, 3, "1/2")},
    {"crashmail from elsewhere", FA | hc::AttrCrash, {2, 2}, Kept(5, 3)},
    {"local, not crash", FA | hc::AttrLocal, {1, 1}, Kept(5, 3, "1/1")},
    {"other bits are carried", FA | hc::AttrPrivate | hc::AttrKillSent | 0x8000, {2, 2},
     Kept(5, 3)},
};

TEST(NetmailScanTest, DropTestsInOrder) {
  for (const DropCase& c : kDropCases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row, so that message 5 is the one thing the scan can print about.
    Node node;
    node.Put("5.msg", "A.ZIP", c.attribute, "Hi\r\0"s, c.orig);
    EXPECT_EQ(node.Scan(), c.output);
  }
}

// A tosser stores a received netmail Sent and not Local: one with the
// transit kludge is a forwarded attach to be handled; one written here and
// sent already is done.
TEST(NetmailScanTest, SentForwardedAttachIsKeptOnlyWhenReceived) {
  // The kludge line is taken out of the text, which leaves the three bytes of Hi and its CR for
  // the expected length.
  const std::string kludge = "\x01HOPCARRY: 3/3 4/4 NEWS.ZIP\rHi\r\0"s;
  struct Case {
    const char* name;
    uint16_t attribute;
    std::string output;
  };
  for (const Case& c : {
           // Sent alone would drop the message. It is kept when the transit kludge is there and
           // Local is not, so with Sent set the text has to be read before the decision can fall.
           Case{"received", FA | hc::AttrSent,
                Summary(5, "A.ZIP", "3/3", "4/4", "NEWS.ZIP", 3)},
           Case{"received, private", FA | hc::AttrSent | hc::AttrPrivate,
                Summary(5, "A.ZIP", "3/3", "4/4", "NEWS.ZIP", 3)},
           Case{"written here and sent", FA | hc::AttrSent | hc::AttrLocal,
                "\tSkipping message #5, marked SENT\n"},
       }) {
    SCOPED_TRACE(c.name);
    Node node;
    node.Put("5.msg", "A.ZIP", c.attribute, kludge);
    EXPECT_EQ(node.Scan(), c.output);
  }
}

// A Sent message made here is done by its header; one received by its text,
// read on from the open file. Neither is stamped: only one in transit has
// work, and its stamp comes first.
TEST(NetmailScanTest, SentMessagesAreDecidedWithoutAStamp) {
  Node node;
  InProcess scan(node);
  node.Put("5.msg", "MADE.ZIP", FA | hc::AttrSent | hc::AttrLocal, "Hi\r\0"s);
  node.Put("6.msg", "GOT.ZIP", FA | hc::AttrSent, "Hi\r\0"s);
  node.Put("7.msg", "PASS.ZIP", FA | hc::AttrSent, "\x01HOPCARRY: 3/3 4/4 NEWS.ZIP\rHi\r\0"s);
  // With every stamp failing, a message that gets as far as its stamp shows itself by an error
  // line. One line for message 7 therefore proves that 5 and 6 were settled without one.
  scan.env().FailEvery(host::Call::kStamp, EIO);
  hc::RunContext& ctx = scan.Scan();
  EXPECT_TRUE(ctx.MessageList.empty());
  EXPECT_EQ(scan.env().output(),
            "\nScanning NetMail area...\nHopcarry ERR 5: Can't read '" + scan.dir() + "7.MSG'\n");
  // The two messages that were passed over leave their file names here. PASS.ZIP is missing
  // because message 7 was not passed over but could not be read.
  EXPECT_EQ(ctx.PassedOverReferences, (std::unordered_set<std::string>{"MADE.ZIP", "GOT.ZIP"}));
}

// ---- Texts and transit kludges ----

struct TextCase {
  // The body is what lies in the file behind the header; the other fields are what the scan must
  // make of it. -1/-1 stands for an address that was not read.
  const char* name;
  std::string body;  // behind the header
  std::string text;  // the text kept
  const char* start;
  const char* final;
  std::string original;
};

// A kludge line holds at most 80 characters with its 0x01. Of these 80, 79 fit behind it; the line
// is closed with a CR and the last X goes on as text.
const std::string k80(80, 'X');
// The 0x01, the keyword with its colon and blank, and two addresses with their blanks take 19
// characters. That leaves 61 of the 80 for the name, and the other nine fall into the text.
const std::string k70(70, 'N');
const std::string kLongA(65530, 'a');  // runs into the second block of the file
// Long enough to cross another block boundary, so the transit kludge behind it is looked for well
// beyond the first read.
const std::string kLongB(70000, 'b');

// A kludge line starts at a 0x01 and ends at CR, LF, the 80th character or the end of the file,
// and a kept one is closed with a CR even if it had none. Transit values are read from left to
// right until one does not match: 5/x gives 5/-1 and no name. Numbers are cut to 16 bits, so 65537
// becomes 1. A second kludge overwrites just the values it has, which is why A.ZIP survives the
// second one.
const TextCase kTextCases[] = {
    {"transit kludge", "\x01HOPCARRY: 1/1 2/2 A.ZIP\rHi\r\0"s, "Hi\r", "1/1", "2/2", "A.ZIP"},
    {"MSGID kept byte for byte", "\x01MSGID: 1/1 1\rHi\r\0"s, "\x01MSGID: 1/1 1\rHi\r", "-1/-1",
     "-1/-1", ""},
    {"keyword in lower case", "\x01hopcarry: 1/1 2/2 A.ZIP\rHi\r\0"s,
     "\x01hopcarry: 1/1 2/2 A.ZIP\rHi\r", "-1/-1", "-1/-1", ""},
    {"blank behind the 0x01", "\x01 HOPCARRY: 1/1 2/2 A.ZIP\rHi\r\0"s,
     "\x01 HOPCARRY: 1/1 2/2 A.ZIP\rHi\r", "-1/-1", "-1/-1", ""},
    {"any two characters behind the keyword", "\x01HOPCARRYxx1/1 2/2 A.ZIP\rHi\r\0"s, "Hi\r",
     "1/1", "2/2", "A.ZIP"},
    {"no blank behind the colon", "\x01HOPCARRY:1/1 2/2 A.ZIP\rHi\r\0"s, "Hi\r", "-1/-1", "-1/-1",
     ""},
    {"keyword alone", "\x01HOPCARRY:\rHi\r\0"s, "Hi\r", "-1/-1", "-1/-1", ""},
    {"values read as far as they match", "\x01HOPCARRY: -3/4 5/x A.ZIP\r\0"s, "", "-3/4", "5/-1",
     ""},
    {"numbers wrap into 16 bits", "\x01HOPCARRY: 65537/2 3/4 B\r\0"s, "", "1/2", "3/4", "B"},
    {"second kludge replaces the first", "\x01HOPCARRY: 1/1 2/2 A.ZIP\r\x01HOPCARRY: 3/3 4/4\rHi\r\0"s,
     "Hi\r", "3/3", "4/4", "A.ZIP"},
    {"80-character kludge line", "\x01" + k80 + "\rHi\r\0"s,
     "\x01" + k80.substr(0, 79) + "\rX\rHi\r", "-1/-1", "-1/-1", ""},
    {"80-character transit kludge", "\x01HOPCARRY: 1/1 2/2 " + k70 + "\rHi\r\0"s,
     k70.substr(61) + "\rHi\r", "1/1", "2/2", k70.substr(0, 61)},
    {"LF inside a kludge line", "\x01MSGID: 1/1\n 1\rHi\r\0"s, "\x01MSGID: 1/1\n\r 1\rHi\r",
     "-1/-1", "-1/-1", ""},
    {"LF inside a transit kludge", "\x01HOPCARRY: 1/1 2/2\nA.ZIP\r\0"s, "A.ZIP\r", "1/1", "2/2",
     ""},
    {"0x01 last in the file", "Hi\r\x01"s, "Hi\r\x01\r", "-1/-1", "-1/-1", ""},
    {"kludge line ended by the file", "Hi\r\x01MSGID: 1"s, "Hi\r\x01MSGID: 1\r", "-1/-1", "-1/-1",
     ""},
    {"CR LF lines", "\x01MSGID: 1/1 1\r\nHi\r\n\0"s, "\x01MSGID: 1/1 1\r\nHi\r\n", "-1/-1",
     "-1/-1", ""},
    {"CR LF behind a transit kludge", "\x01HOPCARRY: 1/1 2/2 A.ZIP\r\nHi\r\n\0"s, "\nHi\r\n",
     "1/1", "2/2", "A.ZIP"},
    {"NUL inside a kludge line", "\x01MS\0GID\rHi\r\0"s, "\x01MS\rHi\r", "-1/-1", "-1/-1", ""},
    {"text ends at its NUL, kludges behind it still count",
     "Hi\r\0junk\x01HOPCARRY: 1/1 2/2 A.ZIP\r"s, "Hi\r", "1/1", "2/2", "A.ZIP"},
    {"via line kept", "Hi\r\x01Via HOPCARRY 2/2 Mon Jan 05 1987 at 12:00\r\0"s,
     "Hi\r\x01Via HOPCARRY 2/2 Mon Jan 05 1987 at 12:00\r", "-1/-1", "-1/-1", ""},
    {"empty text", "\0"s, "", "-1/-1", "-1/-1", ""},
    {"no text at all", "", "", "-1/-1", "-1/-1", ""},
    {"long text over several blocks",
     kLongA + "\x01MSGID: 1/1 1\r" + kLongB + "\x01HOPCARRY: 1/1 2/2 A.ZIP\r\0"s,
     kLongA + "\x01MSGID: 1/1 1\r" + kLongB, "1/1", "2/2", "A.ZIP"},
};

TEST(NetmailScanTest, TextsAndTransitKludges) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.Put("5.msg", "A.ZIP", FA, c.body);
    // The binary shows no more than the text's length. The scan in-process below goes over the
    // same file and compares the text byte for byte.
    EXPECT_EQ(node.Scan(), Summary(5, "A.ZIP", c.start, c.final, c.original, c.text.size()));

    InProcess scan(node);
    hc::RunContext& ctx = scan.Scan();
    ASSERT_EQ(ctx.MessageList.size(), 1u);
    const hc::MessageRecord& r = ctx.MessageList[0];
    EXPECT_EQ(r.Text, c.text);
    // The keyword right behind the 0x01 decides, not whether its values could be read: a keyword
    // alone makes the message InTransit with both addresses at -1/-1. Lower case or a blank before
    // the keyword leaves it Direct.
    bool transit = c.body.find("\x01HOPCARRY") != std::string::npos;
    EXPECT_EQ(r.Disposition, transit ? hc::Disposition::InTransit : hc::Disposition::Direct);
    EXPECT_EQ(r.OriginalFileName, c.original);
  }
}

// Messages are printed in the order they are found, while the list holds them the other way round
// because each new one goes to the head.
TEST(NetmailScanTest, KeptMessagesInListOrder) {
  Node node;
  node.Put("3.msg", "A.ZIP", FA, "Hi\r\0"s);
  node.Put("12.msg", "A.ZIP", FA | hc::AttrSent, "Hi\r\0"s);
  node.Put("7.msg", "A.ZIP", FA, "\x01HOPCARRY: 1/1 2/2 B.ZIP\r\0"s);
  node.Put("8.msg", "A.ZIP", 0, "Hi\r\0"s);
  // Listed as 12, 3, 7, 8 (the names' byte order).
  EXPECT_EQ(node.Scan(), "\tSkipping message #12, marked SENT\n" + Kept(3, 3) +
                             Summary(7, "A.ZIP", "1/1", "2/2", "B.ZIP", 0) +
                             "\tSkipping message #8, no file attached\n");

  InProcess scan(node);
  hc::RunContext& ctx = scan.Scan();
  ASSERT_EQ(ctx.MessageList.size(), 2u);
  EXPECT_EQ(ctx.MessageList[0].MessageNumber, 7);  // the head: found last
  EXPECT_EQ(ctx.MessageList[1].MessageNumber, 3);
  // Number 12 belongs to a message that was dropped. It still counts, since its file exists and
  // its number is taken.
  EXPECT_EQ(ctx.HighestMessageNumber, 12);
  EXPECT_EQ(ctx.MessageList[1].Header.attribute, FA);
}

TEST(NetmailScanTest, WithoutDebugOnlyHeadingAndErrors) {
  Node node;
  node.Put("3.msg", "A.ZIP", FA, "Hi\r\0"s);
  node.Put("4.msg", "A.ZIP", FA | hc::AttrSent, "Hi\r\0"s);
  node.PutRaw("5.msg", "short");
  // Message 4 is dropped and 3 is kept without a word; an error line does not depend on -D.
  EXPECT_EQ(node.Scan({}), "Hopcarry ERROR: 'NETMAIL\\5.MSG' is too short for a message\n");
}

// ---- Names, sizes and files that cannot be read ----

TEST(NetmailScanTest, NamesThatAreNoMessageNumber) {
  // A name counts when it is the plain decimal form of a number from 0 to 32767. RewriteMessage
  // makes its file name from the number alone, so 0017 taken as 17 would be written to 17.msg,
  // another file.
  Node node;
  for (const char* name : {"README.msg", "0017.msg", "70000.msg", "17a.msg", "00.msg"})
    node.Put(name, "A.ZIP", FA, "Hi\r\0"s);
  node.Put("0.msg", "A.ZIP", FA, "Hi\r\0"s);
  node.Put("32767.msg", "A.ZIP", FA, "Hi\r\0"s);
  node.Put("32768.msg", "A.ZIP", FA, "Hi\r\0"s);
  // The order is that of the names' bytes. 0.MSG comes before 00.MSG because the dot sorts before
  // the digit.
  EXPECT_EQ(node.Scan(),
            Kept(0, 3) +
                "Hopcarry ERROR: Skipping 'NETMAIL\\00.MSG', not a message number\n"
                "Hopcarry ERROR: Skipping 'NETMAIL\\0017.MSG', not a message number\n"
                "Hopcarry ERROR: Skipping 'NETMAIL\\17A.MSG', not a message number\n" +
                Kept(32767, 3) +
                "Hopcarry ERROR: Skipping 'NETMAIL\\32768.MSG', not a message number\n"
                "Hopcarry ERROR: Skipping 'NETMAIL\\70000.MSG', not a message number\n"
                "Hopcarry ERROR: Skipping 'NETMAIL\\README.MSG', not a message number\n");
}

TEST(NetmailScanTest, ShortAndHugeFiles) {
  Node node;
  node.PutRaw("1.msg", "");
  // One byte less than the 190 of a header. Message 3 has exactly 190 and is kept with an empty
  // text, so the limit lies between the two.
  node.PutRaw("2.msg", std::string(189, 'x'));
  node.Put("3.msg", "A.ZIP", FA, "");  // exactly the header
  // Past the 32-bit count: an attach whose text would be read is refused;
  // one that is dropped at its header is never read further.
  node.Put("4.msg", "A.ZIP", FA, "Hi\r\0"s);
  // Truncating upwards gives the file its size without writing the data. 0x100000000 is one more
  // than a 32-bit count can hold.
  ASSERT_EQ(truncate((node.dir() / "netmail/4.msg").c_str(), 0x100000000LL), 0);
  node.PutRaw("5.msg", "");
  // The bytes added are zeros, so the attribute word is 0 and the message is dropped for having no
  // attach before its size matters.
  ASSERT_EQ(truncate((node.dir() / "netmail/5.msg").c_str(), 0x100000000LL), 0);
  EXPECT_EQ(node.Scan(),
            "Hopcarry ERROR: 'NETMAIL\\1.MSG' is too short for a message\n"
            "Hopcarry ERROR: 'NETMAIL\\2.MSG' is too short for a message\n" +
                Kept(3, 0) + "Hopcarry ERROR: 'NETMAIL\\4.MSG' is too large for a message\n" +
                "\tSkipping message #5, no file attached\n");
}

// Three results are checked together because they follow different rules: a file can raise the
// highest number without being kept, and be skipped without making the area count as not fully
// read.
struct NumberCase {
  const char* name;
  std::vector<std::string> files;  // "N" a kept message, "N:sent" dropped, "N:short"
  const char* failOpen;            // a name whose opening fails, or ""
  // Taken from the digits a name begins with, 0 if there are none.
  int highest;
  std::vector<int> list;  // MessageList numbers from the head
  // False once a file could not be opened or was too short to hold a header. Names skipped as no
  // message number do not change it.
  bool fullyRead;
};

// Numbers are cut to signed 16 bits before they are compared: 70000 becomes 4464 and raises the
// highest, 40000 becomes -25536 and does not. 0020 is skipped as a message but still counts as 20.
const NumberCase kNumberCases[] = {
    {"dropped message counts", {"3", "12:sent", "7"}, "", 12, {7, 3}, true},
    {"unopenable file does not count", {"3", "40", "7"}, "40.MSG", 7, {7, 3}, false},
    {"short file counts", {"3", "30:short"}, "", 30, {3}, false},
    {"leading digits of a skipped name", {"3", "0020"}, "", 20, {3}, true},
    {"beyond 16 bits wraps", {"3", "70000"}, "", 4464, {3}, true},
    {"negative in 16 bits does not raise", {"3", "40000"}, "", 3, {3}, true},
    {"no digits", {"README"}, "", 0, {}, true},
    {"empty directory", {}, "", 0, {}, true},
};

TEST(NetmailScanTest, HighestMessageNumberAndLists) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.name);
    Node node;
    InProcess scan(node);
    for (const std::string& f : c.files) {
      // Without a colon, find gives npos and substr takes the whole entry, so a bare number is its
      // own file name and its kind stays empty.
      std::string number = f.substr(0, f.find(':'));
      std::string kind = f.find(':') == std::string::npos ? "" : f.substr(f.find(':') + 1);
      if (kind == "short")
        node.PutRaw(number + ".msg", "x");
      else
        node.Put(number + ".msg", "A.ZIP", kind == "sent" ? FA | hc::AttrSent : FA, "Hi\r\0"s);
    }
    // The fault is matched against the path as the scan spells it, in capitals, although the file
    // was created as 40.msg.
    if (*c.failOpen) scan.env().FailEvery(host::Call::kOpenRead, EACCES, c.failOpen);
    hc::RunContext& ctx = scan.Scan();
    EXPECT_EQ(ctx.HighestMessageNumber, c.highest);
    std::vector<int> list;
    for (const hc::MessageRecord& r : ctx.MessageList) list.push_back(r.MessageNumber);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(ctx.NetmailFullyRead, c.fullyRead);
    if (*c.failOpen) {
      EXPECT_NE(scan.env().output().find("Hopcarry ERROR: Can't open '" + scan.dir() +
                                         c.failOpen + "' for reading\n"),
                std::string::npos)
          << scan.env().output();
    }
  }
}

TEST(NetmailScanTest, ReferencesOfMessagesNotKept) {
  Node node;
  InProcess scan(node);
  // Crashmail from this node itself, dropped as local. Its subject has a directory and mixed case,
  // and the reference is kept as the bare name in capitals.
  node.Put("3.msg", "C:\\OUT\\Crash.@HC", FA | hc::AttrCrash, "Hi\r\0"s, {1, 1});
  node.Put("4.msg", "Sent.@HC", FA | hc::AttrSent, "Hi\r\0"s);
  // The name is no message number, so this message is refused for that before its Sent bit is
  // looked at, and its attach goes into the references.
  node.Put("0005.msg", "D:\\X\\Named.@HC", FA | hc::AttrSent, "Hi\r\0"s);
  node.Put("README.msg", "NoAttach.@HC", 0, "Hi\r\0"s);
  node.Put("6.msg", "Kept.@HC", FA, "Hi\r\0"s);
  hc::RunContext& ctx = scan.Scan();
  // Sent.@HC is not among these, since a message dropped as Sent has its name in
  // PassedOverReferences. NoAttach.@HC names no file because the attach bit is missing, and
  // Kept.@HC is held by its record in the list.
  EXPECT_EQ(ctx.ExtraReferences, (std::unordered_set<std::string>{"CRASH.@HC", "NAMED.@HC"}));
  ASSERT_EQ(ctx.MessageList.size(), 1u);
  // Messages dropped or refused by name were still read as far as needed, so the area counts as
  // fully read.
  EXPECT_TRUE(ctx.NetmailFullyRead);
}

TEST(NetmailScanTest, FailuresLeaveTheAreaNotFullyRead) {
  struct Fault {
    host::Call call;
    // The %s is filled with the scan's directory when the case is compared; the 5 in each line is
    // EIO.
    const char* line;  // printed, behind the heading
  } faults[] = {
      // A listing that fails, or one of its entries, says so.
      {host::Call::kList, "Hopcarry ERR 5: Can't list MSGS directory '%s'\n"},
      {host::Call::kListEntry, "Hopcarry ERR 5: Can't list MSGS directory '%s'\n"},
      {host::Call::kRead, "Hopcarry ERR 5: Can't read '%s5.MSG'\n"},
  };
  for (const Fault& f : faults) {
    Node node;
    InProcess scan(node);
    node.Put("5.msg", "A.ZIP", FA, "Hi\r\0"s);
    scan.env().FailEvery(f.call, EIO);
    hc::RunContext& ctx = scan.Scan();
    // A later step can tell by this flag that the list may lack messages that do exist, which an
    // empty list alone would not show.
    EXPECT_FALSE(ctx.NetmailFullyRead);
    EXPECT_TRUE(ctx.MessageList.empty());
    EXPECT_EQ(scan.env().output(),
              "\nScanning NetMail area...\n" + hc::Format(f.line, scan.dir().c_str()));
  }
}

TEST(NetmailScanTest, ReadsInBlocks) {
  Node node;
  InProcess scan(node);
  node.Put("5.msg", "A.ZIP", FA, std::string(200000, 'a') + "\0"s);
  node.Put("6.msg", "A.ZIP", FA | hc::AttrSent, std::string(200000, 'a') + "\0"s);
  // The count starts here, so it covers the listing and both messages but nothing of the setup.
  scan.env().ResetCount();
  hc::RunContext& ctx = scan.Scan();
  ASSERT_EQ(ctx.MessageList.size(), 1u);
  // The whole text must have come through, so a low number of calls cannot be had by stopping
  // early.
  EXPECT_EQ(ctx.MessageList[0].Text.size(), 200000u);
  // A few calls a message, far from a read a byte.
  EXPECT_LT(scan.env().calls(), 30u);
}

// A writer at work on a message between the look at its header and the
// read the work goes by: what the record holds was read after its stamp.
// The file changes when the scan stamps it and reads it again from the
// open file, or, where the file cannot be read from its start so (a dry
// run's), when the scan opens it the second time.
class WriterAtWork : public host::FaultEnv {
 public:
  // text is the path as the scan spells it, used to recognise the opening; file is the name on
  // disk that the new bytes are written to. readAt picks which of the two ways of reading again is
  // played through.
  WriterAtWork(host::Env* base, bool readAt, std::string text, std::string file, std::string bytes)
      : FaultEnv(base),
        readAt_(readAt),
        text_(std::move(text)),
        file_(std::move(file)),
        bytes_(std::move(bytes)) {}
  int OpenForReading(const std::string& path, std::unique_ptr<host::ReadableFile>* f) override {
    const bool watched = path == text_;
    // The first opening of the watched file still shows the old bytes. The change comes before the
    // second is passed on, so that one finds the new bytes. With readAt_ set the openings are not
    // counted, as Stamp makes the change then.
    if (watched && !readAt_ && ++opens_ == 2) Change();
    int err = FaultEnv::OpenForReading(path, f);
    // Wrapped after a successful opening only; on an error there is no file to wrap.
    if (err == 0 && watched) *f = std::make_unique<Watched>(std::move(*f), this);
    return err;
  }

 private:
  void Change() {
    // The bytes go to the disk directly, past this environment, so they touch neither its faults
    // nor its counts. With readAt_ the scan already holds the file open and sees them only because
    // they land in that same file.
    if (!changed_) hctest::WriteBytes(file_, bytes_);
    // One change is enough: stamping again must not write the file once more.
    changed_ = true;
  }
  class Watched : public host::ReadableFile {
   public:
    Watched(std::unique_ptr<host::ReadableFile> inner, WriterAtWork* env)
        : inner_(std::move(inner)), env_(env) {}
    int Read(char* buf, size_t n, size_t* got) override { return inner_->Read(buf, n, got); }
    int ReadAt(char* buf, size_t n, uint64_t offset, size_t* got) override {
      *got = 0;
      // ENOSYS tells the scan that this file cannot be read again from its start, which sends it
      // to open the path a second time.
      return env_->readAt_ ? inner_->ReadAt(buf, n, offset, got) : ENOSYS;
    }
    int Stamp(host::FileStamp* stamp) override {
      // The change comes before the real stamp, so the stamp describes the new bytes. A scan that
      // kept what it had read earlier would hold old content under a new stamp.
      if (env_->readAt_) env_->Change();
      return inner_->Stamp(stamp);
    }

   private:
    std::unique_ptr<host::ReadableFile> inner_;
    // A bare pointer back to the environment, which must outlive the files it opens. Being a
    // nested class, Watched may use the private readAt_ and Change.
    WriterAtWork* env_;
  };
  const bool readAt_;
  std::string text_, file_, bytes_;
  int opens_ = 0;
  bool changed_ = false;
};

TEST(NetmailScanTest, WhatTheWorkGoesByIsReadAfterTheStamp) {
  Node node;
  node.Put("1.msg", "A.ZIP", FA, "Hi\r\0"s);
  node.Put("2.msg", "B.ZIP", FA, "Hi\r\0"s);
  const std::string dir = node.dir() / "netmail/";
  // Builds the complete file that the writer leaves. Its body has 13 bytes where Hi with CR and
  // NUL has 4, so the size alone tells the two apart.
  auto changed = [](const std::string& subject, uint16_t attribute) {
    return std::string(hc::HeaderBytes(
               hctest::MakeHeader("Sender", "Sysop", subject, {2, 2}, {1, 1}, attribute))) +
           "Hello again\r\0"s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    // From the head of the list, so message 2, found last, stands first. Marked orphan, message 1
    // drops out altogether.
    std::vector<int> kept;
    const char* line;
  } kCases[] = {
      {"marked orphan since", changed("A.ZIP", FA | hc::AttrOrphan), {2},
       "\tSkipping message #1, marked ORPHAN\n"},
      {"another text since", changed("C.ZIP", FA), {2, 1}, "\tTransit File: C.ZIP\n"},
  };
  for (const bool readAt : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) +
                   (readAt ? ", read again from the open file" : ", opened anew"));
      // The round before has written its own bytes into message 1, so the old content is put back
      // first.
      node.Put("1.msg", "A.ZIP", FA, "Hi\r\0"s);
      auto base = host::NewPosixEnv();
      WriterAtWork env(base.get(), readAt, dir + "1.MSG", dir + "1.msg", c.bytes);
      // The context is built by hand because InProcess brings its own FaultEnv, and this test
      // needs the scan to run on WriterAtWork.
      hc::RunContext ctx(env);
      ctx.config.OwnAddress = {1, 1};
      ctx.config.MessageDir = dir;
      // The expected lines are debug output and would not be printed without this.
      ctx.run.DebugFlag = true;
      hc::ScanNetMail(ctx);
      std::vector<int> kept;
      for (const hc::MessageRecord& r : ctx.MessageList) kept.push_back(r.MessageNumber);
      EXPECT_EQ(kept, c.kept);
      EXPECT_NE(env.output().find(c.line), std::string::npos) << env.output();
      for (const hc::MessageRecord& r : ctx.MessageList) {
        ASSERT_TRUE(r.Stamped);
        const std::string file = dir + std::to_string(r.MessageNumber) + ".msg";
        // For a changed message 1 that is 203 bytes, not the 194 it had when first opened, so the
        // stamp in the record must have been taken after the change.
        EXPECT_EQ(r.ReadStamp.size, hctest::ReadBytes(file).size());
      }
    }
  }
}

}  // namespace
