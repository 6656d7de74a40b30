// The control file: own address, directories, ROUTE-TO, SEND-TO and KILL.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

// Reads ctx.run.ControlFilePath into ctx.config. False, after printing the
// error line, when the file cannot be opened.
bool ReadControlFile(RunContext& ctx);

}  // namespace hc
