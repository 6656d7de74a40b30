// The converter: rewrites messages of the earlier version into the current
// form with the transit kludge line.
#pragma once

#include <string>
#include <vector>

#include "host/env.h"

namespace hc {

// Runs the converter with the arguments behind the program name; returns the
// exit status: 0 (also for no argument at all, --help and --version), 1 when
// -a, -f or -m is missing and nothing was converted, 2 when an error line
// was printed.
int RunFixOldHC(const std::vector<std::string>& args, host::Env& env);

}  // namespace hc
