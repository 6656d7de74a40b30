/*
 * Wraps another Env so that a chosen host call can fail, end the process, or leave the disk as a
 * power cut would. A counted call first goes through Enter, which adds one to a shared counter and
 * decides the call's fate; only a result of 0 lets it reach the wrapped Env. Files opened here are
 * wrapped too and report to the same Enter, so opens, reads, appends and syncs form one numbered
 * sequence. While a power cut is set up, calls that change names or data tell model_ before the
 * disk changes, and syncs tell it after they succeed. Clock and output calls are not counted.
 */
#include "host/fault_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "host/path_lookup.h"

namespace host {

namespace {

// Resolves a path text to its host directory and host path. When the lookup fails, `ok` stays
// false and `err` holds the reason, so callers test `ok` before they use `dir` or `path`. A name
// that is not there yet still resolves, with `exists` false.
Where Locate(const std::string& text) {
  PathLookup lookup;  // fresh each time: it must not trust what changed since
  ResolvedPath r;
  Where w;
  if ((w.err = lookup.ResolveFile(text, &r)) != 0) return w;
  w.ok = true;
  w.exists = r.exists;
  w.dir = r.dir;
  w.path = r.host;
  return w;
}

// The file objects hand every call to the FaultEnv first; a call that must
// fail never reaches the real file.
class FaultReadableFile : public ReadableFile {
 public:
  FaultReadableFile(FaultEnv* env, std::string path, std::unique_ptr<ReadableFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  int Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    // *got is zeroed before this, so an injected failure never leaves an old count for the caller
    // to use.
    int err = env_->Enter(Call::kRead, path_);
    return err != 0 ? err : base_->Read(buf, n, got);
  }
  // A read like any other: the scan reads a message's header again by it,
  // as it does on the real host.
  int ReadAt(char* buf, size_t n, uint64_t offset, size_t* got) override {
    *got = 0;
    int err = env_->Enter(Call::kRead, path_);
    return err != 0 ? err : base_->ReadAt(buf, n, offset, got);
  }
  // Counted as the stamp of its path; a file below that cannot tell is
  // asked by path, past the count already made.
  int Stamp(FileStamp* stamp) override {
    int err = env_->Enter(Call::kStamp, path_);
    if (err != 0) return err;
    err = base_->Stamp(stamp);
    // Only ENOSYS leads to the lookup by path; any other error of the open file is returned as it
    // is. Calling env_->Stamp here instead would count one stamp twice and shift every later call
    // number.
    return err == ENOSYS ? env_->StampUncounted(path_, stamp) : err;
  }
  // Lets AppendRest hand the wrapped file to the wrapped writer, which would otherwise be given
  // this wrapper as its source.
  ReadableFile& base() { return *base_; }
  const std::string& path() const { return path_; }

