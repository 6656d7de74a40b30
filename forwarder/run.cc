#include "forwarder/run.h"

#include <cctype>
#include <cerrno>
#include <memory>

#include "common/date_text.h"
#include "common/format.h"
#include "common/node_files.h"
#include "forwarder/attach_forwarding.h"
#include "forwarder/config.h"
#include "forwarder/flo_export.h"
#include "forwarder/netmail_scan.h"
#include "forwarder/outbound_scan.h"
#include "forwarder/run_context.h"
#include "forwarder/transit_cleanup.h"

namespace hc {
namespace {

void ReadOptions(RunContext& ctx, const std::vector<std::string>& args) {
  RunState& run = ctx.run;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') continue;
    switch (std::toupper(static_cast<unsigned char>(a[1]))) {
      case 'D':
        run.DebugFlag = true;
        ctx.Print("Debug flag set\n");
        break;
      case 'E':
        run.ExportFlag = true;
        ctx.Print("Export flag set\n");
        break;
      case 'F':
        // The next argument is the path, whatever it looks like.
        run.ControlFilePath = (i + 1 < args.size()) ? args[++i] : std::string();
        ctx.Debug(Format("Control file is: %s\n", run.ControlFilePath.c_str()));
        break;
      case 'N':
        run.NoWriteFlag = true;
        ctx.Debug("NoWrite flag set\n");
        break;
      case 'O':
        run.OpusFlag = true;
        ctx.Debug("Opus flag set\n");
        break;
      default:
        break;
    }
  }
}

}  // namespace

int RunHopcarry(const std::vector<std::string>& args, host::Env& env) {
  RunContext ctx(env);
  ctx.Print(Format("Hopcarry V%s - carries file attaches across the net, hop by hop\n",
                   VersionText));
  ctx.Print(Format("Processing messages, %s\n", DateText(env.Now()).c_str()));
  ReadOptions(ctx, args);
  if (!ReadControlFile(ctx)) return 1;

  // Runs on one node never overlap: the second waits for the first. A node
  // without a netmail directory has nothing to guard, and the scan says so.
  std::unique_ptr<host::FileLock> lock;
  std::string lockPath = RunLockPath(ctx.config.MessageDir);
  int err = env.LockFile(lockPath, &lock);
  if (err != 0 && err != ENOENT && err != ENOTDIR)
    ctx.Print(Format("Hopcarry ERR %d: Can't lock '%s'\n", err, lockPath.c_str()));

  // Moves that an earlier run could not finish are finished or undone
  // before anything looks at their files.
  if (int err = ctx.Moves().Recover(); err != 0)
    ctx.Print(Format("Hopcarry ERR %d: Can't settle '%s', left for the next run\n", err,
                     ctx.Moves().path().c_str()));
  ScanNetMail(ctx);
  if (ctx.run.OpusFlag) ScanOutbound(ctx);
  DiscardTransitFiles(ctx);
  ProcessAttachMessages(ctx);
  if (int err = ctx.Moves().Finish(); err != 0)
    ctx.Print(Format("Hopcarry ERR %d: Can't remove '%s'\n", err, ctx.Moves().path().c_str()));
  if (ctx.run.OpusFlag && ctx.run.ExportFlag) ExportFlo(ctx);
  return 0;
}

}  // namespace hc
