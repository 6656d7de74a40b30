// The fixture of a test that drives one phase in-process.
#pragma once

#include <memory>

#include "forwarder/run_context.h"
#include "host/fault_env.h"
#include "support/files.h"

namespace hctest {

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

}  // namespace hctest
