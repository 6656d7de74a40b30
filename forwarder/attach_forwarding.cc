#include "forwarder/attach_forwarding.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/format.h"
#include "common/message_header.h"
#include "common/stored_message.h"
#include "forwarder/address_kludges.h"
#include "forwarder/arrival_name.h"
#include "common/file_checksum.h"
#include "forwarder/attach_check.h"
#include "forwarder/file_transfer.h"
#include "forwarder/group_commit.h"
#include "forwarder/message_copies.h"
#include "forwarder/message_rewrite.h"
#include "forwarder/routing_loop.h"
#include "forwarder/subject_path.h"

namespace hc {
namespace {

// The one sender whose attaches are moved rather than copied: the archived
// mail bundles a mailer leaves in its ARCmail directory.
constexpr const char* kArcmailSender = "ARCmail";

// An address as the per-message lines show it: its point when it has one,
// its zone only when it is not this node's.
std::string Address(const RunContext& ctx, FtnAddress a) {
  const int16_t own = ctx.config.OwnAddress.zone;
  if (own == 0 || a.zone == own) a.zone = 0;
  return AddressText(a);
}
std::string Address(const RunContext& ctx, NodeAddress a) { return Address(ctx, From2D(a)); }
NodeAddress Origin(const MessageHeader& h) { return {h.origNet, h.origNode}; }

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
    const FtnAddress final = cfg.InOwnZone(rec.FinalDestination);
    if (cfg.IsOwn(final) || cfg.ReceivesFor(final)) return Disposition::Arrived;
    // A SEND-TO node is a direct link: the file goes to it without a route.
    FtnAddress hop;
    if (cfg.Routes.Route(final) == nullptr && !cfg.SendTo.NextHop(final, &hop))
      return Disposition::Orphan;
    return Disposition::InTransit;
  }
  const FtnAddress dest = cfg.InOwnZone(ReadMessageAddresses(rec.Header, rec.Text).dest);
  return cfg.Routes.Route(dest) != nullptr ? Disposition::Originate : Disposition::Direct;
}

void HandleDirect(RunContext& ctx, const MessageRecord& rec) {
  const MessageHeader& h = rec.Header;
  ctx.Debug(Format("Message #%d, Direct to %d/%d (", rec.MessageNumber, h.destNet, h.destNode) +
            FieldText(h.subject) + ")\n");
}

// An arrived message becomes a plain attach of `name` from the start node.
// With `handOn`, one for a point this node receives for is left to the
// tosser to pack for the point: Local and not Sent, naming the file by its
// host path (a second copy is not, so that the point gets the file once).
bool BecomePlainAttach(RunContext& ctx, MessageRecord& rec, const std::string& name,
                       bool handOn = false) {
  MessageHeader& h = rec.Header;
  SetFieldText(h.subject, name);
  // A plain attach from the start node to the final one, which may be a
  // point of this node's: its TOPT lets the tosser hand it on.
  const MessageAddresses before = ReadMessageAddresses(h, rec.Text);
  MessageAddresses after = before;
  after.orig = rec.StartNode;
  // Without an address line the final point is what the text says.
  if (!rec.FinalDestination.Is2D()) {
    after.dest.point = rec.FinalDestination.point;
    if (rec.FinalDestination.zone != 0) after.dest.zone = rec.FinalDestination.zone;
  }
  Readdress(&rec, before, after, ctx.config.OwnAddress.zone);
  if (handOn && ctx.config.ReceivesFor(after.dest)) {
    std::string subject;
    if (!SubjectPath(ctx, ctx.config.FilesDir + name, &subject) || !SubjectFits(ctx, rec, subject))
      return false;
    SetFieldText(h.subject, subject);
    h.attribute = uint16_t((h.attribute | AttrLocal) & ~(AttrCrash | AttrSent));
  }
  // The check and the address line have done their work: the message is a
  // plain attach again.
  if (rec.Check) rec.Text = TextWithoutFileCheck(rec.Text);
  rec.Text = TextWithoutAddressLine(rec.Text);
  return RewriteMessage(ctx, rec, /*withKludge=*/false, /*withVia=*/false);
}

