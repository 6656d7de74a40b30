/*
 * Gives tests scratch directories, byte-exact file access and a directory that cannot be listed.
 * Snapshot reads through ReadBytes, and WriteBytes makes missing parents itself.
 * UnreadableDirectory changes the directory's mode and the calling thread's effective
 * capabilities, so it must be destroyed on the thread that built it.
 */
#include "support/files.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hctest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "hctest.XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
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
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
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

namespace {

// The first 32 capabilities of this thread: get or set the effective ones.
unsigned EffectiveCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget");
  return data[0].effective;
}

bool SetEffectiveCapabilities(unsigned effective) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // Reading first lets capset write back the permitted, inheritable and upper 32 bits unchanged.
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective = effective;
  return syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned kReadEveryDirectory = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

UnreadableDirectory::UnreadableDirectory(const std::string& dir) : dir_(dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || chmod(dir.c_str(), 0300) != 0)
    throw std::runtime_error("chmod " + dir);
  // Drops the file type bits: 040755 becomes 0755, the mode from before the chmod.
  mode_ = st.st_mode & 07777;
  effective_ = EffectiveCapabilities();
  // The permitted set keeps both bits, which lets the destructor raise them again.
  if (!SetEffectiveCapabilities(effective_ & ~kReadEveryDirectory))
    throw std::runtime_error("capset");
}

UnreadableDirectory::~UnreadableDirectory() {
  (void)SetEffectiveCapabilities(effective_);  // a test process: nothing to report to
  (void)chmod(dir_.c_str(), mode_);  // a test's directory: its removal reports the rest
}

}  // namespace hctest
