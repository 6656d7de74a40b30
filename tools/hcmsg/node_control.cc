#include "tools/hcmsg/node_control.h"

#include <cstring>

#include "common/format.h"
#include "common/node_files.h"
#include "forwarder/config.h"
#include "tools/hcmsg/commands.h"

namespace hcmsg {

int ReadNode(std::vector<std::string>* args, hc::RunContext* ctx, size_t plain) {
  bool given = false;
  for (size_t i = 0; i + 1 < args->size(); ++i) {
    if ((*args)[i] == "-F" || (*args)[i] == "-f") {
      ctx->run.ControlFilePath = (*args)[i + 1];
      args->erase(args->begin() + long(i), args->begin() + long(i) + 2);
      given = true;
      break;
    }
  }
  if (int status = RefuseOptions(ctx->env, *args, plain); status != 0) return status;
  std::string& path = ctx->run.ControlFilePath;
  // A packaged node keeps its control file in /etc: the tool finds it from
  // any directory.
  if (!given && !host::FileExists(ctx->env, path) &&
      host::FileExists(ctx->env, kSystemControlFile))
    path = kSystemControlFile;
  std::string text;
  if (int err = host::ReadTextFile(ctx->env, path, &text); err != 0) {
    Fail(ctx->env, hc::Format("can't read control file '%s': %s%s", path.c_str(),
                              std::strerror(err),
                              given ? "" : " (nor /etc/hopcarry/Hopcarry.Ctl; give one with -F)"));
    return 1;
  }
  hc::ReadControlText(*ctx, std::move(text));
  return 0;
}

}  // namespace hcmsg
