// The group commit of the attach phase: the durable writes of many records
// made durable together.
//
// A record whose work takes no destructive step (a message rewritten in
// place; a plain attach copied into the transit store and its message
// rewritten) stages its writes here instead of making each durable on its
// own: the copy is written under its transit name and the new message under
// its hidden temporary name, neither flushed. Commit() then makes all of
// them durable with one syncfs of each file system involved, and only then
// renames each new message over its old one, in record order. A record with
// a destructive step (an arrival, an ARCmail move, a clash twin passed on)
// goes its own way meanwhile, step by step, with its own flushes: records
// share no file, so a crash leaves each one done or not on its own, and
// the lines it prints are held in its place like any other record's.
//
// One syncfs is a flush only on a local block file system (host/
// file_system_flush.h); on FUSE and network file systems it returns 0 and
// flushes nothing. Where the message or transit directory lies on such a
// file system, each staged write is flushed as it is made instead (the copy
// with its directory entry, the new message before its rename), and
// Commit() only renames: the order of the steps, and so what a crash
// leaves, is the same.
//
// What a crash or power cut in the middle of a batch leaves:
//   - before the syncfs: every message as it was. Copies and temporary
//     files may be there, empty or cut off; no message names them. The next
//     run's clean-up removes the copies (transit files nothing names) and
//     does each record's work again; it removes the stale temporary files
//     once their writer is gone.
//   - after the syncfs, during the renames: the records renamed so far are
//     done, each message naming a copy that was durable before it; the rest
//     are as before, with a whole copy that nothing names (removed by the
//     clean-up) and a stale temporary file.
//   - a power cut after the renames may take back any of them (the message
//     directory is not flushed: no later step depends on it); such a record
//     is as in the case before.
// So every message names a file that is there at every moment, and no
// record is done twice: a record that was not done is done by the next run.
//
// Printed lines: while a batch is open every line goes to the piece of the
// record that prints it, and the lines a record's commit adds (a failed
// rename) go behind them; Commit() prints the pieces in record order. The
// output is that of the records done one by one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/message_record.h"
#include "forwarder/run_context.h"

namespace hc {

class GroupCommit {
 public:
  explicit GroupCommit(RunContext& ctx);
  ~GroupCommit();  // commits what is staged
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // A record begins: what it prints goes to its own piece. Commits first
  // when the batch is full.
  void BeginRecord();

  // RewriteMessage, staged: checks that the message is still as read and
  // writes its new file under the temporary name. False, after the error
  // line, when that fails (nothing is staged). `copy`, when not empty, is
  // the record's new transit file: it is removed when the message cannot
  // be written, here or in Commit().
  bool StageRewrite(const MessageRecord& record, bool withKludge, bool withVia,
                    const std::string& copy = "");

  // Whether the batch's writes are made durable together, by one syncfs of
  // each file system (asked once, when first needed); if not, a record
  // flushes each of its writes as it makes it, a copy it stages included.
  bool FlushedTogether();

  // Makes every staged write durable and renames the messages into place;
  // then prints the held lines. Nothing is held afterwards.
  void Commit();

 private:
  bool OnOneFileSystem(const std::string& message);
  struct Staged {
    size_t piece;        // index into pieces_ of the record's lines
    std::string path;    // the message file
    std::string temp;    // its new content, not yet durable
    std::string copy;    // a transit file to remove when the message fails
  };
  void Fail(const Staged& s, const std::string& line);

  RunContext& ctx_;
  std::vector<Staged> staged_;
  std::deque<std::string> pieces_;  // stable addresses for ctx_.heldOutput
  bool copies_ = false;             // a staged copy lives in FilesDir
  std::optional<bool> together_;    // FlushedTogether(), once asked
};

}  // namespace hc
