// The whole-forwarder fuzz target's work, for libFuzzer and for the test
// that replays its seeds and the inputs that once went wrong.
#pragma once

#include <string>

namespace hcfuzz {

// Makes a node in the scratch tree from `input`, runs the forwarder on it
// twice, and returns what its oracle found wrong ("" when nothing). What the
// runs printed goes to *output.
std::string RunNodeInput(const std::string& input, std::string* output);

}  // namespace hcfuzz
