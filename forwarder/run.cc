#include "forwarder/run.h"

#include <cerrno>
#include <memory>

#include "common/command_request.h"
#include "common/date_text.h"
#include "common/format.h"
#include "common/node_files.h"
#include "forwarder/busy_flag.h"
#include "forwarder/attach_forwarding.h"
#include "forwarder/command_line.h"
#include "forwarder/config.h"
#include "forwarder/control_check.h"
#include "forwarder/dry_run_env.h"
#include "forwarder/flo_export.h"
#include "forwarder/netmail_scan.h"
#include "forwarder/outbound_scan.h"
#include "forwarder/run_context.h"
#include "forwarder/transit_cleanup.h"

namespace hc {

int RunHopcarry(const std::vector<std::string>& args, host::Env& env) {
  // Asking for the usage or the version touches no file.
  switch (FindCommandRequest(args, "F")) {
    case CommandRequest::kHelp:
      env.Print(kHopcarryUsage);
      return 0;
    case CommandRequest::kVersion:
      env.Print(Format("Hopcarry %s\n", VersionText));
      return 0;
    case CommandRequest::kRun:
      break;
  }
  // With -N every step that would change the disk is reported, not taken.
  DryRunEnv dryRun(env);
  RunContext ctx(dryRun);
  ctx.Print(Format("Hopcarry V%s - carries file attaches across the net, hop by hop\n",
                   VersionText));
  ctx.Print(Format("Processing messages, %s\n", StartDateText(env.Now()).c_str()));
  // A mistyped option (--dry-run) must not make a real run of it.
  if (std::string unknown = UnknownOption(args); !unknown.empty()) {
    ctx.Print(Format("Hopcarry ERROR: Unknown option '%s', nothing done\n", unknown.c_str()));
    ctx.env.Print(kHopcarryUsage);
    return 1;
  }
  ReadOptions(ctx, args);
  if (ctx.run.NoWriteFlag) dryRun.Enable();
  if (ctx.run.CheckFlag) return CheckControlFile(ctx);
  if (!ReadControlFile(ctx)) return 1;
  // Mail forwarded as -1/-1 would carry no start node and no via line that
  // names this node: without an address there is no run.
  if (ctx.config.OwnAddressBad) {
    ctx.Print("Hopcarry ERROR: Can't read the NODE statement in control file, nothing done\n");
    return 1;
  }
  if (ctx.config.OwnAddress.Node() == kNoAddress) {
    ctx.Print("Hopcarry ERROR: No NODE statement in control file, nothing done\n");
    return 1;
  }

  // Runs on one node never overlap: the second waits for the first, and
  // says once that it does. A run that cannot take the lock changes
  // nothing: a second run beside it could lose mail. A node without a
  // netmail directory has nothing to guard, and the scan says so.
  std::unique_ptr<host::FileLock> lock;
  std::string lockPath = RunLockPath(ctx.config.MessageDir);
  int err = ctx.env.LockFile(lockPath, /*wait=*/false, &lock);
  if (err == EWOULDBLOCK) {
    ctx.Print(Format("Waiting for another run to release '%s'\n", lockPath.c_str()));
    err = ctx.env.LockFile(lockPath, /*wait=*/true, &lock);
  }
  if (err != 0 && err != ENOENT && err != ENOTDIR) {
    ctx.Print(Format("Hopcarry ERR %d: Can't lock '%s', nothing done\n", err, lockPath.c_str()));
    return 1;
  }

  // Moves that an earlier run could not finish are finished or undone
  // before anything looks at their files.
  if ((err = ctx.Moves().Recover()) != 0)
    ctx.Print(Format("Hopcarry ERR %d: Can't settle '%s', left for the next run\n", err,
                     ctx.Moves().path().c_str()));
  ScanNetMail(ctx);
  // A flag a killed run left keeps the mailer from its node: it goes
  // whether or not the node still has FLO files.
  if (ctx.run.OpusFlag) RemoveStaleBusyFlags(ctx.env, ctx.config.OutboundDir);
  if (ctx.run.OpusFlag) ScanOutbound(ctx);
  DiscardTransitFiles(ctx);
  ProcessAttachMessages(ctx);
  if ((err = ctx.Moves().Finish()) != 0)
    ctx.Print(Format("Hopcarry ERR %d: Can't remove '%s'\n", err, ctx.Moves().path().c_str()));
  if (ctx.run.OpusFlag && ctx.run.ExportFlag) ExportFlo(ctx);
  // A cron job or a systemd unit learns from the status that a line needs
  // the operator's eye.
  return ctx.ErrorLinePrinted ? 2 : 0;
}

}  // namespace hc
