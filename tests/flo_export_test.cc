// FLO export: files queued for routed nodes leave as forwarded attaches, and
// every FLO file is written anew or deleted. Node directories before and
// after a run of the binary, and faults injected in-process.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/ftn_address.h"
#include "common/message_header.h"
#include "forwarder/flo_export.h"
#include "forwarder/outbound_scan.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/in_process_node.h"
#include "support/message_files.h"
#include "support/programs.h"

namespace {

using Files = std::map<std::string, std::string>;

const char kControl[] =
    "NODE 1/1\n"
    "MSGS netmail\n"
    "FILES files\n"
    "OUTBOUND outbound\n"
    "ROUTE-TO 2/2 3/3\n";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The bytes of a plain netmail message that is no attach.
std::string PlainMessage() {
  return hctest::MessageFile(
      hctest::MakeHeader("Sysop", "Someone", "hello", {1, 1}, {2, 2}, hc::AttrPrivate), "Hi\r");
}

// Checks a message file that the export wrote (every byte but the date,
// which must be an FTS date of 19 characters) and returns its subject. Its
// text is the kludge and one plain line, which a tosser needs to keep it.
std::string CheckExportMessage(const std::string& bytes, const std::string& text) {
  hc::MessageHeader got = hctest::HeaderOf(bytes);
  std::string subject = hc::FieldText(got.subject);
  hc::MessageHeader want =
      hctest::MakeHeader("Hopcarry", "Hopcarry", subject, {1, 1}, {2, 2}, 0x0191);
  std::string date = hc::FieldText(got.dateTime);
  EXPECT_EQ(date.size(), 19u) << date;
  hc::FillFieldText(want.dateTime, date);
  EXPECT_EQ(bytes, hctest::MessageFile(want, text));
  return subject;
}

// The snapshot key of a path text below the node directory, or of a host
// path into its outbound.
std::string KeyOf(const std::string& pathText) {
  if (size_t at = pathText.rfind("/outbound/"); at != std::string::npos)
    return pathText.substr(at + 1);
  std::string key = pathText;
  for (char& c : key)
    if (c == '\\') c = '/';
  // The control file upper-cases the directory; on disk it is lower case.
  if (key.rfind("OUTBOUND/", 0) == 0) key = "outbound/" + key.substr(9);
  return key;
}

// A node 1/1 that routes 3/3 via 2/2, run through the binary.
class Node {
 public:
  explicit Node(const char* control = kControl) {
    hctest::WriteBytes(dir_ / "Hopcarry.Ctl", control);
    for (const char* d : {"netmail", "files", "outbound", "queue"}) hctest::MakeDirs(dir_ / d);
  }
  void Put(const Files& files) {
    for (const auto& [rel, bytes] : files) hctest::WriteBytes(dir_ / rel, bytes);
  }
  std::string Run(const std::vector<std::string>& args) {
    hctest::RunResult r = hctest::RunHopcarry(args, dir_.path());
    EXPECT_EQ(r.status, hctest::StatusOfRun(r.output)) << r.output;
    return r.output;
  }
  const std::string& Root() const { return dir_.path(); }
  // Every file of the node but the run lock.
  Files Now() {
    Files files = hctest::Snapshot(dir_.path());
    files.erase("netmail/HOPCARRY.LCK");
    return files;
  }

