/*
 * Keeps one scratch tree for the life of the process and fills it file by file. The path is made
 * on the first call and then reused, and Reset takes away regular files only, so directories made
 * by Put stay for later inputs.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace hcfuzz {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "hcfuzz.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl;
  }();
  return dir;
}

void Reset() {
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(ScratchDir(), ec))
    if (e.is_regular_file()) fs::remove(e.path(), ec);
}

void Put(const std::string& rel, const uint8_t* data, size_t size) {
  fs::path p = fs::path(ScratchDir()) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace hcfuzz
