#include "forwarder/outbound_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/format.h"
#include "common/node_files.h"
#include "forwarder/busy_flag.h"
#include "forwarder/run_context.h"

namespace hc {
namespace {

constexpr uint64_t kMaxFloFile = 0xFFFFFFFFull;  // sizes are 32-bit counts

bool IsPrefix(char c) { return c == '#' || c == '^' || c == '-' || c == '~' || c == '!'; }

// The entries of a FLO file's text in file order: one per line that is not
// empty, with its prefix character apart. Lines end at LF; a last line
// without one keeps all its characters.
std::vector<FloEntry> ParseFloText(const std::string& text) {
  std::vector<FloEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      FloEntry e;
      if (IsPrefix(text[start])) e.Prefix = text[start];
      e.Truncate = e.Prefix == '#';
      size_t from = e.Prefix != '\0' ? start + 1 : start;
      e.Path.assign(text, from, end - from);
      entries.push_back(std::move(e));
    }
    start = end + 1;
  }
  return entries;
}

const char* Treatment(const FloEntry& e) {
  if (e.Truncate) return "(truncate)\n";
  if (e.DeleteAfterSending()) return "(delete)\n";
  return "(no truncate)\n";
}

// Where the FLO files of one directory go: its zone, and for a point
// directory its boss node.
struct FlowDirectory {
  std::string prefix;  // from the outbound directory, with its separator; "" for the outbound
  int16_t zone = 0;
  bool points = false;
  NodeAddress boss;
};

// A directory that is missing has no FLO files; one that cannot be listed
// may have some, which the export journal must not take for gone.
void NoteListing(RunContext& ctx, int err) {
  if (err != 0 && err != ENOENT) ctx.OutboundListed = false;
  if (err != 0 && err != ENOENT) ctx.FloFilesFullyRead = false;
}

// The full address a FLO file of the directory is named for.
bool FloAddress(const FlowDirectory& d, const std::string& name, FtnAddress* final) {
  NodeAddress named;
  if (!FloDestination(name, &named)) return false;
  if (!d.points) {
    *final = FtnAddress(d.zone, named.net, named.node, 0);
    return true;
  }
  // "0000pppp": the point number in the last four digits.
  if (named.net != 0 || named.node <= 0) return false;
  *final = FtnAddress(d.zone, d.boss.net, d.boss.node, named.node);
  return true;
}

void ScanDirectory(RunContext& ctx, const FlowDirectory& d, std::vector<FloFile>* found) {
  const std::string dir = ctx.config.OutboundDir + d.prefix;
  const bool top = d.prefix.empty();
  // The outbound's own stale flags went before the scan.
  if (!top) RemoveStaleBusyFlags(ctx.env, dir);
  std::vector<host::ListedFile> listed;
  int err = ctx.env.ListDirectory(dir, kFloPattern, &listed);
  if (top) {
    if (err != 0 && err != ENOENT) ctx.OutboundListed = false;
    if (err != 0) ctx.FloFilesFullyRead = false;
  } else {
    NoteListing(ctx, err);
  }

  for (const host::ListedFile& lf : listed) {
    if (lf.name.empty()) break;
    if (lf.size == 0) {
      ctx.Debug(Format("FLO file %s is empty\n", (d.prefix + lf.name).c_str()));
      continue;
    }
    std::string path = dir + lf.name;
    ctx.Debug("\nReading Opus FLO file " + path + "\n");

    // By its name on disk, as the journal names it.
    const std::string fileName = d.prefix + (lf.diskName.empty() ? lf.name : lf.diskName);
    if (lf.size > kMaxFloFile) {
      ctx.Print("Hopcarry ERROR: '" + path + "' is too large for a FLO file\n");
      ctx.UnreadFloFiles.insert(fileName);
      ctx.FloFilesFullyRead = false;
      continue;
    }
    FloFile flo;
    if (!FloAddress(d, lf.name, &flo.Final)) {
      // Without a destination the file can be neither exported nor written
      // back; it is the mailer's, or someone else's.
      ctx.Print("Hopcarry ERROR: '" + path + "' is not a FLO file name\n");
      continue;
    }
    flo.Destination = flo.Final.Node();
    // Under its own name: two FLO files whose names differ only in case
    // are two files.
    flo.FileName = fileName;
    // A mailer or tosser must not change the file between this reading and
    // its writing back: the node's busy flag comes first. A node that is
    // busy is listed unread, for the export to report.
    if (ctx.run.ExportFlag && ctx.BusyFlags().Hold(ctx.config.OutboundDir, flo.FileName) != 0) {
      ctx.FloFilesFullyRead = false;
      found->push_back(std::move(flo));
      continue;
    }
    std::string text;
    if (host::ReadTextFile(ctx.env, ctx.config.OutboundDir + flo.FileName, &text) != 0) {
      ctx.Print("Hopcarry ERROR: Can't open '" + path + "' for reading\n");
      ctx.UnreadFloFiles.insert(flo.FileName);
      ctx.FloFilesFullyRead = false;
      continue;
    }
    const std::string to = top ? Format("%d/%d", flo.Destination.net, flo.Destination.node)
                               : AddressText(flo.Final);
    ctx.Debug("\nThese files are going to: " + to + "\n");

    flo.Entries = ParseFloText(text);
    for (const FloEntry& e : flo.Entries) {
      if (e.Done()) continue;
      ctx.Debug("\tsending: " + e.Path + "," + Treatment(e));
      ++flo.FileCount;
    }
    flo.ReadCount = flo.FileCount;
    // Newest first, as every list of the run.
    std::reverse(flo.Entries.begin(), flo.Entries.end());
    ctx.Debug(Format("There are %d files going to ", flo.FileCount) + to + "\n");
    found->push_back(std::move(flo));
  }
}

