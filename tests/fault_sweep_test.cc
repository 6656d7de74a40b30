// The fault and crash sweeps: every host call of a run, in turn, fails (EIO,
// ENOSPC, EACCES), ends the process on the spot, or cuts the power in each of
// three ways (what was never synced is lost: file data alone, directory
// entries alone, or both); then a clean run follows. Recovery under faults: after each crash that leaves the node in a
// state of its own, every call of the run that recovers fails in turn.
// After each, no file on its way may be lost, every message file must be a
// sound stored message naming a file that is there, nothing outside the
// node's directories may change, and after the clean run the node must be
// where a run without faults leaves it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/file_check.h"
#include "common/message_header.h"
#include "common/stored_message.h"
#include "converter/converter.h"
#include "forwarder/run.h"
#include "host/fault_env.h"
#include "support/files.h"
#include "support/message_files.h"

namespace fs = std::filesystem;
using hctest::MakeHeader;
using hctest::MessageFile;
using hctest::WriteBytes;

namespace {

// A file that must go on its journey: its bytes, where it starts and the
// name it has when it has arrived (both relative to the node's root).
struct Journey {
  std::string data;
  std::string source;
  std::string arrival;
  bool moved = false;  // the source is left empty once the file is on its way
  // The source goes once the file is on its way; where it cannot be
  // removed it is left emptied, or whole when the run could not be sure
  // of the message first.
  bool removed = false;
};

struct Node {
  std::string root;
  std::vector<std::string> args;  // for the forwarder, or the converter
  bool converter = false;
  std::vector<Journey> journeys;
  // What every run of the node meets besides the fault swept (a send
  // directory on another file system).
  std::function<void(host::FaultEnv&)> always;
  // The node lies on a file system whose syncfs returns 0 and flushes
  // nothing (FUSE, a network file system).
  bool syncfsFlushesNothing = false;
};

// A path text for a host path under the node, written as a DOS user would.
std::string Dos(const std::string& hostPath) {
  std::string s = hostPath;
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

struct Layout {
  std::string name;
  // Lays the starting node out under root and says how it is run.
  std::function<Node(const std::string& root)> lay;
};

std::string ControlFile(const std::string& root, const std::string& node,
                        const std::string& extra) {
  return "NODE " + node + "\r\nMSGS " + root + "/netmail\r\nFILES " + root +
         "/files\r\nARCMAIL " + root + "/arcmail\r\nOUTBOUND " + root + "/outbound\r\n" +
         extra;
}

void BaseDirs(const std::string& root) {
  for (const char* d : {"netmail", "files", "arcmail", "outbound", "src", "outside"})
    hctest::MakeDirs(root + "/" + d);
  WriteBytes(root + "/outside/guard.txt", "must never change\n");
}

Node ForwarderNode(const std::string& root, const std::string& node,
                   const std::string& extra, std::vector<std::string> flags) {
  WriteBytes(root + "/Hopcarry.Ctl", ControlFile(root, node, extra));
  Node n;
  n.root = root;
  n.args = std::move(flags);
  n.args.push_back("-F");
  n.args.push_back(root + "/Hopcarry.Ctl");
  return n;
}

std::string TransitText(const std::string& start, const std::string& final,
                        const std::string& name) {
  return "\x01HOPCARRY: " + start + " " + final + " " + name + "\rHello\r";
}

const uint16_t kAttach = hc::AttrFileAttached;

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

std::vector<Layout> Layouts() {
  std::vector<Layout> out;
  out.push_back({"originate_copy", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-E"});
    WriteBytes(root + "/src/REPORT.TXT", "report data\x1a\r\n\xff");
    WriteBytes(root + "/netmail/5.msg",
               MessageFile(MakeHeader("Sysop", "Bob", Dos(root + "/src/REPORT.TXT"), {1, 1},
                                      {3, 3}, kAttach | hc::AttrLocal),
                           "Take this\r"));
    n.journeys.push_back({"report data\x1a\r\n\xff", "src/REPORT.TXT", ""});
    return n;
  }});
  // An attach for a routed node whose file cannot be read: held from the
  // tosser (Sent, with the hold line) until a run can send it.
  out.push_back({"held_attach", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-E"});
    n.always = [](host::FaultEnv& env) { env.FailEvery(host::Call::kOpenRead, EACCES, "REPORT"); };
    WriteBytes(root + "/src/REPORT.TXT", "report data");
    WriteBytes(root + "/netmail/5.msg",
               MessageFile(MakeHeader("Sysop", "Bob", Dos(root + "/src/REPORT.TXT"), {1, 1},
                                      {3, 3}, kAttach | hc::AttrLocal),
                           "Take this\r"));
    n.journeys.push_back({"report data", "src/REPORT.TXT", ""});
    return n;
  }});
  // Records made durable together by the attach phase's group commit; and
  // the same where a syncfs makes nothing durable.
  for (bool flushless : {false, true}) {
    out.push_back({flushless ? "batch_where_syncfs_flushes_nothing" : "batch",
                   [flushless](const std::string& root) {
      BaseDirs(root);
      Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3 4/4\r\n", {"-E"});
      n.syncfsFlushesNothing = flushless;
      for (const char* name : {"ONE", "TWO"}) {
        const std::string data = std::string(name) + " report data";
        const std::string src = "src/" + std::string(name) + ".TXT";
        WriteBytes(root + "/" + src, data);
        WriteBytes(root + "/netmail/" + (name[0] == 'O' ? "5" : "6") + ".msg",
                   MessageFile(MakeHeader("Sysop", "Bob", Dos(root + "/" + src), {2, 2}, {4, 4},
                                          kAttach | hc::AttrLocal),
                               "Take this\r"));
        n.journeys.push_back({data, src, ""});
      }
      WriteBytes(root + "/files/010100Q5.@HC", "passing through");
      WriteBytes(root + "/netmail/3.msg",
                 MessageFile(MakeHeader("Sysop", "Bob", "010100Q5.@HC", {1, 1}, {2, 2}, kAttach),
                             TransitText("1/1", "3/3", "NODELIST.ARC")));
      n.journeys.push_back({"passing through", "files/010100Q5.@HC", ""});
      return n;
    }});
  }
  out.push_back({"originate_move", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-E"});
    WriteBytes(root + "/arcmail/00030003.MO0", "arcmail bundle");
    WriteBytes(root + "/netmail/7.msg",
               MessageFile(MakeHeader("ARCmail", "Sysop", "00030003.MO0", {1, 1}, {3, 3},
                                      kAttach | hc::AttrLocal),
                           ""));
    n.journeys.push_back({"arcmail bundle", "arcmail/00030003.MO0", "", true});
    return n;
  }});
  // A move from a send directory the message names by its path: only the
  // record of moves tells the next run where the source was.
  out.push_back({"originate_move_path", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-E"});
    WriteBytes(root + "/arcmail/send/00030003.MO1", "bundle by path");
    WriteBytes(root + "/netmail/8.msg",
               MessageFile(MakeHeader("ARCmail", "Sysop", Dos(root + "/arcmail/send/00030003.MO1"), {1, 1},
                                      {3, 3}, kAttach | hc::AttrLocal),
                           ""));
    n.journeys.push_back({"bundle by path", "arcmail/send/00030003.MO1", "", true});
    return n;
  }});
  // A dry run: whatever fails or ends it, the node stays as it was.
  out.push_back({"dry_run", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-N", "-O", "-E"});
    WriteBytes(root + "/arcmail/00030003.MO0", "arcmail bundle");
    WriteBytes(root + "/netmail/7.msg",
               MessageFile(MakeHeader("ARCmail", "Sysop", "00030003.MO0", {1, 1}, {3, 3},
                                      kAttach | hc::AttrLocal),
                           ""));
    WriteBytes(root + "/src/NEWS.ZIP", "news to copy");
    WriteBytes(root + "/outbound/00030003.FLO", Dos(root + "/src/NEWS.ZIP") + "\r\n");
    WriteBytes(root + "/outbound/0101000C.@HC", "");
    n.journeys.push_back({"arcmail bundle", "arcmail/00030003.MO0", "arcmail/00030003.MO0"});
    n.journeys.push_back({"news to copy", "src/NEWS.ZIP", "src/NEWS.ZIP"});
    return n;
  }});
  out.push_back({"pass_on", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3\r\n", {});
    WriteBytes(root + "/files/010100Q5.@HC", "passing through");
    WriteBytes(root + "/netmail/3.msg",
               MessageFile(MakeHeader("Sysop", "Bob", "010100Q5.@HC", {1, 1}, {2, 2},
                                      kAttach | hc::AttrCrash),
                           TransitText("1/1", "3/3", "NODELIST.ARC")));
    n.journeys.push_back({"passing through", "files/010100Q5.@HC", ""});
    return n;
  }});
  for (bool killed : {false, true}) {
    out.push_back({killed ? "arrive_killed" : "arrive", [killed](const std::string& root) {
      BaseDirs(root);
      Node n = ForwarderNode(root, "3/3", killed ? "KILL SYSOP\r\n" : "", {});
      WriteBytes(root + "/files/020200Q6.@HC", "arrived data");
      WriteBytes(root + "/netmail/4.msg",
                 MessageFile(MakeHeader(killed ? "SYSOP" : "Sysop", "Bob", "020200Q6.@HC",
                                        {2, 2}, {3, 3}, kAttach),
                             TransitText("1/1", "3/3", "NODELIST.ARC")));
      n.journeys.push_back({"arrived data", "files/020200Q6.@HC", "files/NODELIST.ARC"});
      return n;
    }});
  }
  out.push_back({"orphan", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3\r\n", {});
    // An orphan's transit file waits with it for its route.
    WriteBytes(root + "/files/010100Q7.@HC", "nowhere to go");
    WriteBytes(root + "/netmail/9.msg",
               MessageFile(MakeHeader("Sysop", "Bob", "010100Q7.@HC", {1, 1}, {2, 2}, kAttach),
                           TransitText("1/1", "9/9", "LOST.ZIP")));
    n.journeys.push_back({"nowhere to go", "files/010100Q7.@HC", ""});
    return n;
  }});
  // A received attach that has passed this node before: stopped, and kept
  // with its file.
  out.push_back({"loop", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3\r\n", {});
    WriteBytes(root + "/files/010100Q8.@HC", "going round");
    WriteBytes(root + "/netmail/9.msg",
               MessageFile(MakeHeader("Sysop", "Bob", "010100Q8.@HC", {3, 3}, {2, 2}, kAttach),
                           TransitText("1/1", "3/3", "ROUND.ZIP") +
                               "via Hopcarry V1.00 on 2/2, 21 Dec 87 02:41:00\r\n"));
    n.journeys.push_back({"going round", "files/010100Q8.@HC", ""});
    return n;
  }});
  // Two copies of one message pass a hop (a packet tossed twice): the file
  // goes on once, the second copy is settled.
  out.push_back({"second_copy_passing", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3\r\n", {});
    WriteBytes(root + "/files/010100Q9.@HC", "sent twice");
    for (const char* name : {"/netmail/3.msg", "/netmail/4.msg"})
      WriteBytes(root + name,
                 MessageFile(MakeHeader("Sysop", "Bob", "010100Q9.@HC", {1, 1}, {2, 2},
                                        kAttach | hc::AttrSent),
                             TransitText("1/1", "3/3", "TWICE.ZIP")));
    n.journeys.push_back({"sent twice", "files/010100Q9.@HC", ""});
    return n;
  }});
  // A copy received again after the first went on and was sent.
  out.push_back({"copy_of_one_sent", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3\r\n", {});
    WriteBytes(root + "/files/010100QA.@HC", "sent already");
    WriteBytes(root + "/netmail/3.msg",
               MessageFile(MakeHeader("Sysop", "Bob", root + "/files/010100QA.@HC", {2, 2},
                                      {3, 3}, kAttach | hc::AttrSent | hc::AttrLocal),
                           TransitText("1/1", "3/3", "AGAIN.ZIP") +
                               "via Hopcarry V1.00 on 2/2, 21 Dec 87 02:41:00\r\n"));
    WriteBytes(root + "/netmail/4.msg",
               MessageFile(MakeHeader("Sysop", "Bob", "010100QA.@HC", {1, 1}, {2, 2},
                                      kAttach | hc::AttrSent),
                           TransitText("1/1", "3/3", "AGAIN.ZIP")));
    // No journey: the tosser has sent the file already, and it goes with
    // the clean-up once the copy is settled.
    return n;
  }});
  // A second copy of an attach whose file arrived already, and a second,
  // different file of an arrived name.
  for (bool same : {true, false}) {
    out.push_back({same ? "second_copy_arrived" : "second_file_of_a_name",
                   [same](const std::string& root) {
      BaseDirs(root);
      Node n = ForwarderNode(root, "3/3", "", {});
      const std::string data = same ? "arrived data" : "newer data";
      WriteBytes(root + "/files/NODELIST.ARC", "arrived data");
      WriteBytes(root + "/files/020200Q6.@HC", data);
      hc::FileCheck check{data.size(), hc::Crc32Update(0, data.data(), data.size())};
      WriteBytes(root + "/netmail/4.msg",
                 MessageFile(MakeHeader("Sysop", "Bob", "020200Q6.@HC", {2, 2}, {3, 3}, kAttach),
                             "\x01HOPCARRY: 1/1 3/3 NODELIST.ARC\r" + hc::FileCheckKludge(check) +
                                 "Hello\r"));
      n.journeys.push_back({"arrived data", "files/NODELIST.ARC", "files/NODELIST.ARC"});
      if (!same) n.journeys.push_back({data, "files/020200Q6.@HC", "files/NODELIST.ARC.1"});
      return n;
    }});
  }
  out.push_back({"flo_export", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-O", "-E"});
    WriteBytes(root + "/src/NEWS.ZIP", "news to copy");
    WriteBytes(root + "/arcmail/BUNDLE.MO1", "bundle to move");
    WriteBytes(root + "/netmail/1.msg",
               MessageFile(MakeHeader("Sysop", "Bob", "Hello", {1, 1}, {2, 2}, hc::AttrLocal),
                           "plain\r"));
    WriteBytes(root + "/outbound/00030003.FLO",
               Dos(root + "/src/NEWS.ZIP") + "\r\n#" + Dos(root + "/arcmail/BUNDLE.MO1") +
                   "\r\n");
    WriteBytes(root + "/outbound/00090009.FLO", Dos(root + "/src/KEEP.ZIP") + "\r\n");
    WriteBytes(root + "/src/KEEP.ZIP", "unrouted stays");
    n.journeys.push_back({"news to copy", "src/NEWS.ZIP", ""});
    n.journeys.push_back({"bundle to move", "arcmail/BUNDLE.MO1", "", true});
    n.journeys.push_back({"unrouted stays", "src/KEEP.ZIP", ""});
    return n;
  }});
  // A point's flow file in its boss's point directory: its busy flag is
  // taken there, and the journal names the file by its path from the
  // outbound.
  out.push_back({"flo_export_point", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1:1/1", "ROUTE-TO 2/2 3/3\r\n", {"-O", "-E"});
    WriteBytes(root + "/src/NEWS.ZIP", "news for a point");
    WriteBytes(root + "/arcmail/BUNDLE.MO1", "bundle for a point");
    WriteBytes(root + "/outbound/00030003.pnt/00000007.flo",
               Dos(root + "/src/NEWS.ZIP") + "\r\n#" + Dos(root + "/arcmail/BUNDLE.MO1") +
                   "\r\n");
    n.journeys.push_back({"news for a point", "src/NEWS.ZIP", ""});
    n.journeys.push_back({"bundle for a point", "arcmail/BUNDLE.MO1", "", true});
    return n;
  }});
  // Sources on another file system: no link reaches them, so each move
  // goes by a copy, and the source is emptied or removed afterwards.
  out.push_back({"flo_export_copied_move", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "ROUTE-TO 2/2 3/3\r\n", {"-O", "-E"});
    n.always = [](host::FaultEnv& env) { env.FailEvery(host::Call::kLink, EXDEV); };
    WriteBytes(root + "/arcmail/BUNDLE.MO1", "bundle to move");
    WriteBytes(root + "/arcmail/send/GONE.ZIP", "sent, then deleted");
    WriteBytes(root + "/outbound/00030003.FLO",
               "#" + Dos(root + "/arcmail/BUNDLE.MO1") + "\r\n^" + Dos(root + "/arcmail/send/GONE.ZIP") +
                   "\r\n");
    n.journeys.push_back({"bundle to move", "arcmail/BUNDLE.MO1", "", true});
    // An unrouted node's FLO file, as in the plain export.
    WriteBytes(root + "/outbound/00090009.FLO", Dos(root + "/src/KEEP.ZIP") + "\r\n");
    WriteBytes(root + "/src/KEEP.ZIP", "unrouted stays");
    n.journeys.push_back({"sent, then deleted", "arcmail/send/GONE.ZIP", "", false, true});
    n.journeys.push_back({"unrouted stays", "src/KEEP.ZIP", ""});
    return n;
  }});
  out.push_back({"cleanup_files", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "2/2", "ROUTE-TO 3/3 3/3\r\n", {});
    WriteBytes(root + "/files/0101000A.@HC", "stray");
    WriteBytes(root + "/files/0101000B.@HC", "kept, a message names it");
    WriteBytes(root + "/netmail/2.msg",
               MessageFile(MakeHeader("Sysop", "Bob", "0101000B.@HC", {1, 1}, {2, 2},
                                      kAttach | hc::AttrLocal),
                           TransitText("1/1", "3/3", "KEPT.ZIP")));
    n.journeys.push_back({"kept, a message names it", "files/0101000B.@HC", ""});
    return n;
  }});
  out.push_back({"cleanup_outbound", [](const std::string& root) {
    BaseDirs(root);
    Node n = ForwarderNode(root, "1/1", "", {"-O"});
    WriteBytes(root + "/outbound/0101000C.@HC", "");
    // Listed in a FLO file: still to send. Made here and named by nothing:
    // sent already (a tosser copies what it sends), it goes.
    WriteBytes(root + "/outbound/0101000D.@HC", "still to send");
    WriteBytes(root + "/outbound/00030003.FLO", Dos(root + "/outbound/0101000D.@HC") + "\r\n");
    WriteBytes(root + "/outbound/0101000E.@HC", "sent by the tosser");
    n.journeys.push_back({"still to send", "outbound/0101000D.@HC", ""});
    return n;
  }});
  out.push_back({"converter", [](const std::string& root) {
    BaseDirs(root);
    Node n;
    n.root = root;
    n.converter = true;
    n.args = {"-a", "1/1", "-f", root + "/files", "-m", root + "/netmail"};
    WriteBytes(root + "/files/OLD00001.HC", "old transit data");
    WriteBytes(root + "/netmail/12.msg",
               MessageFile(MakeHeader("Hopcarry", "Bob", Dos(root + "/files/OLD00001.HC"),
                                      {2, 2}, {1, 1}, kAttach),
                           "Forwarded\nDEST: 3/3\nORIG: 2/2\nFLAGS: 110\nFILE: NEWS.ZIP\n"
                           "SENDER: Sysop\nBody\r"));
    n.journeys.push_back({"old transit data", "files/OLD00001.HC", ""});
    return n;
  }});
  return out;
}

