// gen_node: makes a synthetic node of a given size for the benchmark,
// reproducible from a seed.
//
//   gen_node -d DIR [-N messages] [-W work] [-R routes] [-S sendto] [-K kills]
//            [-T strays] [-O flofiles] [-B bytes -A srcdir] [-L] [-V old]
//            [-x seed] [-P plan] [-M meta] [-Z]
//
// DIR gets Hopcarry.Ctl (absolute paths, so the node must be used where it
// was made), netmail/ (with the run lock an earlier run left), files/, arc/,
// out/ and src/. Of the N message files,
// W need work from a run with -E: transit attaches passing through (their
// transit files in files/), plain attaches to routed nodes (their source
// files in src/ or, from ARCmail, in arc/), arrivals (some from killed
// senders) and transit attaches without a route. The rest need none: plain
// messages of 1-4 KB, attaches marked sent or orphan, local crashmail and
// plain attaches to nodes that are not routed. With -O, F FLO files of 1-50
// entries go to out/. With -B, one more plain attach to a routed node
// carries a source file of that many bytes in the directory -A names (made
// once, kept outside the node so that copies of the node stay small).
// With -L every work message is a plain attach written here to a routed
// node whose subject is its source's host path, the area a tosser on Linux
// exports too (for the peer row). -V adds that many messages of the earlier
// version, each with its transit file in files/, for FixOldHC. -Z writes
// the control file in four dimensions: the node as 1:1/1 with two AKAs,
// every destination as zone:net/node, and one in ten with a point route of
// its own beside it (the lookups of a node that knows zones and points).
//
// The plan (-P) lists the steps a crash-safe run with -E must at least take,
// one per line, for the floor program (see floor.cc): "R path size" (the
// file replaced by one of that size), "W path size" (a new file), "C src dst"
// (a copy, flushed), "L src dst" (a second name), "S dir" (a directory
// flushed), "J path size" (a journal record, flushed), "D path" (a delete),
// "E path" (an empty file created). Paths without a leading slash are
// relative to DIR. bench/README.md says why each flush is there.
//
// The meta file (-M) holds key=value lines: the counts of each kind, the
// bytes of the texts the forwarder keeps in memory, and the per-message
// lines a run with -E is expected to print.

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "common/node_address.h"
#include "common/stored_message.h"
#include "common/node_files.h"

namespace {

using hc::NodeAddress;

constexpr NodeAddress kOwn{1, 1};
constexpr int kMaxMessageNumber = 32767;
constexpr const char* kViaPrefix = "via Hopcarry V1.00 on ";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "gen_node: %s\n", what.c_str());
  std::exit(2);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    Die("can't make " + path + ": " + std::strerror(errno));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("can't create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) Die("can't write " + path + ": " + std::strerror(errno));
    done += size_t(n);
  }
  if (close(fd) != 0) Die("can't close " + path + ": " + std::strerror(errno));
}

std::string Addr(NodeAddress a) { return std::to_string(a.net) + "/" + std::to_string(a.node); }

// Backslash form of an absolute host path, as a DOS user would write it:
// "C:\var\tmp\x" stands for /var/tmp/x.
std::string DosPath(const std::string& hostPath) {
  std::string out = "C:";
  for (char c : hostPath) out.push_back(c == '/' ? '\\' : c);
  return out;
}

struct Options {
  std::string dir;
  long messages = 1000;
  long work = 0;
  long routes = -1;  // N/2 unless given
  long sendTo = 100;
  long kills = 10;
  long strays = 0;
  long floFiles = 0;
  uint64_t bigBytes = 0;
  std::string bigDir;
  uint64_t seed = 1;
  std::string planPath;
  std::string metaPath;
  bool hostPathAttaches = false;
  long oldMessages = 0;
  bool fourD = false;
};

