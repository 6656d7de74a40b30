// A record of the name handovers (common/name_handover.h) a run has begun,
// so that the next run can finish or undo any that a crash or a failed step
// left with two names on one file. A line goes to the record, durably,
// before a handover's first step; the record goes once every handover of
// the run is settled. The next run reads each line's message: the name the
// message does not use is dropped. A line whose message or names cannot be
// read is never taken for settled: the record then stays for a later run.
#pragma once

#include <memory>
#include <string>

#include "common/name_handover.h"
#include "host/env.h"

namespace hc {

class HandoverRecord {
 public:
  HandoverRecord(host::Env& env, std::string path) : env_(env), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Settles every line an earlier run left, then removes the record. 0, or
  // the errno of the first read or step that failed (the record stays).
  int Recover();

  // Adds a line for a handover about to begin, on disk before 0 is
  // returned; the message at `messagePath` is to name `h.second`.
  int Note(const std::string& messagePath, const Handover& h, FirstName after);

  // A handover of this run did not reach kFirst or kSecond.
  void Unsettled() { unsettled_ = true; }

  // Removes the record when everything noted is settled. 0 or the errno.
  int Finish();

 private:
  host::Env& env_;
  std::string path_;
  std::unique_ptr<host::WritableFile> file_;
  bool touched_ = false;  // the record file was opened this run
  bool unsettled_ = false;
};

}  // namespace hc
