// The netmail scan: builds MessageList and HighestMessageNumber.
#pragma once

#include "forwarder/run_context.h"

namespace hc {

void ScanNetMail(RunContext& ctx);

}  // namespace hc