long ParseCount(const char* text, char opt) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || v < 0) Die(std::string("bad count for -") + opt);
  return v;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int c;
  while ((c = getopt(argc, argv, "d:N:W:R:S:K:T:O:B:A:LV:x:P:M:Z")) != -1) {
    switch (c) {
      case 'd': o.dir = optarg; break;
      case 'N': o.messages = ParseCount(optarg, 'N'); break;
      case 'W': o.work = ParseCount(optarg, 'W'); break;
      case 'R': o.routes = ParseCount(optarg, 'R'); break;
      case 'S': o.sendTo = ParseCount(optarg, 'S'); break;
      case 'K': o.kills = ParseCount(optarg, 'K'); break;
      case 'T': o.strays = ParseCount(optarg, 'T'); break;
      case 'O': o.floFiles = ParseCount(optarg, 'O'); break;
      case 'B': o.bigBytes = uint64_t(ParseCount(optarg, 'B')); break;
      case 'A': o.bigDir = optarg; break;
      case 'L': o.hostPathAttaches = true; break;
      case 'V': o.oldMessages = ParseCount(optarg, 'V'); break;
      case 'x': o.seed = uint64_t(ParseCount(optarg, 'x')); break;
      case 'P': o.planPath = optarg; break;
      case 'M': o.metaPath = optarg; break;
      case 'Z': o.fourD = true; break;
      default: Die("usage: gen_node -d DIR [-N n] [-W n] [-R n] [-S n] [-K n] [-T n] "
                   "[-O n] [-B bytes -A dir] [-L] [-V n] [-x seed] [-P plan] [-M meta] [-Z]");
    }
  }
  if (o.dir.empty() || o.dir[0] != '/') Die("-d must name an absolute directory");
  while (o.dir.size() > 1 && o.dir.back() == '/') o.dir.pop_back();
  if (o.routes < 0) o.routes = o.messages / 2;
  if (o.routes < 1) o.routes = 1;
  if (o.routes > 60000) Die("at most 60000 routes");
  if (o.sendTo > o.routes) o.sendTo = o.routes;
  if (o.bigBytes > 0 && (o.bigDir.empty() || o.bigDir[0] != '/'))
    Die("-B needs an absolute -A directory");
  if (o.floFiles > 0 && o.messages + 50 * o.floFiles + 1 > kMaxMessageNumber)
    Die("-O needs message numbers for every entry: N + 50 * F must stay below 32767");
  long valid = std::min(o.messages, long(kMaxMessageNumber));
  if (o.work > valid) Die("-W is larger than the message numbers that can be worked");
  if (o.oldMessages > 0 && o.messages + o.oldMessages > kMaxMessageNumber)
    Die("-V needs message numbers: N + V must stay below 32768");
  return o;
}

// The node's addresses: its own, a few hundred via nodes (net 2), R routed
// destinations (nets from 100), and nodes without a route (nets from 5000).
struct Network {
  std::vector<NodeAddress> vias;
  std::vector<NodeAddress> routed;  // destination i goes via vias[routeVia[i]]
  std::vector<size_t> routeVia;

  NodeAddress Unrouted(std::mt19937_64& rng) const {
    return {int16_t(5000 + rng() % 1000), int16_t(1 + rng() % 500)};
  }
  NodeAddress AnyRouted(std::mt19937_64& rng) const { return routed[rng() % routed.size()]; }
};

Network MakeNetwork(long routes, std::mt19937_64& rng) {
  Network net;
  size_t viaCount = size_t(std::clamp(routes / 10, 1L, 300L));
  for (size_t i = 0; i < viaCount; ++i) net.vias.push_back({2, int16_t(i + 1)});
  for (long i = 0; i < routes; ++i) {
    net.routed.push_back({int16_t(100 + i / 200), int16_t(1 + i % 200)});
    net.routeVia.push_back(rng() % viaCount);
  }
  return net;
}

const char* const kWords[] = {
    "the", "node", "file", "mail", "net", "echo", "sysop", "please", "send", "thanks",
    "route", "hub", "modem", "call", "night", "zone", "list", "update", "weekly", "archive",
    "board", "message", "reply", "about", "which", "would", "could", "should", "there", "today",
};
const char* const kNames[] = {
    "John Smith", "Mary Jones", "Sysop", "Tom Jennings", "Ken Kaplan", "Ann Lee",
    "Bob Hartman", "Wynn Wagner", "Vince Perriello", "Ben Baker", "Jim Ryan", "Sue Gray",
};

