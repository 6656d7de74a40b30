// The control file: statements, their messages and the tables they build.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/node_address.h"
#include "forwarder/config.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/in_process_node.h"

namespace {

using hc::NodeAddress;

// Zones never show here: the case that reads NODE 3:4/5 therefore expects own=4/5. An address that
// was never set comes out as -1/-1, the way kEmpty has it.
std::string Addr(NodeAddress a) { return hc::Format("%d/%d", a.net, a.node); }

// Every word of a text split at blanks, control characters and NULs (and
// at the brackets and "=" of a described table), in capitals, the way the
// control file's words are kept.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The blank put behind the text closes the last word; without it a text that ends in a word
  // would lose that word.
  for (char ch : text + ' ') {
    // A plain char may be signed. A byte above 0x7F would then be negative, compare as less than a
    // blank and split the word, and toupper is undefined for such a value.
    unsigned char u = static_cast<unsigned char>(ch);
    // The brackets and "=" let an expected table be split too: "kill=[UUCP SYSOP]" gives KILL,
    // UUCP and SYSOP. Asking a table about a label such as KILL does no harm, since only known
    // words are shown.
    if (u <= ' ' || ch == '[' || ch == ']' || ch == '=') {
      // Two separators in a row leave the word empty, and such words are dropped.
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += char(std::toupper(u));
    }
  }
  return words;
}

// Every net/node within a text, in order: the runs of digits, minus signs
// and slashes that read as one.
std::vector<NodeAddress> Addresses(const std::string& text) {
  std::vector<NodeAddress> found;
  std::string run;
  // As in Words(), the blank at the end flushes a run that reaches the end of the text.
  for (char ch : text + ' ') {
    // A colon or ">" ends a run. "3:4/5" gives 4/5 without its zone, and "5/6>1/2" from an
    // expected table gives 5/6 and 1/2.
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '/') {
      run += ch;
      continue;
    }
    NodeAddress a;
    // More addresses may be found here than the control file accepts: "3/4x" gives 3/4 although
    // the reader refuses that word. Describe() shows just the addresses a table knows, so a
    // surplus one changes nothing unless it was wrongly stored.
    if (hc::ParseStrictNodeWord(run, &a)) found.push_back(a);
    run.clear();
  }
  return found;
}

// The items of `mentions` in the order of their last mention, the last
// first (the order of a table whose statements put each new entry at its
// head), then those only `extra` holds.
template <typename T, typename Key>
std::vector<T> LastMentionFirst(const std::vector<T>& mentions, const std::vector<T>& extra,
                                Key key) {
  std::vector<T> out;
  // The set orders its items by key, so T itself needs no "<" operator; addresses are compared
  // through hc::AddressKey.
  std::set<decltype(key(T()))> seen;
  // Walking backwards keeps the last mention of a repeated item and drops the earlier ones. For
  // "ROUTE-TO 1/2 3/4 5/6" the order is 5/6, 3/4, 1/2, which is why the expected table reads
  // routes=[5/6>1/2 3/4>1/2]. The test i-- > 0 stops at zero without wrapping the unsigned index,
  // and an empty vector gives no round at all.
  for (size_t i = mentions.size(); i-- > 0;)
    if (seen.insert(key(mentions[i])).second) out.push_back(mentions[i]);
  // These are needed where an entry does not stand in the control file as a word of its own. In
  // the 140-character case the file holds 126 X's joined to "NODE", while the table holds the X's
  // alone, a word that only the expected text supplies.
  for (const T& x : extra)
    if (seen.insert(key(x)).second) out.push_back(x);
  return out;
}

