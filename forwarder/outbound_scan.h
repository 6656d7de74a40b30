// Reads the Opus outbound FLO files into FloList.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

void ScanOutbound(RunContext& ctx);

}  // namespace hc