// A message text of about `bytes` bytes: a few kludge lines and lines of
// words, each line ended by a CR.
std::string MakeText(size_t bytes, std::mt19937_64& rng, NodeAddress from) {
  char line[96];
  std::snprintf(line, sizeof line, "\x01MSGID: 1:%s %08llx\r", Addr(from).c_str(),
                (unsigned long long)(rng() & 0xffffffffu));
  std::string text = line;
  text += "\x01PID: Editor 2.1\r";
  while (text.size() < bytes) {
    std::string l;
    while (l.size() < 60) {
      if (!l.empty()) l.push_back(' ');
      l += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    }
    l.push_back('\r');
    text += l;
  }
  text.resize(bytes);
  text.back() = '\r';
  return text;
}

// Bytes of a file's content, cheap to make for large sizes.
std::string FileContent(size_t bytes, std::mt19937_64& rng) {
  std::string s(bytes, '\0');
  for (size_t i = 0; i < bytes; i += 8) {
    uint64_t v = rng();
    std::memcpy(&s[i], &v, std::min<size_t>(8, bytes - i));
  }
  return s;
}

void MakeBigFile(const std::string& path, uint64_t bytes, std::mt19937_64& rng) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) == bytes) return;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("can't create " + path + ": " + std::strerror(errno));
  std::string block = FileContent(1 << 20, rng);
  for (uint64_t done = 0; done < bytes;) {
    size_t n = size_t(std::min<uint64_t>(block.size(), bytes - done));
    block[0] = char(done >> 20);  // no two blocks alike
    ssize_t w = write(fd, block.data(), n);
    if (w <= 0) Die("can't write " + path + ": " + std::strerror(errno));
    done += uint64_t(w);
  }
  close(fd);
}

enum class Kind {
  Plain, Sent, MarkedOrphan, LocalCrash, Direct,                     // no work
  TransitIn, TransitLocal, Originate, ArcOriginate, Arrival, Killed, NoRoute,  // work
};

struct Counts {
  long byKind[12] = {};
  long keptMessages = 0;
  uint64_t keptTextBytes = 0;
  long flo = 0, floEntries = 0, floExported = 0;
  long old = 0;
};

class Generator {
 public:
  explicit Generator(const Options& o)
      : o_(o), rng_(o.seed), net_(MakeNetwork(o.routes, rng_)) {
    // The via line's date holds the years since 1900: three digits from 2000.
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    viaLine_ = std::string(kViaPrefix) + Addr(kOwn) + ", 01/01/" +
               std::to_string(local.tm_year) + " 00:00:00\n\r\n";
  }

  void Run() {
    for (const char* d : {"", "/netmail", "/files", "/arc", "/out", "/src"}) MakeDir(o_.dir + d);
    WriteControlFile();
    WriteMessages();
    WriteStrays();
    if (o_.floFiles > 0) WriteFloFiles();
    if (o_.bigBytes > 0) WriteBigAttach();
    for (long i = 1; i <= o_.oldMessages; ++i) WriteOldMessage(o_.messages + i);
    if (!o_.planPath.empty()) WriteFile(o_.planPath, plan_);
    if (!o_.metaPath.empty()) WriteFile(o_.metaPath, Meta());
  }

 private:
  std::string Abs(const std::string& rel) const { return o_.dir + "/" + rel; }
  std::string Dos(const std::string& rel) const { return DosPath(Abs(rel)); }

  void Plan(char op, const std::string& a, const std::string& b) {
    plan_ += op;
    plan_ += ' ';
    plan_ += a;
    if (!b.empty()) {
      plan_ += ' ';
      plan_ += b;
    }
    plan_ += '\n';
  }
  void Plan(char op, const std::string& a, size_t size) { Plan(op, a, std::to_string(size)); }
  std::string FloorName(const char* dir) { return std::string(dir) + "/FLOOR" + std::to_string(++floorSerial_) + ".DAT"; }

