/*
 * Scans a command line in two independent passes: one finds the earliest request for usage or
 * version, the other the first argument the program does not know. Both step over option values by
 * the same rule, so they agree on which arguments are options.
 */
#include "common/command_request.h"

#include <cctype>

namespace hc {

CommandRequest FindCommandRequest(const std::vector<std::string>& args,
                                  std::string_view valueLetters) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") return CommandRequest::kHelp;
    if (a == "--version") return CommandRequest::kVersion;
    if (a.size() < 2 || a[0] != '-') continue;
    // Only the letter behind the dash counts, as for every option.
    char letter = char(std::toupper(static_cast<unsigned char>(a[1])));
    if (letter == 'H' || letter == '?') return CommandRequest::kHelp;
    if (letter == 'V') return CommandRequest::kVersion;
    // Skips the value; when the option comes last, i passes the end and the loop stops.
    if (valueLetters.find(letter) != std::string_view::npos) ++i;
  }
  return CommandRequest::kRun;
}

std::string FindUnknownOption(const std::vector<std::string>& args, std::string_view letters,
                              std::string_view valueLetters,
                              const std::vector<std::string_view>& words) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || a[0] != '-') continue;
    bool known = false;
    // Words are compared whole and in their exact case, before the letter test, which would reject
    // anything starting with "--".
    for (std::string_view w : words) known = known || a == w;
    if (known) continue;
    if (a.size() < 2) return a;
    char letter = char(std::toupper(static_cast<unsigned char>(a[1])));
    // The requests (--help, -h, -?, --version, -V) were answered before.
    if (letter == '-' || letters.find(letter) == std::string_view::npos) return a;
    if (valueLetters.find(letter) != std::string_view::npos) ++i;
  }
  return std::string();
}

}  // namespace hc
