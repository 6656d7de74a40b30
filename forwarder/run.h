// The forwarder's entry: command line, banner, the phases in their order.
#pragma once

#include <string>
#include <vector>

#include "host/env.h"

namespace hc {

// Runs the forwarder with the arguments behind the program name; returns the
// exit status: 0 for a run without an error line, 1 when it did nothing (an
// unknown option, a control file that cannot be read or gives no NODE, no
// lock; or --check found a problem), 2 when the run printed an error line.
// --help and --version print and return 0.
int RunHopcarry(const std::vector<std::string>& args, host::Env& env);

}  // namespace hc
