// Running the real programs of this tree, as a user would, and reading
// what they print.
#pragma once

#include <string>
#include <vector>

namespace hctest {

struct RunResult {
  int status = -1;
  std::string output;  // standard output
};

// Runs a program with the arguments in the directory `cwd`, standard input
// closed, and collects its standard output.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd);

inline RunResult RunHopcarry(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(HOPCARRY_BIN, args, cwd);
}
inline RunResult RunFixOldHC(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(FIXOLDHC_BIN, args, cwd);
}

// The output without its first two lines (banner and start line, which
// carry the date) and the empty line behind them.
std::string WithoutBanner(const std::string& output);

}  // namespace hctest
