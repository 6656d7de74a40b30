// What the tests share: temporary node directories, files as bytes, message
// files built from parts, and running the real programs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/message_header.h"
#include "common/node_address.h"
#include "forwarder/run_context.h"
#include "host/fault_env.h"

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

// A run context over a FaultEnv (over the real host) and a fresh temporary
// directory: where a test that drives one phase in-process starts.
class InProcessNode {
 protected:
  InProcessNode() : base_(host::NewPosixEnv()), env_(base_.get()), ctx_(env_) {}

  TempDir dir_;
  std::unique_ptr<host::Env> base_;
  host::FaultEnv env_;
  hc::RunContext ctx_;
};

// Writes a file (creating missing parent directories).
void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);

// Every regular file under `dir`, by path relative to it, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir);

// A header with the given parts and every other byte 0.
hc::MessageHeader MakeHeader(const std::string& from, const std::string& to,
                             const std::string& subject, hc::NodeAddress orig,
                             hc::NodeAddress dest, uint16_t attribute);
// header + text + NUL
std::string MessageFile(const hc::MessageHeader& header, const std::string& text);
// The header of a message file's bytes.
hc::MessageHeader HeaderOf(const std::string& fileBytes);

struct RunResult {
  int status = -1;
  std::string output;  // standard output
};

// Runs a program with the arguments in the directory `cwd`, standard input
// closed, and collects its standard output.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd);

inline RunResult RunHopcarry(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(HOPCARRY_BIN, args, cwd);
}
inline RunResult RunFixOldHC(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(FIXOLDHC_BIN, args, cwd);
}

// The output without its first two lines (banner and start line, which
// carry the date) and the empty line behind them.
std::string WithoutBanner(const std::string& output);

}  // namespace hctest
