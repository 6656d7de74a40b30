#include "converter/converter.h"

namespace hc {

int RunFixOldHC(const std::vector<std::string>&, host::Env&) { return 0; }

}  // namespace hc
