// Path texts to host paths. A path text is the program's own spelling
// (backslashes, drive letters, any letter case); each of its components is
// looked up in its directory without regard to case.
//
// Looking a name up must not read the whole directory every time, so the
// lookup keeps an index per directory (folded name -> the names on disk
// that fold to it) and a cache of resolved directory prefixes. Both are
// kept current by the layer's own creates, renames and deletes; a change
// made by another program is noticed through the directory's modification
// time, or when a call fails because the caches misled it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/name_table.h"

namespace host {

// A path text taken apart: whether it starts at the root (after any drive
// letter) and its components, empty ones and "." left out.
struct PathText {
  bool absolute = false;
  std::vector<std::string> components;
};

// EINVAL for a text with a NUL byte in it.
int ParsePathText(std::string_view text, PathText* out);

// "/" + name for the root, dir + "/" + name otherwise.
std::string JoinHostPath(const std::string& dir, const std::string& name);

// Whether every change made to a directory from `now` on will show in its
// times: `fsType` is its file system's (statfs), `mtime` and `ctime` its
// times as they are, `now` the kernel's coarse clock (CLOCK_REALTIME_COARSE,
// which stamps a change) read after them. While those times then stay as
// they are, a read of the directory made now is its listing.
bool LaterChangesShow(long fsType, const struct timespec& mtime, const struct timespec& ctime,
                      const struct timespec& now);

// Where a path text leads.
struct ResolvedPath {
  std::string dir;    // host path of the directory that holds the entry
  std::string name;   // the entry's name on disk, or as written when none matches
  std::string host;   // dir joined with name
  bool exists = false;         // an entry of that name was found
  bool nameFromIndex = false;  // found through the index, not by exact spelling
  bool prefixCached = false;   // dir came from the prefix cache
  std::string prefixKey;
  // When the directory is indexed: a descriptor of it (owned by the
  // lookup; -1 otherwise), so that a call on the entry walks one component,
  // and whether its listing said the entry is a regular file.
  int dirFd = -1;
  bool regular = false;
};

class PathLookup {
 public:
  PathLookup() = default;
  PathLookup(const PathLookup&) = delete;
  PathLookup& operator=(const PathLookup&) = delete;

  // The entry named by the last component of `text` (ENOENT when the text
  // names no component at all).
  int ResolveFile(const std::string& text, ResolvedPath* out);
  // The same for a name that only this layer makes (its temporaries): the
  // directory is looked up, the name is taken as written.
  int ResolveOwnName(const std::string& text, ResolvedPath* out);
  // The directory named by all of `text` (the current directory when empty).
  int ResolveDir(const std::string& text, ResolvedPath* out);

  // The entry `name` (one component) of the indexed directory `hostDir`,
  // as a lookup of it there finds it: the directory's descriptor, the name
  // on disk and whether the listing said it is a regular file. False when
  // the directory has no index or its index no such name. `diskName`,
  // `place` and `generation` are what a scan of the directory gave for an
  // entry it told a regular file: while the index is the one of that scan
  // and has lost no name since, and no other name of it folds alike, it is
  // that entry, found without a look-up, nor a read of the index's own
  // record of it (a big area's messages are opened in another order than
  // the index holds them, and each such read would miss the caches).
  bool FindIndexed(const std::string& hostDir, const std::string& name,
                   const std::string& diskName, uint32_t place, uint32_t generation,
                   int* dirFd, const std::string** onDisk, bool* regular) const;

  // After a call on `r` failed with ENOENT or ENOTDIR: drops what in the
  // caches may have misled it. True when something was dropped, so that
  // resolving again and one more try may succeed.
  bool ForgetIfStale(const ResolvedPath& r);

