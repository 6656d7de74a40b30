#include "forwarder/transit_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <optional>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/file_check.h"
#include "common/file_checksum.h"
#include "common/error_line.h"
#include "common/format.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/subject_path.h"

namespace hc {
namespace {

// A transit file of another node that nothing names may be mail in flight:
// received before its message, which still waits in an untossed packet. It
// goes only once it is this old.
constexpr int64_t kForeignTransitAge = 7 * 24 * 60 * 60;

// The name a subject references, in capitals as listings give names.
std::string ReferencedName(const MessageHeader& h) { return ReferenceKey(FieldText(h.subject)); }

// The names the messages with work attach; with ctx.ExtraReferences (looked
// up where it is, not copied: a big area's may hold tens of thousands),
// every name a message still wants.
std::unordered_set<std::string> NamedByMessages(const RunContext& ctx) {
  std::unordered_set<std::string> named;
  for (const MessageRecord& r : ctx.MessageList) named.insert(ReferencedName(r.Header));
  return named;
}

bool StillWanted(const RunContext& ctx, const std::unordered_set<std::string>& named,
                 const std::string& name) {
  return named.count(name) != 0 || ctx.ExtraReferences.count(name) != 0;
}

// The transit names this node made that are still about, so that this
// run's new names do not repeat them though the clean-up removes the files.
void NoteOwnSerials(RunContext& ctx, const std::vector<host::ListedFile>& listed) {
  uint32_t serial = 0;
  for (const host::ListedFile& f : listed)
    if (OwnTransitSerial(f.name, ctx.TransitOwner(), &serial)) ctx.Counter.NoteSerial(serial);
}

// Lists the transit files of `dir`. A directory that is not there has none;
// one that cannot be listed whole is left alone, and says so.
bool Listed(RunContext& ctx, const char* keyword, const std::string& dir, bool withSizes,
            std::vector<host::ListedFile>* listed) {
  int err = withSizes ? ctx.env.ListDirectory(dir, kTransitPattern, listed)
                      : ctx.env.ListDirectoryNames(dir, kTransitPattern, listed);
  if (err != 0 && err != ENOENT) ctx.Print(CantListLine(err, keyword, dir));
  return err == 0;
}

std::string CheckText(uint64_t size, uint32_t crc) {
  return Format("%" PRIu64 " bytes, CRC %08" PRIX32, size, crc);
}

// Whether the transit file `name` of `dir` must stay although it would go:
// a Sent message of this node names it with a file check that its size
// fails (a tosser that copied the file onto itself emptied it). Such a file
// is reported, never removed; one whose message or size cannot be read
// stays too. `listedSize` is the listing's, when it has sizes.
bool KeptAsDamaged(RunContext& ctx, const std::string& dir, const std::string& name,
                   std::optional<uint64_t> listedSize) {
  auto sent = ctx.SentTransitMessages.find(name);
  if (sent == ctx.SentTransitMessages.end()) return false;
  const std::string path = dir + name;
  uint64_t size = 0;
  if (listedSize) {
    size = *listedSize;
  } else if (int err = ctx.env.FileSize(path, &size); err != 0) {
    return err != ENOENT;  // a size that cannot be read: kept for a later run
  }
  const std::string message = MessagePath(ctx.config.MessageDir, sent->second);
  std::string bytes;
  int err = host::ReadWholeFile(ctx.env, message, &bytes);
  if (err == ENOENT) return false;  // gone since the scan: nothing records the file
  if (err != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't read '", err) + message + "'\n");
    return true;
  }
  std::optional<FileCheck> check;
  for (size_t at = std::min(bytes.size(), kHeaderSize); at < bytes.size() && bytes[at] != '\0';) {
    size_t end = bytes.find_first_of(std::string_view("\r\0", 2), at);
    if (end == std::string::npos) end = bytes.size();
    FileCheck c;
    if (bytes[at] == '\x01' &&
        ParseFileCheckLine(std::string_view(bytes).substr(at + 1, end - at - 1), &c)) {
      check = c;
      break;
    }
    at = end + (end < bytes.size() && bytes[end] == '\r');
  }
  if (!check || check->size == size) return false;
  FileCheck found;
  if ((err = ChecksumFile(ctx.env, path, &found)) != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't read '", err) + path + "'\n");
    return true;
  }
  ctx.Print(Format("Hopcarry ERROR: Message #%d: '", sent->second) + path + "' is " +
            CheckText(found.size, found.crc) + ", the file sent was " +
            CheckText(check->size, check->crc) + "\n");
  return true;
}

// FLO export leaves a transit file of length 0 behind once the mailer has
// sent and truncated it.
void DiscardEmptyOutboundFiles(RunContext& ctx, const std::string& dir,
                               const std::vector<host::ListedFile>& listed) {
  for (const host::ListedFile& f : listed) {
    std::string path = dir + f.name;
    ctx.Debug(Format("Length of '%s' is %llu bytes\n", path.c_str(),
                     static_cast<unsigned long long>(f.size)));
    if (f.size != 0 || KeptAsDamaged(ctx, dir, f.name, f.size)) continue;
    host::IgnoreError(ctx.env.Delete(path));  // an empty file: tried again next run
    ctx.Debug(Format("'%s' removed\n", path.c_str()));
  }
}

// A transit file that the FLO export made here and that nothing names any
// more: a tosser copies it to send it and never empties it. Nothing goes
// while a message, a FLO file or an unsettled export journal might still
// want it.
void DiscardUnnamedOutboundFiles(RunContext& ctx, const std::string& dir,
                                 const std::vector<host::ListedFile>& listed) {
  if (!ctx.NetmailFullyRead || !ctx.FloFilesFullyRead) return;
  uint64_t size = 0;
  // The journal's recovery may yet give such a file back to its entry.
  if (ctx.env.FileSize(ExportJournalPath(ctx.config.OutboundDir), &size) != ENOENT) return;
  std::unordered_set<std::string> named = NamedByMessages(ctx);
  for (const FloFile& flo : ctx.FloList)
    for (const FloEntry& e : flo.Entries) named.insert(ReferenceKey(e.Path));
  for (const host::ListedFile& f : listed) {
    if (f.size == 0 || StillWanted(ctx, named, f.name)) continue;
    if (!IsOwnTransitName(f.name, ctx.TransitOwner()) || KeptAsDamaged(ctx, dir, f.name, f.size))
      continue;
    std::string path = dir + f.name;
    ctx.Debug(Format("Deleting %s, unreferenced transit file\n", path.c_str()));
    host::IgnoreError(ctx.env.Delete(path));  // unreferenced: tried again next run
  }
}

// A transit file in FilesDir that no scanned message attaches any more. Only
// what is known to be unreferenced goes: when the netmail area was not read
// whole, a message we did not see may still want any of them. Of the rest,
// one this node made, or one a message that is done names, goes at once;
// another node's is kept until it is old.
void DiscardUnreferencedFiles(RunContext& ctx) {
  std::vector<host::ListedFile> listed;
  // Names alone: a transit file's size plays no part here.
  const bool whole = Listed(ctx, "FILES", ctx.config.FilesDir, /*withSizes=*/false, &listed);
  NoteOwnSerials(ctx, listed);
  if (!ctx.NetmailFullyRead) {
    ctx.Print("Hopcarry ERROR: netmail area not fully read, transit files kept\n");
    return;
  }
  if (!whole) return;
  const std::unordered_set<std::string> named = NamedByMessages(ctx);

  for (const host::ListedFile& f : listed) {
    if (StillWanted(ctx, named, f.name) ||
        KeptAsDamaged(ctx, ctx.config.FilesDir, f.name, std::nullopt))
      continue;
    std::string path = ctx.config.FilesDir + f.name;
    if (IsOwnTransitName(f.name, ctx.TransitOwner()) || ctx.PassedOverReferences.count(f.name)) {
      ctx.Debug(Format("Deleting %s, unreferenced transit file\n", path.c_str()));
      host::IgnoreError(ctx.env.Delete(path));  // unreferenced: tried again next run
      continue;
    }
    host::FileStamp stamp;
    // A time that cannot be read keeps the file: it may be in flight.
    if (ctx.env.Stamp(path, &stamp) != 0 ||
        ctx.env.Seconds() - stamp.modifiedNs / 1000000000 < kForeignTransitAge) {
      ctx.Debug(Format("Keeping %s, another node's transit file, maybe in flight\n",
                       path.c_str()));
      continue;
    }
    ctx.Print(Format("Deleting %s, another node's transit file older than seven days\n",
                     path.c_str()));
    host::IgnoreError(ctx.env.Delete(path));  // unreferenced: tried again next run
  }
}

}  // namespace

// Hidden temporary files a crash left behind: once plainly stale they go.
void DiscardStaleTemporaryFiles(RunContext& ctx) {
  // ARCMAIL too: a move leaves the empty file it puts under the source
  // name through a temporary there. A directory named twice is swept once.
  const std::string exportDir =
      ctx.config.OutboundDir.empty() ? "" : ExportDirectory(ctx.config.OutboundDir);
  const std::string* dirs[] = {&ctx.config.MessageDir, &ctx.config.FilesDir,
                               &ctx.config.OutboundDir, &exportDir, &ctx.config.ArcmailDir};
  for (size_t i = 0; i < std::size(dirs); ++i) {
    const std::string* dir = dirs[i];
    if (dir->empty()) continue;
    bool seen = false;
    for (size_t j = 0; j < i; ++j) seen = seen || *dirs[j] == *dir;
    if (seen) continue;
    std::vector<std::string> removed;
    // A leftover only takes room; the next run looks again.
    host::IgnoreError(host::RemoveStaleTemporaryFiles(ctx.env, *dir, &removed));
    for (const std::string& path : removed)
      ctx.Debug(Format("Removed '%s', a stale temporary file\n", path.c_str()));
  }
}

void DiscardTransitFiles(RunContext& ctx) {
  ctx.Print("\nDiscarding old in-transit files...\n");
  DiscardStaleTemporaryFiles(ctx);
  if (ctx.run.OpusFlag) {
    // The export's own directory, and the outbound itself: an older
    // version's transit files, and the tosser's copies where its packet
    // directory is the outbound.
    for (const std::string& dir :
         {ExportDirectory(ctx.config.OutboundDir), ctx.config.OutboundDir}) {
      std::vector<host::ListedFile> listed;
      if (!Listed(ctx, "OUTBOUND", dir, /*withSizes=*/true, &listed)) continue;
      NoteOwnSerials(ctx, listed);
      DiscardEmptyOutboundFiles(ctx, dir, listed);
      DiscardUnnamedOutboundFiles(ctx, dir, listed);
    }
  }
  // Files received for passing on lie in FilesDir in both forms.
  DiscardUnreferencedFiles(ctx);
}

}  // namespace hc
