// Busy flags of a shared outbound: a file nnnnnnnn.bsy (the node's eight hex
// digits, named by BusyFlagPath in common/node_files.h) tells every program
// that one of them is working on that node's FLO files; a mailer calling the
// node holds nnnnnnnn.csy as well. The forwarder holds its flag from before
// it reads a node's FLO files until it has written them back.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "forwarder/run_context.h"
#include "host/env.h"

namespace hc {

// Removes the flags that earlier runs of the forwarder left behind (a run
// that failed or crashed while holding them, also beside a FLO file it had
// deleted already); a flag whose writer still runs stays, and so do a
// mailer's or tosser's flags. Each run does this before it takes a flag.
void RemoveStaleBusyFlags(host::Env& env, const std::string& outboundDir);

// A busy flag that this run has taken; removed again when the object goes
// (also when a run ends early), or by Release.
class BusyFlag {
 public:
  BusyFlag(RunContext& ctx, std::string path) : ctx_(ctx), path_(std::move(path)) {}
  ~BusyFlag() { Release(); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  // Creates the flag exclusively: 0 when it is now ours, EEXIST when someone
  // else holds it (a flag of that name in any case), another errno when it
  // could not be created.
  int Take();
  void Release();
  bool held() const { return held_; }
  const std::string& path() const { return path_; }

 private:
  RunContext& ctx_;  // its error line counts as the run's
  std::string path_;
  bool held_ = false;
};

// The busy flags of the nodes whose FLO files one run handles, each taken
// the first time it is asked for and held until released (or until the
// object goes, also when a run ends early).
class NodeFlags {
 public:
  explicit NodeFlags(RunContext& ctx) : ctx_(ctx) {}

  // The flag of the node of a FLO file: 0 when this run holds it, EEXIST when
  // another program does (its .bsy or .csy exists), another errno when it
  // could not be made. Asked again, the first answer.
  int Hold(const std::string& outboundDir, const std::string& floName);
  // The path of the flag the node of a FLO file was asked for under.
  std::string FlagPath(const std::string& floName) const;
  void Release(const std::string& floName);

 private:
  struct Node {
    std::unique_ptr<BusyFlag> flag;
    int err = 0;
  };
  RunContext& ctx_;
  std::unordered_map<std::string, Node> nodes_;  // by FloNodeKey
};

}  // namespace hc
