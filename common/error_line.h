// Which lines of the programs' output report a problem. They decide the exit
// status and go to the journal at error priority.
#pragma once

#include <string>
#include <string_view>

#include "host/env.h"

namespace hc {

// True for a line that reports a problem: the lines that begin with the
// program's name and "ERR", and the control file's reports ("Bad ...",
// "Unknown statement ...", "Can't Route to yourself!!!").
bool IsErrorLine(std::string_view line);

// Prints `text`, which may hold several lines: the error lines among them
// through PrintError, the others through Print, in their order. True when
// any line was an error line.
bool PrintLines(host::Env& env, std::string_view text);

// The error lines that several steps print, each spelled here once.
// "Hopcarry ERROR: Can't open '<path>' for reading"
std::string CantOpenForReadingLine(const std::string& path);
// "Hopcarry ERROR: Can't open <path> for writing"
std::string CantOpenForWritingLine(const std::string& path);
// "Hopcarry ERROR: Can't write <path>"
std::string CantWriteLine(const std::string& path);
// A message's replacement that failed at `step` with `err`: one of the two
// above, or "Hopcarry ERR <err>: Can't keep the owner of <path>, left as it
// was" where the owner could not be kept.
std::string CantReplaceLine(const std::string& path, host::ReplaceStep step, int err);
// "Hopcarry ERR <err>: Can't list <keyword> directory '<dir>'"
std::string CantListLine(int err, std::string_view keyword, const std::string& dir);

}  // namespace hc
