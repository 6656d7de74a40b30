#include "forwarder/transit_cleanup.h"

namespace hc {

void DiscardTransitFiles(RunContext&) {}

}  // namespace hc
