#include "forwarder/attach_forwarding.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "common/format.h"
#include "common/message_header.h"
#include "common/stored_message.h"
#include "forwarder/address_kludges.h"
#include "common/file_checksum.h"
#include "forwarder/attach_check.h"
#include "forwarder/file_transfer.h"
#include "forwarder/group_commit.h"
#include "forwarder/message_rewrite.h"
#include "forwarder/subject_path.h"

namespace hc {
namespace {

// The one sender whose attaches are moved rather than copied: the archived
// mail bundles a mailer leaves in its ARCmail directory.
constexpr const char* kArcmailSender = "ARCmail";

std::string Address(NodeAddress a) { return Format("%d/%d", a.net, a.node); }
NodeAddress Origin(const MessageHeader& h) { return {h.origNet, h.origNode}; }
NodeAddress Destination(const MessageHeader& h) { return {h.destNet, h.destNode}; }
void SetDestination(MessageHeader& h, NodeAddress a) {
  h.destNet = a.net;
  h.destNode = a.node;
}
void SetOrigin(MessageHeader& h, NodeAddress a) {
  h.origNet = a.net;
  h.origNode = a.node;
}

// "\t(%s as %s)\n", the second line of every per-message report.
std::string AsLine(const std::string& original, const std::string& subject) {
  return "\t(" + original + " as " + subject + ")\n";
}

// A subject that does not fit its field is refused, never cut. True when it
// fits; otherwise the error line is printed.
bool SubjectFits(RunContext& ctx, const MessageRecord& rec, const std::string& subject) {
  if (subject.size() <= kMaxSubject) return true;
  ctx.Print(Format("Hopcarry ERROR: Path too long for message #%d: '", rec.MessageNumber) +
            subject + "'\n");
  return false;
}

Disposition Classify(const RunContext& ctx, const MessageRecord& rec) {
  const Config& cfg = ctx.config;
  if (rec.Disposition == Disposition::InTransit) {
    if (rec.FinalDestination == cfg.OwnAddress) return Disposition::Arrived;
    // A SEND-TO node is a direct link: the file goes to it without a route.
    if (!cfg.Routes.IsRouted(rec.FinalDestination) && !cfg.SendTo.IsSendTo(rec.FinalDestination))
      return Disposition::Orphan;
    return Disposition::InTransit;
  }
  return cfg.Routes.IsRouted(Destination(rec.Header)) ? Disposition::Originate
                                                      : Disposition::Direct;
}

void HandleDirect(RunContext& ctx, const MessageRecord& rec) {
  const MessageHeader& h = rec.Header;
  ctx.Debug(Format("Message #%d, Direct to %d/%d (", rec.MessageNumber, h.destNet, h.destNode) +
            FieldText(h.subject) + ")\n");
}

// The file gets its own name back in FilesDir; the message becomes a plain
// attach from the start node, or goes when its sender is killed.
void HandleArrived(RunContext& ctx, MessageRecord& rec) {
  const Config& cfg = ctx.config;
  MessageHeader& h = rec.Header;
  const std::string subject = FieldText(h.subject);
  ctx.Print(Format("Message #%d, Arrived from ", rec.MessageNumber) + Address(rec.StartNode) +
            " via " + Address(Origin(h)) + "\n" + AsLine(rec.OriginalFileName, subject));

  // Both names come from another node: only their file name parts count,
  // so that both paths lie in FilesDir.
  const std::string sentName = BareFileName(subject);
  const std::string ownName = BareFileName(rec.OriginalFileName);
  if (!SubjectFits(ctx, rec, ownName)) return;
  // Only the file that was sent gets the user's name: a stale or damaged
  // one waits, with its message, for the right one to come.
  std::string transitName = sentName, report;
  bool right = !IsBareFileName(sentName) ||
               PickAttachFile(ctx, rec, cfg.FilesDir, sentName, &transitName, &report);
  ctx.Print(report);
  if (!right) return;
  const std::string from = cfg.FilesDir + transitName;
  const std::string to = cfg.FilesDir + ownName;
  // The file gets its own name as a second link and loses its transit name
  // only once the message no longer names it (common/name_handover.h), so
  // that no crash leaves the message naming a file that is not there. A
  // subject and original name that are one name already need no step, and
  // no step ever takes a file's last name.
  // An empty name, "." or ".." would name the directory itself.
  Handover arrival{from, to};
  int err = EINVAL;
  if (IsBareFileName(transitName) && IsBareFileName(ownName))
    err = GiveSecondName(ctx.env, &arrival);
  if (err != 0) {
    ctx.Print(Format("Hopcarry ERR %d: Can't rename '", err) + from + "' to '" + to + "'\n");
    return;
  }
  const std::string path = MessagePath(cfg.MessageDir, rec.MessageNumber);
  // When the message cannot follow, the file keeps (or takes again) its
  // transit name, so that the message still names it and the next run
  // tries again.
  auto undo = [&] {
    if (int back = TakeBack(ctx.env, &arrival); back != 0)
      ctx.Print(Format("Hopcarry ERR %d: Can't rename '", back) + to + "' to '" + from + "'\n");
  };
  // The transit name goes only once the message's new state is on disk; a
  // failure leaves a spare transit name, which nothing names, for the
  // clean-up of the next run.
  auto done = [&] {
    if (MessageNamesSecond(ctx.env, &arrival, path) != 0) return;
    int spare = DropFirstName(ctx.env, &arrival, FirstName::kGone);
    (void)spare;  // see above
  };

  if (cfg.Kill.IsKilledSender(FieldText(h.fromUserName))) {
    if (!StillAsRead(ctx, rec, path)) {
      undo();
      return;
    }
    err = ctx.env.Delete(path);
    if (err != 0) {
      ctx.Print(Format("Hopcarry ERR %d: Can't delete '", err) + path + "'\n");
      undo();
    } else {
      ctx.Debug(Format("Message #%d has been killed\n", rec.MessageNumber));
      done();
    }
    return;
  }
  SetFieldText(h.subject, ownName);
  const MessageHeader before = h;
  SetOrigin(h, rec.StartNode);
  FollowAddressChange(before, &rec);
  // The check has done its work: the message is a plain attach again.
  if (rec.Check) rec.Text = TextWithoutFileCheck(rec.Text);
  if (RewriteMessage(ctx, rec, /*withKludge=*/false, /*withVia=*/false))
    done();
  else
    undo();
}

// The message goes on to the next hop; one received from another node is
// signed by this node first.
void HandleInTransit(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  const Config& cfg = ctx.config;
  MessageHeader& h = rec.Header;
  NodeAddress next = cfg.SendTo.IsSendTo(rec.FinalDestination)
                         ? rec.FinalDestination
                         : cfg.Routes.FindRoute(rec.FinalDestination);
  const MessageHeader before = h;
  SetDestination(h, next);
  const std::string subject = FieldText(h.subject);
  const std::string header = Format("Message #%d, In-Transit from ", rec.MessageNumber) +
                             Address(rec.StartNode) + " to " + Address(rec.FinalDestination) +
                             " via " + Address(next) + "\n";

  if (h.attribute & AttrLocal) {
    ctx.Print(header + AsLine(rec.OriginalFileName, subject));
    FollowAddressChange(before, &rec);
    batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false);
    return;
  }
  SetOrigin(h, cfg.OwnAddress);
  FollowAddressChange(before, &rec);
  // Local and not Sent, so that the tosser exports it on.
  h.attribute = uint16_t((h.attribute | AttrLocal) & ~(AttrCrash | AttrSent));

