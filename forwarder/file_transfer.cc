#include "forwarder/file_transfer.h"

#include <cerrno>
#include <memory>

#include "common/file_copy.h"
#include "common/format.h"
#include "common/handover_record.h"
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

std::string UnusedTransitName(RunContext& ctx, const std::vector<std::string>& dirs) {
  auto taken = [&](const std::string& name) {
    if (NamedByAMessage(ctx, name)) return true;
    for (const std::string& dir : dirs)
      if (Taken(ctx, dir + name)) return true;
    return false;
  };
  std::string name = ctx.NextTransitName();
  for (uint32_t tries = 1; tries < kTransitSerials && taken(name); ++tries)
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

namespace {

// Makes `path` an empty file in place (its directory may not allow a new
// name). 0 or the errno.
int EmptyInPlace(host::Env& env, const std::string& path) {
  std::unique_ptr<host::WritableFile> empty;
  int err = env.OpenForWriting(path, /*exclusive=*/false, &empty);
  if (err == 0) err = empty->Close();
  return err;
}

// FinishMove for a copy: the source is the copy's no more, so what the
// prefix asks for is done to it directly, once the message is on disk.
int FinishCopy(RunContext& ctx, Handover* h, const std::string& messagePath, FirstName after) {
  host::Env& env = ctx.env;
  // Until the message is on disk, a crash must find the data at the source.
  int err = env.SyncDirectoryOf(messagePath);
  if (err == 0) {
    err = after == FirstName::kGone ? env.Delete(h->first) : EmptyInPlace(env, h->first);
    // A source that cannot be removed is emptied in place instead.
    if (err != 0 && err != ENOENT && after == FirstName::kGone) err = EmptyInPlace(env, h->first);
    if (err == ENOENT) err = 0;
  }
  if (err == 0) err = env.SyncDirectoryOf(h->first);
  if (err != 0) {
    ctx.Print("Hopcarry ERR: Can't truncate '" + h->first + "'\n");
    return -1;
  }
  h->state = HandoverState::kSecond;
  return 0;
}

}  // namespace

int BeginMove(RunContext& ctx, Handover* h, bool copyAcross) {
  ctx.Debug("Moving '" + h->first + "' to '" + h->second + "'\n");
  int err = GiveSecondName(ctx.env, h);
  if (err == EXDEV && copyAcross) {
    // No link reaches another file system: the data goes by a durable copy.
    if (CopyFile(ctx, h->first, h->second, /*exclusive=*/true) != 0) return EIO;
    h->copied = true;
    return 0;
  }
  if (err != 0) ctx.Print("Hopcarry ERR: Can't rename " + h->first + " to " + h->second + "\n");
  return err;
}

int FinishMove(RunContext& ctx, Handover* h, const std::string& messagePath, FirstName after) {
  // The source name goes only once the message naming the transit file is
  // on disk; until then a crash must find the data under the source name.
  // When that cannot be made sure, the source keeps its data and the
  // transit file gets a copy of its own: whichever the message names after
  // a crash has the data, and the two never share it.
  if (h->copied) return FinishCopy(ctx, h, messagePath, after);
  if (MessageNamesSecond(ctx.env, h, messagePath) != 0) {
    ctx.Print("Hopcarry ERR: Can't truncate '" + h->first + "'\n");
    if (Unshare(ctx.env, h->second) != 0) ctx.Print(SharedLine(*h));
    return -1;
  }
  bool unshared = false;
  int err = DropFirstName(ctx.env, h, after, &unshared);
  if (err != 0 && after == FirstName::kGone && h->state == HandoverState::kNamed) {
    // A source that cannot be removed (a read-only send directory) stays:
    // the transit file gets a copy of its own and the source is emptied in
    // place, so that nothing written to it later reaches the data in
    // transit, and nothing is sent twice.
    ctx.Debug("Can't remove '" + h->first + "', emptying it in place\n");
    err = DropFirstName(ctx.env, h, FirstName::kEmpty, &unshared);
  }
  if (err == 0) return 0;
  ctx.Print("Hopcarry ERR: Can't truncate '" + h->first + "'\n");
  // Past kSecond the source name is the transit file's no more.
  if (h->state != HandoverState::kSecond && !unshared) ctx.Print(SharedLine(*h));
  return -1;
}

HandoverResult MoveFile(RunContext& ctx, Handover* h, const HandoverPlan& plan,
              const std::function<bool()>& write) {
  ctx.Debug("Moving '" + h->first + "' to '" + h->second + "'\n");
  const HandoverResult r = HandOver(ctx.env, h, plan, write);
  switch (r.failed) {
    case HandoverStep::kNone:
    case HandoverStep::kWrite:
      break;
    case HandoverStep::kNote:
      ctx.Print(Format("Hopcarry ERR %d: Can't write '%s'\n", r.err, plan.record->path().c_str()));
      break;
    case HandoverStep::kGive:
      ctx.Print("Hopcarry ERR: Can't rename " + h->first + " to " + h->second + "\n");
      break;
    case HandoverStep::kTakeBack:
      ctx.Print("Hopcarry ERR: Can't rename " + h->second + " to " + h->first + "\n");
      break;
    case HandoverStep::kGuard:
    case HandoverStep::kDrop:
      ctx.Print("Hopcarry ERR: Can't truncate '" + h->first + "'\n");
      // Past kSecond the source name is the transit file's no more.
      if (!r.unshared && h->state != HandoverState::kSecond) ctx.Print(SharedLine(*h));
      break;
  }
  return r;
}

void AbortMove(RunContext& ctx, Handover* h) {
  if (h->copied) {
    // The source still has the data; a copy left behind is an unnamed
    // transit file, which the clean-up removes.
    host::IgnoreError(ctx.env.Delete(h->second));
    h->copied = false;
    return;
  }
  if (TakeBack(ctx.env, h) != 0)
    ctx.Print("Hopcarry ERR: Can't rename " + h->second + " to " + h->first + "\n");
}

}  // namespace hc
