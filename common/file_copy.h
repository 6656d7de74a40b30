// Copying a file's data to a new file, durably.
#pragma once

#include <string>

#include "host/env.h"

namespace hc {

// Which step of a copy failed.
enum class CopyStep { kNone, kOpenSource, kOpenDest, kRead, kWrite };

// Copies `source` to `dest` and makes the copy durable, name and all
// (with `exclusive`, `dest` must not exist yet). 0, or the errno of the
// step that failed (`*failed`, when given, says which); a partial `dest`
// is removed.
int CopyData(host::Env& env, const std::string& source, const std::string& dest, bool exclusive,
             CopyStep* failed = nullptr);

}  // namespace hc
