// The forwarder's busy flags: what they say, and which ones a later run
// removes. Node directories before and after a run of the binary, and the
// flag seen in-process while a run holds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "forwarder/outbound_scan.h"
#include "forwarder/run_context.h"
#include "host/env.h"
#include "support/files.h"
#include "support/programs.h"

namespace {

using Files = std::map<std::string, std::string>;

const char kControl[] =
    "NODE 1/1\n"
    "MSGS netmail\n"
    "FILES files\n"
    "OUTBOUND outbound\n"
    "ROUTE-TO 2/2 3/3\n";

// The id of a process that has ended.
std::string GonePid() {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  EXPECT_GT(gone, 0);
  int status = 0;
  waitpid(gone, &status, 0);
  return std::to_string(gone);
}

// A run killed after it deleted a node's last FLO file, before it removed
// its flag, leaves the flag beside no FLO file at all. A later run removes
// it once its writer is gone; a flag whose writer runs, and the flags of
// the mailer and the tosser, stay.
TEST(BusyFlag, LeftByAKilledRunGoesWithoutAFloFile) {
  const std::string live = std::to_string(getpid());
  struct Case {
    std::string flag;
    bool stays;
  } cases[] = {
      {"Hopcarry " + GonePid() + "\n", false},
      {"Hopcarry\n", false},  // an older forwarder's, without its id
      {"Hopcarry " + live + "\n", true},
      {"4711\n", true},  // binkd's
      {"", true},        // crashmail's
      {"Hopcarry 12x\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    hctest::TempDir dir;
    hctest::WriteBytes(dir / "Hopcarry.Ctl", kControl);
    for (const char* d : {"netmail", "files", "outbound"}) hctest::MakeDirs(dir / d);
    hctest::WriteBytes(dir / "outbound/00030003.bsy", c.flag);
    hctest::RunResult r = hctest::RunHopcarry({"-O", "-E"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    Files after = hctest::Snapshot(dir.path());
    EXPECT_EQ(after.count("outbound/00030003.bsy"), c.stays ? 1u : 0u);
    if (c.stays) {
      EXPECT_EQ(after["outbound/00030003.bsy"], c.flag);
    }
  }
}

// While a run holds a node, its flag names the forwarder and its process.
TEST(BusyFlag, SaysWhoHoldsTheNode) {
  hctest::TempDir dir;
  for (const char* d : {"netmail", "outbound", "queue"}) hctest::MakeDirs(dir / d);
  hctest::WriteBytes(dir / "queue/A.ZIP", "data of A");
  hctest::WriteBytes(dir / "outbound/00030003.FLO", dir.path() + "/queue/A.ZIP\r\n");
  auto env = host::NewPosixEnv();
  hc::RunContext ctx(*env);
  ctx.run.ExportFlag = true;
  ctx.config.OwnAddress = {1, 1};
  ctx.config.MessageDir = dir / "netmail\\";
  ctx.config.OutboundDir = dir / "outbound\\";
  ctx.config.Routes.Add({3, 3}, {2, 2});
  hc::ScanOutbound(ctx);
  EXPECT_EQ(hctest::ReadBytes(dir / "outbound/00030003.bsy"),
            "Hopcarry " + std::to_string(getpid()) + "\n");
}

}  // namespace