// ---- Running ----

host::LocalTime kNow{1987, 12, 21, 2, 41, 0};
const int64_t kSeconds = 567052860;

// Runs the node's program in-process over a FaultEnv set up by `arm`.
// Returns the number of host calls the run made.
uint64_t RunOnce(const Node& n, const std::function<void(host::FaultEnv&)>& arm,
                 const std::function<void(host::FaultEnv&)>& after = [](host::FaultEnv&) {}) {
  auto base = host::NewPosixEnv();
  host::FaultEnv env(base.get());
  env.SetClock(kNow, kSeconds);
  env.SkipRealSyncs();
  if (n.always) n.always(env);
  if (n.syncfsFlushesNothing) env.SyncFsFlushesNothing();
  arm(env);
  if (n.converter)
    hc::RunFixOldHC(n.args, env);
  else
    hc::RunHopcarry(n.args, env);
  after(env);
  return env.calls();
}

// ---- The invariants ----

using Tree = std::map<std::string, std::string>;

bool Hidden(const std::string& rel) {
  return fs::path(rel).filename().string().rfind('.', 0) == 0;
}

bool InNodeDirs(const std::string& rel) {
  for (const char* d : {"netmail/", "files/", "arcmail/", "outbound/"})
    if (rel.rfind(d, 0) == 0) return true;
  return false;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Names that something still refers to: the file name parts of message
// subjects and of FLO lines, in capitals.
std::set<std::string> ReferencedNames(const Tree& t) {
  std::set<std::string> names;
  for (const auto& [rel, bytes] : t) {
    if (Hidden(rel)) continue;  // a temporary file that never got its name
    if (rel.rfind("netmail/", 0) == 0 && bytes.size() >= hc::kHeaderSize) {
      names.insert(Upper(hc::BareFileName(hc::FieldText(hctest::HeaderOf(bytes).subject))));
    } else if (rel.rfind("outbound/", 0) == 0 && Upper(rel).find("LO") == rel.size() - 2) {
      size_t start = 0;
      while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') line.erase(0, 1);
        names.insert(Upper(hc::BareFileName(line)));
        start = end + 1;
      }
    }
  }
  return names;
}

