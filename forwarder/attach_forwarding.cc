#include "forwarder/attach_forwarding.h"

namespace hc {

void ProcessAttachMessages(RunContext&) {}

}  // namespace hc