// A second copy of a message whose file arrived already, as `name`: it is
// done as the first copy was, with no file touched. Whatever transit file
// it names is left to the clean-up.
void SettleSecondCopy(RunContext& ctx, MessageRecord& rec, const std::string& name) {
  const Config& cfg = ctx.config;
  ctx.Print(Format("Message #%d: '", rec.MessageNumber) + cfg.FilesDir + name +
            "' arrived here before; this second copy is settled\n");
  if (!cfg.Kill.IsKilledSender(FieldText(rec.Header.fromUserName))) {
    BecomePlainAttach(ctx, rec, name);
    return;
  }
  const std::string path = MessagePath(cfg.MessageDir, rec.MessageNumber);
  if (!StillAsRead(ctx, rec, path)) return;
  if (int err = ctx.env.Delete(path); err != 0)
    ctx.Print(Format("Hopcarry ERR %d: Can't delete '", err) + path + "'\n");
  else
    ctx.Debug(Format("Message #%d has been killed\n", rec.MessageNumber));
}

// The file gets its own name back in FilesDir; the message becomes a plain
// attach from the start node, or goes when its sender is killed.
void HandleArrived(RunContext& ctx, MessageRecord& rec) {
  const Config& cfg = ctx.config;
  MessageHeader& h = rec.Header;
  const std::string subject = FieldText(h.subject);
  ctx.Print(Format("Message #%d, Arrived from ", rec.MessageNumber) +
            Address(ctx, rec.StartNode) + " via " + Address(ctx, Origin(h)) + "\n" +
            AsLine(rec.OriginalFileName, subject));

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
  // A file of the own name that arrived before is never replaced: it is
  // this very file (a second copy of the message), or the new one takes a
  // free name beside it. A file sent under its own name has it already.
  std::string arrivalName = ownName;
  if (IsBareFileName(transitName) && IsBareFileName(ownName) &&
      ReferenceKey(transitName) != ReferenceKey(ownName)) {
    const bool sentThere = host::FileExists(ctx.env, from);
    std::optional<FileCheck> wanted = rec.Check;
    if (!wanted && sentThere) {
      FileCheck c;
      if (int err = ChecksumFile(ctx.env, from, &c); err != 0) {
        ctx.Print(Format("Hopcarry ERR %d: Can't read '", err) + from + "'\n");
        return;
      }
      wanted = c;
    }
    if (sentThere || wanted) {
      const ArrivalName chosen = ChooseArrivalName(ctx, cfg.FilesDir, ownName, wanted);
      if (chosen.readError != 0) {
        ctx.Print(Format("Hopcarry ERR %d: Can't read '", chosen.readError) + cfg.FilesDir +
                  chosen.name + "'\n");
        return;
      }
      if (chosen.arrivedBefore) return SettleSecondCopy(ctx, rec, chosen.name);
      // With no file to arrive, the rename below says so.
      if (sentThere) arrivalName = chosen.name;
    }
  }
  if (arrivalName != ownName) {
    if (!SubjectFits(ctx, rec, arrivalName)) return;
    ctx.Print(Format("Message #%d: '", rec.MessageNumber) + cfg.FilesDir + ownName +
              "' is another file; this one arrives as '" + cfg.FilesDir + arrivalName + "'\n");
  }
  const std::string to = cfg.FilesDir + arrivalName;
  // The file gets its own name as a second link and loses its transit name
  // only once the message no longer names it (common/name_handover.h), so
  // that no crash leaves the message naming a file that is not there. A
  // subject and original name that are one name already need no step, and
  // no step ever takes a file's last name.
  // An empty name, "." or ".." would name the directory itself.
  if (!IsBareFileName(transitName) || !IsBareFileName(arrivalName)) {
    ctx.Print(Format("Hopcarry ERR %d: Can't rename '", EINVAL) + from + "' to '" + to + "'\n");
    return;
  }
  const std::string path = MessagePath(cfg.MessageDir, rec.MessageNumber);
  // When the message cannot follow, the file keeps (or takes again) its
  // transit name, so that the message still names it and the next run
  // tries again. The transit name goes only once the message's new state is
  // on disk; a failure leaves it as a second name of the delivered file,
  // which the clean-up may keep for days (another node's name): the move
  // record has the next run drop it. A message that is gone (a killed
  // sender) names nothing the record could tell by: there the clean-up's
  // rule holds.
  const bool killed = cfg.Kill.IsKilledSender(FieldText(h.fromUserName));
  Handover arrival{from, to};
  HandoverPlan plan{path, FirstName::kGone, killed ? nullptr : &ctx.Moves(), /*noteFirst=*/false};
  const HandoverResult r = HandOver(ctx.env, &arrival, plan, [&] {
    if (killed) {
      if (!StillAsRead(ctx, rec, path)) return false;
      if (int err = ctx.env.Delete(path); err != 0) {
        ctx.Print(Format("Hopcarry ERR %d: Can't delete '", err) + path + "'\n");
        return false;
      }
      ctx.Debug(Format("Message #%d has been killed\n", rec.MessageNumber));
      return true;
    }
    return BecomePlainAttach(ctx, rec, arrivalName, /*handOn=*/true);
  });
  if (r.failed == HandoverStep::kGive)
    ctx.Print(Format("Hopcarry ERR %d: Can't rename '", r.err) + from + "' to '" + to + "'\n");
  if (r.failed == HandoverStep::kTakeBack)
    ctx.Print(Format("Hopcarry ERR %d: Can't rename '", r.err) + to + "' to '" + from + "'\n");
  if (r.recordErr != 0)
    ctx.Print(Format("Hopcarry ERR %d: Can't write '%s'\n", r.recordErr, ctx.Moves().path().c_str()));
}