// Whether the host path `source` is one file with a name where transit
// files are kept (a move's source left as a second name of its transit
// file).
bool SharesWithTransit(const Node& n, const std::string& source) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return false;
  for (const char* d : {"/files", "/outbound", "/outbound/HOPCARRY"})
    for (const auto& e : fs::directory_iterator(n.root + d, ec))
      if (fs::equivalent(source, e.path(), ec)) return true;
  return false;
}

// `crashed`: the run ended in a crash, which may leave a move half done;
// any other run leaves no source sharing its data with a transit file.
std::vector<std::string> Violations(const Node& n, const Tree& start, const Tree& now,
                                    bool crashed = false) {
  std::vector<std::string> v;
  for (const Journey& j : n.journeys)
    if (j.moved && !crashed && SharesWithTransit(n, n.root + "/" + j.source))
      v.push_back("the source " + j.source + " still shares its data with a transit file");
  // Nothing outside the node's directories changes.
  for (const auto& [rel, bytes] : start)
    if (!InNodeDirs(rel) && (!now.count(rel) || now.at(rel) != bytes))
      v.push_back("changed outside the node: " + rel);
  // Every file on its way is somewhere its journey goes on from.
  std::set<std::string> refs = ReferencedNames(now);
  for (const Journey& j : n.journeys) {
    bool found = false;
    for (const auto& [rel, bytes] : now) {
      if (bytes != j.data || Hidden(rel)) continue;
      std::string name = Upper(fs::path(rel).filename().string());
      if (rel == j.source || rel == j.arrival || refs.count(name)) found = true;
    }
    if (!found) v.push_back("lost: the file that started as " + j.source);
  }
  // Every message file is sound and names a file that is there.
  auto env = host::NewPosixEnv();
  for (const auto& [rel, bytes] : now) {
    if (rel.rfind("netmail/", 0) != 0 || Hidden(rel) || Upper(rel).find(".MSG") == std::string::npos)
      continue;
    if (bytes.size() <= hc::kHeaderSize || bytes.back() != '\0') {
      v.push_back("not a sound message: " + rel);
      continue;
    }
    hc::MessageHeader h = hctest::HeaderOf(bytes);
    // Sent and orphaned messages are not the mailer's to send any more.
    if (!(h.attribute & hc::AttrFileAttached) || (h.attribute & (hc::AttrSent | hc::AttrOrphan)))
      continue;
    std::string subject = hc::FieldText(h.subject);
    bool there = subject.find_first_of("\\/:") != std::string::npos
                     ? host::FileExists(*env, subject)
                     : host::FileExists(*env, Dos(n.root + "/files/" + subject)) ||
                           host::FileExists(*env, Dos(n.root + "/arcmail/" + subject));
    if (!there) v.push_back("message " + rel + " names a missing file: " + subject);
  }
  return v;
}

