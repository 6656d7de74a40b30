// What a command line asks for before a program does anything: its usage,
// its version, or a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hc {

enum class CommandRequest { kRun, kHelp, kVersion };

// The first of --help, -h, -? (usage) and --version, -V (version) among the
// arguments, in either case of the letter; kRun when there is none. An
// option whose letter is in `valueLetters` (upper case) takes the next
// argument as its value, which is never read as a request ("-F --help"
// names a control file "--help").
CommandRequest FindCommandRequest(const std::vector<std::string>& args,
                                  std::string_view valueLetters);

// The first argument that starts with "-" and is no option of the program:
// neither "-" and one of `letters` (upper case; the rest of the argument is
// not looked at) nor one of `words` (whole, as "--check"). The value behind
// an option of `valueLetters` is skipped. Empty when there is none. A typed
// mistake (--dry-run) must not run for real.
std::string FindUnknownOption(const std::vector<std::string>& args, std::string_view letters,
                              std::string_view valueLetters,
                              const std::vector<std::string_view>& words = {});

}  // namespace hc
