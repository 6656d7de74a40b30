// The host layer: the only code that touches the real file system, the clock
// and standard output. Everything above it speaks in path texts (the
// program's own spelling, backslashes and drive letters included) and gets
// error numbers back; the layer maps path texts to host paths at the moment
// of each call.
//
// Every primitive returns 0 on success or the host's errno value.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/must_use.h"

namespace host {

// One entry of a directory listing: the name in capitals, as the original
// file system reports it, the name as it is spelled on disk (two files
// whose names differ only in case list alike but are told apart by it),
// and the file's length in bytes.
struct ListedFile {
  std::string name;
  uint64_t size = 0;
  std::string diskName;
  // Where the host found the entry, and the state of its records then,
  // for its own OpenListedForReading: a hint it checks before it goes by
  // it (0: none).
  uint32_t place = 0;
  uint32_t generation = 0;
};

// What a file's metadata says about it: enough to tell whether it is still
// the file that was read, and whether a name is its last one.
struct FileStamp {
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  uint64_t links = 0;      // names the file has
  uint64_t device = 0;     // the file system that holds it
  // Who may do what with it: what a replacement keeps.
  uint32_t mode = 0;  // permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

struct LocalTime {
  int year = 1970;  // full year, e.g. 1987
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes into buf; *got is 0 at the end of the file.
  HOST_MUST_USE virtual int Read(char* buf, size_t n, size_t* got) = 0;
  // Reads up to n bytes from `offset` on, leaving the position Read goes on
  // from alone; several threads may call it at once. ENOSYS where the host
  // has no such read (the caller then reads from start to end with Read).
  HOST_MUST_USE virtual int ReadAt(char* buf, size_t n, uint64_t offset, size_t* got) {
    (void)buf, (void)n, (void)offset;
    *got = 0;
    return ENOSYS;
  }
  // The stamp of the open file itself, the one Read reads: no name to look
  // up again, and no other file that took the name since. ENOSYS where the
  // file cannot tell (the caller then asks Env::Stamp by path).
  HOST_MUST_USE virtual int Stamp(FileStamp* stamp) {
    (void)stamp;
    return ENOSYS;
  }
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  HOST_MUST_USE virtual int Append(std::string_view data) = 0;
  // Appends the rest of `source` by the host's fastest means (a copy inside
  // the kernel). ENOSYS when there is none, or when it gave up part way:
  // the caller then copies what is left block by block, which also tells a
  // read failure from a write failure.
  HOST_MUST_USE virtual int AppendRest(ReadableFile& source) {
    (void)source;
    return ENOSYS;
  }
  // Gives the file the permission bits, owner and group of `like` (a
  // replacement keeps those of the file it replaces). A file with none to
  // set has nothing to do.
  HOST_MUST_USE virtual int TakeModeAndOwner(const FileStamp& like) {
    (void)like;
    return 0;
  }
  // Flushes the file's data to the disk.
  HOST_MUST_USE virtual int Sync() = 0;
  // Closes the file; a file that was not closed is closed by the destructor
  // with its error ignored.
  HOST_MUST_USE virtual int Close() = 0;
};

// Held while a run owns its node; released by the destructor.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // Lists the regular files of the directory `dir` (a path text; empty for
  // the current directory) whose names match the DOS wildcard `wildcard`.
  // Names come in capitals and in ascending byte order. A directory that
  // cannot be listed returns its errno and leaves *files empty; so does one
  // that cannot be searched, and one with an entry that cannot be examined.
  HOST_MUST_USE virtual int ListDirectory(const std::string& dir, const std::string& wildcard,
                            std::vector<ListedFile>* files) = 0;

  // The same listing without the sizes (all 0): the host need not examine
  // an entry whose kind the directory tells already. Any failure while the
  // directory is listed fails it too.
  HOST_MUST_USE virtual int ListDirectoryNames(const std::string& dir, const std::string& wildcard,
                                 std::vector<ListedFile>* files) {
    return ListDirectory(dir, wildcard, files);
  }

  // Lists the subdirectories of `dir` whose names match `wildcard`, as
  // ListDirectoryNames lists files: names in capitals and as on disk, in
  // ascending byte order, sizes 0, hidden ones left out.
  [[nodiscard, gnu::warn_unused_result]] virtual int ListSubdirectories(const std::string& dir, const std::string& wildcard,
                                 std::vector<ListedFile>* dirs) = 0;

  // Lists the hidden temporary files of `dir` that a replacement or a new
  // file leaves behind when its writer ends before it is renamed
  // (".NAME.PID.tmp"), names as on disk, with the writer's process id.
  struct Temporary {
    std::string name;
    long pid = 0;
  };
  HOST_MUST_USE virtual int ListTemporaryFiles(const std::string& dir, std::vector<Temporary>* files) {
    (void)dir;
    files->clear();
    return ENOSYS;
  }
  // Whether a process of that id is running (for a leftover's writer).
  virtual bool ProcessRunning(long pid) {
    (void)pid;
    return true;
  }