  void WriteControlFile() {
    std::string c = "; Synthetic node for the benchmark\r\n";
    // A destination as the control file names it: zone:net/node, and
    // every tenth one's point 1 beside it, with -Z.
    auto dest = [&](size_t i, NodeAddress a) {
      if (!o_.fourD) return Addr(a);
      std::string w = "1:" + Addr(a);
      if (i % 10 == 0) w += " 1:" + Addr(a) + ".1";
      return w;
    };
    c += o_.fourD ? "NODE 1:" + Addr(kOwn) + "\r\nAKA 2:" + Addr(kOwn) + " 1:" + Addr(kOwn) + ".9\r\n"
                  : "NODE " + Addr(kOwn) + "\r\n";
    c += "MSGS " + o_.dir + "/netmail\r\n";
    c += "FILES " + o_.dir + "/files\r\n";
    c += "ARCMAIL " + o_.dir + "/arc\r\n";
    c += "OUTBOUND " + o_.dir + "/out\r\n";
    for (const std::string& k : KillNames()) c += "KILL " + k + "\r\n";
    // One ROUTE-TO line per via node and at most ten destinations, so that
    // no line comes near the reader's 131-character piece.
    std::vector<std::vector<NodeAddress>> byVia(net_.vias.size());
    for (size_t i = 0; i < net_.routed.size(); ++i) byVia[net_.routeVia[i]].push_back(net_.routed[i]);
    for (size_t v = 0; v < byVia.size(); ++v) {
      const size_t perLine = o_.fourD ? 7 : 10;  // the longer words of -Z
      for (size_t i = 0; i < byVia[v].size(); i += perLine) {
        c += "ROUTE-TO ";
        c += Addr(net_.vias[v]);
        for (size_t j = i; j < std::min(i + perLine, byVia[v].size()); ++j)
          c.append(" ").append(dest(j, byVia[v][j]));
        c += "\r\n";
      }
    }
    for (long i = 0; i < o_.sendTo; i += 10) {
      c += "SEND-TO";
      for (long j = i; j < std::min(i + 10, o_.sendTo); ++j)
        c.append(" ").append(Addr(net_.routed[size_t(j)]));
      c += "\r\n";
    }
    WriteFile(o_.dir + "/Hopcarry.Ctl", c);
    // A node the programs have run on before: its run lock stays behind
    // (the first run's creating it costs one more read of the area).
    WriteFile(o_.dir + "/netmail/HOPCARRY.LCK", "");
    // The longest subject is a transit path: FILES, a backslash, 12 characters.
    if (o_.dir.size() + 20 > hc::kMaxSubject) Die("directory too long for a message subject");
  }

  std::vector<std::string> KillNames() const {
    std::vector<std::string> names;
    for (long i = 0; i < o_.kills; ++i) names.push_back("ROBOT" + std::to_string(i + 1));
    return names;
  }

  // A transit name as another node made it; unique within this node.
  std::string RemoteTransitName() {
    long serial = transitSerial_++;
    return hc::TransitNameFor(NodeAddress{3, int16_t(1 + serial / (1 << 20))},
                              uint32_t(serial % (1 << 20)));
  }

  // Which kind each message number gets: the work and the plain attaches
  // that the forwarder keeps need numbers it can rewrite (up to 32767).
  std::vector<Kind> Kinds() {
    std::vector<Kind> kinds(size_t(o_.messages) + 1, Kind::Plain);
    std::vector<long> workable;
    for (long n = 1; n <= std::min(o_.messages, long(kMaxMessageNumber)); ++n) workable.push_back(n);
    std::shuffle(workable.begin(), workable.end(), rng_);
    size_t next = 0;
    for (long i = 0; i < o_.work; ++i) {
      static const Kind kMix[20] = {
          Kind::TransitIn, Kind::TransitIn, Kind::TransitIn, Kind::TransitIn, Kind::TransitIn,
          Kind::TransitIn, Kind::TransitIn, Kind::TransitIn, Kind::TransitLocal, Kind::TransitLocal,
          Kind::Originate, Kind::Originate, Kind::Originate, Kind::Originate, Kind::ArcOriginate,
          Kind::Arrival, Kind::Arrival, Kind::Arrival, Kind::Killed, Kind::NoRoute};
      Kind k = o_.hostPathAttaches ? Kind::Originate : kMix[i % 20];
      if (k == Kind::Killed && o_.kills == 0) k = Kind::Arrival;
      kinds[size_t(workable[next++])] = k;
    }
    long direct = std::min<long>(o_.messages * 3 / 100, long(workable.size() - next));
    for (long i = 0; i < direct; ++i) kinds[size_t(workable[next++])] = Kind::Direct;
    for (long n = 1; n <= o_.messages; ++n) {
      if (kinds[size_t(n)] != Kind::Plain) continue;
      unsigned r = unsigned(rng_() % 1000);
      if (r < 40) kinds[size_t(n)] = Kind::Sent;
      else if (r < 65) kinds[size_t(n)] = Kind::MarkedOrphan;
      else if (r < 80) kinds[size_t(n)] = Kind::LocalCrash;
    }
    return kinds;
  }

