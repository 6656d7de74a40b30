// Which file systems a syncfs makes durable.
#pragma once

namespace host {

// Whether syncfs flushes the whole of a file system of type `fsType`
// (statfs's f_type): only local block file systems known to write back
// every dirty file and their journal on it (ext2/3/4, XFS, Btrfs, F2FS), and
// tmpfs, which no flush keeps over a power cut anyway. On FUSE syncfs returns
// 0 and flushes nothing (the kernel has no way to ask the daemon); network
// file systems (NFS, SMB, Ceph, 9p) and stacked ones (overlayfs, whose lower
// layers are unknown here) give no such promise either.
bool SyncfsFlushes(long fsType);

}  // namespace host
