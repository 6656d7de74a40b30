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

// What the program finds in JOURNAL_STREAM: nothing, the device and inode
// of its standard output (as under systemd), or another stream's.
enum class JournalStream { kUnset, kStdout, kOther };

// Runs a program with the arguments in the directory `cwd`, standard input
// closed, and collects its standard output.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd, JournalStream journal = JournalStream::kUnset);

inline RunResult RunHopcarry(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(HOPCARRY_BIN, args, cwd);
}
inline RunResult RunFixOldHC(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(FIXOLDHC_BIN, args, cwd);
}

// The output without its first two lines (banner and start line, which
// carry the date) and the empty line behind them.
std::string WithoutBanner(const std::string& output);

// The exit status of a run that printed `output`: 2 when any line reports a
// problem (the programs' "... ERR" lines and the control file's reports), 0
// otherwise. Kept apart from the programs' own list on purpose.
int StatusOfRun(const std::string& output);

}  // namespace hctest
