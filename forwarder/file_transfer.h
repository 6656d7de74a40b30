// Putting files into the transit store: copy, or move (the file takes its
// transit name, and the source name is left empty or goes).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/file_check.h"
#include "common/name_handover.h"
#include "forwarder/run_context.h"

namespace hc {

// A transit name (from ctx.NextTransitName()) that no file in any of
// `dirs` has yet and no message that the scan saw names: names are drawn
// until none of the directories holds the name, so that a transit file
// never replaces another one, nor takes the name of one already sent (or
// of the copy a tosser made of it to send it).
std::string UnusedTransitName(RunContext& ctx, const std::vector<std::string>& dirs);

// CopyData (common/file_copy.h) with its failure told: 0 on success, 1 on
// failure (the line printed, a partial destination removed). The
// destination is durable before 0 is returned unless `flush` is false; with
// `exclusive` it must not exist yet; with `check` the data's size and CRC-32
// are taken.
int CopyFile(RunContext& ctx, const std::string& source, const std::string& dest,
             bool exclusive, FileCheck* check = nullptr,
             bool flush = true);

// A move as one name handover (common/name_handover.h): the file gets its
// second name `h->second`, `write` writes the message naming it to
// `plan.messagePath`, and the source name is dropped and made anew as
// `plan.after` says. Every failure gets its line ("Can't write" the record,
// "Can't rename", "Can't truncate"; `write` prints its own); the record in
// the plan settles what a failed step left. Returns what HandOver says.
HandoverResult MoveFile(RunContext& ctx, Handover* h, const HandoverPlan& plan,
              const std::function<bool()>& write);

// A move in the steps of a name handover, for a caller whose journal guards
// them, so that
// the caller can make its message durable in between and a crash never
// leaves the data under a name nobody knows: BeginMove gives the file its
// second name `h->second` (0, or the errno after printing "Can't rename");
// FinishMove, once the message naming it is written to `messagePath`,
// drops the source name and makes it anew, empty (0, or -1 after printing
// "Can't truncate": the transit file then has data of its own all the
// same, or a line says it has not); AbortMove takes the second name away
// again, leaving the data at the source.
//
// With `copyAcross`, a source on another file system (no link can reach
// it) is copied instead, durably, and marked `copied`: FinishMove then
// empties or removes the source itself, and AbortMove removes the copy. A
// caller that asks for this must be able to settle a crash between the
// message and the source's step from the data alone (two files, one
// content).
int BeginMove(RunContext& ctx, Handover* h, bool copyAcross = false);
// `after` says what becomes of the source name: made anew empty (a move
// into the transit store) or gone (a file to be deleted once sent).
int FinishMove(RunContext& ctx, Handover* h, const std::string& messagePath,
               FirstName after = FirstName::kEmpty);
void AbortMove(RunContext& ctx, Handover* h);

}  // namespace hc
