// For tests: what a power cut would leave of the files a run touched. A file's
// data is durable only once the file was synced, a directory's entries only
// once the directory was synced; everything that stood before the model was
// armed counts as durable. Cut() puts the disk back to what is durable, in
// one of three ways (as LevelDB's fault-injection test does), so that a
// missing file sync and a missing directory sync each show on their own:
//   kData:  unsynced data rolls back (a file never synced is empty); every
//           name stays as it stands.
//   kNames: unsynced names come and go as they stood at the directory's last
//           sync; every file keeps the data it holds (a file that lost its
//           last name comes back with what it held then).
//   kAll:   both at once.
//
// The model works on host paths; FaultEnv tells it of each change just
// before the change is made, so that it can keep what the change destroys.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace host {

enum class PowerLoss { kAll, kData, kNames };

class PowerCutModel {
 public:
  // Just before the entries of `dir` change (a name made, renamed, removed).
  void BeforeEntriesChange(const std::string& dir);
  // Just before the data of the file at `path` changes: its durable bytes
  // are kept while it still has them.
  void BeforeDataChange(const std::string& dir, const std::string& path);
  // Just before the file at `path` may lose its last name: its durable
  // bytes, and the bytes it holds now, are kept.
  void BeforeNameLoss(const std::string& dir, const std::string& path);
  // The file at `path` was just made anew: its durable content is empty.
  void Created(const std::string& path);
  // The directory at `path` was just made: until the directory that holds
  // it is synced, a cut that loses names takes it, and all in it, away.
  void DirectoryMade(const std::string& path);
  // The file at `path` was synced: what it holds now is durable.
  void Synced(const std::string& path);
  // The directory `dir` was synced: its entries now are durable.
  void DirectorySynced(const std::string& dir);
  // The whole file system was synced (syncfs): everything that stands now
  // is durable, data and entries alike.
  void EverythingSynced();

  // Puts back what is durable. Only for a process about to end.
  void Cut(PowerLoss loss);

 private:
  using Inode = std::pair<dev_t, ino_t>;
  using Entries = std::map<std::string, Inode>;  // name -> file

  std::map<std::string, Entries> durableEntries_;  // by directory
  std::map<Inode, std::string> durableData_;       // files whose data changed
  std::map<Inode, std::string> lastData_;          // what a file held as it lost a name
  std::map<std::string, std::string> madeDirs_;    // directories not durable yet -> parent
};

}  // namespace host
