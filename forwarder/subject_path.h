// Subjects that other programs on this node open (the local tosser and
// mailer look paths up case-sensitively, from their own working
// directories): a file's absolute host path, never the program's spelling.
#pragma once

#include <string>

#include "forwarder/run_context.h"

namespace hc {

// The host path of `pathText` for a subject. False, after the error line,
// when the host cannot tell it.
bool SubjectPath(RunContext& ctx, const std::string& pathText, std::string* subject);

}  // namespace hc
