// Telling the file that was sent from a stale or damaged one under the same
// name, by the size and CRC-32 its message records (common/file_check.h).
// A mailer that finds a received file's name taken stores it beside the old
// one as NAME.1 (NAME.2, ...): these clash twins are looked at too.
#pragma once

#include <string>

#include "common/file_check.h"
#include "forwarder/run_context.h"

namespace hc {

// Gives a message that this node turns into a forwarded attach the check of
// its file: the kludge line goes first in the text, in place of any that
// the text held before.
void RecordFileCheck(MessageRecord* rec, const FileCheck& check);

// Decides which file in `dir` is the attach of `rec`, named `name` (a bare
// name) in its subject, before it is passed on or given its own name.
// True, with the file to use in *use (`name` itself or a twin), when the
// message may go ahead; false when it must wait for a later run. The lines
// that say so (a twin taken, or why the message waits) are added to
// *report, for the caller to print behind its own line for the message. Without a recorded check the file under `name` is used as it
// is, unless a twin lies beside it: then nothing can tell which is right.
// A missing file with no twin is left to the caller's own error line.
bool PickAttachFile(RunContext& ctx, const MessageRecord& rec, const std::string& dir,
                    const std::string& name, std::string* use, std::string* report);

}  // namespace hc