  void WriteMessages() {
    std::vector<Kind> kinds = Kinds();
    for (long n = 1; n <= o_.messages; ++n) WriteMessage(n, kinds[size_t(n)]);
  }

  void WriteMessage(long number, Kind kind) {
    const std::string rel = "netmail/" + std::to_string(number) + ".msg";
    NodeAddress from = net_.Unrouted(rng_);
    NodeAddress to = kOwn;
    uint16_t attr = 0;
    std::string subject = "Hello";
    std::string kludge;  // a transit kludge line in front of the text
    std::string after;   // plan lines behind the message's own step
    std::string sender = kNames[rng_() % (sizeof kNames / sizeof kNames[0])];
    size_t textBytes = 1024 - hc::kHeaderSize + rng_() % 3072;
    size_t newSize = 0;  // 0: not rewritten
    counts_.byKind[int(kind)]++;

    switch (kind) {
      case Kind::Plain:
        if (rng_() % 2) to = net_.AnyRouted(rng_);
        break;
      case Kind::Sent:
      case Kind::MarkedOrphan:
        attr = hc::AttrFileAttached | (kind == Kind::Sent ? hc::AttrSent : hc::AttrOrphan);
        subject = RemoteTransitName();
        to = net_.AnyRouted(rng_);
        break;
      case Kind::LocalCrash: {
        // Waiting for the mailer: its file stays referenced.
        attr = hc::AttrFileAttached | hc::AttrCrash | hc::AttrLocal;
        from = kOwn;
        to = net_.AnyRouted(rng_);
        subject = RemoteTransitName();
        WriteFile(Abs("files/" + subject), FileContent(512, rng_));
        break;
      }
      case Kind::Direct:
        attr = hc::AttrFileAttached | hc::AttrLocal;
        from = kOwn;
        to = net_.Unrouted(rng_);
        subject = Dos("src/D" + std::to_string(number) + ".ZIP");
        break;
      case Kind::TransitIn:
      case Kind::TransitLocal:
      case Kind::NoRoute:
      case Kind::Arrival:
      case Kind::Killed: {
        subject = RemoteTransitName();
        NodeAddress start = net_.Unrouted(rng_);
        NodeAddress final = kind == Kind::NoRoute ? net_.Unrouted(rng_)
                            : (kind == Kind::Arrival || kind == Kind::Killed) ? kOwn
                                                                               : net_.AnyRouted(rng_);
        std::string original = "F" + std::to_string(number) + ".ZIP";
        kludge = hc::TransitKludge(start, final, original);
        attr = hc::AttrFileAttached | hc::AttrPrivate;
        from = net_.vias[rng_() % net_.vias.size()];
        if (kind == Kind::TransitLocal) {
          attr |= hc::AttrLocal;
          from = kOwn;
        } else if (kind == Kind::TransitIn && rng_() % 4 == 0) {
          attr |= hc::AttrCrash;
        }
        if (kind == Kind::Killed) sender = KillNames()[rng_() % size_t(o_.kills)];
        WriteFile(Abs("files/" + subject), FileContent(1024 + rng_() % 15360, rng_));
        break;
      }
      case Kind::Originate: {
        attr = hc::AttrFileAttached | hc::AttrLocal;
        from = kOwn;
        to = net_.AnyRouted(rng_);
        std::string src = "src/S" + std::to_string(number) + ".ZIP";
        subject = o_.hostPathAttaches ? Abs(src) : Dos(src);
        WriteFile(Abs(src), FileContent(1024 + rng_() % 64512, rng_));
        // The copy's data and name on disk before the message names it.
        Plan('C', src, FloorName("files"));
        Plan('S', "files", "");
        break;
      }
      case Kind::ArcOriginate: {
        attr = hc::AttrFileAttached | hc::AttrLocal;
        from = kOwn;
        to = net_.AnyRouted(rng_);
        sender = "ARCmail";
        subject = "0001" + std::to_string(number) + ".MO0";
        WriteFile(Abs("arc/" + subject), FileContent(1024 + rng_() % 64512, rng_));
        // The transit name on disk before the message names it; the message
        // on disk before the source name goes.
        Plan('L', "arc/" + subject, FloorName("files"));
        Plan('S', "files", "");
        after = "S netmail\nD arc/" + subject + "\nE arc/" + subject + "\n";
        break;
      }
    }

    hc::MessageHeader h = hc::ZeroHeader();
    hc::SetFieldText(h.fromUserName, sender);
    hc::SetFieldText(h.toUserName, kNames[rng_() % (sizeof kNames / sizeof kNames[0])]);
    if (!hc::SetFieldText(h.subject, subject)) Die("subject too long: " + subject);
    hc::SetFieldText(h.dateTime, " 1 Jan 87  12:00:00");
    h.origNet = from.net;
    h.origNode = from.node;
    h.destNet = to.net;
    h.destNode = to.node;
    h.attribute = attr;

    std::string text = MakeText(textBytes, rng_, from);
    std::string bytes(hc::HeaderBytes(h));
    bytes += kludge;
    bytes += text;
    bytes.push_back('\0');
    WriteFile(Abs(rel), bytes);

    switch (kind) {
      case Kind::TransitIn: newSize = bytes.size() + viaLine_.size(); break;
      case Kind::TransitLocal:
      case Kind::NoRoute: newSize = bytes.size(); break;
      case Kind::Originate:
      case Kind::ArcOriginate:
        newSize = bytes.size() + hc::TransitKludge(kOwn, to, hc::FileNamePart(subject)).size();
        break;
      case Kind::Arrival:
      case Kind::Killed:
        // The own name as a second name, on disk before the message stops
        // naming the transit name; the message's new state on disk before
        // the transit name goes.
        Plan('L', "files/" + subject, "files/F" + std::to_string(number) + ".ZIP");
        Plan('S', "files", "");
        if (kind == Kind::Killed) Plan('D', rel, "");
        else newSize = bytes.size() - kludge.size();
        after = "S netmail\nD files/" + subject + "\n";
        break;
      default: break;
    }
    if (newSize != 0) Plan('R', rel, newSize);
    plan_ += after;
    bool kept = attr & hc::AttrFileAttached && !(attr & (hc::AttrSent | hc::AttrOrphan)) &&
                kind != Kind::LocalCrash;
    if (kept) {
      counts_.keptMessages++;
      counts_.keptTextBytes += text.size();
    }
  }