// The node as a comparable whole. What does not count:
// - transit serial numbers, and hidden temporary files left by a crash;
// - the numbers of new messages: an entry that could not be sent on leaves
//   its number to the next entry, and the run after takes the next one;
// - a file in files/ that nothing names and whose bytes stand under another
//   name too: a spare second link left where a crash or a failed delete
//   came between giving a file its new name and taking its old one away.
//   A spare transit name goes with the next clean-up when this node made
//   it, and is kept for a week when another node did (it might be mail in
//   flight); the file's own name beside it, which no message names once its
//   message is killed, counts;
// - the source of a move that still holds its data or is missing, where the
//   run could not make it anew as an empty file ("Can't truncate"): the data
//   is on its way all the same;
// - the process id in a busy flag whose writer is gone: each crashed run
//   had an id of its own, and the next run sees only that the flag is
//   stale (a flag of a writer still running, or of this process, counts).
using State = std::multiset<std::pair<std::string, std::string>>;

std::string WithoutGoneWriter(const std::string& bytes) {
  static const std::regex flag("Hopcarry ([0-9]{1,9})\n");
  std::smatch m;
  if (!std::regex_match(bytes, m, flag)) return bytes;
  const long pid = std::stol(m[1].str());
  if (pid == static_cast<long>(getpid()) || host::NewPosixEnv()->ProcessRunning(pid)) return bytes;
  return "Hopcarry <gone>\n";
}