  // The subject was written by another node: only a bare name is looked
  // for, so that no other local file can be signed out under it. Only the
  // file that was sent goes on: a twin the mailer stored beside a stale one
  // goes in its place. The message goes on naming the file by its host
  // path, which the tosser finds from any working directory.
  std::string sent = subject, report;
  if (IsBareFileName(subject) &&
      !PickAttachFile(ctx, rec, cfg.FilesDir, subject, &sent, &report)) {
    ctx.Print(header + AsLine(rec.OriginalFileName, subject) + report);
    return;
  }
  // A twin goes on under a transit name of its own, handed over from the
  // mailer's clash name as an arrival is, so that no clash name travels on
  // to nodes whose clean-up never matches one.
  std::optional<Handover> twin;
  auto takeBack = [&] {
    if (!twin) return;
    if (int back = TakeBack(ctx.env, &*twin); back != 0)
      ctx.Print(Format("Hopcarry ERR %d: Can't rename '", back) + twin->second + "' to '" +
                twin->first + "'\n");
  };
  if (sent != subject) {
    twin = Handover{cfg.FilesDir + sent, cfg.FilesDir + UnusedTransitName(ctx, cfg.FilesDir)};
    if (int err = GiveSecondName(ctx.env, &*twin); err != 0) {
      ctx.Print(header + AsLine(rec.OriginalFileName, subject) + report +
                Format("Hopcarry ERR %d: Can't rename '", err) + twin->first + "' to '" +
                twin->second + "'\n");
      return;
    }
    sent = BareFileName(twin->second);
  }
  const std::string path = cfg.FilesDir + sent;
  std::string newSubject = sent;
  if (IsBareFileName(subject) && !SubjectPath(ctx, path, &newSubject)) return takeBack();
  ctx.Print(header + AsLine(rec.OriginalFileName, newSubject) + report);
  std::unique_ptr<host::ReadableFile> file;
  if (!IsBareFileName(subject) || ctx.env.OpenForReading(path, &file) != 0) {
    ctx.Print("Hopcarry ERR: Can't locate '" + path + "'\n");
    return takeBack();
  }
  file.reset();
  if (!SubjectFits(ctx, rec, newSubject)) return takeBack();
  SetFieldText(h.subject, newSubject);
  if (!twin) {
    batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/true);
    return;
  }
  // The clash name goes after the message: this record goes step by step.
  if (!RewriteMessage(ctx, rec, /*withKludge=*/true, /*withVia=*/true)) return takeBack();
  // The clash name goes once the message naming the new one is on disk; a
  // failure leaves it as a spare name of the data.
  if (MessageNamesSecond(ctx.env, &*twin, MessagePath(cfg.MessageDir, rec.MessageNumber)) == 0) {
    int spare = DropFirstName(ctx.env, &*twin, FirstName::kGone);
    (void)spare;  // see above
  }
}

