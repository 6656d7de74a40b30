// Sends files queued for routed nodes on as forwarded attaches and writes
// the FLO files anew.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

void ExportFlo(RunContext& ctx);

}  // namespace hc
