/*
 * Thin helpers over std::filesystem and streams, where a failed write throws but a failed read
 * gives an empty string.
 */
#include "support/files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hctest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "hctest.XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl must be writable, and path_ is copied from it only
  // afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling symlink counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    // Directories are skipped, so an empty one leaves no trace in the map.
    if (!e.is_regular_file()) continue;
    out[fs::relative(e.path(), dir).string()] = ReadBytes(e.path().string());
  }
  return out;
}

}  // namespace hctest
