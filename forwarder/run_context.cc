#include "forwarder/run_context.h"

#include "forwarder/busy_flag.h"

namespace hc {

// Out of line, where the busy flags' type is known.
RunContext::RunContext(host::Env& e) : env(e) {}
RunContext::~RunContext() = default;

NodeFlags& RunContext::BusyFlags() {
  if (!busyFlags_) busyFlags_ = std::make_unique<NodeFlags>(*this);
  return *busyFlags_;
}

}  // namespace hc
