#include "forwarder/export_journal.h"

#include <cerrno>
#include <cstdlib>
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
    : ctx_(ctx), path_(ExportJournalPath(ctx.config.OutboundDir)) {}

ExportJournal::~ExportJournal() = default;

bool ExportJournal::Recover() {
  std::string text;
  int err = host::ReadWholeFile(ctx_.env, path_, &text);
  if (err == ENOENT) return true;
  present_ = err == 0;
  if (err != 0) {
    ctx_.Print(Format("Hopcarry ERR %d: Can't read '%s', FLO files left for the next run\n",
                      err, path_.c_str()));
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {  // a line cut off by a crash: never acted on
      cut_ = true;
      break;
    }
    JournalRecord r;
    if (Parse(text.substr(start, end - start), &r)) records_.push_back(r);
    start = end + 1;
  }
  // A transit file may stand in several lines (a message number that was
  // taken meanwhile): it was sent on when any of them has its message.
  std::unordered_map<std::string, bool> done;
  for (const JournalRecord& r : records_) done[r.transitName] |= Completed(r);
  std::unordered_map<std::string, FloFile*> byName;
  for (FloFile& flo : ctx_.FloList) byName.emplace(flo.FileName, &flo);
  for (const JournalRecord& r : records_) {
    auto flo = byName.find(r.floName);
    Settle(r, done[r.transitName], flo == byName.end() ? nullptr : flo->second);
  }
  return true;
}

bool ExportJournal::Completed(const JournalRecord& r) {
  std::string header;
  if (host::ReadFilePrefix(ctx_.env, MessagePath(ctx_.config.MessageDir, r.messageNumber), kHeaderSize,
                           &header) != 0 ||
      header.size() < kHeaderSize)
    return false;
  // The subject is the transit file's host path (or, written by an older
  // version, the outbound directory's text and the name): its name decides.
  return FileNamePart(FieldText(DecodeHeader(header).subject)) == r.transitName;
}

void ExportJournal::Settle(const JournalRecord& r, bool completed, FloFile* flo) {
  host::Env& env = ctx_.env;
  const std::string transit = ctx_.config.OutboundDir + r.transitName;
  bool same = false;
  const bool linked = env.SameFile(r.path, transit, &same) == 0 && same;
  if (!completed) {
    // No message names the transit file: the data goes back to (or stays
    // at) the entry's path, which the FLO file still lists.
    if (!host::FileExists(env, transit)) return;
    if (!r.truncate && !r.remove) {
      env.Delete(transit);  // a copy: the entry's path has the data
    } else if (linked) {
      hc::Settle(env, r.path, transit, /*messageNamesSecond=*/false, FirstName::kEmpty);
    } else if (!host::FileExists(env, r.path)) {
      Handover renamed{r.path, transit, HandoverState::kSecond, /*renamed=*/true};
      TakeBack(env, &renamed);
    }
    return;
  }
  // The message is there: the entry has been sent on. Its line leaves the
  // FLO file, if the file still lists it with the data that was sent.
  if (flo == nullptr) return;  // written anew already, or gone
  for (FloEntry& e : flo->Entries) {
    if (e.Path.empty() || e.Path != r.path || e.Truncate != r.truncate ||
        e.DeleteAfterSending() != r.remove)
      continue;
    bool sameData, unfinished = false;
    if (r.truncate) {
      // The move may have got as far as taking the source name away.
      uint64_t size = 1;
      int err = env.FileSize(r.path, &size);
      unfinished = linked || err == ENOENT;
      sameData = unfinished || (err == 0 && size == 0);
    } else if (r.remove) {
      // Done, the source name gone; or the names still share the data.
      uint64_t size = 0;
      unfinished = linked;
      sameData = linked || env.FileSize(r.path, &size) == ENOENT;
    } else {
      std::string a, b;
      sameData = !host::FileExists(env, transit) ||
                 (host::ReadWholeFile(env, r.path, &a) == 0 &&
                  host::ReadWholeFile(env, transit, &b) == 0 && a == b);
    }
    if (!sameData) continue;
    if (unfinished) {
      Handover move{r.path, transit, linked ? HandoverState::kNamed : HandoverState::kSecond,
                    /*renamed=*/!linked};
      FinishMove(ctx_, &move, MessagePath(ctx_.config.MessageDir, r.messageNumber),
                 r.remove ? FirstName::kGone : FirstName::kEmpty);
    }
    e.Path.clear();
    e.SentOn = true;
    --flo->FileCount;
    return;
  }
}

int ExportJournal::Append(const std::string& text) {
  int err = 0;
  const bool opening = !file_;
  if (opening) err = ctx_.env.OpenForAppending(path_, &file_);
  // A line cut off by a failed append is ended first, so that it cannot
  // join the next one.
  if (err == 0) err = file_->Append(cut_ ? "\n" + text : text);
  if (err == 0) err = file_->Sync();
  if (err == 0 && opening) ctx_.env.SyncDirectoryOf(path_);
  if (err != 0) {
    cut_ = true;
    file_.reset();
    return err;
  }
  cut_ = false;
  present_ = true;
  return 0;
}

int ExportJournal::Record(const JournalRecord& record) {
  int err = Append(Line(record));
  if (err != 0) {
    ctx_.Print(Format("Hopcarry ERR %d: Can't write '%s'\n", err, path_.c_str()));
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
  if (file_) {
    file_->Close();
    file_.reset();
  }
  if (!present_) return;
  for (const JournalRecord& r : records_)
    if (unwritten.count(r.floName)) return;  // the next run settles it
  // The FLO files written anew are on disk before the journal goes.
  ctx_.env.SyncDirectoryOf(path_);
  ctx_.env.Delete(path_);
}

}  // namespace hc
