// Copying a file's data to a new file, durably.
#pragma once

#include <string>

#include "common/file_check.h"
#include "host/env.h"

namespace hc {

// Which step of a copy failed.
enum class CopyStep { kNone, kOpenSource, kOpenDest, kRead, kWrite };

// Copies `source` to `dest` and makes the copy durable, name and all
// (with `exclusive`, `dest` must not exist yet). 0, or the errno of the
// step that failed (`*failed`, when given, says which); a partial `dest`
// is removed. With `check` the size and CRC-32 of the data are taken: of a
// small file on the way, from the blocks the copy reads (the copy then runs
// through user space, which measured costs the same as a kernel copy
// followed by a read for the CRC); of a large one (kPartedFileSize) from
// the copy, read back in parts by several threads once the kernel has
// copied it, before it is flushed. With `flush` false the copy is written but
// not made durable: the caller makes it durable together with other writes
// (SyncFileSystemOf) before anything names it.
int CopyData(host::Env& env, const std::string& source, const std::string& dest, bool exclusive,
             CopyStep* failed = nullptr, FileCheck* check = nullptr, bool flush = true);

}  // namespace hc
