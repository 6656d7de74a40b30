/*
 * Looks a file system's magic number up in a fixed list; unlisted types count as not flushing.
 */
#include "host/file_system_flush.h"

#include <linux/magic.h>

namespace host {

bool SyncfsFlushes(long fsType) {
  // Drops sign extension: the Btrfs and F2FS magics have bit 31 set.
  switch (static_cast<unsigned long>(fsType) & 0xffffffffUL) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace host
