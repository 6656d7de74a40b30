// Writing message files: a record back to its own file, or a new one.
#pragma once

#include <optional>
#include <string>

#include "forwarder/run_context.h"

namespace hc {

// "via Hopcarry V1.00 on %d/%d, <DateText>\r\n" for this node, now.
std::string ViaLine(RunContext& ctx);

// Whether the message file at `path` is still the one the record was read
// from: same size, same modification time. Otherwise another program is at
// work on it: false, after the line that leaves it for the next run. The
// stamp taken, when one was (a record read without one is not checked),
// goes to *current: its mode, owner and group are what a replacement keeps.
bool StillAsRead(RunContext& ctx, const MessageRecord& record, const std::string& path,
                 std::optional<host::FileStamp>* current = nullptr);

// Replaces the record's message file crash-safely, once StillAsRead. False,
// after printing the error line, when the file could not be written; the
// old file is then unchanged. (In a dry run the Env only reports the write.)
bool RewriteMessage(RunContext& ctx, const MessageRecord& record, bool withKludge,
                    bool withVia);

// Writes a new message file for the record (kludge on, via off), never over
// an existing one: returns EEXIST when the number is taken, 0 on success,
// another errno after printing the error line. The message directory is not flushed: the caller flushes it
// before a step that must not outlive the new message.
int CreateMessage(RunContext& ctx, const MessageRecord& record);

}  // namespace hc
