// The forwarder's entry: command line, banner, the phases in their order.
#pragma once

#include <string>
#include <vector>

#include "host/env.h"

namespace hc {

// Runs the forwarder with the arguments behind the program name; returns the
// exit status (0, or 1 when the control file cannot be read).
int RunHopcarry(const std::vector<std::string>& args, host::Env& env);

}  // namespace hc