// The whole configuration in one line, as the lookups of the run see it:
// every address or word that the control file `content` or `expected`
// mentions and that a table knows, each table from its head.
std::string Describe(const hc::Config& c, const std::string& content,
                     const std::string& expected = "") {
  // The tables are asked through their lookups and not listed, so `expected` only adds questions
  // and cannot alter an answer. An entry that neither text mentions stays unseen, so a new case
  // should name every address it cares about in one of the two.
  std::string out = "own=" + Addr(c.OwnAddress.Node()) + " msgs=" + c.MessageDir +
                    " files=" + c.FilesDir + " arc=" + c.ArcmailDir +
                    " out=" + c.OutboundDir;
  const auto nodes = LastMentionFirst(Addresses(content), Addresses(expected),
                                      [](NodeAddress a) { return hc::AddressKey(a); });
  // `known` decides whether an address is shown and `show` how. The blank goes before each item
  // but the first, so an empty table reads "[]".
  auto list = [&](const char* label, auto known, auto show) {
    std::string items;
    for (const NodeAddress& a : nodes)
      if (known(a)) items += (items.empty() ? "" : " ") + show(a);
    out += std::string(" ") + label + "=[" + items + "]";
  };
  // IsRouted is asked first because FindRoute answers kNoAddress for an address without a route,
  // which would otherwise be shown as one.
  list("routes", [&](NodeAddress a) { return c.Routes.IsRouted(a); },
       [&](NodeAddress a) { return Addr(a) + ">" + Addr(c.Routes.FindRoute(a)); });
  list("send", [&](NodeAddress a) { return c.SendTo.IsSendTo(a); }, Addr);
  // The kill table is keyed by words and not by addresses, so it cannot go through `list`; order
  // and spacing follow the same pattern.
  std::string kill;
  for (const std::string& w : LastMentionFirst(Words(content), Words(expected),
                                               [](const std::string& x) { return x; }))
    if (c.Kill.IsKilledSender(w)) kill += (kill.empty() ? "" : " ") + w;
  return out + " kill=[" + kill + "]";
}

// What Describe() gives for a configuration no statement has touched. Cases whose statements are
// all refused or unknown expect exactly this, which shows that a bad line stores nothing.
const char kEmpty[] = "own=-1/-1 msgs= files= arc= out= routes=[] send=[] kill=[]";

// One control file read in-process, output captured.
class ControlFile : public hctest::InProcessNode {
 public:
  // Only the path is set here. The file does not exist until Read() writes it, and MissingFile and
  // LongPath put a path of their own in its place.
  ControlFile() {
    ctx_.run.ControlFilePath = dir_ / "Hopcarry.Ctl";
  }

  // Reads `content` as the control file; returns what was printed.
  std::string Read(const std::string& content, bool debug = true) {
    hctest::WriteBytes(ctx_.run.ControlFilePath, content);
    ctx_.run.DebugFlag = debug;
    // Bad statements are reported but do not make the read fail, so true is expected for every
    // content given here. Only a file that cannot be read gives false, and those tests call
    // ReadControlFile themselves.
    EXPECT_TRUE(hc::ReadControlFile(ctx_));
    // The output gathers over the life of the object: a second Read() on the same one would return
    // the text of both. The tests take a new ControlFile for each content.
    return env_.output();
  }

  hc::RunContext& ctx() { return ctx_; }
  const hc::Config& config() { return ctx_.config; }
  const std::string& output() { return env_.output(); }
  const hctest::TempDir& dir() { return dir_; }

};

// One row of the table below. `tables` serves twice, as the expected text and as a source of words
// for Describe() to look up.
struct Case {
  const char* name;
  // A std::string, so that a content may hold a NUL. Such a row has to give its length, as in the
  // 20 bytes of "KILL A\0B C\nNODE 1/2\n"; built from the bare literal the text would end behind
  // the A.
  std::string content;
  std::string output;  // with DebugFlag
  std::string tables;  // Describe() afterwards
};

// With "KILL " in front this makes 5 + 126 = 131 characters, the length at which the reader cuts a
// line into pieces. Both strings must stand above kCases, since objects of one source file are
// initialised in the order of their definition.
const std::string k126X(126, 'X');
const std::string k126Y(126, 'Y');

