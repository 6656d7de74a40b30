// A write-ahead log of text lines: each line says what a run is about to
// do, and is on disk before the step it guards begins; a later run reads
// the lines an earlier one left and settles each from what it finds. The
// move record (common/handover_record.h) and the FLO export's journal
// (forwarder/export_journal.h) are such logs; each owns its lines' meaning
// and its state table.
//
//   absent   No file: nothing to settle.
//   open     Lines appended, each batch synced (the file's name too, when
//            this run made it) before Append returns 0. A crash mid-append
//            leaves a last line without its end: its step never began, and
//            Read drops it; after a failed append the next one ends that
//            line first, so that it cannot join the next.
//   removed  Once every step its lines guard is settled and on disk: the
//            directory is synced first (the steps' names), then the file
//            goes. A log that stays is settled by the next run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/env.h"

namespace hc {

class DurableLog {
 public:
  DurableLog(host::Env& env, std::string path) : env_(env), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The whole lines of the log, without their ends; *cut when its last line
  // had none (an Append then ends it first). 0, ENOENT (or ENOTDIR: no directory to hold one) when there is
  // no log, or the errno of the read.
  int Read(std::vector<std::string>* lines, bool* cut = nullptr);

  // Appends `text` (whole lines) and makes it durable. 0 or the errno.
  int Append(const std::string& text);

  // Whether this run has opened the log for appending.
  bool opened() const { return opened_; }

  // Closes the log file, if open. 0 or the errno.
  int Close();

  // Syncs the log's directory, then removes the log. 0 or the errno (the
  // log stays).
  int Remove();

 private:
  host::Env& env_;
  std::string path_;
  std::unique_ptr<host::WritableFile> file_;
  bool opened_ = false;
  bool cut_ = false;  // an append failed: its last line may be cut off
};

}  // namespace hc
