#include "forwarder/transit_cleanup.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "common/format.h"
#include "common/node_files.h"
#include "common/stored_message.h"

namespace hc {
namespace {

// The file name part of a subject.
std::string FileNamePart(const MessageHeader& h) { return hc::FileNamePart(FieldText(h.subject)); }

// FLO export leaves a transit file of length 0 behind once the mailer has
// sent and truncated it.
void DiscardEmptyOutboundFiles(RunContext& ctx) {
  std::vector<host::ListedFile> listed;
  ctx.env.ListDirectory(ctx.config.OutboundDir, kTransitPattern, &listed);
  for (const host::ListedFile& f : listed) {
    std::string path = ctx.config.OutboundDir + f.name;
    ctx.Debug(Format("Length of '%s' is %llu bytes\n", path.c_str(),
                     static_cast<unsigned long long>(f.size)));
    if (f.size != 0) continue;
    ctx.env.Delete(path);
    ctx.Debug(Format("'%s' removed\n", path.c_str()));
  }
}

// A transit file in FilesDir that no scanned message attaches any more. Only
// what is known to be unreferenced goes: when the netmail area was not read
// whole, a message we did not see may still want any of them.
void DiscardUnreferencedFiles(RunContext& ctx) {
  if (!ctx.NetmailFullyRead) {
    ctx.Print("Hopcarry ERROR: netmail area not fully read, transit files kept\n");
    return;
  }
  std::unordered_set<std::string> referenced = ctx.ExtraReferences;
  for (const MessageRecord& r : ctx.MessageList) referenced.insert(FileNamePart(r.Header));

  std::vector<host::ListedFile> listed;
  ctx.env.ListDirectory(ctx.config.FilesDir, kTransitPattern, &listed);
  for (const host::ListedFile& f : listed) {
    if (referenced.count(f.name) != 0) continue;
    std::string path = ctx.config.FilesDir + f.name;
    ctx.Debug(Format("Deleting %s, unreferenced transit file\n", path.c_str()));
    ctx.env.Delete(path);
  }
}

}  // namespace

void DiscardTransitFiles(RunContext& ctx) {
  ctx.Print("\nDiscarding old in-transit files...\n");
  if (ctx.run.OpusFlag) {
    DiscardEmptyOutboundFiles(ctx);
  } else {
    DiscardUnreferencedFiles(ctx);
  }
}

}  // namespace hc