// The message goes on to the next hop; one received from another node is
// signed by this node first.
void HandleInTransit(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  const Config& cfg = ctx.config;
  MessageHeader& h = rec.Header;
  const FtnAddress final = cfg.InOwnZone(rec.FinalDestination);
  FtnAddress next;
  if (!cfg.SendTo.NextHop(final, &next)) next = *cfg.Routes.Route(final);
  next = cfg.InOwnZone(next);
  const MessageAddresses before = ReadMessageAddresses(h, rec.Text);
  MessageAddresses after = before;
  after.dest = next;
  const std::string subject = FieldText(h.subject);
  const std::string header = Format("Message #%d, In-Transit from ", rec.MessageNumber) +
                             Address(ctx, rec.StartNode) + " to " +
                             Address(ctx, rec.FinalDestination) + " via " +
                             Address(ctx, next) + "\n";

  if (h.attribute & AttrLocal) {
    ctx.Print(header + AsLine(rec.OriginalFileName, subject));
    Readdress(&rec, before, after, cfg.OwnAddress.zone);
    batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false);
    return;
  }
  // This node signs with its address in the next hop's zone.
  after.orig = cfg.InOwnZone(cfg.OwnIn(next.zone));
  Readdress(&rec, before, after, cfg.OwnAddress.zone);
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
  // The message goes on naming `name`; false when it cannot.
  const bool isTwin = sent != subject;
  auto goOn = [&](const std::string& name) {
    const std::string path = cfg.FilesDir + name;
    std::string newSubject = name;
    if (IsBareFileName(subject) && !SubjectPath(ctx, path, &newSubject)) return false;
    ctx.Print(header + AsLine(rec.OriginalFileName, newSubject) + report);
    std::unique_ptr<host::ReadableFile> file;
    if (!IsBareFileName(subject) || ctx.env.OpenForReading(path, &file) != 0) {
      ctx.Print("Hopcarry ERR: Can't locate '" + path + "'\n");
      return false;
    }
    file.reset();
    if (!SubjectFits(ctx, rec, newSubject)) return false;
    SetFieldText(h.subject, newSubject);
    if (!isTwin) return batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/true);
    // The clash name goes after the message: this record goes step by step.
    return RewriteMessage(ctx, rec, /*withKludge=*/true, /*withVia=*/true);
  };
  if (!isTwin) {
    goOn(subject);
    return;
  }
  // The clash name goes once the message naming the new one is on disk; a
  // failure leaves it as a spare name of the data.
  Handover twin{cfg.FilesDir + sent, cfg.FilesDir + UnusedTransitName(ctx, {cfg.FilesDir})};
  const HandoverResult r =
      HandOver(ctx.env, &twin, {MessagePath(cfg.MessageDir, rec.MessageNumber)},
               [&] { return goOn(BareFileName(twin.second)); });
  if (r.failed == HandoverStep::kGive)
    ctx.Print(header + AsLine(rec.OriginalFileName, subject) + report +
              Format("Hopcarry ERR %d: Can't rename '", r.err) + twin.first + "' to '" +
              twin.second + "'\n");
  if (r.failed == HandoverStep::kTakeBack)
    ctx.Print(Format("Hopcarry ERR %d: Can't rename '", r.err) + twin.second + "' to '" +
              twin.first + "'\n");
}

