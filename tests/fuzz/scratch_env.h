// An Env that reaches only the files under one directory: every call whose
// path text leads anywhere else (by the host's own reading of the text, the
// one the call below would make) fails with EACCES before it reaches the
// disk. A fuzz input may then name any path at all, in any spelling, and a
// run over this Env still touches nothing outside its scratch tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/env.h"

namespace hcfuzz {

class ScratchEnv : public host::Env {
 public:
  // `root`: an absolute host path without a trailing '/'.
  ScratchEnv(host::Env* base, std::string root);

  int ListDirectory(const std::string& dir, const std::string& wildcard,
                    std::vector<host::ListedFile>* files) override;
  int ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                         std::vector<host::ListedFile>* files) override;
  int ListSubdirectories(const std::string& dir, const std::string& wildcard,
                         std::vector<host::ListedFile>* dirs) override;
  int ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) override;
  bool ProcessRunning(long pid) override { return base_->ProcessRunning(pid); }
  int OpenForReading(const std::string& path, std::unique_ptr<host::ReadableFile>* file) override;
  int OpenListedForReading(const std::string& dir, const host::ListedFile& listed,
                           std::unique_ptr<host::ReadableFile>* file) override;
  int OpenForWriting(const std::string& path, bool exclusive,
                     std::unique_ptr<host::WritableFile>* file) override;
  int OpenForAppending(const std::string& path, std::unique_ptr<host::WritableFile>* file) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameReplacing(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Delete(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int FileSize(const std::string& path, uint64_t* size) override;
  int HostPath(const std::string& path, std::string* hostPath) override;
  int Stamp(const std::string& path, host::FileStamp* stamp) override;
  int SameFile(const std::string& a, const std::string& b, bool* same) override;
  int SyncDirectoryOf(const std::string& path) override;
  int SyncFileSystemOf(const std::string& path) override;
  int SyncFileSystemFlushes(const std::string& path, bool* flushes) override;
  int LockFile(const std::string& path, bool wait, std::unique_ptr<host::FileLock>* lock) override;
  host::LocalTime Now() override { return base_->Now(); }
  int64_t Seconds() override { return base_->Seconds(); }
  void Print(std::string_view text) override { base_->Print(text); }
  void PrintError(std::string_view text) override { base_->PrintError(text); }

 private:
  // 0 when the path text leads into the tree; otherwise the error to fail
  // with (the look-up's own, or EACCES).
  int Inside(const std::string& text);
  int Inside(const std::string& a, const std::string& b);

  host::Env* base_;
  std::string root_;
};

}  // namespace hcfuzz
