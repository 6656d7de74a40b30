// The converter's command line: -a net/node, -d, -f <dir>, -m <dir>.
#pragma once

#include <string>
#include <vector>

#include "common/node_address.h"
#include "host/env.h"

namespace hc {

// What one converter run is told on its command line.
struct ConverterSettings {
  NodeAddress OwnAddress = kNoAddress;  // goes into the new transit names
  bool DebugFlag = false;
  std::string FilesDir;    // ends in a backslash once set
  std::string MessageDir;  // ends in a backslash once set
};

// Reads the options from left to right and prints their reports: -d always,
// the others only when -d came before them. An option is "-" and a letter in
// either case (the rest of the argument is not looked at); -a, -f and -m take
// the next argument as their value, and one given last with nothing behind it
// is ignored. Other arguments are ignored (the run refuses an unknown option
// before they are read).
ConverterSettings ReadConverterOptions(const std::vector<std::string>& args,
                                       host::Env& env);

}  // namespace hc
