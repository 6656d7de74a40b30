// The netmail scan on one message file of any bytes.
#include "forwarder/netmail_scan.h"
#include "fuzz_support.h"
#include "host/fault_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto base = host::NewPosixEnv();
  hcfuzz::Reset();
  hcfuzz::Put("netmail/17.msg", data, size);
  host::FaultEnv env(base.get());
  hc::RunContext ctx(env);
  ctx.run.DebugFlag = true;
  ctx.config.OwnAddress = {1, 1};
  ctx.config.MessageDir = hcfuzz::ScratchDir() + "/netmail\\";
  hc::ScanNetMail(ctx);
  if (ctx.MessageList.size() > 1) abort();
  for (const hc::MessageRecord& r : ctx.MessageList)
    if (r.Text.find('\0') != std::string::npos) abort();  // text ends at its NUL
  return 0;
}
