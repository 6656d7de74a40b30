#include "common/error_line.h"

#include "common/format.h"

namespace hc {
namespace {

constexpr std::string_view kErrorStarts[] = {
    "Hopcarry ERR", "FixOldHC ERR", "Bad ", "Unknown statement ", "Can't Route to yourself",
};

}  // namespace

bool PrintLines(host::Env& env, std::string_view text) {
  bool any = false;
  size_t plain = 0;  // start of the lines not printed yet, none of them an error line
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    // The newline stays with its line; a last line without one runs to the end of the text.
    end = (end == std::string_view::npos) ? text.size() : end + 1;
    std::string_view line = text.substr(pos, end - pos);
    if (IsErrorLine(line)) {
      // Earlier plain lines go out first, or the error would overtake them.
      if (pos > plain) env.Print(text.substr(plain, pos - plain));
      env.PrintError(line);
      plain = end;
      any = true;
    }
    pos = end;
  }
  if (plain < text.size()) env.Print(text.substr(plain));
  return any;
}

bool IsErrorLine(std::string_view line) {
  for (std::string_view start : kErrorStarts)
    if (line.substr(0, start.size()) == start) return true;
  return false;
}

// Each text whole, in one literal, as the check of the troubleshooting
// table reads them from the sources.
std::string CantOpenForReadingLine(const std::string& path) {
  return Format("Hopcarry ERROR: Can't open '%s' for reading\n", path.c_str());
}

std::string CantOpenForWritingLine(const std::string& path) {
  return Format("Hopcarry ERROR: Can't open %s for writing\n", path.c_str());
}

std::string CantWriteLine(const std::string& path) {
  return Format("Hopcarry ERROR: Can't write %s\n", path.c_str());
}

std::string CantReplaceLine(const std::string& path, host::ReplaceStep step, int err) {
  // A message written by root, rewritten by the node's user: the new file
  // cannot be given to root, and the message stays as it is.
  if (step == host::ReplaceStep::kKeepOwner)
    return Format("Hopcarry ERR %d: Can't keep the owner of %s, left as it was\n", err,
                  path.c_str());
  return step == host::ReplaceStep::kCreate ? CantOpenForWritingLine(path) : CantWriteLine(path);
}

std::string CantListLine(int err, std::string_view keyword, const std::string& dir) {
  return Format("Hopcarry ERR %d: Can't list %s directory '%s'\n", err, std::string(keyword).c_str(),
                dir.c_str());
}

}  // namespace hc
