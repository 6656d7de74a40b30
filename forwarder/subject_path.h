// Subjects that other programs on this node open (the local tosser and
// mailer look paths up case-sensitively, from their own working
// directories): a file's absolute host path, never the program's spelling.
#pragma once

#include <string>
#include <string_view>

#include "forwarder/run_context.h"

namespace hc {

// The host path of `pathText` for a subject. False, after the error line,
// when the host cannot tell it.
bool SubjectPath(RunContext& ctx, const std::string& pathText, std::string* subject);

// The key under which a subject (or a FLO line) names a file: its file name
// part in capitals. Names are looked up without regard to case, and
// listings give them in capitals, so a subject written as 0101abcd.@hc, or
// as a host path spelled as on disk, names the listed 0101ABCD.@HC.
std::string ReferenceKey(std::string_view pathText);

}  // namespace hc