void HandleOrphan(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  MessageHeader& h = rec.Header;
  ctx.Print(Format("\nMessage #%d, Orphan, ", rec.MessageNumber) + Address(rec.StartNode) +
            " to " + Address(rec.FinalDestination) + " from " + Address(Origin(h)) + "\n" +
            AsLine(rec.OriginalFileName, FieldText(h.subject)));
  h.attribute |= AttrOrphan;
  batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false);
}

// A plain attach to a routed node becomes a forwarded one: the file goes
// into the transit store, and the message names it and carries the kludge.
bool IsArcmail(const MessageRecord& rec) {
  return FieldText(rec.Header.fromUserName) == kArcmailSender;
}

void HandleOriginate(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  const Config& cfg = ctx.config;
  MessageHeader& h = rec.Header;
  const std::string oldSubject = FieldText(h.subject);
  rec.StartNode = Origin(h);
  rec.FinalDestination = Destination(h);
  rec.OriginalFileName = FileNamePart(oldSubject);
  std::string source = oldSubject;
  const MessageHeader before = h;
  SetDestination(h, cfg.Routes.FindRoute(rec.FinalDestination));
  FollowAddressChange(before, &rec);
  std::string subject;
  if (!SubjectPath(ctx, cfg.FilesDir + UnusedTransitName(ctx, cfg.FilesDir), &subject)) return;
  ctx.Print(Format("Message #%d, Sending to ", rec.MessageNumber) +
            Address(rec.FinalDestination) + " via " + Address(Destination(h)) + "\n" +
            AsLine(rec.OriginalFileName, subject));
  if (source.find_first_of("\\/") == std::string::npos)
    source = cfg.ArcmailDir + rec.OriginalFileName;

  if (!SubjectFits(ctx, rec, subject)) return;
  // A message from another node may only send a file of the ARCmail
  // directory, never a local path of its sender's choosing.
  if (!(h.attribute & AttrLocal) && !IsBareFileName(oldSubject)) {
    ctx.Print("Hopcarry ERR: Won't send '" + oldSubject + "' for a message not written here\n");
    return;
  }
  SetFieldText(h.subject, subject);

  // The message is made durable while the data still has its source name
  // too; only then does the source become the empty file a move leaves.
  FileCheck check;
  if (IsArcmail(rec)) {
    // The record lets the next run finish or undo a move that could not
    // finish here.
    Handover move{source, subject};
    const std::string message = MessagePath(cfg.MessageDir, rec.MessageNumber);
    if (int err = ctx.Moves().Note(message, move, FirstName::kEmpty); err != 0) {
      ctx.Print(Format("Hopcarry ERR %d: Can't write '%s'\n", err, ctx.Moves().path().c_str()));
      return;
    }
    if (BeginMove(ctx, &move) != 0) return;
    // A move reads nothing: the check takes one read of the file.
    if (int err = ChecksumFile(ctx.env, subject, &check); err != 0) {
      ctx.Print(Format("Hopcarry ERR %d: Can't read '", err) + subject + "'\n");
      AbortMove(ctx, &move);
      if (move.state != HandoverState::kFirst) ctx.Moves().Unsettled();
      return;
    }
    RecordFileCheck(&rec, check);
    if (RewriteMessage(ctx, rec, /*withKludge=*/true, /*withVia=*/false)) {
      // Past kSecond nothing is left to settle, even when the empty
      // source could not be made.
      if (FinishMove(ctx, &move, message) != 0 && move.state != HandoverState::kSecond)
        ctx.Moves().Unsettled();
    } else {
      AbortMove(ctx, &move);
      if (move.state != HandoverState::kFirst) ctx.Moves().Unsettled();
    }
  } else {
    // The copy becomes durable with the batch, before its message is renamed
    // into place.
    if (CopyFile(ctx, source, subject, /*exclusive=*/true, &check, /*flush=*/false) != 0) return;
    RecordFileCheck(&rec, check);
    // No message names the copy: it must not stay behind.
    if (!batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false, subject))
      host::IgnoreError(ctx.env.Delete(subject));  // one that stays is an unnamed copy: the clean-up's
  }
}

}  // namespace

void ProcessAttachMessages(RunContext& ctx) {
  ctx.Print("\nProcessing Attach Messages...\n");
  // Records without a destructive step are made durable in batches; an
  // arrival or a move goes step by step meanwhile (records share no file, so
  // each is done or not on its own), its lines held in their place.
  GroupCommit batch(ctx);
  for (MessageRecord& rec : ctx.MessageList) {
    rec.Disposition = Classify(ctx, rec);
    batch.BeginRecord();
    switch (rec.Disposition) {
      case Disposition::Direct:
        HandleDirect(ctx, rec);
        break;
      case Disposition::Arrived:
        HandleArrived(ctx, rec);
        break;
      case Disposition::InTransit:
        HandleInTransit(ctx, batch, rec);
        break;
      case Disposition::Orphan:
        HandleOrphan(ctx, batch, rec);
        break;
      case Disposition::Originate:
        if (ctx.run.ExportFlag) HandleOriginate(ctx, batch, rec);
        break;
    }
  }
  batch.Commit();
}

}  // namespace hc
