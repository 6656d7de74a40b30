// Files for the tests: temporary directories, and files written, read and
// listed as plain bytes, past the host layer.
#pragma once

#include <map>
#include <string>

namespace hctest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Writes a file (creating missing parent directories).
void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);

// While the object lives, the directory `dir` can be searched but not read
// (mode 0300), and this thread holds the permission bits as any user does
// (root's capabilities to read and search every directory are out of its
// effective set): a name spelled as on disk is found, one that only a read
// of the directory can find is not, as on a failing disk.
class UnreadableDirectory {
 public:
  explicit UnreadableDirectory(const std::string& dir);
  ~UnreadableDirectory();
  UnreadableDirectory(const UnreadableDirectory&) = delete;
  UnreadableDirectory& operator=(const UnreadableDirectory&) = delete;

 private:
  std::string dir_;
  unsigned mode_ = 0;
  unsigned effective_ = 0;  // the capability bits to give back
};

// Every regular file under `dir`, by path relative to it, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir);

}  // namespace hctest
