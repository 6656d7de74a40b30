#include "forwarder/netmail_scan.h"

namespace hc {

void ScanNetMail(RunContext&) {}

}  // namespace hc
