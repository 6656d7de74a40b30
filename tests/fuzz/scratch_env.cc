/*
 * Wraps another Env and passes a call on only when each path text in it resolves to the root
 * directory or to something below it. The methods share one pattern: Inside has the base Env
 * resolve the text and compares the result with root_, then either its error goes back to the
 * caller or the call goes on to the base. The base receives the original text, not the resolved
 * one, so both look-ups must read it alike. The only state is base_ and root_, set at
 * construction, so the calls need no order among themselves. A method added here that takes a path
 * needs the same check first.
 */
#include "scratch_env.h"

#include <cerrno>
#include <utility>

namespace hcfuzz {

// The base is held as a plain pointer and not owned, so it must outlive this object.
ScratchEnv::ScratchEnv(host::Env* base, std::string root) : base_(base), root_(std::move(root)) {}

// The comparison includes the slash after the root: with root "/tmp/r", "/tmp/r/files/a" passes
// and "/tmp/rx/a" gets EACCES. The root itself passes through the separate equality test. An error
// from the look-up is returned as it is.
int ScratchEnv::Inside(const std::string& text) {
  // The empty text is the current directory.
  std::string host;
  // This asks base_ and not the HostPath of this class, which calls Inside itself and would
  // recurse without end.
  int err = base_->HostPath(text.empty() ? "." : text, &host);
  // The host path comes with "." and ".." taken out; the tree holds no
  // symbolic link (neither the inputs nor a run make one).
  if (err == 0 && host != root_ && host.compare(0, root_.size() + 1, root_ + "/") != 0)
    err = EACCES;
  return err;
}

// The first error wins; when a is refused, b is not looked up at all.
int ScratchEnv::Inside(const std::string& a, const std::string& b) {
  int err = Inside(a);
  return err != 0 ? err : Inside(b);
}

int ScratchEnv::ListDirectory(const std::string& dir, const std::string& wildcard,
                              std::vector<host::ListedFile>* files) {
  // Cleared before the check, so that a refused listing leaves the caller an empty list and not
  // the entries of an earlier one.
  files->clear();
  int err = Inside(dir);
  return err != 0 ? err : base_->ListDirectory(dir, wildcard, files);
}

int ScratchEnv::ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                                   std::vector<host::ListedFile>* files) {
  files->clear();
  int err = Inside(dir);
  return err != 0 ? err : base_->ListDirectoryNames(dir, wildcard, files);
}

int ScratchEnv::ListSubdirectories(const std::string& dir, const std::string& wildcard,
                                   std::vector<host::ListedFile>* dirs) {
  dirs->clear();
  int err = Inside(dir);
  return err != 0 ? err : base_->ListSubdirectories(dir, wildcard, dirs);
}

int ScratchEnv::ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) {
  files->clear();
  int err = Inside(dir);
  return err != 0 ? err : base_->ListTemporaryFiles(dir, files);
}

int ScratchEnv::OpenForReading(const std::string& path,
                               std::unique_ptr<host::ReadableFile>* file) {
  int err = Inside(path);
  return err != 0 ? err : base_->OpenForReading(path, file);
}

int ScratchEnv::OpenListedForReading(const std::string& dir, const host::ListedFile& listed,
                                     std::unique_ptr<host::ReadableFile>* file) {
  // The name is joined to dir as it stands, with no separator added, so dir has to end in one for
  // the check to see the file's real path.
  int err = Inside(dir + listed.name);
  return err != 0 ? err : base_->OpenListedForReading(dir, listed, file);
}

int ScratchEnv::OpenForWriting(const std::string& path, bool exclusive,
                               std::unique_ptr<host::WritableFile>* file) {
  int err = Inside(path);
  return err != 0 ? err : base_->OpenForWriting(path, exclusive, file);
}

int ScratchEnv::OpenForAppending(const std::string& path,
                                 std::unique_ptr<host::WritableFile>* file) {
  int err = Inside(path);
  return err != 0 ? err : base_->OpenForAppending(path, file);
}

int ScratchEnv::Rename(const std::string& from, const std::string& to) {
  // Both ends are checked before the base is called, so a refused target leaves the source where
  // it was.
  int err = Inside(from, to);
  return err != 0 ? err : base_->Rename(from, to);
}

int ScratchEnv::RenameReplacing(const std::string& from, const std::string& to) {
  int err = Inside(from, to);
  return err != 0 ? err : base_->RenameReplacing(from, to);
}

int ScratchEnv::Link(const std::string& from, const std::string& to) {
  int err = Inside(from, to);
  return err != 0 ? err : base_->Link(from, to);
}

int ScratchEnv::Delete(const std::string& path) {
  int err = Inside(path);
  return err != 0 ? err : base_->Delete(path);
}

int ScratchEnv::MakeDirectory(const std::string& path) {
  int err = Inside(path);
  return err != 0 ? err : base_->MakeDirectory(path);
}

int ScratchEnv::FileSize(const std::string& path, uint64_t* size) {
  int err = Inside(path);
  return err != 0 ? err : base_->FileSize(path, size);
}

int ScratchEnv::HostPath(const std::string& path, std::string* hostPath) {
  // On refusal hostPath is left as the caller had it.
  int err = Inside(path);
  return err != 0 ? err : base_->HostPath(path, hostPath);
}

int ScratchEnv::Stamp(const std::string& path, host::FileStamp* stamp) {
  int err = Inside(path);
  return err != 0 ? err : base_->Stamp(path, stamp);
}

int ScratchEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
  int err = Inside(a, b);
  return err != 0 ? err : base_->SameFile(a, b, same);
}

int ScratchEnv::SyncDirectoryOf(const std::string& path) {
  int err = Inside(path);
  return err != 0 ? err : base_->SyncDirectoryOf(path);
}

int ScratchEnv::SyncFileSystemOf(const std::string& path) {
  int err = Inside(path);
  return err != 0 ? err : base_->SyncFileSystemOf(path);
}

// The answer is set to false first, so a refused path never leaves the caller's flag unset.
int ScratchEnv::SyncFileSystemFlushes(const std::string& path, bool* flushes) {
  *flushes = false;
  int err = Inside(path);
  return err != 0 ? err : base_->SyncFileSystemFlushes(path, flushes);
}

// A refused path returns at once, even when wait is true, and lock is not touched.
int ScratchEnv::LockFile(const std::string& path, bool wait, std::unique_ptr<host::FileLock>* lock) {
  int err = Inside(path);
  return err != 0 ? err : base_->LockFile(path, wait, lock);
}

}  // namespace hcfuzz
