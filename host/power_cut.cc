#include "host/power_cut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <vector>

#include "host/env.h"
#include "host/path_lookup.h"

namespace host {

namespace {

// A test model: a call that fails here leaves the model short of one file,
// which the sweep that uses it then reports as a lost file.

bool InodeOf(const std::string& path, std::pair<dev_t, ino_t>* out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *out = {st.st_dev, st.st_ino};
  return true;
}

bool ReadAll(const std::string& path, std::string* data) {
  data->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0) data->append(buf, size_t(r));
  close(fd);  // read only: nothing to lose
  return r == 0;
}

// `anew`: the file is made; otherwise the one there is cut and written over.
bool WriteAll(const std::string& path, const std::string& data, bool anew) {
  int fd = open(path.c_str(), anew ? O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC : O_WRONLY | O_TRUNC | O_CLOEXEC,
                0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t r = write(fd, data.data() + done, data.size() - done);
    if (r <= 0) break;
    done += size_t(r);
  }
  return close(fd) == 0 && done == data.size();
}

// The regular files of `dir`, by name.
std::map<std::string, std::pair<dev_t, ino_t>> CurrentEntries(const std::string& dir) {
  std::map<std::string, std::pair<dev_t, ino_t>> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (struct dirent* e = readdir(d)) {
    std::pair<dev_t, ino_t> inode;
    if (InodeOf(JoinHostPath(dir, e->d_name), &inode)) out[e->d_name] = inode;
  }
  closedir(d);
  return out;
}

}  // namespace

void PowerCutModel::BeforeEntriesChange(const std::string& dir) {
  if (durableEntries_.count(dir) == 0) durableEntries_[dir] = CurrentEntries(dir);
}

void PowerCutModel::BeforeDataChange(const std::string& dir, const std::string& path) {
  BeforeEntriesChange(dir);
  Inode inode;
  if (!InodeOf(path, &inode) || durableData_.count(inode) != 0) return;
  std::string data;
  if (ReadAll(path, &data)) durableData_[inode] = std::move(data);
}

void PowerCutModel::BeforeNameLoss(const std::string& dir, const std::string& path) {
  BeforeDataChange(dir, path);
  Inode inode;
  std::string data;
  if (InodeOf(path, &inode) && ReadAll(path, &data)) lastData_[inode] = std::move(data);
}

void PowerCutModel::Created(const std::string& path) {
  Inode inode;
  if (InodeOf(path, &inode)) durableData_[inode] = "";
}

void PowerCutModel::DirectoryMade(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  madeDirs_[path] = cut == 0 ? "/" : path.substr(0, cut);
}

void PowerCutModel::Synced(const std::string& path) {
  Inode inode;
  std::string data;
  if (InodeOf(path, &inode) && ReadAll(path, &data)) durableData_[inode] = std::move(data);
}

void PowerCutModel::DirectorySynced(const std::string& dir) {
  durableEntries_[dir] = CurrentEntries(dir);
  for (auto it = madeDirs_.begin(); it != madeDirs_.end();)
    it = it->second == dir ? madeDirs_.erase(it) : std::next(it);
}

void PowerCutModel::EverythingSynced() {
  for (auto& [dir, entries] : durableEntries_) entries = CurrentEntries(dir);
  durableData_.clear();  // each file's durable data is what it holds now
  lastData_.clear();     // and a file without a name is gone for good
  madeDirs_.clear();
}

void PowerCutModel::Cut(PowerLoss loss) {
  const bool dataLost = loss != PowerLoss::kNames;
  const bool namesLost = loss != PowerLoss::kData;
  // A directory whose own name never reached the disk holds nothing.
  if (namesLost)
    for (const auto& [dir, parent] : madeDirs_) durableEntries_[dir] = {};
  // Where each file can be read now, before anything is taken apart.
  std::map<Inode, std::string> current;
  std::map<std::string, Entries> now;
  for (const auto& [dir, entries] : durableEntries_) {
    now[dir] = CurrentEntries(dir);
    for (const auto& [name, inode] : now[dir]) current.emplace(inode, JoinHostPath(dir, name));
  }
  if (!namesLost) {
    // Every name stays; a file whose data changed since its last sync holds
    // its durable bytes again, under each of its names.
    for (const auto& [inode, path] : current)
      if (auto kept = durableData_.find(inode); kept != durableData_.end())
        WriteAll(path, kept->second, /*anew=*/false);
    return;
  }
  std::map<Inode, std::string> content;
  for (const auto& [dir, entries] : durableEntries_) {
    for (const auto& [name, inode] : entries) {
      if (content.count(inode) != 0) continue;
      auto kept = durableData_.find(inode);
      auto at = current.find(inode);
      auto last = lastData_.find(inode);
      if (dataLost && kept != durableData_.end()) {
        content[inode] = kept->second;
      } else if (at != current.end()) {
        ReadAll(at->second, &content[inode]);
      } else if (last != lastData_.end()) {
        content[inode] = last->second;
      } else if (kept != durableData_.end()) {
        content[inode] = kept->second;
      }
    }
  }
  // The directories as they last stood on the disk; names that shared a file
  // share it again.
  // Every name there now goes (one gone already is as good); the durable
  // ones are put back below.
  for (const auto& [dir, entries] : now)
    for (const auto& [name, inode] : entries) IgnoreError(unlink(JoinHostPath(dir, name).c_str()));
  std::map<Inode, std::string> made;
  for (const auto& [dir, entries] : durableEntries_) {
    for (const auto& [name, inode] : entries) {
      std::string path = JoinHostPath(dir, name);
      // Another name of a file already put back is a link to it; where the
      // link fails, the file's content is written under this name too.
      if (auto first = made.find(inode);
          first != made.end() && link(first->second.c_str(), path.c_str()) == 0)
        continue;
      auto data = content.find(inode);
      if (data == content.end()) continue;  // lost for good: the sweep tells
      WriteAll(path, data->second, /*anew=*/true);
      made[inode] = path;
    }
  }
  for (const auto& [dir, parent] : madeDirs_) IgnoreError(rmdir(dir.c_str()));
}

}  // namespace host
