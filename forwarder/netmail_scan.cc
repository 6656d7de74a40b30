#include "forwarder/netmail_scan.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_check.h"
#include "common/error_line.h"
#include "common/format.h"
#include "common/message_reader.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/message_copies.h"
#include "forwarder/subject_path.h"

namespace hc {
namespace {

constexpr uint64_t kMaxMessageFile = 0xFFFFFFFFull;  // sizes are 32-bit counts

// The name a subject references (forwarder/subject_path.h).
std::string ReferencedName(const MessageHeader& h) { return ReferenceKey(FieldText(h.subject)); }

std::string Address(int16_t net, int16_t node) { return Format("%d/%d", net, node); }

void PrintSummary(RunContext& ctx, const MessageRecord& r) {
  const MessageHeader& h = r.Header;
  std::string out = Format("\nSummary for message #%d:\n", r.MessageNumber);
  out += "\tFrom: " + FieldText(h.fromUserName) + " on " + Address(h.origNet, h.origNode) + "\n";
  out += "\tTo: " + FieldText(h.toUserName) + " on " + Address(h.destNet, h.destNode) + "\n";
  out += "\tTransit File: " + FieldText(h.subject) + "\n";
  out += "\tFinal Destination: " +
         Address(r.FinalDestination.net, r.FinalDestination.node) + "\n";
  out += "\tStarting Node: " + Address(r.StartNode.net, r.StartNode.node) + "\n";
  out += "\tOriginal File: " + r.OriginalFileName + "\n";
  out += Format("\tText length: %zu bytes\n", r.Text.size());
  ctx.Debug(out);
}

// The reason a message needs no work, or nullptr when it may have some. A
// Sent message made here has gone out, its file with it; one that is Sent
// and not Local is tested later, once its text has told whether it is in
// transit.
const char* DropReason(const MessageHeader& h, NodeAddress own) {
  if (!(h.attribute & AttrFileAttached)) return "no file attached";
  if (h.attribute & AttrOrphan) return "marked ORPHAN";
  if ((h.attribute & AttrCrash) && h.origNet == own.net && h.origNode == own.node)
    return "local crashmail";
  if ((h.attribute & AttrSent) && (h.attribute & AttrLocal)) return "marked SENT";
  return nullptr;
}

// Whether a message passed over as "marked SENT" (its drop reason) may be
// an attach a run could not originate and held (common/message_record.h):
// one for a routed node whose subject is not yet a transit file. Only its
// text can tell.
bool MayBeHeld(const RunContext& ctx, const MessageHeader& h, const char* reason) {
  if (reason == nullptr || std::strcmp(reason, "marked SENT") != 0) return false;
  if (IsTransitPath(FieldText(h.subject))) return false;
  return ctx.config.Routes.MayRoute(NodeAddress{h.destNet, h.destNode});
}

// Takes the hold line out of a held message's text; false when it has none.
bool TakeHoldMark(std::string* text) {
  const std::string_view mark = kHoldMark;
  for (size_t at = 0; (at = text->find(mark, at)) != std::string::npos; ++at)
    if (at == 0 || (*text)[at - 1] == '\r') {
      text->erase(at, mark.size());
      return true;
    }
  return false;
}

// What the scan of one message uses again for the next: a big area has
// many, and each would otherwise cost allocations of its own.
struct Scratch {
  std::string block;                          // the text as read
  std::string line;                           // a line printed for a name
  std::unique_ptr<host::ReadableFile> file;  // the message open now
};

// The path text of a listed message: made only for a line that names it.
std::string MessagePath(const RunContext& ctx, const host::ListedFile& listed) {
  return ctx.config.MessageDir + listed.name;
}

// A message that could not be read: says so, and the area counts as not
// read whole.
void ReadFailed(RunContext& ctx, const host::ListedFile& listed, int err) {
  ctx.Print(Format("Hopcarry ERR %d: Can't read '%s'\n", err, MessagePath(ctx, listed).c_str()));
  ctx.NetmailFullyRead = false;
}

// Whether a header was read whole; when not, says why.
bool HeaderRead(RunContext& ctx, const host::ListedFile& listed, int err, size_t got) {
  if (err == 0 && got >= kHeaderSize) return true;
  if (err != 0) {
    ReadFailed(ctx, listed, err);
    return false;
  }
  ctx.Print(Format("Hopcarry ERROR: '%s' is too short for a message\n",
                   MessagePath(ctx, listed).c_str()));
  ctx.NetmailFullyRead = false;
  return false;
}

// A message that needs no work: the file it attaches may still be wanted.
void PassOver(RunContext& ctx, int number, const MessageHeader& h, const char* reason) {
  // Formatted only when it is printed: most messages of a big area stop here.
  if (ctx.run.DebugFlag) ctx.Debug(Format("\tSkipping message #%d, %s\n", number, reason));
  if (!(h.attribute & AttrFileAttached)) return;
  std::string name = ReferencedName(h);
  // Passed on here (this node its origin) and sent: a copy of it received
  // again must not go too. A copy settled here keeps the origin it came
  // with: it stands for no file that went.
  if (std::strcmp(reason, "marked SENT") == 0 && h.origNet == ctx.config.OwnAddress.net &&
      h.origNode == ctx.config.OwnAddress.node && IsTransitPath(name))
    ctx.SentCopies.emplace(CopyKey(h), number);
  // The mailer has still to send a local crashmail's file; an orphan's
  // file waits for its route (hcmsg unorphan), however long that takes.
  if (std::strcmp(reason, "local crashmail") == 0 || std::strcmp(reason, "marked ORPHAN") == 0) {
    ctx.ExtraReferences.insert(std::move(name));
    return;
  }
  // A tosser marks what it exported Sent; the file it copied may have come
  // to harm in the copy (a packet directory that is the outbound, or the
  // files directory).
  const std::string subject = FieldText(h.subject);
  if ((h.attribute & AttrSent) && !IsBareFileName(subject) && IsTransitPath(subject))
    ctx.SentTransitMessages[name] = number;
  ctx.Letters.Note(ctx, number, h);
  ctx.PassedOverReferences.insert(std::move(name));
}

// The stamp of an open message file: from the file itself, by its path
// only where the file cannot tell.
int StampOpenFile(RunContext& ctx, const host::ListedFile& listed, host::ReadableFile& file,
                  host::FileStamp* stamp) {
  int err = file.Stamp(stamp);
  return err == ENOSYS ? ctx.env.Stamp(MessagePath(ctx, listed), stamp) : err;
}

// A message whose header says it may have work is stamped, then read
// again from its start, header and text, so that everything the rewrite
// works from was read after the stamp: a writer at work since changes the
// stamp, and the rewrite then leaves the file alone. The file open already
// serves (its header again from its start, its text on from where the
// first read of the header left off); one that cannot be read from its
// start so, or that was read to its end already (`readOn`), is opened
// anew, and stamped and read from the new open. Adds its record to `kept`
// when it has work.
void ScanKept(RunContext& ctx, const host::ListedFile& listed, int number, bool readOn,
              bool staleHeader, Scratch* scratch, std::vector<MessageRecord>* kept) {
  std::unique_ptr<host::ReadableFile>& file = scratch->file;
  MessageRecord r;
  r.MessageNumber = number;
  char header[kHeaderSize];
  size_t got = 0;
  int err = readOn ? ENOSYS : StampOpenFile(ctx, listed, *file, &r.ReadStamp);
  if (err == 0) err = ReadPrefixAt(file.get(), header, kHeaderSize, &got);
  if (err == ENOSYS) {
    if (ctx.env.OpenListedForReading(ctx.config.MessageDir, listed, &file) != 0) {
      ctx.Print(CantOpenForReadingLine(MessagePath(ctx, listed)));
      ctx.NetmailFullyRead = false;
      return;
    }
    err = StampOpenFile(ctx, listed, *file, &r.ReadStamp);
    if (err == 0) err = ReadPrefix(file.get(), header, kHeaderSize, &got);
  }
  if (!HeaderRead(ctx, listed, err, got)) return;
  r.Stamped = true;
  r.Header = DecodeHeader(std::string_view(header, kHeaderSize));
  const char* reason = DropReason(r.Header, ctx.config.OwnAddress.Node());
  const bool mayBeHeld = !staleHeader && MayBeHeld(ctx, r.Header, reason);
  if (reason != nullptr && !mayBeHeld && !(staleHeader && SentLetters::IsLetter(ctx, r.Header))) {
    PassOver(ctx, number, r.Header, reason);
    return;
  }

  // The listing leaves sizes out (it costs a look at every entry); the
  // stamp has the size. Only a text that is read has to fit a count.
  const uint64_t size = r.ReadStamp.size;
  if (size > kMaxMessageFile) {
    ctx.Print(Format("Hopcarry ERROR: '%s' is too large for a message\n",
                     MessagePath(ctx, listed).c_str()));
    ctx.NetmailFullyRead = false;
    return;
  }
  if (size > kHeaderSize) r.Text.reserve(size - kHeaderSize);
  if (int textErr = ReadMessageText(file.get(), &scratch->block, &r); textErr != 0) {
    ReadFailed(ctx, listed, textErr);
    return;
  }
  // Held by an earlier run: still to go.
  if (mayBeHeld && r.Disposition != Disposition::InTransit && TakeHoldMark(&r.Text)) {
    r.Header.attribute &= uint16_t(~AttrSent);
    r.Held = true;
  }
  // A tosser stores every netmail it receives as Sent and not Local: such a
  // message with the transit kludge is a forwarded attach that arrived here.
  // Any other Sent message has gone out already, its file with it.
  if ((r.Header.attribute & AttrSent) && r.Disposition != Disposition::InTransit) {
    if (ctx.run.DebugFlag)
      ctx.Debug(Format("\tSkipping message #%d, marked SENT\n", r.MessageNumber));
    ctx.Letters.Note(ctx, number, r.Header);
    ctx.PassedOverReferences.insert(ReferencedName(r.Header));
    return;
  }
  // The tosser's old header over a forwarded attach: the sysop's letter as
  // it was before it was forwarded, which is forwarded again (the transit
  // file of the lost rewrite is named by nothing and cleaned up), and the
  // copy the tosser queued is dropped from its flow file by the export.
  if (staleHeader) {
    r.Header.attribute = uint16_t(r.Header.attribute & ~AttrSent);
    r.Disposition = Disposition::Direct;
    ctx.Print(Format("Message #%d: the tosser wrote back a header it read before the message "
                     "was forwarded; it is forwarded again\n",
                     r.MessageNumber));
  }
  // A text cut short by its NUL need not hold the room of the whole file.
  if (r.Text.capacity() > r.Text.size() + r.Text.size() / 4 + 256) r.Text.shrink_to_fit();

  if (ctx.run.DebugFlag) PrintSummary(ctx, r);
  kept->push_back(std::move(r));
}

// A Sent attach that is not Local, as a tosser stores what it receives:
// only its text tells whether it is an attach in transit that arrived here.
// Its kludge lines are read on from the open file, with no stamp: most are
// not in transit and need nothing more (their file is passed over). True
// for one that is.
bool ArrivedInTransit(RunContext& ctx, const host::ListedFile& listed, int number,
                      const MessageHeader& h, Scratch* scratch) {
  MessageRecord probe;
  if (int err = ReadMessageKludges(scratch->file.get(), &scratch->block, &probe); err != 0) {
    ReadFailed(ctx, listed, err);
    return false;
  }
  if (probe.Disposition == Disposition::InTransit) return true;
  if (ctx.run.DebugFlag) ctx.Debug(Format("\tSkipping message #%d, marked SENT\n", number));
  ctx.PassedOverReferences.insert(ReferencedName(h));
  return false;
}

// Whether the text read on from the open file carries the transit kludge of
// an attach this node forwards itself while header `h` is the one it had
// before: addressed to the final destination, not to its via node, and
// naming the file by its original name, not by a transit name.
bool UnderOldHeader(RunContext& ctx, const host::ListedFile& listed, const MessageHeader& h,
                    Scratch* scratch) {
  MessageRecord probe;
  if (int err = ReadMessageKludges(scratch->file.get(), &scratch->block, &probe); err != 0) {
    ReadFailed(ctx, listed, err);
    return false;
  }
  const NodeAddress dest{h.destNet, h.destNode};
  return probe.Disposition == Disposition::InTransit &&
         probe.StartNode.Node() == ctx.config.OwnAddress.Node() && probe.FinalDestination.Node() == dest &&
         ctx.config.Routes.FindRoute(dest) != dest &&
         hc::FileNamePart(FieldText(h.subject)) == probe.OriginalFileName;
}

// Reads one listed message file's header; a message that may have work
// goes on to ScanKept. No record is made for the others: most of a big
// area stop at their header.
void ScanOne(RunContext& ctx, const host::ListedFile& listed, Scratch* scratch,
             std::vector<MessageRecord>* kept) {
  std::unique_ptr<host::ReadableFile>& file = scratch->file;
  if (ctx.env.OpenListedForReading(ctx.config.MessageDir, listed, &file) != 0) {
    ctx.Print(CantOpenForReadingLine(MessagePath(ctx, listed)));
    ctx.NetmailFullyRead = false;
    ctx.EveryHeaderRead = false;
    return;
  }

  bool plainName = false;
  const int number = MessageNumberOf(listed.name, &plainName);
  // Counts before any test, so that a dropped message still holds its number.
  if (number > ctx.HighestMessageNumber) ctx.HighestMessageNumber = number;

  char header[kHeaderSize];
  size_t got = 0;
  const int err = ReadPrefix(file.get(), header, kHeaderSize, &got);

  // A rewrite would write to another file: leave the message alone, but keep
  // the file it attaches.
  if (!plainName) {
    // Put together by hand: an area of many such names prints many.
    std::string& line = scratch->line;
    line.clear();
    line.append("Hopcarry ERROR: Skipping '").append(ctx.config.MessageDir).append(listed.name);
    line.append("', not a message number\n");
    // One error line, unless the name itself holds a line end.
    if (line.find('\n') == line.size() - 1)
      ctx.PrintErrorLine(line);
    else
      ctx.Print(line);
    if (err != 0 || got < kHeaderSize) {
      ctx.NetmailFullyRead = false;
    } else {
      MessageHeader h = DecodeHeader(std::string_view(header, kHeaderSize));
      if (h.attribute & AttrFileAttached) ctx.ExtraReferences.insert(ReferencedName(h));
    }
    return;
  }
  // A file too short for a header is no message at all.
  if (err != 0) ctx.EveryHeaderRead = false;
  if (!HeaderRead(ctx, listed, err, got)) return;
  const MessageHeader h = DecodeHeader(std::string_view(header, kHeaderSize));
  const char* reason = DropReason(h, ctx.config.OwnAddress.Node());
  // A letter written here for a routed node and marked Sent is one the
  // tosser exported before the forwarder saw it; or a forwarded attach (its
  // text carries the kludge) over which a tosser that read it before the
  // rewrite wrote back that old header with Sent; or an attach an earlier
  // run held from the tosser (its hold line says so).
  bool staleHeader = false, probed = false;
  if (reason != nullptr && SentLetters::IsLetter(ctx, h)) {
    probed = true;
    staleHeader = UnderOldHeader(ctx, listed, h, scratch);
  }
  const bool mayBeHeld = !staleHeader && MayBeHeld(ctx, h, reason);
  if (reason != nullptr && !staleHeader && !mayBeHeld) {
    PassOver(ctx, number, h, reason);
    return;
  }
  const bool sent = (h.attribute & AttrSent) != 0 && !mayBeHeld && !staleHeader;
  if (sent && !ArrivedInTransit(ctx, listed, number, h, scratch)) return;
  // A probe read on: the rest comes from the file opened anew.
  ScanKept(ctx, listed, number, /*readOn=*/sent || probed, staleHeader, scratch, kept);
}

}  // namespace

void ScanNetMail(RunContext& ctx) {
  ctx.Print("\nScanning NetMail area...\n");

  std::vector<host::ListedFile> listed;
  // A listing that failed part way says nothing of the messages it missed:
  // the area counts as not read, so that nothing they name is removed.
  if (int err = ctx.env.ListDirectoryNames(ctx.config.MessageDir, kMessagePattern, &listed);
      err != 0) {
    ctx.Print(CantListLine(err, "MSGS", ctx.config.MessageDir));
    ctx.NetmailFullyRead = false;
    ctx.EveryHeaderRead = false;
  }

  // Found in listing order; the list runs the other way.
  std::vector<MessageRecord> kept;
  Scratch scratch;
  for (const host::ListedFile& f : listed) {
    if (f.name.empty()) break;
    ScanOne(ctx, f, &scratch, &kept);
  }
  scratch.file.reset();  // the last message read
  std::reverse(kept.begin(), kept.end());
  ctx.MessageList = std::move(kept);
}

}  // namespace hc