// Marked Orphan, the message is left alone by later runs, and its file is
// kept as long as it names it: the operator adds the route and clears the
// mark (hcmsg unorphan), and the next run sends it on. The error line makes
// sure the operator learns of it.
void KeepAsOrphan(RunContext& ctx, GroupCommit& batch, MessageRecord& rec, const char* kind,
                  const std::string& why) {
  MessageHeader& h = rec.Header;
  ctx.Print(Format("\nMessage #%d, %s, ", rec.MessageNumber, kind) + Address(ctx, rec.StartNode) +
            " to " + Address(ctx, rec.FinalDestination) + " from " + Address(ctx, Origin(h)) + "\n" +
            AsLine(rec.OriginalFileName, FieldText(h.subject)) +
            Format("Hopcarry ERROR: Message #%d: ", rec.MessageNumber) + why +
            ", kept as Orphan with its file\n");
  h.attribute |= AttrOrphan;
  batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false);
}

void HandleOrphan(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  KeepAsOrphan(ctx, batch, rec, "Orphan", "no route to " + Address(ctx, rec.FinalDestination));
}

// A received attach that has been here before goes round a routing loop:
// passed on again, it would come back again.
void HandleLoop(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  KeepAsOrphan(ctx, batch, rec, "Loop",
               "routing loop, it has passed " + Address(ctx, ctx.config.OwnAddress) + " before");
}

// A received copy of an attach that goes on in message #first (a packet
// tossed twice): the file goes once. The copy is marked Sent, so
// that neither the tosser nor a later run sends it.
void SettleCopyInTransit(RunContext& ctx, GroupCommit& batch, MessageRecord& rec, int first) {
  ctx.Print(Format("Message #%d, a second copy of message #%d, settled: its file goes once\n",
                   rec.MessageNumber, first));
  rec.Header.attribute |= AttrSent | AttrLocal;
  batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false);
}

// True when the transit kludge's net/node pairs would lose a point or a zone
// of the forwarded attach's start or final address.
bool NeedsAddressLine(const Config& cfg, const FtnAddress& start, const FtnAddress& final) {
  if (start.point != 0 || final.point != 0) return true;
  const int16_t own = cfg.OwnAddress.zone;
  if (final.zone != 0 && start.zone != 0 && final.zone != start.zone) return true;
  return own != 0 && final.zone != 0 && final.zone != own;
}

// A plain attach to a routed node becomes a forwarded one: the file goes
// into the transit store, and the message names it and carries the kludge.
bool IsArcmail(const MessageRecord& rec) {
  return FieldText(rec.Header.fromUserName) == kArcmailSender;
}

// An attach this run could not originate is kept from the tosser, which
// would export it raw to a node it cannot reach: marked Sent (the one mark
// a tosser honours: it exports only what is Local and not Sent), with the
// hold line that tells the next run it is still to go. One held already
// stays so. The failure's own line has been printed.
void HoldForNextRun(RunContext& ctx, const MessageRecord& original) {
  if (original.Held || !(original.Header.attribute & AttrLocal)) return;
  MessageRecord held = original;
  held.Header.attribute |= AttrSent;
  held.Text = kHoldMark + held.Text;
  ctx.Debug(Format("Message #%d held for the next run\n", held.MessageNumber));
  // A hold that cannot be written prints its own line; the message is then
  // as it was.
  RewriteMessage(ctx, held, /*withKludge=*/false, /*withVia=*/false);
}