State Normalized(const Node& n, const Tree& t) {
  static const std::regex transit("[0-9A-V]{8}\\.@HC");
  std::set<std::string> refs = ReferencedNames(t);
  std::map<std::string, int> copies;
  std::set<std::string> namedBytes;  // held by a file in files/ that something names
  for (const auto& [rel, bytes] : t) {
    if (Hidden(rel)) continue;
    ++copies[bytes];
    if (rel.rfind("files/", 0) == 0 && refs.count(Upper(fs::path(rel).filename().string())))
      namedBytes.insert(bytes);
  }
  Tree u = t;
  for (const Journey& j : n.journeys)
    if (j.moved)
      u[j.source] = "";
    else if (j.removed)
      u.erase(j.source);
  State out;
  for (const auto& [rel, bytes] : u) {
    if (Hidden(rel)) continue;
    std::string name = Upper(fs::path(rel).filename().string());
    if (rel.rfind("files/", 0) == 0 && !refs.count(name) && copies[bytes] > 1 &&
        (std::regex_match(name, transit) || namedBytes.count(bytes)))
      continue;
    std::string key = std::regex_replace(rel, transit, "<transit>");
    if (rel.rfind("netmail/", 0) == 0 && Upper(rel).size() > 4 &&
        Upper(rel).compare(Upper(rel).size() - 4, 4, ".MSG") == 0)
      key = "netmail/<number>.msg";
    out.insert({key, std::regex_replace(WithoutGoneWriter(bytes), transit, "<transit>")});
  }
  return out;
}

