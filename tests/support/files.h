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

// Every regular file under `dir`, by path relative to it, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir);

}  // namespace hctest
