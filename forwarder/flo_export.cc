#include "forwarder/flo_export.h"

namespace hc {

void ExportFlo(RunContext&) {}

}  // namespace hc
