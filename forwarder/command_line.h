// The forwarder's command line: the run's options, and the usage text.
#pragma once

#include <string>
#include <vector>

#include "forwarder/run_context.h"

namespace hc {

// What --help prints.
extern const char* const kHopcarryUsage;

// Reads the options of a run into ctx.run, from left to right, printing their
// reports: "-" and a letter (the rest of the argument is not looked at) in
// either case, -F with the next argument as the control file, and --check.
// Other arguments are ignored; the run refuses an unknown option before.
void ReadOptions(RunContext& ctx, const std::vector<std::string>& args);

// The first argument that starts with "-" and is none of the options above
// (nor a request for the usage or version); empty when there is none.
std::string UnknownOption(const std::vector<std::string>& args);

}  // namespace hc
