#include "forwarder/export_journal.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "common/format.h"
#include "common/message_header.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/file_transfer.h"
#include "forwarder/message_rewrite.h"

namespace hc {
namespace {

// "<flo name>\t<message number>\t<transit name>\t<kind><path>\n", the kind
// '#' for a move that leaves an empty file, '^' for one that leaves none,
// '-' for a copy: the path comes last, so that it may hold any character
// but the line end.
std::string Line(const JournalRecord& r) {
  const char kind = r.truncate ? '#' : r.remove ? '^' : '-';
  return r.floName + "\t" + std::to_string(r.messageNumber) + "\t" + r.transitName + "\t" +
         kind + r.path + "\n";
}

bool Parse(const std::string& line, JournalRecord* r) {
  size_t a = line.find('\t');
  size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
  if (c == std::string::npos || c + 1 >= line.size()) return false;
  r->floName = line.substr(0, a);
  char* end = nullptr;
  std::string number = line.substr(a + 1, b - a - 1);
  long n = strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || n < 0 || n > kHighestMessageNumber) return false;
  r->messageNumber = int(n);
  r->transitName = line.substr(b + 1, c - b - 1);
  if (line[c + 1] != '#' && line[c + 1] != '^' && line[c + 1] != '-') return false;
  r->truncate = line[c + 1] == '#';
  r->remove = line[c + 1] == '^';
  r->path = line.substr(c + 2);
  return !r->floName.empty() && !r->transitName.empty();
}

}  // namespace

ExportJournal::ExportJournal(RunContext& ctx)
    : ctx_(ctx), log_(ctx.env, ExportJournalPath(ctx.config.OutboundDir)) {}

ExportJournal::~ExportJournal() = default;

bool ExportJournal::Recover() {
  std::vector<std::string> lines;
  int err = log_.Read(&lines);
  if (err == ENOENT) return true;
  present_ = err == 0;
  if (err != 0) {
    ctx_.Print(Format("Hopcarry ERR %d: Can't read '%s', FLO files left for the next run\n",
                      err, log_.path().c_str()));
    return false;
  }
  // A line cut off by a crash was never acted on.
  for (const std::string& line : lines) {
    JournalRecord r;
    if (Parse(line, &r)) records_.push_back(r);
  }
  // A transit file may stand in several lines (a message number that was
  // taken meanwhile): it was sent on when any of them has its message. A
  // line whose message, FLO file or names cannot be read is settled by no
  // guess: the journal then stays whole, and nothing is exported.
  std::unordered_map<std::string, bool> done;
  bool known = true;
  for (const JournalRecord& r : records_) {
    bool completed = false;
    known = Completed(r, &completed) && known;
    done[r.transitName] |= completed;
  }
  std::unordered_map<std::string, FloFile*> byName;
  for (FloFile& flo : ctx_.FloList) byName.emplace(flo.FileName, &flo);
  for (const JournalRecord& r : records_) {
    if (!known) break;
    auto flo = byName.find(r.floName);
    FloFile* found = flo == byName.end() ? nullptr : flo->second;
    if (found == nullptr && (!ctx_.OutboundListed || ctx_.UnreadFloFiles.count(r.floName))) {
      known = false;  // the FLO file may still list the entry
      break;
    }
    known = Settle(r, done[r.transitName], found);
  }
  if (!known) {
    ctx_.Print(Format("Hopcarry ERROR: '%s' names what could not be read, FLO files left for "
                      "the next run\n",
                      log_.path().c_str()));
    keep_ = true;
    return false;
  }
  return true;
}

bool ExportJournal::Completed(const JournalRecord& r, bool* completed) {
  *completed = false;
  std::string header;
  int err = host::ReadFilePrefix(ctx_.env, MessagePath(ctx_.config.MessageDir, r.messageNumber),
                                 kHeaderSize, &header);
  if (err == ENOENT) return true;  // no message: the entry was not sent on
  if (err != 0) return false;
  // A shorter file is some other message that took the number.
  if (header.size() < kHeaderSize) return true;
  // The subject is the transit file's host path (or, written by an older
  // version, the outbound directory's text and the name): its name decides.
  *completed =
      FileNamePart(FieldText(DecodeHeader(header).subject)) == FileNamePart(r.transitName);
  return true;
}

