#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace hcfuzz {

namespace {

// The scratch directory goes with the process that made it (a fuzzer in fork
// mode starts a process per job); one that ends in a crash leaves it to look at.
struct Scratch {
  std::string path;
  Scratch() : path((fs::temp_directory_path() / "hcfuzz.XXXXXX").string()) {
    if (!mkdtemp(path.data())) abort();
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);  // what stays is only spare room in the temporary directory
  }
};

}  // namespace

const std::string& ScratchDir() {
  static const Scratch dir;
  return dir.path;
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
