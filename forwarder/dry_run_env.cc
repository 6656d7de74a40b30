#include "forwarder/dry_run_env.h"

#include <cerrno>

#include "common/node_files.h"

namespace hc {
namespace {

// A readable file that knows where it was opened, so that a copy from it
// can be reported with its source.
class NamedReader : public host::ReadableFile {
 public:
  NamedReader(std::unique_ptr<host::ReadableFile> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}
  int Read(char* buf, size_t n, size_t* got) override {
    if (!inner_) {
      *got = 0;
      return 0;
    }
    return inner_->Read(buf, n, got);
  }
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<host::ReadableFile> inner_;  // none: a file that would be made empty
  std::string path_;
};

// Takes the bytes and keeps none; its Close tells the Env what would be
// there.
class NullWriter : public host::WritableFile {
 public:
  // `appending`: the report was made at the opening, and Close is silent.
  NullWriter(DryRunEnv& env, std::string path, uint64_t size, bool appending)
      : env_(env), path_(std::move(path)), size_(size), appending_(appending) {}
  int Append(std::string_view data) override {
    size_ += data.size();
    return 0;
  }
  // Notes the source's name and leaves size_ as it was, so FileSize later asks for the size of
  // that source instead. A reader of another kind has no path to note and gets ENOSYS.
  int AppendRest(host::ReadableFile& source) override {
    // A copy: the whole source, unread.
    if (auto* named = dynamic_cast<NamedReader*>(&source)) {
      copiedFrom_ = named->path();
      return 0;
    }
    return ENOSYS;
  }
  int Sync() override { return 0; }
  // The file enters changes_ here and not at the opening, so a writer dropped without Close leaves
  // no record. closed_ keeps a second Close from recording and reporting again.
  int Close() override {
    if (!closed_) env_.Written(path_, size_, copiedFrom_, /*report=*/!appending_);
    closed_ = true;
    return 0;
  }

 private:
  // Must outlive the writer, whose Close calls back into it.
  DryRunEnv& env_;
  std::string path_;
  // Starts at the old size when appending, so that Close records the total: 100 bytes there and 20
  // appended give 120.
  uint64_t size_;
  std::string copiedFrom_;
  bool appending_;
  bool closed_ = false;
};

class NoLock : public host::FileLock {};

}  // namespace

DryRunEnv::Change DryRunEnv::Gone(const std::string& path) {
  Change c;
  c.path = path;
  return c;
}

namespace {

}  // namespace

// Null means that the run has recorded nothing for the name and the disk decides. The pointer
// leads into changes_, so what it shows must be copied before that entry is assigned or erased.
const DryRunEnv::Change* DryRunEnv::Find(const std::string& path) const {
  auto it = changes_.find(PathKey(path));
  return it == changes_.end() ? nullptr : &it->second;
}

// On 0, either *made is null and *real is the path to use on disk, or *made is the record of a
// file that would have been made and *real is empty.
int DryRunEnv::Resolve(const std::string& path, std::string* real, const Change** made) const {
  *made = nullptr;
  const Change* c = Find(path);
  if (c == nullptr) {
    *real = path;
    // The disk is not looked at, so 0 does not prove that the file exists.
    return 0;
  }
  switch (c->kind) {
    case Change::kGone:
      return ENOENT;
    case Change::kSecondName:
      *real = c->target;
      return 0;
    case Change::kMade:
      *made = c;
      real->clear();
      return 0;
  }
  return ENOENT;
}

bool DryRunEnv::Exists(const std::string& path) {
  uint64_t size = 0;
  return FileSize(path, &size) == 0;
}

void DryRunEnv::Written(const std::string& path, uint64_t size, const std::string& copiedFrom,
                        bool report) {
  // A hidden name is passed over here. When such a file is renamed into place, Rename or
  // RenameReplacing reports the write under the final name.
  if (report && !IsHiddenName(path)) {
    Report(copiedFrom.empty() ? "Would write '" + path + "'\n"
                              : "Would copy '" + copiedFrom + "' to '" + path + "'\n");
  }
  Change c;
  c.kind = Change::kMade;
  c.path = path;
  c.size = size;
  c.copiedFrom = copiedFrom;
  changes_[PathKey(path)] = c;
}

int DryRunEnv::ListDirectory(const std::string& dir, const std::string& wildcard,
                             std::vector<host::ListedFile>* files) {
  // The listing shows the disk as it is: what the run would have made or
  // removed is not in it, and every phase that lists looks names up anew.
  return base_.ListDirectory(dir, wildcard, files);
}

int DryRunEnv::OpenForReading(const std::string& path,
                              std::unique_ptr<host::ReadableFile>* file) {
  if (!on_) return base_.OpenForReading(path, file);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(path, &real, &made); err != 0) return err;
  if (made != nullptr && made->copiedFrom.empty()) {
    // The bytes written are not kept: a file that would be made reads as
    // empty (a copy reads as its source).
    *file = std::make_unique<NamedReader>(nullptr, path);
    return 0;
  }
  if (made != nullptr) real = made->copiedFrom;
  std::unique_ptr<host::ReadableFile> inner;
  if (int err = base_.OpenForReading(real, &inner); err != 0) return err;
  *file = std::make_unique<NamedReader>(std::move(inner), path);
  return 0;
}

