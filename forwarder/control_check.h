// --check: the control file and the directories it names, read and
// reported; nothing is written, moved, deleted or locked.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

// Reads the control file reporting every statement, then looks into each
// directory it names. Every problem is an error line. Returns the exit
// status: 0 when nothing was found wrong, 1 otherwise.
int CheckControlFile(RunContext& ctx);

}  // namespace hc
