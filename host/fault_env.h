// A wrapper around another Env for tests: counts the host calls, makes a
// chosen call fail with a chosen error number (or end the process on the
// spot, as a process death would: what it had handed to the kernel stays,
// synced or not; or as a power cut would: what was never synced is lost),
// fixes the clock and captures what a run prints.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "host/env.h"
#include "host/power_cut.h"

namespace host {

// Where a path text leads on the disk, for the power-cut model.
struct Where {
  bool ok = false;
  int err = 0;  // why not ok: the look-up's error
  bool exists = false;
  std::string dir, path;  // host paths
};

// The kinds of counted calls. Reads, appends, copies, syncs and closes
// through file objects count as calls of their own, and so does the
// examination of each entry a listing returns.
enum class Call {
  kList,
  kOpenRead,
  kRead,
  kOpenWrite,
  kAppend,
  kSync,
  kClose,
  kRename,
  kRenameReplacing,
  kLink,
  kDelete,
  kFileSize,
  kSameFile,
  kSyncDir,
  kLock,
  kHostPath,
  kStamp,
  kListEntry,
  kCopy,
  kSyncFs,
  kTakeMode,
  kListTemporaries,
  kSyncFsFlushes,
  kListSubdirectories,
  kMakeDir,
};

class FaultEnv : public Env {
 public:
  explicit FaultEnv(Env* base);

  // The n-th counted call from now on (1-based) fails with `err`.
  void FailNth(uint64_t n, int err);
  // Every call of `kind` fails with `err`; with a non-empty `pathPart`, only
  // those whose path text (either path, for renames and links) contains it.
  void FailEvery(Call kind, int err, std::string pathPart = "");
  // The n-th counted call from now on ends the process with _exit(status)
  // before it happens.
  void CrashAtNth(uint64_t n, int status = 99);
  // The same, as a power cut: what was never synced is lost first, file data
  // or directory entries or both as `loss` says (see PowerCutModel). What
  // stood on the disk when this was first called counts as durable; a later
  // call moves the point.
  void PowerCutAtNth(uint64_t n, PowerLoss loss = PowerLoss::kAll, int status = 99);
  // Cuts the power now as armed by PowerCutAtNth, and ends the process: for a
  // cut after a run's last call, which loses what the run left unsynced.
  [[noreturn]] void PowerCutNow();
  void ClearFaults();
  // Syncs are counted (and modelled) but not passed on to the disk: a sweep
  // of many runs need not wait for a disk that no power cut will hit.
  void SkipRealSyncs() { realSyncs_ = false; }
  bool realSyncs() const { return realSyncs_; }
  // The file system is one whose syncfs returns 0 and flushes nothing (FUSE,
  // a network file system): SyncFileSystemFlushes says so, and a
  // SyncFileSystemOf makes nothing durable in the power-cut model.
  void SyncFsFlushesNothing() { syncfsFlushes_ = false; }

  // Counted calls since construction or the last ResetCount().
  uint64_t calls() const { return calls_; }
  void ResetCount() { calls_ = 0; }

  // Fixes the clock. Until called, the base Env's clock is used.
  void SetClock(const LocalTime& local, int64_t seconds);

  // With capture on (the default), Print appends to output() and nothing
  // reaches the base Env; with it off, printing passes through.
  void SetCapture(bool on) { capture_ = on; }
  const std::string& output() const { return output_; }
  void ClearOutput() {
    output_.clear();
    errorOutput_.clear();
  }

  // Env
  int ListDirectory(const std::string& dir, const std::string& wildcard,
                    std::vector<ListedFile>* files) override;
  int ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                         std::vector<ListedFile>* files) override;
  int ListSubdirectories(const std::string& dir, const std::string& wildcard,
                         std::vector<ListedFile>* dirs) override;
  int ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) override;
  bool ProcessRunning(long pid) override { return base_->ProcessRunning(pid); }
  int OpenForReading(const std::string& path,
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
  // Captured like Print; error_output() keeps the error lines alone.
  void PrintError(std::string_view text) override;
  const std::string& error_output() const { return errorOutput_; }

  // Used by the file objects this Env hands out: counts one call and returns
  // the error it must fail with (0 for none). The threads of a parted read
  // (a file of kPartedFileSize and more) may call it at once; their calls
  // take their numbers in no fixed order, so a sweep by call number uses
  // smaller files.
  int Enter(Call kind, const std::string& path, const std::string& path2 = "");
  // The stamp from the Env below, for a file object that has counted it.
  int StampUncounted(const std::string& path, FileStamp* stamp);
  // Whether FailEvery makes every call of `kind` on `path` fail (not counted).
  bool FailsEvery(Call kind, const std::string& path) const;
  // The power-cut model while one is armed, else null.
  PowerCutModel* model() { return powerCut_ ? &model_ : nullptr; }

 private:
  int List(const std::string& dir, const std::string& wildcard, bool withSizes,
           std::vector<ListedFile>* files);
  // Tell the power-cut model (when armed) of a change about to happen.
  Where BeforeEntriesChange(const std::string& path);
  Where BeforeDataChange(const std::string& path);
  Where BeforeNameLoss(const std::string& path);
  void NoteIfCreated(const std::string& path, const Where& before);

  Env* base_;
  std::mutex enter_;  // Enter's count and faults, for the threads of a parted read
  uint64_t calls_ = 0;
  uint64_t failAt_ = 0;  // absolute call number, 0 for none
  int failErr_ = 0;
  uint64_t crashAt_ = 0;
  int crashStatus_ = 99;
  bool powerCut_ = false;
  PowerLoss loss_ = PowerLoss::kAll;
  bool realSyncs_ = true;
  bool syncfsFlushes_ = true;
  PowerCutModel model_;
  bool everyOn_ = false;
  Call everyKind_ = Call::kList;
  int everyErr_ = 0;
  std::string everyPath_;
  bool clockFixed_ = false;
  LocalTime local_;
  int64_t seconds_ = 0;
  bool capture_ = true;
  std::string output_;
  std::string errorOutput_;
};

}  // namespace host