const Case kCases[] = {
    {"empty file", "", "", kEmpty},
    {"comment, and a semicolon behind a blank (no comment: an unknown statement)",
     ";NODE 1/1\n ;NODE 1/1\n", "Unknown statement ';NODE' in control file, line 2\n", kEmpty},
    {"lower case node", "node 1/2\n", "Node statement, Address: 1/2\n",
     "own=1/2 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"NODES is NODE; a zone is read whole", "NODES 1/2\nNODE 3:4/5\n",
     "Node statement, Address: 1/2\nNode statement, Address: 3:4/5\n",
     "own=4/5 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"NODE without a word", "NODE 7/8\nNODE\nNODE 9\n",
     "Node statement, Address: 7/8\nBad NODE statement in control file, line 2\n"
     "Node statement, Address: 7/8\nBad node address '9' in control file, line 3\n"
     "Node statement, Address: 9/8\n",
     "own=9/8 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"MSGS gets a backslash and capitals", "MSGS c:\\fido\\mail\n",
     "Message directory is: C:\\FIDO\\MAIL\\\n",
     "own=-1/-1 msgs=C:\\FIDO\\MAIL\\ files= arc= out= routes=[] send=[] kill=[]"},
    {"MSGS with a backslash gets no second", "MSGS C:\\MAIL\\\n",
     "Message directory is: C:\\MAIL\\\n",
     "own=-1/-1 msgs=C:\\MAIL\\ files= arc= out= routes=[] send=[] kill=[]"},
    {"the other directories; the last one wins",
     "FILESDIR f1\nFILES f2\nARCMAIL /srv/arc\nOUTBOUND out\\\n",
     "File directory is: F1\\\nFile directory is: F2\\\nARCmail directory is: /SRV/ARC\\\n"
     "Outbound directory is: OUT\\\n",
     "own=-1/-1 msgs= files=F2\\ arc=/SRV/ARC\\ out=OUT\\ routes=[] send=[] kill=[]"},
    {"directory keyword without a path keeps the value",
     "MSGS m\nMSGS\nFILES\nARCMAIL \nOUTBOUND\t\n",
     "Message directory is: M\\\nBad MSGS statement in control file\n"
     "Bad FILES statement in control file\nBad ARCMAIL statement in control file\n"
     "Bad OUTBOUND statement in control file\n",
     "own=-1/-1 msgs=M\\ files= arc= out= routes=[] send=[] kill=[]"},
    {"ROUTE-TO with two destinations", "ROUTE-TO 1/2 3/4 5/6\n",
     "3/4 will be routed to 1/2\n5/6 will be routed to 1/2\n",
     "own=-1/-1 msgs= files= arc= out= routes=[5/6>1/2 3/4>1/2] send=[] kill=[]"},
    {"route to yourself after NODE; a route to the own node",
     "NODE 1/2\nROUTE-TO 1/2 3/4\nROUTE-TO 1/3 1/2\n",
     "Node statement, Address: 1/2\nCan't Route to yourself!!!\n1/2 will be routed to 1/3\n",
     "own=1/2 msgs= files= arc= out= routes=[1/2>1/3] send=[] kill=[]"},
    {"before NODE only -1/-1 is yourself",
     "ROUTE-TO 1/2 3/4\nROUTE-TO -1/-1 5/6\nNODE 1/2\n",
     "3/4 will be routed to 1/2\nCan't Route to yourself!!!\nNode statement, Address: 1/2\n",
     "own=1/2 msgs= files= arc= out= routes=[3/4>1/2] send=[] kill=[]"},
    {"ROUTE-TO without words, and with a via alone", "ROUTE-TO\nROUTE-TO 1/2\n",
     "Bad ROUTE statement in control file\n", kEmpty},
    {"KILL without names, and with two", "KILL\nKILL Sysop Uucp\n",
     "Bad KILL statement in control file\nmessages from 'SYSOP' will killed\n"
     "messages from 'UUCP' will killed\n",
     "own=-1/-1 msgs= files= arc= out= routes=[] send=[] kill=[UUCP SYSOP]"},
    {"SEND-TO alone, and with two", "SEND-TO\nSEND-TO 1/2 3/4\n",
     "Forwarded files can be sent to 1/2\nForwarded files can be sent to 3/4\n",
     "own=-1/-1 msgs= files= arc= out= routes=[] send=[3/4 1/2] kill=[]"},
    {"a 140-character line is two pieces", "KILL " + k126X + "NODE 3/4\n",
     "messages from '" + k126X + "' will killed\nNode statement, Address: 3/4\n",
     "own=3/4 msgs= files= arc= out= routes=[] send=[] kill=[" + k126X + "]"},
    {"an unknown word that begins the tail of a long line is reported",
     "KILL " + k126X + "ROUTE 1/2 3/4\n",
     "messages from '" + k126X + "' will killed\nUnknown statement 'ROUTE' in control file, line 1\n",
     "own=-1/-1 msgs= files= arc= out= routes=[] send=[] kill=[" + k126X + "]"},
    {"a 131-character line leaves a piece of its newline", "KILL " + k126Y + "\nNODE 1/1\n",
     "messages from '" + k126Y + "' will killed\nNode statement, Address: 1/1\n",
     "own=1/1 msgs= files= arc= out= routes=[] send=[] kill=[" + k126Y + "]"},
    {"a comment of 140 characters: its rest is a line",
     ";" + std::string(130, 'C') + "NODE 5/5\n", "Node statement, Address: 5/5\n",
     "own=5/5 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"0x1A ends the file", "NODE 1/2\n\x1aNODE 3/4\n", "Node statement, Address: 1/2\n",
     "own=1/2 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"unknown keywords and too short ones are reported with their line",
     "FOO 1/2\nNOD 1/2\nROUTE 1/2 3/4\n\n \t\n",
     "Unknown statement 'FOO' in control file, line 1\n"
     "Unknown statement 'NOD' in control file, line 2\n"
     "Unknown statement 'ROUTE' in control file, line 3\n",
     kEmpty},
    {"keyword prefixes", "KILLER bob\nROUTE-TOX 1/2 3/4\nSEND-TOO 5/6\n",
     "messages from 'BOB' will killed\n3/4 will be routed to 1/2\n"
     "Forwarded files can be sent to 5/6\n",
     "own=-1/-1 msgs= files= arc= out= routes=[3/4>1/2] send=[5/6] kill=[BOB]"},
    {"bad destination and send-to words are skipped",
     "ROUTE-TO 1/2 3/4x 5/6 +7/8 70000/1 -3/-4\nSEND-TO 1/2 foo 3/ 1:2/3x\n",
     "Bad node address '3/4X' in control file, line 1\n5/6 will be routed to 1/2\n"
     "Bad node address '+7/8' in control file, line 1\n"
     "Bad node address '70000/1' in control file, line 1\n"
     "-3/-4 will be routed to 1/2\nForwarded files can be sent to 1/2\n"
     "Bad node address 'FOO' in control file, line 2\n"
     "Bad node address '3/' in control file, line 2\n"
     "Bad node address '1:2/3X' in control file, line 2\n",
     "own=-1/-1 msgs= files= arc= out= routes=[-3/-4>1/2 5/6>1/2] send=[1/2] kill=[]"},
    {"a node number beyond 16 bits is a bad address, not another node",
     "NODE 1/2\nNODE 99999/1\nNODE 3/-32769\nNODE -32768/32767\n",
     "Node statement, Address: 1/2\nBad node address '99999/1' in control file, line 2\n"
     "Bad node address '3/-32769' in control file, line 3\n"
     "Node statement, Address: -32768/32767\n",
     "own=-32768/32767 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"a bad via word refuses the line", "ROUTE-TO 1:2/ 3/4 5/6\n",
     "Bad node address '1:2/' in control file, line 1\n", kEmpty},
    {"CR LF lines, a lone CR and SOH split words",
     "NODE 1/2\r\nMSGS m\r\n\x01KILL\tA\x01" "B\r\nNODE 3/4\rNODE 9/9\n",
     "Node statement, Address: 1/2\nMessage directory is: M\\\n"
     "messages from 'A' will killed\nmessages from 'B' will killed\n"
     "Node statement, Address: 3/4\n",
     "own=3/4 msgs=M\\ files= arc= out= routes=[] send=[] kill=[B A]"},
    {"top bits are cleared", "\xCE\xCF\xC4\xC5 1/2\n", "Node statement, Address: 1/2\n",
     "own=1/2 msgs= files= arc= out= routes=[] send=[] kill=[]"},
    {"a NUL ends the line's text", std::string("KILL A\0B C\nNODE 1/2\n", 20),
     "messages from 'A' will killed\nNode statement, Address: 1/2\n",
     "own=1/2 msgs= files= arc= out= routes=[] send=[] kill=[A]"},
};