void HandleOriginate(RunContext& ctx, GroupCommit& batch, MessageRecord& rec) {
  const MessageRecord original = rec;
  const Config& cfg = ctx.config;
  MessageHeader& h = rec.Header;
  const std::string oldSubject = FieldText(h.subject);
  const MessageAddresses before = ReadMessageAddresses(h, rec.Text);
  rec.StartNode = cfg.InOwnZone(before.orig);
  rec.FinalDestination = cfg.InOwnZone(before.dest);
  rec.OriginalFileName = FileNamePart(oldSubject);
  std::string source = oldSubject;
  MessageAddresses after = before;
  after.dest = cfg.InOwnZone(*cfg.Routes.Route(rec.FinalDestination));
  Readdress(&rec, before, after, cfg.OwnAddress.zone);
  // Where a start or final point or zone would be lost in the transit
  // kludge's net/node pairs, the address line carries them.
  if (NeedsAddressLine(cfg, rec.StartNode, rec.FinalDestination))
    rec.Text = AddressKludge(rec.StartNode, rec.FinalDestination) +
               TextWithoutAddressLine(rec.Text);
  std::string subject;
  if (!SubjectPath(ctx, cfg.FilesDir + UnusedTransitName(ctx, {cfg.FilesDir}), &subject)) return;
  ctx.Print(Format("Message #%d, Sending to ", rec.MessageNumber) +
            Address(ctx, rec.FinalDestination) + " via " + Address(ctx, after.dest) + "\n" +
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
    // Nothing moved: the attach is held from the tosser for the next run.
    // A message that could not be written could not be held either.
    bool rewriteFailed = false;
    const HandoverResult r = MoveFile(ctx, &move, {message, FirstName::kEmpty, &ctx.Moves()}, [&] {
      // A move reads nothing: the check takes one read of the file.
      if (int err = ChecksumFile(ctx.env, subject, &check); err != 0) {
        ctx.Print(Format("Hopcarry ERR %d: Can't read '", err) + subject + "'\n");
        return false;
      }
      RecordFileCheck(&rec, check);
      rewriteFailed = !RewriteMessage(ctx, rec, /*withKludge=*/true, /*withVia=*/false);
      return !rewriteFailed;
    });
    if (r.failed == HandoverStep::kNote || r.failed == HandoverStep::kGive ||
        (r.failed == HandoverStep::kWrite && !rewriteFailed))
      HoldForNextRun(ctx, original);
  } else {
    // The copy becomes durable with the batch, before its message is renamed
    // into place.
    if (CopyFile(ctx, source, subject, /*exclusive=*/true, &check,
                 /*flush=*/!batch.FlushedTogether()) != 0) {
      HoldForNextRun(ctx, original);
      return;
    }
    RecordFileCheck(&rec, check);
    // No message names the copy: it must not stay behind.
    if (!batch.StageRewrite(rec, /*withKludge=*/true, /*withVia=*/false, subject)) {
      host::IgnoreError(ctx.env.Delete(subject));  // one that stays is an unnamed copy: the clean-up's
      HoldForNextRun(ctx, original);
    }
  }
}

}  // namespace

void ProcessAttachMessages(RunContext& ctx) {
  ctx.Print("\nProcessing Attach Messages...\n");
  // Copies of one forwarded attach (a packet tossed twice) send its file
  // once: a received copy of one this node passes on already is settled,
  // and of several received copies the last in the list goes on, the others
  // settled before it, so that a run that ends between them leaves the
  // file to one message only. By CopyKey (forwarder/message_copies.h): the
  // message that goes on, or went (sent by the tosser), and how many
  // received copies are still to come.
  std::unordered_map<std::string, int> passingOn;
  std::unordered_map<std::string, std::pair<int, int>> received;
  for (const MessageRecord& rec : ctx.MessageList) {
    if (rec.Disposition != Disposition::InTransit || Classify(ctx, rec) != Disposition::InTransit)
      continue;
    if (rec.Header.attribute & AttrLocal) {
      passingOn.emplace(CopyKey(rec.Header), rec.MessageNumber);
    } else if (!PassedHereBefore(rec, ctx.config)) {
      auto& [last, count] = received[CopyKey(rec.Header)];
      last = rec.MessageNumber;
      ++count;
    }
  }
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
      case Disposition::InTransit: {
        if (rec.Header.attribute & AttrLocal) {
          HandleInTransit(ctx, batch, rec);
          break;
        }
        if (PassedHereBefore(rec, ctx.config)) {
          rec.Disposition = Disposition::Orphan;
          HandleLoop(ctx, batch, rec);
          break;
        }
        const std::string key = CopyKey(rec.Header);
        auto& [last, count] = received[key];
        --count;
        if (auto first = passingOn.find(key); first != passingOn.end())
          SettleCopyInTransit(ctx, batch, rec, first->second);
        else if (auto sent = ctx.SentCopies.find(key); sent != ctx.SentCopies.end())
          SettleCopyInTransit(ctx, batch, rec, sent->second);
        else if (count > 0)
          SettleCopyInTransit(ctx, batch, rec, last);
        else if (!ctx.EveryHeaderRead)
          ctx.Print(Format("Message #%d, left for the next run: a message that could not be read "
                           "may be a copy of it\n",
                           rec.MessageNumber));
        else
          HandleInTransit(ctx, batch, rec);
        break;
      }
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
