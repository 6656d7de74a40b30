/*
 * Encodes message records and writes them to the message directory. A rewrite first compares the
 * file on disk with the stamp in its record and gives up on a mismatch, then replaces the content;
 * a new message has no stamp to compare and relies on the create call to refuse a taken number.
 */
#include "forwarder/message_rewrite.h"

#include <cerrno>

#include "common/date_text.h"
#include "common/error_line.h"
#include "common/format.h"
#include "common/node_files.h"
#include "common/stored_message.h"

namespace hc {

std::string ViaLine(RunContext& ctx) {
  const FtnAddress& own = ctx.config.OwnAddress;
  // A point signs as one; the zone stays out, as it always has.
  const std::string point = own.point != 0 ? Format(".%d", own.point) : std::string();
  // Net 10, node 20, point 3 reads "10/20.3"; point 0 leaves "10/20".
  return Format("via Hopcarry V%s on %d/%d%s, ", VersionText, own.net, own.node, point.c_str()) +
         DateText(ctx.env.Now()) + "\r\n";
}

bool StillAsRead(RunContext& ctx, const MessageRecord& record, const std::string& path,
                 std::optional<host::FileStamp>* current) {
  // Cleared first, so a stamp left from an earlier call is not taken for this file's.
  if (current != nullptr) current->reset();
  if (!record.Stamped) return true;
  host::FileStamp now;
  if (int err = ctx.env.Stamp(path, &now); err != 0) {
    ctx.Print(Format(
        "Hopcarry ERR %d: Can't check '%s' before it is written, left for the next run\n", err,
        path.c_str()));
    return false;
  }
  // Tested for equality, so a file put back with an older time counts as changed too.
  if (now.size == record.ReadStamp.size && now.modifiedNs == record.ReadStamp.modifiedNs) {
    if (current != nullptr) *current = now;
    return true;
  }
  ctx.Print(Format("Hopcarry ERROR: '%s' changed since it was read, left for the next run\n",
                   path.c_str()));
  return false;
}

bool RewriteMessage(RunContext& ctx, const MessageRecord& record, bool withKludge,
                    bool withVia) {
  ctx.Debug(Format("Updating message #%d\n", record.MessageNumber));
  std::string path = MessagePath(ctx.config.MessageDir, record.MessageNumber);
  std::optional<host::FileStamp> current;
  if (!StillAsRead(ctx, record, path, &current)) return false;
  std::string bytes = EncodeMessageFile(record, withKludge, withVia ? ViaLine(ctx) : "");
  host::ReplaceStep step = host::ReplaceStep::kNone;
  // An unstamped record leaves current empty, and nullptr goes in place of a stamp.
  if (int err =
          host::ReplaceFileContent(ctx.env, path, bytes, &step, current ? &*current : nullptr);
      err != 0) {
    ctx.Print(CantReplaceLine(path, step, err));
    return false;
  }
  return true;
}

int CreateMessage(RunContext& ctx, const MessageRecord& record) {
  ctx.Debug(Format("Updating message #%d\n", record.MessageNumber));
  std::string path = MessagePath(ctx.config.MessageDir, record.MessageNumber);
  int err = host::CreateNewFile(ctx.env, path, EncodeMessageFile(record, true, ""),
                                /*syncDirectory=*/false);
  // A taken number prints nothing: EEXIST goes back for the caller to handle.
  if (err != 0 && err != EEXIST) ctx.Print(CantOpenForWritingLine(path));
  return err;
}

}  // namespace hc
