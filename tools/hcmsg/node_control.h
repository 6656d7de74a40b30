// The node a command works on: its control file, read by the forwarder's own
// reader, so that the tool sees the directories and routes a run sees.
#pragma once

#include <string>
#include <vector>

#include "forwarder/run_context.h"

namespace hcmsg {

// Takes "-F path" out of `args` (default Hopcarry.Ctl in the current
// directory) and reads that control file into ctx.config; its complaints
// are printed as a run prints them. False when it cannot be read.
bool ReadNode(std::vector<std::string>* args, hc::RunContext* ctx);

}  // namespace hcmsg
