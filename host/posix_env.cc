// The host layer on Linux: path texts through PathLookup, then plain POSIX
// calls. Every descriptor is opened close-on-exec.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <utility>

#include "host/env.h"
#include "host/file_system_flush.h"
#include "host/path_lookup.h"
#include "host/temporary_name.h"
#include "host/wildcard.h"

namespace host {

namespace {

int StampOf(const struct stat& st, FileStamp* stamp) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp->links = static_cast<uint64_t>(st.st_nlink);
  stamp->device = static_cast<uint64_t>(st.st_dev);
  stamp->mode = static_cast<uint32_t>(st.st_mode & 07777);
  stamp->owner = static_cast<uint32_t>(st.st_uid);
  stamp->group = static_cast<uint32_t>(st.st_gid);
  return 0;
}

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { close(fd_); }  // read only: nothing to lose
  int fd() const { return fd_; }

  int Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    for (;;) {
      ssize_t r = read(fd_, buf, n);
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int ReadAt(char* buf, size_t n, uint64_t offset, size_t* got) override {
    *got = 0;
    for (;;) {
      ssize_t r = pread(fd_, buf, n, static_cast<off_t>(offset));
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int Stamp(FileStamp* stamp) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return errno;
    return StampOf(st, stamp);
  }

 private:
  int fd_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) close(fd_);
  }

  // A write may take only part of the data; every part is checked.
  int Append(std::string_view data) override {
    if (fd_ < 0) return EBADF;
    while (!data.empty()) {
      ssize_t r = write(fd_, data.data(), data.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) return EIO;
      data.remove_prefix(static_cast<size_t>(r));
    }
    return 0;
  }

  int AppendRest(ReadableFile& source) override {
    auto* from = dynamic_cast<PosixReadableFile*>(&source);
    if (fd_ < 0 || from == nullptr) return ENOSYS;
    for (;;) {
      ssize_t r = copy_file_range(from->fd(), nullptr, fd_, nullptr, size_t(1) << 30, 0);
      if (r == 0) return 0;
      if (r < 0 && errno != EINTR) return ENOSYS;  // both offsets stand where it stopped
    }
  }

  // The owner is changed only where it differs: a user who is not root may
  // not give a file away, and need not when it is the file's owner already.
  int TakeModeAndOwner(const FileStamp& like) override {
    if (fd_ < 0) return EBADF;
    struct stat st;
    if (fstat(fd_, &st) != 0) return errno;
    if ((st.st_uid != like.owner || st.st_gid != like.group) &&
        fchown(fd_, like.owner, like.group) != 0)
      return errno;
    // After the owner: a change of owner may clear the set-id bits.
    return fchmod(fd_, like.mode) == 0 ? 0 : errno;
  }

  int Sync() override {
    if (fd_ < 0) return EBADF;
    return fsync(fd_) == 0 ? 0 : errno;
  }

  int Close() override {
    if (fd_ < 0) return EBADF;
    int r = close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { close(fd_); }  // releases the lock

 private:
  int fd_;
};

// The inherited descriptor on the file open as `fd` that holds its lock,
// or -1: the after-session hook takes the node's lock on a descriptor its
// children inherit, and a run it starts goes on under that lock. flock
// converts a lock held through the same open file in place, so taking it
// again without waiting succeeds only on the holder's own descriptor; one
// on the file that holds nothing fails as `fd` did.
int InheritedLockHolder(int fd) {
  struct stat own;
  if (fstat(fd, &own) != 0) return -1;  // then no descriptor can be matched
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;  // no /proc: only a lock of this process's own
  int holder = -1;
  while (struct dirent* e = readdir(dir)) {
    char* end = nullptr;
    long other = strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || other == fd || other == dirfd(dir)) continue;
    struct stat st;
    if (fstat(int(other), &st) != 0 || st.st_dev != own.st_dev || st.st_ino != own.st_ino)
      continue;
    if (flock(int(other), LOCK_EX | LOCK_NB) == 0) {
      holder = int(other);
      break;
    }
  }
  closedir(dir);
  return holder;
}

