#include "support/node_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hctest {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "hctest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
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
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    out[fs::relative(e.path(), dir).string()] = ReadBytes(e.path().string());
  }
  return out;
}

hc::MessageHeader MakeHeader(const std::string& from, const std::string& to,
                             const std::string& subject, hc::NodeAddress orig,
                             hc::NodeAddress dest, uint16_t attribute) {
  hc::MessageHeader h = hc::ZeroHeader();
  hc::SetFieldText(h.fromUserName, from);
  hc::SetFieldText(h.toUserName, to);
  hc::SetFieldText(h.subject, subject);
  hc::SetFieldText(h.dateTime, " 1 Jan 87  12:00:00");
  h.origNet = orig.net;
  h.origNode = orig.node;
  h.destNet = dest.net;
  h.destNode = dest.node;
  h.attribute = attribute;
  return h;
}

std::string MessageFile(const hc::MessageHeader& header, const std::string& text) {
  std::string out(hc::HeaderBytes(header));
  out += text;
  out.push_back('\0');
  return out;
}

hc::MessageHeader HeaderOf(const std::string& fileBytes) {
  if (fileBytes.size() < hc::kHeaderSize) throw std::runtime_error("short message file");
  return hc::DecodeHeader(fileBytes);
}

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  RunResult r;
  char buf[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string WithoutBanner(const std::string& output) {
  size_t pos = 0;
  for (int i = 0; i < 3 && pos != std::string::npos; ++i) {
    pos = output.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return pos == std::string::npos ? std::string() : output.substr(pos);
}

}  // namespace hctest
