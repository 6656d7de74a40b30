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

}  // namespace

void ScanOutbound(RunContext& ctx) {
  ctx.Print("\nScanning Opus Outbound area...\n");

  // A directory that is missing has no FLO files; one that cannot be listed
  // may have some, which the export journal must not take for gone.
  std::vector<host::ListedFile> listed;
  int err = ctx.env.ListDirectory(ctx.config.OutboundDir, kFloPattern, &listed);
  if (err != 0 && err != ENOENT) ctx.OutboundListed = false;
  if (err != 0) ctx.FloFilesFullyRead = false;

  std::vector<FloFile> found;  // in listing order; reversed onto the list below
  for (const host::ListedFile& lf : listed) {
    if (lf.name.empty()) break;
    if (lf.size == 0) {
      ctx.Debug(Format("FLO file %s is empty\n", lf.name.c_str()));
      continue;
    }
    std::string path = ctx.config.OutboundDir + lf.name;
    ctx.Debug("\nReading Opus FLO file " + path + "\n");

    if (lf.size > kMaxFloFile) {
      ctx.Print("Hopcarry ERROR: '" + path + "' is too large for a FLO file\n");
      // By its name on disk, as the journal names it.
      ctx.UnreadFloFiles.insert(lf.diskName.empty() ? lf.name : lf.diskName);
      ctx.FloFilesFullyRead = false;
      continue;
    }
    FloFile flo;
    if (!FloDestination(lf.name, &flo.Destination)) {
      // Without a destination the file can be neither exported nor written
      // back; it is the mailer's, or someone else's.
      ctx.Print("Hopcarry ERROR: '" + path + "' is not a FLO file name\n");
      continue;
    }
    // Under its own name: two FLO files whose names differ only in case
    // are two files.
    flo.FileName = lf.diskName.empty() ? lf.name : lf.diskName;
    // A mailer or tosser must not change the file between this reading and
    // its writing back: the node's busy flag comes first. A node that is
    // busy is listed unread, for the export to report.
    if (ctx.run.ExportFlag && ctx.BusyFlags().Hold(ctx.config.OutboundDir, flo.FileName) != 0) {
      ctx.FloFilesFullyRead = false;
      found.push_back(std::move(flo));
      continue;
    }
    std::string text;
    if (host::ReadTextFile(ctx.env, ctx.config.OutboundDir + flo.FileName, &text) != 0) {
      ctx.Print("Hopcarry ERROR: Can't open '" + path + "' for reading\n");
      ctx.UnreadFloFiles.insert(flo.FileName);
      ctx.FloFilesFullyRead = false;
      continue;
    }
    ctx.Debug(Format("\nThese files are going to: %d/%d\n", flo.Destination.net,
                     flo.Destination.node));

    flo.Entries = ParseFloText(text);
    for (const FloEntry& e : flo.Entries) {
      if (e.Done()) continue;
      ctx.Debug("\tsending: " + e.Path + "," + Treatment(e));
      ++flo.FileCount;
    }
    flo.ReadCount = flo.FileCount;
    // Newest first, as every list of the run.
    std::reverse(flo.Entries.begin(), flo.Entries.end());
    ctx.Debug(Format("There are %d files going to %d/%d\n", flo.FileCount,
                     flo.Destination.net, flo.Destination.node));
    found.push_back(std::move(flo));
  }

  std::reverse(found.begin(), found.end());
  ctx.FloList.insert(ctx.FloList.begin(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
}

}  // namespace hc
