// The dry run (-N): an Env between the run and the host that lets every
// read through and takes no step that would change the disk. Each such step
// is reported instead ("Would copy ...", "Would rename ...", "Would delete
// ..."), and its effect is remembered, so that the run reads on as if it had
// been taken: a name it would have made is there, one it would have removed
// is gone, a second name leads to the first one's data. No file, name,
// directory entry or lock file changes.
//
// Until Enable() it passes every call through unchanged.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/env.h"

namespace hc {

class DryRunEnv : public host::Env {
 public:
  explicit DryRunEnv(host::Env& base) : base_(base) {}

  void Enable() { on_ = true; }
  bool enabled() const { return on_; }

  int ListDirectory(const std::string& dir, const std::string& wildcard,
                    std::vector<host::ListedFile>* files) override;
  int ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                         std::vector<host::ListedFile>* files) override {
    return base_.ListDirectoryNames(dir, wildcard, files);  // as ListDirectory
  }
  int ListSubdirectories(const std::string& dir, const std::string& wildcard,
                         std::vector<host::ListedFile>* dirs) override {
    return base_.ListSubdirectories(dir, wildcard, dirs);  // a dry run makes none
  }
  int OpenForReading(const std::string& path, std::unique_ptr<host::ReadableFile>* file) override;
  // A dry run reads what it would have made: through OpenForReading.
  int OpenListedForReading(const std::string& dir, const host::ListedFile& listed,
                           std::unique_ptr<host::ReadableFile>* file) override {
    if (!on_) return base_.OpenListedForReading(dir, listed, file);
    return OpenForReading(dir + listed.name, file);
  }
  int OpenForWriting(const std::string& path, bool exclusive,
                     std::unique_ptr<host::WritableFile>* file) override;
  int OpenForAppending(const std::string& path, std::unique_ptr<host::WritableFile>* file) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameReplacing(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Delete(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int FileSize(const std::string& path, uint64_t* size) override;
  // Read only: what the disk holds (a dry run makes no temporary files).
  int ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) override {
    return base_.ListTemporaryFiles(dir, files);
  }
  bool ProcessRunning(long pid) override { return base_.ProcessRunning(pid); }
  int HostPath(const std::string& path, std::string* hostPath) override;
  int Stamp(const std::string& path, host::FileStamp* stamp) override;
  int SameFile(const std::string& a, const std::string& b, bool* same) override;
  int SyncDirectoryOf(const std::string& path) override;
  int SyncFileSystemOf(const std::string& path) override;
  int SyncFileSystemFlushes(const std::string& path, bool* flushes) override {
    return base_.SyncFileSystemFlushes(path, flushes);  // reads only
  }
  int LockFile(const std::string& path, bool wait, std::unique_ptr<host::FileLock>* lock) override;
  host::LocalTime Now() override { return base_.Now(); }
  int64_t Seconds() override { return base_.Seconds(); }
  void Print(std::string_view text) override { base_.Print(text); }
  void PrintError(std::string_view text) override { base_.PrintError(text); }

  // Used by the files this Env hands out while enabled.
  void Written(const std::string& path, uint64_t size, const std::string& copiedFrom,
               bool report);

 private:
  // What the run would have done to a name, by its folded path text.
  struct Change {
    enum Kind { kGone, kSecondName, kMade } kind = kGone;
    std::string path;        // as the run spelled it
    std::string target;      // kSecondName: the real name whose data it leads to
    uint64_t size = 0;       // kMade
    std::string copiedFrom;  // kMade by a copy: the source, which holds the same bytes
  };
  static Change Gone(const std::string& path);
  const Change* Find(const std::string& path) const;
  // The real name whose data `path` leads to, "" for a made file; ENOENT
  // for a name that would be gone, or not there.
  int Resolve(const std::string& path, std::string* real, const Change** made) const;
  bool Exists(const std::string& path);
  void Report(const std::string& line) { base_.Print(line); }

  host::Env& base_;
  bool on_ = false;
  std::map<std::string, Change> changes_;
  std::map<std::string, uint64_t> extraNames_;  // by folded real name: second names made
};

}  // namespace hc
