#include "host/path_lookup.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/wildcard.h"

namespace host {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ParentOf(const std::string& dir) {
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

int CurrentDirectory(std::string* out) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return errno;
  *out = cwd;
  free(cwd);
  return 0;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What a failed look-up may take for "no such entry": the entry, or a
// directory on its way, is not there. Every other error leaves it unknown.
bool IsAbsence(int err) { return err == ENOENT || err == ENOTDIR; }

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

int ParsePathText(std::string_view text, PathText* out) {
  out->absolute = false;
  out->components.clear();
  out->components.reserve(8);
  if (text.find('\0') != std::string_view::npos) return EINVAL;
  size_t i = 0;
  // A drive letter is dropped: "C:\X" is "/X" and "C:X" is "X".
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') i = 2;
  if (i < text.size() && IsSeparator(text[i])) out->absolute = true;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    std::string_view comp = text.substr(start, i - start);
    if (!comp.empty() && comp != ".") out->components.emplace_back(comp);
  }
  return 0;
}

// A change is stamped with the kernel's coarse clock as it is then, cut to
// the file system's grain (or later, never earlier). ext4 (with room in its
// inodes for nanoseconds), XFS, Btrfs and tmpfs keep the clock's stamp
// whole: once the clock is past the directory's last change, every later
// one is stamped past it too. Times without nanoseconds tell a file system
// that keeps whole seconds. Elsewhere (FAT's two seconds, a server's clock
// over NFS) the directory must have been still for two seconds: a change in
// the same grain as the one before would not show.
bool LaterChangesShow(long fsType, const struct timespec& mtime, const struct timespec& ctime,
                      const struct timespec& now) {
  const struct timespec& last = Before(mtime, ctime) ? ctime : mtime;
  if (now.tv_sec - last.tv_sec >= 2) return true;
  const bool nanoseconds = fsType == EXT4_SUPER_MAGIC || fsType == XFS_SUPER_MAGIC ||
                           fsType == BTRFS_SUPER_MAGIC || fsType == TMPFS_MAGIC;
  return nanoseconds && mtime.tv_nsec != 0 && ctime.tv_nsec != 0 && Before(last, now);
}

std::string JoinHostPath(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

PathLookup::DirFd& PathLookup::DirFd::operator=(DirFd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) close(fd);  // a read-only descriptor: nothing to lose
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

PathLookup::DirFd::~DirFd() {
  if (fd >= 0) close(fd);  // a read-only descriptor: nothing to lose
}

int PathLookup::ResolveFile(const std::string& text, ResolvedPath* out) {
  return Resolve(text, Want::kFile, out);
}

int PathLookup::ResolveOwnName(const std::string& text, ResolvedPath* out) {
  return Resolve(text, Want::kOwnName, out);
}

int PathLookup::ResolveDir(const std::string& text, ResolvedPath* out) {
  return Resolve(text, Want::kDir, out);
}

// The text's directory part, separator included, when the rest is a plain
// name: what the last directory is kept by.
size_t PathLookup::FileNameStart(const std::string& text) {
  size_t cut = text.size();
  while (cut > 0 && !IsSeparator(text[cut - 1])) --cut;
  if (cut == 0) return std::string::npos;
  std::string_view name(text.data() + cut, text.size() - cut);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
    return std::string::npos;
  return cut;
}

int PathLookup::Resolve(const std::string& text, Want want, ResolvedPath* out) {
  const bool wantFile = want != Want::kDir;
  *out = ResolvedPath();
  // A file of the directory resolved last: only its own name to find.
  if (wantFile && !last_.text.empty() && text.size() > last_.text.size() &&
      text.compare(0, last_.text.size(), last_.text) == 0 &&
      FileNameStart(text) == last_.text.size()) {
    out->prefixCached = true;
    out->prefixKey = last_.prefixKey;
    out->dir = last_.dir;
    return FindFile(text.substr(last_.text.size()), want, out);
  }
  PathText parsed;
  int err = ParsePathText(text, &parsed);
  if (err != 0) return err;
  if (wantFile && parsed.components.empty()) return ENOENT;

  std::string base;
  if (parsed.absolute) {
    base = "/";
  } else {
    err = CurrentDirectory(&base);
    if (err != 0) return err;
  }
  size_t dirCount = parsed.components.size() - (wantFile ? 1 : 0);

  // The directory part: from the prefix cache, or component by component.
  std::string key = base;
  for (size_t i = 0; i < dirCount; ++i) {
    key += '/';
    key += parsed.components[i];
  }
  std::string dir = base;
  auto cached = dirCount > 0 ? prefix_.find(key) : prefix_.end();
  if (cached != prefix_.end()) {
    dir = cached->second;
    out->prefixCached = true;
  } else {
    bool allFound = true;
    for (size_t i = 0; i < dirCount; ++i) {
      const std::string& comp = parsed.components[i];
      if (comp == "..") {
        dir = ParentOf(dir);
        continue;
      }
      std::string onDisk;
      bool exists = false, fromIndex = false, regular = false;
      err = FindEntry(dir, comp, &exists, &onDisk, &fromIndex, &regular);
      if (err != 0) return err;
      if (!exists) allFound = false;
      dir = JoinHostPath(dir, onDisk);
    }
    if (allFound && dirCount > 0) {
      prefix_[key] = dir;
      knownDirs_.insert(dir);
    }
  }
  out->prefixKey = key;
  out->dir = dir;
  if (!wantFile) {
    out->host = dir;
    out->exists = true;
    return 0;
  }
  // An absolute text's directory, cached: kept for the next file of it. (A
  // relative one depends on the current directory.)
  if (parsed.absolute && dirCount > 0 && prefix_.count(key) > 0) {
    size_t start = FileNameStart(text);
    if (start != std::string::npos && text.compare(start, std::string::npos,
                                                   parsed.components.back()) == 0) {
      last_.text = text.substr(0, start);
      last_.dir = dir;
      last_.prefixKey = key;
    }
  }
  return FindFile(parsed.components.back(), want, out);
}

int PathLookup::FindFile(const std::string& name, Want want, ResolvedPath* out) {
  bool regular = false;
  if (want == Want::kOwnName) {
    out->name = name;  // no other spelling of it is looked for
  } else if (int err = FindEntry(out->dir, name, &out->exists, &out->name, &out->nameFromIndex,
                                 &regular);
             err != 0) {
    return err;
  }
  out->regular = out->exists && regular;
  out->host = JoinHostPath(out->dir, out->name);
  NoteIndexed(out);
  return 0;
}

void PathLookup::NoteIndexed(ResolvedPath* r) {
  auto known = indexes_.find(r->dir);
  if (known == indexes_.end()) return;
  r->dirFd = known->second.dirFd.fd;
}

int PathLookup::FindEntry(const std::string& dir, const std::string& comp, bool* exists,
                          std::string* onDisk, bool* fromIndex, bool* regular) {
  *exists = false;
  *onDisk = comp;
  *fromIndex = false;
  *regular = false;
  auto found = [&](const NameTable& names, uint32_t place) {
    *onDisk = names.Name(place);
    *regular = names.Regular(place);
    *exists = *fromIndex = true;
    return 0;
  };
  // A directory indexed already answers without a call: a listed name leads
  // to its file for nothing. Only a name the index lacks costs a look at the
  // disk, since someone else may have made it.
  if (auto known = indexes_.find(dir); known != indexes_.end() && comp != "..") {
    const NameTable& names = known->second.names;
    if (const uint32_t place = names.Find(comp); place != 0) return found(names, place);
  }
  struct stat st;
  // An entry spelled exactly so wins, and costs one call.
  if (comp == ".." || lstat(JoinHostPath(dir, comp).c_str(), &st) == 0) {
    *exists = true;
    return 0;
  }
  if (!IsAbsence(errno)) return errno;
  DirIndex* index = nullptr;
  int err = IndexFor(dir, &index);
  uint32_t first = err == 0 ? index->names.Find(comp) : 0;
  bool changed = false;
  if (err == 0 && first == 0) err = ChangedOnDisk(dir, index, &changed);
  if (err == 0 && changed) {
    ForgetLastIndexed();
    indexes_.erase(dir);
    err = IndexFor(dir, &index);
    if (err == 0) first = index->names.Find(comp);
  }
  // A directory that is not there holds no entry.
  if (err != 0) return IsAbsence(err) ? 0 : err;
  return first == 0 ? 0 : found(index->names, first);
}

bool PathLookup::FindIndexed(const std::string& hostDir, const std::string& name,
                             const std::string& diskName, uint32_t place, uint32_t generation,
                             int* dirFd, const std::string** onDisk, bool* regular) const {
  // A run opens the files of one directory in a row: its index is kept at
  // hand rather than looked up by its path each time.
  if (lastIndexed_ == nullptr || lastIndexedDir_ != hostDir) {
    auto known = indexes_.find(hostDir);
    if (known == indexes_.end()) return false;
    lastIndexedDir_ = hostDir;
    lastIndexed_ = &known->second;
  }
  const DirIndex& index = *lastIndexed_;
  if (index.dirFd.fd < 0) return false;
  const NameTable& names = index.names;
  // The scan's entry, while its place still holds it (the same index, no
  // name lost since) and it is alone in folding as it does: then it is
  // what the look-up of `name` (which folds as it does) would find, and
  // still a regular file (only a new index tells otherwise).
  if (generation != 0 && generation == index.generation && names.Holds(place) &&
      (!names.AnyFoldShared() || !names.FoldShared(place))) {
    *dirFd = index.dirFd.fd;
    *onDisk = &diskName;
    *regular = true;
    return true;
  }
  place = names.Find(name);
  if (place == 0) return false;
  *dirFd = index.dirFd.fd;
  *onDisk = &names.Name(place);
  *regular = names.Regular(place);
  return true;
}

int PathLookup::IndexFor(const std::string& dir, DirIndex** index) {
  auto found = indexes_.find(dir);
  if (found == indexes_.end()) {
    if (int err = Scan(dir, nullptr); err != 0) return err;
    found = indexes_.find(dir);
  }
  *index = &found->second;
  return 0;
}

// One stat of the directory, only when a name was not found: the layer's
// own changes are in the index already, so only someone else's count.
int PathLookup::ChangedOnDisk(const std::string& dir, DirIndex* index, bool* changed) {
  *changed = false;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno;
  if (index->mtimeUnknown) {
    index->mtime = st.st_mtim;
    index->mtimeUnknown = false;
    index->quietAtBuild = false;  // others' changes since the layer's own would not show
    return 0;
  }
  *changed = !SameTime(index->mtime, st.st_mtim);
  return 0;
}

bool PathLookup::Unchanged(const DirIndex& index) {
  if (!index.quietAtBuild || index.mtimeUnknown || index.dirFd.fd < 0) return false;
  struct stat st;
  if (fstat(index.dirFd.fd, &st) != 0) return false;
  return SameTime(st.st_mtim, index.mtime) && SameTime(st.st_ctim, index.ctime);
}

int PathLookup::EachEntry(const DirIndex& index, int dirFd, const EntryFn& each) {
  const NameTable& names = index.names;
  for (uint32_t place = 1; place <= names.size(); ++place) {
    const ScannedEntry s{dirFd, names.Name(place), names.Type(place), place, index.generation};
    if (int err = each(s); err != 0) return err;
  }
  return 0;
}

bool PathLookup::ScanIndex(const std::string& dir, const EntryFn& each, int* err) const {
  auto known = indexes_.find(dir);
  if (known == indexes_.end() || known->second.dirFd.fd < 0) return false;
  *err = EachEntry(known->second, known->second.dirFd.fd, each);
  return true;
}

int PathLookup::Scan(const std::string& dir, const EntryFn& each, bool reindex) {
  // A run reads a directory more than once (the look-up of a name that is
  // not there, then its listing): a quiet one need not be read again.
  if (each) {
    auto known = indexes_.find(dir);
    if (known != indexes_.end() && Unchanged(known->second))
      return EachEntry(known->second, known->second.dirFd.fd, each);
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  auto next = [d](struct dirent** entry) {
    errno = 0;
    *entry = readdir(d);
    return *entry != nullptr ? 0 : errno;
  };
  int err = 0;
  struct dirent* entry = nullptr;
  if (!reindex) {
    while ((err = next(&entry)) == 0 && entry != nullptr) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (each && (err = each(ScannedEntry{dirfd(d), name, entry->d_type, 0, 0})) != 0) break;
    }
    closedir(d);
    return err;
  }
  DirIndex index;
  struct stat st;
  if (fstat(dirfd(d), &st) == 0) {
    index.mtime = st.st_mtim;
    index.ctime = st.st_ctim;
    // Without the file system's type or the clock the index is not quiet:
    // the next listing reads the directory again.
    struct statfs fs;
    struct timespec now;
    index.quietAtBuild = fstatfs(dirfd(d), &fs) == 0 &&
                         clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                         LaterChangesShow(static_cast<long>(fs.f_type), st.st_mtim, st.st_ctim, now);
    // Room for as many names as the directory's size could hold, so that
    // the entries of a big area are not moved again and again while it is
    // read (room not filled costs no memory); at most two million.
    index.names.Reserve(std::min<size_t>(static_cast<size_t>(st.st_size) / 16, 1 << 21));
  }
  // Kept for calls on the directory's entries; without it they take the
  // whole path.
  index.dirFd = DirFd(fcntl(dirfd(d), F_DUPFD_CLOEXEC, 0));
  while ((err = next(&entry)) == 0 && entry != nullptr) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") index.names.Add(name, entry->d_type);
  }
  if (err != 0) {
    closedir(d);
    return err;
  }
  index.generation = NextGeneration();
  ForgetLastIndexed();
  DirIndex& held = indexes_[dir] = std::move(index);
  knownDirs_.insert(dir);
  err = each ? EachEntry(held, dirfd(d), each) : 0;
  closedir(d);
  return err;
}

void PathLookup::NoteAdded(const std::string& dir, const std::string& name) {
  auto found = indexes_.find(dir);
  if (found == indexes_.end()) return;
  found->second.names.Add(name, DT_REG);  // the layer makes only regular files
  found->second.mtimeUnknown = true;
}

void PathLookup::NoteRemoved(const std::string& dir, const std::string& name) {
  auto found = indexes_.find(dir);
  if (found != indexes_.end()) {
    found->second.names.Remove(name);
    found->second.generation = NextGeneration();  // the last name moved to its place
    found->second.mtimeUnknown = true;
  }
  ForgetAllUnder(JoinHostPath(dir, name));
}

// A directory that was renamed away takes every cached path through it
// along; such renames are rare, so everything is dropped.
void PathLookup::ForgetAllUnder(const std::string& hostPath) {
  bool under = knownDirs_.count(hostPath) > 0;
  if (!under) {
    std::string below = hostPath + "/";
    auto it = knownDirs_.lower_bound(below);
    under = it != knownDirs_.end() && it->compare(0, below.size(), below) == 0;
  }
  if (!under) return;
  ForgetLastIndexed();
  indexes_.clear();
  prefix_.clear();
  knownDirs_.clear();
  last_ = LastDir();
}

bool PathLookup::ForgetIfStale(const ResolvedPath& r) {
  bool dropped = false;
  if (r.nameFromIndex) {
    ForgetLastIndexed();
    indexes_.erase(r.dir);
    dropped = true;
  }
  if (r.prefixCached) {
    struct stat st;
    if (stat(r.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      prefix_.erase(r.prefixKey);
      last_ = LastDir();
      dropped = true;
    }
  }
  return dropped;
}

}  // namespace host