  // Opens a file for reading its raw bytes.
  HOST_MUST_USE virtual int OpenForReading(const std::string& path,
                             std::unique_ptr<ReadableFile>* file) = 0;

  // Opens the file `listed` of the directory `dir` just listed, as
  // OpenForReading(dir + listed.name) would: the host may go straight to
  // the entry the listing found, without looking the path up again. A file
  // *file holds already is closed, as any open through *file does.
  HOST_MUST_USE virtual int OpenListedForReading(const std::string& dir, const ListedFile& listed,
                                   std::unique_ptr<ReadableFile>* file) {
    return OpenForReading(dir + listed.name, file);
  }

  // Opens a file for writing raw bytes. With `exclusive` the file must not
  // exist yet (EEXIST otherwise); without it an existing file is cut to
  // length 0.
  HOST_MUST_USE virtual int OpenForWriting(const std::string& path, bool exclusive,
                             std::unique_ptr<WritableFile>* file) = 0;

  // Opens a file for adding raw bytes at its end, creating it when missing.
  HOST_MUST_USE virtual int OpenForAppending(const std::string& path,
                               std::unique_ptr<WritableFile>* file) = 0;

  // Renames a file. Never replaces an existing file (EEXIST) and never moves
  // a file to another file system (EXDEV).
  HOST_MUST_USE virtual int Rename(const std::string& from, const std::string& to) = 0;

  // Renames `from` over `to`, replacing it: only for a temporary file that
  // takes the place of `to` (crash-safe replacement). A `to` that exists
  // keeps the spelling it has on disk.
  HOST_MUST_USE virtual int RenameReplacing(const std::string& from, const std::string& to) = 0;

  // Gives the file `from` the second name `to`. Never replaces.
  HOST_MUST_USE virtual int Link(const std::string& from, const std::string& to) = 0;

  HOST_MUST_USE virtual int Delete(const std::string& path) = 0;

  // Makes the directory `path`, with the mode, owner and group of the
  // directory that holds it: a run as root makes none that the node's own
  // user cannot write into. EEXIST when the name is taken (by a directory
  // or not). Its entry in the directory that holds it is durable only once
  // that directory is synced (SyncDirectoryOf(path)).
  HOST_MUST_USE virtual int MakeDirectory(const std::string& path) = 0;

  // The length of a file (ENOENT when there is none).
  HOST_MUST_USE virtual int FileSize(const std::string& path, uint64_t* size) = 0;

  // The absolute host path a path text leads to, for other programs to
  // open: every component that exists spelled as on disk, the rest as
  // written, '/' between them.
  HOST_MUST_USE virtual int HostPath(const std::string& path, std::string* hostPath) = 0;

  // The file's stamp (ENOENT when there is none, EISDIR for a directory).
  HOST_MUST_USE virtual int Stamp(const std::string& path, FileStamp* stamp) = 0;

  // Whether two paths name one and the same file (two links to one inode).
  HOST_MUST_USE virtual int SameFile(const std::string& a, const std::string& b, bool* same) = 0;

  // Makes the directory entries of the directory that holds `path` durable.
  HOST_MUST_USE virtual int SyncDirectoryOf(const std::string& path) = 0;

  // Makes everything written so far on the file system that holds `path`
  // durable at once, the data of every file and every directory entry
  // (syncfs): one call for the writes of many records. Only where
  // SyncFileSystemFlushes says so; elsewhere ENOTSUP, never a success that
  // flushed nothing.
  HOST_MUST_USE virtual int SyncFileSystemOf(const std::string& path) = 0;

  // Whether SyncFileSystemOf makes the file system that holds `path`
  // durable (host/file_system_flush.h tells by its type). Where it does not
  // (FUSE, network file systems), a caller syncs each file and directory.
  HOST_MUST_USE virtual int SyncFileSystemFlushes(const std::string& path, bool* flushes) {
    (void)path;
    *flushes = false;
    return 0;
  }

  // Takes an exclusive advisory lock on the file `path` (created when
  // missing; one that exists is taken however it can be opened, read-only
  // too). While another process holds it: waits with `wait`, else fails
  // with EWOULDBLOCK. A lock that a parent holds on a descriptor this
  // process inherited is this process's already. A lock file that is
  // missing and cannot be made fails with the reason it cannot be made
  // (EACCES), not ENOENT.
  HOST_MUST_USE virtual int LockFile(const std::string& path, bool wait, std::unique_ptr<FileLock>* lock) = 0;

  virtual LocalTime Now() = 0;
  virtual int64_t Seconds() = 0;

