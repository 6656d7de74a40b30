// The outbound scan on one FLO file of any bytes.
#include "forwarder/outbound_scan.h"
#include "forwarder/run_context.h"
#include "fuzz_support.h"
#include "host/fault_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto base = host::NewPosixEnv();
  hcfuzz::Reset();
  hcfuzz::Put("outbound/0001000F.FLO", data, size);
  host::FaultEnv env(base.get());
  hc::RunContext ctx(env);
  ctx.run.DebugFlag = true;
  ctx.config.OutboundDir = hcfuzz::ScratchDir() + "/outbound\\";
  hc::ScanOutbound(ctx);
  for (const hc::FloFile& f : ctx.FloList) {
    if (f.FileCount != int(f.Entries.size())) abort();
    for (const hc::FloEntry& e : f.Entries)
      if (e.Path.find('\n') != std::string::npos) abort();
  }
  return 0;
}
