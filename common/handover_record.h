// A record of the name handovers (common/name_handover.h) a run has begun,
// so that the next run can finish or undo any that a crash or a failed step
// left with two names on one file: a durable log (common/durable_log.h) of
// one line per handover,
//   "<'#' for a move, '-' otherwise>\t<message path>\t<second>\t<first>\n"
// (the first name last, so that it may hold any character but the line end).
//
//   state        on disk                          the next run (Recover)
//   noted        the line, synced, before the     reads the line's message
//                handover's first step            and settles the line from
//                                                 it (Settle): the name the
//                                                 message does not use is
//                                                 dropped, a rename taken
//                                                 back
//   settled      the handover reached kFirst or   as above: nothing shares,
//                kSecond and every step of it     nothing is dropped
//                returned 0
//   unsettled    a step failed: the record        as above, and for a move
//                stays, whatever state the        whose message names the
//                handover reached                 second name, a source that
//                                                 still holds just the second
//                                                 name's bytes is emptied
//   removed      after the directory sync, once   -
//                every handover is settled
//
// A line whose message or names cannot be read is never taken for settled:
// the record then stays for a later run. A line cut off by a crash was
// never acted on. An arrival, which no record guards on its way, notes its
// line only when a step failed.
#pragma once

#include <memory>
#include <string>

#include "common/durable_log.h"
#include "common/name_handover.h"
#include "host/env.h"

namespace hc {

class HandoverRecord {
 public:
  HandoverRecord(host::Env& env, std::string path) : env_(env), log_(env, std::move(path)) {}

  const std::string& path() const { return log_.path(); }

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
  DurableLog log_;
  bool unsettled_ = false;
};

}  // namespace hc