 private:
  // A plain pointer, not owned: the FaultEnv must outlive the files it opened.
  FaultEnv* env_;
  std::string path_;
  std::unique_ptr<ReadableFile> base_;
};

class FaultWritableFile : public WritableFile {
 public:
  FaultWritableFile(FaultEnv* env, std::string path, std::unique_ptr<WritableFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {
    // Done after the open has succeeded, so the lookup finds the file on disk, a new one included.
    if (env_->model() != nullptr) hostPath_ = Locate(path_).path;
  }

  int Append(std::string_view data) override {
    int err = env_->Enter(Call::kAppend, path_);
    return err != 0 ? err : base_->Append(data);
  }
  // The kernel copy is a call like any other; a source from elsewhere has
  // no kernel copy to offer.
  int AppendRest(ReadableFile& source) override {
    auto* from = dynamic_cast<FaultReadableFile*>(&source);
    // Returned before Enter, so a copy from a foreign source does not use up a call number.
    if (from == nullptr) return ENOSYS;
    int err = env_->Enter(Call::kCopy, path_);
    if (err != 0) return err;
    // The kernel copy reads the one and writes the other: a fault set on
    // every read or append of them stops it too, and meets the block copy
    // that takes over.
    if (env_->FailsEvery(Call::kRead, from->path()) || env_->FailsEvery(Call::kAppend, path_))
      return ENOSYS;
    return base_->AppendRest(from->base());
  }
  int TakeModeAndOwner(const FileStamp& like) override {
    int err = env_->Enter(Call::kTakeMode, path_);
    return err != 0 ? err : base_->TakeModeAndOwner(like);
  }
  int Sync() override {
    int err = env_->Enter(Call::kSync, path_);
    // With real syncs off, passing Enter is enough to count as flushed: the disk is left alone but
    // the model still hears of it. An injected or real failure skips the model, so the data stays
    // unsynced there.
    if (err == 0 && env_->realSyncs()) err = base_->Sync();
    if (err == 0 && env_->model() != nullptr) env_->model()->Synced(hostPath_);
    return err;
  }
  // A failed close leaves the real file open; its destructor closes it.
  int Close() override {
    int err = env_->Enter(Call::kClose, path_);
    return err != 0 ? err : base_->Close();
  }

 private:
  FaultEnv* env_;
  std::string path_;
  std::string hostPath_;  // for the power-cut model
  std::unique_ptr<WritableFile> base_;
};

}  // namespace

FaultEnv::FaultEnv(Env* base) : base_(base) {}

// Counts from the calls made so far and strikes once. With calls_ at 10, FailNth(3, EIO) sets
// failAt_ to 13: two calls pass, the third fails with EIO, and later ones pass again. Zero disarms
// it.
void FaultEnv::FailNth(uint64_t n, int err) {
  failAt_ = n == 0 ? 0 : calls_ + n;
  failErr_ = err;
}

// Holds one rule at a time: a second call replaces the first, and it stays in force until
// ClearFaults. The path part matches anywhere in the path text, case included; an empty one
// matches every path.
void FaultEnv::FailEvery(Call kind, int err, std::string pathPart) {
  everyOn_ = true;
  everyKind_ = kind;
  everyErr_ = err;
  everyPath_ = std::move(pathPart);
}

void FaultEnv::CrashAtNth(uint64_t n, int status) {
  crashAt_ = n == 0 ? 0 : calls_ + n;
  crashStatus_ = status;
}

// With n of 0 no crash point is set, but the model still records, ready for PowerCutNow.
void FaultEnv::PowerCutAtNth(uint64_t n, PowerLoss loss, int status) {
  CrashAtNth(n, status);
  loss_ = loss;
  // Must be tested before powerCut_ is set below. A fresh model here would forget the unsynced
  // changes recorded since the first call.
  if (!powerCut_) model_ = PowerCutModel();  // moving the point keeps the model
  powerCut_ = true;
}

void FaultEnv::PowerCutNow() {
  // The cut has to come before _exit, which ends the process without running destructors or
  // flushing stdio buffers. With no power cut set up, this is a plain crash.
  if (powerCut_) model_.Cut(loss_);
  _exit(crashStatus_);
}

// The call counter runs on, and a fixed clock stays fixed. Clearing powerCut_ also means that the
// next PowerCutAtNth starts with an empty model.
void FaultEnv::ClearFaults() {
  failAt_ = 0;
  crashAt_ = 0;
  powerCut_ = false;
  everyOn_ = false;
  everyPath_.clear();
}

// The two values are kept apart and neither is derived from the other, so the caller has to pass a
// matching pair. Time then stands still until the next SetClock.
void FaultEnv::SetClock(const LocalTime& local, int64_t seconds) {
  clockFixed_ = true;
  local_ = local;
  seconds_ = seconds;
}

// Asks about the standing rule without counting a call, for AppendRest, where one kernel copy
// stands for many reads and appends.
bool FaultEnv::FailsEvery(Call kind, const std::string& path) const {
  return everyOn_ && kind == everyKind_ &&
         (everyPath_.empty() || path.find(everyPath_) != std::string::npos);
}

int FaultEnv::Enter(Call kind, const std::string& path, const std::string& path2) {
  // Files may be read by several threads at once through ReadAt; the lock gives each call its own
  // number. It is released on return, so the wrapped call runs outside it.
  const std::lock_guard<std::mutex> hold(enter_);
  ++calls_;
  // The crash is checked first, then the single failure, then the standing rule. A process that
  // ends at call 6 has done the work of calls 1 to 5 only, as call 6 never reaches the wrapped
  // Env.
  if (crashAt_ != 0 && calls_ == crashAt_) {
    if (powerCut_) model_.Cut(loss_);
    _exit(crashStatus_);  // nothing flushed
  }
  if (failAt_ != 0 && calls_ == failAt_) {
    // Disarmed as it strikes, so a caller's retry goes through unless the standing rule stops it.
    failAt_ = 0;
    return failErr_;
  }
  if (everyOn_ && kind == everyKind_) {
    // For calls with two names, such as a rename, a match on either one is enough.
    bool hit = everyPath_.empty() || path.find(everyPath_) != std::string::npos ||
               path2.find(everyPath_) != std::string::npos;
    if (hit) return everyErr_;
  }
  return 0;
}

int FaultEnv::ListDirectory(const std::string& dir, const std::string& wildcard,
                            std::vector<ListedFile>* files) {
  return List(dir, wildcard, true, files);
}

int FaultEnv::ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                                 std::vector<ListedFile>* files) {
  return List(dir, wildcard, false, files);
}

// A listing of three files takes four call numbers, one for the directory and one for each entry,
// with or without sizes. A fault can thus strike in the middle of a listing.
int FaultEnv::List(const std::string& dir, const std::string& wildcard, bool withSizes,
                   std::vector<ListedFile>* files) {
  int err = Enter(Call::kList, dir);
  if (err != 0) {
    files->clear();
    return err;
  }
  err = withSizes ? base_->ListDirectory(dir, wildcard, files)
                  : base_->ListDirectoryNames(dir, wildcard, files);
  // Each entry is examined on its own, and a failed examination fails the
  // listing as the host's does.
  for (size_t i = 0; err == 0 && i < files->size(); ++i)
    err = Enter(Call::kListEntry, dir + (*files)[i].name);
  // An entry may fail after the list was filled; a failed listing must come back empty, never
  // partial.
  if (err != 0) files->clear();
  return err;
}

int FaultEnv::ListSubdirectories(const std::string& dir, const std::string& wildcard,
                                 std::vector<ListedFile>* dirs) {
  int err = Enter(Call::kListSubdirectories, dir);
  if (err != 0) {
    dirs->clear();
    return err;
  }
  return base_->ListSubdirectories(dir, wildcard, dirs);
}

int FaultEnv::ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) {
  int err = Enter(Call::kListTemporaries, dir);
  if (err != 0) {
    files->clear();
    return err;
  }
  return base_->ListTemporaryFiles(dir, files);
}

