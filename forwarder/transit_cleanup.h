// Removes transit files that are no longer needed.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

void DiscardTransitFiles(RunContext& ctx);

}  // namespace hc