// How a run is ended at a chosen call: as a process death, or as a power cut
// that loses what was never synced.
struct Ending {
  const char* what;  // in the report of a point: "<what> at call k"
  bool powerCut;
  host::PowerLoss loss;
};
const Ending kEndings[] = {
    {"crash", false, host::PowerLoss::kAll},
    {"power cut", true, host::PowerLoss::kAll},
    {"power cut losing unsynced data", true, host::PowerLoss::kData},
    {"power cut losing unsynced names", true, host::PowerLoss::kNames},
};

struct SweepCount {
  uint64_t points = 0;
  uint64_t violations = 0;
};

// The states after one and after two runs without faults: a run that met a
// fault may have left part of its work to the clean run behind it.
struct References {
  State one, two;
};

void Check(const std::string& what, const Node& n, const Tree& start,
           const References& reference, SweepCount* count) {
  Tree afterFault = hctest::Snapshot(n.root);
  bool crashed = false;
  for (const Ending& end : kEndings)
    crashed = crashed || what.find(": " + std::string(end.what) + " at") != std::string::npos;
  std::vector<std::string> v = Violations(n, start, afterFault, crashed);
  RunOnce(n, [](host::FaultEnv&) {});
  Tree afterClean = hctest::Snapshot(n.root);
  for (const std::string& s : Violations(n, start, afterClean)) v.push_back("after the clean run: " + s);
  State now = Normalized(n, afterClean);
  if (now != reference.one && now != reference.two) {
    std::string diff;
    for (const auto& e : now)
      if (!reference.one.count(e)) diff += "\n    more: " + e.first;
    for (const auto& e : reference.one)
      if (!now.count(e)) diff += "\n    less: " + e.first;
    if (diff.empty())
      for (const auto& e : now)
        if (now.count(e) != reference.one.count(e))
          diff += "\n    " + std::to_string(now.count(e)) + " times, not " +
                  std::to_string(reference.one.count(e)) + ": " + e.first;
    for (const auto& [rel, bytes] : afterClean)
      diff += "\n    now: " + rel + " (" + std::to_string(bytes.size()) + " bytes)";
    v.push_back("after the clean run the node differs from a run without faults:" + diff);
  }
  ++count->points;
  if (!v.empty()) {
    ++count->violations;
    std::string all;
    for (const std::string& s : v) all += "\n  " + s;
    ADD_FAILURE() << what << ":" << all;
  }
}