  void WriteStrays() {
    // Transit files no message names: the clean-up removes them. With -O it
    // looks at out/ and removes the empty ones.
    for (long i = 0; i < o_.strays; ++i) {
      std::string rel = (o_.floFiles > 0 ? "out/" : "files/") + RemoteTransitName();
      WriteFile(Abs(rel), o_.floFiles > 0 ? std::string() : FileContent(1024 + rng_() % 8192, rng_));
      Plan('D', rel, "");
    }
  }

  void WriteFloFiles() {
    static const char* const kFlavours[] = {"FLO", "CLO", "HLO"};
    long highest = o_.messages;
    bool journaled = false;
    for (long f = 0; f < o_.floFiles; ++f) {
      // Seven in ten go to routed nodes, the rest to nodes without a route.
      bool routed = size_t(f) < net_.routed.size() && rng_() % 10 < 7;
      NodeAddress dest = routed ? net_.routed[size_t(f)]
                                : NodeAddress{int16_t(5000 + f / 500), int16_t(1 + f % 500)};
      char name[16];
      std::snprintf(name, sizeof name, "%04X%04X.%s", unsigned(uint16_t(dest.net)),
                    unsigned(uint16_t(dest.node)), kFlavours[f % 3]);
      int entries = 1 + int(rng_() % 50);
      // One journal record for the whole FLO file, on disk before any of
      // its entries is sent on.
      if (routed) Plan('J', "out/HOPCARRY.JNL", size_t(entries) * 80);
      std::string content;
      for (int e = 0; e < entries; ++e) {
        bool truncate = rng_() % 10 < 3;
        std::string src = "src/Q" + std::to_string(f) + "_" + std::to_string(e) + ".ZIP";
        WriteFile(Abs(src), FileContent(1024 + rng_() % 16384, rng_));
        std::string path = Dos(src);
        if (path.size() > 64) Die("FLO path too long: " + path);
        content += (truncate ? "#" : "") + path + "\r\n";
        counts_.floEntries++;
        if (!routed) continue;
        counts_.floExported++;
        Plan(truncate ? 'L' : 'C', src, FloorName("out"));
        Plan('S', "out", "");
        Plan('W', "netmail/" + std::to_string(++highest) + ".msg",
             hc::kHeaderSize + hc::TransitKludge(kOwn, dest, hc::FileNamePart(path)).size() + 1);
        if (truncate) plan_ += "S netmail\nD " + src + "\nE " + src + "\n";
      }
      WriteFile(Abs(std::string("out/") + name), content);
      if (routed) {
        Plan('D', std::string("out/") + name, "");
        journaled = true;
      }
      counts_.flo++;
    }
    // The journal goes once the new messages and the FLO files written anew
    // are on disk.
    if (journaled) plan_ += "S netmail\nS out\nD out/HOPCARRY.JNL\n";
  }

