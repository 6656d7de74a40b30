#include "forwarder/group_commit.h"

#include <optional>

#include "common/error_line.h"
#include "common/format.h"
#include "common/node_files.h"
#include "common/stored_message.h"
#include "forwarder/message_rewrite.h"

namespace hc {
namespace {

// Records of one batch: bounds what a crash sends back to be done again and
// the lines held in memory.
constexpr size_t kBatchRecords = 4096;

}  // namespace

GroupCommit::GroupCommit(RunContext& ctx) : ctx_(ctx) {}

GroupCommit::~GroupCommit() { Commit(); }

void GroupCommit::BeginRecord() {
  // A dry run stages nothing, and its seam prints what each step would do
  // as it goes: nothing to hold.
  if (ctx_.run.NoWriteFlag) return;
  if (pieces_.size() >= kBatchRecords) Commit();
  pieces_.emplace_back();
  ctx_.heldOutput = &pieces_.back();
}

bool GroupCommit::StageRewrite(const MessageRecord& record, bool withKludge, bool withVia,
                               const std::string& copy) {
  ctx_.Debug(Format("Updating message #%d\n", record.MessageNumber));
  Staged s{pieces_.empty() ? 0 : pieces_.size() - 1,
           MessagePath(ctx_.config.MessageDir, record.MessageNumber), "", copy};
  // A dry run stages nothing, but reports the rewrite as every other step.
  if (ctx_.run.NoWriteFlag) {
    ctx_.Print(Format("Would write '%s'\n", s.path.c_str()));
    return true;
  }
  std::optional<host::FileStamp> current;
  if (!StillAsRead(ctx_, record, s.path, &current)) return false;
  std::string bytes = EncodeMessageFile(record, withKludge, withVia ? ViaLine(ctx_) : "");
  host::ReplaceStep step = host::ReplaceStep::kNone;
  if (int err = host::StageReplacement(ctx_.env, s.path, bytes, &s.temp, &step,
                                       current ? &*current : nullptr, !FlushedTogether());
      err != 0) {
    ctx_.Print(CantReplaceLine(s.path, step, err));
    return false;
  }
  if (!copy.empty()) copies_ = true;
  staged_.push_back(std::move(s));
  return true;
}

void GroupCommit::Fail(const Staged& s, const std::string& line) {
  pieces_[s.piece] += line;
  // No message names the copy: it must not stay behind (one that does is
  // found unnamed by the next run's clean-up).
  if (!s.copy.empty()) host::IgnoreError(ctx_.env.Delete(s.copy));
}

// One syncfs a file system: the copies need their own only where they lie
// on another one than `message`. A stamp that cannot be read counts as
// another.
bool GroupCommit::OnOneFileSystem(const std::string& message) {
  for (const Staged& s : staged_) {
    if (s.copy.empty()) continue;
    host::FileStamp m, c;
    return ctx_.env.Stamp(message, &m) == 0 && ctx_.env.Stamp(s.copy, &c) == 0 &&
           m.device == c.device;
  }
  return true;
}

bool GroupCommit::FlushedTogether() {
  if (!together_) {
    // A failed look counts as a file system without the flush: the slower
    // way is durable everywhere.
    bool messages = false, files = false;
    together_ = ctx_.env.SyncFileSystemFlushes(ctx_.config.MessageDir + "x", &messages) == 0 &&
                ctx_.env.SyncFileSystemFlushes(ctx_.config.FilesDir + "x", &files) == 0 &&
                messages && files;
  }
  return *together_;
}

void GroupCommit::Commit() {
  ctx_.heldOutput = nullptr;
  if (!staged_.empty()) {
    // The copies and new messages of the whole batch become durable here
    // (unless each was flushed as it was made); the messages and transit
    // files may lie on two file systems.
    const std::string& anyMessage = staged_.front().path;
    int err = 0;
    if (FlushedTogether()) {
      err = ctx_.env.SyncFileSystemOf(anyMessage);
      if (err == 0 && copies_ && !OnOneFileSystem(anyMessage))
        err = ctx_.env.SyncFileSystemOf(ctx_.config.FilesDir + "x");
    }
    for (const Staged& s : staged_) {
      if (err == 0 && host::FinishReplacement(ctx_.env, s.temp, s.path) == 0) continue;
      // A stale temporary: a later clean-up removes it once this run is gone.
      if (err != 0) host::IgnoreError(ctx_.env.Delete(s.temp));
      Fail(s, CantWriteLine(s.path));
    }
    staged_.clear();
    copies_ = false;
  }
  for (const std::string& piece : pieces_) ctx_.Print(piece);
  pieces_.clear();
}

}  // namespace hc