int DryRunEnv::OpenForWriting(const std::string& path, bool exclusive,
                              std::unique_ptr<host::WritableFile>* file) {
  if (!on_) return base_.OpenForWriting(path, exclusive, file);
  // Exists goes by the recorded changes first, so a file this run made gives EEXIST and one it
  // deleted can be created anew.
  if (exclusive && Exists(path)) return EEXIST;
  *file = std::make_unique<NullWriter>(*this, path, 0, /*appending=*/false);
  return 0;
}

int DryRunEnv::OpenForAppending(const std::string& path,
                                std::unique_ptr<host::WritableFile>* file) {
  if (!on_) return base_.OpenForAppending(path, file);
  uint64_t size = 0;
  if (FileSize(path, &size) != 0) size = 0;
  if (!IsHiddenName(path)) Report("Would write '" + path + "'\n");
  *file = std::make_unique<NullWriter>(*this, path, size, /*appending=*/true);
  return 0;
}

int DryRunEnv::Rename(const std::string& from, const std::string& to) {
  if (!on_) return base_.Rename(from, to);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(from, &real, &made); err != 0) return err;
  if (Exists(to)) return EEXIST;
  Change c;
  if (made != nullptr) {
    c = *made;
  } else {
    // The bytes stay under the old name on disk, and target holds that name already resolved.
    // After A to B and B to C, C points straight at A, so Resolve never has to follow a chain.
    c.kind = Change::kSecondName;
    c.target = real;
  }
  c.path = to;
  if (made == nullptr || !IsHiddenName(from))
    Report("Would rename '" + from + "' to '" + to + "'\n");
  else
    Report("Would write '" + to + "'\n");
  changes_[PathKey(to)] = c;
  changes_[PathKey(from)] = Gone(from);
  return 0;
}

int DryRunEnv::RenameReplacing(const std::string& from, const std::string& to) {
  if (!on_) return base_.RenameReplacing(from, to);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(from, &real, &made); err != 0) return err;
  // A crash-safe replacement: the new bytes are not kept, and `to` reads
  // on as it is on disk.
  if (made != nullptr && IsHiddenName(from))
    Report("Would write '" + to + "'\n");
  else
    Report("Would rename '" + from + "' over '" + to + "'\n");
  changes_.erase(PathKey(from));
  // A file on disk is still there, so a Gone entry has to hide it from later calls.
  if (made == nullptr) changes_[PathKey(from)] = Gone(from);
  return 0;
}

int DryRunEnv::Link(const std::string& from, const std::string& to) {
  if (!on_) return base_.Link(from, to);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(from, &real, &made); err != 0) return err;
  if (Exists(to)) return EEXIST;
  Report("Would link '" + from + "' to '" + to + "'\n");
  Change c;
  if (made != nullptr) {
    c = *made;
  } else {
    c.kind = Change::kSecondName;
    c.target = real;
    // Counted under the disk path, so that Stamp finds the count through any name that resolves to
    // it. Rename adds nothing, since it trades one name for another.
    ++extraNames_[PathKey(real)];
  }
  c.path = to;
  changes_[PathKey(to)] = c;
  return 0;
}