  void WriteBigAttach() {
    MakeDir(o_.bigDir);
    std::string src = o_.bigDir + "/BIG.DAT";
    MakeBigFile(src, o_.bigBytes, rng_);
    long number = o_.messages + 1;
    if (number > kMaxMessageNumber) Die("-B needs a message number below 32768");
    NodeAddress to = net_.routed[0];
    hc::MessageHeader h = hc::ZeroHeader();
    hc::SetFieldText(h.fromUserName, "Sysop");
    hc::SetFieldText(h.toUserName, "Sysop");
    if (!hc::SetFieldText(h.subject, DosPath(src))) Die("subject too long: " + src);
    hc::SetFieldText(h.dateTime, " 1 Jan 87  12:00:00");
    h.origNet = kOwn.net;
    h.origNode = kOwn.node;
    h.destNet = to.net;
    h.destNode = to.node;
    h.attribute = hc::AttrFileAttached | hc::AttrLocal;
    std::string text = "Big file\r";
    std::string bytes(hc::HeaderBytes(h));
    bytes += text;
    bytes.push_back('\0');
    std::string rel = "netmail/" + std::to_string(number) + ".msg";
    WriteFile(Abs(rel), bytes);
    Plan('C', src, FloorName("files"));
    Plan('S', "files", "");
    Plan('R', rel, bytes.size() + hc::TransitKludge(kOwn, to, "BIG.DAT").size());
    counts_.byKind[int(Kind::Originate)]++;
    counts_.keptMessages++;
    counts_.keptTextBytes += text.size();
  }

