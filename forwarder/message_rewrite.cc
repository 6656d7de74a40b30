#include "forwarder/message_rewrite.h"

#include <cerrno>

#include "common/date_text.h"
#include "common/format.h"
#include "common/node_files.h"
#include "common/stored_message.h"

namespace hc {

std::string ViaLine(RunContext& ctx) {
  return Format("via Hopcarry V%s on %d/%d, ", VersionText, ctx.config.OwnAddress.net,
                ctx.config.OwnAddress.node) +
         DateText(ctx.env.Now()) + "\r\n";
}

bool RewriteMessage(RunContext& ctx, const MessageRecord& record, bool withKludge,
                    bool withVia) {
  if (ctx.run.NoWriteFlag) return true;
  ctx.Debug(Format("Updating message #%d\n", record.MessageNumber));
  std::string path = MessagePath(ctx.config.MessageDir, record.MessageNumber);
  std::string bytes = EncodeMessageFile(record, withKludge, withVia ? ViaLine(ctx) : "");
  host::ReplaceStep step = host::ReplaceStep::kNone;
  if (host::ReplaceFileContent(ctx.env, path, bytes, &step) != 0) {
    if (step == host::ReplaceStep::kCreate)
      ctx.Print(Format("Hopcarry ERROR: Can't open %s for writing\n", path.c_str()));
    else
      ctx.Print(Format("Hopcarry ERROR: Can't write %s\n", path.c_str()));
    return false;
  }
  return true;
}

int CreateMessage(RunContext& ctx, const MessageRecord& record) {
  if (ctx.run.NoWriteFlag) return 0;
  ctx.Debug(Format("Updating message #%d\n", record.MessageNumber));
  std::string path = MessagePath(ctx.config.MessageDir, record.MessageNumber);
  int err = host::CreateNewFile(ctx.env, path, EncodeMessageFile(record, true, ""));
  if (err != 0 && err != EEXIST)
    ctx.Print(Format("Hopcarry ERROR: Can't open %s for writing\n", path.c_str()));
  return err;
}

}  // namespace hc
