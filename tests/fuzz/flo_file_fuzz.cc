// The outbound scan on one FLO file of any bytes.
#include "forwarder/outbound_scan.h"
#include "forwarder/run_context.h"
#include "fuzz_support.h"
#include "scratch_env.h"
#include "host/fault_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto posix = host::NewPosixEnv();
  // Nothing outside the scratch tree, whatever the input names.
  static hcfuzz::ScratchEnv base(posix.get(), hcfuzz::ScratchDir());
  hcfuzz::Reset();
  hcfuzz::Put("outbound/0001000F.FLO", data, size);
  host::FaultEnv env(&base);
  hc::RunContext ctx(env);
  ctx.run.DebugFlag = true;
  ctx.config.OutboundDir = hcfuzz::ScratchDir() + "/outbound\\";
  hc::ScanOutbound(ctx);
  // Every line is kept as an entry; only the lines not yet done count.
  for (const hc::FloFile& f : ctx.FloList) {
    int queued = 0;
    for (const hc::FloEntry& e : f.Entries) {
      if (e.Path.find('\n') != std::string::npos) abort();
      if (!e.Done()) ++queued;
    }
    if (f.FileCount != queued || f.ReadCount != f.FileCount) abort();
  }
  return 0;
}
