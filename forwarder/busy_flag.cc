#include "forwarder/busy_flag.h"

#include "common/format.h"

namespace hc {

std::string BusyFlagPath(const std::string& outboundDir, const std::string& floName) {
  return outboundDir + floName.substr(0, 8) + ".BSY";
}

int BusyFlag::Take() {
  if (held_) return 0;
  // The host looks names up without regard to case, so a flag written as
  // 0001000f.bsy makes this creation fail with EEXIST as well.
  int err = host::CreateNewFile(env_, path_, "");
  if (err == 0) held_ = true;
  return err;
}

void BusyFlag::Release() {
  if (!held_) return;
  held_ = false;
  // A flag left behind would keep the mailer away from the node for good.
  if (int err = env_.Delete(path_); err != 0)
    env_.Print(Format("Hopcarry ERR %d: Can't remove busy flag '%s'\n", err, path_.c_str()));
}

}  // namespace hc
