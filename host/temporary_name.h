// The hidden temporary name of a crash-safe write: ".<name>.<pid>.tmp"
// beside the file it is written for, <pid> the writer's process id. The
// host layer writes every replacement and new file under one
// (file_helpers.cc) and finds those a crash left (ListTemporaryFiles).
// common/node_files.h lists it with the node's other files; it is made here
// because the host layer lies below common/.
#pragma once

#include <string>
#include <string_view>

namespace host {

// This process's id, as its temporaries and busy flags carry it.
long OwnProcessId();

// The temporary name beside `path` for this process.
std::string TemporaryName(const std::string& path);

// True when a listed name is a temporary's; *pid is then its writer's
// process id.
bool ParseTemporaryName(std::string_view name, long* pid);

}  // namespace host
