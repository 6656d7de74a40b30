// Which lines of the programs' output report a problem. They decide the exit
// status and go to the journal at error priority.
#pragma once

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

}  // namespace hc
