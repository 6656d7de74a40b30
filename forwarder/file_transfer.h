// Putting files into the transit store: copy, or move (the file takes its
// transit name and an empty file is left under the source name).
#pragma once

#include <string>

#include "forwarder/run_context.h"

namespace hc {

// A transit name (from ctx.NextTransitName()) that no file in `dir` has
// yet: names are drawn until `dir` followed by the name does not exist, so
// that a transit file never replaces another one.
std::string UnusedTransitName(RunContext& ctx, const std::string& dir);

// 0 on success, 1 on failure (line printed, partial destination removed).
// The destination is on disk (synced) before 0 is returned. With
// `exclusive` the destination must not exist yet.
int CopyFile(RunContext& ctx, const std::string& source, const std::string& dest,
             bool exclusive);

// A move in two halves, so that the caller can make its message durable in
// between and a crash never leaves the data under a name nobody knows:
// BeginMove gives the file its second name `dest` (0, or the errno after
// printing "Can't rename"); FinishMove then removes the source name and
// creates it anew, empty (0, or -1 after printing "Can't truncate");
// AbortMove takes the second name away again, leaving the data at source.
// On a file system without hard links BeginMove renames instead, and the
// other two halves cope with a source that is already gone.
int BeginMove(RunContext& ctx, const std::string& source, const std::string& dest);
int FinishMove(RunContext& ctx, const std::string& source, const std::string& dest);
void AbortMove(RunContext& ctx, const std::string& source, const std::string& dest);

}  // namespace hc
