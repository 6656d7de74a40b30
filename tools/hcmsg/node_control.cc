/*
 * Removes the first -F or -f pair before reading the control file; a trailing -F without a path
 * stays in the arguments.
 */
#include "tools/hcmsg/node_control.h"

#include "forwarder/config.h"

namespace hcmsg {

bool ReadNode(std::vector<std::string>* args, hc::RunContext* ctx) {
  for (size_t i = 0; i + 1 < args->size(); ++i) {
    if ((*args)[i] == "-F" || (*args)[i] == "-f") {
      ctx->run.ControlFilePath = (*args)[i + 1];
      args->erase(args->begin() + long(i), args->begin() + long(i) + 2);
      break;
    }
  }
  return hc::ReadControlFile(*ctx);
}

}  // namespace hcmsg
