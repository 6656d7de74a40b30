#include "forwarder/outbound_scan.h"

namespace hc {

void ScanOutbound(RunContext&) {}

}  // namespace hc
