// Classifies every scanned attach and carries out its class's action.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

void ProcessAttachMessages(RunContext& ctx);

}  // namespace hc
