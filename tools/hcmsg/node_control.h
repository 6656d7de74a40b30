// The node a command works on: its control file, read by the forwarder's own
// reader, so that the tool sees the directories and routes a run sees.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "forwarder/run_context.h"

namespace hcmsg {

// Where the package keeps the node's control file.
inline constexpr const char* kSystemControlFile = "/etc/hopcarry/Hopcarry.Ctl";

// Takes "-F path" out of `args` and reads that control file into
// ctx.config; without -F, Hopcarry.Ctl in the current directory, or
// kSystemControlFile when there is none. Its complaints are printed as a
// run prints them. Of the arguments left, the first `plain` (all by
// default) are no options: one that starts with "-" is refused.
// Returns 0, 1 when the file cannot be read, kUnknownOption.
int ReadNode(std::vector<std::string>* args, hc::RunContext* ctx, size_t plain = size_t(-1));

}  // namespace hcmsg
