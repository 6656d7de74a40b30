// The whole forwarder (every phase, -O -E) on a node made from the input:
// a message, a flow file, lines for the control file and a few files, in
// parts split by lines of "----". A file handed to the node (in src/ or
// arc/) must still be found whole somewhere in the node after the run:
// a file whose data is lost or changed fails, not only a crash.
//
//   part 1: the message file netmail/1.msg (no slash or backslash in it:
//           the run must not reach outside the node)
//   part 2: the flow file out/00030003.FLO; each line a bare name in src/
//           or arc/, with its ^ or # if any
//   part 3: control file lines (no directory statements)
//   more:   "src/NAME" or "arc/NAME" on the first line, the file's bytes
//           behind it
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "forwarder/run.h"
#include "fuzz_support.h"
#include "host/fault_env.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Parts(const std::string& in) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = in.find("\n----\n", start);
    parts.push_back(in.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 6;
  }
}

bool IsBare(const std::string& name) {
  return !name.empty() && name.size() <= 12 && name != "." && name != ".." &&
         name.find_first_of("/\\:\r\n\0", 0, 6) == std::string::npos && name[0] != '.';
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every regular file's bytes under the scratch directory.
std::multiset<std::string> Contents() {
  std::multiset<std::string> out;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(hcfuzz::ScratchDir(), ec)) {
    if (!e.is_regular_file()) continue;
    std::string bytes;
    FILE* f = fopen(e.path().c_str(), "rb");
    if (f == nullptr) abort();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    out.insert(bytes);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto base = host::NewPosixEnv();
  static const bool inScratch = chdir(hcfuzz::ScratchDir().c_str()) == 0;
  if (!inScratch) abort();
  std::vector<std::string> parts = Parts(std::string(reinterpret_cast<const char*>(data), size));
  const std::string& message = parts[0];
  if (message.find_first_of("/\\") != std::string::npos) return 0;

  hcfuzz::Reset();
  const std::string root = hcfuzz::ScratchDir();
  for (const char* d : {"netmail", "files", "arc", "out", "src"}) fs::create_directories(root + "/" + d);
  auto put = [](const std::string& rel, const std::string& bytes) {
    hcfuzz::Put(rel, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  put("netmail/1.msg", message);

  // The files handed to the node: their bytes must survive the run.
  std::vector<std::string> handed;
  std::set<std::string> names;
  for (size_t i = 3; i < parts.size() && i < 8; ++i) {
    size_t eol = parts[i].find('\n');
    if (eol == std::string::npos) continue;
    std::string where = parts[i].substr(0, eol);
    std::string dir = where.substr(0, 4);
    std::string name = where.size() > 4 ? where.substr(4) : "";
    if ((dir != "src/" && dir != "arc/") || !IsBare(name) || !names.insert(Upper(name)).second)
      continue;
    std::string bytes = parts[i].substr(eol + 1);
    put(dir + name, bytes);
    if (!bytes.empty()) handed.push_back(bytes);
  }
  if (parts.size() > 1) {
    std::string flo;
    size_t start = 0;
    const std::string& lines = parts[1];
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(start, end - start);
      start = end + 1;
      std::string mark;
      if (!line.empty() && (line[0] == '#' || line[0] == '^')) mark = line.substr(0, 1);
      std::string name = line.substr(mark.size());
      if (!IsBare(name)) continue;
      std::string dir = fs::exists(root + "/arc/" + name) ? "/arc/" : "/src/";
      flo += mark + root + dir + name + "\r\n";
    }
    put("out/00030003.FLO", flo);
  }
  std::string control = "NODE 1/1\r\nMSGS " + root + "/netmail\r\nFILES " + root +
                        "/files\r\nARCMAIL " + root + "/arc\r\nOUTBOUND " + root +
                        "/out\r\nROUTE-TO 2/2 3/3\r\n";
  if (parts.size() > 2) {
    // The node's directories stay the node's.
    std::string extra = Upper(parts[2]);
    for (const char* word : {"MSGS", "FILES", "ARCMAIL", "OUTBOUND"})
      if (extra.find(word) != std::string::npos) return 0;
    control += parts[2];
  }
  put("Hopcarry.Ctl", control);

  host::FaultEnv env(base.get());  // captures what the run prints
  env.SkipRealSyncs();
  hc::RunHopcarry({"-O", "-E", "-F", root + "/Hopcarry.Ctl"}, env);

  std::multiset<std::string> after = Contents();
  for (const std::string& bytes : handed)
    if (after.count(bytes) == 0) {
      fprintf(stderr, "a file of %zu bytes handed to the node is lost or changed\n%s\n",
              bytes.size(), env.output().c_str());
      abort();
    }
  return 0;
}
