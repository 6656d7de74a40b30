#include "host/path_lookup.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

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

bool PathLookup::NameBefore(const Entry& e, const std::string& name) { return e.name < name; }

void PathLookup::DirIndex::Add(const std::string& name, bool regular) {
  std::vector<Entry>& names = byFolded[FoldAscii(name)];
  auto it = std::lower_bound(names.begin(), names.end(), name, NameBefore);
  if (it == names.end() || it->name != name)
    names.insert(it, Entry{name, regular});
  else
    it->regular = regular;
}

void PathLookup::DirIndex::Remove(const std::string& name) {
  auto found = byFolded.find(FoldAscii(name));
  if (found == byFolded.end()) return;
  std::vector<Entry>& names = found->second;
  auto it = std::lower_bound(names.begin(), names.end(), name, NameBefore);
  if (it != names.end() && it->name == name) names.erase(it);
  if (names.empty()) byFolded.erase(found);
}

const PathLookup::Entry* PathLookup::DirIndex::First(const std::string& folded) const {
  auto found = byFolded.find(folded);
  if (found == byFolded.end()) return nullptr;
  return &found->second.front();
}

int PathLookup::ResolveFile(const std::string& text, ResolvedPath* out) {
  return Resolve(text, true, out);
}

int PathLookup::ResolveDir(const std::string& text, ResolvedPath* out) {
  return Resolve(text, false, out);
}

int PathLookup::Resolve(const std::string& text, bool wantFile, ResolvedPath* out) {
  *out = ResolvedPath();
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
      bool fromIndex = false, regular = false;
      if (!FindEntry(dir, comp, &onDisk, &fromIndex, &regular)) allFound = false;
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
  bool regular = false;
  out->exists =
      FindEntry(dir, parsed.components.back(), &out->name, &out->nameFromIndex, &regular);
  out->regular = out->exists && regular;
  out->host = JoinHostPath(dir, out->name);
  NoteIndexed(out);
  return 0;
}

void PathLookup::NoteIndexed(ResolvedPath* r) {
  auto known = indexes_.find(r->dir);
  if (known == indexes_.end()) return;
  r->dirFd = known->second.dirFd.fd;
}

bool PathLookup::FindEntry(const std::string& dir, const std::string& comp,
                           std::string* onDisk, bool* fromIndex, bool* regular) {
  *onDisk = comp;
  *fromIndex = false;
  *regular = false;
  std::string folded = FoldAscii(comp);
  // A directory indexed already answers without a call: a listed name leads
  // to its file for nothing. Only a name the index lacks costs a look at the
  // disk, since someone else may have made it.
  if (auto known = indexes_.find(dir); known != indexes_.end() && comp != "..") {
    auto names = known->second.byFolded.find(folded);
    if (names != known->second.byFolded.end() && !names->second.empty()) {
      const std::vector<Entry>& v = names->second;
      auto exact = std::lower_bound(v.begin(), v.end(), comp, NameBefore);
      const Entry& e = exact != v.end() && exact->name == comp ? *exact : v.front();
      *onDisk = e.name;
      *regular = e.regular;
      *fromIndex = true;
      return true;
    }
  }
  struct stat st;
  // An entry spelled exactly so wins, and costs one call.
  if (comp == ".." || lstat(JoinHostPath(dir, comp).c_str(), &st) == 0) return true;
  DirIndex* index = IndexFor(dir);
  if (index == nullptr) return false;
  const Entry* first = index->First(folded);
  if (first == nullptr && ChangedOnDisk(dir, index)) {
    index = nullptr;
    indexes_.erase(dir);
    index = IndexFor(dir);
    if (index == nullptr) return false;
    first = index->First(folded);
  }
  if (first == nullptr) return false;
  *onDisk = first->name;
  *regular = first->regular;
  *fromIndex = true;
  return true;
}

PathLookup::DirIndex* PathLookup::IndexFor(const std::string& dir) {
  auto found = indexes_.find(dir);
  if (found != indexes_.end()) return &found->second;
  if (Scan(dir, nullptr) != 0) return nullptr;
  found = indexes_.find(dir);
  return found == indexes_.end() ? nullptr : &found->second;
}

// One stat of the directory, only when a name was not found: the layer's
// own changes are in the index already, so only someone else's count.
bool PathLookup::ChangedOnDisk(const std::string& dir, DirIndex* index) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  if (index->mtimeUnknown) {
    index->mtime = st.st_mtim;
    index->mtimeUnknown = false;
    return false;
  }
  return !SameTime(index->mtime, st.st_mtim);
}

int PathLookup::Scan(const std::string& dir, const EntryFn& each) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  DirIndex index;
  struct stat st;
  if (fstat(dirfd(d), &st) == 0) {
    index.mtime = st.st_mtim;
    // Room for about as many names as the directory's size holds, so that a
    // big area is not rehashed again and again while it is read; at most a
    // million (8 MiB of buckets).
    index.byFolded.reserve(std::min<size_t>(static_cast<size_t>(st.st_size) / 32, 1 << 20));
  }
  // Kept for calls on the directory's entries; without it they take the
  // whole path.
  index.dirFd = DirFd(fcntl(dirfd(d), F_DUPFD_CLOEXEC, 0));
  int err = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(d);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    index.Add(name, entry->d_type == DT_REG);
    if (each && (err = each(dirfd(d), name, entry->d_type)) != 0) break;
  }
  closedir(d);
  if (err != 0) return err;
  indexes_[dir] = std::move(index);
  knownDirs_.insert(dir);
  return 0;
}

void PathLookup::NoteAdded(const std::string& dir, const std::string& name) {
  auto found = indexes_.find(dir);
  if (found == indexes_.end()) return;
  found->second.Add(name, true);  // the layer makes only regular files
  found->second.mtimeUnknown = true;
}

void PathLookup::NoteRemoved(const std::string& dir, const std::string& name) {
  auto found = indexes_.find(dir);
  if (found != indexes_.end()) {
    found->second.Remove(name);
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
  indexes_.clear();
  prefix_.clear();
  knownDirs_.clear();
}

bool PathLookup::ForgetIfStale(const ResolvedPath& r) {
  bool dropped = false;
  if (r.nameFromIndex) {
    indexes_.erase(r.dir);
    dropped = true;
  }
  if (r.prefixCached) {
    struct stat st;
    if (stat(r.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      prefix_.erase(r.prefixKey);
      dropped = true;
    }
  }
  return dropped;
}

}  // namespace host