  // A message as the earlier version left it: from "Hopcarry", its old
  // transit path as subject, six addressing lines in front of the text.
  void WriteOldMessage(long number) {
    const std::string old = "files/V" + std::to_string(number) + ".OLD";
    WriteFile(Abs(old), FileContent(1024 + rng_() % 15360, rng_));
    NodeAddress start = net_.Unrouted(rng_), final = net_.AnyRouted(rng_);
    std::string original = "F" + std::to_string(number) + ".ZIP";
    std::string lines = "Forwarded by Hopcarry\r\nDEST: " + Addr(final) + "\r\nORIG: " +
                        Addr(start) + "\r\nFLAGS: 403\r\nFILE: " + original +
                        "\r\nSENDER: Sysop\r\n";
    hc::MessageRecord rec;
    hc::MessageHeader& h = rec.Header;
    hc::SetFieldText(h.fromUserName, "Hopcarry");
    hc::SetFieldText(h.toUserName, "Sysop");
    if (!hc::SetFieldText(h.subject, Dos(old))) Die("subject too long: " + old);
    hc::SetFieldText(h.dateTime, " 1 Jan 87  12:00:00");
    h.origNet = kOwn.net;
    h.origNode = kOwn.node;
    h.destNet = net_.vias[0].net;
    h.destNode = net_.vias[0].node;
    h.attribute = hc::AttrFileAttached | hc::AttrKillSent;
    rec.Text = MakeText(1024 - hc::kHeaderSize + rng_() % 3072, rng_, kOwn);
    std::string bytes(hc::HeaderBytes(h));
    bytes += lines;
    bytes += rec.Text;
    bytes.push_back('\0');
    const std::string rel = "netmail/" + std::to_string(number) + ".msg";
    WriteFile(Abs(rel), bytes);
    // The new transit name as a second name, on disk before the message
    // names it; the message on disk before the old name goes.
    rec.StartNode = hc::From2D(start);
    rec.FinalDestination = hc::From2D(final);
    rec.OriginalFileName = original;
    Plan('L', old, FloorName("files"));
    Plan('S', "files", "");
    Plan('R', rel, hc::EncodeMessageFile(rec, true, "").size());
    plan_ += "S netmail\nD " + old + "\n";
    counts_.old++;
  }

  std::string Meta() const {
    const long* k = counts_.byKind;
    auto n = [&](Kind kind) { return k[int(kind)]; };
    std::string m;
    auto add = [&](const char* key, uint64_t v) { m += std::string(key) + "=" + std::to_string(v) + "\n"; };
    m += "own=" + Addr(kOwn) + "\n";  // for the floor's -o
    add("messages", uint64_t(o_.messages));
    add("work", uint64_t(o_.work));
    add("routes", net_.routed.size());
    add("vias", net_.vias.size());
    add("sendto", uint64_t(o_.sendTo));
    add("kills", uint64_t(o_.kills));
    add("strays", uint64_t(o_.strays));
    add("plain", uint64_t(n(Kind::Plain)));
    add("sent", uint64_t(n(Kind::Sent)));
    add("marked_orphan", uint64_t(n(Kind::MarkedOrphan)));
    add("local_crash", uint64_t(n(Kind::LocalCrash)));
    add("direct", uint64_t(n(Kind::Direct)));
    add("unnumbered", uint64_t(std::max(0L, o_.messages - kMaxMessageNumber)));
    add("kept_messages", uint64_t(counts_.keptMessages));
    add("kept_text_bytes", counts_.keptTextBytes);
    add("flo_files", uint64_t(counts_.flo));
    add("flo_entries", uint64_t(counts_.floEntries));
    add("flo_exported", uint64_t(counts_.floExported));
    add("expect_converting", uint64_t(counts_.old));
    // The per-message lines of a run with -E.
    add("expect_in_transit", uint64_t(n(Kind::TransitIn) + n(Kind::TransitLocal)));
    add("expect_sending", uint64_t(n(Kind::Originate) + n(Kind::ArcOriginate)));
    add("expect_arrived", uint64_t(n(Kind::Arrival) + n(Kind::Killed)));
    add("expect_killed", uint64_t(n(Kind::Killed)));
    add("expect_orphan", uint64_t(n(Kind::NoRoute)));
    return m;
  }

  const Options& o_;
  std::mt19937_64 rng_;
  Network net_;
  std::string viaLine_;
  std::string plan_;
  Counts counts_;
  long transitSerial_ = 1;
  long floorSerial_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  Generator(o).Run();
  return 0;
}