  // Writes to standard output.
  virtual void Print(std::string_view text) = 0;
  // Writes an error line (or lines) to standard output. When standard output
  // is the systemd journal, each line is marked with the error priority.
  virtual void PrintError(std::string_view text) { Print(text); }
};

// The real thing.
std::unique_ptr<Env> NewPosixEnv();

// Drops a host call's error on purpose; the call site says why. (A cast to
// void does not quiet the compiler's warning for these calls.)
inline void IgnoreError(int err) { (void)err; }

// ---- Helpers built on the primitives (so that faults reach every step) ----

// Reads a whole file as raw bytes.
HOST_MUST_USE int ReadWholeFile(Env& env, const std::string& path, std::string* data);

// Reads at most `limit` bytes from the start of a file.
HOST_MUST_USE int ReadFilePrefix(Env& env, const std::string& path, size_t limit,
                   std::string* data);

// Reads a whole file as text (see DecodeText).
HOST_MUST_USE int ReadTextFile(Env& env, const std::string& path, std::string* text);

// Text reading: CR LF reads as LF, a lone CR stays, the first 0x1A ends the
// text, and every byte is taken with its top bit cleared.
std::string DecodeText(std::string_view raw);

// Text writing: every LF becomes CR LF.
std::string EncodeText(std::string_view text);

// Replaces the content of `path` crash-safely: the new bytes go to a hidden
// temporary file in the same directory, are flushed to disk, and only then
// renamed over the old file (keeping its spelling on disk). On any failure
// the temporary file is removed and the old file is left as it was. The
// directory is not flushed: until it is (SyncDirectoryOf), a power cut may
// bring the old content back, whole. A caller whose next step must not
// outlive the new content flushes it first. The new file keeps the mode,
// owner and group of the old one. `*failedStep` (if given) is set to ReplaceStep::kCreate when the temporary
// file could not be created, to kKeepOwner when it could not take the old
// file's mode, owner and group (a user who is not root may not give a file
// to root), and to kWrite for every later failure. A caller
// that has just taken the old file's stamp gives it as `current`: its mode,
// owner and group are kept without a second look at the file.
enum class ReplaceStep { kNone, kCreate, kKeepOwner, kWrite };
HOST_MUST_USE int ReplaceFileContent(Env& env, const std::string& path, std::string_view data,
                       ReplaceStep* failedStep = nullptr, const FileStamp* current = nullptr);

// ReplaceFileContent in two halves, for a caller that makes the new bytes
// of many files durable together (SyncFileSystemOf) in between: the first
// writes them to the temporary file (`*temp`) without flushing it (on
// failure nothing is left, `*failedStep` as above); the second renames the
// temporary over `path`, and removes it when that fails.
// With `sync` the temporary is flushed all the same, for a caller on a file
// system where no such flush of many files together exists.
HOST_MUST_USE int StageReplacement(Env& env, const std::string& path, std::string_view data, std::string* temp,
                     ReplaceStep* failedStep, const FileStamp* current = nullptr, bool sync = false);
HOST_MUST_USE int FinishReplacement(Env& env, const std::string& temp, const std::string& path);

// Creates a new file with the given bytes, never replacing one that exists
// (EEXIST): the bytes go to a hidden temporary file, are flushed to disk, and
// the file then gets its name with a rename that never replaces. On any
// failure no file is left behind. The directory is then flushed (best
// effort) unless `syncDirectory` is false: a caller that flushes it once
// for many new files, before a step that must not outlive them.
// With `like`, the file takes its mode, owner and group before it gets its
// name.
HOST_MUST_USE int CreateNewFile(Env& env, const std::string& path, std::string_view data,
                  bool syncDirectory = true, const FileStamp* like = nullptr);

// Whether the file at `path`, made by the process `pid`, is plainly stale:
// its writer is gone (not this process, and not running), or the file is a
// day old (a process id used again keeps it no longer). A file that cannot
// be examined counts by its writer alone.
bool WriterGone(Env& env, long pid, const std::string& path);

// Removes the hidden temporary files of `dir` that are plainly stale
// (WriterGone). Each one removed is added to
// *removed (a path text). A file that cannot be removed stays for a later
// run; the listing's error is returned.
HOST_MUST_USE int RemoveStaleTemporaryFiles(Env& env, const std::string& dir, std::vector<std::string>* removed);

// Whether an entry of that path text is there (*exists; a directory is).
// 0, or the error of a look-up that could not tell: only "no such entry"
// says it is not there.
HOST_MUST_USE int FileExists(Env& env, const std::string& path, bool* exists);
// The same as a plain answer, a failed look-up counting as "not there": for
// checks that act on nothing (the tests'); the programs use the form above.
bool FileExists(Env& env, const std::string& path);

}  // namespace host