TEST(ControlFileTest, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object for each row gives an empty directory, configuration and output, so no row sees
    // what an earlier one stored.
    ControlFile f;
    EXPECT_EQ(f.Read(c.content), c.output);
    // This must come after Read(), which fills the configuration.
    EXPECT_EQ(Describe(f.config(), c.content, c.tables), c.tables);
  }
}

// Without DebugFlag only the complaints are printed; the tables are the same.
TEST(ControlFileTest, WithoutDebugOnlyComplaintsPrint) {
  ControlFile f;
  const std::string content =
      "NODE 1/2\nMSGS m\nMSGS\nKILL\nKILL bob\nROUTE-TO\nROUTE-TO 1/2 3/4\n"
      "ROUTE-TO 1/3 x 3/5\nSEND-TO 3/3\n";
  std::string out = f.Read(content, false);
  EXPECT_EQ(out,
            "Bad MSGS statement in control file\nBad KILL statement in control file\n"
            "Bad ROUTE statement in control file\nCan't Route to yourself!!!\n"
            "Bad node address 'X' in control file, line 8\n");
  EXPECT_EQ(Describe(f.config(), content),
            "own=1/2 msgs=M\\ files= arc= out= routes=[3/5>1/3] send=[3/3] kill=[BOB]");
}

TEST(ControlFileTest, Lookups) {
  ControlFile f;
  // 3/4 is routed twice to see which via wins. No NODE statement stands here, so the own address
  // is still -1/-1; that only forbids it as a via, and as a destination it is accepted.
  f.Read("ROUTE-TO 1/2 3/4\nROUTE-TO 5/6 3/4\nROUTE-TO 2/2 0/0 -1/-1\n"
         "SEND-TO 9/9\nKILL Sysop " +
             std::string(40, 'L') + "\n",
         false);
  const hc::Config& c = f.config();
  EXPECT_EQ(c.Routes.FindRoute({3, 4}), (NodeAddress{5, 6}));  // the last statement wins
  EXPECT_TRUE(c.Routes.IsRouted({3, 4}));
  EXPECT_FALSE(c.Routes.IsRouted({7, 8}));
  EXPECT_EQ(c.Routes.FindRoute({7, 8}), hc::kNoAddress);
  // Net and node are not interchangeable: a key that mixed the two without regard to order would
  // find 3/4 here.
  EXPECT_FALSE(c.Routes.IsRouted({4, 3}));
  // Keys at both ends of their range.
  EXPECT_EQ(c.Routes.FindRoute({0, 0}), (NodeAddress{2, 2}));
  EXPECT_EQ(c.Routes.FindRoute({-1, -1}), (NodeAddress{2, 2}));
  // Guards the join of net and node in one key. If the sign of node -1 spread into the net half,
  // 0/-1 would look the same as -1/-1, which is routed.
  EXPECT_FALSE(c.Routes.IsRouted({0, -1}));
  EXPECT_TRUE(c.SendTo.IsSendTo({9, 9}));
  EXPECT_FALSE(c.SendTo.IsSendTo({9, 8}));
  EXPECT_TRUE(c.Kill.IsKilledSender("SYSOP"));
  // The names are stored in capitals and compared exactly, so the caller has to bring the sender's
  // name in capitals.
  EXPECT_FALSE(c.Kill.IsKilledSender("Sysop"));
  // The whole name has to match: neither a longer name nor a mere beginning of one counts.
  EXPECT_FALSE(c.Kill.IsKilledSender("SYSOPX"));
  EXPECT_FALSE(c.Kill.IsKilledSender("SYSO"));
  // A name longer than a sender name can be is kept whole.
  EXPECT_TRUE(c.Kill.IsKilledSender(std::string(40, 'L')));
  // 35 characters are the most a sender field holds. Had the table cut the 40 L's to that length,
  // this lookup would succeed.
  EXPECT_FALSE(c.Kill.IsKilledSender(std::string(35, 'L')));
}

