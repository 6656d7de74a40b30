// Writing message files: a record back to its own file, or a new one.
#pragma once

#include <string>

#include "forwarder/run_context.h"

namespace hc {

// "via Hopcarry V1.00 on %d/%d, <DateText>\r\n" for this node, now.
std::string ViaLine(RunContext& ctx);

// Replaces the record's message file crash-safely. With NoWriteFlag nothing
// happens (true). False, after printing the error line, when the file could
// not be written; the old file is then unchanged.
bool RewriteMessage(RunContext& ctx, const MessageRecord& record, bool withKludge,
                    bool withVia);

// Writes a new message file for the record (kludge on, via off), never over
// an existing one: returns EEXIST when the number is taken, 0 on success,
// another errno after printing the error line. With NoWriteFlag nothing
// happens (0).
int CreateMessage(RunContext& ctx, const MessageRecord& record);

}  // namespace hc