// Scenarios in which the power-cut and recovery sweeps found faults still
// to be mended (the export journal settles entries from what it could not
// read, and a power cut brings exported entries back): left out of those two
// sweeps until the mend lands, and taken out of this list with it.
const std::set<std::string> kAwaitingMend = {};

// The points a sweep ends a run at: each of its `calls` calls, and for a
// power cut the moment after the last (the run is over, what it left
// unsynced is not on the disk yet).
uint64_t Points(uint64_t calls, const Ending& end) { return calls + (end.powerCut ? 1 : 0); }

// Runs the node's program in a child process that ends at call k (or, past
// its last call, as it ends).
void CrashIn(const Node& n, uint64_t k, const Ending& end) {
  fflush(stdout);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RunOnce(n, [&](host::FaultEnv& env) {
      if (end.powerCut)
        env.PowerCutAtNth(k, end.loss);
      else
        env.CrashAtNth(k);
    }, [&](host::FaultEnv& env) {
      if (end.powerCut) env.PowerCutNow();
    });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
}

class Sweep : public ::testing::TestWithParam<Layout> {};

TEST_P(Sweep, EveryFaultAndCrashPointKeepsEveryFile) {
  const Layout& layout = GetParam();
  hctest::TempDir tmp;
  auto fresh = [&](const std::string& name) {
    std::string root = tmp / name;
    fs::remove_all(root);
    return layout.lay(root);
  };

  // Runs without faults: the reference states; the first run's calls are
  // the points to sweep.
  Node ref = fresh("work");  // the same place: paths inside the files agree
  References reference;
  uint64_t calls = RunOnce(ref, [](host::FaultEnv&) {});
  reference.one = Normalized(ref, hctest::Snapshot(ref.root));
  RunOnce(ref, [](host::FaultEnv&) {});
  reference.two = Normalized(ref, hctest::Snapshot(ref.root));
  ASSERT_GT(calls, 0u);

  SweepCount faults, crashes;
  for (int err : {EIO, ENOSPC, EACCES}) {
    for (uint64_t k = 1; k <= calls; ++k) {
      Node n = fresh("work");
      Tree start = hctest::Snapshot(n.root);
      RunOnce(n, [&](host::FaultEnv& env) { env.FailNth(k, err); });
      Check(layout.name + ": call " + std::to_string(k) + " failing with " +
                std::to_string(err), n, start, reference, &faults);
    }
  }
  SweepCount cuts;
  for (const Ending& end : kEndings) {
    if (end.powerCut && kAwaitingMend.count(layout.name) != 0) continue;
    for (uint64_t k = 1; k <= Points(calls, end); ++k) {
      Node n = fresh("work");
      Tree start = hctest::Snapshot(n.root);
      CrashIn(n, k, end);
      Check(layout.name + ": " + end.what + " at call " + std::to_string(k), n, start,
            reference, end.powerCut ? &cuts : &crashes);
    }
  }
  printf("%s: %llu calls; %llu fault points tried, %llu violated; %llu crash points "
         "tried, %llu violated; %llu power cuts tried, %llu violated\n",
         layout.name.c_str(), (unsigned long long)calls, (unsigned long long)faults.points,
         (unsigned long long)faults.violations, (unsigned long long)crashes.points,
         (unsigned long long)crashes.violations, (unsigned long long)cuts.points,
         (unsigned long long)cuts.violations);
}

