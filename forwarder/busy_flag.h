// Busy flags of a shared outbound: a file NNNNnnnn.BSY (the node's eight hex
// digits, named by BusyFlagPath in common/node_files.h) tells every program
// that one of them is working on that node's FLO files. The forwarder holds
// one while it edits a node's FLO files.
#pragma once

#include <string>

#include "forwarder/run_context.h"
#include "host/env.h"

namespace hc {

// Removes the flags that earlier runs of the forwarder left behind (a run
// that failed or crashed while holding them); a mailer's flags stay.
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

}  // namespace hc
