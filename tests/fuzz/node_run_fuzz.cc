// The whole forwarder (every phase, -O -E), twice, on a node made from the
// input: messages, a flow file, lines for the control file and a few files,
// in parts split by lines of "----". The run goes over an Env that reaches
// nothing outside the scratch tree (scratch_env.h), so an input may name any
// path at all.
//
//   part 1: the message file netmail/1.msg
//   part 2: the flow file out/00030003.FLO; each line a bare name in src/,
//           arc/ or files/, with its ^ or # if any
//   part 3: control file lines, read before the node's own statements (its
//           directories are the harness's: a later statement wins)
//   more:   "DIR/NAME" on the first line (DIR one of src, arc, files,
//           netmail, out), the file's bytes behind it
//
// The oracle: a file handed to the node in src/ or arc/ must still be found
// whole somewhere in the node after each run, and so must every file that a
// message still to be sent (attached, neither sent nor orphaned) or a flow
// file names before a run, after that run: a file whose data is lost or
// changed fails, in the run that loses it or in the one after.
#include "node_run.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "forwarder/run.h"
#include "fuzz_support.h"
#include "host/fault_env.h"
#include "scratch_env.h"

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

bool Hidden(const std::string& rel) { return fs::path(rel).filename().string().rfind('.', 0) == 0; }

// Every regular file under the scratch directory: path relative to it, bytes.
using Tree = std::map<std::string, std::string>;

Tree Snapshot() {
  Tree out;
  const std::string& root = hcfuzz::ScratchDir();
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (!e.is_regular_file()) continue;
    std::string bytes;
    FILE* f = fopen(e.path().c_str(), "rb");
    if (f == nullptr) abort();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    out[e.path().string().substr(root.size() + 1)] = std::move(bytes);
  }
  return out;
}

// The file of the tree a message's subject or a flow line names, "" when
// none: a path (in DOS or host spelling) that leads into the tree, or a bare
// name of the transit or ARCmail directory; names compared without regard to
// case.
std::string Named(const Tree& t, std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
  std::vector<std::string> candidates;
  const std::string root = hcfuzz::ScratchDir() + "/";
  if (text.find('/') == std::string::npos) {
    candidates = {"files/" + text, "arc/" + text};
  } else if (text[0] != '/') {
    candidates = {text};
  } else if (text.compare(0, root.size(), root) == 0) {
    candidates = {text.substr(root.size())};
  }
  for (const std::string& c : candidates)
    for (const auto& [rel, bytes] : t)
      if (Upper(rel) == Upper(c)) return rel;
  return "";
}

// The files that messages still to be sent and flow files name.
std::set<std::string> NamedFiles(const Tree& t) {
  std::set<std::string> out;
  for (const auto& [rel, bytes] : t) {
    if (Hidden(rel)) continue;
    const std::string upper = Upper(rel);
    if (rel.rfind("netmail/", 0) == 0 && upper.size() > 4 &&
        upper.compare(upper.size() - 4, 4, ".MSG") == 0 && bytes.size() >= hc::kHeaderSize) {
      hc::MessageHeader h = hc::DecodeHeader(bytes);
      if ((h.attribute & hc::AttrFileAttached) && !(h.attribute & (hc::AttrSent | hc::AttrOrphan)))
        out.insert(Named(t, hc::FieldText(h.subject)));
    } else if (rel.rfind("out/", 0) == 0 && upper.size() > 2 &&
               upper.compare(upper.size() - 2, 2, "LO") == 0) {
      size_t start = 0;
      while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && (line[0] == '#' || line[0] == '^' || line[0] == '-')) line.erase(0, 1);
        if (!line.empty()) out.insert(Named(t, line));
      }
    }
  }
  out.erase("");
  return out;
}

// What must be found whole after a run, by where it stood before it.
std::string Missing(const std::map<std::string, std::string>& kept, const Tree& after) {
  std::multiset<std::string> there;
  for (const auto& [rel, bytes] : after)
    if (!Hidden(rel)) there.insert(bytes);
  for (const auto& [what, bytes] : kept)
    if (!bytes.empty() && there.count(bytes) == 0)
      return what + " (" + std::to_string(bytes.size()) + " bytes) is lost or changed";
  return "";
}

}  // namespace

namespace hcfuzz {

std::string RunNodeInput(const std::string& input, std::string* output) {
  static auto posix = host::NewPosixEnv();
  static const bool inScratch = chdir(ScratchDir().c_str()) == 0;
  if (!inScratch) abort();
  static ScratchEnv scratch(posix.get(), ScratchDir());
  output->clear();
  std::vector<std::string> parts = Parts(input);

  Reset();
  const std::string root = ScratchDir();
  for (const char* d : {"netmail", "files", "arc", "out", "src"}) fs::create_directories(root + "/" + d);
  auto put = [](const std::string& rel, const std::string& bytes) {
    Put(rel, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  put("netmail/1.msg", parts[0]);

  // The files handed to the node in src/ and arc/: their bytes must survive.
  std::map<std::string, std::string> handed;
  std::set<std::string> names;
  for (size_t i = 3; i < parts.size() && i < 10; ++i) {
    size_t eol = parts[i].find('\n');
    if (eol == std::string::npos) continue;
    std::string where = parts[i].substr(0, eol);
    size_t slash = where.find('/');
    if (slash == std::string::npos) continue;
    std::string dir = where.substr(0, slash + 1);
    std::string name = where.substr(slash + 1);
    if ((dir != "src/" && dir != "arc/" && dir != "files/" && dir != "netmail/" && dir != "out/") ||
        !IsBare(name) || !names.insert(Upper(dir + name)).second)
      continue;
    std::string bytes = parts[i].substr(eol + 1);
    put(dir + name, bytes);
    if (dir == "src/" || dir == "arc/") handed["the file handed as " + dir + name] = bytes;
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
      std::string dir = "/src/";
      for (const char* d : {"/arc/", "/files/"})
        if (fs::exists(root + d + name)) dir = d;
      flo += mark + root + dir + name + "\r\n";
    }
    put("out/00030003.FLO", flo);
  }
  // The input's statements first; the node's directories last, so that they
  // hold whatever the input says (an end-of-text mark would cut them off).
  std::string extra = parts.size() > 2 ? parts[2] : "";
  std::erase(extra, '\x1a');
  put("Hopcarry.Ctl", "NODE 1/1\r\nROUTE-TO 2/2 3/3\r\n" + extra + "\r\nMSGS " + root +
                          "/netmail\r\nFILES " + root + "/files\r\nARCMAIL " + root +
                          "/arc\r\nOUTBOUND " + root + "/out\r\n");

  for (int run = 1; run <= 2; ++run) {
    Tree before = Snapshot();
    std::map<std::string, std::string> kept = handed;
    for (const std::string& rel : NamedFiles(before)) kept["the file named as " + rel] = before[rel];
    host::FaultEnv env(&scratch);  // captures what the run prints
    env.SkipRealSyncs();
    hc::RunHopcarry({"-O", "-E", "-F", root + "/Hopcarry.Ctl"}, env);
    *output += env.output();
    std::string missing = Missing(kept, Snapshot());
    if (!missing.empty()) return "run " + std::to_string(run) + ": " + missing;
  }
  return "";
}

}  // namespace hcfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string output;
  std::string wrong =
      hcfuzz::RunNodeInput(std::string(reinterpret_cast<const char*>(data), size), &output);
  if (!wrong.empty()) {
    fprintf(stderr, "%s\n%s\n", wrong.c_str(), output.c_str());
    abort();
  }
  return 0;
}