 private:
  hctest::TempDir dir_;
};

const std::string kDataA = "data of A";
const std::string kDataB = std::string("B\x1A\r\n\xFF", 5);

TEST(FloExport, CopyAndMoveForRoutedNode) {
  for (bool noWrite : {false, true}) {
    SCOPED_TRACE(noWrite ? "NoWriteFlag" : "writing");
    Node node;
    node.Put({{"netmail/5.msg", PlainMessage()},
              {"queue/A.ZIP", kDataA},
              {"queue/B.ZIP", kDataB},
              {"outbound/00030003.FLO", "queue\\A.ZIP\r\n#queue\\B.ZIP\r\n"}});
    std::vector<std::string> args = {"-O", "-E"};
    if (noWrite) args.push_back("-N");
    const Files before = node.Now();
    std::string out = node.Run(args);
    if (noWrite) {
      // A dry run: every step reported, none taken.
      EXPECT_EQ(node.Now(), before);
      for (const char* step : {"Would make the directory '", "Would write '", "Would link '",
                               "Would delete '"})
        EXPECT_NE(out.find(step), std::string::npos) << step << " in " << out;
      continue;
    }
    EXPECT_TRUE(EndsWith(out, "\nProcessing FLO files...\n")) << out;

    Files after = node.Now();
    // The source of B is left empty, A is untouched, the FLO file is gone.
    EXPECT_EQ(after["queue/A.ZIP"], kDataA);
    EXPECT_EQ(after.count("queue/B.ZIP"), 1u);
    EXPECT_EQ(after["queue/B.ZIP"], "");
    EXPECT_EQ(after.count("outbound/00030003.FLO"), 0u);
    EXPECT_EQ(after["netmail/5.msg"], PlainMessage());

    std::vector<std::string> transit;
    for (const auto& [rel, bytes] : after)
      if (rel.rfind("outbound/", 0) == 0) transit.push_back(rel);
    ASSERT_EQ(transit.size(), 2u);

    // B comes first (newest first) and takes the lower number.
    std::string b = CheckExportMessage(after["netmail/6.msg"],
                                       "\x01HOPCARRY: 1/1 3/3 B.ZIP\r\x01HCFILE: 5 0480DF9B\r"
                                       "File B.ZIP for 3/3\r");
    std::string a = CheckExportMessage(after["netmail/7.msg"],
                                       "\x01HOPCARRY: 1/1 3/3 A.ZIP\r\x01HCFILE: 9 5AC96683\r"
                                       "File A.ZIP for 3/3\r");
    // Subjects name the transit files by their host paths.
    // in the export's own directory of the outbound.
    EXPECT_EQ(b.rfind(node.Root() + "/outbound/HOPCARRY/0101", 0), 0u) << b;
    EXPECT_EQ(a.rfind(node.Root() + "/outbound/HOPCARRY/0101", 0), 0u) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(after[KeyOf(b)], kDataB);
    EXPECT_EQ(after[KeyOf(a)], kDataA);
    EXPECT_EQ(after.size(), 8u);
  }
}


// The transit files of a node's outbound, by snapshot key.
std::vector<std::string> TransitKeys(const Files& files) {
  std::vector<std::string> keys;
  for (const auto& [rel, bytes] : files)
    if (rel.rfind("outbound/", 0) == 0 && EndsWith(rel, ".@HC")) keys.push_back(rel);
  return keys;
}

// Runs the binary as the user nobody (when run by root), for whom a
// directory's mode counts.
hctest::RunResult RunAsNodeUser(const std::vector<std::string>& args, const std::string& cwd) {
  if (geteuid() != 0) return hctest::RunHopcarry(args, cwd);
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  HOPCARRY_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return hctest::RunProgram("/usr/bin/setpriv", all, cwd);
}

// An entry whose source stays behind (a send directory the node's user may
// not write in) leaves the transit file data of its own, whatever the
// prefix: what a packer later writes to the source never reaches the file
// in transit, and nothing is queued twice.
TEST(FloExport, SourceThatStaysSharesNoData) {
  for (const char* prefix : {"^", "-", "#"}) {
    SCOPED_TRACE(prefix);
    Node node;
    node.Put({{"queue/A.ZIP", kDataA},
              {"outbound/00030003.FLO", std::string(prefix) + "queue/A.ZIP\n"}});
    const std::string& root = node.Root();
    if (geteuid() == 0) {
      ASSERT_EQ(0, chmod(root.c_str(), 0755));
      for (const auto& [rel, bytes] : node.Now())
        ASSERT_EQ(0, chown((root + "/" + rel).c_str(), 65534, 65534)) << rel;
      for (const char* d : {"", "/netmail", "/files", "/outbound", "/queue"})
        ASSERT_EQ(0, chown((root + d).c_str(), 65534, 65534)) << d;
    }
    ASSERT_EQ(0, chmod((root + "/queue").c_str(), 0555));
    hctest::RunResult r = RunAsNodeUser({"-O", "-E"}, root);
    ASSERT_EQ(0, chmod((root + "/queue").c_str(), 0755));
    Files after = node.Now();
    std::vector<std::string> transit = TransitKeys(after);
    ASSERT_EQ(transit.size(), 1u) << r.output;
    EXPECT_EQ(after[transit[0]], kDataA) << r.output;
    EXPECT_EQ(after.count("outbound/00030003.FLO"), 0u) << r.output;
    // The source is left empty: the file is sent once, by the message.
    EXPECT_EQ(after["queue/A.ZIP"], "") << r.output;
    struct stat a {}, t {};
    ASSERT_EQ(0, stat((root + "/queue/A.ZIP").c_str(), &a));
    ASSERT_EQ(0, stat((root + "/" + transit[0]).c_str(), &t));
    EXPECT_NE(a.st_ino, t.st_ino);
    EXPECT_EQ(t.st_nlink, 1u);

    // A packer appends to its bundle again: the file in transit keeps the
    // size its message gives.
    FILE* f = fopen((root + "/queue/A.ZIP").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fputs("more", f);
    fclose(f);
    EXPECT_EQ(hctest::ReadBytes(root + "/" + transit[0]), kDataA);
    hctest::RunResult again = RunAsNodeUser({"-O", "-E"}, root);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(hctest::ReadBytes(root + "/" + transit[0]), kDataA);
  }
}

// A send directory on another file system: each entry that is moved goes
// by a copy, and the source then gets what its prefix asks for.
TEST(FloExport, EntryOnAnotherFileSystem) {
  Node node;
  const std::string queue = node.Root() + "/queue";
  if (mount("none", queue.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs mount here (errno " << errno << "): skipped";
  node.Put({{"queue/A.ZIP", kDataA},
            {"queue/B.ZIP", kDataB},
            {"queue/C.ZIP", "C data"},
            {"outbound/00030003.FLO", "^queue/A.ZIP\n#queue/B.ZIP\n-queue/C.ZIP\n"}});
  std::string out = node.Run({"-O", "-E"});
  Files after = node.Now();
  ASSERT_EQ(0, umount(queue.c_str()));
  EXPECT_EQ(hctest::StatusOfRun(out), 0) << out;
  EXPECT_EQ(after.count("outbound/00030003.FLO"), 0u) << out;
  EXPECT_EQ(after.count("queue/A.ZIP"), 0u) << out;
  EXPECT_EQ(after["queue/B.ZIP"], "") << out;
  EXPECT_EQ(after.count("queue/C.ZIP"), 0u) << out;
  std::set<std::string> data;
  for (const std::string& key : TransitKeys(after)) data.insert(after[key]);
  EXPECT_EQ(data, (std::set<std::string>{kDataA, kDataB, "C data"})) << out;
  EXPECT_EQ(after.count("outbound/HOPCARRY.JNL"), 0u);
}


// A tosser whose packet directory is the outbound copies an exported file
// onto itself and empties it; one may append to it too. A transit file
// whose size is not the one its Sent message records is kept and reported,
// never removed; one that a tosser took whole goes as before.
TEST(FloExport, TransitFileThatFailsItsCheckIsKept) {
  struct Case {
    const char* name;
    std::string after;  // what the tosser leaves in the transit file
    bool kept;
  };
  const Case kCases[] = {
      {"emptied", "", true},
      {"grown", kDataA + "more", true},
      {"whole: exported, it goes", kDataA, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.Put({{"queue/A.ZIP", kDataA}, {"outbound/00030003.FLO", "#queue/A.ZIP\n"}});
    node.Run({"-O", "-E"});
    Files after = node.Now();
    std::vector<std::string> transit = TransitKeys(after);
    ASSERT_EQ(transit.size(), 1u);
    ASSERT_EQ(after.count("netmail/2.msg"), 1u);
    // What the tosser does: the file as it leaves it, the message Sent.
    const std::string path = node.Root() + "/" + transit[0];
    hctest::WriteBytes(path, c.after);
    std::string message = after["netmail/2.msg"];
    hc::MessageHeader h = hctest::HeaderOf(message);
    h.attribute |= hc::AttrSent;
    hctest::WriteBytes(node.Root() + "/netmail/2.msg",
                       hctest::MessageFile(h, message.substr(hc::kHeaderSize, message.size() -
                                                                                 hc::kHeaderSize - 1)));
    for (int run = 0; run < 2; ++run) {
      std::string out = node.Run({"-O"});
      EXPECT_EQ(hctest::Exists(path), c.kept) << out;
      if (!c.kept) continue;
      EXPECT_EQ(hctest::ReadBytes(path), c.after);
      std::string text = transit[0].substr(9);  // from the outbound, as the run names it
      for (char& ch : text)
        if (ch == '/') ch = '\\';
      const std::string line = hc::Format("Hopcarry ERROR: Message #2: 'OUTBOUND\\%s' is %zu bytes, CRC ",
                                          text.c_str(), c.after.size());
      EXPECT_NE(out.find(line), std::string::npos) << out;
      EXPECT_NE(out.find(", the file sent was 9 bytes, CRC 5AC96683\n"), std::string::npos)
          << out;
    }
  }
}

// The export keeps its transit files in a directory of the outbound that
// it makes; a file of that name in its place stops the export, said once,
// and every FLO file stays as it is.
TEST(FloExport, AFileWhereTheExportDirectoryGoesStopsTheExport) {
  Node node;
  node.Put({{"queue/A.ZIP", kDataA},
            {"outbound/00030003.FLO", "#queue/A.ZIP\n"},
            {"outbound/hopcarry", "not a directory"}});
  const Files before = node.Now();
  std::string out = node.Run({"-O", "-E"});
  EXPECT_EQ(node.Now(), before) << out;
  const std::string line = "Hopcarry ERR 20: Can't make 'OUTBOUND\\HOPCARRY\\', FLO files left for "
                           "the next run\n";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

struct RewriteCase {
  const char* name;
  Files before;
  Files after;  // the files of the outbound afterwards
};

const RewriteCase kRewriteCases[] = {
    {"a transit entry only is kept",
     {{"outbound/00030003.FLO", "OUTBOUND\\0101ABCD.@HC\r\n"}, {"outbound/0101ABCD.@HC", "x"}},
     {{"outbound/00030003.FLO", "OUTBOUND\\0101ABCD.@HC\r\n"}, {"outbound/0101ABCD.@HC", "x"}}},
    // Nothing went from these: they are not written back (the mailer may be
    // changing them in place).
    {"an unrouted node's file is left as it is",
     {{"outbound/00040004.flo", "A\r\n#B\nC\r\n\r\n"}},
     {{"outbound/00040004.flo", "A\r\n#B\nC\r\n\r\n"}}},
    {"only empty lines: left as they are, routed or not",
     {{"outbound/00030003.FLO", "\r\n\r\n"}, {"outbound/00040004.HLO", "\n"}},
     {{"outbound/00030003.FLO", "\r\n\r\n"}, {"outbound/00040004.HLO", "\n"}}},
    {"done lines only: left as they are",
     {{"outbound/00030003.FLO", "~queue\\A.ZIP\n!queue\\B.ZIP\n"}},
     {{"outbound/00030003.FLO", "~queue\\A.ZIP\n!queue\\B.ZIP\n"}}},
    {"no FLO file name: left alone",
     {{"outbound/README.FLO", "queue\\A.ZIP\r\n#queue\\B.ZIP\r\n"}},
     {{"outbound/README.FLO", "queue\\A.ZIP\r\n#queue\\B.ZIP\r\n"}}},
};

Files Outbound(const Files& all) {
  Files out;
  for (const auto& [rel, bytes] : all)
    if (rel.rfind("outbound/", 0) == 0) out[rel] = bytes;
  return out;
}

// The tosser exported the sysop's attach for routed 3/3 itself (marked it
// Sent and queued letter and file Direct for 3/3, which this node never
// reaches): the file goes on through the route, and the letter with it,
// from and to whom it was written. A Sent letter for another node, or one
// naming another file, stays as it is, and an entry without a letter goes
// on as before.
TEST(FloExport, TheLetterTheTosserSentDirectGoesOnWithItsFile) {
  Node node;
  const uint16_t sentAttach = hc::AttrFileAttached | hc::AttrLocal | hc::AttrSent;
  auto letter = [&](const char* subject, hc::NodeAddress dest, const char* text) {
    return hctest::MessageFile(hctest::MakeHeader("Sysop One", "Sysop Three", subject, {1, 1},
                                                  dest, sentAttach),
                               text);
  };
  const std::string forOther = letter("/spool/send/A.ZIP", {4, 4}, "For four.\r");
  const std::string otherFile = letter("/spool/send/C.ZIP", {3, 3}, "Another.\r");
  node.Put({{"netmail/2.msg", letter("/spool/send/A.ZIP", {3, 3}, "Here is A.\r")},
            {"netmail/3.msg", forOther},
            {"netmail/4.msg", otherFile},
            {"queue/A.ZIP", kDataA},
            {"queue/B.ZIP", kDataB},
            {"outbound/00030003.DLO", "^queue\\A.ZIP\r\n^queue\\B.ZIP\r\n"}});
  const std::string out = node.Run({"-O", "-E"});
  EXPECT_NE(out.find("Message #2, the letter the tosser queued Direct for 3/3, goes on with its "
                     "file as message #"),
            std::string::npos)
      << out;
  Files after = node.Now();
  int withLetter = 0, plain = 0;
  for (const char* n : {"netmail/5.msg", "netmail/6.msg"}) {
    const hc::MessageHeader h = hctest::HeaderOf(after[n]);
    if (after[n].find("\x01HOPCARRY: 1/1 3/3 A.ZIP\r") != std::string::npos) {
      ++withLetter;
      EXPECT_EQ(hc::FieldText(h.fromUserName), "Sysop One");
      EXPECT_EQ(hc::FieldText(h.toUserName), "Sysop Three");
      EXPECT_NE(after[n].find("Here is A.\r"), std::string::npos);
    } else {
      ++plain;
      EXPECT_EQ(hc::FieldText(h.fromUserName), "Hopcarry");
      EXPECT_NE(after[n].find("File B.ZIP for 3/3\r"), std::string::npos);
    }
    EXPECT_EQ(h.destNet, 2);
  }
  EXPECT_EQ(withLetter, 1);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(after["netmail/3.msg"], forOther);
  EXPECT_EQ(after["netmail/4.msg"], otherFile);
}

// crashmail read the sysop's letter, the forwarder forwarded it, then
// crashmail queued letter and file Direct for 3/3 and wrote the header it
// had read back over the forwarded attach, with Sent. The next run forwards
// the letter again (one transit copy, the lost one's left to the clean-up)
// and drops crashmail's copy: the file goes once. A copy of other bytes
// under that name is another file and goes as before.
TEST(FloExport, TheTossersOldHeaderAndItsSecondCopy) {
  for (bool sameBytes : {true, false}) {
    SCOPED_TRACE(sameBytes ? "the tosser's copy" : "another file of that name");
    Node node;
    const std::string source = node.Root() + "/send/A.ZIP";
    const uint16_t stale = hc::AttrFileAttached | hc::AttrLocal | hc::AttrSent;
    node.Put({{"send/A.ZIP", kDataA},
              {"netmail/2.msg",
               hctest::MessageFile(
                   hctest::MakeHeader("Sysop One", "Sysop Three", source, {1, 1}, {3, 3}, stale),
                   "\x01HOPCARRY: 1/1 3/3 A.ZIP\r\x01HCFILE: 9 5AC96683\rHere is A.\r")},
              {"queue/A.ZIP", sameBytes ? kDataA : kDataB},
              {"outbound/00030003.DLO", "^queue\\A.ZIP\r\n"}});
    const std::string out = node.Run({"-O", "-E"});
    EXPECT_NE(out.find("Message #2: the tosser wrote back a header it read before the message "
                       "was forwarded; it is forwarded again\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Message #2, Sending to 3/3 via 2/2\n"), std::string::npos) << out;
    Files after = node.Now();
    const hc::MessageHeader h = hctest::HeaderOf(after["netmail/2.msg"]);
    EXPECT_EQ(h.attribute & hc::AttrSent, 0) << out;
    EXPECT_EQ(h.destNode, 2);
    const std::string subject = hc::FieldText(h.subject);  // the transit file in FILES
    ASSERT_EQ(subject.rfind(node.Root() + "/files/0101", 0), 0u) << subject;
    EXPECT_EQ(after[subject.substr(node.Root().size() + 1)], kDataA);
    EXPECT_NE(after["netmail/2.msg"].find("Here is A.\r"), std::string::npos);
    EXPECT_EQ(after["send/A.ZIP"], kDataA);
    if (sameBytes) {
      EXPECT_NE(out.find("Message #2 carries 'queue\\A.ZIP' to 3/3 already: the tosser's second "
                         "copy is dropped\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(after.count("queue/A.ZIP"), 0u);
      EXPECT_EQ(after.count("netmail/3.msg"), 0u) << "the file went twice";
      EXPECT_EQ(after.count("outbound/00030003.DLO"), 0u);
    } else {
      EXPECT_EQ(out.find("second copy"), std::string::npos) << out;
      EXPECT_EQ(after.count("netmail/3.msg"), 1u);
    }
  }
}

// A forwarded attach that the tosser sent as it is (addressed to its via
// node, naming its transit file) is done, even where the via node is itself
// reached through a route.
TEST(FloExport, ASentForwardedAttachIsNoOldHeader) {
  Node node;
  node.Put({{"Hopcarry.Ctl", std::string(kControl) + "ROUTE-TO 5/5 2/2\n"},
            {"files/0101ABCD.@HC", kDataA},
            {"netmail/2.msg",
             hctest::MessageFile(
                 hctest::MakeHeader("Sysop One", "Sysop Three", node.Root() + "/files/0101ABCD.@HC",
                                    {1, 1}, {2, 2},
                                    hc::AttrFileAttached | hc::AttrLocal | hc::AttrSent),
                 "\x01HOPCARRY: 1/1 3/3 A.ZIP\r\x01HCFILE: 9 5AC96683\rHere is A.\r")}});
  const Files before = node.Now();
  const std::string out = node.Run({"-O", "-E"});
  EXPECT_EQ(out.find("old header"), std::string::npos) << out;
  EXPECT_EQ(out.find("forwarded again"), std::string::npos) << out;
  EXPECT_EQ(node.Now()["netmail/2.msg"], before.at("netmail/2.msg"));
}

TEST(FloExport, FloFilesWrittenAnew) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.Put(c.before);
    node.Put({{"queue/A.ZIP", kDataA}, {"queue/B.ZIP", kDataB}});
    node.Run({"-O", "-E"});
    Files after = node.Now();
    EXPECT_EQ(Outbound(after), c.after);
    EXPECT_EQ(after["queue/A.ZIP"], kDataA);
    EXPECT_EQ(after["queue/B.ZIP"], kDataB);
    for (const auto& [rel, bytes] : after) EXPECT_EQ(rel.rfind("netmail/", 0), std::string::npos);
  }
}

// The mailer's prefixes: "~" and "!" lines are done and written back as
// they were; "^" and "-" entries are moved with no empty file left behind,
// and keep their prefix while they stay; "#" entries are moved and leave
// an empty file. Only what went leaves the FLO file.
TEST(FloExport, PrefixesOfTheMailer) {
  Node node;
  const std::string longPath = "#" + std::string(200, 'P');
  node.Put({{"queue/A.ZIP", kDataA},
            {"queue/B.ZIP", kDataB},
            {"queue/C.ZIP", "data of C"},
            {"queue/D.ZIP", "data of D"},
            {"outbound/00030003.FLO", "~queue\\OLD.ZIP\n^queue\\A.ZIP\n-queue\\B.ZIP\n"
                                      "^queue\\NONE.ZIP\n#queue\\C.ZIP\nqueue\\D.ZIP\n!X\n" +
                                          longPath + "\n"}});
  node.Run({"-O", "-E"});
  Files after = node.Now();
  EXPECT_EQ(after.count("queue/A.ZIP"), 0u);
  EXPECT_EQ(after.count("queue/B.ZIP"), 0u);
  EXPECT_EQ(after["queue/C.ZIP"], "");
  EXPECT_EQ(after["queue/D.ZIP"], "data of D");
  // What could not go stays, with its prefix; the lines come back the other
  // way round, as every FLO file written back.
  EXPECT_EQ(after["outbound/00030003.FLO"],
            longPath + "\r\n!X\r\n^queue\\NONE.ZIP\r\n~queue\\OLD.ZIP\r\n");
  // Four transit files, each named by a message, with the data of its entry.
  std::map<std::string, std::string> sent;  // original name -> data
  for (const auto& [rel, bytes] : after) {
    if (rel.rfind("netmail/", 0) != 0 || !EndsWith(rel, ".msg")) continue;
    hc::MessageHeader h = hctest::HeaderOf(bytes);
    std::string subject = hc::FieldText(h.subject);
    std::string text = bytes.substr(hc::kHeaderSize);
    std::string name = text.substr(text.find("3/3 ") + 4, 5);
    sent[name] = after[KeyOf(subject)];
  }
  EXPECT_EQ(sent, (std::map<std::string, std::string>{{"A.ZIP", kDataA},
                                                      {"B.ZIP", kDataB},
                                                      {"C.ZIP", "data of C"},
                                                      {"D.ZIP", "data of D"}}));
}

// Two FLO files whose names differ only in case are two files: each is
// read, sent on and written back once, under its own name.
TEST(FloExport, FloFilesDifferingOnlyInCaseAreEachHandledOnce) {
  Node node;
  node.Put({{"queue/A.ZIP", kDataA},
            {"queue/B.ZIP", kDataB},
            {"outbound/00030003.FLO", "queue\\A.ZIP\r\nqueue\\NONE1.ZIP\r\n"},
            {"outbound/00030003.flo", "queue\\B.ZIP\nqueue\\NONE2.ZIP\n"}});
  node.Run({"-O", "-E"});
  Files after = node.Now();
  EXPECT_EQ(after["outbound/00030003.FLO"], "queue\\NONE1.ZIP\r\n");
  EXPECT_EQ(after["outbound/00030003.flo"], "queue\\NONE2.ZIP\r\n");
  std::multiset<std::string> sent;
  for (const auto& [rel, bytes] : after)
    if (rel.rfind("outbound/", 0) == 0 && EndsWith(rel, ".@HC")) sent.insert(bytes);
  EXPECT_EQ(sent, (std::multiset<std::string>{kDataA, kDataB}));
  EXPECT_EQ(after.count("outbound/00030003.bsy"), 0u);
}

TEST(FloExport, NoFloFileNameIsReportedAlways) {
  Node node;
  node.Put({{"outbound/README.FLO", "queue\\A.ZIP\r\n"}});
  for (const auto& args : std::vector<std::vector<std::string>>{{"-O"}, {"-O", "-E"}}) {
    std::string out = node.Run(args);
    EXPECT_NE(out.find("Hopcarry ERROR: 'OUTBOUND\\README.FLO' is not a FLO file name\n"),
              std::string::npos)
        << out;
  }
}

TEST(FloExport, DebugLines) {
  Node node;
  node.Put({{"outbound/00030003.FLO", "OUTBOUND\\0101ABCD.@HC\r\n"},
            {"outbound/0101ABCD.@HC", "x"},
            {"outbound/00040004.FLO", "A\r\n"},
            {"outbound/00050005.FLO", "\r\n"}});
  std::string out = node.Run({"-D", "-O", "-E"});
  size_t at = out.find("\nProcessing FLO files...\n");
  ASSERT_NE(at, std::string::npos) << out;
  // Nothing went from any of them: none is written back.
  EXPECT_EQ(out.substr(at),
            "\nProcessing FLO files...\n"
            "Checking FLO file to 5/5\n"
            "\nNo routing for this destination\n"
            "Checking FLO file to 4/4\n"
            "\nNo routing for this destination\n"
            "Checking FLO file to 3/3\n"
            "Skipping file OUTBOUND\\0101ABCD.@HC, already processed\n");

  // One entry goes from each of two FLO files: one keeps a line, one keeps
  // none.
  node.Put({{"queue/A.ZIP", kDataA},
            {"queue/B.ZIP", kDataB},
            {"outbound/00030003.FLO", "OUTBOUND\\0101ABCD.@HC\r\nqueue\\A.ZIP\r\n"},
            {"outbound/00030003.HLO", "queue\\B.ZIP\r\n"}});
  out = node.Run({"-D", "-O", "-E"});
  EXPECT_NE(out.find("Generating Opus FLO file OUTBOUND\\00030003.HLO\n"
                     "No files in OUTBOUND\\00030003.HLO, deleting...\n"
                     "Generating Opus FLO file OUTBOUND\\00030003.FLO\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Generating Opus FLO file OUTBOUND\\00040004.FLO"), std::string::npos);
}

TEST(FloExport, NoMessageNumberLeft) {
  Node node;
  node.Put({{"netmail/32767.msg", PlainMessage()},
            {"queue/A.ZIP", kDataA},
            {"outbound/00030003.FLO", "queue\\A.ZIP\r\n"}});
  Files before = node.Now();
  std::string out = node.Run({"-O", "-E"});
  EXPECT_NE(out.find("Hopcarry ERROR: No message number left for queue\\A.ZIP\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(node.Now(), before);
}

TEST(FloExport, BusyNodeLeftForTheNextRun) {
  Node node;
  Files busy = {{"outbound/00030003.bsy", ""},
                {"outbound/00030003.FLO", "queue\\A.ZIP\r\n"},
                {"outbound/00030003.HLO", "#queue\\B.ZIP\r\n\r\n"},
                {"queue/A.ZIP", kDataA},
                {"queue/B.ZIP", kDataB}};
  node.Put(busy);
  node.Put({{"Hopcarry.Ctl", std::string(kControl) + "ROUTE-TO 2/2 4/4\n"},
            {"outbound/00040004.FLO", "A\r\nB\r\n"},
            {"outbound/00040004.csy", ""}});
  // A node that is not routed on has nothing to export: its session is no
  // news.
  node.Put({{"outbound/00090009.FLO", "A\r\n"}, {"outbound/00090009.bsy", ""}});
  std::string out = node.Run({"-O", "-E"});
  EXPECT_EQ(out.find("00090009"), std::string::npos) << out;
  EXPECT_NE(out.find("Hopcarry ERROR: OUTBOUND\\00030003.HLO is busy, left for the next run\n"
                     "Hopcarry ERROR: OUTBOUND\\00030003.FLO is busy, left for the next run\n"),
            std::string::npos)
      << out;
  // A mailer calling a node holds its .csy flag: the node is busy too.
  EXPECT_NE(out.find("Hopcarry ERROR: OUTBOUND\\00040004.FLO is busy, left for the next run\n"),
            std::string::npos)
      << out;
  Files after = node.Now();
  for (const auto& [rel, bytes] : busy) EXPECT_EQ(after[rel], bytes) << rel;
  EXPECT_EQ(after["outbound/00040004.FLO"], "A\r\nB\r\n");
  EXPECT_EQ(after["outbound/00090009.FLO"], "A\r\n");
  EXPECT_EQ(after["outbound/00090009.bsy"], "");
  EXPECT_EQ(after.size(), busy.size() + 5);  // and the control file
}

TEST(FloExport, BusyFlagLeftByAnEarlierRunIsTakenOver) {
  struct Case {
    std::string flag;
    bool taken;
  };
  for (const Case& c : {Case{"Hopcarry\n", true}, Case{"4711\n", false}, Case{"", false}}) {
    SCOPED_TRACE(c.flag);
    Node node;
    // A node with FLO files, and one whose FLO files are gone already.
    node.Put({{"outbound/00030003.BSY", c.flag},
              {"outbound/00030003.FLO", "queue\\A.ZIP\r\n"},
              {"queue/A.ZIP", kDataA},
              {"outbound/00050005.bsy", c.flag}});
    node.Run({"-O", "-E"});
    Files after = node.Now();
    // Handled, its entry gone with the FLO file, or left for the next run.
    EXPECT_EQ(after.count("outbound/00030003.FLO"), c.taken ? 0u : 1u);
    EXPECT_EQ(after.count("outbound/00030003.BSY"), c.taken ? 0u : 1u);
    EXPECT_EQ(after.count("outbound/00030003.bsy"), 0u);
    EXPECT_EQ(after.count("outbound/00050005.bsy"), c.taken ? 0u : 1u);
  }
}

// ---- Point directories and the other zones' outbounds ----

// A node 1:1/1 that routes 3/3 of every zone and every point via 2/2.
const char kControl4D[] =
    "NODE 1:1/1\n"
    "MSGS netmail\n"
    "FILES files\n"
    "OUTBOUND outbound\n"
    "ROUTE-TO 2/2 3/3\n";

// A flow file where binkd keeps a point's or another zone's, with the busy
// flag binkd takes for it and the full address its files go to.
struct FlowCase {
  const char* control;
  std::string flo;
  std::string flag;
  hc::FtnAddress final;
};

const FlowCase kFlowCases[] = {
    {kControl4D, "outbound/00030003.pnt/00000007.flo", "outbound/00030003.pnt/00000007.bsy",
     {1, 3, 3, 7}},
    {kControl4D, "outbound.002/00030003.flo", "outbound.002/00030003.bsy", {2, 3, 3, 0}},
    // Names in any case; zone 10 in hex.
    {kControl4D, "OutBound.00A/00030003.PNT/00000007.HLO", "OutBound.00A/00030003.PNT/00000007.bsy",
     {10, 3, 3, 7}},
    // A node that knows no zone has its points all the same.
    {kControl, "outbound/00030003.pnt/00000007.flo", "outbound/00030003.pnt/00000007.bsy",
     {0, 3, 3, 7}},
};

TEST(FloExportPointsZones, FlowFileGoesOnToItsFullAddress) {
  for (const FlowCase& c : kFlowCases) {
    SCOPED_TRACE(c.flo);
    Node node(c.control);
    // The boss's own flag concerns the boss's files, not its point's.
    // A line the export leaves is written back where the mailer reads it.
    node.Put({{"queue/A.ZIP", kDataA},
              {"outbound/0101ABCD.@HC", kDataB},
              {c.flo, "^OUTBOUND\\0101ABCD.@HC\r\nqueue\\A.ZIP\r\n"},
              {"outbound/00030003.bsy", ""}});
    const std::string out = node.Run({"-O", "-E"});
    Files after = node.Now();
    EXPECT_EQ(after[c.flo], "^OUTBOUND\\0101ABCD.@HC\r\n") << out;
    EXPECT_EQ(after.count(c.flag), 0u) << out;
    ASSERT_EQ(after.count("netmail/2.msg"), 1u) << out;
    const std::string& bytes = after["netmail/2.msg"];
    const hc::MessageHeader h = hctest::HeaderOf(bytes);
    EXPECT_EQ(h.origNet, 1);
    EXPECT_EQ(h.origNode, 1);
    EXPECT_EQ(h.destNet, 2);
    EXPECT_EQ(h.destNode, 2);
    // The node signs with its NODE address, having no other in that zone.
    const hc::FtnAddress start{int16_t(c.final.zone == 0 ? 0 : 1), 1, 1, 0};
    EXPECT_NE(bytes.find(hc::AddressKludge(start, c.final)), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("File A.ZIP for " + hc::AddressText(c.final) + "\r"), std::string::npos)
        << bytes;
    EXPECT_EQ(after[KeyOf(hc::FieldText(h.subject))], kDataA);
    // And nothing else: the control file, the files, the flags and messages.
    EXPECT_EQ(after.size(), 7u) << out;
  }
}

TEST(FloExportPointsZones, BusyFlagWhereBinkdTakesItLeavesTheFlowFileAlone) {
  for (const FlowCase& c : kFlowCases) {
    SCOPED_TRACE(c.flo);
    Node node(c.control);
    const Files held = {{"queue/A.ZIP", kDataA}, {c.flo, "queue\\A.ZIP\r\n"}, {c.flag, ""}};
    node.Put(held);
    const std::string out = node.Run({"-O", "-E"});
    EXPECT_NE(out.find(" is busy, left for the next run\n"), std::string::npos) << out;
    Files after = node.Now();
    for (const auto& [rel, bytes] : held) EXPECT_EQ(after[rel], bytes) << rel;
    EXPECT_EQ(after.count("netmail/2.msg"), 0u) << out;
  }
}

// Only a node that knows its own zone can tell another zone's outbound.
TEST(FloExportPointsZones, ANodeWithoutAZoneLeavesTheZoneOutboundsAlone) {
  Node node;
  const Files before = {{"queue/A.ZIP", kDataA}, {"outbound.002/00030003.flo", "queue\\A.ZIP\r\n"}};
  node.Put(before);
  node.Run({"-O", "-E"});
  Files after = node.Now();
  for (const auto& [rel, bytes] : before) EXPECT_EQ(after[rel], bytes) << rel;
  EXPECT_EQ(after.count("netmail/2.msg"), 0u);
}

// A transit file of the outbound that only a point's or another zone's
// flow file names still waits for the mailer: the clean-up keeps it.
TEST(FloExportPointsZones, TransitFileNamedByAPointsOrZonesFlowFileIsKept) {
  for (const FlowCase& c : kFlowCases) {
    SCOPED_TRACE(c.flo);
    Node node(c.control);
    node.Put({{"outbound/0101ABCD.@HC", kDataA}, {c.flo, "^OUTBOUND\\0101ABCD.@HC\r\n"}});
    const std::string out = node.Run({"-O", "-E"});
    Files after = node.Now();
    EXPECT_EQ(after["outbound/0101ABCD.@HC"], kDataA) << out;
    EXPECT_EQ(after[c.flo], "^OUTBOUND\\0101ABCD.@HC\r\n") << out;
  }
}

// ---- In-process, with faults injected ----

// The node of the binary tests, its configuration set directly.
class Export : public hctest::InProcessNode {
 public:
  Export() {
    for (const char* d : {"netmail", "outbound", "queue"}) hctest::MakeDirs(dir_ / d);
    ctx_.config.OwnAddress = {1, 1};
    ctx_.config.MessageDir = dir_ / "netmail\\";
    ctx_.config.OutboundDir = dir_ / "outbound\\";
    ctx_.config.Routes.Add({3, 3}, {2, 2});
    ctx_.run.ExportFlag = true;
    ctx_.HighestMessageNumber = 5;
    hctest::WriteBytes(dir_ / "queue/A.ZIP", kDataA);
    hctest::WriteBytes(dir_ / "queue/B.ZIP", kDataB);
  }
  // "Q\" in a FLO text stands for the queue directory.
  std::string Expand(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "Q\\") == 0) {
        out += dir_ / "queue\\";
        ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  void Run() {
    hc::ScanOutbound(ctx_);
    hc::ExportFlo(ctx_);
  }
  Files Now() { return hctest::Snapshot(dir_.path()); }
  host::FaultEnv& env() { return env_; }
  hc::RunContext& ctx() { return ctx_; }
  const hctest::TempDir& dir() { return dir_; }

};

struct FaultCase {
  const char* name;
  std::string flo;  // 00030003.FLO, "Q\" for the queue directory
  host::Call kind;
  int err;
  const char* pathPart;
  std::string floAfter;       // "" when the FLO file must be gone
  std::vector<int> messages;  // message numbers on disk afterwards
};

const FaultCase kFaultCases[] = {
    {"copy fails: no message, the entry stays", "Q\\A.ZIP\r\n", host::Call::kOpenRead, EIO,
     "A.ZIP", "Q\\A.ZIP\r\n", {}},
    {"move fails: no message, the entry stays", "#Q\\B.ZIP\r\n", host::Call::kLink, EIO,
     "B.ZIP", "#Q\\B.ZIP\r\n", {}},
    {"message fails after a copy: transit file removed", "Q\\A.ZIP\r\n", host::Call::kOpenWrite,
     ENOSPC, ".msg", "Q\\A.ZIP\r\n", {}},
    {"message fails after a move: the move undone", "#Q\\B.ZIP\r\n", host::Call::kOpenWrite,
     ENOSPC, ".msg", "#Q\\B.ZIP\r\n", {}},
    {"a taken number: the next one", "Q\\A.ZIP\r\n#Q\\B.ZIP\r\n", host::Call::kRename, EEXIST,
     "\\6.msg", "", {7, 8}},
    {"one entry fails, the other leaves", "Q\\A.ZIP\r\n#Q\\B.ZIP\r\n", host::Call::kOpenRead,
     EIO, "A.ZIP", "Q\\A.ZIP\r\n", {6}},
    {"journal cannot be written: nothing is sent on", "Q\\A.ZIP\r\n#Q\\B.ZIP\r\n",
     host::Call::kAppend, ENOSPC, "HOPCARRY.JNL", "Q\\A.ZIP\r\n#Q\\B.ZIP\r\n", {}},
    {"message directory not flushed: the move's source and the FLO file stay", "#Q\\B.ZIP\r\n",
     host::Call::kSyncDir, EIO, ".msg", "#Q\\B.ZIP\r\n", {6}},
    {"message directory not flushed after copies: the FLO file stays", "Q\\A.ZIP\r\n",
     host::Call::kSyncDir, EIO, ".msg", "Q\\A.ZIP\r\n", {6}},
    {"export directory cannot be made: nothing is sent on", "Q\\A.ZIP\r\n#Q\\B.ZIP\r\n",
     host::Call::kMakeDir, EACCES, "HOPCARRY", "Q\\A.ZIP\r\n#Q\\B.ZIP\r\n", {}},
};

TEST(FloExportFaults, FailedExportLosesNothing) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    Export ex;
    const std::string flo = ex.dir() / "outbound/00030003.FLO";
    hctest::WriteBytes(flo, ex.Expand(c.flo));
    ex.env().FailEvery(c.kind, c.err, c.pathPart);
    ex.Run();
    ex.env().ClearFaults();

    Files after = ex.Now();
    if (c.floAfter.empty())
      EXPECT_EQ(after.count("outbound/00030003.FLO"), 0u);
    else
      EXPECT_EQ(after["outbound/00030003.FLO"], ex.Expand(c.floAfter));
    std::vector<int> messages;
    for (int n = 1; n < 20; ++n)
      if (after.count(hc::Format("netmail/%d.msg", n))) messages.push_back(n);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(ex.ctx().HighestMessageNumber, c.messages.empty() ? 5 : c.messages.back());

    // Each file is whole at its source, or in the transit file a message
    // names; no transit file is left that no message names.
    std::map<std::string, std::string> named;  // transit key -> message
    for (int n : messages) {
      hc::MessageHeader h = hctest::HeaderOf(after[hc::Format("netmail/%d.msg", n)]);
      std::string subject = hc::FieldText(h.subject);
      std::string key = "outbound/HOPCARRY/" + subject.substr(subject.find_last_of("\\/") + 1);
      named[key] = hc::Format("%d.msg", n);
    }
    size_t transit = 0;
    for (const auto& [rel, bytes] : after) {
      if (!EndsWith(rel, ".@HC")) continue;
      ++transit;
      EXPECT_EQ(named.count(rel), 1u) << rel << " named by no message";
    }
    EXPECT_EQ(transit, messages.size());
    for (const auto& [source, data] : {std::pair{std::string("queue/A.ZIP"), kDataA},
                                       std::pair{std::string("queue/B.ZIP"), kDataB}}) {
      const std::string name = source.substr(6);
      if (ex.Expand(c.floAfter).find(name) != std::string::npos) {
        EXPECT_EQ(after[source], data) << name << " still queued";
        continue;
      }
      bool sent = false;
      for (const auto& [key, message] : named) sent = sent || after[key] == data;
      EXPECT_TRUE(sent || c.flo.find(name) == std::string::npos) << name << " lost";
    }
    EXPECT_EQ(after.count("outbound/00030003.BSY"), 0u);
  }
}

TEST(FloExportFaults, ExistingMessageNeverOverwritten) {
  Export ex;
  hctest::WriteBytes(ex.dir() / "netmail/6.msg", PlainMessage());
  hctest::WriteBytes(ex.dir() / "outbound/00030003.FLO", ex.Expand("Q\\A.ZIP\r\n"));
  ex.Run();
  Files after = ex.Now();
  EXPECT_EQ(after["netmail/6.msg"], PlainMessage());
  CheckExportMessage(after["netmail/7.msg"],
                     "\x01HOPCARRY: 1/1 3/3 A.ZIP\r\x01HCFILE: 9 5AC96683\rFile A.ZIP for 3/3\r");
  EXPECT_EQ(ex.ctx().HighestMessageNumber, 7);
}

TEST(FloExportFaults, FloFileThatCannotBeReplacedStaysWhole) {
  for (host::Call kind : {host::Call::kOpenWrite, host::Call::kAppend, host::Call::kSync,
                          host::Call::kRenameReplacing}) {
    Export ex;
    const std::string flo = ex.dir() / "outbound/00030003.FLO";
    const std::string text = ex.Expand("#Q\\NONE.ZIP\r\nQ\\A.ZIP\r\n");
    hctest::WriteBytes(flo, text);
    ex.env().FailEvery(kind, EIO, ".FLO");
    ex.Run();
    ex.env().ClearFaults();
    EXPECT_NE(ex.env().output().find("Hopcarry ERR: Can't open '" + ex.ctx().config.OutboundDir +
                                     "00030003.FLO' for write\n"),
              std::string::npos)
        << ex.env().output();
    Files after = ex.Now();
    EXPECT_EQ(after["outbound/00030003.FLO"], text);
    EXPECT_EQ(after.count("outbound/00030003.bsy"), 0u);
  }
}

TEST(FloExportFaults, SubjectTooLongForItsField) {
  Export ex;
  const std::string sub = std::string(80, 'o');
  hctest::MakeDirs(ex.dir() / ("outbound/" + sub));
  ex.ctx().config.OutboundDir = ex.dir() / ("outbound/" + sub + "\\");
  const std::string text = ex.Expand("Q\\A.ZIP\r\n#Q\\B.ZIP\r\n");
  hctest::WriteBytes(ex.dir() / ("outbound/" + sub + "/00030003.FLO"), text);
  ex.Run();
  const std::string& out = ex.env().output();
  EXPECT_NE(out.find("Hopcarry ERROR: Path too long for message #6: '" +
                     ex.dir() / ("outbound/" + sub + "/")),
            std::string::npos)
      << out;
  Files after = ex.Now();
  // Both entries stay, the file as it was; nothing was copied or moved.
  EXPECT_EQ(after["outbound/" + sub + "/00030003.FLO"], text);
  EXPECT_EQ(after["queue/A.ZIP"], kDataA);
  EXPECT_EQ(after["queue/B.ZIP"], kDataB);
  EXPECT_EQ(after.size(), 3u);
}

// Notes whether the node's busy flag exists, under the name a mailer tests,
// whenever a FLO file is read, replaced or deleted.
class FlagWatch : public host::FaultEnv {
 public:
  FlagWatch(host::Env* base, std::string flag) : FaultEnv(base), flag_(std::move(flag)) {}
  int OpenForReading(const std::string& path, std::unique_ptr<host::ReadableFile>* file) override {
    Note(path);
    return FaultEnv::OpenForReading(path, file);
  }
  int RenameReplacing(const std::string& from, const std::string& to) override {
    Note(to);
    return FaultEnv::RenameReplacing(from, to);
  }
  int Delete(const std::string& path) override {
    Note(path);
    return FaultEnv::Delete(path);
  }
  std::string seen;

 private:
  void Note(const std::string& path) {
    if (path.find(".FLO") == std::string::npos && path.find(".HLO") == std::string::npos) return;
    seen += hctest::Exists(flag_) ? "held " : "free ";
  }
  std::string flag_;
};

TEST(FloExportFaults, BusyFlagHeldFromReadingToWritingBack) {
  hctest::TempDir dir;
  for (const char* d : {"netmail", "outbound", "queue"}) hctest::MakeDirs(dir / d);
  hctest::WriteBytes(dir / "queue/A.ZIP", kDataA);
  hctest::WriteBytes(dir / "queue/B.ZIP", kDataB);
  hctest::WriteBytes(dir / "outbound/00030003.FLO", dir.path() + "/queue/A.ZIP\r\nX\r\n");
  hctest::WriteBytes(dir / "outbound/00030003.HLO", dir.path() + "/queue/B.ZIP\r\n");
  auto base = host::NewPosixEnv();
  FlagWatch env(base.get(), dir / "outbound/00030003.bsy");
  hc::RunContext ctx(env);
  ctx.run.ExportFlag = true;
  ctx.config.OwnAddress = {1, 1};
  ctx.config.MessageDir = dir / "netmail\\";
  ctx.config.OutboundDir = dir / "outbound\\";
  ctx.config.Routes.Add({3, 3}, {2, 2});
  hc::ScanOutbound(ctx);
  hc::ExportFlo(ctx);
  // Read, read; the FLO file written back, the HLO file deleted.
  EXPECT_EQ(env.seen, "held held held held ");
  EXPECT_FALSE(hctest::Exists(dir / "outbound/00030003.bsy"));
  EXPECT_EQ(hctest::ReadBytes(dir / "outbound/00030003.FLO"), "X\r\n");
  EXPECT_FALSE(hctest::Exists(dir / "outbound/00030003.HLO"));
}

// A FLO file that the mailer removed while the forwarder worked (its flag
// ignored) is not made again.
TEST(FloExportFaults, FloFileGoneMeanwhileIsNotMadeAgain) {
  Export ex;
  const std::string flo = ex.dir() / "outbound/00030003.FLO";
  hctest::WriteBytes(flo, ex.Expand("Q\\A.ZIP\r\nQ\\NONE.ZIP\r\n"));
  hc::ScanOutbound(ex.ctx());
  std::remove(flo.c_str());
  hc::ExportFlo(ex.ctx());
  Files after = ex.Now();
  EXPECT_EQ(after.count("outbound/00030003.FLO"), 0u);
  EXPECT_EQ(after.count("netmail/6.msg"), 1u);
}

// A mailer's calling flag that cannot be looked for may be there: the node
// is left alone as when it is.
TEST(FloExportFaults, CallingFlagThatCannotBeLookedForLeavesTheNodeAlone) {
  Export ex;
  const std::string text = ex.Expand("Q\\A.ZIP\r\n");
  hctest::WriteBytes(ex.dir() / "outbound/00030003.FLO", text);
  ex.env().FailEvery(host::Call::kFileSize, EIO, ".csy");
  ex.Run();
  const std::string& out = ex.env().output();
  std::string flag = ex.ctx().config.OutboundDir + "00030003.bsy";
  EXPECT_NE(out.find(hc::Format("Hopcarry ERR %d: Can't create '%s', %s00030003.FLO left for "
                                "the next run\n",
                                EIO, flag.c_str(), ex.ctx().config.OutboundDir.c_str())),
            std::string::npos)
      << out;
  Files after = ex.Now();
  EXPECT_EQ(after["outbound/00030003.FLO"], text);
  EXPECT_EQ(after.count("netmail/6.msg"), 0u);
  EXPECT_EQ(after.count("outbound/00030003.bsy"), 0u);
}

TEST(FloExportFaults, BusyFlagThatCannotBeMadeLeavesTheNodeAlone) {
  Export ex;
  const std::string text = ex.Expand("Q\\A.ZIP\r\n");
  hctest::WriteBytes(ex.dir() / "outbound/00030003.FLO", text);
  ex.env().FailEvery(host::Call::kOpenWrite, EACCES, ".bsy");
  ex.Run();
  const std::string& out = ex.env().output();
  std::string flag = ex.ctx().config.OutboundDir + "00030003.bsy";
  EXPECT_NE(out.find(hc::Format("Hopcarry ERR %d: Can't create '%s', %s00030003.FLO left for "
                                "the next run\n",
                                EACCES, flag.c_str(), ex.ctx().config.OutboundDir.c_str())),
            std::string::npos)
      << out;
  Files after = ex.Now();
  EXPECT_EQ(after["outbound/00030003.FLO"], text);
  EXPECT_EQ(after.count("netmail/6.msg"), 0u);
}

}  // namespace