bool ExportJournal::Settle(const JournalRecord& r, bool completed, FloFile* flo) {
  host::Env& env = ctx_.env;
  const std::string transit = ctx_.config.OutboundDir + r.transitName;
  const bool moved = r.truncate || r.remove;
  // Every answer that decides a step is read first; an error is no answer.
  uint64_t size = 0;
  int transitErr = env.FileSize(transit, &size);
  if (transitErr != 0 && transitErr != ENOENT) return false;
  const bool transitThere = transitErr == 0;
  bool linked = false;
  if (transitThere && SharedData(env, r.path, transit, &linked) != 0) return false;
  if (!completed) {
    // No message names the transit file: the data goes back to (or stays
    // at) the entry's path, which the FLO file still lists.
    if (!transitThere) return true;
    if (!moved) {
      int err = env.Delete(transit);  // a copy: the entry's path has the data
      return err == 0 || err == ENOENT;
    }
    // A second name, or a rename's, goes back to the entry's path.
    int err = linked ? 0 : env.FileSize(r.path, &size);
    if (linked || err == ENOENT)
      return hc::Settle(env, r.path, transit, /*messageNamesSecond=*/false, FirstName::kEmpty) == 0;
    if (err != 0) return false;
    // Two files: a transit file that holds what the entry's path still
    // holds is a spare copy nothing names. Any other is kept.
    std::string a, b;
    if ((err = host::ReadWholeFile(env, r.path, &a)) != 0 ||
        (err = host::ReadWholeFile(env, transit, &b)) != 0)
      return false;
    if (a != b) return true;
    err = env.Delete(transit);
    return err == 0 || err == ENOENT;
  }
  // The message is there: the entry has been sent on. Its line leaves the
  // FLO file, if the file still lists it with the data that was sent.
  if (flo == nullptr) return true;  // written anew already, or gone
  for (FloEntry& e : flo->Entries) {
    if (e.Path.empty() || e.Path != r.path || e.Truncate != r.truncate ||
        e.DeleteAfterSending() != r.remove)
      continue;
    bool sameData, unfinished = false, copyLeft = false;
    if (moved) {
      // The move may have got as far as taking the source name away; a
      // "#" entry's source is then made anew empty, a "^" one's stays gone
      // (or empty, where it could not be removed).
      uint64_t sourceSize = 1;
      int err = env.FileSize(r.path, &sourceSize);
      if (err != 0 && err != ENOENT) return false;
      unfinished = linked || (r.truncate && err == ENOENT);
      sameData = unfinished || sourceSize == 0 || (r.remove && err == ENOENT);
      if (!sameData && transitThere) {
        // A source that is a file of its own, holding what was sent on: the
        // move got as far as its message, and the source is done with.
        std::string a, b;
        if ((err = host::ReadWholeFile(env, r.path, &a)) != 0 ||
            (err = host::ReadWholeFile(env, transit, &b)) != 0)
          return false;
        copyLeft = sameData = a == b;
      }
    } else if (!transitThere) {
      sameData = true;  // the mailer has sent it and removed it
    } else {
      std::string a, b;
      int err = host::ReadWholeFile(env, r.path, &a);
      if (err == 0) err = host::ReadWholeFile(env, transit, &b);
      if (err != 0 && err != ENOENT) return false;
      sameData = err == 0 && a == b;
    }
    if (!sameData) continue;
    if (copyLeft) {
      std::unique_ptr<host::WritableFile> empty;
      int err = r.truncate ? env.OpenForWriting(r.path, /*exclusive=*/false, &empty)
                           : env.Delete(r.path);
      if (err == 0 && empty) err = empty->Close();
      if (err != 0) return false;
    }
    if (unfinished) {
      Handover move{r.path, transit, linked ? HandoverState::kNamed : HandoverState::kSecond,
                    /*renamed=*/!linked};
      FinishMove(ctx_, &move, MessagePath(ctx_.config.MessageDir, r.messageNumber),
                 r.remove ? FirstName::kGone : FirstName::kEmpty);
    }
    e.Path.clear();
    e.SentOn = true;
    --flo->FileCount;
    return true;
  }
  return true;
}

int ExportJournal::Append(const std::string& text) {
  int err = log_.Append(text);
  if (err == 0) present_ = true;
  return err;
}

int ExportJournal::Record(const JournalRecord& record) {
  int err = Append(Line(record));
  if (err != 0) {
    ctx_.Print(Format("Hopcarry ERR %d: Can't write '%s'\n", err, log_.path().c_str()));
    return err;
  }
  records_.push_back(record);
  return 0;
}

int ExportJournal::RecordAll(const std::vector<JournalRecord>& records) {
  if (records.empty()) return 0;
  std::string text;
  for (const JournalRecord& r : records) text += Line(r);
  int err = Append(text);
  if (err == 0) records_.insert(records_.end(), records.begin(), records.end());
  return err;
}

void ExportJournal::Finish(const std::set<std::string>& unwritten) {
  host::IgnoreError(log_.Close());  // every record was synced when it was written
  if (!present_ || keep_) return;
  for (const JournalRecord& r : records_)
    if (unwritten.count(r.floName)) return;  // the next run settles it
  // The FLO files written anew are on disk before the journal goes; when
  // that cannot be made sure, the journal stays for the next run to settle.
  host::IgnoreError(log_.Remove());  // one that stays is settled by the next run
}

}  // namespace hc