int ErrnoOr0(int r) { return r == 0 ? 0 : errno; }

bool IsStaleError(int err) { return err == ENOENT || err == ENOTDIR; }

// Names that differ only in case are listed alike; their sizes, then their
// spellings on disk order them, so that the listing does not depend on the
// order the disk gives.
bool ListedBefore(const ListedFile& a, const ListedFile& b) {
  if (a.name != b.name) return a.name < b.name;
  return a.size != b.size ? a.size < b.size : a.diskName < b.diskName;
}

// systemd names the stream it connects to a service's standard output in
// JOURNAL_STREAM ("device:inode"); only that stream reads a "<3>" in front
// of a line as its priority. Standard output redirected elsewhere (a file,
// a pipe of the service's own) gets no mark.
bool StdoutIsJournal() {
  const char* stream = getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long dev = 0, ino = 0;
  if (sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
  struct stat st;
  if (fstat(1, &st) != 0) return false;  // no standard output: nothing to mark
  return st.st_dev == dev && st.st_ino == ino;
}

class PosixEnv : public Env {
 public:
  int ListDirectory(const std::string& dir, const std::string& wildcard,
                    std::vector<ListedFile>* files) override;
  int ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                         std::vector<ListedFile>* files) override;
  int ListSubdirectories(const std::string& dir, const std::string& wildcard,
                         std::vector<ListedFile>* dirs) override;
  int ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) override;
  bool ProcessRunning(long pid) override;
  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  int OpenListedForReading(const std::string& dir, const ListedFile& listed,
                           std::unique_ptr<ReadableFile>* file) override;
  int OpenForWriting(const std::string& path, bool exclusive,
                     std::unique_ptr<WritableFile>* file) override;
  int OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameReplacing(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Delete(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int FileSize(const std::string& path, uint64_t* size) override;
  int HostPath(const std::string& path, std::string* hostPath) override;
  int Stamp(const std::string& path, FileStamp* stamp) override;
  int SameFile(const std::string& a, const std::string& b, bool* same) override;
  int SyncDirectoryOf(const std::string& path) override;
  int SyncFileSystemOf(const std::string& path) override;
  int SyncFileSystemFlushes(const std::string& path, bool* flushes) override;
  int LockFile(const std::string& path, bool wait, std::unique_ptr<FileLock>* lock) override;
  LocalTime Now() override;
  int64_t Seconds() override;
  void Print(std::string_view text) override;
  void PrintError(std::string_view text) override;

  ~PosixEnv() override { Flush(); }

 private:
  int List(const std::string& dir, const std::string& wildcard, bool withSizes,
           std::vector<ListedFile>* files);
  static constexpr size_t kOutputBuffer = 64 * 1024;
  void Flush();
  std::string out_;
  const bool toJournal_ = StdoutIsJournal();

  // Resolves `path` and runs op on it; when op fails in a way that stale
  // caches may explain, resolves once more without them and tries again.
  // With `needsEntry`, a call that can only fail when the entry is not
  // there: where the directory's index and a look at the exact spelling
  // both found none, it fails without being made.
  // With `ownName`, the last component is a name only this layer makes:
  // it is taken as written (ResolveOwnName).
  template <typename Op>
  int WithFile(const std::string& path, Op op, bool needsEntry = false, bool ownName = false) {
    auto resolve = [&](ResolvedPath* r) {
      return ownName ? lookup_.ResolveOwnName(path, r) : lookup_.ResolveFile(path, r);
    };
    ResolvedPath r;
    int err = resolve(&r);
    if (err != 0) return err;
    if (needsEntry && !r.exists && r.dirFd >= 0) return ENOENT;
    err = op(r);
    if (IsStaleError(err) && lookup_.ForgetIfStale(r)) {
      if (resolve(&r) == 0) err = op(r);
    }
    return err;
  }

  template <typename Op>
  int WithTwoFiles(const std::string& from, const std::string& to, Op op) {
    ResolvedPath a, b;
    int err = lookup_.ResolveFile(from, &a);
    if (err == 0) err = lookup_.ResolveFile(to, &b);
    if (err != 0) return err;
    err = op(a, b);
    if (IsStaleError(err)) {
      bool dropA = lookup_.ForgetIfStale(a);
      bool dropB = lookup_.ForgetIfStale(b);
      if ((dropA || dropB) && lookup_.ResolveFile(from, &a) == 0 &&
          lookup_.ResolveFile(to, &b) == 0) {
        err = op(a, b);
      }
    }
    return err;
  }

  PathLookup lookup_;
  // The directory listed last: its path text and host path.
  std::string listedText_;
  std::string listedHost_;
};

int PosixEnv::ListDirectory(const std::string& dir, const std::string& wildcard,
                            std::vector<ListedFile>* files) {
  return List(dir, wildcard, true, files);
}

int PosixEnv::ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                                 std::vector<ListedFile>* files) {
  return List(dir, wildcard, false, files);
}

