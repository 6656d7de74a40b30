// Whole-file helpers, built only on the Env's primitives so that a fault
// injected into any primitive reaches every step.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/env.h"
#include "host/temporary_name.h"

namespace host {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

int ReadUpTo(Env& env, const std::string& path, size_t limit, std::string* data) {
  data->clear();
  std::unique_ptr<ReadableFile> file;
  int err = env.OpenForReading(path, &file);
  if (err != 0) return err;
  std::string buf(kReadChunk, '\0');
  while (data->size() < limit) {
    size_t want = std::min(buf.size(), limit - data->size());
    size_t got = 0;
    err = file->Read(buf.data(), want, &got);
    if (err != 0) {
      data->clear();
      return err;
    }
    if (got == 0) break;
    data->append(buf.data(), got);
  }
  return 0;
}

// Writes, flushes and closes a freshly created file; the first error wins.
int FillAndClose(WritableFile* file, std::string_view data) {
  int err = file->Append(data);
  if (err == 0) err = file->Sync();
  if (err == 0) err = file->Close();
  return err;
}

}  // namespace

int ReadWholeFile(Env& env, const std::string& path, std::string* data) {
  return ReadUpTo(env, path, std::string::npos, data);
}

int ReadFilePrefix(Env& env, const std::string& path, size_t limit, std::string* data) {
  return ReadUpTo(env, path, limit, data);
}

int ReadTextFile(Env& env, const std::string& path, std::string* text) {
  std::string raw;
  int err = ReadWholeFile(env, path, &raw);
  *text = err == 0 ? DecodeText(raw) : std::string();
  return err;
}

namespace {

// Creates the temporary file and fills it, durably unless `sync` is false;
// with `like`, it takes that file's mode, owner and group first. `*created`
// tells whether the file came to exist (so the caller knows to remove it);
// `*ownerFailed` (if given), whether taking the mode and owner failed.
int WriteTemporary(Env& env, const std::string& temp, std::string_view data, bool* created,
                   bool sync = true, const FileStamp* like = nullptr,
                   bool* ownerFailed = nullptr) {
  std::unique_ptr<WritableFile> file;
  int err = env.OpenForWriting(temp, true, &file);
  if (err == EEXIST) {
    // Left behind by a crashed run that had the same process id.
    if (env.Delete(temp) == 0) err = env.OpenForWriting(temp, true, &file);
  }
  *created = err == 0;
  if (err != 0) return err;
  if (like != nullptr && (err = file->TakeModeAndOwner(*like)) != 0) {
    if (ownerFailed != nullptr) *ownerFailed = true;
    return err;
  }
  if (sync) {
    err = FillAndClose(file.get(), data);
  } else {
    err = file->Append(data);
    if (err == 0) err = file->Close();
  }
  file.reset();
  return err;
}

}  // namespace

// The mode, owner and group that a replacement of `path` must keep: those
// of `current` when the caller has it, else of the file; none when there is
// no file to replace yet.
int ModeToKeep(Env& env, const std::string& path, const FileStamp* current, FileStamp* like,
               bool* have) {
  if (current != nullptr) {
    *like = *current;
    *have = true;
    return 0;
  }
  int err = env.Stamp(path, like);
  *have = err == 0;
  return err == ENOENT ? 0 : err;
}

int ReplaceFileContent(Env& env, const std::string& path, std::string_view data,
                       ReplaceStep* failedStep, const FileStamp* current) {
  std::string temp = TemporaryName(path);
  bool created = false;
  FileStamp like;
  bool have = false;
  int err = ModeToKeep(env, path, current, &like, &have);
  bool ownerFailed = false;
  if (err == 0)
    err = WriteTemporary(env, temp, data, &created, true, have ? &like : nullptr, &ownerFailed);
  if (err == 0) err = env.RenameReplacing(temp, path);
  // A temporary that stays is only spare room; a later run removes it.
  if (err != 0 && created) IgnoreError(env.Delete(temp));
  if (failedStep != nullptr)
    *failedStep = err == 0       ? ReplaceStep::kNone
                  : ownerFailed ? ReplaceStep::kKeepOwner
                  : created     ? ReplaceStep::kWrite
                                : ReplaceStep::kCreate;
  return err;
}

int StageReplacement(Env& env, const std::string& path, std::string_view data, std::string* temp,
                     ReplaceStep* failedStep, const FileStamp* current, bool sync) {
  *temp = TemporaryName(path);
  bool created = false;
  FileStamp like;
  bool have = false;
  int err = ModeToKeep(env, path, current, &like, &have);
  bool ownerFailed = false;
  if (err == 0)
    err = WriteTemporary(env, *temp, data, &created, sync, have ? &like : nullptr,
                         &ownerFailed);
  // A stale temporary: a later clean-up removes it once this run is gone.
  if (err != 0 && created) IgnoreError(env.Delete(*temp));
  *failedStep = err == 0       ? ReplaceStep::kNone
                : ownerFailed ? ReplaceStep::kKeepOwner
                : created     ? ReplaceStep::kWrite
                              : ReplaceStep::kCreate;
  return err;
}

int FinishReplacement(Env& env, const std::string& temp, const std::string& path) {
  int err = env.RenameReplacing(temp, path);
  if (err != 0) IgnoreError(env.Delete(temp));  // as above
  return err;
}

int CreateNewFile(Env& env, const std::string& path, std::string_view data,
                  bool syncDirectory, const FileStamp* like) {
  // Written whole under a hidden name first, so that no crash can leave a
  // part of the file under its real name.
  std::string temp = TemporaryName(path);
  bool created = false;
  int err = WriteTemporary(env, temp, data, &created, /*sync=*/true, like);
  if (err == 0) err = env.Rename(temp, path);  // never replaces: EEXIST
  if (err != 0) {
    if (created) IgnoreError(env.Delete(temp));  // as above
    return err;
  }
  // Best effort, as for a replacement: no step of this call depends on it.
  if (syncDirectory) IgnoreError(env.SyncDirectoryOf(path));
  return 0;
}

bool WriterGone(Env& env, long pid, const std::string& path) {
  constexpr int64_t kDay = 24 * 60 * 60;
  FileStamp stamp;
  bool old = env.Stamp(path, &stamp) == 0 &&
             env.Seconds() - stamp.modifiedNs / 1000000000 >= kDay;
  return old || (pid != OwnProcessId() && !env.ProcessRunning(pid));
}

int RemoveStaleTemporaryFiles(Env& env, const std::string& dir, std::vector<std::string>* removed) {
  std::vector<Env::Temporary> found;
  int err = env.ListTemporaryFiles(dir, &found);
  if (err != 0) return err;
  for (const Env::Temporary& t : found) {
    // This run's own are in use; another's are stale once their writer is
    // gone.
    const std::string path = dir + t.name;
    if (WriterGone(env, t.pid, path) && env.Delete(path) == 0) removed->push_back(path);
  }
  return 0;
}

int FileExists(Env& env, const std::string& path, bool* exists) {
  uint64_t size = 0;
  const int err = env.FileSize(path, &size);
  *exists = err == 0 || err == EISDIR;
  return err == 0 || err == EISDIR || err == ENOENT || err == ENOTDIR ? 0 : err;
}

bool FileExists(Env& env, const std::string& path) {
  bool exists = false;
  return FileExists(env, path, &exists) == 0 && exists;
}

}  // namespace host
