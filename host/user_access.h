// Whether another user may read a file: the user a node's programs run as,
// asked by a tool that may run as root.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// 0 when the user `uid` (group `gid` and that user's other groups) can
// open the file at the host path `hostPath` for reading, else the error that
// user gets (EACCES). Run as root, the open is tried as that user; run as
// anyone else, as the caller itself.
int ReadableBy(const std::string& hostPath, uint32_t uid, uint32_t gid);

// The mode, owner and group of the directory at the host path `hostDir`.
int DirectoryOwner(const std::string& hostDir, uint32_t* mode, uint32_t* uid, uint32_t* gid);

// Whether the process runs as root (and so writes files as root).
bool RunsAsRoot();

}  // namespace host