int PosixEnv::List(const std::string& dir, const std::string& wildcard, bool withSizes,
                   std::vector<ListedFile>* files) {
  files->clear();
  // An entry is examined only when the listing does not tell a regular file
  // already, or its size is wanted. One that cannot be examined fails the
  // listing: a file left out without a word would look absent. One gone
  // since the directory was read is absent.
  const WildcardMatcher matches(wildcard);
  auto each = [&](const PathLookup::ScannedEntry& e) {
    if (e.name[0] == '.' || e.type == DT_DIR) return 0;
    if (!matches(e.name)) return 0;
    uint64_t size = 0;
    if (withSizes || e.type != DT_REG) {
      struct stat st;
      // A link counts when it leads to a regular file.
      if (fstatat(e.dirFd, e.name.data(), &st, 0) != 0) return errno == ENOENT ? 0 : errno;
      if (!S_ISREG(st.st_mode)) return 0;
      size = static_cast<uint64_t>(st.st_size);
    }
    // A link's file is found by its path, not by its place.
    const bool regular = e.type == DT_REG;
    files->push_back(ListedFile{UpperAscii(e.name), size, std::string(e.name),
                                regular ? e.place : 0, regular ? e.generation : 0});
    return 0;
  };
  ResolvedPath r;
  int err = lookup_.ResolveDir(dir, &r);
  if (err != 0) return err;
  err = lookup_.Scan(r.dir, each);
  if (IsStaleError(err) && lookup_.ForgetIfStale(r) && lookup_.ResolveDir(dir, &r) == 0) {
    files->clear();
    err = lookup_.Scan(r.dir, each);
  }
  // A directory that can be read but not searched lists names whose files
  // cannot be opened: the listing fails as a whole.
  if (err == 0 && faccessat(AT_FDCWD, r.dir.c_str(), X_OK, AT_EACCESS) != 0) err = errno;
  if (err != 0) {
    files->clear();
    return err;
  }
  std::sort(files->begin(), files->end(), ListedBefore);
  listedText_ = dir;
  listedHost_ = r.dir;
  return 0;
}

int PosixEnv::ListSubdirectories(const std::string& dir, const std::string& wildcard,
                                 std::vector<ListedFile>* dirs) {
  dirs->clear();
  const WildcardMatcher matches(wildcard);
  auto each = [&](const PathLookup::ScannedEntry& e) {
    if (e.name[0] == '.' || e.type == DT_REG || !matches(e.name)) return 0;
    if (e.type != DT_DIR) {
      // A link counts when it leads to a directory.
      struct stat st;
      if (fstatat(e.dirFd, e.name.data(), &st, 0) != 0) return errno == ENOENT ? 0 : errno;
      if (!S_ISDIR(st.st_mode)) return 0;
    }
    dirs->push_back(ListedFile{UpperAscii(e.name), 0, std::string(e.name)});
    return 0;
  };
  ResolvedPath r;
  int err = lookup_.ResolveDir(dir, &r);
  if (err != 0) return err;
  err = lookup_.Scan(r.dir, each);
  if (IsStaleError(err) && lookup_.ForgetIfStale(r) && lookup_.ResolveDir(dir, &r) == 0) {
    dirs->clear();
    err = lookup_.Scan(r.dir, each);
  }
  if (err != 0) {
    dirs->clear();
    return err;
  }
  std::sort(dirs->begin(), dirs->end(), ListedBefore);
  return 0;
}