// Many routes: every destination answers with the via of its last statement.
TEST(ControlFileTest, FiftyThousandRoutes) {
  const int kRoutes = 50000;
  // Gives 50,000 different destinations within 16 bits: i = 0 is 100/0 and i = 49999 is 149/999. A
  // repeated one would spoil the expected via.
  auto dest = [](int i) { return NodeAddress{int16_t(100 + i / 1000), int16_t(i % 1000)}; };
  // The vias run from 1/1 to 1/7 and never reach the own address 1/99, which would be refused as a
  // route to yourself.
  auto via = [](int i) { return NodeAddress{1, int16_t(1 + i % 7)}; };
  std::string text = "NODE 1/99\n";
  for (int i = 0; i < kRoutes; ++i)
    text += hc::Format("ROUTE-TO %s %s\n", Addr(via(i)).c_str(), Addr(dest(i)).c_str());
  // 5000 destinations, 100/0, 100/10 and so on, get a second statement, so each must answer 9/9
  // and not its first via. The keyword in small letters is accepted like the other.
  for (int i = 0; i < kRoutes; i += 10)  // re-routed further down the file
    text += hc::Format("route-to 9/9 %s\n", Addr(dest(i)).c_str());
  ControlFile f;
  EXPECT_EQ(f.Read(text, false), "");
  const hc::Config& c = f.config();
  for (int i = 0; i < kRoutes; ++i) {
    NodeAddress want = (i % 10 == 0) ? NodeAddress{9, 9} : via(i);
    // ASSERT stops at the first wrong route instead of printing up to 50,000 failures.
    ASSERT_EQ(c.Routes.FindRoute(dest(i)), want) << i;
    ASSERT_TRUE(c.Routes.IsRouted(dest(i))) << i;
  }
  EXPECT_FALSE(c.Routes.IsRouted({1, 99}));
}

