// The size and CRC-32 of a file's data, read through the host layer: a
// large file in parts, by several threads at once, since one thread cannot
// take the CRC as fast as the kernel hands the data out.
#pragma once

#include <cstdint>
#include <string>

#include "common/file_check.h"
#include "host/env.h"

namespace hc {

// From this size on a file is read in parts.
inline constexpr uint64_t kPartedFileSize = 64ull << 20;

// The size and CRC-32 of a file, read once. 0, or the errno of the open or
// read that failed.
int ChecksumFile(host::Env& env, const std::string& path, FileCheck* check);

// The same of a file open from its start whose length is `size` as far as
// is known (bytes behind it count too).
int ChecksumOpenFile(host::ReadableFile* file, uint64_t size, FileCheck* check);

}  // namespace hc