// The point directories of a zone's outbound, `zoneDir` (a prefix), in
// listing order.
void ScanPointDirectories(RunContext& ctx, const std::string& zoneDir, int16_t zone,
                          std::vector<FloFile>* found) {
  std::vector<host::ListedFile> dirs;
  NoteListing(ctx, ctx.env.ListSubdirectories(ctx.config.OutboundDir + zoneDir,
                                              kPointDirectoryPattern, &dirs));
  for (const host::ListedFile& ld : dirs) {
    FlowDirectory d{zoneDir + ld.diskName + "\\", zone, true, {}};
    if (PointDirectoryBoss(ld.name, &d.boss)) ScanDirectory(ctx, d, found);
  }
}

}  // namespace

void ScanOutbound(RunContext& ctx) {
  ctx.Print("\nScanning Opus Outbound area...\n");
  const std::string& outbound = ctx.config.OutboundDir;
  const int16_t ownZone = ctx.config.OwnAddress.zone;

  std::vector<FloFile> found;  // in listing order; reversed onto the list below
  ScanDirectory(ctx, FlowDirectory{"", ownZone, false, {}}, &found);
  ScanPointDirectories(ctx, "", ownZone, &found);

  // The other zones' outbounds beside it, for a node that knows its own:
  // "<outbound>.zzz" in the outbound's parent directory.
  const size_t end = outbound.find_last_not_of("\\/");
  const size_t cut = end == std::string::npos ? end : outbound.find_last_of("\\/:", end);
  const std::string name =
      end == std::string::npos ? "" : outbound.substr(cut == std::string::npos ? 0 : cut + 1,
                                                      cut == std::string::npos ? end + 1 : end - cut);
  if (ownZone != 0 && !name.empty() && name != "." && name != "..") {
    const std::string parent = cut == std::string::npos ? "" : outbound.substr(0, cut + 1);
    std::vector<host::ListedFile> zones;
    NoteListing(ctx, ctx.env.ListSubdirectories(parent, ZoneOutboundPattern(name), &zones));
    for (const host::ListedFile& lz : zones) {
      int16_t zone = 0;
      // The own zone's files are the outbound's.
      if (!ZoneOfOutbound(name, lz.name, &zone) || zone == ownZone) continue;
      const std::string prefix = "..\\" + lz.diskName + "\\";
      ScanDirectory(ctx, FlowDirectory{prefix, zone, false, {}}, &found);
      ScanPointDirectories(ctx, prefix, zone, &found);
    }
  }

  std::reverse(found.begin(), found.end());
  ctx.FloList.insert(ctx.FloList.begin(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
}

}  // namespace hc