int DryRunEnv::Delete(const std::string& path) {
  if (!on_) return base_.Delete(path);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(path, &real, &made); err != 0) return err;
  // Resolve gives 0 for a name the run has not touched, so the disk has to be asked; otherwise
  // deleting a missing file would be reported and succeed.
  if (made == nullptr && real == path && !Exists(path)) return ENOENT;
  const Change* c = Find(path);
  if (!(made != nullptr && IsHiddenName(path))) Report("Would delete '" + path + "'\n");
  if (c != nullptr && c->kind == Change::kSecondName) {
    // A second name that came from Rename was not counted, so the entry may be missing or already
    // zero.
    auto n = extraNames_.find(PathKey(c->target));
    if (n != extraNames_.end() && n->second > 0) --n->second;
  }
  if (made != nullptr)
    changes_.erase(PathKey(path));
  else
    changes_[PathKey(path)] = Gone(path);
  return 0;
}

int DryRunEnv::MakeDirectory(const std::string& path) {
  if (!on_) return base_.MakeDirectory(path);
  // Files the run would put in it are remembered by name, as anywhere.
  host::FileStamp stamp;
  const int err = base_.Stamp(path, &stamp);
  if (err != ENOENT) return err == 0 || err == EISDIR ? EEXIST : err;
  Report("Would make the directory '" + path + "'\n");
  return 0;
}

int DryRunEnv::FileSize(const std::string& path, uint64_t* size) {
  if (!on_) return base_.FileSize(path, size);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(path, &real, &made); err != 0) return err;
  if (made != nullptr) {
    if (!made->copiedFrom.empty()) return base_.FileSize(made->copiedFrom, size);
    *size = made->size;
    return 0;
  }
  return base_.FileSize(real, size);
}

int DryRunEnv::HostPath(const std::string& path, std::string* hostPath) {
  return base_.HostPath(path, hostPath);
}

int DryRunEnv::Stamp(const std::string& path, host::FileStamp* stamp) {
  if (!on_) return base_.Stamp(path, stamp);
  std::string real;
  const Change* made = nullptr;
  if (int err = Resolve(path, &real, &made); err != 0) return err;
  if (made != nullptr) {
    *stamp = host::FileStamp{};
    // There is no disk file to ask, so beyond this one name and the size the stamp keeps its
    // default values.
    stamp->links = 1;
    return FileSize(path, &stamp->size);
  }
  if (int err = base_.Stamp(real, stamp); err != 0) return err;
  auto n = extraNames_.find(PathKey(real));
  // A file with one name on disk and one link added in the dry run shows 2.
  if (n != extraNames_.end()) stamp->links += n->second;
  return 0;
}

int DryRunEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
  if (!on_) return base_.SameFile(a, b, same);
  std::string ra, rb;
  const Change *ma = nullptr, *mb = nullptr;
  if (int err = Resolve(a, &ra, &ma); err != 0) return err;
  if (int err = Resolve(b, &rb, &mb); err != 0) return err;
  if (ma != nullptr || mb != nullptr) {
    // A made file is the same as itself only.
    *same = ma != nullptr && mb != nullptr && PathKey(ma->path) == PathKey(mb->path);
    return 0;
  }
  // Two names that lead to one disk path, such as a file and its dry-run link, are the same
  // without a comparison. The size is fetched only for its error, which tells the caller that the
  // file is missing.
  if (PathKey(ra) == PathKey(rb)) {
    uint64_t size = 0;
    *same = true;
    return base_.FileSize(ra, &size);
  }
  return base_.SameFile(ra, rb, same);
}

int DryRunEnv::SyncDirectoryOf(const std::string& path) {
  if (!on_) return base_.SyncDirectoryOf(path);
  return 0;  // nothing was written that could be flushed
}

int DryRunEnv::SyncFileSystemOf(const std::string& path) {
  if (!on_) return base_.SyncFileSystemOf(path);
  return 0;  // as above
}

int DryRunEnv::LockFile(const std::string& path, bool wait, std::unique_ptr<host::FileLock>* lock) {
  // Locking a lock file that is there changes nothing on disk; one that is
  // not there is not made.
  if (!on_ || Exists(path)) return base_.LockFile(path, wait, lock);
  *lock = std::make_unique<NoLock>();
  return 0;
}

}  // namespace hc