int FaultEnv::OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  int err = Enter(Call::kOpenRead, path);
  if (err != 0) return err;
  std::unique_ptr<ReadableFile> base;
  err = base_->OpenForReading(path, &base);
  // *file is replaced only on success; after a failure it still holds what it held before.
  if (err == 0) *file = std::make_unique<FaultReadableFile>(this, path, std::move(base));
  return err;
}

int FaultEnv::OpenForWriting(const std::string& path, bool exclusive,
                             std::unique_ptr<WritableFile>* file) {
  int err = Enter(Call::kOpenWrite, path);
  if (err != 0) return err;
  // Has to come before the open, which without `exclusive` cuts an existing file to length 0 at
  // once. The result also remembers whether the file existed, which can no longer be told
  // afterwards.
  Where w = BeforeDataChange(path);
  std::unique_ptr<WritableFile> base;
  err = base_->OpenForWriting(path, exclusive, &base);
  if (err == 0) NoteIfCreated(path, w);
  if (err == 0) *file = std::make_unique<FaultWritableFile>(this, path, std::move(base));
  return err;
}

int FaultEnv::OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file) {
  int err = Enter(Call::kOpenWrite, path);
  if (err != 0) return err;
  Where w = BeforeDataChange(path);
  std::unique_ptr<WritableFile> base;
  err = base_->OpenForAppending(path, &base);
  if (err == 0) NoteIfCreated(path, w);
  if (err == 0) *file = std::make_unique<FaultWritableFile>(this, path, std::move(base));
  return err;
}

int FaultEnv::Rename(const std::string& from, const std::string& to) {
  int err = Enter(Call::kRename, from, to);
  if (err != 0) return err;
  // Both names are reported, since the directory of `from` loses an entry and that of `to` gains
  // one.
  BeforeEntriesChange(from);
  BeforeEntriesChange(to);
  return base_->Rename(from, to);
}

int FaultEnv::RenameReplacing(const std::string& from, const std::string& to) {
  int err = Enter(Call::kRenameReplacing, from, to);
  if (err != 0) return err;
  BeforeEntriesChange(from);
  // `to` may name an existing file whose old content goes with the name, so more than a changed
  // entry is reported.
  BeforeNameLoss(to);
  return base_->RenameReplacing(from, to);
}

int FaultEnv::Link(const std::string& from, const std::string& to) {
  int err = Enter(Call::kLink, from, to);
  if (err != 0) return err;
  BeforeEntriesChange(to);
  return base_->Link(from, to);
}

int FaultEnv::Delete(const std::string& path) {
  int err = Enter(Call::kDelete, path);
  if (err != 0) return err;
  BeforeNameLoss(path);
  return base_->Delete(path);
}

int FaultEnv::MakeDirectory(const std::string& path) {
  int err = Enter(Call::kMakeDir, path);
  if (err != 0) return err;
  const Where w = BeforeEntriesChange(path);
  err = base_->MakeDirectory(path);
  // `ok` is false as well when no power cut is set up, which keeps the model out of it.
  if (err == 0 && w.ok) model_.DirectoryMade(w.path);
  return err;
}

int FaultEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
  int err = Enter(Call::kSameFile, a, b);
  return err != 0 ? err : base_->SameFile(a, b, same);
}

// For a wrapped file's Stamp, which has already been through Enter.
int FaultEnv::StampUncounted(const std::string& path, FileStamp* stamp) {
  return base_->Stamp(path, stamp);
}