  // Reads the directory `dir` (a host path), building its index anew unless
  // `reindex` is false, and calls `each` for every entry but "." and "..";
  // an error `each` returns ends the scan. Returns 0 or errno. An index
  // that still lists the directory as it is answers without a read. With
  // an index (built or held), the entries come from it once it is whole,
  // and their names stay where they are until the lookup's caches next
  // change; `each` must not change them.
  struct ScannedEntry {
    int dirFd;              // the directory being read
    std::string_view name;  // a NUL follows it
    unsigned char type;     // as the listing tells it (DT_UNKNOWN when it does not)
    uint32_t place;         // in the directory's index, for FindIndexed; 0: none
    uint32_t generation;    // of the index the place is in
  };
  using EntryFn = std::function<int(const ScannedEntry& entry)>;
  int Scan(const std::string& dir, const EntryFn& each, bool reindex = true);
  // Calls `each` for the entries of the index the lookup holds for `dir`,
  // as it holds them: the layer's own changes are in it, another
  // program's since it was read may not be. False, without a call, when
  // there is none. For the layer's own names, which only it makes.
  bool ScanIndex(const std::string& dir, const EntryFn& each, int* err) const;

  // The layer's own changes to a directory.
  void NoteAdded(const std::string& dir, const std::string& name);
  void NoteRemoved(const std::string& dir, const std::string& name);

 private:
  // A directory descriptor, closed when it goes.
  struct DirFd {
    int fd = -1;
    DirFd() = default;
    explicit DirFd(int f) : fd(f) {}
    DirFd(DirFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    DirFd& operator=(DirFd&& o) noexcept;
    ~DirFd();
  };
  struct DirIndex {
    NameTable names;
    // Told with every place a scan gives, and new whenever a place may no
    // longer hold the name it held: a new index, a name removed.
    uint32_t generation = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};
    bool mtimeUnknown = false;  // the layer changed the directory since
    // Read whole when every later change would show in the directory's
    // times (LaterChangesShow), and left alone since: while they stay as
    // they were, the index is its listing.
    bool quietAtBuild = false;
    DirFd dirFd;
  };
  // Whether `index` still lists its directory as it is on disk.
  static bool Unchanged(const DirIndex& index);
  // `dirFd` is the directory's descriptor to tell.
  static int EachEntry(const DirIndex& index, int dirFd, const EntryFn& each);

  enum class Want { kDir, kFile, kOwnName };
  int Resolve(const std::string& text, Want want, ResolvedPath* out);
  static size_t FileNameStart(const std::string& text);
  // Fills the entry part of *out, its directory set. 0 or errno.
  int FindFile(const std::string& name, Want want, ResolvedPath* out);
  // Finds `comp` in `dir`: sets *exists and *onDisk, and *regular to
  // whether the index listed it as a regular file. Returns 0, or the error
  // that left it unknown whether the entry is there (a directory that
  // cannot be read): such an error is never taken for an absence.
  int FindEntry(const std::string& dir, const std::string& comp, bool* exists,
                std::string* onDisk, bool* fromIndex, bool* regular);
  // Fills r.dirFd from the index of r.dir, when there is one.
  void NoteIndexed(ResolvedPath* r);
  // The index of `dir`, read now when there is none. 0 or errno.
  int IndexFor(const std::string& dir, DirIndex** index);
  int ChangedOnDisk(const std::string& dir, DirIndex* index, bool* changed);
  void ForgetAllUnder(const std::string& hostPath);

  // The next generation for an index; 0 once they run out, and then no
  // place is trusted again.
  uint32_t NextGeneration() { return generations_ == UINT32_MAX ? 0 : ++generations_; }
  uint32_t generations_ = 0;

  std::map<std::string, DirIndex> indexes_;              // by directory host path
  std::unordered_map<std::string, std::string> prefix_;  // text key -> directory host path
  std::set<std::string> knownDirs_;                      // every directory in the caches
  // The directory of the last absolute file text resolved, while the
  // prefix cache holds it: a run opens many files of one directory in a
  // row, and each then costs a look-up of its own name alone.
  struct LastDir {
    std::string text;  // the text up to its last separator; empty: none
    std::string dir;
    std::string prefixKey;
  };
  LastDir last_;
  // The index FindIndexed found last, by its directory; dropped whenever an
  // index goes or is replaced.
  mutable std::string lastIndexedDir_;
  mutable const DirIndex* lastIndexed_ = nullptr;
  void ForgetLastIndexed() { lastIndexed_ = nullptr; }
};

}  // namespace host
