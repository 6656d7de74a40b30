#include "host/temporary_name.h"

#include <unistd.h>

namespace host {
namespace {

// Everything up to the last separator (or the drive letter), so that a
// name put behind it lands in the same directory.
std::string DirectoryPart(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return "";
}

}  // namespace

long OwnProcessId() { return static_cast<long>(getpid()); }

std::string TemporaryName(const std::string& path) {
  const std::string dir = DirectoryPart(path);
  return dir + "." + path.substr(dir.size()) + "." + std::to_string(OwnProcessId()) + ".tmp";
}

bool ParseTemporaryName(std::string_view n, long* pid) {
  // ".NAME.PID.tmp": a hidden name, a process id, the suffix.
  if (n.size() < 7 || n[0] != '.' || n.substr(n.size() - 4) != ".tmp") return false;
  size_t dot = n.rfind('.', n.size() - 5);
  if (dot == 0 || dot == std::string_view::npos) return false;
  std::string_view digits = n.substr(dot + 1, n.size() - 4 - dot - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      digits.size() > 9)
    return false;
  *pid = std::stol(std::string(digits));
  return true;
}

}  // namespace host