int PosixEnv::ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) {
  files->clear();
  auto each = [&](const PathLookup::ScannedEntry& e) {
    long pid = 0;
    if (!ParseTemporaryName(e.name, &pid)) return 0;
    if (e.type != DT_REG) {
      struct stat st;
      if (fstatat(e.dirFd, e.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
      if (!S_ISREG(st.st_mode)) return 0;
    }
    files->push_back(Temporary{std::string(e.name), pid});
    return 0;
  };
  ResolvedPath r;
  int err = lookup_.ResolveDir(dir, &r);
  // The temporaries are this layer's own names: an index of the directory
  // the layer holds lists every one there was when it was read, and those
  // the layer made since. So it answers even where the directory has
  // changed: a name gone since only fails to be removed, and one that
  // another process of this layer made since waits for the next sweep.
  // Without an index, hidden names only: the index has nothing to learn
  // from a read.
  if (err == 0 && !lookup_.ScanIndex(r.dir, each, &err))
    err = lookup_.Scan(r.dir, each, /*reindex=*/false);
  if (err != 0) files->clear();
  return err;
}

// Signal 0 asks only whether the process is there; EPERM says it is, but
// belongs to another user.
bool PosixEnv::ProcessRunning(long pid) {
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

int PosixEnv::OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  return WithFile(path, [&](const ResolvedPath& r) {
    // Inside a directory already open the name is one component to walk.
    int fd = r.dirFd >= 0 ? openat(r.dirFd, r.name.c_str(), O_RDONLY | O_CLOEXEC)
                          : open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // A directory opens on this host, as it did not on the original one;
    // an entry its listing told a regular file needs no look.
    struct stat st;
    if (!r.regular && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      return EISDIR;
    }
    *file = std::make_unique<PosixReadableFile>(fd);
    return 0;
  }, /*needsEntry=*/true);
}

// A name of the directory just listed is found in its index, and opened
// in the directory's descriptor: no path to take apart and look up. A name
// the index no longer has, or one gone since, takes the whole look-up.
int PosixEnv::OpenListedForReading(const std::string& dir, const ListedFile& listed,
                                   std::unique_ptr<ReadableFile>* file) {
  const std::string& name = listed.name;
  // A backslash separates components to the path lookup, but may be part
  // of a name on this host: such a name goes the path's way. (No name the
  // index holds has a '/' or a NUL in it, or is "." or "..", so the index
  // finds none for such a name.)
  const bool oneComponent = name.find('\\') == std::string::npos;
  int dirFd = -1;
  const std::string* onDisk = nullptr;
  bool regular = false;
  if (oneComponent && dir == listedText_ &&
      lookup_.FindIndexed(listedHost_, name, listed.diskName, listed.place, listed.generation,
                          &dirFd, &onDisk, &regular) &&
      regular) {
    int fd = openat(dirFd, onDisk->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      *file = std::make_unique<PosixReadableFile>(fd);
      return 0;
    }
    if (!IsStaleError(errno)) return errno;
  }
  return OpenForReading(dir + name, file);
}

int PosixEnv::OpenForWriting(const std::string& path, bool exclusive,
                             std::unique_ptr<WritableFile>* file) {
  auto create = [&](const ResolvedPath& r) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = r.dirFd >= 0 ? openat(r.dirFd, r.name.c_str(), flags, 0666)
                          : open(r.host.c_str(), flags, 0666);
    if (fd < 0) return errno;
    lookup_.NoteAdded(r.dir, r.name);
    *file = std::make_unique<PosixWritableFile>(fd);
    return 0;
  };
  // A new temporary's name is this layer's own, unique to its writer: it is
  // made as written, with no look for another spelling of it.
  long pid = 0;
  const size_t cut = path.find_last_of("\\/");
  const bool temporary = exclusive && cut != std::string::npos &&
                         ParseTemporaryName(std::string_view(path).substr(cut + 1), &pid);
  return WithFile(path, create, /*needsEntry=*/false, /*ownName=*/temporary);
}

int PosixEnv::OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file) {
  return WithFile(path, [&](const ResolvedPath& r) {
    int fd = open(r.host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    lookup_.NoteAdded(r.dir, r.name);
    *file = std::make_unique<PosixWritableFile>(fd);
    return 0;
  });
}

int PosixEnv::Rename(const std::string& from, const std::string& to) {
  return WithTwoFiles(from, to, [&](const ResolvedPath& a, const ResolvedPath& b) {
    if (renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return errno;
      // A file system without the no-replace rename: a second name, then
      // the first one goes; link never replaces either.
      if (link(a.host.c_str(), b.host.c_str()) != 0) return errno;
      if (unlink(a.host.c_str()) != 0) {
        int err = errno;
        unlink(b.host.c_str());
        return err;
      }
    }
    lookup_.NoteRemoved(a.dir, a.name);
    lookup_.NoteAdded(b.dir, b.name);
    return 0;
  });
}

int PosixEnv::RenameReplacing(const std::string& from, const std::string& to) {
  return WithTwoFiles(from, to, [&](const ResolvedPath& a, const ResolvedPath& b) {
    if (rename(a.host.c_str(), b.host.c_str()) != 0) return errno;
    lookup_.NoteRemoved(a.dir, a.name);
    lookup_.NoteAdded(b.dir, b.name);
    return 0;
  });
}

int PosixEnv::Link(const std::string& from, const std::string& to) {
  return WithTwoFiles(from, to, [&](const ResolvedPath& a, const ResolvedPath& b) {
    if (link(a.host.c_str(), b.host.c_str()) != 0) {
      int err = errno;
      // Linux refuses a directory with EPERM, which callers would take for
      // a file system without hard links and fall back to a rename.
      struct stat st;
      if (err == EPERM && stat(a.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
      return err;
    }
    lookup_.NoteAdded(b.dir, b.name);
    return 0;
  });
}

int PosixEnv::Delete(const std::string& path) {
  return WithFile(path, [&](const ResolvedPath& r) {
    if (unlink(r.host.c_str()) != 0) return errno;
    lookup_.NoteRemoved(r.dir, r.name);
    return 0;
  });
}

int PosixEnv::MakeDirectory(const std::string& path) {
  return WithFile(path, [&](const ResolvedPath& r) {
    if (r.exists) return EEXIST;
    struct stat parent;
    if (stat(r.dir.c_str(), &parent) != 0) return errno;
    const mode_t mode = parent.st_mode & 07777;
    if (mkdir(r.host.c_str(), mode) != 0) return errno;
    lookup_.NoteAdded(r.dir, r.name);
    // The umask took bits away; only root may give the directory away, and
    // anyone else owns what it made already.
    int err = 0;
    if (geteuid() == 0 && chown(r.host.c_str(), parent.st_uid, parent.st_gid) != 0) err = errno;
    if (err == 0 && chmod(r.host.c_str(), mode) != 0) err = errno;
    if (err != 0) {
      // A directory the node's user might not write into is taken back.
      if (rmdir(r.host.c_str()) == 0) lookup_.NoteRemoved(r.dir, r.name);
      return err;
    }
    return 0;
  });
}

int PosixEnv::FileSize(const std::string& path, uint64_t* size) {
  return WithFile(path, [&](const ResolvedPath& r) {
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
  }, /*needsEntry=*/true);
}

int PosixEnv::Stamp(const std::string& path, FileStamp* stamp) {
  return WithFile(path, [&](const ResolvedPath& r) {
    struct stat st;
    int got = r.dirFd >= 0 ? fstatat(r.dirFd, r.name.c_str(), &st, 0) : stat(r.host.c_str(), &st);
    if (got != 0) return errno;
    return StampOf(st, stamp);
  }, /*needsEntry=*/true);
}

int PosixEnv::HostPath(const std::string& path, std::string* hostPath) {
  ResolvedPath r;
  int err = lookup_.ResolveFile(path, &r);
  if (err == 0) *hostPath = r.host;
  return err;
}

int PosixEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
  return WithTwoFiles(a, b, [&](const ResolvedPath& ra, const ResolvedPath& rb) {
    struct stat sa, sb;
    if (stat(ra.host.c_str(), &sa) != 0) return errno;
    if (stat(rb.host.c_str(), &sb) != 0) return errno;
    *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return 0;
  });
}

int PosixEnv::SyncDirectoryOf(const std::string& path) {
  return WithFile(path, [&](const ResolvedPath& r) {
    int fd = open(r.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ErrnoOr0(fsync(fd));
    close(fd);
    return err;
  });
}

int PosixEnv::SyncFileSystemOf(const std::string& path) {
  return WithFile(path, [&](const ResolvedPath& r) {
    int fd = open(r.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // A syncfs that returns 0 without flushing must not count as one.
    struct statfs fs;
    int err = ErrnoOr0(fstatfs(fd, &fs));
    if (err == 0 && !SyncfsFlushes(static_cast<long>(fs.f_type))) err = ENOTSUP;
    if (err == 0) err = ErrnoOr0(syncfs(fd));
    close(fd);  // read only: nothing to lose
    return err;
  });
}

int PosixEnv::SyncFileSystemFlushes(const std::string& path, bool* flushes) {
  *flushes = false;
  return WithFile(path, [&](const ResolvedPath& r) {
    struct statfs fs;
    if (statfs(r.dir.c_str(), &fs) != 0) return errno;
    *flushes = SyncfsFlushes(static_cast<long>(fs.f_type));
    return 0;
  });
}

int PosixEnv::LockFile(const std::string& path, bool wait, std::unique_ptr<FileLock>* lock) {
  return WithFile(path, [&](const ResolvedPath& r) {
    int fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file made by another user (root, say) may be only readable for
    // this one: a read-only descriptor locks as well. When there is none,
    // the reason it could not be made is the answer: ENOENT would read as a
    // node without a netmail directory.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      int made = errno;
      fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) return made;
    }
    if (fd < 0) return errno;
    lookup_.NoteAdded(r.dir, r.name);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *lock = std::make_unique<PosixFileLock>(fd);
      return 0;
    }
    const int busy = errno;
    if (InheritedLockHolder(fd) >= 0) {
      // Closing `fd` later leaves the parent's lock in place.
      *lock = std::make_unique<PosixFileLock>(fd);
      return 0;
    }
    if (!wait) {
      close(fd);
      return busy == EINTR ? EWOULDBLOCK : busy;
    }
    // Whoever waits shows what it has printed so far.
    Flush();
    while (flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return err;
    }
    *lock = std::make_unique<PosixFileLock>(fd);
    return 0;
  });
}

LocalTime PosixEnv::Now() {
  time_t now = time(nullptr);
  struct tm tm = {};
  localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

int64_t PosixEnv::Seconds() { return static_cast<int64_t>(time(nullptr)); }

// Output is gathered and written in large pieces: a hub's run prints a line
// per message, and a write per line would cost more than the scan. What is
// still gathered when the process dies is lost; a run that waits for the
// lock writes out what it has first.
void PosixEnv::Print(std::string_view text) {
  out_.append(text);
  if (out_.size() >= kOutputBuffer) Flush();
}

void PosixEnv::PrintError(std::string_view text) {
  if (!toJournal_) return Print(text);
  // "<3>" is the error priority of syslog, read by the journal's
  // SyslogLevelPrefix at the start of every line.
  while (!text.empty()) {
    size_t end = text.find('\n');
    end = (end == std::string_view::npos) ? text.size() : end + 1;
    Print("<3>");
    Print(text.substr(0, end));
    text.remove_prefix(end);
  }
}

void PosixEnv::Flush() {
  std::string_view text = out_;
  while (!text.empty()) {
    ssize_t r = write(1, text.data(), text.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.remove_prefix(static_cast<size_t>(r));
  }
  out_.clear();
}

}  // namespace

std::unique_ptr<Env> NewPosixEnv() { return std::make_unique<PosixEnv>(); }

}  // namespace host
