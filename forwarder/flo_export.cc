#include "forwarder/flo_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/date_text.h"
#include "common/format.h"
#include "common/message_header.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "common/file_checksum.h"
#include "common/ftn_address.h"
#include "forwarder/address_kludges.h"
#include "forwarder/attach_check.h"
#include "forwarder/busy_flag.h"
#include "forwarder/export_journal.h"
#include "forwarder/file_transfer.h"
#include "forwarder/message_rewrite.h"
#include "forwarder/sent_letters.h"
#include "forwarder/subject_path.h"

namespace hc {
namespace {

constexpr uint16_t kExportAttributes = AttrPrivate | AttrFileAttached | AttrKillSent | AttrLocal;

// The lowest message number above `after`, and at least the lowest one a
// new message may take, whose file does not exist yet; 0 when none is left.
int FreeMessageNumber(RunContext& ctx, int after) {
  if (after >= kHighestMessageNumber) return 0;
  // A number whose look-up fails is taken: the message is made without
  // replacing any, and that step reports.
  for (int n = std::max(after + 1, kLowestNewMessageNumber); n <= kHighestMessageNumber; ++n) {
    bool exists = false;
    if (host::FileExists(ctx.env, MessagePath(ctx.config.MessageDir, n), &exists) != 0 || !exists)
      return n;
  }
  return 0;
}

// Whether the FLO file's destination is routed on: a file of the outbound
// by its net/node, as ever; a point's or another zone's by its full address.
bool Routed(const Config& cfg, const FloFile& flo) {
  return flo.InOutbound() ? cfg.Routes.IsRouted(flo.Destination)
                          : cfg.Routes.Route(flo.Final) != nullptr;
}

// Takes the node's busy flag, unless the scan took it already. False, after
// the error line, when the FLO file must be left alone.
bool HoldNode(RunContext& ctx, const FloFile& flo) {
  const int err = ctx.BusyFlags().Hold(ctx.config.OutboundDir, flo.FileName);
  if (err == 0) return true;
  std::string path = ctx.config.OutboundDir + flo.FileName;
  if (err == EEXIST)
    ctx.Print("Hopcarry ERROR: " + path + " is busy, left for the next run\n");
  else
    ctx.Print(Format("Hopcarry ERR %d: Can't create '%s', ", err,
                     ctx.BusyFlags().FlagPath(flo.FileName).c_str()) +
              path + " left for the next run\n");
  return false;
}

// An entry's transit name and message number, drawn before any entry of its
// FLO file is exported, so that one journal write covers the whole file.
struct PlannedEntry {
  std::string transitName;  // empty: the entry is not exported
  int number = 0;           // 0: none was left
  int after = 0;            // the highest message number it was drawn above
  bool journaled = false;
};

// Draws, in entry order, what the entries of `flo` will use as if each
// export succeeded, and journals them together. The names are drawn exactly
// as the entries would draw them one by one; a number that an earlier
// failure makes wrong is drawn again at the entry's turn.
std::vector<PlannedEntry> PlanEntries(RunContext& ctx, ExportJournal& journal,
                                      const FloFile& flo) {
  const Config& cfg = ctx.config;
  std::vector<PlannedEntry> plan(flo.Entries.size());
  std::vector<JournalRecord> records;
  int highest = ctx.HighestMessageNumber;
  bool numbersLeft = true;
  for (size_t i = 0; i < flo.Entries.size(); ++i) {
    const FloEntry& entry = flo.Entries[i];
    if (entry.SentOn || entry.Done() || IsTransitPath(entry.Path)) continue;
    PlannedEntry& p = plan[i];
    // Nor a name that the tosser's copy in the outbound still has.
    p.transitName = UnusedTransitName(ctx, {ExportDirectory(cfg.OutboundDir), cfg.OutboundDir});
    p.after = highest;
    if (numbersLeft) p.number = FreeMessageNumber(ctx, highest);
    numbersLeft = p.number != 0;
    if (p.number == 0) continue;
    highest = p.number;
    records.push_back({flo.FileName, p.number, ExportTransitFromOutbound(p.transitName),
                       entry.Truncate, entry.Path, entry.DeleteAfterSending()});
  }
  if (journal.RecordAll(records) == 0)
    for (PlannedEntry& p : plan) p.journaled = p.number != 0 && !p.transitName.empty();
  return plan;
}

// Sends one FLO entry on as a forwarded attach: a transit file in the
// export directory and a new message for the via node. True when the
// entry is gone from the FLO file's care; false leaves it queued there.
bool ExportEntry(RunContext& ctx, ExportJournal& journal, const FloFile& flo,
                 const FloEntry& entry, const PlannedEntry& planned) {
  const Config& cfg = ctx.config;
  const std::string& transitName = planned.transitName;
  std::string subject;
  if (!SubjectPath(ctx, ExportDirectory(cfg.OutboundDir) + transitName, &subject)) return false;
  std::string date = FtsDateText(ctx.env.Now());
  // A point's or another zone's file goes by its full address, which the
  // message carries on: the own address in that zone starts it.
  const bool full = !flo.InOutbound();
  const FtnAddress final = full ? cfg.InOwnZone(flo.Final) : From2D(flo.Destination);
  const FtnAddress start = full ? cfg.InOwnZone(cfg.OwnIn(final.zone)) : cfg.OwnAddress;
  const FtnAddress via = full ? cfg.InOwnZone(*cfg.Routes.Route(final))
                              : From2D(cfg.Routes.FindRoute(flo.Destination));

  // The planned number holds while every entry before this one went as
  // planned.
  int number = planned.after == ctx.HighestMessageNumber
                   ? planned.number
                   : FreeMessageNumber(ctx, ctx.HighestMessageNumber);
  if (number == 0) {
    // Later entries would find none either; save them the search.
    ctx.HighestMessageNumber = std::max(ctx.HighestMessageNumber, kHighestMessageNumber);
    ctx.Print("Hopcarry ERROR: No message number left for " + entry.Path + "\n");
    return false;
  }
  if (subject.size() > kMaxSubject) {
    ctx.Print(Format("Hopcarry ERROR: Path too long for message #%d: '", number) + subject +
              "'\n");
    return false;
  }

  MessageRecord rec;
  MessageHeader& h = rec.Header;
  SetFieldText(h.fromUserName, "Hopcarry");
  SetFieldText(h.toUserName, "Hopcarry");
  SetFieldText(h.subject, subject);
  FillFieldText(h.dateTime, date);
  h.origNet = start.net;
  h.origNode = start.node;
  h.destNet = via.net;
  h.destNode = via.node;
  h.attribute = kExportAttributes;
  rec.StartNode = start;
  rec.FinalDestination = final;
  rec.OriginalFileName = FileNamePart(entry.Path);
  // A tosser deletes a netmail of kludges only, and the file with it.
  rec.Text = full ? "File " + rec.OriginalFileName + " for " + AddressText(final) + "\r"
                  : Format("File %s for %d/%d\r", rec.OriginalFileName.c_str(),
                           flo.Destination.net, flo.Destination.node);
  // The sysop's letter that the tosser queued Direct with this file goes on
  // with it, from and to whom it was written.
  MessageRecord letter;
  const int letterNumber = ctx.Letters.Take(flo.Destination, rec.OriginalFileName);
  const bool withLetter = letterNumber != 0 && ReadLetter(ctx, letterNumber, &letter);
  if (withLetter) {
    std::memcpy(h.fromUserName, letter.Header.fromUserName, sizeof h.fromUserName);
    std::memcpy(h.toUserName, letter.Header.toUserName, sizeof h.toUserName);
    if (!letter.Text.empty()) rec.Text = letter.Text;
  }
  if (full) {
    // The address line carries the final point or zone past the hops that
    // read net/node alone; INTL, FMPT and TOPT name this hop, as for an
    // attach that this node originates.
    const MessageAddresses before = ReadMessageAddresses(h, rec.Text);
    rec.Text = AddressKludge(start, final) + TextWithoutAddressLine(rec.Text);
    Readdress(&rec, before, MessageAddresses{start, via}, cfg.OwnAddress.zone);
  }

  // What is about to happen goes to the journal first, so that a run that
  // ends before the FLO file is written anew does not send the file twice.
  const bool moved = entry.Truncate || entry.DeleteAfterSending();
  JournalRecord record{flo.FileName, number, ExportTransitFromOutbound(transitName),
                       entry.Truncate, entry.Path, entry.DeleteAfterSending()};
  if ((!planned.journaled || number != planned.number) && journal.Record(record) != 0)
    return false;

  // The data first, under its transit name; a move keeps the source name
  // until the message that names the transit file is on disk.
  Handover move{entry.Path, subject};
  FileCheck check;
  if (moved) {
    // A source on another file system goes by a copy; the journal settles
    // a crash between the message and the source's step by their data.
    if (BeginMove(ctx, &move, /*copyAcross=*/true) != 0) return false;
    // A move reads nothing: the check takes one read of the file.
    if (int err = ChecksumFile(ctx.env, subject, &check); err != 0) {
      ctx.Print(Format("Hopcarry ERR %d: Can't read '", err) + subject + "'\n");
      AbortMove(ctx, &move);
      return false;
    }
  } else {
    if (CopyFile(ctx, entry.Path, subject, /*exclusive=*/true, &check) != 0) return false;
  }
  RecordFileCheck(&rec, check);

  int err;
  for (;;) {
    rec.MessageNumber = number;
    if (number != record.messageNumber) {
      record.messageNumber = number;
      if ((err = journal.Record(record)) != 0) break;
    }
    err = CreateMessage(ctx, rec);
    if (err != EEXIST) break;
    // Someone took the number since it was looked at.
    number = FreeMessageNumber(ctx, number);
    if (number == 0) {
      ctx.HighestMessageNumber = std::max(ctx.HighestMessageNumber, kHighestMessageNumber);
      ctx.Print("Hopcarry ERROR: No message number left for " + entry.Path + "\n");
      break;
    }
  }
  if (err != 0) {
    // No message names the transit file: take it back.
    if (moved)
      AbortMove(ctx, &move);
    else
      host::IgnoreError(ctx.env.Delete(subject));  // an unnamed copy: the clean-up's
    return false;
  }
  ctx.HighestMessageNumber = number;
  if (withLetter)
    ctx.Print(Format("Message #%d, the letter the tosser queued Direct for %d/%d, goes on with "
                     "its file as message #%d\n",
                     letterNumber, flo.Destination.net, flo.Destination.node, number));
  // The message names the transit file now; a failure here is reported by
  // FinishMove and leaves the data safe under the transit name.
  // A file to be deleted once sent leaves no empty file behind.
  if (moved)
    FinishMove(ctx, &move, MessagePath(cfg.MessageDir, number),
               entry.Truncate ? FirstName::kEmpty : FirstName::kGone);
  return true;
}

// True when the entry is the tosser's export of attach #n that this node
// forwards itself, letter and file (the tosser read the letter before the
// forwarder rewrote it): the entry leaves the flow file without a second
// export, and a copy the tosser made to be deleted once sent goes too.
bool DropTossersCopy(RunContext& ctx, const ForwardedHere& forwarded, const FloFile& flo,
                     const FloEntry& entry) {
  const std::string name = FileNamePart(entry.Path);
  if (!forwarded.Named(flo.Destination, name)) return false;
  FileCheck check;
  if (ChecksumFile(ctx.env, entry.Path, &check) != 0) return false;  // the export reports it
  const int number = forwarded.Find(flo.Destination, name, check);
  if (number == 0) return false;
  if (entry.DeleteAfterSending()) {
    if (int err = ctx.env.Delete(entry.Path); err != 0 && err != ENOENT) {
      ctx.Print(Format("Hopcarry ERR %d: Can't delete '%s'\n", err, entry.Path.c_str()));
      return false;
    }
  }
  ctx.Print(Format("Message #%d carries '%s' to %d/%d already: the tosser's second copy is "
                   "dropped\n",
                   number, entry.Path.c_str(), flo.Destination.net, flo.Destination.node));
  return true;
}

// Whether `flo` lists an entry that the export would send on.
bool HasWork(const FloFile& flo) {
  for (const FloEntry& e : flo.Entries)
    if (!e.SentOn && !e.Done() && !IsTransitPath(e.Path)) return true;
  return false;
}

// Makes the export directory, or finds it there. Its name reaches the
// disk before any transit file goes in with the journal's first line of
// the run, which flushes the outbound (a power cut must not take the
// directory, and the files in it, from messages that name them). False,
// after the error line, when nothing may be exported this run.
bool ExportDirectoryReady(RunContext& ctx) {
  const std::string dir = ExportDirectory(ctx.config.OutboundDir);
  int err = ctx.env.MakeDirectory(dir);
  if (err == EEXIST) {
    // There already: a directory made by an earlier run, or something else.
    host::FileStamp stamp;
    err = ctx.env.Stamp(dir, &stamp);
    err = err == EISDIR ? 0 : err == 0 ? ENOTDIR : err;
  }
  if (err == 0) return true;
  ctx.Print(Format("Hopcarry ERR %d: Can't make '%s', FLO files left for the next run\n", err,
                   dir.c_str()));
  return false;
}

// The lines still listed, in list order, each with its prefix: the entries
// still queued and the done lines as they were.
std::string FloText(const FloFile& flo) {
  std::string text;
  for (const FloEntry& e : flo.Entries) {
    if (e.Path.empty()) continue;
    if (e.Prefix != '\0') text += e.Prefix;
    text += e.Path;
    text += '\n';
  }
  return text;
}

}  // namespace

void ExportFlo(RunContext& ctx) {
  ctx.Print("\nProcessing FLO files...\n");
  const std::string& dir = ctx.config.OutboundDir;
  ExportJournal journal(ctx);
  if (!journal.Recover()) return;

  // Each node's busy flag is held until the last of its FLO files is
  // written back; ctx.BusyFlags() removes what is still held if the run ends
  // early.
  std::unordered_map<std::string, size_t> lastFile;  // index in FloList, by node
  for (size_t i = 0; i < ctx.FloList.size(); ++i)
    lastFile[FloNodeKey(ctx.FloList[i].FileName)] = i;

  std::set<std::string> unwritten;  // FLO files that still list what was sent on
  std::set<std::string> exported;   // FLO files an entry left
  const ForwardedHere forwarded(ctx);
  enum { kUnknown, kReady, kFailed } directory = kUnknown;
  for (FloFile& flo : ctx.FloList) {
    ctx.Debug(Format("Checking FLO file to %d/%d\n", flo.Destination.net, flo.Destination.node));
    // A node that is not routed on has nothing to export: a session with
    // it going on is no news.
    if (!Routed(ctx.config, flo)) {
      ctx.Debug("\nNo routing for this destination\n");
      continue;
    }
    if (!HoldNode(ctx, flo)) continue;
    if (directory == kUnknown && HasWork(flo))
      directory = ExportDirectoryReady(ctx) ? kReady : kFailed;
    if (directory == kFailed) continue;
    std::vector<PlannedEntry> plan = PlanEntries(ctx, journal, flo);
    for (size_t e = 0; e < flo.Entries.size(); ++e) {
      FloEntry& entry = flo.Entries[e];
      if (entry.SentOn || entry.Done()) continue;  // sent on by an earlier run, or done
      if (IsTransitPath(entry.Path)) {
        ctx.Debug("Skipping file " + entry.Path + ", already processed\n");
        continue;
      }
      if (!DropTossersCopy(ctx, forwarded, flo, entry) &&
          !ExportEntry(ctx, journal, flo, entry, plan[e]))
        continue;
      --flo.FileCount;
      entry.Path.clear();
      exported.insert(flo.FileName);
    }
  }

  // The new messages are on disk before a FLO file stops listing their
  // entries: one flush of the message directory for all of them. When it
  // fails, those FLO files stay as they are, and with them the journal that
  // lets the next run settle them.
  if (!exported.empty() && !ctx.run.NoWriteFlag &&
      ctx.env.SyncDirectoryOf(MessagePath(ctx.config.MessageDir, ctx.HighestMessageNumber)) != 0)
    unwritten.insert(exported.begin(), exported.end());

  for (size_t i = 0; i < ctx.FloList.size(); ++i) {
    const FloFile& flo = ctx.FloList[i];
    const bool last = lastFile[FloNodeKey(flo.FileName)] == i;
    if (ctx.BusyFlags().Hold(dir, flo.FileName) != 0 || unwritten.count(flo.FileName)) {
      unwritten.insert(flo.FileName);
      if (last) ctx.BusyFlags().Release(flo.FileName);
      continue;
    }
    // Only a FLO file from which an entry went is written back, under its
    // name on disk, and only while it is there: one that the mailer has
    // removed meanwhile is not made again.
    std::string path = dir + flo.FileName;
    uint64_t size = 0;
    const int gone = flo.FileCount < flo.ReadCount ? ctx.env.FileSize(path, &size) : ENOENT;
    if (gone != 0 && gone != ENOENT) {
      // Whether it is there is not known: the journal keeps what was sent on.
      ctx.Print(Format("Hopcarry ERR %d: Can't read '%s', left for the next run\n", gone,
                       path.c_str()));
      unwritten.insert(flo.FileName);
    } else if (gone == 0) {
      ctx.Debug("Generating Opus FLO file " + path + "\n");
      if (flo.FileCount == 0) {
        ctx.Debug("No files in " + path + ", deleting...\n");
        int err = ctx.env.Delete(path);
        if (err != 0 && err != ENOENT) unwritten.insert(flo.FileName);
      } else if (host::ReplaceFileContent(ctx.env, path, host::EncodeText(FloText(flo))) != 0) {
        // The old file stays whole; the journal keeps what was sent on.
        ctx.Print("Hopcarry ERR: Can't open '" + path + "' for write\n");
        unwritten.insert(flo.FileName);
      }
    }
    if (last) ctx.BusyFlags().Release(flo.FileName);
  }
  journal.Finish(unwritten);
}

}  // namespace hc