TEST(ControlFileTest, MissingFile) {
  ControlFile f;
  std::string path = f.dir() / "nothing.ctl";
  // Nothing is written to this path; the constructor's own path has no file either, but the
  // message has to name the one set here.
  f.ctx().run.ControlFilePath = path;
  EXPECT_FALSE(hc::ReadControlFile(f.ctx()));
  EXPECT_EQ(f.output(),
            "Hopcarry ERROR: Unable to read Control file '" + path + "': No such file or directory\n");
  // A failed read leaves the configuration as it was before.
  EXPECT_EQ(Describe(f.config(), ""), kEmpty);
}

// A path of any length is used as it is.
TEST(ControlFileTest, LongPath) {
  ControlFile f;
  // Each name has 120 characters, below the 255 that common file systems allow for one name, while
  // the path as a whole passes 240.
  std::string path = f.dir() / (std::string(120, 'd') + "/" + std::string(120, 'e') + "/My.Ctl");
  hctest::WriteBytes(path, "NODE 4/5\n");
  f.ctx().run.ControlFilePath = path;
  ASSERT_TRUE(hc::ReadControlFile(f.ctx()));
  EXPECT_EQ(f.config().OwnAddress.Node(), (NodeAddress{4, 5}));

  // One more character at the very end must make a difference. A path cut to some length would
  // still find the first file, or the message would lack the "x".
  f.ctx().run.ControlFilePath = path + "x";
  EXPECT_FALSE(hc::ReadControlFile(f.ctx()));
  // This one line is the entire output, so the successful read before it has to be silent;
  // DebugFlag is not set here.
  EXPECT_EQ(f.output(), "Hopcarry ERROR: Unable to read Control file '" + path +
                            "x': No such file or directory\n");
}

}  // namespace
