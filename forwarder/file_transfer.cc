#include "forwarder/file_transfer.h"

#include <cerrno>

#include "common/file_copy.h"
#include "common/format.h"
#include "common/node_files.h"

namespace hc {
namespace {

// The last resort's line: the next run gives the transit file data of its
// own.
std::string SharedLine(const Handover& h) {
  return Format("Hopcarry ERR: '%s' still shares its data with '%s', left for the next run\n",
                h.second.c_str(), h.first.c_str());
}

}  // namespace

namespace {

// A name that a message still names, though its file may be gone (sent and
// cleaned up): a copy may yet travel under it, so it is not given to another
// file. Runs within one second of the clock would draw it again.
bool NamedByAMessage(const RunContext& ctx, const std::string& name) {
  return ctx.PassedOverReferences.count(name) != 0 || ctx.ExtraReferences.count(name) != 0;
}

}  // namespace

// A name whose look-up fails is taken: the exclusive step that makes it
// then fails and reports, with nothing lost.
bool Taken(RunContext& ctx, const std::string& path) {
  bool exists = false;
  return host::FileExists(ctx.env, path, &exists) == 0 && exists;
}

std::string UnusedTransitName(RunContext& ctx, const std::string& dir) {
  std::string name = ctx.NextTransitName();
  for (uint32_t tries = 1;
       tries < kTransitSerials && (NamedByAMessage(ctx, name) || Taken(ctx, dir + name)); ++tries)
    name = ctx.NextTransitName();
  return name;
}

int CopyFile(RunContext& ctx, const std::string& source, const std::string& dest,
             bool exclusive, FileCheck* check, bool flush) {
  ctx.Debug("Copying '" + source + "' to '" + dest + "'\n");
  CopyStep step = CopyStep::kNone;
  if (CopyData(ctx.env, source, dest, exclusive, &step, check, flush) == 0) return 0;
  switch (step) {
    case CopyStep::kOpenSource:
      ctx.Print("Hopcarry ERR: Can't open " + source + ", CopyFile source\n");
      break;
    case CopyStep::kOpenDest:
      ctx.Print("Hopcarry ERR: Can't open " + dest + ", CopyFile dest\n");
      break;
    case CopyStep::kRead:
      ctx.Print("Hopcarry ERR: Can't read " + source + ", CopyFile source\n");
      break;
    default:
      ctx.Print("Hopcarry ERR: Can't write " + dest + ", CopyFile dest\n");
      break;
  }
  return 1;
}

int BeginMove(RunContext& ctx, Handover* h) {
  ctx.Debug("Moving '" + h->first + "' to '" + h->second + "'\n");
  int err = GiveSecondName(ctx.env, h);
  if (err != 0) ctx.Print("Hopcarry ERR: Can't rename " + h->first + " to " + h->second + "\n");
  return err;
}

int FinishMove(RunContext& ctx, Handover* h, const std::string& messagePath, FirstName after) {
  // The source name goes only once the message naming the transit file is
  // on disk; until then a crash must find the data under the source name.
  // When that cannot be made sure, the source keeps its data and the
  // transit file gets a copy of its own: whichever the message names after
  // a crash has the data, and the two never share it.
  if (MessageNamesSecond(ctx.env, h, messagePath) != 0) {
    ctx.Print("Hopcarry ERR: Can't truncate '" + h->first + "'\n");
    if (Unshare(ctx.env, h->second) != 0) ctx.Print(SharedLine(*h));
    return -1;
  }
  bool unshared = false;
  int err = DropFirstName(ctx.env, h, after, &unshared);
  if (err == 0) return 0;
  ctx.Print("Hopcarry ERR: Can't truncate '" + h->first + "'\n");
  // Past kSecond the source name is the transit file's no more.
  if (h->state != HandoverState::kSecond && !unshared) ctx.Print(SharedLine(*h));
  return -1;
}

void AbortMove(RunContext& ctx, Handover* h) {
  if (TakeBack(ctx.env, h) != 0)
    ctx.Print("Hopcarry ERR: Can't rename " + h->second + " to " + h->first + "\n");
}

}  // namespace hc
