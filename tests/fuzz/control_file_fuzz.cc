// The control file reader on any bytes.
#include "forwarder/config.h"
#include "forwarder/run_context.h"
#include "fuzz_support.h"
#include "host/fault_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto base = host::NewPosixEnv();
  hcfuzz::Put("Hopcarry.Ctl", data, size);
  host::FaultEnv env(base.get());
  hc::RunContext ctx(env);
  ctx.run.DebugFlag = true;
  ctx.run.ControlFilePath = hcfuzz::ScratchDir() + "/Hopcarry.Ctl";
  if (!hc::ReadControlFile(ctx)) abort();  // the file is there: it must be read
  // Every directory that was set ends in a backslash.
  for (const std::string* d : {&ctx.config.MessageDir, &ctx.config.FilesDir,
                               &ctx.config.ArcmailDir, &ctx.config.OutboundDir})
    if (!d->empty() && d->back() != '\\') abort();
  return 0;
}
