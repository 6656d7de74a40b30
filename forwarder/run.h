// The forwarder's entry: command line, banner, the phases in their order.
#pragma once

#include <string>
#include <vector>

#include "host/env.h"

namespace hc {

// Runs the forwarder with the arguments behind the program name; returns the
// exit status: 0 for a run without an error line; 1 when nothing was done
// because the control file cannot be read or the run lock cannot be taken
// (and when --check found a problem); 2 when the run printed an error line.
// --help and --version print and return 0.
int RunHopcarry(const std::vector<std::string>& args, host::Env& env);

}  // namespace hc