int FaultEnv::Stamp(const std::string& path, FileStamp* stamp) {
  int err = Enter(Call::kStamp, path);
  return err != 0 ? err : base_->Stamp(path, stamp);
}

int FaultEnv::FileSize(const std::string& path, uint64_t* size) {
  int err = Enter(Call::kFileSize, path);
  return err != 0 ? err : base_->FileSize(path, size);
}

int FaultEnv::HostPath(const std::string& path, std::string* hostPath) {
  int err = Enter(Call::kHostPath, path);
  return err != 0 ? err : base_->HostPath(path, hostPath);
}

int FaultEnv::SyncDirectoryOf(const std::string& path) {
  int err = Enter(Call::kSyncDir, path);
  if (err != 0) return err;
  if (realSyncs_) {
    err = base_->SyncDirectoryOf(path);
  } else {
    // Not synced, but it must fail where the real one would.
    Where w = Locate(path);
    struct stat st;
    // The test of `ok` comes first, so stat is not tried on a directory that was not resolved. The
    // error is the lookup's own in that case, and errno when stat failed.
    if (!w.ok || stat(w.dir.c_str(), &st) != 0) err = w.ok ? errno : w.err;
  }
  if (err == 0 && powerCut_) model_.DirectorySynced(Locate(path).dir);
  return err;
}

int FaultEnv::SyncFileSystemOf(const std::string& path) {
  int err = Enter(Call::kSyncFs, path);
  if (err != 0) return err;
  if (realSyncs_) {
    err = base_->SyncFileSystemOf(path);
  } else {
    // Not synced, but it must fail where the real one would.
    Where w = Locate(path);
    struct stat st;
    if (!w.ok || stat(w.dir.c_str(), &st) != 0) err = w.ok ? errno : w.err;
  }
  if (err == 0 && powerCut_ && syncfsFlushes_) model_.EverythingSynced();
  return err;
}

// With real syncs on, the answer is yes only if both the disk and syncfsFlushes_ say so; with them
// off, syncfsFlushes_ alone decides.
int FaultEnv::SyncFileSystemFlushes(const std::string& path, bool* flushes) {
  *flushes = false;
  int err = Enter(Call::kSyncFsFlushes, path);
  if (err == 0) err = base_->SyncFileSystemFlushes(path, flushes);
  // Without real syncs the model stands for the file system and its answer
  // is the model's; with them the disk's counts too.
  if (err == 0 && (!realSyncs_ || !syncfsFlushes_)) *flushes = syncfsFlushes_;
  return err;
}

int FaultEnv::LockFile(const std::string& path, bool wait, std::unique_ptr<FileLock>* lock) {
  int err = Enter(Call::kLock, path);
  if (err != 0) return err;
  // Taking a lock may create the lock file, so it is reported like an open for writing.
  Where w = BeforeDataChange(path);
  err = base_->LockFile(path, wait, lock);
  if (err == 0) NoteIfCreated(path, w);
  return err;
}

// Like the two helpers below, returns an empty Where when no power cut is set up, which spares the
// lookup. A path that does not resolve is not recorded; the wrapped call that follows reports its
// own error.
Where FaultEnv::BeforeEntriesChange(const std::string& path) {
  if (!powerCut_) return Where();
  Where w = Locate(path);
  if (w.ok) model_.BeforeEntriesChange(w.dir);
  return w;
}

Where FaultEnv::BeforeDataChange(const std::string& path) {
  if (!powerCut_) return Where();
  Where w = Locate(path);
  if (w.ok) model_.BeforeDataChange(w.dir, w.path);
  return w;
}

Where FaultEnv::BeforeNameLoss(const std::string& path) {
  if (!powerCut_) return Where();
  Where w = Locate(path);
  if (w.ok) model_.BeforeNameLoss(w.dir, w.path);
  return w;
}

void FaultEnv::NoteIfCreated(const std::string& path, const Where& before) {
  // Only a file known to be absent before the call counts as created; a failed earlier lookup
  // proves nothing.
  if (!powerCut_ || !before.ok || before.exists) return;
  model_.Created(Locate(path).path);
}

LocalTime FaultEnv::Now() { return clockFixed_ ? local_ : base_->Now(); }

int64_t FaultEnv::Seconds() { return clockFixed_ ? seconds_ : base_->Seconds(); }

void FaultEnv::Print(std::string_view text) {
  if (capture_) {
    output_.append(text);
  } else {
    base_->Print(text);
  }
}

void FaultEnv::PrintError(std::string_view text) {
  if (capture_) {
    // Errors go into both texts: output_ keeps them in order among the normal lines, errorOutput_
    // holds them alone.
    output_.append(text);
    errorOutput_.append(text);
  } else {
    base_->PrintError(text);
  }
}

}  // namespace host