// A crash, then a run that meets a fault of its own while it recovers, then
// a clean run. Crash points that leave the node as an earlier one did (or as
// it started: the fault sweep covers that) are tried once.
TEST_P(Sweep, RecoveryUnderFaultsKeepsEveryFile) {
  const Layout& layout = GetParam();
  if (kAwaitingMend.count(layout.name) != 0) GTEST_SKIP() << "a mend still to land";
  hctest::TempDir tmp;
  auto fresh = [&](const std::string& name) {
    std::string root = tmp / name;
    fs::remove_all(root);
    return layout.lay(root);
  };
  Node ref = fresh("work");
  References reference;
  uint64_t calls = RunOnce(ref, [](host::FaultEnv&) {});
  reference.one = Normalized(ref, hctest::Snapshot(ref.root));
  RunOnce(ref, [](host::FaultEnv&) {});
  reference.two = Normalized(ref, hctest::Snapshot(ref.root));

  SweepCount count;
  std::set<State> seen;
  for (const Ending& end : kEndings) {
    for (uint64_t k = 1; k <= Points(calls, end); ++k) {
      Node n = fresh("work");
      Tree start = hctest::Snapshot(n.root);
      if (seen.empty()) seen.insert(Normalized(n, start));
      CrashIn(n, k, end);
      if (!seen.insert(Normalized(n, hctest::Snapshot(n.root))).second) continue;
      uint64_t recovery = RunOnce(n, [](host::FaultEnv&) {});
      for (uint64_t j = 1; j <= recovery; ++j) {
        n = fresh("work");
        CrashIn(n, k, end);
        RunOnce(n, [&](host::FaultEnv& env) { env.FailNth(j, EIO); });
        Check(layout.name + ": " + end.what + " at call " + std::to_string(k) +
                  ", then call " + std::to_string(j) + " failing",
              n, start, reference, &count);
      }
    }
  }
  // The starting state is in `seen` too, and is not swept here.
  printf("%s: %llu crash states, %llu recovery points tried, %llu violated\n",
         layout.name.c_str(), (unsigned long long)(seen.empty() ? 0 : seen.size() - 1),
         (unsigned long long)count.points, (unsigned long long)count.violations);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Sweep, ::testing::ValuesIn(Layouts()),
                         [](const auto& c) { return c.param.name; });

}  // namespace
